// Data exchange's link to the driver's trace stream.
#include "dataxchg/dxtrace.h"

// The core's trace stream is not wired in yet: tracing reads as off.
bool DxTraceOn() { return false; }

void DxTrace(const char *, ...) {}
