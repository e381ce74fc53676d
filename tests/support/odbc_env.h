// Test settings and a private unixODBC configuration for end-to-end tests.
#pragma once

#include <sql.h>

#include <ostream>
#include <string>
#include <vector>

namespace kortest {

// Server settings, from KOR_TEST_HOST, KOR_TEST_PORT, KOR_TEST_USER,
// KOR_TEST_PASSWORD and KOR_TEST_DB, with the test server's defaults.
struct ServerSettings {
  std::string host, port, user, password, database;
};
const ServerSettings &server();

// One of the two driver libraries.
struct DriverLib {
  std::string name;    // "kordrvw" or "kordrv"
  std::string path;    // absolute path of the .so
  std::string driver;  // driver name in odbcinst.ini
  std::string dsn;     // data source name in odbc.ini
  bool unicode;
};
// Parameterised tests print a library by its name (not the record's bytes).
inline void PrintTo(const DriverLib &lib, std::ostream *os) { *os << lib.name; }

// A way of running statements, for tests that run once per way: its name
// in the test's name and what it adds to the connect string
// ("PREPAREMODE=None": text statements).
struct ProtocolMode {
  const char *name;
  const char *extra;
};
inline void PrintTo(const ProtocolMode &mode, std::ostream *os) { *os << mode.name; }

// Both libraries, Unicode first. Paths come from KOR_DRIVER_W/KOR_DRIVER_A.
const std::vector<DriverLib> &drivers();

// Writes odbcinst.ini and odbc.ini into a private directory (once per
// process) and points ODBCSYSINI and ODBCINI at it. Call before the first
// ODBC call of a test program. With `pooled` (for a program of its own: the
// first call of a process decides) the driver manager keeps the
// connections of both drivers in its pool (Pooling = Yes, CPTimeout): a
// disconnected connection stays open, and a connect with the same connect
// string takes it again, its server session and the driver's state with it.
void setup_odbc_config(bool pooled = false);

// An ODBC 3 environment and a connection handle on it, through the driver
// manager; false when either allocation failed.
bool alloc_odbc3(SQLHENV *env, SQLHDBC *dbc);

// A DSN-less connect string for the library; keywords of extra override
// the server settings (they come first).
std::string connect_string(const DriverLib &lib, const std::string &extra = "");

// Connects dbc to the test server through the library (DSN-less, extra
// as for connect_string) and allocates a statement on it: "" on success,
// else the text of the first diagnostic.
std::string connect_with_statement(SQLHDBC dbc, const DriverLib &lib, const std::string &extra,
                                   SQLHSTMT *stmt);
// Frees the statement, disconnects, frees the connection and the
// environment (null handles are passed over).
void free_session(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt);

}  // namespace kortest
