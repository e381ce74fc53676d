// The SQL template expander: copies a template into a text pool, inserting
// argument texts and keeping or dropping conditional stretches.
#pragma once

#include <cstdint>

struct MplPool;

// Escape byte and codes of a template.
#define TMPL_ESC '\xff'
#define TMPL_ARG '\x01'
#define TMPL_IF '\x02'
#define TMPL_ELIF '\x03'
#define TMPL_ELSE '\x04'
#define TMPL_END '\x05'

// Tests of TMPL_IF and TMPL_ELIF.
#define TMPL_EMPTY 1
#define TMPL_NOTEMPTY 2
#define TMPL_WILD 3
#define TMPL_NOWILD 4

// Appends the expansion of the zero-terminated template and a terminating
// zero byte to the pool's open object (the caller closes it with
// mpl_finish). Argument n is args[n - 1]; an entry may be null. The
// wildcard tests may rewrite an argument in place (escaped wildcards lose
// their backslash). Always returns 0.
int tmpl_expand(MplPool *pool, const char *tmpl, char *const *args, uint32_t count);
