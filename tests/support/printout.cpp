/*
 * Turns a statement's result into plain text and checks such text against a stored file, or
 * rewrites that file on request.
 */
#include "printout.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "diag.h"

namespace kortest {

std::string result_printout(SQLHSTMT stmt, SQLRETURN rc) {
  if (!SQL_SUCCEEDED(rc)) return "error " + state_of(SQL_HANDLE_STMT, stmt) + "\n";
  std::string out;
  SQLSMALLINT ncols = 0;
  SQLNumResultCols(stmt, &ncols);
  for (SQLSMALLINT i = 1; i <= ncols; ++i) {
    // Names longer than 63 bytes are cut to fit.
    SQLCHAR name[64] = "";
    SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt, SQLUSMALLINT(i), name, sizeof name, &len, &type, &size, &digits,
                   &nullable);
    out +=
        std::string(i > 1 ? " " : "") + reinterpret_cast<char *>(name) + ":" + std::to_string(type);
  }
  out += "\n";
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    for (SQLSMALLINT i = 1; i <= ncols; ++i) {
      char buf[1024] = "";
      SQLLEN ind = 0;
      SQLGetData(stmt, SQLUSMALLINT(i), SQL_C_CHAR, buf, sizeof buf, &ind);
      // The indicator tells a null from an empty string, which prints as nothing between the bars.
      out += std::string(i > 1 ? "|" : "") + (ind == SQL_NULL_DATA ? "NULL" : buf);
    }
    out += "\n";
  }
  // Unlike SQLCloseCursor, this is no error when no cursor is open.
  SQLFreeStmt(stmt, SQL_CLOSE);
  return out;
}

void expect_printout(const std::string &name, const std::string &text) {
  const std::string path = std::string(KOR_SOURCE_DIR) + "/tests/expected/" + name + ".out";
  // Being set is enough, even to an empty value. GTEST_SKIP returns from this function only, so
  // the caller's code goes on.
  if (std::getenv("KOR_UPDATE_EXPECTED")) {
    std::ofstream(path, std::ios::binary) << text;
    GTEST_SKIP() << "wrote " << path;
  }
  // A missing file reads as empty text, so a new printout fails until its file is written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(text, expected.str()) << "compare with " << path;
}

}  // namespace kortest
