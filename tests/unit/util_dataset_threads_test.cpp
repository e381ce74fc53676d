// Long-value blocks across threads: a block stored on one thread (an XA
// worker reading a row) and released on another (the application's thread
// closing the cursor), and threads that end while they keep released blocks.
// Also run under ThreadSanitizer, which keeps blocks like the release build.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <thread>
#include <vector>

#include "util/dataset.h"

namespace {

// The AddressSanitizer build keeps no blocks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeeps = false;
#else
constexpr bool kKeeps = true;
#endif

struct Block {
  unsigned char *p;
  size_t n;
  unsigned char fill;
};

// Small and large values, as a fetch stores them.
std::vector<Block> make_blocks(int count, unsigned char seed) {
  std::vector<Block> v;
  for (int i = 0; i < count; ++i) {
    const size_t n = i % 9 == 0 ? 300 + size_t(i) : 1 + size_t(i) % 64;
    auto *p = static_cast<unsigned char *>(ds_long_alloc(n));
    EXPECT_NE(p, nullptr);
    if (!p) continue;
    const unsigned char fill = static_cast<unsigned char>(seed + i);
    std::memset(p, fill, n);
    v.push_back({p, n, fill});
  }
  return v;
}

void expect_intact(const std::vector<Block> &v) {
  for (const Block &b : v)
    for (size_t k = 0; k < b.n; ++k) ASSERT_EQ(b.p[k], b.fill) << "a block changed under its owner";
}

void release_all(std::vector<Block> *v) {
  for (const Block &b : *v) ds_long_free(b.p);
  v->clear();
}

TEST(DatasetThreads, BlocksMadeOnOneThreadAreReleasedOnAnother) {
  const int before = ds_kept_threads();
  // Workers store values and end; the values outlive them.
  std::vector<std::vector<Block>> made(4);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&made, t] {
      made[t] = make_blocks(600, static_cast<unsigned char>(t * 50));
      // The worker also keeps blocks of its own when it ends.
      std::vector<Block> own = make_blocks(100, 7);
      release_all(&own);
    });
  for (std::thread &w : workers) w.join();
  // Every ended thread gave its kept blocks back.
  EXPECT_EQ(ds_kept_threads(), before);
  for (const auto &v : made) expect_intact(v);

  // Other threads release them, keep some, and store new values in the kept
  // blocks while the rest are still in use.
  std::vector<std::thread> closers;
  for (int t = 0; t < 4; ++t)
    closers.emplace_back([&made, t] {
      std::vector<Block> half(made[t].begin(), made[t].begin() + 300);
      std::vector<Block> rest(made[t].begin() + 300, made[t].end());
      release_all(&half);
      if (kKeeps) {
        EXPECT_GT(ds_kept_blocks(), 0);
      }
      // More small values than a thread keeps: the rest are freed.
      std::vector<Block> again = make_blocks(5000, 99);
      expect_intact(rest);
      expect_intact(again);
      release_all(&rest);
      release_all(&again);
      EXPECT_LE(ds_kept_blocks(), 4096);
      if (kKeeps) {
        EXPECT_GT(ds_kept_blocks(), 4000);
      }
    });
  for (std::thread &c : closers) c.join();
  EXPECT_EQ(ds_kept_threads(), before);
}

// Blocks released on a thread once its kept blocks were given back at its
// end (by a thread-exit destructor that runs after the dataset's own) are
// freed, not kept in a new cache that nothing would give back.
pthread_key_t g_late_key;
std::vector<Block> *g_late_blocks = nullptr;
int g_kept_at_late_exit = -1;

void late_release(void *round) {
  // Thread-exit destructors run in rounds while values are set: the first
  // round sets this one again, so that the second runs after the dataset's
  // destructor whatever the keys' order.
  if (round == reinterpret_cast<void *>(1)) {
    pthread_setspecific(g_late_key, reinterpret_cast<void *>(2));
    return;
  }
  release_all(g_late_blocks);
  ds_long_free(ds_long_alloc(8));
  g_kept_at_late_exit = ds_kept_blocks();
}

TEST(DatasetThreads, ReleasesDuringThreadExitAreNotKept) {
  ASSERT_EQ(pthread_key_create(&g_late_key, late_release), 0);
  const int before = ds_kept_threads();
  std::vector<Block> late = make_blocks(50, 3);
  g_late_blocks = &late;
  std::thread t([] {
    std::vector<Block> own = make_blocks(20, 1);
    release_all(&own);  // the thread keeps blocks when it ends
    pthread_setspecific(g_late_key, reinterpret_cast<void *>(1));
  });
  t.join();
  EXPECT_EQ(g_kept_at_late_exit, 0);
  EXPECT_TRUE(late.empty());
  EXPECT_EQ(ds_kept_threads(), before);
  pthread_key_delete(g_late_key);
}

TEST(DatasetThreads, ManyThreadsStoreAndReleaseAtOnce) {
  const int before = ds_kept_threads();
  // Datasets handed from thread to thread: each round one thread stores
  // values, the next one checks and releases them.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int round = 0; round < 20; ++round) {
        std::vector<Block> v = make_blocks(64, static_cast<unsigned char>(t + round));
        std::thread next([&v] {
          expect_intact(v);
          release_all(&v);
        });
        next.join();
        EXPECT_TRUE(v.empty());
      }
    });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(ds_kept_threads(), before);
}

}  // namespace
