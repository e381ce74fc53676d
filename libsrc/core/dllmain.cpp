// Process attach and detach of the driver (start-up is filled in by the core).
#include "core/dllmain.h"

int DllAttach() { return 1; }
void DllDetach() {}
