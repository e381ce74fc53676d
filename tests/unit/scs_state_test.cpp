// Cursor state: scroll arithmetic (the first row of the next rowset for every
// orientation), positions, row numbers, bookmarks and row statuses.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "scrs/cursor_state.h"
#include "util/dataset.h"
#include "util/errcodes.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kAllDirections = 0xFF;

SCS make(int32_t type, int32_t keyset, int32_t position, int32_t first, int32_t count,
         int32_t rowset, int32_t saved) {
  SCS s{};
  SCS_InitCursorState(&s, 0, 0, nullptr);
  s.cursor_type = type;
  s.keyset_size = keyset;
  s.position = position;
  s.first_row = first;
  s.row_count = count;
  s.rowset_size = rowset;
  s.saved_rowset_size = saved;
  s.fetch_dir_mask = kAllDirections;
  return s;
}

TEST(ScsPlaceRowset, ClassifiesTargetAgainstTheResult) {
  struct C {
    int32_t cur, target, rowset, count;
    int want;
  };
  const C cases[] = {
      {1, 11, 10, -1, SCS_PLACE_UNKNOWN_END},
      {11, 1, 10, -1, SCS_PLACE_INSIDE},
      {1, 101, 10, 100, SCS_PLACE_AFTER},
      {1, 95, 10, 100, SCS_PLACE_OVER_END},
      {1, 91, 10, 100, SCS_PLACE_INSIDE},
      {1, -9, 10, 100, SCS_PLACE_BEFORE},
      {1, -8, 10, 100, SCS_PLACE_OVER_START},
      {1, 0, 10, 100, SCS_PLACE_OVER_START},
      {1, 1, 10, 100, SCS_PLACE_INSIDE},
      {1, 0, 1, 100, SCS_PLACE_BEFORE},
      // overlapping start and end (3 rows, rowset of 5): the first rowset
      {1, 0, 5, 3, SCS_PLACE_OVER_START},
      {1, -4, 5, 3, SCS_PLACE_BEFORE},
  };
  for (const C &c : cases)
    EXPECT_EQ(SCS_PlaceRowset(c.cur, c.target, c.rowset, c.count), c.want)
        << c.cur << " " << c.target << " " << c.rowset << " " << c.count;
}

// Where a rowset lies in a result of known size: the one placement the
// statement's scroll fetch and the library's rowset fetches share.
TEST(ScsRowsetStart, FromTheStartTheEndOrTheLastRowset) {
  struct C {
    int32_t start, count, size;
    int32_t want, first;
  };
  const C cases[] = {
      {1, 100, 10, 0, 1},
      {91, 100, 10, 0, 91},
      {100, 100, 10, 0, 100},  // runs over the end: still fetched
      {101, 100, 10, E_AFTER_END, 101},
      {1, 0, 10, E_AFTER_END, 1},  // an empty result has no first row
      // 0: the last rowset; a result shorter than a rowset from row 1
      {0, 100, 10, 0, 91},
      {0, 3, 10, 0, 1},
      {0, 0, 10, E_AFTER_END, 1},
      // < 0 counts from the end
      {-10, 100, 10, 0, 91},
      {-1, 100, 10, 0, 100},
      {-100, 100, 10, 0, 1},
      {-101, 100, 10, E_BEFORE_START, 0},
      {-6, 3, 5, E_BEFORE_START, -2},
      // a size below 1 counts as 1
      {0, 100, 0, 0, 100},
  };
  for (const C &c : cases) {
    int32_t first = 12345;
    EXPECT_EQ(SCS_RowsetStart(c.start, c.count, c.size, &first), c.want)
        << c.start << " " << c.count << " " << c.size;
    EXPECT_EQ(first, c.first) << c.start << " " << c.count << " " << c.size;
  }
}

TEST(ScsComputeFirstRow, EveryOrientation) {
  struct C {
    uint16_t orient;
    int32_t offset, first, count, rowset, saved;
    int want;
    int32_t target;
  };
  const C cases[] = {
      // NEXT steps by the size of the rowset last fetched
      {SQL_FETCH_NEXT, 0, 1, 100, 10, 10, SCS_PLACE_INSIDE, 11},
      {SQL_FETCH_NEXT, 0, 11, 100, 5, 10, SCS_PLACE_INSIDE, 21},
      {SQL_FETCH_NEXT, 0, 91, 100, 10, 10, SCS_PLACE_AFTER, 101},
      {SQL_FETCH_NEXT, 0, 81, 95, 10, 10, SCS_PLACE_OVER_END, 91},
      {SQL_FETCH_NEXT, 0, 1, -1, 10, 10, SCS_PLACE_UNKNOWN_END, 11},
      {SQL_FETCH_FIRST, 0, 50, 100, 10, 10, SCS_PLACE_INSIDE, 1},
      {SQL_FETCH_LAST, 0, 1, 100, 10, 10, SCS_PLACE_INSIDE, 91},
      {SQL_FETCH_LAST, 0, 1, -1, 10, 10, SCS_PLACE_INSIDE, 0},
      // a result smaller than a rowset: its last rowset starts at row 1
      {SQL_FETCH_LAST, 0, 1, 3, 10, 10, SCS_PLACE_INSIDE, 1},
      {SQL_FETCH_PRIOR, 0, 21, 100, 10, 10, SCS_PLACE_INSIDE, 11},
      {SQL_FETCH_PRIOR, 0, 5, 100, 10, 10, SCS_PLACE_OVER_START, -5},
      {SQL_FETCH_PRIOR, 0, 1, 100, 10, 10, SCS_PLACE_BEFORE, -9},
      // PRIOR from after the end counts from row count + 1
      {SQL_FETCH_PRIOR, 0, -3, 100, 10, 10, SCS_PLACE_INSIDE, 91},
      {SQL_FETCH_ABSOLUTE, 0, 1, 100, 10, 10, SCS_PLACE_BEFORE, 0},
      {SQL_FETCH_ABSOLUTE, 5, 1, 100, 10, 10, SCS_PLACE_INSIDE, 5},
      {SQL_FETCH_ABSOLUTE, 101, 1, 100, 10, 10, SCS_PLACE_AFTER, 101},
      {SQL_FETCH_ABSOLUTE, -10, 1, 100, 10, 10, SCS_PLACE_INSIDE, 91},
      {SQL_FETCH_ABSOLUTE, -1, 1, 100, 10, 10, SCS_PLACE_OVER_END, 100},
      {SQL_FETCH_ABSOLUTE, -7, 1, -1, 10, 10, SCS_PLACE_UNKNOWN_END, -7},
      // -n with n between r + 1 and r + rowset - 1: the first rowset while
      // n is not above the rowset size, else before the start
      {SQL_FETCH_ABSOLUTE, -4, 1, 3, 5, 5, SCS_PLACE_OVER_START, 0},
      {SQL_FETCH_ABSOLUTE, -5, 1, 3, 5, 5, SCS_PLACE_OVER_START, -1},
      {SQL_FETCH_ABSOLUTE, -6, 1, 3, 5, 5, SCS_PLACE_BEFORE, -2},
      {SQL_FETCH_RELATIVE, 3, 11, 100, 10, 10, SCS_PLACE_INSIDE, 14},
      {SQL_FETCH_RELATIVE, -20, 11, 100, 10, 10, SCS_PLACE_BEFORE, -9},
      // back past row 1: from the first rowset, or by more than a rowset,
      // before the start; else the first rowset
      {SQL_FETCH_RELATIVE, -1, 1, 100, 10, 10, SCS_PLACE_BEFORE, 0},
      {SQL_FETCH_RELATIVE, -5, 3, 100, 10, 10, SCS_PLACE_OVER_START, -2},
      {SQL_FETCH_RELATIVE, -12, 5, 100, 10, 10, SCS_PLACE_BEFORE, -7},
      {SQL_FETCH_RELATIVE, 100, 11, 100, 10, 10, SCS_PLACE_AFTER, 111},
      {SQL_FETCH_BOOKMARK, 5, 11, 100, 10, 10, SCS_PLACE_UNKNOWN_END, 0},
  };
  for (const C &c : cases) {
    int32_t target = 12345;
    int r = SCS_ComputeFirstRow(c.orient, c.offset, c.first, c.count, c.rowset, c.saved, &target);
    EXPECT_EQ(r, c.want) << "orientation " << c.orient << " offset " << c.offset << " first "
                         << c.first;
    EXPECT_EQ(target, c.target) << "orientation " << c.orient << " offset " << c.offset << " first "
                                << c.first;
  }
}

// What a scroll fetch decides before it fetches: per cursor kind and
// position, the orientation and row it fetches with or its answer.
TEST(ScsPlanScroll, OrientationRulesByCursorAndPosition) {
  struct C {
    const char *what;
    int32_t type, keyset, position, first, count;
    uint16_t orient;
    int32_t offset;
    int rc;
    uint16_t out_orient;
    int32_t row;
    int32_t position_after;
  };
  const int32_t B = SCS_POS_BEFORE, A = SCS_POS_AFTER;
  const C cases[] = {
      // the forward-only fetch reads on and does not use the row argument
      {"forward NEXT from start", 0, 0, B, 0, -1, SQL_FETCH_NEXT, 0, 0, SQL_FETCH_FIRST, 10, B},
      {"forward NEXT", 0, 0, 1, 11, -1, SQL_FETCH_NEXT, 0, 0, SQL_FETCH_NEXT, 21, 1},
      {"forward PRIOR", 0, 0, 1, 11, -1, SQL_FETCH_PRIOR, 0, 38, 0, 0, 1},
      {"forward FIRST", 0, 0, 1, 11, -1, SQL_FETCH_FIRST, 0, 38, 0, 0, 1},
      {"static NEXT from start", 3, 0, B, 0, 100, SQL_FETCH_NEXT, 0, 0, SQL_FETCH_FIRST, 1, B},
      {"static NEXT", 3, 0, 1, 11, 100, SQL_FETCH_NEXT, 0, 0, SQL_FETCH_NEXT, 21, 1},
      {"static NEXT past end", 3, 0, 1, 91, 100, SQL_FETCH_NEXT, 0, 82, 0, 0, A},
      {"static PRIOR after end", 3, 0, A, -3, 100, SQL_FETCH_PRIOR, 0, 0, SQL_FETCH_LAST, 91, A},
      {"static PRIOR at start", 3, 0, 1, 1, 100, SQL_FETCH_PRIOR, 0, 82, 0, 0, B},
      {"static PRIOR overlapping start", 3, 0, 1, 4, 100, SQL_FETCH_PRIOR, 0, 0, SQL_FETCH_FIRST, 1,
       1},
      {"static ABSOLUTE 0", 3, 0, 1, 11, 100, SQL_FETCH_ABSOLUTE, 0, 82, 0, 0, B},
      {"static ABSOLUTE -10", 3, 0, 1, 11, 100, SQL_FETCH_ABSOLUTE, -10, 0, SQL_FETCH_ABSOLUTE, 91,
       1},
      {"static ABSOLUTE -200", 3, 0, 1, 11, 100, SQL_FETCH_ABSOLUTE, -200, 82, 0, 0, B},
      {"static ABSOLUTE 95 runs over the end", 3, 0, 1, 1, 100, SQL_FETCH_ABSOLUTE, 95, 0,
       SQL_FETCH_ABSOLUTE, 95, 1},
      {"static ABSOLUTE 101", 3, 0, 1, 1, 100, SQL_FETCH_ABSOLUTE, 101, 82, 0, 0, A},
      {"static RELATIVE +5 from start", 3, 0, B, 0, 100, SQL_FETCH_RELATIVE, 5, 0,
       SQL_FETCH_ABSOLUTE, 5, B},
      {"static RELATIVE -5 from start", 3, 0, B, 0, 100, SQL_FETCH_RELATIVE, -5, 82, 0, 0, B},
      {"static RELATIVE +5 after end", 3, 0, A, -3, 100, SQL_FETCH_RELATIVE, 5, 82, 0, 0, A},
      {"static RELATIVE -5 after end", 3, 0, A, -3, 100, SQL_FETCH_RELATIVE, -5, 0,
       SQL_FETCH_ABSOLUTE, 96, A},
      {"static RELATIVE +3", 3, 0, 1, 11, 100, SQL_FETCH_RELATIVE, 3, 0, SQL_FETCH_RELATIVE, 14, 1},
      {"keyset BOOKMARK 7", 1, 0, 1, 11, 100, SQL_FETCH_BOOKMARK, 7, 0, SQL_FETCH_ABSOLUTE, 7, 1},
      {"keyset BOOKMARK 0", 1, 0, 1, 11, 100, SQL_FETCH_BOOKMARK, 0, 82, 0, 0, B},
      {"keyset unknown first row NEXT", 1, 0, 1, -1, 100, SQL_FETCH_NEXT, 0, 38, 0, 0, 1},
      {"keyset unknown first row LAST", 1, 0, 1, -1, 100, SQL_FETCH_LAST, 0, 0, SQL_FETCH_LAST, 91,
       1},
      {"dynamic NEXT", 2, 0, 1, -1, -1, SQL_FETCH_NEXT, 0, 0, SQL_FETCH_NEXT, 0, 1},
      {"dynamic PRIOR", 2, 0, 1, -1, -1, SQL_FETCH_PRIOR, 0, 0, SQL_FETCH_PRIOR, 0, 1},
      {"dynamic RELATIVE -3", 2, 0, 1, -1, -1, SQL_FETCH_RELATIVE, -3, 0, SQL_FETCH_RELATIVE, -3,
       1},
      {"dynamic RELATIVE +3 from start", 2, 0, B, 0, -1, SQL_FETCH_RELATIVE, 3, 38, 0, 0, B},
      {"dynamic ABSOLUTE", 2, 0, 1, -1, -1, SQL_FETCH_ABSOLUTE, 3, 38, 0, 0, 1},
      {"mixed BOOKMARK", 1, 20, 1, -1, -1, SQL_FETCH_BOOKMARK, 3, 38, 0, 0, 1},
      {"mixed ABSOLUTE", 1, 20, 1, -1, -1, SQL_FETCH_ABSOLUTE, 3, 38, 0, 0, 1},
      {"orientation 9", 3, 0, 1, 1, 100, 9, 0, 38, 0, 0, 1},
      {"orientation 0", 3, 0, 1, 1, 100, 0, 0, 38, 0, 0, 1},
  };
  for (const C &c : cases) {
    SCS s = make(c.type, c.keyset, c.position, c.first, c.count, 10, 10);
    ScsScrollPlan p = SCS_PlanScroll(&s, c.orient, c.offset);
    EXPECT_EQ(p.rc, c.rc) << c.what;
    if (c.rc == 0) {
      EXPECT_EQ(p.orientation, c.out_orient) << c.what;
      EXPECT_EQ(p.row, c.row) << c.what;
    }
    EXPECT_EQ(s.position, c.position_after) << c.what;
  }
}

// The first rowset in place of a step back that would begin before it says
// so (01S06); ABSOLUTE from the end and LAST do not, and a step back from
// the first rowset or by more than a rowset leaves the result.
TEST(ScsPlanScroll, FirstRowsetInPlaceOfAStepBackWarns) {
  struct C {
    const char *what;
    int32_t position, first, count;
    uint16_t orient;
    int32_t offset;
    int rc;
    int32_t warning;
  };
  const int32_t B = SCS_POS_BEFORE, A = SCS_POS_AFTER;
  const C cases[] = {
      {"PRIOR overlapping the start", 1, 4, 100, SQL_FETCH_PRIOR, 0, 0, E_BEFORE_FIRST_ROWSET},
      {"RELATIVE -5 from row 3", 1, 3, 100, SQL_FETCH_RELATIVE, -5, 0, E_BEFORE_FIRST_ROWSET},
      {"RELATIVE -1 from row 1", 1, 1, 100, SQL_FETCH_RELATIVE, -1, 82, 0},
      {"RELATIVE -12 from row 5", 1, 5, 100, SQL_FETCH_RELATIVE, -12, 82, 0},
      {"ABSOLUTE -5 of 3 rows", 1, 1, 3, SQL_FETCH_ABSOLUTE, -5, 0, 0},
      {"PRIOR after the end of 4 rows", A, -3, 4, SQL_FETCH_PRIOR, 0, 0, E_BEFORE_FIRST_ROWSET},
      {"PRIOR after the end", A, -3, 100, SQL_FETCH_PRIOR, 0, 0, 0},
      {"LAST of 4 rows", 1, 1, 4, SQL_FETCH_LAST, 0, 0, 0},
      {"RELATIVE 0 before the start", B, 0, 100, SQL_FETCH_RELATIVE, 0, 82, 0},
      {"RELATIVE 0 after the end", A, -3, 100, SQL_FETCH_RELATIVE, 0, 82, 0},
  };
  for (const C &c : cases) {
    SCS s = make(SCS_STATIC, 0, c.position, c.first, c.count, 10, 10);
    ScsScrollPlan p = SCS_PlanScroll(&s, c.orient, c.offset);
    EXPECT_EQ(p.rc, c.rc) << c.what;
    EXPECT_EQ(p.warning, c.warning) << c.what;
    if (c.rc == 0 && c.warning) {
      EXPECT_EQ(p.row, 1) << c.what;
    }
  }
}

// Rows SQLBulkOperations(SQL_ADD) added are numbered past the result's
// (here 100 rows): SQL_FETCH_BOOKMARK of a row past them goes to the fetch
// as that row (the library, which keeps the rows added, answers the
// rowset of added rows from it, or no data); no placement in the result
// moves it, and no other orientation reaches past the result.
TEST(ScsPlanScroll, BookmarksOfAddedRowsReachThemAlone) {
  struct C {
    const char *what;
    uint16_t orient;
    int32_t offset;
    int rc;
    int32_t row;
  };
  const C cases[] = {
      {"BOOKMARK of the first added row", SQL_FETCH_BOOKMARK, 101, 0, 101},
      {"BOOKMARK of the last", SQL_FETCH_BOOKMARK, 103, 0, 103},
      {"BOOKMARK past them", SQL_FETCH_BOOKMARK, 104, 0, 104},
      {"BOOKMARK of the result's last row", SQL_FETCH_BOOKMARK, 100, 0, 100},
      {"ABSOLUTE 101", SQL_FETCH_ABSOLUTE, 101, 82, 0},
      {"LAST", SQL_FETCH_LAST, 0, 0, 91},
  };
  for (int32_t type : {int32_t(SCS_STATIC), int32_t(SCS_KEYSET)}) {
    for (const C &c : cases) {
      SCS s = make(type, 0, 1, 11, 100, 10, 10);
      ScsScrollPlan p = SCS_PlanScroll(&s, c.orient, c.offset);
      EXPECT_EQ(p.rc, c.rc) << c.what;
      if (c.rc == 0) {
        EXPECT_EQ(p.row, c.row) << c.what;
        EXPECT_EQ(p.orientation, c.orient == SQL_FETCH_BOOKMARK ? SQL_FETCH_ABSOLUTE : c.orient)
            << c.what;
      }
    }
  }
}

TEST(ScsPlanScroll, RowsetSizeChangeStepsFromTheOldRowset) {
  // After changing the rowset size from 10 to 5, NEXT starts 10 rows after
  // the current first row (the saved size), the following NEXT 5 after that.
  SCS s = make(SCS_STATIC, 0, 1, 11, 100, 5, 10);
  ScsScrollPlan p = SCS_PlanScroll(&s, SQL_FETCH_NEXT, 0);
  EXPECT_EQ(p.rc, 0);
  EXPECT_EQ(p.row, 21);
  s.first_row = p.row;
  s.saved_rowset_size = s.rowset_size;
  p = SCS_PlanScroll(&s, SQL_FETCH_NEXT, 0);
  EXPECT_EQ(p.row, 26);
}

TEST(ScsPlanScroll, OrientationMustBeInTheFetchDirectionMask) {
  SCS s = make(SCS_STATIC, 0, 1, 11, 100, 10, 10);
  s.fetch_dir_mask = SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST;
  EXPECT_EQ(SCS_PlanScroll(&s, SQL_FETCH_FIRST, 0).rc, 0);
  EXPECT_EQ(SCS_PlanScroll(&s, SQL_FETCH_LAST, 0).rc, 38);
  EXPECT_EQ(SCS_PlanScroll(&s, SQL_FETCH_ABSOLUTE, 3).rc, 38);
}

TEST(ScsPosition, SetAndReset) {
  SCS s = make(SCS_STATIC, 0, 1, 11, 100, 10, 10);
  EXPECT_EQ(SCS_SetPosition(&s, 5), 0);
  EXPECT_EQ(s.position, 5);
  EXPECT_EQ(s.first_row, 11);
  EXPECT_EQ(SCS_SetPosition(&s, 101), 39);
  EXPECT_EQ(s.position, 5);
  EXPECT_EQ(SCS_SetPosition(&s, -5), 39);
  EXPECT_EQ(SCS_SetPosition(&s, SCS_POS_ALL), 0);
  EXPECT_EQ(s.position, SCS_POS_ALL);
  EXPECT_EQ(s.first_row, 11);
  EXPECT_EQ(SCS_SetPosition(&s, SCS_POS_AFTER), 0);
  EXPECT_EQ(s.first_row, SCS_POS_AFTER);
  s.row_count = -1;
  EXPECT_EQ(SCS_SetPosition(&s, 100000), 0);
  s.row_count = 7;
  EXPECT_EQ(SCS_ResetPosition(&s), 0);
  EXPECT_EQ(s.row_count, -1);
  EXPECT_EQ(s.position, SCS_POS_BEFORE);
  EXPECT_EQ(s.first_row, 0);
}

TEST(ScsInit, DefaultsAndTheSevenCopiedFromTheConnection) {
  SCS conn{};
  SCS_InitCursorState(&conn, 0, 0, nullptr);
  EXPECT_EQ(conn.rowset_size, 1);
  EXPECT_EQ(conn.row_count, -1);
  EXPECT_EQ(conn.concurrency, 1);
  EXPECT_EQ(conn.retrieve_data, 1);
  EXPECT_EQ(conn.coldesc_mode, 1);
  conn.rowset_size = 20;
  conn.keyset_size = 50;
  conn.cursor_type = SCS_KEYSET;
  conn.concurrency = 4;
  conn.simulate_cursor = 2;
  conn.use_bookmarks = 1;
  conn.retrieve_data = 0;
  conn.coldesc_mode = 2;
  conn.base_columns = 9;

  SCS st{};
  SCS_InitFromDefaults(&st, 0xCCCC0001u, 0xBBBB0001u, nullptr, &conn);
  EXPECT_EQ(st.rowset_size, 20);
  EXPECT_EQ(st.keyset_size, 50);
  EXPECT_EQ(st.cursor_type, SCS_KEYSET);
  EXPECT_EQ(st.concurrency, 4);
  EXPECT_EQ(st.simulate_cursor, 2);
  EXPECT_EQ(st.use_bookmarks, 1);
  EXPECT_EQ(st.retrieve_data, 0);
  EXPECT_EQ(st.coldesc_mode, 1);  // not one of the seven
  EXPECT_EQ(st.base_columns, 0);
  EXPECT_EQ(st.agent_stmt, 0xCCCC0001u);
  EXPECT_EQ(st.agent_conn, 0xBBBB0001u);
  EXPECT_EQ(st.rowset, nullptr);
  EXPECT_EQ(st.fetch_dir_mask, 0u);
}

class ScsRows : public ::testing::Test {
 protected:
  void SetUp() override {
    s = make(SCS_STATIC, 0, 1, 41, 100, 4, 4);
    ASSERT_EQ(RowBlockNew(&s.rowset, 4), 0);
    for (int i = 1; i <= 4; ++i) SCS_RowStatusSet(s.rowset, i, SQL_ROW_SUCCESS);
    SCS_RowStatusSet(s.rowset, 3, SQL_ROW_ERROR);
  }
  void TearDown() override { SCS_FreeRowBlock(&s); }
  SCS s{};
};

TEST_F(ScsRows, RowNumbersAndBookmarksOfNumberedCursors) {
  int32_t n = -1;
  EXPECT_EQ(SCS_RowNumberGet(&s, 0, &n), 0);
  EXPECT_EQ(n, 41);
  EXPECT_EQ(SCS_RowNumberGet(&s, 3, &n), 0);
  EXPECT_EQ(n, 44);
  EXPECT_EQ(SCS_RowNumberGet(&s, 2, &n), 41);  // SQL_ROW_ERROR
  EXPECT_EQ(SCS_RowNumberGet(&s, 4, &n), 21);
  EXPECT_EQ(SCS_RowNumberGet(&s, 0, nullptr), 21);
  EXPECT_EQ(SCS_BookmarkGet(&s, 1, &n), 0);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(SCS_BookmarkGet(&s, 9, &n), 21);
  EXPECT_EQ(SCS_BookmarkGet(&s, 0, nullptr), 21);

  for (int32_t pos : {SCS_POS_BEFORE, SCS_POS_AFTER, SCS_POS_ALL}) {
    s.position = pos;
    EXPECT_EQ(SCS_RowNumberGet(&s, 0, &n), 64) << pos;
    EXPECT_EQ(SCS_BookmarkGet(&s, 0, &n), 64) << pos;
  }
}

// A rowset of rows added past the result's 100 rows (fetched by bookmark):
// each row's bookmark is its number past them; as a row of the result it
// has none (SQL_ATTR_ROW_NUMBER 0).
TEST_F(ScsRows, AddedRowsHaveBookmarksButNoRowNumber) {
  s.first_row = 101;
  int32_t n = -1;
  EXPECT_EQ(SCS_BookmarkGet(&s, 1, &n), 0);
  EXPECT_EQ(n, 102);
  EXPECT_EQ(SCS_RowNumberGet(&s, 1, &n), 0);
  EXPECT_EQ(n, 0);
  s.first_row = 97;
  EXPECT_EQ(SCS_RowNumberGet(&s, 3, &n), 0);
  EXPECT_EQ(n, 100);
}

TEST_F(ScsRows, RowNumberIsZeroAndBookmarksUnsupportedForOtherCursors) {
  struct C {
    int32_t type, keyset;
  } cases[] = {{SCS_FORWARD_ONLY, 0}, {SCS_DYNAMIC, 0}, {SCS_KEYSET, 10}};
  for (const C &c : cases) {
    s.cursor_type = c.type;
    s.keyset_size = c.keyset;
    int32_t n = -1;
    EXPECT_EQ(SCS_RowNumberGet(&s, 0, &n), 0);
    EXPECT_EQ(n, 0);
    n = -1;
    EXPECT_EQ(SCS_BookmarkGet(&s, 0, &n), 43);
    EXPECT_EQ(n, 0);
  }
}

TEST_F(ScsRows, RaisingTheRowsetSizeAfterAFetchNeverReachesPastTheBlock) {
  s.rowset_size = 1000;
  EXPECT_EQ(SCS_RowsetRows(&s), 4);
  int32_t n = -1;
  EXPECT_EQ(SCS_RowNumberGet(&s, 500, &n), 21);
  EXPECT_EQ(SCS_BookmarkGet(&s, 4, &n), 21);
  EXPECT_EQ(SCS_RowStatusGet(s.rowset, 5), SQL_ROW_NOROW);
  EXPECT_EQ(SCS_RowStatusGet(s.rowset, 1000), SQL_ROW_NOROW);
  SCS_RowStatusSet(s.rowset, 5, SQL_ROW_SUCCESS);  // ignored, no overflow
  SCS_RowStatusSet(s.rowset, 1000, SQL_ROW_SUCCESS);
  EXPECT_EQ(SCS_RowStatusGet(s.rowset, 4), SQL_ROW_SUCCESS);
}

TEST(ScsRowStatus, WithoutABlockOrRowIsAnError) {
  EXPECT_EQ(SCS_RowStatusGet(nullptr, 1), SQL_ROW_ERROR);
  RowBlock *rb = nullptr;
  ASSERT_EQ(RowBlockNew(&rb, 2), 0);
  EXPECT_EQ(SCS_RowStatusGet(rb, 0), SQL_ROW_ERROR);
  EXPECT_EQ(SCS_RowStatusGet(rb, -1), SQL_ROW_ERROR);
  EXPECT_EQ(SCS_RowStatusGet(rb, 1), SQL_ROW_NOROW);
  SCS_RowStatusSet(rb, 0, SQL_ROW_SUCCESS);
  SCS_RowStatusSet(nullptr, 1, SQL_ROW_SUCCESS);
  RowBlockFree(&rb);
  SCS empty = make(SCS_STATIC, 0, 1, 1, 10, 1, 1);
  EXPECT_EQ(SCS_RowsetRows(&empty), 0);
  int32_t n;
  EXPECT_EQ(SCS_RowNumberGet(&empty, 0, &n), 41);  // no block: error status
}

}  // namespace

namespace {

TEST(RowBlockBuffer, BadSizesAllocateNothing) {
  RowBlock *rb = reinterpret_cast<RowBlock *>(0x1);
  EXPECT_EQ(RowBlockNew(&rb, 0), 15);
  EXPECT_EQ(RowBlockNew(&rb, -1), 15);
  EXPECT_EQ(rb, reinterpret_cast<RowBlock *>(0x1));
  EXPECT_EQ(RowBlockNew(nullptr, 5), 15);
  EXPECT_EQ(RowBlockInit(nullptr, 5), 15);
}

TEST(RowBlockBuffer, NewBlockHasNoRowsAndEveryStatusNoRow) {
  RowBlock *rb = nullptr;
  ASSERT_EQ(RowBlockNew(&rb, 5), 0);
  EXPECT_EQ(rb->n, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rb->status[i], SQL_ROW_NOROW);
  ASSERT_NE(rb->rows, nullptr);
  EXPECT_EQ(rb->rows->columns, 0);
  EXPECT_EQ(rb->rows->rows, 0);
  RowBlockFree(&rb);
  EXPECT_EQ(rb, nullptr);
  RowBlockFree(&rb);  // already freed: harmless
  RowBlockFree(nullptr);
}

TEST(RowBlockBuffer, ReinitialisingAFilledBlockReleasesItsRows) {
  RowBlock *rb = nullptr;
  ASSERT_EQ(RowBlockNew(&rb, 10), 0);
  // Fill it as a fetch would: one long column with owned values.
  ASSERT_EQ(ds_init(rb->rows, 1), 0);
  rb->rows->column[0].type = DS_LONGCHAR;
  rb->rows->column[0].width = 16;
  rb->rows->columns = 1;
  ASSERT_EQ(ds_alloc_rows(rb->rows, 10), 0);
  for (int r = 0; r < 10; ++r) {
    char *v = static_cast<char *>(malloc(4));
    memcpy(v, "abc", 4);
    ds_long_set(ds_cell(&rb->rows->column[0], r), 3, v);
    rb->rows->column[0].indicators[r] = 0;
    rb->status[r] = SQL_ROW_SUCCESS;
  }
  rb->rows->rows = 10;
  ASSERT_EQ(RowBlockInit(rb, 3), 0);  // the leak checker sees the values go
  EXPECT_EQ(rb->n, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rb->status[i], SQL_ROW_NOROW);
  EXPECT_EQ(rb->rows->columns, 0);
  RowBlockFree(&rb);
}

}  // namespace
