// Fetching rows and rowsets over a scripted agent: block refills, rowset
// layouts, offsets, statuses, row counts and SQLGetData in pieces.
#include "dx_fixture.h"

namespace {

using dxtest::Column;
using dxtest::DxStmt;

// n rows of an INTEGER column "i" (1..n) and a VARCHAR(8) column "s"
// ("r1".."rn").
std::vector<Column> IntAndText(int n, std::vector<std::string> *store) {
  // The columns hold c_str() pointers into these strings, so the vector must not reallocate while
  // it is filled: moving a short string moves its characters and leaves the pointer dangling.
  // Exactly 2 * n strings are pushed, n numbers and then n texts, which is what is reserved.
  store->clear();
  store->reserve(size_t(2 * n));
  Column i{"i", DS_INTEGER, 4, {}}, s{"s", DS_VARCHAR4, 20, {}};
  for (int r = 1; r <= n; ++r) {
    store->push_back(std::to_string(r));
    i.values.push_back(store->back().c_str());
  }
  for (int r = 1; r <= n; ++r) {
    store->push_back("r" + std::to_string(r));
    s.values.push_back(store->back().c_str());
  }
  return {i, s};
}

// Fixture for result sets of known content: row r carries the integer r and the text "r" followed
// by r, so a value found in a buffer tells which row it came from. Tests call Rows before Execute
// and change single columns of agent_ in between.
class DxFetch : public DxStmt {
 protected:
  // A second call clears store_, which invalidates the pointers of the columns built before; the
  // assignment replaces those columns as well.
  void Rows(int n) {
    agent_.cols = IntAndText(n, &store_);
    agent_.rows = n;
  }
  // SQL_SUCCESS_WITH_INFO counts as success here. On failure the message shows the SQLSTATE.
  void RowsetSize(SQLULEN n) {
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(n), 0)))
        << State();
  }
  // Owns the text that the values in agent_.cols point to, so it has to stay untouched for as long
  // as rows are fetched.
  std::vector<std::string> store_;
};

// 61 is one row more than a block. The first request, for 60 rows, serves fetches 1 to 60, and
// only fetch 61 makes the agent be asked a second time.
TEST_F(DxFetch, SingleRowsComeFromBlocksAndTheEndIsNoData) {
  Rows(61);
  Execute();
  SQLINTEGER v = 0;
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
  for (int r = 1; r <= 61; ++r) {
    ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << r;
    EXPECT_EQ(v, r);
    EXPECT_EQ(agent_.Asked().size(), r <= 60 ? 1u : 2u) << r;
  }
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA) << "still at the end";
  EXPECT_EQ(agent_.Asked()[0], 60);
}

// A configured block size of 0 must turn into a request for one row. Asking for zero rows would
// bring nothing, and the fetch could not tell that from the end of the data.
TEST_F(DxFetch, BlockSizeZeroStillFetchesRows) {
  conn_->cn_fetchSize = 0;
  Rows(2);
  Execute();
  SQLINTEGER v = 0;
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA);
  EXPECT_EQ(agent_.Asked()[0], 1);
}

TEST_F(DxFetch, SequenceAndOrientationErrors) {
  Rows(3);
  // Before Execute the two calls report the same situation with different states: HY010 from
  // SQLFetch, 24000 from SQLExtendedFetch.
  EXPECT_EQ(SQLFetch(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
  SQLULEN n = 0;
  SQLUSMALLINT st[1];
  EXPECT_EQ(SQLExtendedFetch(hstmt_, SQL_FETCH_NEXT, 0, &n, st), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  Execute();
  EXPECT_EQ(SQLFetchScroll(hstmt_, SQL_FETCH_PRIOR, 0), SQL_ERROR);
  EXPECT_EQ(State(), "HY106");
  // With this flag cleared SQLExtendedFetch is reported as unsupported, even though the statement
  // is executed and has rows to give.
  conn_->cn_hasScrlCurs = 0;
  EXPECT_EQ(SQLExtendedFetch(hstmt_, SQL_FETCH_NEXT, 0, &n, st), SQL_ERROR);
  EXPECT_EQ(State(), "IM001");
}

TEST_F(DxFetch, StatusAndRowsFetchedOfSingleRowFetches) {
  Rows(1);
  Execute();
  // 99 is none of the expected results, so the checks pass only if the fetch wrote both variables.
  SQLUSMALLINT status = 99;
  SQLULEN fetched = 99;
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(status, SQL_ROW_SUCCESS);
  EXPECT_EQ(fetched, 1u);
  // The fetch that finds no row still writes both outputs, so an application that looks only at
  // them does not see the previous row's values.
  ASSERT_EQ(SQLFetch(hstmt_), SQL_NO_DATA);
  EXPECT_EQ(status, SQL_ROW_NOROW);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(DxFetch, IgnoreMarkInLengthIsOverwrittenAndRetrieveDataOffDeliversNothing) {
  Rows(3);
  Execute();
  SQLINTEGER v = -5;
  char s[8] = "keep";
  SQLLEN ind = SQL_COLUMN_IGNORE, slen = 0;
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &v, 0, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, s, sizeof s, &slen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(v, 1);  // SQL_COLUMN_IGNORE is no input of a fetch
  EXPECT_EQ(ind, 4);
  EXPECT_STREQ(s, "r1");
  // Row 2 is consumed while retrieval is off: the call succeeds, yet s keeps the text of row 1.
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_RETRIEVE_DATA, (SQLPOINTER)SQL_RD_OFF, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_STREQ(s, "r1");
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_RETRIEVE_DATA, (SQLPOINTER)SQL_RD_ON, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_STREQ(s, "r3") << "the fetch with retrieval off still advanced";
}

// Five rows in rowsets of three give 3 rows, then 2, then SQL_NO_DATA. Row i of the text column
// lands at byte 6 * i of s, and its length in element i of slen.
TEST_F(DxFetch, ColumnWiseRowsetStridesByBufferLengthAndEightByteLengths) {
  Rows(5);
  Execute();
  RowsetSize(3);
  SQLINTEGER v[3] = {0, 0, 0};
  SQLLEN len[3] = {0, 0, 0};
  char s[3][6] = {};
  SQLLEN slen[3] = {};
  SQLUSMALLINT st[3] = {9, 9, 9};
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_STATUS_PTR, st, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, v, 4, len), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, s, 6, slen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(len[2], 4);
  EXPECT_STREQ(s[1], "r2");
  EXPECT_EQ(slen[2], 2);
  // This rowset holds rows 4 and 5 only, so v becomes 4, 5 and keeps 3 in its last element from
  // the rowset before.
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(v[1], 5);
  EXPECT_EQ(st[0], SQL_ROW_SUCCESS);
  EXPECT_EQ(st[1], SQL_ROW_SUCCESS);
  EXPECT_EQ(st[2], SQL_ROW_NOROW);
  EXPECT_EQ(v[2], 3) << "no row: the buffer is not written";
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA);
  EXPECT_EQ(fetched, 0u);
}

// One row of a row-wise binding: each value sits next to its length, and the distance from one row
// to the next is sizeof(RowRec), padding included.
struct RowRec {
  SQLINTEGER v;
  SQLLEN vlen;
  char s[8];
  SQLLEN slen;
};

TEST_F(DxFetch, RowWiseRowsetStridesByTheRowSizeAndMovesByTheBindOffset) {
  Rows(4);
  Execute();
  RowsetSize(2);
  // Two sets of two rows; the offset moves the second fetch into the
  // second set.
  RowRec recs[4] = {};
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(RowRec), 0),
            SQL_SUCCESS);
  // The statement keeps the address, not the value, so a later change to this variable takes
  // effect at the next fetch without binding again.
  SQLLEN offset = 0;
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &recs[0].v, 0, &recs[0].vlen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, recs[0].s, 8, &recs[0].slen), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  // The offset counts bytes and applies to value and length pointers alike: row 3 goes to recs[2]
  // and row 4 to recs[3].
  offset = 2 * SQLLEN(sizeof(RowRec));
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(recs[r].v, r + 1) << r;
    EXPECT_EQ(recs[r].vlen, 4) << r;
    EXPECT_EQ(recs[r].s, "r" + std::to_string(r + 1)) << r;
    EXPECT_EQ(recs[r].slen, 2) << r;
  }
}

TEST_F(DxFetch, ODBC2FetchIsOneRowWhateverTheRowsetSize) {
  Rows(3);
  conn_->envr->odbc_version = 2;
  Execute();
  // SQLFetch must not use this size: v has room for one row. The second fetch yielding 2 shows
  // that the first one consumed a single row.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtOption(hstmt_, SQL_ROWSET_SIZE, 10)));
  SQLINTEGER v = 0;
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(v, 2);
  conn_->envr->odbc_version = 3;
}

TEST_F(DxFetch, SwitchingFromSingleRowsToARowsetLosesNoRow) {
  Rows(5);
  Execute();
  SQLINTEGER v[3] = {};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, v, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(v[0], 1);
  // The block read for the first fetch still holds rows that were not handed out. The rowset has
  // to start with those, giving 2, 3, 4, and the last single fetch gives 5.
  RowsetSize(3);
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[2], 4);
  RowsetSize(1);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA);
}

TEST_F(DxFetch, RowNumberCountsRowsHandedOut) {
  Rows(7);
  Execute();
  RowsetSize(5);
  SQLINTEGER v[5] = {};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, v, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_NO_DATA);
  // The count is 5 + 2 = 7: the short second rowset adds only its real rows, and the fetch that
  // ends in SQL_NO_DATA adds none.
  EXPECT_EQ(stmt_->row_number, 7u);
}

TEST_F(DxFetch, AWarningBelongsToTheFetchThatRaisedIt) {
  Rows(2);
  agent_.cols[1].values = {"long text", "ok"};
  Execute();
  // Room for "lon" and the terminator. The length still reports all 9 characters of "long text",
  // so the application can see how much was cut.
  char s[4];
  SQLINTEGER v = 0;
  SQLLEN slen = 0;
  // The truncated column comes first; the clean one after it keeps the
  // warning of the fetch.
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, s, sizeof s, &slen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01004");
  EXPECT_EQ(v, 1);
  EXPECT_EQ(slen, 9);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << "the next row is clean";
  EXPECT_STREQ(s, "ok");
}

TEST_F(DxFetch, AFailingColumnFailsTheFetchWithItsCode) {
  Rows(1);
  // A null pointer stands for SQL NULL. The column is bound without an indicator, so the NULL
  // cannot be reported and the whole fetch fails with 22002.
  agent_.cols[1].values = {nullptr};
  Execute();
  char s[4];
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, s, sizeof s, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "22002");
}

TEST_F(DxFetch, GetDataReadsALongValueInPieces) {
  Rows(2);
  agent_.cols.push_back({"t", DS_LONGCHAR, 16, {"abcdefghij", nullptr}});
  Execute();
  char buf[4];
  SQLLEN len = 0;
  EXPECT_EQ(SQLGetData(hstmt_, 3, SQL_C_CHAR, buf, sizeof buf, &len), SQL_ERROR);
  EXPECT_EQ(State(), "24000") << "no row yet";
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  // Each call delivers three characters and a terminator, and reports the length that was left
  // before the call: 10, 7, 4, 1. The last piece fits and therefore returns plain SQL_SUCCESS.
  struct Piece {
    SQLRETURN rc;
    const char *text;
    SQLLEN len;
  } pieces[] = {{SQL_SUCCESS_WITH_INFO, "abc", 10},
                {SQL_SUCCESS_WITH_INFO, "def", 7},
                {SQL_SUCCESS_WITH_INFO, "ghi", 4},
                {SQL_SUCCESS, "j", 1}};
  for (const Piece &p : pieces) {
    EXPECT_EQ(SQLGetData(hstmt_, 3, SQL_C_CHAR, buf, sizeof buf, &len), p.rc) << p.text;
    EXPECT_STREQ(buf, p.text);
    EXPECT_EQ(len, p.len) << p.text;
  }
  EXPECT_EQ(SQLGetData(hstmt_, 3, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);

  // Another column abandons the value under way; coming back starts anew.
  ASSERT_EQ(SQLGetData(hstmt_, 3, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);
  SQLINTEGER v = 0;
  ASSERT_EQ(SQLGetData(hstmt_, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(hstmt_, 3, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "abc");

  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  // A NULL without an indicator is an error, but it does not use up the value: the next call, with
  // an indicator, still gets SQL_NULL_DATA.
  EXPECT_EQ(SQLGetData(hstmt_, 3, SQL_C_CHAR, buf, sizeof buf, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "22002");
  EXPECT_EQ(SQLGetData(hstmt_, 3, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_EQ(len, SQL_NULL_DATA);
  EXPECT_EQ(SQLGetData(hstmt_, 4, SQL_C_CHAR, buf, sizeof buf, &len), SQL_ERROR);
  EXPECT_EQ(State(), "07009");
  EXPECT_EQ(SQLGetData(hstmt_, 1, SQL_C_CHAR, buf, -1, &len), SQL_ERROR);
  EXPECT_EQ(State(), "HY090");
}

TEST_F(DxFetch, GetDataReadsTheRowsetsCurrentRow) {
  Rows(4);
  Execute();
  RowsetSize(3);
  SQLINTEGER v[3] = {};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, v, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  char s[8];
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(hstmt_, 2, SQL_C_CHAR, s, sizeof s, &len), SQL_SUCCESS);
  EXPECT_STREQ(s, "r1");
  // Only row 4 is left, so the new rowset has one row and SQLGetData moves to it without any
  // positioning call.
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(hstmt_, 2, SQL_C_CHAR, s, sizeof s, &len), SQL_SUCCESS);
  EXPECT_STREQ(s, "r4");
  // The status is changed in the statement's own block, which is what SQLGetData consults: a
  // current row marked deleted is refused with HY109.
  stmt_->scs.rowset->status[0] = SQL_ROW_DELETED;
  EXPECT_EQ(SQLGetData(hstmt_, 2, SQL_C_CHAR, s, sizeof s, &len), SQL_ERROR);
  EXPECT_EQ(State(), "HY109");
}

TEST_F(DxFetch, RowsetStatusesFromTheCursorLibrary) {
  // A rowset as the cursor library hands it over: row 2 in error.
  Rows(3);
  Execute();
  RowsetSize(3);
  ASSERT_NE(StmtDescribeCols(stmt_), nullptr);
  RowBlock *rb = nullptr;
  ASSERT_EQ(RowBlockNew(&rb, 3), 0);
  // No row may have been taken from the agent yet, otherwise the block would not start with row 1.
  ASSERT_EQ(agent_.next, 0);
  ASSERT_EQ(agent_.FetchInto(3, rb->rows), 0);
  rb->status[0] = SQL_ROW_SUCCESS;
  rb->status[1] = SQL_ROW_ERROR;
  rb->status[2] = SQL_ROW_UPDATED;
  stmt_->scs.rowset = rb;
  SQLINTEGER v[3] = {};
  SQLUSMALLINT st[3] = {};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, v, 4, nullptr), SQL_SUCCESS);
  // One bad row among good ones gives a warning, not an error. Row 2 is not copied, so v[1] keeps
  // its 0, while the updated row is delivered with its status unchanged.
  EXPECT_EQ(RowsetToBoundCols(stmt_, st, 0, -1), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(stmt_->error, 15);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(st[1], SQL_ROW_ERROR);
  EXPECT_EQ(st[2], SQL_ROW_UPDATED);
  EXPECT_EQ(RowsetToBoundCols(stmt_, st, 0, SQL_REFRESH), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(st[2], SQL_ROW_SUCCESS) << "a refreshed row reads as fetched";
  // With no good row left in the rowset the result turns from a warning into SQL_ERROR.
  for (int i = 0; i < 3; ++i) rb->status[i] = SQL_ROW_ERROR;
  EXPECT_EQ(RowsetToBoundCols(stmt_, st, 0, -1), SQL_ERROR);
  // The application raised the rowset size after the fetch: the copy
  // stays within the block.
  RowsetSize(50);
  // One good row is enough to get back to a warning. The block, v and st hold three rows each, so
  // a copy of 50 would run past all of them.
  rb->status[0] = SQL_ROW_SUCCESS;
  EXPECT_EQ(RowsetToBoundCols(stmt_, st, 0, -1), SQL_SUCCESS_WITH_INFO);
}

}  // namespace
