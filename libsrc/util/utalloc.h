// Allocation that never comes back empty, and the fatal exit.
//
// s_alloc, s_realloc and s_strdup return ordinary heap blocks (free them with
// free). When the heap is exhausted they log one line at level 3 and end the
// process with status 1; they are for callers with no failure path.
//
// ut_malloc, ut_calloc and ut_realloc are the plain allocators of the runtime
// library (they may return null); they exist so that tests can make the n-th
// allocation fail with ut_alloc_fail_after.
#pragma once

#include <cstddef>

void *s_alloc(size_t count, size_t size);
void *s_realloc(void *block, size_t size);
char *s_strdup(const char *text);

// Runs fatal_prompt, then ends the process with the given status.
[[noreturn]] void fatal_exit(int status);
// Detaches the process from its console.
void fatal_prompt(void);

void *ut_malloc(size_t size);
void *ut_calloc(size_t count, size_t size);
void *ut_realloc(void *block, size_t size);
// Duplicates a terminated text with ut_malloc; null when memory runs out.
char *ut_strdup(const char *text);

// Test hook: after n more successful allocations through the functions above
// (s_alloc and s_realloc included), every allocation fails until the hook is
// reset with a negative n. Not for production use.
void ut_alloc_fail_after(long n);
