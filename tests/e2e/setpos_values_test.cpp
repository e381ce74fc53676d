// Under concurrency by values a fetch whose rows show every compared column
// reads no values: the first change after it reads those it compares with
// (through unixODBC, both libraries, every prepare mode). What the
// application was shown still decides: another connection's change of a
// row between the fetch and the change is a conflict, a row nobody changed
// is none. Under autocommit the rowset's values are read in one statement
// at the first change (a plain reading there locks nothing); inside a
// transaction only the rows changed are read.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::LibMode;
using kortest::root_sql;

const kortest::ProtocolMode kModes[] = {
    {"prepared", ""}, {"full", "PREPAREMODE=Full"}, {"text", "PREPAREMODE=None"}};

constexpr int kRowset = 2;
constexpr int kTextSize = 600;

struct CursorCase {
  const char *name;
  SQLULEN type;
  SQLULEN keyset_size;
};
const CursorCase kCursors[] = {
    {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 4},
    {"dynamic", SQL_CURSOR_DYNAMIC, 0},
    {"static", SQL_CURSOR_STATIC, 0},
};

// The long text of row i as the table is filled: 500 characters.
std::string text_of(int i) {
  std::string t;
  while (t.size() < 500) t += "row" + std::to_string(i) + "-";
  return t.substr(0, 500);
}

class SetPosValues : public ::testing::TestWithParam<LibMode> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    kortest::enable_general_log();
  }
  void SetUp() override {
    table_ = "kortest.vals_" + std::get<0>(GetParam()).name + "_" + std::get<1>(GetParam()).name +
             "_" + std::to_string(getpid());
  }
  void TearDown() override {
    db_.Close();
    root_sql("DROP TABLE IF EXISTS " + table_);
  }
  void Fill() {
    std::string rows;
    for (int i = 1; i <= 6; i++)
      rows += std::string(i > 1 ? ", (" : "(") + std::to_string(i) + ", 's" + std::to_string(i) +
              "', '" + text_of(i) + "')";
    ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + table_ + "; CREATE TABLE " + table_ +
                       " (id INT PRIMARY KEY, s VARCHAR(40), x TEXT) ENGINE=InnoDB; INSERT INTO " +
                       table_ + " VALUES " + rows),
              "");
  }
  // The connection and its cursor of the kind, rowsets of two rows with
  // id, s and x bound, under concurrency by values; bookmarks off.
  void Open(const CursorCase &c, bool manual) {
    ASSERT_EQ(db_.Open(std::get<0>(GetParam()), std::get<1>(GetParam()).extra), "");
    session_ = db_.Value("SELECT CONNECTION_ID()");
    if (manual) {
      ASSERT_EQ(db_.ExecAfterClose("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetConnectAttr(db_.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_SUCCESS);
    }
    SQLHSTMT s = db_.stmt;
    ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset_size, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)kRowset, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, ids_, 0, id_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, ss_, sizeof ss_[0], s_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 3, SQL_C_CHAR, xs_, sizeof xs_[0], x_lens_), SQL_SUCCESS);
    ASSERT_EQ(db_.Exec("SELECT id, s, x FROM " + table_ + " ORDER BY id"), SQL_SUCCESS)
        << db_.Diag();
  }
  // Every row of the rowset writes s alone.
  void WriteS(const char *prefix) {
    for (int i = 0; i < kRowset; i++) {
      id_lens_[i] = SQL_COLUMN_IGNORE;
      x_lens_[i] = SQL_COLUMN_IGNORE;
      std::snprintf(ss_[i], sizeof ss_[i], "%s%d", prefix, ids_[i]);
      s_lens_[i] = SQL_NTS;
    }
  }
  // The readings of compared values the session ran since the last look
  // (executions: a prepared statement's text with its markers is not
  // counted), each statement's text.
  std::vector<std::string> ValueReadings() {
    const std::string log = kortest::session_log(
        session_, "argument", "command_type IN ('Query', 'Execute') AND argument LIKE '%MD5(%'");
    std::vector<std::string> lines;
    for (size_t at = seen_; at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      if (line.compare(0, 7, "SELECT ") == 0) lines.push_back(line);
      at = end + 1;
    }
    seen_ = log.size();
    return lines;
  }
  std::string Row(int id) {
    return root_sql("SELECT CONCAT(s, ':', x = '" + text_of(id) + "') FROM " + table_ +
                    " WHERE id = " + std::to_string(id));
  }

  std::string table_, session_;
  kortest::Session db_;
  size_t seen_ = 0;
  SQLINTEGER ids_[kRowset] = {};
  SQLLEN id_lens_[kRowset] = {}, s_lens_[kRowset] = {}, x_lens_[kRowset] = {};
  char ss_[kRowset][41] = {};
  char xs_[kRowset][kTextSize] = {};
  SQLUSMALLINT status_[kRowset] = {};
};

// Fetches read no value; another connection's change of row 3's long text
// between the fetch and the change is a conflict (its change kept), row 4,
// which nobody changed, takes the application's. The change of row 3 reads
// the values once: under autocommit those of the rowset's two rows, inside
// a transaction those of row 3 alone, so that the change of row 4 reads
// its own then (besides, a change that is made reads what it left).
TEST_P(SetPosValues, AFetchReadsNoValuesTheChangeComparesWithWhatWasShown) {
  for (const CursorCase &c : kCursors) {
    for (bool manual : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (manual ? ", manual commit" : ", autocommit"));
      ASSERT_NO_FATAL_FAILURE(Fill());
      ASSERT_NO_FATAL_FAILURE(Open(c, manual));
      ValueReadings();
      ASSERT_EQ(SQLFetchScroll(db_.stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << db_.Diag();
      ASSERT_EQ(SQLFetchScroll(db_.stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << db_.Diag();
      ASSERT_EQ(ids_[0], 3);
      ASSERT_EQ(std::string(xs_[0]), text_of(3));
      EXPECT_TRUE(ValueReadings().empty()) << "the fetches read values";
      // The same length, one character other.
      std::string other = text_of(3);
      other[0] = 'R';
      ASSERT_EQ(root_sql("UPDATE " + table_ + " SET x = '" + other + "' WHERE id = 3"), "");
      WriteS("w");
      EXPECT_EQ(SQLSetPos(db_.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO)
          << db_.Diag();
      EXPECT_EQ(db_.State(), "01001");
      EXPECT_EQ(status_[0], SQL_ROW_ERROR);
      auto readings = [&] {
        const std::vector<std::string> read = ValueReadings();
        std::string all;
        for (const std::string &l : read) all += l + "\n";
        return std::make_pair(read.size(), all);
      };
      const auto first = readings();
      EXPECT_EQ(first.first, 1u) << first.second;
      // Row 4's key is in the reading under autocommit alone.
      const size_t where = first.second.find("WHERE");
      ASSERT_NE(where, std::string::npos) << first.second;
      EXPECT_EQ(first.second.find('4', where) != std::string::npos, !manual) << first.second;
      EXPECT_EQ(SQLSetPos(db_.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << db_.Diag();
      EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
      const auto second = readings();
      EXPECT_EQ(second.first, manual ? 2u : 1u) << second.second;
      if (manual) {
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db_.dbc, SQL_COMMIT), SQL_SUCCESS);
      }
      EXPECT_EQ(
          root_sql("SELECT CONCAT(s, ':', x = '" + other + "') FROM " + table_ + " WHERE id = 3"),
          "s3:1")
          << "the other connection's change stays";
      EXPECT_EQ(Row(4), "w4:1");
      db_.Close();
    }
  }
}

// The session ends behind the cursor: the change that meets the loss fails
// (08S01), whether the loss meets the reading of the values the fetch left
// to it or the change's own statement, and nothing of it is stored; the
// changes after it, without a fetch, run in the new session and compare
// with what the cursor holds (the rows shown, the values read at the first
// change, what its own change left), not with statements prepared in the
// session that ended.
TEST_P(SetPosValues, ChangesAfterALostSessionCompareWithWhatTheCursorHolds) {
  for (const CursorCase &c : {kCursors[0], kCursors[3]}) {
    for (bool before_values : {false, true}) {
      SCOPED_TRACE(std::string(c.name) +
                   (before_values ? ", lost before the values are read" : ", lost after a change"));
      ASSERT_NO_FATAL_FAILURE(Fill());
      ASSERT_NO_FATAL_FAILURE(Open(c, false));
      ASSERT_EQ(SQLFetchScroll(db_.stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << db_.Diag();
      if (!before_values) {
        WriteS("a");
        ASSERT_EQ(SQLSetPos(db_.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << db_.Diag();
      }
      kortest::kill_session(session_);
      WriteS("b");
      EXPECT_EQ(SQLSetPos(db_.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
      EXPECT_EQ(db_.State(), "08S01");
      EXPECT_EQ(Row(2), "s2:1") << "nothing of the failed change is stored";
      WriteS("c");
      EXPECT_EQ(SQLSetPos(db_.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << db_.Diag();
      EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
      EXPECT_EQ(SQLSetPos(db_.stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << db_.Diag();
      EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
      EXPECT_EQ(Row(1), "c1:1");
      EXPECT_EQ(Row(2), "c2:1");
      db_.Close();
    }
  }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLibrariesEveryMode, SetPosValues,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());
