// Process attach and detach of the driver.
#pragma once

// Starts the driver: returns 1 when it is ready, 0 when it refused to start
// (every later call then fails).
int DllAttach();
// Releases what the driver still holds at process end.
void DllDetach();
