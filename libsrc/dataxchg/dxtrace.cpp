// Data exchange's link to the driver's ODBC trace stream.
#include "dataxchg/dxtrace.h"

#include "core/trace.h"

bool DxTraceOn() { return TraceLevel != 0; }

void DxTrace(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  TraceLogV(fmt, ap);
  va_end(ap);
}
