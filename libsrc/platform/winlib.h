// Run-time loading of shared libraries under the Win32 names the driver
// uses (LoadLibraryA, GetProcAddress, FreeLibrary), on top of dlopen.
#pragma once

typedef void *HMODULE;
typedef void (*FARPROC)(void);

// Loads the library by file name (a name without '/' goes through the
// library search path); null when it cannot be loaded.
HMODULE LoadLibraryA(const char *name);
// The address of an exported function; null when it is missing.
FARPROC GetProcAddress(HMODULE module, const char *name);
// Drops one reference; returns non-zero on success.
int FreeLibrary(HMODULE module);
// Full file name of a loaded library, of the library containing
// address_in_module (module null), or of the running program (both null),
// into buf of size bytes (cut to fit); returns the length written, 0 on
// failure.
unsigned kor_module_file_name(HMODULE module, const void *address_in_module, char *buf,
                              unsigned size);
