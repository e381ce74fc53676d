// Access to the ODBC installer library (libodbcinst), loaded at run time.
//
// The driver does not link against the installer: it loads it the first
// time a function is needed and looks each function up by name. The wrappers
// have names of their own, so that nothing in the driver interposes on the
// installer's exported functions.
#pragma once

#include "platform/winlib.h"
#include "platform/wintypes.h"

// SQLGetPrivateProfileString: reads entry of section from the profile file
// (e.g. "odbc.ini") into buf of size bytes; returns the length read, 0 when
// the installer or the function is missing (buf is then left as it was).
int inst_GetPrivateProfileString(const char *section, const char *entry, const char *dflt,
                                 char *buf, int size, const char *file);
// SQLReadFileDSN: reads key of section app of the file DSN file; non-zero on
// success, 0 on failure or when the installer or the function is missing.
int inst_ReadFileDSN(const char *file, const char *app, const char *key, char *buf,
                     unsigned short size, unsigned short *len);
// SQLSetConfigMode (ODBC_USER_DSN 1, ODBC_SYSTEM_DSN 2, ODBC_BOTH_DSN 0).
int inst_SetConfigMode(unsigned short mode);
#ifdef UNICODE
int inst_GetPrivateProfileStringW(const SQLWCHAR *section, const SQLWCHAR *entry,
                                  const SQLWCHAR *dflt, SQLWCHAR *buf, int size,
                                  const SQLWCHAR *file);
int inst_ReadFileDSNW(const SQLWCHAR *file, const SQLWCHAR *app, const SQLWCHAR *key, SQLWCHAR *buf,
                      unsigned short size, unsigned short *len);
#endif

// The address of the installer function name (loading the installer on
// first use); null, after a message box, when the installer or the function
// is missing.
FARPROC inst_get_proc(const char *name);
// Loads the installer library; null when it cannot be loaded.
HMODULE inst_load_odbccp32();
// For tests: the file name loaded by inst_load_odbccp32 (null restores
// "libodbcinst.so.2"); forgets the module loaded so far.
void inst_set_library_name(const char *name);
