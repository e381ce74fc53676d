// Windows-style scalar types with their Windows widths (LLP64), and the
// export marker of the driver's entry points.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <cstdint>

typedef int32_t LONG32;
typedef uint32_t ULONG32;
typedef uint32_t DWORD32;
typedef int32_t INT32W;

// Entry points of the libraries: everything else is hidden.
#define KOR_EXPORT extern "C" __attribute__((visibility("default")))

// The few small functions every ODBC call passes through (the free cases of
// the locks and the call protocol's steps): inlined even where the compiler's
// size estimate would make a call of them.
#define KOR_ALWAYS_INLINE inline __attribute__((always_inline))

static_assert(sizeof(SQLWCHAR) == 2, "SQLWCHAR must be a 16-bit unit");
static_assert(sizeof(SQLLEN) == 8 && sizeof(SQLULEN) == 8, "SQLLEN is 64-bit");
static_assert(sizeof(SQLINTEGER) == 4, "SQLINTEGER is 32-bit");
static_assert(sizeof(SQLSMALLINT) == 2, "SQLSMALLINT is 16-bit");
static_assert(sizeof(SQLHANDLE) == sizeof(void *), "SQLHANDLE is pointer-sized");
