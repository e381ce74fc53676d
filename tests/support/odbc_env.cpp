/*
 * Gives end-to-end tests their server settings, a private unixODBC configuration and short helpers
 * for opening and closing a session. Settings come from the environment, with built-in defaults,
 * and are read once and then shared. setup_odbc_config writes the driver names from drivers() into
 * the ini files, and connect_string later uses the same names, so it must run before a connection
 * is made. A typical session goes through alloc_odbc3, connect_with_statement and free_session.
 */
#include "odbc_env.h"

#include <sqlext.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <string>
#include "diag.h"

namespace kortest {
namespace {

// A variable set to the empty string counts as unset and gives the default.
std::string env_or(const char *name, const char *dflt) {
  const char *v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string(dflt);
}

void write_file(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// The per-process configuration directory goes away with the process, so
// that test runs do not leave one directory per test program behind.
// Only the process that made it removes it (a forked child that exits
// normally must not take it from its parent).
std::string g_config_dir;
pid_t g_config_owner = 0;

// rmdir removes only an empty directory, so a further file written by setup_odbc_config must be
// deleted here too.
void remove_config_dir() {
  if (g_config_dir.empty() || getpid() != g_config_owner) return;
  std::remove((g_config_dir + "/odbcinst.ini").c_str());
  std::remove((g_config_dir + "/odbc.ini").c_str());
  rmdir(g_config_dir.c_str());
}

}  // namespace

const ServerSettings &server() {
  // Filled on the first call; later changes to the environment have no effect. The values follow
  // the member order of ServerSettings.
  static const ServerSettings s{env_or("KOR_TEST_HOST", "127.0.0.1"),
                                env_or("KOR_TEST_PORT", "13306"), env_or("KOR_TEST_USER", "kordrv"),
                                env_or("KOR_TEST_PASSWORD", "kordrv-pw"),
                                env_or("KOR_TEST_DB", "kortest")};
  return s;
}

const std::vector<DriverLib> &drivers() {
  static const std::vector<DriverLib> libs{
      {"kordrvw", env_or("KOR_DRIVER_W", KOR_DRIVER_W_PATH), "KorDrvW Test", "kordrvw-test", true},
      {"kordrv", env_or("KOR_DRIVER_A", KOR_DRIVER_A_PATH), "KorDrv Test", "kordrv-test", false}};
  return libs;
}

void setup_odbc_config(bool pooled) {
  static std::once_flag once;
  // If the body throws, call_once leaves the flag unset and the next call runs it again.
  std::call_once(once, [pooled] {
    std::string dir = env_or("KOR_TEST_TMP", KOR_BINARY_DIR);
    dir += "/kortest-odbc-" + std::to_string(getpid());
    // Mode 0700 because odbc.ini holds the password. If the directory is missing, write_file
    // throws.
    mkdir(dir.c_str(), 0700);
    std::string inst = pooled ? "[ODBC]\nPooling = Yes\n\n" : "", ini = "[ODBC Data Sources]\n";
    for (const auto &d : drivers()) ini += d.dsn + " = " + d.driver + "\n";
    ini += "\n";
    for (const auto &d : drivers()) {
      inst += "[" + d.driver + "]\nDescription = " + d.name + " test build\nDriver = " + d.path +
              "\nThreading = 0\n" + (pooled ? "CPTimeout = 600\n" : "") + "\n";
      const auto &s = server();
      // Value names as the driver reads them from odbc.ini.
      ini += "[" + d.dsn + "]\nDriver = " + d.driver + "\nMySQLHost = " + s.host +
             "\nMySQLPort = " + s.port + "\nUID = " + s.user + "\nPWD = " + s.password +
             "\nMySQLDatabase = " + s.database + "\n\n";
    }
    write_file(dir + "/odbcinst.ini", inst);
    write_file(dir + "/odbc.ini", ini);
    g_config_dir = dir;
    g_config_owner = getpid();
    std::atexit(remove_config_dir);
    // unixODBC looks for the file named by ODBCINSTINI inside ODBCSYSINI, so that one stays a bare
    // file name while ODBCINI is a full path.
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
  });
}

// The version must be set before a connection handle can be allocated, and && stops at the first
// failure.
bool alloc_odbc3(SQLHENV *env, SQLHDBC *dbc) {
  return SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env)) &&
         SQL_SUCCEEDED(SQLSetEnvAttr(*env, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) &&
         SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, *env, dbc));
}

std::string connect_string(const DriverLib &lib, const std::string &extra) {
  const auto &s = server();
  // The extra keywords come first: a keyword given twice counts where it
  // first appears, so they override the server settings.
  std::string cs = "DRIVER={" + lib.driver + "};";
  if (!extra.empty()) cs += extra + ";";
  // With extra "PORT=1" the string holds PORT=1 before the server's PORT, so 1 counts. The braces
  // let the password contain a semicolon.
  return cs + "HOST=" + s.host + ";PORT=" + s.port + ";UID=" + s.user + ";PWD={" + s.password +
         "};DATABASE=" + s.database;
}

std::string connect_with_statement(SQLHDBC dbc, const DriverLib &lib, const std::string &extra,
                                   SQLHSTMT *stmt) {
  std::string cs = connect_string(lib, extra);
  SQLCHAR out[1024];
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, out, sizeof out,
                                      &len, SQL_DRIVER_NOPROMPT)))
    return "connect: " + first_diag(SQL_HANDLE_DBC, dbc).text;
  // The connection stays open on this failure; the caller still releases it with free_session.
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, stmt) != SQL_SUCCESS)
    return "statement: " + first_diag(SQL_HANDLE_DBC, dbc).text;
  return "";
}

// Children go before parents: a connection handle can't be freed while connected, nor an
// environment that still has connections.
void free_session(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  if (dbc) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace kortest
