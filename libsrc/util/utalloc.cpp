// Allocation that never fails to its caller, and the fatal exit.
#include "util/utalloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/winbase.h"
#include "util/ulog.h"

namespace {

// Remaining successful allocations before injected failures; -1 = off.
std::atomic<long> g_fail_after{-1};

bool injected_failure() {
  long n = g_fail_after.load(std::memory_order_relaxed);
  if (n < 0) return false;
  // A failed exchange reloads n, so the loop retries with the current count. After
  // ut_alloc_fail_after(2), two calls take the counter from 2 to 0; later calls skip the loop and
  // fail, leaving it at 0.
  while (n > 0) {
    if (g_fail_after.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return false;
    // Another thread switched the hook off between the load and the exchange.
    if (n < 0) return false;
  }
  return true;
}

}  // namespace

void ut_alloc_fail_after(long n) { g_fail_after.store(n < 0 ? -1 : n); }

void *ut_malloc(size_t size) { return injected_failure() ? nullptr : malloc(size); }

void *ut_calloc(size_t count, size_t size) {
  return injected_failure() ? nullptr : calloc(count, size);
}

void *ut_realloc(void *block, size_t size) {
  return injected_failure() ? nullptr : realloc(block, size);
}

char *ut_strdup(const char *text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char *copy = (char *)ut_malloc(n);
  if (copy) memcpy(copy, text, n);
  return copy;
}

void *s_alloc(size_t count, size_t size) {
  // calloc may return null for a zero-size request, which would be taken for exhaustion below;
  // s_alloc(0, 8) therefore asks for one byte.
  if (count == 0 || size == 0) count = size = 1;
  void *block = ut_calloc(count, size);
  if (!block) {
    ulog_print(ULOG_ERROR, "utalloc", 44, "s_alloc: out of memory");
    fatal_exit(1);
  }
  return block;
}

void *s_realloc(void *block, size_t size) {
  // Size 0 becomes 1 because realloc to zero may free the block and return null, ending the
  // process without a real shortage.
  void *moved = ut_realloc(block, size ? size : 1);
  if (!moved) {
    ulog_print(ULOG_ERROR, "utalloc", 58, "s_realloc: out of memory");
    fatal_exit(1);
  }
  return moved;
}

char *s_strdup(const char *text) {
  // Null yields an empty heap string, whereas ut_strdup returns null.
  if (!text) text = "";
  size_t n = strlen(text) + 1;
  char *copy = (char *)s_alloc(n, 1);
  memcpy(copy, text, n);
  return copy;
}

void fatal_prompt(void) { FreeConsole(); }

void fatal_exit(int status) {
  fatal_prompt();
  exit(status);
}
