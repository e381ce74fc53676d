// The registry values the driver reads, on unixODBC's configuration files.
//
// Only the driver's set-up key is mapped: under HKEY_LOCAL_MACHINE,
// "SOFTWARE\Brantlow Software\<setup name>\ODBC" is the section <setup name>
// of odbcinst.ini, read through libodbcinst (loaded at run time), and each
// value of the key is the key of the same name in that section, of type
// REG_SZ. Every other key is absent.
#pragma once

#include "platform/wintypes.h"

typedef struct KorRegKey *HKEY;
typedef int32_t LSTATUS;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(uintptr_t(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(uintptr_t(0x80000002u)))
#define KEY_QUERY_VALUE 0x0001u
#define REG_NONE 0u
#define REG_SZ 1u
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_INVALID_PARAMETER 87
#define ERROR_MORE_DATA 234

LSTATUS RegOpenKeyExA(HKEY root, const char *sub_key, DWORD options, DWORD sam, HKEY *result);
// Reads a value: *type receives REG_SZ; data receives the text with its
// terminator when *size (bytes) allows, else ERROR_MORE_DATA; *size becomes
// the byte count with the terminator.
LSTATUS RegQueryValueExA(HKEY key, const char *value_name, DWORD *reserved, DWORD *type,
                         unsigned char *data, DWORD *size);
LSTATUS RegCloseKey(HKEY key);
