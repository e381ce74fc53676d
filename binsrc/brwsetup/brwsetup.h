// The login-dialog library (libbrwsetup.so), loaded by the driver at run
// time when a connect needs values the application did not give.
#pragma once

extern "C" {
// Asks for the login values missing from connstr (a ';'-separated
// key=value connect string, UTF-8 for mode 'W') and returns through *out a
// completed connect string in the same form. Returns 1 when the user
// confirmed; any other value means cancelled. *out, when set, is freed with
// BrwLOGIN_Free whatever the result.
int BrwLOGIN(void *window, const char *driver, const char *connstr, char **out, int mode);
void BrwLOGIN_Free(char *text);
}
