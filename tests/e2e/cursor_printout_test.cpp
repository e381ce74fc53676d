// A static and a keyset-driven cursor's scroll and SQLSetPos sequences
// through unixODBC, both libraries, printed and compared with
// tests/expected/cursor_<kind>_<library>.out (set KOR_UPDATE_EXPECTED=1 to
// write them anew): every fetch orientation from both ends, a positioned
// update and delete, a refresh, and what the cursor shows of them
// afterwards. A changed rowset, status or diagnostic shows as a diff.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "diag.h"
#include "odbc_env.h"
#include "printout.h"
#include "rowset.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;
using kortest::state_of;

struct CursorKind {
  const char *name;
  SQLULEN type;
};
const CursorKind kKinds[] = {{"static", SQL_CURSOR_STATIC}, {"keyset", SQL_CURSOR_KEYSET_DRIVEN}};

class CursorPrintout : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  static void TearDownTestSuite() {
    for (const auto &lib : kortest::drivers()) root_sql("DROP TABLE IF EXISTS " + Table(lib));
  }
  static std::string Table(const DriverLib &lib) {
    return "kortest.cpr_" + lib.name + "_" + std::to_string(getpid());
  }
  // Ten rows: id 1 to 10, name "row<id>".
  void Fill() {
    const std::string t = Table(GetParam());
    root_sql("DROP TABLE IF EXISTS " + t);
    root_sql("CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(20))");
    root_sql("INSERT INTO " + t + " SELECT seq, CONCAT('row', seq) FROM kortest.seq_1_to_10");
  }
  void TearDown() override { db_.Close(); }

  // One line of the printout: the call, its return code and first SQLSTATE,
  // then (after a fetch or a positioned operation) the rowset's rows.
  void Line(const std::string &call, SQLRETURN rc, const kortest::Rowset *rs) {
    out_ += call + " -> " + std::to_string(rc) + " " + state_of(SQL_HANDLE_STMT, s_);
    if (rs && SQL_SUCCEEDED(rc)) out_ += " | " + rs->Rows(true);
    out_ += "\n";
  }
  void Fetch(kortest::Rowset *rs, const char *name, SQLSMALLINT orientation, SQLLEN offset) {
    const SQLRETURN rc = SQLFetchScroll(s_, orientation, offset);
    Line(std::string("FetchScroll ") + name + " " + std::to_string(offset), rc, rs);
  }
  void SetPos(kortest::Rowset *rs, const char *name, SQLSETPOSIROW row, SQLUSMALLINT op) {
    const SQLRETURN rc = SQLSetPos(s_, row, op, SQL_LOCK_NO_CHANGE);
    Line(std::string("SetPos ") + name + " " + std::to_string(row), rc, rs);
  }

  void Run(const CursorKind &kind) {
    Fill();
    ASSERT_EQ(db_.Open(GetParam(), "NRSSL=YES"), "");
    s_ = db_.stmt;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)kind.type, 0)));
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0)));
    kortest::Rowset rs(s_, 3, true);
    const std::string sql = "SELECT id, name FROM " + Table(GetParam()) + " ORDER BY id";
    SQLRETURN rc = SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS);
    SQLULEN type = 0, concurrency = 0;
    SQLGetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    SQLGetStmtAttr(s_, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
    out_ += "ExecDirect -> " + std::to_string(rc) + " " + state_of(SQL_HANDLE_STMT, s_) +
            " | cursor " + std::to_string(type) + " concurrency " + std::to_string(concurrency) +
            "\n";
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    // Scrolling: from the start, past the end, back, and by row numbers.
    Fetch(&rs, "NEXT", SQL_FETCH_NEXT, 0);
    Fetch(&rs, "NEXT", SQL_FETCH_NEXT, 0);
    Fetch(&rs, "RELATIVE", SQL_FETCH_RELATIVE, 2);
    Fetch(&rs, "NEXT", SQL_FETCH_NEXT, 0);
    Fetch(&rs, "NEXT", SQL_FETCH_NEXT, 0);
    Fetch(&rs, "PRIOR", SQL_FETCH_PRIOR, 0);
    Fetch(&rs, "LAST", SQL_FETCH_LAST, 0);
    Fetch(&rs, "ABSOLUTE", SQL_FETCH_ABSOLUTE, 5);
    Fetch(&rs, "ABSOLUTE", SQL_FETCH_ABSOLUTE, -2);
    Fetch(&rs, "ABSOLUTE", SQL_FETCH_ABSOLUTE, 0);
    Fetch(&rs, "ABSOLUTE", SQL_FETCH_ABSOLUTE, 11);
    Fetch(&rs, "PRIOR", SQL_FETCH_PRIOR, 0);
    Fetch(&rs, "FIRST", SQL_FETCH_FIRST, 0);
    Fetch(&rs, "RELATIVE", SQL_FETCH_RELATIVE, -1);
    Fetch(&rs, "ABSOLUTE", SQL_FETCH_ABSOLUTE, 4);
    // Positioned operations on rows 4 to 6: update row 5, delete row 6,
    // read them back, refresh, and scroll away and back.
    SetPos(&rs, "POSITION", 2, SQL_POSITION);
    std::strcpy(&rs.names[1 * kortest::Rowset::kTextSize], "changed");
    rs.name_lens[1] = SQL_NTS;
    SetPos(&rs, "UPDATE", 2, SQL_UPDATE);
    SetPos(&rs, "DELETE", 3, SQL_DELETE);
    SetPos(&rs, "REFRESH", 1, SQL_REFRESH);
    SetPos(&rs, "POSITION", 3, SQL_POSITION);
    SetPos(&rs, "UPDATE", 4, SQL_UPDATE);
    Fetch(&rs, "NEXT", SQL_FETCH_NEXT, 0);
    Fetch(&rs, "ABSOLUTE", SQL_FETCH_ABSOLUTE, 4);
    out_ += "server: " +
            root_sql("SELECT GROUP_CONCAT(id, '|', name ORDER BY id SEPARATOR ' ') FROM " +
                     Table(GetParam()) + " WHERE id BETWEEN 4 AND 7") +
            "\n";
    kortest::expect_printout(std::string("cursor_") + kind.name + "_" + GetParam().name, out_);
  }

  kortest::Session db_;
  SQLHSTMT s_ = nullptr;
  std::string out_;
};

TEST_P(CursorPrintout, StaticScrollAndSetPos) { Run(kKinds[0]); }
TEST_P(CursorPrintout, KeysetScrollAndSetPos) { Run(kKinds[1]); }

INSTANTIATE_TEST_SUITE_P(BothLibraries, CursorPrintout, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
