// Bodies of SQLConnect, SQLDriverConnect, SQLDisconnect, SQLTransact and
// SQLEndTran (run by CallODBC). mode is 'A' or 'W'; the W entry points have
// converted their texts to UTF-8 already.
#pragma once

#include <string>

#include "core/objects.h"

SQLRETURN API_DriverConnect(Conn *conn, SQLHWND window, SQLCHAR *in, SQLSMALLINT in_len,
                            SQLCHAR *out, SQLSMALLINT out_size, SQLSMALLINT *out_len,
                            SQLUSMALLINT completion, char mode);
SQLRETURN API_Connect(Conn *conn, SQLCHAR *dsn, SQLSMALLINT dsn_len, SQLCHAR *user,
                      SQLSMALLINT user_len, SQLCHAR *password, SQLSMALLINT password_len, char mode);
SQLRETURN API_Disconnect(Conn *conn);
SQLRETURN ConnTransact(Conn *conn, int type);
SQLRETURN API_TransactDbc(Conn *conn, SQLUSMALLINT type);
SQLRETURN API_TransactEnv(Envr *envr, SQLUSMALLINT type);

// The connect string SQLConnect builds: "DSN=...;UID=...;PWD=..." with each
// value braced when it needs it; an empty user or password is left out, so
// the data source's own value applies.
std::string ConnectStringOf(const std::string &dsn, const std::string &user,
                            const std::string &password);
