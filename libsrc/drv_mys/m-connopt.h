// The connect-string and data-source option table: the 27 connect keywords,
// filled from a connect string and completed from odbc.ini, a file DSN or
// the odbc.ini section "Default".
#pragma once

#include <cstdint>
#include <string>

enum OptIndex {
  OPT_DSN,
  OPT_UID,
  OPT_READONLY,
  OPT_PWD,
  OPT_FBS,
  OPT_NLB,
  OPT_MAXROWS,
  OPT_NOAC,
  OPT_NRSSL,
  OPT_DATABASE,
  OPT_DRIVER,
  OPT_FDSN,
  OPT_INITSQL,
  OPT_DYN_CURS_SENSITIVITY,
  OPT_DBOPTIONS,
  OPT_HOST,
  OPT_PORT,
  OPT_NOTRANSACT,
  OPT_FILEDSN,
  OPT_USEOWNER,
  OPT_SQLDBMSNAME,
  OPT_MASE,
  OPT_CHARSET,
  OPT_CURSORFETCH,
  OPT_PREPAREMODE,
  OPT_IV,
  OPT_IA,
  OPT_COUNT
};

struct OptRow {
  const char *keyword;  // connect-string keyword
  const char *ininame;  // odbc.ini value name, null when none
  int32_t log;          // 0: never written to a trace
  int32_t maxlen;       // a value read from a profile keeps at most maxlen - 1 bytes
  int32_t supplied;     // given by the connect string
  char *value;          // owned; null when none
  bool braced;          // given in braces in the connect string
};

// The process-wide table; used only under the core's ConnectLock.
extern OptRow opt_table[OPT_COUNT];

// Frees every value and clears the supplied flags.
void opt_clear();
// Clears the table, reads the connect string (null: none) and fills every
// keyword it does not give from the data source's odbc.ini section, the file
// DSN, or the section "Default". mode is 'A' or 'W'.
void opt_parse_connstr(const char *connstr, char mode);
// The value of a row, "" when it has none.
const char *opt_value(int idx);
// True when the row's value is "TRUE" or "YES" in any letter case, or a
// decimal number other than 0 ("1", as odbc.ini files often say).
bool opt_is_set(int idx);
// Reads value name entry of section from odbc.ini, cut to maxlen - 1 bytes
// (never within a UTF-8 sequence); "" when missing.
std::string opt_read_profile(const char *section, const char *entry, int maxlen);
// The driver description registered for the DSN in the [ODBC Data Sources]
// list of the user's, then the system odbc.ini; "" when none.
std::string opt_dsn_driver();
// Cuts text to at most maxlen - 1 bytes without splitting a UTF-8 sequence.
void opt_cut(std::string &text, int maxlen);

// Runs the login dialog of the login-dialog library: 1 when the user
// confirmed (completed then holds the completed connect string), any other
// value when the dialog was cancelled or the library is missing.
int opt_login_dialog(const char *driver, const char *connstr, char mode, std::string &completed);
// For tests: the login-dialog library to load (null: libbrwsetup.so next to
// the driver, then on the library search path).
void opt_set_login_library(const char *path);

// The connection as the connect step sees it. The caller fills what the
// step reads and the open hook; the step fills the settings and hands the
// record to `open`, which stores them on the connection and opens it.
struct DrvConnectRecord {
  // Read by the connect step.
  void *conn;           // the caller's connection, handed back to `open`
  bool connected;       // the connection is open already
  bool autocommit_set;  // SQL_ATTR_AUTOCOMMIT was set before connecting,
  bool autocommit;      // to this value, which holds over NOAC
  bool has_app_name;    // the connection has an application name
  // Filled by the connect step: texts allocated with malloc that `open`
  // takes over (app_name only when the connection had none).
  char *dsn, *uid, *pwd, *dbpath, *dbopts, *app_name;
  bool readonly, want_execute2, include_views, include_all;  // READONLY, MASE, IV, IA
  int32_t fetch_size;
  // The step's failure code (E_*) and message for the connection; 0 and
  // null when none. After `open` the connection carries its own outcome.
  int32_t error;
  const char *message;
  // Stores the settings on the connection and opens it ('A' or 'W'
  // connect); true when it is open.
  bool (*open)(DrvConnectRecord *rec, char mode);
};

// The work of SQLDriverConnect and SQLConnect (run under ConnectLock):
// merges the connect string with the data source's values, runs the login
// dialog when the completion mode asks for it, fills the connection's
// settings and the connect defaults, opens the connection and returns the
// out connection string. Returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (out
// string cut, 01004 in rec->error), SQL_NO_DATA (dialog cancelled) or
// SQL_ERROR. The out length is always the full length of the out string.
int drv_connect_opts(DrvConnectRecord *rec, void *window, const char *connstr, int16_t len,
                     char *out, int16_t out_size, int16_t *out_len, uint16_t completion, char mode);
// The switch text and out connection string of the current table (exposed
// for tests); false when a value does not fit the switch text.
bool opt_build_switches(std::string &switches);
std::string opt_build_out_string(const char *section, const char *user, const char *password,
                                 uint32_t fetch_size, int32_t max_rows, int sensitivity,
                                 const char *dbpath);
