// Process and user facts, message boxes and string resources of the Win32
// interface, on POSIX.
#pragma once

#include "platform/wintypes.h"

typedef void *HMODULE;

#define MB_OK 0x00000000u
#define MB_ICONEXCLAMATION 0x00000030u
#define IDOK 1

// The Windows version word: major version in the lowest byte, minor in the
// next, the build in the high half; the top bit is clear for the NT family.
// Here: Windows NT 10.0.
DWORD GetVersion();

// No GUI: hands "caption: text" to the hook below when one is set (the
// driver's log; never standard error) and answers IDOK.
int MessageBoxA(HWND owner, const char *text, const char *caption, unsigned type);
// Receives every message box's "caption: text" line (e.g. for the driver's
// log); null for none.
extern void (*MessageBoxLogHook)(const char *line);

// Copies string resource `id` of the module into the buffer, at most size - 1
// characters and a terminator; returns the characters copied, 0 when the id
// is unknown (the buffer then holds the empty string when size > 0).
int LoadStringA(HINSTANCE instance, unsigned id, char *buffer, int size);
// The string resources themselves are compiled into the library that uses
// them: it defines this look-up (null for an unknown id).
const char *KorStringResource(unsigned id);

// The user name of the process's effective user, terminated. *size is the
// buffer size on input and the length with the terminator on output; when
// the buffer is too small, returns 0 and sets *size to the size needed.
BOOL GetUserNameA(char *buffer, DWORD *size);

// The file name of a module: null names the program itself; any other value
// is an address inside a loaded library (such as KorThisModule()). Copies at
// most size - 1 characters and a terminator and returns the characters
// copied; 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, char *buffer, DWORD size);
// A handle of the library this code is linked into.
HMODULE KorThisModule();
