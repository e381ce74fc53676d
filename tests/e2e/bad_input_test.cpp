// Bad input through the API, for both libraries, called directly (dlopen,
// because the driver manager screens many of these cases itself) and
// through unixODBC: every exported function with null, freed and
// wrong-kind handles, then a table of null pointers, negative lengths and
// invalid option values with the return code and SQLSTATE ODBC documents
// for each, and record and column numbers beyond what a descriptor or a
// result holds (each under a deadline: none may hang). Nothing may crash. Every function is built,
// so every case must give its documented answer (no "not implemented" state passes).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "deadline.h"
#include "odbc_env.h"

namespace {

using P = void *;
using H = SQLHANDLE;

// One way into a library: its entry points by base name ("SQLExecDirect"
// finds SQLExecDirectW in the Unicode library) and its kind of text.
struct Api {
  // Used in failure messages, because the same test bodies run against each entry of apis().
  std::string label;
  // Handle from dlopen. It is not closed in this file, so function pointers taken from it stay
  // valid until the process ends.
  void *lib = nullptr;
  // Picks both the entry points that fn looks for first and the width of the characters that text
  // writes and state reads, so these three must agree. It stays false for the driver manager
  // entries, which are therefore called with narrow text even when the driver behind them is the
  // Unicode one.
  bool wide = false;
  // Set when calls pass through unixODBC. The tests use it to leave out cases that the driver
  // manager answers in its own way or where it would dereference a bad handle.
  bool via_dm = false;
  // The driver this entry stands for; Handles builds the connection string from it.
  kortest::DriverLib drv;
  // Keeps the buffers handed out by text alive. Each buffer belongs to its own vector, so adding
  // another text does not move the earlier ones, and one call can hold several such pointers, as
  // SQLConnect does with its three strings.
  std::deque<std::vector<SQLWCHAR>> texts;

  // Looks the name up at each call and returns null when no form exists. A wide library is asked
  // for the W form first. The plain name comes next, because functions without text arguments have
  // no W form, and the A form comes last.
  void *fn(const std::string &base) const {
    void *f = nullptr;
    if (wide) f = dlsym(lib, (base + "W").c_str());
    if (!f) f = dlsym(lib, base.c_str());
    if (!f) f = dlsym(lib, (base + "A").c_str());
    return f;
  }
  template <typename... A>
  SQLRETURN call(const std::string &base, A... args) const {
    // The function pointer type is built from the argument types exactly as deduced here, with no
    // prototype to convert them. Each caller must therefore cast every argument to the width ODBC
    // declares: a plain int passed where SQLLEN is expected would leave the upper half of the
    // value undefined.
    void *f = fn(base);
    if (!f) {
      ADD_FAILURE() << label << ": no entry point " << base;
      // This is no ODBC return code, so it cannot match an expected result, and SQL_SUCCEEDED is
      // false for it.
      return -99;
    }
    return reinterpret_cast<SQLRETURN (*)(A...)>(f)(args...);
  }
  // Text in the library's form; the pointer lives as long as the Api.
  P text(const std::string &s) {
    // Two zero units beyond the text terminate it in either form. In the narrow form the
    // characters fill just the front of the buffer, since each unit is wider than a byte.
    std::vector<SQLWCHAR> buf(s.size() + 2, 0);
    if (wide) {
      // One unit per byte is right for ASCII text only. The cast through unsigned char stops a
      // byte above 127 from being sign-extended into a different unit.
      for (size_t i = 0; i < s.size(); ++i) buf[i] = static_cast<unsigned char>(s[i]);
    } else {
      std::memcpy(buf.data(), s.data(), s.size());
    }
    texts.push_back(std::move(buf));
    return texts.back().data();
  }
  // Reads the first diagnostic record of the handle and returns its five-character SQLSTATE, or an
  // empty string when there is no record or the handle is refused. Call it directly after the
  // function under test, because a further ODBC call on the same handle clears the records.
  std::string state(SQLSMALLINT type, H h) const {
    // Both arrays are larger than the lengths passed and start as zeros, so the state read back is
    // terminated in the narrow form as well as the wide one.
    SQLWCHAR st[8] = {0}, msg[600] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = call("SQLGetDiagRec", type, h, SQLSMALLINT(1), (P)st, (P)&native, (P)msg,
                        SQLSMALLINT(512), (P)&len);
    if (!SQL_SUCCEEDED(rc)) return "";
    std::string s;
    if (wide) {
      for (int i = 0; i < 5 && st[i]; ++i) s += char(st[i]);
    } else {
      s = reinterpret_cast<const char *>(st);
    }
    return s;
  }
};

// Loads the libraries on first use and returns the same list afterwards. The direct entries come
// first and the unixODBC ones after them, both in the order of kortest::drivers(). The test
// parameter is an index into this list, so with two drivers 0 and 1 are direct, and 2 and 3 go
// through the driver manager.
std::vector<std::unique_ptr<Api>> &apis() {
  static std::vector<std::unique_ptr<Api>> all;
  if (!all.empty()) return all;
  // Must run before the driver manager is loaded and used, so that it finds the test
  // configuration.
  kortest::setup_odbc_config();
  for (const auto &d : kortest::drivers()) {
    auto a = std::make_unique<Api>();
    a->label = d.name + " direct";
    // RTLD_LOCAL keeps the libraries' symbols out of the global scope. They export the same SQL
    // names, and a global symbol from one could otherwise satisfy a reference in another. RTLD_NOW
    // makes an unresolved symbol fail here rather than in the middle of a test.
    a->lib = dlopen(d.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    a->wide = d.unicode;
    a->drv = d;
    if (!a->lib) ADD_FAILURE() << dlerror();
    all.push_back(std::move(a));
  }
  for (const auto &d : kortest::drivers()) {
    auto a = std::make_unique<Api>();
    a->label = d.name + " via unixODBC";
    // Opening the same library again returns the same handle with a higher reference count, so
    // these entries share one driver manager and differ in the driver they connect to.
    a->lib = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!a->lib) ADD_FAILURE() << dlerror();
    a->via_dm = true;
    a->drv = d;
    all.push_back(std::move(a));
  }
  return all;
}

// Gives each parameter a readable suffix. The labels in Api cannot serve, because they contain
// spaces, which gtest does not accept in test names. The order here must follow that of apis(),
// and a fifth parameter would need a fifth name.
std::string param_name(const ::testing::TestParamInfo<int> &info) {
  static const char *names[] = {"kordrvw_direct", "kordrv_direct", "kordrvw_dm", "kordrv_dm"};
  return names[info.param];
}

// The first four values, 0 to 3, index the four-element arrays in InvalidHandlesEverywhere, so
// their order matters and kIdleDbc must not appear in callers(). That last value tells Handles::of
// to return the unopened connection.
enum Kind { kEnv, kDbc, kStmt, kDesc, kIdleDbc };

// Every exported function, called with the handle h of the given kind and
// harmless other arguments.
struct Caller {
  // The base name without a W or A suffix; NamesEveryExportedFunction compares it with the export
  // maps.
  const char *name;
  // The kind of handle the function expects. It selects which freed handle and which wrong-kind
  // handle the test passes.
  Kind kind;
  std::function<SQLRETURN(Api &, H)> call;
};

// Scratch space shared by the calls for outputs whose content does not matter. It must stay larger
// than any length a call claims for it: the longest is 1000 characters, for the completed
// connection string, which is 2000 bytes with two-byte characters.
char g_buf[8192];
// Returned as a void pointer because call deduces its argument types. Several arguments of one
// call often receive this same address, so their outputs may overwrite one another and nothing
// should be read back from it.
P B() { return g_buf; }
// Typed as SQLSMALLINT, since the bare macro would be deduced as int. Functions that take a 32-bit
// text length, such as SQLExecDirect, use I(SQL_NTS) instead.
const SQLSMALLINT kNts = SQL_NTS;

// A function that accepts several kinds of handle has one entry per kind, so SQLFreeHandle appears
// four times. The other arguments are plausible, so that a result other than SQL_INVALID_HANDLE
// points to the handle check. A newly exported function needs an entry here or
// NamesEveryExportedFunction fails.
std::vector<Caller> callers() {
  using S = SQLSMALLINT;
  using US = SQLUSMALLINT;
  using I = SQLINTEGER;
  using L = SQLLEN;
  using UL = SQLULEN;
  return {
      // Environment.
      {"SQLAllocConnect", kEnv, [](Api &a, H h) { return a.call("SQLAllocConnect", h, B()); }},
      {"SQLAllocHandle", kEnv,
       [](Api &a, H h) { return a.call("SQLAllocHandle", S(SQL_HANDLE_DBC), h, B()); }},
      {"SQLFreeEnv", kEnv, [](Api &a, H h) { return a.call("SQLFreeEnv", h); }},
      {"SQLFreeHandle", kEnv,
       [](Api &a, H h) { return a.call("SQLFreeHandle", S(SQL_HANDLE_ENV), h); }},
      {"SQLGetEnvAttr", kEnv,
       [](Api &a, H h) {
         return a.call("SQLGetEnvAttr", h, I(SQL_ATTR_ODBC_VERSION), B(), I(4), B());
       }},
      {"SQLSetEnvAttr", kEnv,
       [](Api &a, H h) {
         // The integer value travels in the pointer argument itself and is not an address. The
         // length is ignored for integer attributes.
         return a.call("SQLSetEnvAttr", h, I(SQL_ATTR_ODBC_VERSION), (P)SQL_OV_ODBC3, I(0));
       }},
      {"SQLEndTran", kEnv,
       [](Api &a, H h) { return a.call("SQLEndTran", S(SQL_HANDLE_ENV), h, S(SQL_COMMIT)); }},
      {"SQLTransact", kEnv,
       [](Api &a, H h) { return a.call("SQLTransact", h, (H) nullptr, US(SQL_COMMIT)); }},
      {"SQLError", kEnv,
       [](Api &a, H h) {
         // SQLError takes three handles and reports on the lowest level given. The two others are
         // null here, so that h alone decides the result; the connection and statement entries do
         // the same in their own positions.
         return a.call("SQLError", h, (H) nullptr, (H) nullptr, B(), B(), B(), S(100), B());
       }},
      {"SQLGetDiagRec", kEnv,
       [](Api &a, H h) {
         return a.call("SQLGetDiagRec", S(SQL_HANDLE_ENV), h, S(1), B(), B(), B(), S(100), B());
       }},
      {"SQLGetDiagField", kEnv,
       [](Api &a, H h) {
         // SQL_DIAG_NUMBER is a header field, which is read with record number 0. SQLGetDiagRec
         // above has no header and starts at record 1.
         return a.call("SQLGetDiagField", S(SQL_HANDLE_ENV), h, S(0), S(SQL_DIAG_NUMBER), B(), S(0),
                       B());
       }},
      // Connection.
      {"SQLAllocStmt", kDbc, [](Api &a, H h) { return a.call("SQLAllocStmt", h, B()); }},
      {"SQLAllocHandle", kDbc,
       [](Api &a, H h) { return a.call("SQLAllocHandle", S(SQL_HANDLE_STMT), h, B()); }},
      {"SQLAllocHandle", kDbc,
       [](Api &a, H h) { return a.call("SQLAllocHandle", S(SQL_HANDLE_DESC), h, B()); }},
      {"SQLFreeConnect", kDbc, [](Api &a, H h) { return a.call("SQLFreeConnect", h); }},
      {"SQLFreeHandle", kDbc,
       [](Api &a, H h) { return a.call("SQLFreeHandle", S(SQL_HANDLE_DBC), h); }},
      {"SQLConnect", kDbc,
       [](Api &a, H h) {
         // The data source need not exist: the handle has to be refused before the name is looked
         // up.
         return a.call("SQLConnect", h, a.text("x"), kNts, a.text("u"), kNts, a.text("p"), kNts);
       }},
      {"SQLDriverConnect", kDbc,
       [](Api &a, H h) {
         return a.call("SQLDriverConnect", h, (P) nullptr, a.text("DSN=x"), kNts, B(), S(100), B(),
                       US(SQL_DRIVER_NOPROMPT));
       }},
      {"SQLDisconnect", kDbc, [](Api &a, H h) { return a.call("SQLDisconnect", h); }},
      {"SQLGetConnectAttr", kDbc,
       [](Api &a, H h) {
         return a.call("SQLGetConnectAttr", h, I(SQL_ATTR_AUTOCOMMIT), B(), I(4), B());
       }},
      {"SQLSetConnectAttr", kDbc,
       [](Api &a, H h) {
         return a.call("SQLSetConnectAttr", h, I(SQL_ATTR_AUTOCOMMIT), (P)SQL_AUTOCOMMIT_ON, I(0));
       }},
      {"SQLGetConnectOption", kDbc,
       [](Api &a, H h) { return a.call("SQLGetConnectOption", h, US(SQL_AUTOCOMMIT), B()); }},
      {"SQLSetConnectOption", kDbc,
       [](Api &a, H h) { return a.call("SQLSetConnectOption", h, US(SQL_AUTOCOMMIT), UL(1)); }},
      {"SQLGetFunctions", kDbc,
       [](Api &a, H h) { return a.call("SQLGetFunctions", h, US(SQL_API_SQLFETCH), B()); }},
      {"SQLGetInfo", kDbc,
       [](Api &a, H h) { return a.call("SQLGetInfo", h, US(SQL_DBMS_NAME), B(), S(100), B()); }},
      {"SQLNativeSql", kDbc,
       [](Api &a, H h) {
         return a.call("SQLNativeSql", h, a.text("SELECT 1"), I(SQL_NTS), B(), I(100), B());
       }},
      {"SQLEndTran", kDbc,
       [](Api &a, H h) { return a.call("SQLEndTran", S(SQL_HANDLE_DBC), h, S(SQL_COMMIT)); }},
      {"SQLTransact", kDbc,
       [](Api &a, H h) { return a.call("SQLTransact", (H) nullptr, h, US(SQL_COMMIT)); }},
      {"SQLError", kDbc,
       [](Api &a, H h) {
         return a.call("SQLError", (H) nullptr, h, (H) nullptr, B(), B(), B(), S(100), B());
       }},
      {"SQLGetDiagRec", kDbc,
       [](Api &a, H h) {
         return a.call("SQLGetDiagRec", S(SQL_HANDLE_DBC), h, S(1), B(), B(), B(), S(100), B());
       }},
      {"SQLGetDiagField", kDbc,
       [](Api &a, H h) {
         return a.call("SQLGetDiagField", S(SQL_HANDLE_DBC), h, S(0), S(SQL_DIAG_NUMBER), B(), S(0),
                       B());
       }},
      // Statement.
      {"SQLBindCol", kStmt,
       [](Api &a, H h) { return a.call("SQLBindCol", h, US(1), S(SQL_C_CHAR), B(), L(10), B()); }},
      {"SQLBindParameter", kStmt,
       [](Api &a, H h) {
         return a.call("SQLBindParameter", h, US(1), S(SQL_PARAM_INPUT), S(SQL_C_CHAR), S(SQL_CHAR),
                       UL(10), S(0), B(), L(10), B());
       }},
      {"SQLBulkOperations", kStmt,
       [](Api &a, H h) { return a.call("SQLBulkOperations", h, S(SQL_ADD)); }},
      {"SQLCancel", kStmt, [](Api &a, H h) { return a.call("SQLCancel", h); }},
      {"SQLCloseCursor", kStmt, [](Api &a, H h) { return a.call("SQLCloseCursor", h); }},
      {"SQLColAttribute", kStmt,
       [](Api &a, H h) {
         return a.call("SQLColAttribute", h, US(1), US(SQL_DESC_NAME), B(), S(100), B(), B());
       }},
      {"SQLColumnPrivileges", kStmt,
       [](Api &a, H h) {
         return a.call("SQLColumnPrivileges", h, B(), S(0), B(), S(0), a.text("t"), kNts,
                       a.text("%"), kNts);
       }},
      {"SQLColumns", kStmt,
       [](Api &a, H h) {
         // The catalog and schema names are passed as a valid pointer with length 0, so neither a
         // null pointer nor a negative length can be the reason for a refusal.
         return a.call("SQLColumns", h, B(), S(0), B(), S(0), a.text("t"), kNts, a.text("%"), kNts);
       }},
      {"SQLDescribeCol", kStmt,
       [](Api &a, H h) {
         return a.call("SQLDescribeCol", h, US(1), B(), S(100), B(), B(), B(), B(), B());
       }},
      {"SQLDescribeParam", kStmt,
       [](Api &a, H h) { return a.call("SQLDescribeParam", h, US(1), B(), B(), B(), B()); }},
      {"SQLExecDirect", kStmt,
       [](Api &a, H h) { return a.call("SQLExecDirect", h, a.text("SELECT 1"), I(SQL_NTS)); }},
      {"SQLExecute", kStmt, [](Api &a, H h) { return a.call("SQLExecute", h); }},
      {"SQLExtendedFetch", kStmt,
       [](Api &a, H h) {
         return a.call("SQLExtendedFetch", h, US(SQL_FETCH_NEXT), L(0), B(), B());
       }},
      {"SQLFetch", kStmt, [](Api &a, H h) { return a.call("SQLFetch", h); }},
      {"SQLFetchScroll", kStmt,
       [](Api &a, H h) { return a.call("SQLFetchScroll", h, S(SQL_FETCH_NEXT), L(0)); }},
      {"SQLForeignKeys", kStmt,
       [](Api &a, H h) {
         return a.call("SQLForeignKeys", h, B(), S(0), B(), S(0), a.text("t"), kNts, B(), S(0), B(),
                       S(0), a.text("u"), kNts);
       }},
      {"SQLFreeStmt", kStmt, [](Api &a, H h) { return a.call("SQLFreeStmt", h, US(SQL_CLOSE)); }},
      {"SQLFreeHandle", kStmt,
       [](Api &a, H h) { return a.call("SQLFreeHandle", S(SQL_HANDLE_STMT), h); }},
      {"SQLGetCursorName", kStmt,
       [](Api &a, H h) { return a.call("SQLGetCursorName", h, B(), S(100), B()); }},
      {"SQLGetData", kStmt,
       [](Api &a, H h) { return a.call("SQLGetData", h, US(1), S(SQL_C_CHAR), B(), L(100), B()); }},
      {"SQLGetStmtAttr", kStmt,
       [](Api &a, H h) {
         // This attribute is an SQLULEN, hence the eight bytes on a 64-bit platform, where
         // SQL_ATTR_AUTOCOMMIT above needs four.
         return a.call("SQLGetStmtAttr", h, I(SQL_ATTR_ROW_ARRAY_SIZE), B(), I(8), B());
       }},
      {"SQLSetStmtAttr", kStmt,
       [](Api &a, H h) {
         return a.call("SQLSetStmtAttr", h, I(SQL_ATTR_ROW_ARRAY_SIZE), (P)1, I(0));
       }},
      {"SQLGetStmtOption", kStmt,
       [](Api &a, H h) { return a.call("SQLGetStmtOption", h, US(SQL_ROWSET_SIZE), B()); }},
      {"SQLSetStmtOption", kStmt,
       [](Api &a, H h) { return a.call("SQLSetStmtOption", h, US(SQL_ROWSET_SIZE), UL(1)); }},
      {"SQLGetTypeInfo", kStmt,
       [](Api &a, H h) { return a.call("SQLGetTypeInfo", h, S(SQL_ALL_TYPES)); }},
      {"SQLMoreResults", kStmt, [](Api &a, H h) { return a.call("SQLMoreResults", h); }},
      {"SQLNumParams", kStmt, [](Api &a, H h) { return a.call("SQLNumParams", h, B()); }},
      {"SQLNumResultCols", kStmt, [](Api &a, H h) { return a.call("SQLNumResultCols", h, B()); }},
      {"SQLParamData", kStmt, [](Api &a, H h) { return a.call("SQLParamData", h, B()); }},
      {"SQLParamOptions", kStmt,
       [](Api &a, H h) { return a.call("SQLParamOptions", h, UL(1), B()); }},
      {"SQLPrepare", kStmt,
       [](Api &a, H h) { return a.call("SQLPrepare", h, a.text("SELECT 1"), I(SQL_NTS)); }},
      {"SQLPrimaryKeys", kStmt,
       [](Api &a, H h) {
         return a.call("SQLPrimaryKeys", h, B(), S(0), B(), S(0), a.text("t"), kNts);
       }},
      {"SQLProcedureColumns", kStmt,
       [](Api &a, H h) {
         return a.call("SQLProcedureColumns", h, B(), S(0), B(), S(0), a.text("p"), kNts,
                       a.text("%"), kNts);
       }},
      {"SQLProcedures", kStmt,
       [](Api &a, H h) {
         return a.call("SQLProcedures", h, B(), S(0), B(), S(0), a.text("p"), kNts);
       }},
      {"SQLPutData", kStmt, [](Api &a, H h) { return a.call("SQLPutData", h, B(), L(1)); }},
      {"SQLRowCount", kStmt, [](Api &a, H h) { return a.call("SQLRowCount", h, B()); }},
      {"SQLSetCursorName", kStmt,
       [](Api &a, H h) { return a.call("SQLSetCursorName", h, a.text("cur"), kNts); }},
      {"SQLSetParam", kStmt,
       [](Api &a, H h) {
         return a.call("SQLSetParam", h, US(1), S(SQL_C_CHAR), S(SQL_CHAR), UL(10), S(0), B(), B());
       }},
      {"SQLSetPos", kStmt,
       [](Api &a, H h) {
         // The row number is passed as SQLULEN, while the operation and the lock type are 16-bit
         // values.
         return a.call("SQLSetPos", h, UL(1), US(SQL_POSITION), US(SQL_LOCK_NO_CHANGE));
       }},
      {"SQLSpecialColumns", kStmt,
       [](Api &a, H h) {
         return a.call("SQLSpecialColumns", h, US(SQL_BEST_ROWID), B(), S(0), B(), S(0),
                       a.text("t"), kNts, US(SQL_SCOPE_SESSION), US(SQL_NULLABLE));
       }},
      {"SQLStatistics", kStmt,
       [](Api &a, H h) {
         return a.call("SQLStatistics", h, B(), S(0), B(), S(0), a.text("t"), kNts,
                       US(SQL_INDEX_ALL), US(SQL_QUICK));
       }},
      {"SQLTablePrivileges", kStmt,
       [](Api &a, H h) {
         return a.call("SQLTablePrivileges", h, B(), S(0), B(), S(0), a.text("t"), kNts);
       }},
      {"SQLTables", kStmt,
       [](Api &a, H h) {
         return a.call("SQLTables", h, B(), S(0), B(), S(0), a.text("t"), kNts, B(), S(0));
       }},
      {"SQLError", kStmt,
       [](Api &a, H h) {
         return a.call("SQLError", (H) nullptr, (H) nullptr, h, B(), B(), B(), S(100), B());
       }},
      {"SQLGetDiagRec", kStmt,
       [](Api &a, H h) {
         return a.call("SQLGetDiagRec", S(SQL_HANDLE_STMT), h, S(1), B(), B(), B(), S(100), B());
       }},
      {"SQLGetDiagField", kStmt,
       [](Api &a, H h) {
         return a.call("SQLGetDiagField", S(SQL_HANDLE_STMT), h, S(0), S(SQL_DIAG_NUMBER), B(),
                       S(0), B());
       }},
      // Descriptor.
      {"SQLCopyDesc", kDesc, [](Api &a, H h) { return a.call("SQLCopyDesc", h, h); }},
      {"SQLGetDescField", kDesc,
       [](Api &a, H h) {
         // SQL_DESC_COUNT is a header field of the descriptor, so it is addressed through record
         // 0.
         return a.call("SQLGetDescField", h, S(0), S(SQL_DESC_COUNT), B(), I(4), B());
       }},
      {"SQLGetDescRec", kDesc,
       [](Api &a, H h) {
         return a.call("SQLGetDescRec", h, S(1), B(), S(100), B(), B(), B(), B(), B(), B(), B());
       }},
      {"SQLSetDescField", kDesc,
       [](Api &a, H h) {
         return a.call("SQLSetDescField", h, S(0), S(SQL_DESC_COUNT), (P)1, I(0));
       }},
      {"SQLSetDescRec", kDesc,
       [](Api &a, H h) {
         return a.call("SQLSetDescRec", h, S(1), S(SQL_C_CHAR), S(0), L(10), S(0), S(0), B(), B(),
                       B());
       }},
      {"SQLFreeHandle", kDesc,
       [](Api &a, H h) { return a.call("SQLFreeHandle", S(SQL_HANDLE_DESC), h); }},
      {"SQLGetDiagRec", kDesc,
       [](Api &a, H h) {
         return a.call("SQLGetDiagRec", S(SQL_HANDLE_DESC), h, S(1), B(), B(), B(), S(100), B());
       }},
  };
}

// Live handles of every kind on one library.
struct Handles {
  // A reference, so the Api must outlive the handles. The entries of apis() last for the whole
  // process.
  Api &a;
  // These start as null so that the destructor can skip the ones that were not allocated.
  H env = nullptr, dbc = nullptr, stmt = nullptr, desc = nullptr;
  H idle = nullptr;  // a connection that is not open
  // Set from the result of SQLDriverConnect. Tests that need a working connection assert on it,
  // since a constructor cannot contain a fatal gtest assertion.
  bool connected = false;
  // Allocates from the top down: environment, ODBC version, connection, and then, if connect is
  // true, the open connection's statement and descriptor. Failures are recorded with EXPECT and
  // construction goes on. Without connect, the statement, descriptor and idle connection stay
  // null.
  explicit Handles(Api &api, bool connect) : a(api) {
    EXPECT_EQ(a.call("SQLAllocHandle", SQLSMALLINT(SQL_HANDLE_ENV), (H) nullptr, (P)&env),
              SQL_SUCCESS);
    // ODBC requires the version to be set before a connection can be allocated on the environment;
    // the next allocation would otherwise fail with a sequence error.
    EXPECT_EQ(a.call("SQLSetEnvAttr", env, SQLINTEGER(SQL_ATTR_ODBC_VERSION), (P)SQL_OV_ODBC3,
                     SQLINTEGER(0)),
              SQL_SUCCESS);
    EXPECT_EQ(a.call("SQLAllocHandle", SQLSMALLINT(SQL_HANDLE_DBC), env, (P)&dbc), SQL_SUCCESS);
    if (connect) {
      // Kept unopened for the connect cases. On a connection already open, SQLConnect would
      // complain about that instead of about the bad argument.
      EXPECT_EQ(a.call("SQLAllocHandle", SQLSMALLINT(SQL_HANDLE_DBC), env, (P)&idle), SQL_SUCCESS);
      std::string cs = kortest::connect_string(a.drv);
      SQLSMALLINT len = 0;
      SQLRETURN rc =
          a.call("SQLDriverConnect", dbc, (P) nullptr, a.text(cs), SQLSMALLINT(SQL_NTS), (P)g_buf,
                 SQLSMALLINT(1000), (P)&len, SQLUSMALLINT(SQL_DRIVER_NOPROMPT));
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << a.label << " " << a.state(SQL_HANDLE_DBC, dbc);
      connected = SQL_SUCCEEDED(rc);
      // Statements and descriptors can be allocated only on an open connection, so this has to
      // follow SQLDriverConnect.
      EXPECT_EQ(a.call("SQLAllocHandle", SQLSMALLINT(SQL_HANDLE_STMT), dbc, (P)&stmt), SQL_SUCCESS);
      EXPECT_EQ(a.call("SQLAllocHandle", SQLSMALLINT(SQL_HANDLE_DESC), dbc, (P)&desc), SQL_SUCCESS);
    }
  }
  H of(Kind k) const {
    // kIdleDbc is the remaining case and yields the unopened connection.
    return k == kEnv ? env : k == kDbc ? dbc : k == kStmt ? stmt : k == kDesc ? desc : idle;
  }
  // Frees in the reverse order of the dependencies. An open connection cannot be freed, and an
  // environment cannot be freed while it still has connections. The return codes are not checked,
  // so a case may leave the handles in whatever state its call produced.
  ~Handles() {
    // This comes before the disconnect, which would release the statement and descriptor itself
    // and leave these values stale. Freeing a descriptor that a statement uses, as one record
    // number case arranges, puts that statement back on its own descriptor.
    if (desc) a.call("SQLFreeHandle", SQLSMALLINT(SQL_HANDLE_DESC), desc);
    if (stmt) a.call("SQLFreeHandle", SQLSMALLINT(SQL_HANDLE_STMT), stmt);
    if (connected) a.call("SQLDisconnect", dbc);
    if (idle) a.call("SQLFreeHandle", SQLSMALLINT(SQL_HANDLE_DBC), idle);
    a.call("SQLFreeHandle", SQLSMALLINT(SQL_HANDLE_DBC), dbc);
    a.call("SQLFreeHandle", SQLSMALLINT(SQL_HANDLE_ENV), env);
  }
};

class BadInput : public ::testing::TestWithParam<int> {
 protected:
  // Loads the libraries on the first call, so a dlopen failure is reported inside a running test.
  Api &api() { return *apis()[size_t(GetParam())]; }
};

// The table covers every function the libraries export.
TEST(BadInputTable, NamesEveryExportedFunction) {
  // A set, because functions that accept several handle kinds are listed more than once in
  // callers().
  std::set<std::string> table;
  for (const auto &c : callers()) table.insert(c.name);
  for (const char *map : {"kordrvw.map", "kordrv.map"}) {
    // KOR_MAP_DIR is supplied by the build. The linker maps are read at run time, so a newly
    // exported name is checked without touching this test.
    std::ifstream in(std::string(KOR_MAP_DIR) + "/" + map);
    ASSERT_TRUE(in) << map;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Matches an exported name followed by its semicolon. The name may contain letters only, so
    // one with a digit or an underscore would go unnoticed.
    std::regex word("\\b(SQL[A-Za-z]+);");
    for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
      std::string n = (*it)[1];
      // The W is dropped only if the full name is not in the table. For example, SQLTablesW is not
      // listed, so it becomes SQLTables, which is.
      if (!table.count(n) && n.back() == 'W') n.pop_back();
      if (n == "SQLAllocEnv") continue;  // takes no handle; see the null-pointer cases
      // The XA switch's handle getters take no handle either; the XA switch
      // tests call them with null and without an association.
      if (n == "SQLGetXaEnv" || n == "SQLGetXaConnect") continue;
      EXPECT_TRUE(table.count(n)) << map << " exports " << n << ", which the table lacks";
    }
  }
}

// Null, freed, wrong-kind and made-up handles: SQL_INVALID_HANDLE from
// every function, and nothing else happens.
TEST_P(BadInput, InvalidHandlesEverywhere) {
  Api &a = api();
  // Handles of every kind, then freed. They are tried before any other
  // handle exists: a new handle may take a freed one's place, and then it
  // is that handle again.
  H freed[4] = {};
  {
    Handles h(a, true);
    // Copies the handle values before the closing brace runs the destructor. Afterwards the array
    // holds four values that were valid once, indexed by Kind.
    for (Kind k : {kEnv, kDbc, kStmt, kDesc}) freed[k] = h.of(k);
  }
  for (const auto &c : callers()) {
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
    // In the SQLTransact and SQLError entries the other handles are null already, so this call
    // passes no handle at all.
    EXPECT_EQ(c.call(a, nullptr), SQL_INVALID_HANDLE) << "null handle";
    // unixODBC's descriptor functions follow a freed descriptor handle (a
    // fault of the driver manager, outside the driver): only the driver is
    // given those.
    if (a.via_dm && c.kind == kDesc) continue;
    // The table includes the freeing functions, so this also covers freeing a handle twice.
    EXPECT_EQ(c.call(a, freed[c.kind]), SQL_INVALID_HANDLE) << "freed handle";
  }
  Handles live(a, true);
  // A kind other than each function's own.
  const Kind other[4] = {kStmt, kDesc, kDbc, kEnv};
  for (const auto &c : callers()) {
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
    // The handle is live, so a check that merely asks whether the handle exists is not enough; its
    // kind has to be compared too. A function that wrongly accepted it could also spoil the later
    // iterations, which reuse the same handles.
    EXPECT_EQ(c.call(a, live.of(other[c.kind])), SQL_INVALID_HANDLE) << "wrong kind";
    if (!a.via_dm) {
      // The driver manager would follow a made-up pointer; the driver's
      // handles are numbers it looks up.
      EXPECT_EQ(c.call(a, reinterpret_cast<H>(uintptr_t(0x3fff7))), SQL_INVALID_HANDLE)
          << "unknown";
      // The largest pointer value, which would break a lookup that used the number as an index or
      // added to it without a range check.
      EXPECT_EQ(c.call(a, reinterpret_cast<H>(~uintptr_t(0))), SQL_INVALID_HANDLE) << "all bits";
    }
  }
  // The live handles are untouched by all of it.
  EXPECT_EQ(a.call("SQLExecDirect", live.stmt, a.text("SELECT 1"), SQLINTEGER(SQL_NTS)),
            SQL_SUCCESS)
      << a.state(SQL_HANDLE_STMT, live.stmt);
}

// Arguments ODBC defines errors for, with live handles.
struct ArgCase {
  // Not used to find the entry point; the lambda below names that itself.
  const char *fn;  // the function, for the messages
  // Selects the handle type as well as the handle when the state is read. It is usually the handle
  // passed to the function, but for a failed allocation it is the parent handle.
  Kind diag_on;    // the handle that carries the diagnostic
  // Receives the whole set of handles, so a case can first bring the statement into the state it
  // needs, such as opening a result. The value it returns is that of the call under test.
  std::function<SQLRETURN(Api &, Handles &)> call;
  // Compared exactly, so SQL_SUCCESS_WITH_INFO does not pass for SQL_SUCCESS.
  SQLRETURN rc;
  const char *state;   // expected SQLSTATE ("A|B": either), "" for any, null for no record
  bool via_dm = true;  // false: the driver manager answers this one its own way
};

// Builds the table for ArgumentsOutOfRangeGiveTheDocumentedErrors. A case normally has one bad
// argument among valid ones, so the expected state can be traced to it. Add a case with the same
// care: a second bad argument would make the answer depend on the order of the library's checks.
std::vector<ArgCase> arg_cases() {
  using S = SQLSMALLINT;
  using US = SQLUSMALLINT;
  using I = SQLINTEGER;
  using L = SQLLEN;
  using UL = SQLULEN;
  const SQLRETURN E = SQL_ERROR;
  return {
      // Null output pointers.
      {"SQLAllocEnv", kEnv, [](Api &a, Handles &) { return a.call("SQLAllocEnv", (P) nullptr); }, E,
       nullptr},
      {"SQLAllocHandle", kEnv,
       [](Api &a, Handles &) {
         // With a null input handle there is nothing to attach a diagnostic to, so just the return
         // code can be checked.
         return a.call("SQLAllocHandle", S(SQL_HANDLE_ENV), (H) nullptr, (P) nullptr);
       },
       E, nullptr},
      {"SQLAllocHandle", kDbc,
       [](Api &a, Handles &h) {
         // The statement was never created, so the error is read from the connection it would have
         // belonged to.
         return a.call("SQLAllocHandle", S(SQL_HANDLE_STMT), h.dbc, (P) nullptr);
       },
       E, "HY009"},
      {"SQLAllocHandle", kEnv,
       [](Api &a, Handles &h) {
         return a.call("SQLAllocHandle", S(SQL_HANDLE_DBC), h.env, (P) nullptr);
       },
       E, "HY009"},
      {"SQLAllocStmt", kDbc,
       [](Api &a, Handles &h) { return a.call("SQLAllocStmt", h.dbc, (P) nullptr); }, E, "HY009"},
      // Statement text: null, negative and zero lengths.
      // The driver answers a null text as an invalid length.
      {"SQLExecDirect", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLExecDirect", h.stmt, (P) nullptr, I(SQL_NTS)); },
       E, "HY009|HY090"},
      {"SQLExecDirect", kStmt,
       [](Api &a, Handles &h) {
         // Negative but not SQL_NTS, which is -3 and would be accepted as the mark for terminated
         // text. The other negative text lengths in this table avoid -3 for the same reason.
         return a.call("SQLExecDirect", h.stmt, a.text("SELECT 1"), I(-5));
       },
       E, "HY090"},
      // An empty text may also go to the server, which refuses it.
      {"SQLExecDirect", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLExecDirect", h.stmt, a.text("SELECT 1"), I(0)); },
       E, "HY090|42000"},
      {"SQLPrepare", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLPrepare", h.stmt, (P) nullptr, I(SQL_NTS)); }, E,
       "HY009|HY090"},
      {"SQLPrepare", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLPrepare", h.stmt, a.text("SELECT 1"), I(-7)); },
       E, "HY090"},
      {"SQLNativeSql", kDbc,
       [](Api &a, Handles &h) {
         return a.call("SQLNativeSql", h.dbc, (P) nullptr, I(SQL_NTS), B(), I(100), B());
       },
       E, "HY009|HY090"},
      {"SQLNativeSql", kDbc,
       [](Api &a, Handles &h) {
         // Here the length of the input text is bad; the next case has good text and a negative
         // output buffer length. Both give HY090, so two cases are needed to show that each length
         // is checked.
         return a.call("SQLNativeSql", h.dbc, a.text("SELECT 1"), I(-9), B(), I(100), B());
       },
       E, "HY090"},
      {"SQLNativeSql", kDbc,
       [](Api &a, Handles &h) {
         return a.call("SQLNativeSql", h.dbc, a.text("SELECT 1"), I(SQL_NTS), B(), I(-1), B());
       },
       E, "HY090"},
      // Cursor names.
      {"SQLSetCursorName", kStmt,
       [](Api &a, Handles &h) {
         return a.call("SQLSetCursorName", h.stmt, (P) nullptr, S(SQL_NTS));
       },
       E, "HY009|HY090"},
      {"SQLSetCursorName", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLSetCursorName", h.stmt, a.text("cur"), S(-4)); },
       E, "HY090|HY009"},
      {"SQLGetCursorName", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLGetCursorName", h.stmt, B(), S(-1), B()); }, E,
       "HY090"},
      // Option values out of range.
      {"SQLFreeStmt", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLFreeStmt", h.stmt, US(99)); }, E, "HY092"},
      {"SQLSetConnectAttr", kDbc,
       [](Api &a, Handles &h) { return a.call("SQLSetConnectAttr", h.dbc, I(4711), (P)1, I(0)); },
       E, "HY092"},
      {"SQLGetConnectAttr", kDbc,
       [](Api &a, Handles &h) {
         return a.call("SQLGetConnectAttr", h.dbc, I(4711), B(), I(8), B());
       },
       E, "HY092"},
      {"SQLSetConnectAttr", kDbc,
       [](Api &a, Handles &h) {
         // Isolation levels are single-bit values, and 999 has several bits set, so it names no
         // level. The answer may be an invalid value (HY024) or an unsupported one (HYC00).
         return a.call("SQLSetConnectAttr", h.dbc, I(SQL_ATTR_TXN_ISOLATION), (P)999, I(0));
       },
       E, "HY024|HYC00"},
      {"SQLSetConnectAttr", kDbc,
       [](Api &a, Handles &h) {
         // A character attribute, so unlike the integer attributes above its length argument
         // counts and has to be checked.
         return a.call("SQLSetConnectAttr", h.dbc, I(SQL_ATTR_CURRENT_CATALOG), a.text("kortest"),
                       I(-100));
       },
       E, "HY090"},
      {"SQLGetConnectAttr", kDbc,
       [](Api &a, Handles &h) {
         return a.call("SQLGetConnectAttr", h.dbc, I(SQL_ATTR_CURRENT_CATALOG), B(), I(-1), B());
       },
       E, "HY090"},
      {"SQLSetConnectOption", kDbc,
       [](Api &a, Handles &h) { return a.call("SQLSetConnectOption", h.dbc, US(4711), UL(1)); }, E,
       "HY092"},
      {"SQLSetStmtOption", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLSetStmtOption", h.stmt, US(4711), UL(1)); }, E,
       "HY092"},
      {"SQLGetStmtOption", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLGetStmtOption", h.stmt, US(4711), B()); }, E,
       "HY092"},
      {"SQLSetStmtAttr", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLSetStmtAttr", h.stmt, I(4711), (P)1, I(0)); }, E,
       "HY092"},
      {"SQLGetStmtAttr", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLGetStmtAttr", h.stmt, I(4711), B(), I(8), B()); },
       E, "HY092"},
      {"SQLGetInfo", kDbc,
       [](Api &a, Handles &h) { return a.call("SQLGetInfo", h.dbc, US(4711), B(), S(100), B()); },
       E, "HY096"},
      {"SQLGetInfo", kDbc,
       [](Api &a, Handles &h) {
         // The information type is valid here, so the buffer length is the sole reason to refuse;
         // the case before it has the opposite arrangement.
         return a.call("SQLGetInfo", h.dbc, US(SQL_DBMS_NAME), B(), S(-1), B());
       },
       E, "HY090"},
      {"SQLEndTran", kDbc,
       [](Api &a, Handles &h) { return a.call("SQLEndTran", S(SQL_HANDLE_DBC), h.dbc, S(99)); }, E,
       "HY012"},
      {"SQLTransact", kDbc,
       [](Api &a, Handles &h) { return a.call("SQLTransact", (H) nullptr, h.dbc, US(99)); }, E,
       "HY012"},
      {"SQLGetTypeInfo", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLGetTypeInfo", h.stmt, S(4711)); }, E, "HY004"},
      {"SQLBulkOperations", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLBulkOperations", h.stmt, S(99)); }, E,
       "HY092|HY010"},
      // Connecting.
      {"SQLConnect", kIdleDbc,
       [](Api &a, Handles &h) {
         // Uses the idle connection and reads the diagnostic from it as well, through kIdleDbc.
         return a.call("SQLConnect", h.idle, a.text("x"), S(-5), a.text("u"), S(SQL_NTS),
                       a.text("p"), S(SQL_NTS));
       },
       E, "HY090"},
      {"SQLDriverConnect", kIdleDbc,
       [](Api &a, Handles &h) {
         return a.call("SQLDriverConnect", h.idle, (P) nullptr, a.text("DSN=x"), S(-5), B(), S(100),
                       B(), US(SQL_DRIVER_NOPROMPT));
       },
       E, "HY090"},
      {"SQLDriverConnect", kIdleDbc,
       [](Api &a, Handles &h) {
         // The connection string and its length are fine here. The completion mode has to be
         // rejected before the data source is tried, or the state would describe a failed
         // connection instead of HY110.
         return a.call("SQLDriverConnect", h.idle, (P) nullptr, a.text("DSN=x"), S(SQL_NTS), B(),
                       S(100), B(), US(99));
       },
       E, "HY110"},
      // Sequence: nothing prepared, no cursor, no data-at-execution.
      {"SQLExecute", kStmt, [](Api &a, Handles &h) { return a.call("SQLExecute", h.stmt); }, E,
       "HY010"},
      {"SQLCloseCursor", kStmt, [](Api &a, Handles &h) { return a.call("SQLCloseCursor", h.stmt); },
       E, "24000|07005"},
      {"SQLParamData", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLParamData", h.stmt, B()); }, E, "HY010"},
      {"SQLPutData", kStmt,
       [](Api &a, Handles &h) { return a.call("SQLPutData", h.stmt, B(), L(1)); }, E, "HY010"},
      // Columns of an open result: numbers and fields out of range.
      {"SQLDescribeCol", kStmt,
       [](Api &a, Handles &h) {
         // Opens a result with one column, so column 9 does not exist. The return code is not
         // checked, but if this failed, the call below would report a different state and the case
         // would fail.
         a.call("SQLExecDirect", h.stmt, a.text("SELECT 1 AS a"), I(SQL_NTS));
         return a.call("SQLDescribeCol", h.stmt, US(9), B(), S(100), B(), B(), B(), B(), B());
       },
       E, "07009"},
      {"SQLDescribeCol", kStmt,
       [](Api &a, Handles &h) {
         a.call("SQLExecDirect", h.stmt, a.text("SELECT 1 AS a"), I(SQL_NTS));
         // The column exists this time, so the negative name buffer length is what must be
         // refused.
         return a.call("SQLDescribeCol", h.stmt, US(1), B(), S(-1), B(), B(), B(), B(), B());
       },
       E, "HY090"},
      {"SQLColAttribute", kStmt,
       [](Api &a, Handles &h) {
         a.call("SQLExecDirect", h.stmt, a.text("SELECT 1 AS a"), I(SQL_NTS));
         return a.call("SQLColAttribute", h.stmt, US(1), US(4711), B(), S(100), B(), B());
       },
       E, "HY091"},
      {"SQLColAttribute", kStmt,
       [](Api &a, Handles &h) {
         a.call("SQLExecDirect", h.stmt, a.text("SELECT 1 AS a"), I(SQL_NTS));
         // The reverse of the case before: a valid field identifier with a column the result does
         // not have.
         return a.call("SQLColAttribute", h.stmt, US(7), US(SQL_DESC_NAME), B(), S(100), B(), B());
       },
       E, "07009"},
      {"SQLBindCol", kStmt,
       [](Api &a, Handles &h) {
         return a.call("SQLBindCol", h.stmt, US(1), S(4711), B(), L(10), B());
       },
       E, "HY003"},
      {"SQLBindCol", kStmt,
       [](Api &a, Handles &h) {
         // The C type is valid, so this reaches the length check; the case before stops at the
         // type with HY003.
         return a.call("SQLBindCol", h.stmt, US(1), S(SQL_C_CHAR), B(), L(-1), B());
       },
       E, "HY090"},
      {"SQLBindParameter", kStmt,
       [](Api &a, Handles &h) {
         // Parameters are numbered from 1. Column 0 can mean the bookmark column, but there is no
         // parameter 0.
         return a.call("SQLBindParameter", h.stmt, US(0), S(SQL_PARAM_INPUT), S(SQL_C_CHAR),
                       S(SQL_CHAR), UL(10), S(0), B(), L(10), B());
       },
       E, "07009"},
      {"SQLBindParameter", kStmt,
       [](Api &a, Handles &h) {
         return a.call("SQLBindParameter", h.stmt, US(1), S(99), S(SQL_C_CHAR), S(SQL_CHAR), UL(10),
                       S(0), B(), L(10), B());
       },
       E, "HY105"},
      {"SQLBindParameter", kStmt,
       [](Api &a, Handles &h) {
         // A bad C type gives HY003, while the next case has a bad SQL type and gives HY004.
         // Swapping the two arguments inside the library would show up as exchanged states.
         return a.call("SQLBindParameter", h.stmt, US(1), S(SQL_PARAM_INPUT), S(4711), S(SQL_CHAR),
                       UL(10), S(0), B(), L(10), B());
       },
       E, "HY003"},
      {"SQLBindParameter", kStmt,
       [](Api &a, Handles &h) {
         return a.call("SQLBindParameter", h.stmt, US(1), S(SQL_PARAM_INPUT), S(SQL_C_CHAR),
                       S(4711), UL(10), S(0), B(), L(10), B());
       },
       E, "HY004"},
      // Catalog name lengths.
      {"SQLTables", kStmt,
       [](Api &a, Handles &h) {
         return a.call("SQLTables", h.stmt, B(), S(0), B(), S(0), a.text("t"), S(-5), B(), S(0));
       },
       E, "HY090"},
      {"SQLColumns", kStmt,
       [](Api &a, Handles &h) {
         // The table name carries the bad length and the column pattern is valid, so the check
         // must look at each name and not just at the last one.
         return a.call("SQLColumns", h.stmt, B(), S(0), B(), S(0), a.text("t"), S(-5), a.text("%"),
                       S(SQL_NTS));
       },
       E, "HY090"},
      {"SQLPrimaryKeys", kStmt,
       [](Api &a, Handles &h) {
         return a.call("SQLPrimaryKeys", h.stmt, B(), S(0), B(), S(0), a.text("t"), S(-5));
       },
       E, "HY090"},
      {"SQLStatistics", kStmt,
       [](Api &a, Handles &h) {
         // The index type is validated on its own: HY100 belongs to this argument, as HY097 in the
         // next case belongs to the identifier type.
         return a.call("SQLStatistics", h.stmt, B(), S(0), B(), S(0), a.text("t"), S(SQL_NTS),
                       US(99), US(SQL_QUICK));
       },
       E, "HY100"},
      {"SQLSpecialColumns", kStmt,
       [](Api &a, Handles &h) {
         return a.call("SQLSpecialColumns", h.stmt, US(99), B(), S(0), B(), S(0), a.text("t"),
                       S(SQL_NTS), US(SQL_SCOPE_SESSION), US(SQL_NULLABLE));
       },
       E, "HY097"},
      // Descriptors.
      {"SQLGetDescField", kDesc,
       [](Api &a, Handles &h) {
         return a.call("SQLGetDescField", h.desc, S(0), S(4711), B(), I(8), B());
       },
       E, "HY091"},
      {"SQLSetDescField", kDesc,
       [](Api &a, Handles &h) {
         return a.call("SQLSetDescField", h.desc, S(0), S(4711), (P)1, I(0));
       },
       E, "HY091"},
      {"SQLGetDescRec", kDesc,
       [](Api &a, Handles &h) {
         // The record number is signed, so a check against the upper limit alone would let -1
         // through.
         return a.call("SQLGetDescRec", h.desc, S(-1), B(), S(100), B(), B(), B(), B(), B(), B(),
                       B());
       },
       E, "07009"},
      {"SQLSetDescRec", kDesc,
       [](Api &a, Handles &h) {
         return a.call("SQLSetDescRec", h.desc, S(-1), S(SQL_C_CHAR), S(0), L(10), S(0), S(0), B(),
                       B(), B());
       },
       E, "07009"},
      // Diagnostics: record numbers and buffer lengths (no record is made).
      {"SQLGetDiagRec", kStmt,
       [](Api &a, Handles &h) {
         // The diagnostic functions do not post records about their own errors, so there is no
         // state to expect and the return code is the whole answer.
         return a.call("SQLGetDiagRec", S(SQL_HANDLE_STMT), h.stmt, S(1), B(), B(), B(), S(-1),
                       B());
       },
       E, nullptr, false},
      {"SQLGetDiagField", kStmt,
       [](Api &a, Handles &h) {
         return a.call("SQLGetDiagField", S(SQL_HANDLE_STMT), h.stmt, S(0), S(4711), B(), S(8),
                       B());
       },
       E, nullptr},
  };
}

// Whether state is one of the '|'-separated states (any for "").
bool one_of(const std::string &state, const std::string &states) {
  if (states.empty()) return true;
  size_t pos = 0;
  for (;;) {
    size_t bar = states.find('|', pos);
    // For "24000|07005" the first bar is at 5, so "24000" is compared and pos moves to 6. The
    // second search finds no bar, and the huge count that results from subtracting is cut by
    // substr at the end, which leaves "07005".
    if (states.substr(pos, bar - pos) == state) return true;
    if (bar == std::string::npos) return false;
    pos = bar + 1;
  }
}

TEST_P(BadInput, ArgumentsOutOfRangeGiveTheDocumentedErrors) {
  Api &a = api();
  int i = 0;
  for (const auto &c : arg_cases()) {
    SCOPED_TRACE(std::string("case ") + std::to_string(i++) + ": " + c.fn);
    // Fresh handles per case: no state leaks from one case to the next.
    Handles h(a, true);
    // Ends the test for this library at the first failed connection, since the remaining cases
    // would fail for the same reason and hide it.
    ASSERT_TRUE(h.connected);
    if (a.via_dm && !c.via_dm) continue;
    // The state has to be read straight after this, before another call on the same handle
    // replaces the diagnostics.
    SQLRETURN rc = c.call(a, h);
    if (!c.state) {
      EXPECT_EQ(rc, c.rc) << a.label << " " << c.fn;
      continue;
    }
    // kIdleDbc falls through to the connection type here, and Handles::of then supplies the idle
    // handle to go with it.
    std::string st = a.state(c.diag_on == kEnv    ? SQL_HANDLE_ENV
                             : c.diag_on == kStmt ? SQL_HANDLE_STMT
                             : c.diag_on == kDesc ? SQL_HANDLE_DESC
                                                  : SQL_HANDLE_DBC,
                             h.of(c.diag_on));
    // Code and state are tested together, so that a failure prints both along with what was
    // expected.
    EXPECT_TRUE(rc == c.rc && one_of(st, c.state))
        << a.label << " " << c.fn << ": rc " << rc << " state " << st << ", expected rc " << c.rc
        << " state " << c.state;
  }
}

// Record numbers and counts past what a descriptor's 16-bit count holds
// (32767), and column numbers past the open result: refused at once with
// 07009, never a loop that grows the descriptor without end. Each case runs
// under a deadline in this process; the largest counts a descriptor holds
// are taken and given back.
std::vector<ArgCase> record_number_cases() {
  using S = SQLSMALLINT;
  using US = SQLUSMALLINT;
  using I = SQLINTEGER;
  using L = SQLLEN;
  using UL = SQLULEN;
  // Unlike the table above, this one has cases that must succeed, to show that the limit is not
  // set too low.
  const SQLRETURN E = SQL_ERROR, OK = SQL_SUCCESS;
  // Static because the lambdas run after this function has returned, and bound columns keep the
  // address. Static storage also spares them a capture.
  static SQLLEN ind;
  // The statement's ARD.
  auto ard = [](Api &a, Handles &h) {
    // Stays null if the attribute cannot be read; the calls that follow then get an invalid handle
    // and the expectations fail.
    H d = nullptr;
    a.call("SQLGetStmtAttr", h.stmt, I(SQL_ATTR_APP_ROW_DESC), (P)&d, I(SQL_IS_POINTER), B());
    return d;
  };
  auto count = [](Api &a, H d) {
    // Starts at -1, which matches neither 0 nor 32767, so a failed read cannot pass for a correct
    // count.
    SQLSMALLINT n = -1;
    a.call("SQLGetDescField", d, S(0), S(SQL_DESC_COUNT), (P)&n, I(SQL_IS_SMALLINT), B());
    return n;
  };
  auto select = [](Api &a, Handles &h) {
    // Two columns, so that 2 is the last valid number and 3 the first invalid one.
    EXPECT_EQ(a.call("SQLExecDirect", h.stmt, a.text("SELECT 1 AS a, 2 AS b"), I(SQL_NTS)),
              SQL_SUCCESS);
  };
  std::vector<ArgCase> cases;
  // Column numbers are unsigned 16-bit values but record numbers are signed. Stored in a signed
  // one, 32768 becomes -32768, 40000 becomes -25536 and 65535 becomes -1, so the check must come
  // before such a conversion.
  for (US col : {US(32768), US(40000), US(65535)}) {
    cases.push_back({"SQLBindCol", kStmt,
                     [col](Api &a, Handles &h) {
                       return a.call("SQLBindCol", h.stmt, col, S(SQL_C_CHAR), B(), L(10), &ind);
                     },
                     E, "07009"});
    cases.push_back({"SQLBindParameter", kStmt,
                     [col](Api &a, Handles &h) {
                       // Parameters are recorded in descriptors too, so the same limit applies to
                       // their numbers.
                       return a.call("SQLBindParameter", h.stmt, col, S(SQL_PARAM_INPUT),
                                     S(SQL_C_CHAR), S(SQL_CHAR), UL(10), S(0), B(), L(10), &ind);
                     },
                     E, "07009"});
  }
  // The count arrives in a pointer-sized argument. 65538 keeps just 2 when cut to 16 bits, so a
  // library that narrows the value before checking would accept it as a count of two.
  for (uintptr_t n : {uintptr_t(32768), uintptr_t(65535), uintptr_t(65536 + 2)}) {
    cases.push_back({"SQLSetDescField", kStmt,
                     [ard, count, n](Api &a, Handles &h) {
                       H d = ard(a, h);
                       // The error belongs to the descriptor while diag_on names the statement.
                       // The case therefore has a null state for the test loop and checks the
                       // record itself.
                       SQLRETURN rc = a.call("SQLSetDescField", d, S(0), S(SQL_DESC_COUNT), (P)n,
                                             I(SQL_IS_SMALLINT));
                       // Reported on the descriptor.
                       EXPECT_EQ(a.state(SQL_HANDLE_DESC, d), "07009") << n;
                       // Read after the diagnostic, because this call on the same descriptor
                       // clears it. The row descriptor of a fresh statement has no records, so a
                       // refused change must leave 0.
                       EXPECT_EQ(count(a, d), 0) << "the count stays";
                       return rc;
                     },
                     E, nullptr});
  }
  // The highest numbers are served, and given back.
  cases.push_back({"SQLBindCol", kStmt,
                   [ard, count](Api &a, Handles &h) {
                     // The return code is kept for the test loop while the checks below go on
                     // using the statement.
                     SQLRETURN rc =
                         a.call("SQLBindCol", h.stmt, US(32767), S(SQL_C_CHAR), B(), L(10), &ind);
                     EXPECT_EQ(count(a, ard(a, h)), 32767);
                     // A null data pointer together with a null indicator unbinds the column.
                     EXPECT_EQ(a.call("SQLBindCol", h.stmt, US(32767), S(SQL_C_CHAR), (P) nullptr,
                                      L(0), (P) nullptr),
                               SQL_SUCCESS);
                     // The count follows the highest column still bound. Column 32767 was the only
                     // one, so it drops from 32767 to 0.
                     EXPECT_EQ(count(a, ard(a, h)), 0) << "unbinding the last column";
                     return rc;
                   },
                   OK, ""});
  cases.push_back({"SQLSetDescField", kDesc,
                   [count](Api &a, Handles &h) {
                     // Setting a field of a record beyond the count extends the descriptor up to
                     // that record, so this single call takes the count from 0 to 32767.
                     SQLRETURN rc = a.call("SQLSetDescField", h.desc, S(32767),
                                           S(SQL_DESC_CONCISE_TYPE), (P)SQL_C_SLONG, I(0));
                     EXPECT_EQ(count(a, h.desc), 32767);
                     // Setting the maximum directly has to work as well: 32767 is the last
                     // accepted value, where 32768 in the loop above is the first refused.
                     EXPECT_EQ(a.call("SQLSetDescField", h.desc, S(0), S(SQL_DESC_COUNT),
                                      (P)uintptr_t(32767), I(SQL_IS_SMALLINT)),
                               SQL_SUCCESS);
                     // A statement takes the descriptor with all its records.
                     EXPECT_EQ(a.call("SQLSetStmtAttr", h.stmt, I(SQL_ATTR_APP_ROW_DESC), h.desc,
                                      I(SQL_IS_POINTER)),
                               SQL_SUCCESS);
                     return rc;
                   },
                   OK, ""});
  cases.push_back({"SQLSetDescRec", kDesc,
                   [](Api &a, Handles &h) {
                     // The lowest 16-bit value. Negating it does not fit in 16 bits, so a check
                     // that works on the absolute value would miss it.
                     return a.call("SQLSetDescRec", h.desc, S(-32768), S(SQL_C_CHAR), S(0), L(10),
                                   S(0), S(0), B(), &ind, &ind);
                   },
                   E, "07009"});
  // Columns beyond the result the statement has open.
  cases.push_back({"SQLBindCol", kStmt,
                   [select](Api &a, Handles &h) {
                     select(a, h);
                     // Binding the last column has to succeed first, which shows that the refusal
                     // of column 3 comes from the size of the result and not from binding while a
                     // result is open.
                     EXPECT_EQ(a.call("SQLBindCol", h.stmt, US(2), S(SQL_C_CHAR), B(), L(10), &ind),
                               SQL_SUCCESS);
                     return a.call("SQLBindCol", h.stmt, US(3), S(SQL_C_CHAR), B(), L(10), &ind);
                   },
                   E, "07009"});
  cases.push_back({"SQLGetData", kStmt,
                   [select](Api &a, Handles &h) {
                     select(a, h);
                     // SQLGetData needs a current row. Without the fetch, the answer could be
                     // about the cursor position instead of the column number.
                     a.call("SQLFetch", h.stmt);
                     return a.call("SQLGetData", h.stmt, US(40000), S(SQL_C_CHAR), B(), L(10),
                                   &ind);
                   },
                   E, "07009"});
  cases.push_back({"SQLDescribeCol", kStmt,
                   [select](Api &a, Handles &h) {
                     select(a, h);
                     return a.call("SQLDescribeCol", h.stmt, US(65535), B(), S(100), B(), B(), B(),
                                   B(), B());
                   },
                   E, "07009"});
  cases.push_back({"SQLColAttribute", kStmt,
                   [select](Api &a, Handles &h) {
                     select(a, h);
                     return a.call("SQLColAttribute", h.stmt, US(32768), US(SQL_DESC_NAME), B(),
                                   S(100), B(), B());
                   },
                   E, "07009"});
  cases.push_back({"SQLDescribeParam", kStmt,
                   [](Api &a, Handles &h) {
                     // The statement has a single parameter marker, so number 40000 lies beyond
                     // both the statement and the signed 16-bit range.
                     EXPECT_EQ(a.call("SQLPrepare", h.stmt, a.text("SELECT ?"), I(SQL_NTS)),
                               SQL_SUCCESS);
                     return a.call("SQLDescribeParam", h.stmt, US(40000), B(), B(), B(), B());
                   },
                   E, "07009"});
  // The statement bound beyond a result closed since stays usable.
  cases.push_back({"SQLBindCol", kStmt,
                   [select](Api &a, Handles &h) {
                     select(a, h);
                     // Closing the cursor removes the result and with it the limit of two columns.
                     // Column 3, refused while the result was open, must now be accepted, because
                     // a program may bind before it executes the next statement.
                     a.call("SQLFreeStmt", h.stmt, US(SQL_CLOSE));
                     return a.call("SQLBindCol", h.stmt, US(3), S(SQL_C_CHAR), B(), L(10), &ind);
                   },
                   OK, ""});
  return cases;
}

TEST_P(BadInput, RecordNumbersBeyondTheCountAreRefusedAtOnce) {
  Api &a = api();
  int i = 0;
  for (const auto &c : record_number_cases()) {
    // Built once, because both the trace and the deadline need it, and the counter moves on as it
    // is read.
    const std::string name = "case " + std::to_string(i++) + ": " + c.fn;
    SCOPED_TRACE(name);
    // Unlike in the argument test, there is no via_dm filter here: the cases must give the same
    // answers through unixODBC.
    Handles h(a, true);
    ASSERT_TRUE(h.connected);
    // Declared after the handles, so the time for connecting is not counted, and it is destroyed
    // before they are. The setup calls inside a case do fall under it.
    kortest::Deadline deadline(30, a.label + " record numbers, " + name);
    SQLRETURN rc = c.call(a, h);
    std::string st =
        a.state(c.diag_on == kStmt ? SQL_HANDLE_STMT : SQL_HANDLE_DESC, h.of(c.diag_on));
    EXPECT_EQ(rc, c.rc) << a.label << " " << c.fn << " state " << st;
    // A null state means that the case has checked its diagnostic itself or has none to check.
    if (c.state) {
      EXPECT_TRUE(one_of(st.empty() ? "none" : st, c.state))
          << a.label << " " << c.fn << ": state " << st << ", expected " << c.state;
    }
  }
}

// The parameters are plain indexes into apis(). They are evaluated while the tests are being
// registered, so passing numbers leaves the loading of the libraries until a test runs. A change
// in the number of drivers has to be carried over here and to param_name.
INSTANTIATE_TEST_SUITE_P(Libs, BadInput, ::testing::Values(0, 1, 2, 3), param_name);

}  // namespace
