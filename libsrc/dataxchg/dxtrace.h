// Trace hooks of data exchange. Conversions write one trace line each when
// the driver's trace is on; when it is off they cost one predictable branch
// and no formatting.
#pragma once

#include <cstdarg>

// True when the driver's ODBC trace is on.
bool DxTraceOn();
// One printf-style line on the ODBC trace stream (only called when on).
void DxTrace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
