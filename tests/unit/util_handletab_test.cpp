/*
 * Checks a table that turns object pointers into 32-bit handles, with the table's tag in the high
 * 16 bits and the slot index in the low 16. Each test builds its own table through a small
 * fixture, then goes through alloc, lookup and free and compares handles, capacity and the count
 * of free slots. Allocation failures are forced through the allocator's test hook, which has to be
 * switched off again before the table is used further. The last test shares one table between
 * threads and therefore needs the lock enabled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "util/handletab.h"
#include "util/utalloc.h"

namespace {

// Owns one zero-filled and initialised table for the length of a test. EXPECT is used because an
// ASSERT returns from its function and does not compile in a constructor.
struct Table {
  HandleTable t;
  explicit Table(int32_t tag, bool lock = true) {
    memset((void *)&t, 0, sizeof t);
    EXPECT_EQ(htab_init(&t, tag), 0);
    if (lock) htab_enable_lock(&t);
  }
  ~Table() { htab_destroy(&t); }
};

// Only the addresses matter, one per handle; the array is larger than the 65535 objects a table
// can hold.
int objs[70000];

TEST(HandleTable, HandsOutTaggedIndexesAndGrowsByFive) {
  Table tb(0xBBBB);
  uint32_t h;
  for (uint32_t i = 0; i < 5; i++) {
    ASSERT_EQ(htab_alloc(&tb.t, &h, &objs[i]), 0);
    EXPECT_EQ(h, (0xBBBBu << 16) | i);
  }
  EXPECT_EQ(tb.t.capacity, 5);
  EXPECT_EQ(tb.t.free, 0);
  ASSERT_EQ(htab_alloc(&tb.t, &h, &objs[5]), 0);
  EXPECT_EQ(h, (0xBBBBu << 16) | 5);
  EXPECT_EQ(tb.t.capacity, 10);
  EXPECT_EQ(tb.t.free, 4);
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(htab_lookup(&tb.t, (0xBBBBu << 16) | i), &objs[i]);
}

TEST(HandleTable, FreedSlotIsReusedLowestFirstWithTheSameHandle) {
  Table tb(3);
  uint32_t h[5];
  for (int i = 0; i < 5; i++) ASSERT_EQ(htab_alloc(&tb.t, &h[i], &objs[i]), 0);
  // Slots are freed as 3, then 2, yet 2 is handed out first: the index decides, not the order of
  // release.
  htab_free(&tb.t, h[3]);
  htab_free(&tb.t, h[2]);
  EXPECT_EQ(htab_lookup(&tb.t, h[2]), nullptr);
  uint32_t again;
  ASSERT_EQ(htab_alloc(&tb.t, &again, &objs[10]), 0);
  EXPECT_EQ(again, h[2]);
  EXPECT_EQ(htab_lookup(&tb.t, again), &objs[10]);
  ASSERT_EQ(htab_alloc(&tb.t, &again, &objs[11]), 0);
  EXPECT_EQ(again, h[3]);
  EXPECT_EQ(tb.t.capacity, 5);
}

TEST(HandleTable, StaleForeignAndOutOfRangeHandles) {
  Table tb(2);
  uint32_t h;
  for (int i = 0; i < 6; i++) ASSERT_EQ(htab_alloc(&tb.t, &h, &objs[i]), 0);
  // Six objects fill indexes 0 to 5 and leave 6 to 9 free, so index 7 below is a free slot and the
  // free count stays at 4.
  ASSERT_EQ(tb.t.capacity, 10);
  struct {
    uint32_t handle;
    const char *what;
  } bad[] = {
      {(3u << 16) | 1, "another table's tag"},
      {(2u << 16) | 0xFFFF, "index past the capacity"},
      {(2u << 16) | 7, "free slot inside the capacity"},
      {1, "tag 0 on a used slot"},
      {7, "tag 0 on a free slot"},
  };
  for (const auto &b : bad) {
    EXPECT_EQ(htab_lookup(&tb.t, b.handle), nullptr) << b.what;
    htab_free(&tb.t, b.handle);  // a no-op
    EXPECT_EQ(tb.t.free, 4) << b.what;
  }
  EXPECT_EQ(htab_lookup(nullptr, (2u << 16) | 1), nullptr);
  htab_free(nullptr, 1);
  // A handle freed twice counts its slot free once.
  htab_free(&tb.t, (2u << 16) | 1);
  htab_free(&tb.t, (2u << 16) | 1);
  EXPECT_EQ(tb.t.free, 5);
  EXPECT_EQ(htab_lookup(&tb.t, (2u << 16) | 1), nullptr);
}

TEST(HandleTable, ZeroTagBecomesFFFF) {
  Table tb(0x10000);  // only the low 16 bits count: 0
  uint32_t h;
  ASSERT_EQ(htab_alloc(&tb.t, &h, &objs[0]), 0);
  EXPECT_EQ(h, 0xFFFF0000u);
  EXPECT_EQ(htab_lookup(&tb.t, h), &objs[0]);
}

TEST(HandleTable, LimitOf65535Objects) {
  Table tb(0xCCCC, false);
  uint32_t h = 1;
  for (uint32_t i = 0; i < 65535; i++) {
    ASSERT_EQ(htab_alloc(&tb.t, &h, &objs[i]), 0) << i;
    ASSERT_EQ(h & 0xFFFF, i);
  }
  // Growing by five reaches the limit exactly: 13107 * 5 = 65535.
  EXPECT_EQ(tb.t.capacity, 65535);
  // A full table returns 131 and sets the handle to 0 instead of leaving the previous one.
  EXPECT_EQ(htab_alloc(&tb.t, &h, &objs[0]), 131);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(htab_lookup(&tb.t, (0xCCCCu << 16) | 65534), &objs[65534]);
  // Freeing one makes room again, at that index.
  htab_free(&tb.t, (0xCCCCu << 16) | 40000);
  ASSERT_EQ(htab_alloc(&tb.t, &h, &objs[1]), 0);
  EXPECT_EQ(h, (0xCCCCu << 16) | 40000);
}

TEST(HandleTable, GrowthFailureLeavesTheTableUnchanged) {
  Table tb(5);
  uint32_t h;
  for (int i = 0; i < 5; i++) ASSERT_EQ(htab_alloc(&tb.t, &h, &objs[i]), 0);
  ut_alloc_fail_after(0);
  EXPECT_EQ(htab_alloc(&tb.t, &h, &objs[5]), 16);
  ut_alloc_fail_after(-1);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(tb.t.capacity, 5);
  for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(htab_lookup(&tb.t, (5u << 16) | i), &objs[i]);
  HandleTable fresh;
  memset((void *)&fresh, 0, sizeof fresh);
  ut_alloc_fail_after(0);
  EXPECT_EQ(htab_init(&fresh, 1), 16);
  ut_alloc_fail_after(-1);
  EXPECT_EQ(fresh.slots, nullptr);
  EXPECT_EQ(fresh.capacity, 0);
}

TEST(HandleTable, ConcurrentAllocAndFreeGiveDistinctHandles) {
  Table tb(1);
  const int kThreads = 8, kEach = 500;
  // Sized before the threads start, so each thread touches only its own element and needs no lock
  // for it.
  std::vector<std::vector<uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; i++) {
        uint32_t h;
        ASSERT_EQ(htab_alloc(&tb.t, &h, &objs[t * kEach + i]), 0);
        got[t].push_back(h);
        if (i % 3 == 0) {
          htab_free(&tb.t, h);
          // A freed handle may be given to another thread at once, so it must not count as a
          // duplicate.
          got[t].pop_back();
        }
      }
    });
  for (auto &th : threads) th.join();
  std::set<uint32_t> all;
  for (int t = 0; t < kThreads; t++)
    for (size_t i = 0; i < got[t].size(); i++) {
      EXPECT_TRUE(all.insert(got[t][i]).second);
      EXPECT_NE(htab_lookup(&tb.t, got[t][i]), nullptr);
    }
  // Each thread frees 167 of its 500 handles and keeps 333, so 8 * 333 = 2664 slots are in use.
  EXPECT_EQ((size_t)tb.t.capacity - tb.t.free, all.size());
  // The lock is recursive: operations inside htab_lock do not block.
  htab_lock(&tb.t);
  uint32_t h;
  EXPECT_EQ(htab_alloc(&tb.t, &h, &objs[0]), 0);
  EXPECT_EQ(htab_lookup(&tb.t, h), &objs[0]);
  htab_unlock(&tb.t);
}

}  // namespace
