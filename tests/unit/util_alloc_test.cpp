/*
 * Checks that the allocation wrappers answer zero sizes with a usable block, that injected
 * failures count down, and that running out of memory ends the process. The counter set by
 * ut_alloc_fail_after outlives the call, so a test that arms it must disarm it with -1; the death
 * test runs exhaust in a child process, which leaves the parent's counter alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

TEST(Alloc, ZeroCountOrSizeGivesOneZeroedByte) {
  const size_t cases[][2] = {{0, 8}, {8, 0}, {0, 0}};
  for (const auto &c : cases) {
    unsigned char *p = (unsigned char *)s_alloc(c[0], c[1]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    free(p);
  }
  unsigned char *p = (unsigned char *)s_alloc(16, 4);
  for (int i = 0; i < 64; i++) ASSERT_EQ(p[i], 0) << i;
  free(p);
}

TEST(Alloc, StrdupAndRealloc) {
  char *e = s_strdup("");
  EXPECT_STREQ(e, "");
  free(e);
  char *t = s_strdup("hello");
  t = (char *)s_realloc(t, 100);
  EXPECT_STREQ(t, "hello");
  free(t);
  // A zero size still gives a usable block (never null).
  void *z = s_realloc(nullptr, 0);
  EXPECT_NE(z, nullptr);
  free(z);
}

TEST(Alloc, InjectedFailuresCountDown) {
  ut_alloc_fail_after(2);
  // With a count of 2, a and b succeed and c gets null; after the -1 below, d succeeds again.
  void *a = ut_malloc(8), *b = ut_malloc(8), *c = ut_malloc(8);
  ut_alloc_fail_after(-1);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  free(a);
  free(b);
  void *d = ut_malloc(8);
  EXPECT_NE(d, nullptr);
  free(d);
}

// Out of memory logs one line at level 3 with the source file and line, then
// ends the process with status 1.
void exhaust(bool realloc_path) {
  LogChannel *ch = ulog_open_stream(stderr, 7, 0xFFFFFFFFu, ULOG_LEVEL | ULOG_SOURCE);
  (void)ch;
  ut_alloc_fail_after(0);
  if (realloc_path)
    s_realloc(nullptr, 32);
  else
    s_alloc(4, 4);
  // Runs only if the wrapper returned; the extra text and the status 0 would each fail the death
  // test.
  fprintf(stderr, "returned\n");
  exit(0);
}

TEST(AllocDeathTest, OutOfMemoryEndsTheProcess) {
  EXPECT_EXIT(exhaust(false), testing::ExitedWithCode(1),
              "^ERROR \\(utalloc:44\\): s_alloc: out of memory\n$");
  EXPECT_EXIT(exhaust(true), testing::ExitedWithCode(1),
              "^ERROR \\(utalloc:58\\): s_realloc: out of memory\n$");
}

}  // namespace
