// Process attach and detach of the driver and the process-wide values they
// set up.
#pragma once

#include <cstdint>

#include "platform/winsys.h"

// Starts the driver: returns 1 when it is ready, 0 when it refused to start
// (every later call then fails).
int DllAttach(HINSTANCE instance);
// Releases what the driver still holds at process end.
void DllDetach();

// The module handle saved at attach; string resources are loaded with it.
extern HINSTANCE DriverInstance;
// Owner window of the driver's message boxes: kNoOwnerWindow for boxes
// without an owner, null to suppress them.
extern HWND MessageOwnerWindow;
extern HWND const kNoOwnerWindow;

// 0 when the Windows version word is acceptable, -1 when the platform is
// refused (top bit set, not the NT family, with a major version of 3 or
// less).
int CheckWindowsVersionValue(DWORD version);
int CheckWindowsVersion();

// Shows a message box unless MessageOwnerWindow is null; returns its answer
// or 0.
int ShowMessage(const char *text, const char *caption, unsigned style);
// ShowMessage with the driver's caption (string resource 1).
int ShowDriverMessage(const char *text, unsigned style);
