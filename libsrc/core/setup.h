// The driver's set-up name and key, and the values read below that key.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

// Copies the set-up name (string resource 204) into the buffer, at most
// size - 1 characters and a terminator. Returns 1; 0 without writing for a
// size of 0 or less or a null buffer.
KOR_EXPORT int GetSetupDatabase(char *buffer, int size);
// "SOFTWARE\Brantlow Software\<set-up name>", cut to size - 1 characters and
// terminated. Returns 1; 0 without writing for a size of 0 or a null buffer.
KOR_EXPORT int GetSetupRegistry(char *buffer, size_t size);

// Reads the string value `name` below the set-up key's subkey into buffer
// (size bytes, always terminated); the default text when the value is
// missing or not a string. Returns the byte count stored.
int SetupRegGetValue(const char *subkey, const char *name, const char *dflt, char *buffer,
                     int size);
