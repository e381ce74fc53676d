// Scrolling near the start and the end of a result through unixODBC, both
// libraries, on static, keyset-driven, mixed and dynamic cursors, by ODBC's
// positioning rules for SQLFetchScroll: which rowset a fetch gives (or
// SQL_NO_DATA), the 01S06 of a rowset that would overlap the start, and
// where the cursor stands afterwards (a NEXT from before the start gives
// the first rowset, one from after the end no data).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

struct Cursor {
  const char *name;
  SQLULEN type;
  SQLULEN keyset_size;
};
const Cursor kStatic{"static", SQL_CURSOR_STATIC, 0};
const Cursor kKeyset{"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0};
const Cursor kMixed{"mixed", SQL_CURSOR_KEYSET_DRIVEN, 6};
const Cursor kDynamic{"dynamic", SQL_CURSOR_DYNAMIC, 0};

constexpr int kRows = 10;
constexpr int kMaxRowset = 12;

using Step = std::pair<SQLSMALLINT, SQLLEN>;
const SQLSMALLINT NEXT = SQL_FETCH_NEXT, PRIOR = SQL_FETCH_PRIOR, FIRST = SQL_FETCH_FIRST,
                  LAST = SQL_FETCH_LAST, ABS = SQL_FETCH_ABSOLUTE, REL = SQL_FETCH_RELATIVE;

class ScrollPosition : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override {
    table_ = "kortest.scroll_" + GetParam().name + "_" + std::to_string(getpid());
    root_sql("DROP TABLE IF EXISTS " + table_);
    root_sql("CREATE TABLE " + table_ + " (id INT PRIMARY KEY)");
    root_sql("INSERT INTO " + table_ + " SELECT seq FROM kortest.seq_1_to_" +
             std::to_string(kRows));
    ASSERT_EQ(db_.Open(GetParam(), "NRSSL=YES"), "");
  }
  void TearDown() override {
    db_.Close();
    root_sql("DROP TABLE IF EXISTS " + table_);
  }
  // A fresh cursor of the kind over the ids in order, rowsets of `rows`.
  void Open(const Cursor &c, SQLULEN rows) {
    ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keyset_size, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids_, 0, nullptr), SQL_SUCCESS);
    const std::string sql = "SELECT id FROM " + table_ + " ORDER BY id";
    ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
    SQLULEN type = 0;
    SQLGetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    ASSERT_EQ(type, c.type) << c.name;
  }
  // What a fetch gave: "no data", or the ids fetched ("1-3", "10") and the
  // state of a warning (" 01S06"); or the failure.
  std::string Fetch(SQLSMALLINT orientation, SQLLEN offset) {
    fetched_ = 0;
    const SQLRETURN rc = SQLFetchScroll(s_, orientation, offset);
    if (rc == SQL_NO_DATA) return "no data";
    if (!SQL_SUCCEEDED(rc)) return "error " + State();
    std::string got = std::to_string(ids_[0]);
    if (fetched_ > 1) got += "-" + std::to_string(ids_[fetched_ - 1]);
    if (rc == SQL_SUCCESS_WITH_INFO) got += " " + State();
    return got;
  }
  std::string State() { return db_.State(); }

  std::string table_;
  kortest::Session db_;
  SQLHSTMT &s_ = db_.stmt;
  SQLINTEGER ids_[kMaxRowset] = {};
  SQLULEN fetched_ = 0;
};

struct Case {
  const char *what;
  SQLULEN rowset;
  std::vector<Step> before;  // fetches that place the cursor
  Step fetch;
  const char *got;    // what the fetch gives
  const char *after;  // what a NEXT gives then
};

// The same table of cases for every cursor whose rows have numbers.
const Case kNumberedCases[] = {
    {"RELATIVE -1 from the first rowset", 3, {{FIRST, 0}}, {REL, -1}, "no data", "1-3"},
    {"RELATIVE -1 from a first rowset of one row", 1, {{FIRST, 0}}, {REL, -1}, "no data", "1"},
    {"RELATIVE 0 from before the start", 3, {{ABS, 0}}, {REL, 0}, "no data", "1-3"},
    {"RELATIVE +2 from before the start", 3, {{ABS, 0}}, {REL, 2}, "2-4", "5-7"},
    {"RELATIVE -2 onto row 1", 3, {{ABS, 3}}, {REL, -2}, "1-3", "4-6"},
    {"RELATIVE -3 overlapping the start", 3, {{ABS, 3}}, {REL, -3}, "1-3 01S06", "4-6"},
    {"RELATIVE -4 from row 3, more than a rowset", 3, {{ABS, 3}}, {REL, -4}, "no data", "1-3"},
    {"RELATIVE -6 from row 5, more than a rowset", 3, {{ABS, 5}}, {REL, -6}, "no data", "1-3"},
    {"RELATIVE +1 from the last rowset", 3, {{LAST, 0}}, {REL, 1}, "9-10", "no data"},
    {"RELATIVE +3 from the last rowset", 3, {{LAST, 0}}, {REL, 3}, "no data", "no data"},
    {"RELATIVE -2 from after the end", 3, {{LAST, 0}, {NEXT, 0}}, {REL, -2}, "9-10", "no data"},
    {"RELATIVE 0 from after the end", 3, {{LAST, 0}, {NEXT, 0}}, {REL, 0}, "no data", "no data"},
    {"PRIOR from the first rowset", 3, {{FIRST, 0}}, {PRIOR, 0}, "no data", "1-3"},
    {"PRIOR overlapping the start", 3, {{ABS, 2}}, {PRIOR, 0}, "1-3 01S06", "4-6"},
    {"PRIOR onto row 1", 3, {{ABS, 4}}, {PRIOR, 0}, "1-3", "4-6"},
    {"PRIOR from after the end", 3, {{LAST, 0}, {NEXT, 0}}, {PRIOR, 0}, "8-10", "no data"},
    {"PRIOR from after the end of a result smaller than a rowset",
     12,
     {{FIRST, 0}, {NEXT, 0}},
     {PRIOR, 0},
     "1-10 01S06",
     "no data"},
    {"PRIOR from before the start", 3, {{ABS, 0}}, {PRIOR, 0}, "no data", "1-3"},
    {"ABSOLUTE -10", 3, {{FIRST, 0}}, {ABS, -10}, "1-3", "4-6"},
    {"ABSOLUTE -11, more than a rowset", 3, {{FIRST, 0}}, {ABS, -11}, "no data", "1-3"},
    {"ABSOLUTE -12 within a rowset of 12", 12, {{FIRST, 0}}, {ABS, -12}, "1-10", "no data"},
    {"ABSOLUTE -12 as the first fetch", 12, {}, {ABS, -12}, "1-10", "no data"},
    {"ABSOLUTE -11 as the first fetch", 3, {}, {ABS, -11}, "no data", "1-3"},
    {"ABSOLUTE -2 as the first fetch", 3, {}, {ABS, -2}, "9-10", "no data"},
    {"ABSOLUTE 11", 3, {{FIRST, 0}}, {ABS, 11}, "no data", "no data"},
    {"ABSOLUTE 9 runs over the end", 3, {{FIRST, 0}}, {ABS, 9}, "9-10", "no data"},
    {"NEXT from the last rowset", 3, {{LAST, 0}}, {NEXT, 0}, "no data", "no data"},
    {"LAST of a result smaller than a rowset", 12, {}, {LAST, 0}, "1-10", "no data"},
};

TEST_P(ScrollPosition, NumberedCursorsFollowTheRules) {
  for (const Cursor &c : {kStatic, kKeyset}) {
    for (const Case &k : kNumberedCases) {
      SCOPED_TRACE(std::string(c.name) + ": " + k.what);
      Open(c, k.rowset);
      for (const Step &s : k.before) ASSERT_NE(Fetch(s.first, s.second).rfind("error", 0), 0u);
      EXPECT_EQ(Fetch(k.fetch.first, k.fetch.second), k.got);
      EXPECT_EQ(Fetch(NEXT, 0), k.after);
    }
  }
}

// SQL_FETCH_BOOKMARK counts from the bookmark: before row 1 the cursor
// stands before the start, past the last row after the end.
TEST_P(ScrollPosition, BookmarkWithAnOffsetLeavesTheResultAtEitherEnd) {
  const struct {
    SQLLEN offset;
    const char *got, *after;
  } cases[] = {
      {-1, "1-3", "4-6"},   {-2, "no data", "1-3"},    {7, "9-10", "no data"},
      {8, "10", "no data"}, {9, "no data", "no data"},
  };
  for (const Cursor &c : {kStatic, kKeyset}) {
    for (const auto &k : cases) {
      SCOPED_TRACE(std::string(c.name) + " offset " + std::to_string(k.offset));
      ASSERT_EQ(SQLFreeStmt(s_, SQL_CLOSE), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
                SQL_SUCCESS);
      Open(c, 3);
      SQLINTEGER bookmark = 2;
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
      ASSERT_EQ(Fetch(ABS, 5), "5-7");
      EXPECT_EQ(Fetch(SQL_FETCH_BOOKMARK, k.offset), k.got);
      EXPECT_EQ(Fetch(NEXT, 0), k.after);
    }
  }
}

// Cursors that do not number their rows know the start by the rows they
// find before their rowset: no row before it is no data, fewer rows than a
// rowset give the first rowset with 01S06.
TEST_P(ScrollPosition, DynamicAndMixedCursorsAtTheStart) {
  const Case cases[] = {
      {"RELATIVE -1 from the first rowset", 3, {{FIRST, 0}}, {REL, -1}, "no data", "1-3"},
      {"PRIOR from the first rowset", 3, {{FIRST, 0}}, {PRIOR, 0}, "no data", "1-3"},
      {"PRIOR overlapping the start", 3, {{FIRST, 0}, {REL, 1}}, {PRIOR, 0}, "1-3 01S06", "4-6"},
      {"PRIOR onto row 1", 3, {{FIRST, 0}, {NEXT, 0}}, {PRIOR, 0}, "1-3", "4-6"},
      {"RELATIVE -2 overlapping the start",
       3,
       {{FIRST, 0}, {REL, 1}},
       {REL, -2},
       "1-3 01S06",
       "4-6"},
      {"PRIOR from after the end", 3, {{LAST, 0}, {NEXT, 0}}, {PRIOR, 0}, "8-10", "no data"},
  };
  for (const Cursor &c : {kMixed, kDynamic}) {
    for (const Case &k : cases) {
      SCOPED_TRACE(std::string(c.name) + ": " + k.what);
      Open(c, k.rowset);
      for (const Step &s : k.before) ASSERT_NE(Fetch(s.first, s.second).rfind("error", 0), 0u);
      EXPECT_EQ(Fetch(k.fetch.first, k.fetch.second), k.got);
      EXPECT_EQ(Fetch(NEXT, 0), k.after);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Libs, ScrollPosition, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
