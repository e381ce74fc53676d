// The dynamic symbol tables of both libraries hold exactly their export
// lists: the Unicode library the W forms of the string-taking functions, the
// ANSI library their plain forms (one stray W name would make unixODBC treat
// it as a Unicode driver), both the functions without strings.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "odbc_env.h"

namespace {

// The 71 ODBC functions; a trailing '*' marks the 33 with a W form.
const char *const kFunctions[] = {
    "SQLAllocConnect",      "SQLAllocEnv",          "SQLAllocHandle",       "SQLAllocStmt",
    "SQLBindCol",           "SQLBindParameter",     "SQLBulkOperations",    "SQLCancel",
    "SQLCloseCursor",       "SQLColAttribute*",     "SQLColumnPrivileges*", "SQLColumns*",
    "SQLConnect*",          "SQLCopyDesc",          "SQLDescribeCol*",      "SQLDescribeParam",
    "SQLDisconnect",        "SQLDriverConnect*",    "SQLEndTran",           "SQLError*",
    "SQLExecDirect*",       "SQLExecute",           "SQLExtendedFetch",     "SQLFetch",
    "SQLFetchScroll",       "SQLForeignKeys*",      "SQLFreeConnect",       "SQLFreeEnv",
    "SQLFreeHandle",        "SQLFreeStmt",          "SQLGetConnectAttr*",   "SQLGetConnectOption*",
    "SQLGetCursorName*",    "SQLGetData",           "SQLGetDescField*",     "SQLGetDescRec*",
    "SQLGetDiagField*",     "SQLGetDiagRec*",       "SQLGetEnvAttr",        "SQLGetFunctions",
    "SQLGetInfo*",          "SQLGetStmtAttr*",      "SQLGetStmtOption",     "SQLGetTypeInfo*",
    "SQLMoreResults",       "SQLNativeSql*",        "SQLNumParams",         "SQLNumResultCols",
    "SQLParamData",         "SQLParamOptions",      "SQLPrepare*",          "SQLPrimaryKeys*",
    "SQLProcedureColumns*", "SQLProcedures*",       "SQLPutData",           "SQLRowCount",
    "SQLSetConnectAttr*",   "SQLSetConnectOption*", "SQLSetCursorName*",    "SQLSetDescField*",
    "SQLSetDescRec",        "SQLSetEnvAttr",        "SQLSetParam",          "SQLSetPos",
    "SQLSetStmtAttr*",      "SQLSetStmtOption",     "SQLSpecialColumns*",   "SQLStatistics*",
    "SQLTablePrivileges*",  "SQLTables*",           "SQLTransact"};

// Builds the names one library should export from the shared table. "SQLTables*" becomes
// "SQLTablesW" for the Unicode library and "SQLTables" for the ANSI one, while "SQLFetch" stays as
// it is for both. The Unicode set leaves out the plain form of a starred name, so a library
// exporting both forms fails.
std::set<std::string> expected_exports(bool unicode) {
  // These eight come on top of the table for both libraries, so either set holds 8 + 71 = 79
  // names.
  std::set<std::string> out = {
      "GetSetupDatabase", "GetSetupRegistry", "LibMain",         "WEP",
      "GetXaSwitch",      "brw_xa_switch",    "SQLGetXaConnect", "SQLGetXaEnv"};
  for (const char *f : kFunctions) {
    std::string name = f;
    if (name.back() == '*') {
      name.pop_back();
      if (unicode) name += 'W';
    }
    out.insert(name);
  }
  return out;
}

// Returns an empty set when the pipe cannot be opened and also when nm fails, because its error
// output is discarded and its exit status is not checked. Callers must treat empty as a failure to
// read.
std::set<std::string> defined_dynamic_symbols(const std::string &path) {
  std::set<std::string> out;
  std::string cmd = "nm -D --defined-only '" + path + "' 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[400];
    // A line such as "0000000000001139 T SQLFetch" gives three fields. Only type T, global symbols
    // in the code section, is kept. Each width is one less than its buffer, leaving room for the
    // terminating null.
    if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3 && std::string(type) == "T")
      out.insert(name);
  }
  pclose(p);
  return out;
}

TEST(Exports, SymbolTablesMatchTheExportLists) {
  // Checks the table before relying on it: adding a function or a star means updating these totals
  // too.
  size_t w = 0;
  for (const char *f : kFunctions) w += std::string(f).back() == '*';
  ASSERT_EQ(sizeof kFunctions / sizeof kFunctions[0], 71u);
  ASSERT_EQ(w, 33u);
  for (const auto &lib : kortest::drivers()) {
    std::set<std::string> got = defined_dynamic_symbols(lib.path);
    // Stops here, since an empty set would otherwise report every expected name as lacking.
    ASSERT_FALSE(got.empty()) << "nm could not read " << lib.path;
    std::set<std::string> want = expected_exports(lib.unicode);
    // Comparing in both directions catches missing and extra names, and EXPECT lists all of them
    // in one run.
    for (const auto &n : want) EXPECT_TRUE(got.count(n)) << lib.name << " lacks " << n;
    for (const auto &n : got) EXPECT_TRUE(want.count(n)) << lib.name << " exports " << n;
    // The loop above already rejects such a name; this one adds a message saying what kind of
    // mistake it is.
    if (!lib.unicode) {
      for (const auto &n : got)
        EXPECT_FALSE(n.size() > 4 && n.compare(0, 3, "SQL") == 0 && n.back() == 'W')
            << "stray W name in the ANSI library: " << n;
    }
    // Not to be confused with SQLColAttribute, which is in the table. These checks still fail if
    // someone adds the plural name there.
    EXPECT_FALSE(got.count("SQLColAttributes")) << "never exported";
    EXPECT_FALSE(got.count("SQLColAttributesW"));
  }
}

}  // namespace
