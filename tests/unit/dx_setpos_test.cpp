// Positioned and bulk operations over a scripted agent: the checks before
// anything is sent, the row Datasets built from bound buffers (types,
// widths, indicators, ignored rows and columns, bind offsets), the statuses
// spread back, the agent's answers, data at execution for bound columns,
// and bookmarks of bulk operations.
#include <cinttypes>
#include <functional>

#include "dataxchg/paramvals.h"
#include "dataxchg/rowds.h"
#include "dx_fixture.h"
#include "scrs/cursor_state.h"

namespace {

using dxtest::Column;
using dxtest::DxStmt;

// What the scripted agent was handed by one positioned or bulk operation.
struct Cell {
  int16_t ind;
  std::string bytes;  // the cell as stored (a long cell: its value)
};
struct Sent {
  int calls = 0;
  int32_t row = 0;
  uint16_t op = 0;
  std::vector<int32_t> bookmarks;
  std::vector<uint16_t> cols;
  std::vector<uint32_t> types, widths;
  std::vector<std::vector<Cell>> cells;  // [column][row]
  bool dataset = false;
};

struct Script {
  Sent sent;
  int32_t answer = 0;
  std::vector<uint16_t> statuses;  // answered (none when empty)
  RowBlock *fetched = nullptr;     // handed out by SQL_FETCH_BY_BOOKMARK
};
std::string Int(const std::string &bytes) {
  int32_t v;
  std::memcpy(&v, bytes.data(), 4);
  return std::to_string(v);
}

// Text of a cell up to its first zero byte.
std::string Text(const std::string &bytes) { return bytes.substr(0, bytes.find('\0')); }

class DxSetPos : public DxStmt {
 public:
  using DxStmt::hstmt_;
  using DxStmt::stmt_;

 protected:
  void SetUp() override {
    DxStmt::SetUp();
    // Positioned and bulk operations keep what they were handed in
    // script_.sent and answer script_.answer with script_.statuses; a
    // fetch by bookmark hands out script_.fetched.
    agent_.On(&DRV_OpTable::DRV_SetPos,
              [this](DRV_Handle, int32_t row, uint16_t op, uint16_t, uint16_t **statuses,
                     int32_t *answered, Dataset *values, const uint16_t *cols, uint16_t count) {
                Keep(row, op, values, cols, count);
                if (statuses) *statuses = AnswerStatuses();
                if (answered) *answered = int32_t(script_.statuses.size());
                return script_.answer;
              });
    agent_.On(&DRV_OpTable::DRV_BulkOperations,
              [this](DRV_Handle, uint16_t op, const int32_t *bookmarks, uint16_t rows,
                     Dataset *values, const uint16_t *cols, uint16_t count, uint16_t **statuses,
                     uint16_t *status_count, RowBlock **rowset) {
                Keep(0, op, values, cols, count);
                script_.sent.bookmarks.assign(bookmarks, bookmarks + rows);
                *statuses = AnswerStatuses();
                *status_count = uint16_t(script_.statuses.size());
                if (rowset) {
                  *rowset = script_.fetched;
                  script_.fetched = nullptr;
                }
                return script_.answer;
              });
  }
  void TearDown() override {
    RowBlockFree(&script_.fetched);
    DxStmt::TearDown();
  }
  // Keeps one operation's row, operation, column list and values (with
  // values, the values and the list are the agent's from the call on).
  void Keep(int32_t row, uint16_t op, Dataset *ds, const uint16_t *cols, uint16_t count) {
    Sent &s = script_.sent;
    s = Sent{};
    s.calls = 1;
    s.row = row;
    s.op = op;
    s.cols.assign(cols, cols + count);
    s.dataset = ds != nullptr;
    if (!ds) return;
    for (uint16_t c = 0; c < ds->columns; ++c) {
      const DsColumn &col = ds->column[c];
      s.types.push_back(col.type);
      s.widths.push_back(col.width);
      std::vector<Cell> rows;
      for (int32_t r = 0; r < ds->rows; ++r) {
        const char *cell = ds_cell(&col, r);
        std::string bytes(cell, col.width);
        if (col.type == DS_LONGBINARY) {
          DsLongCell l = ds_long_get(cell);
          bytes.assign(static_cast<const char *>(l.value), size_t(l.length > 0 ? l.length : 0));
        }
        rows.push_back({col.indicators[r], bytes});
      }
      s.cells.push_back(rows);
    }
    ds_release(ds);
    std::free(ds);
    std::free(const_cast<uint16_t *>(cols));
  }
  // A malloc'ed copy of script_.statuses (null when there are none).
  uint16_t *AnswerStatuses() const {
    if (script_.statuses.empty()) return nullptr;
    auto *st = static_cast<uint16_t *>(std::malloc(script_.statuses.size() * 2));
    std::memcpy(st, script_.statuses.data(), script_.statuses.size() * 2);
    return st;
  }
  // A static cursor over `n` rows of (INTEGER i, VARCHAR s, VARCHAR t)
  // whose rowset of `size` rows holds rows `first` ...; the last rows of the
  // rowset beyond the result are SQL_ROW_NOROW.
  void Open(int n, int size, int first = 1, SQLULEN concurrency = SQL_CONCUR_VALUES) {
    store_.clear();
    store_.reserve(size_t(3 * n));
    Column i{"i", DS_INTEGER, 4, {}}, s{"s", DS_VARCHAR4, 24, {}}, t{"t", DS_VARCHAR4, 24, {}};
    for (int r = 1; r <= n; ++r) store_.push_back(std::to_string(r));
    for (int r = 1; r <= n; ++r) store_.push_back("s" + std::to_string(r));
    for (int r = 1; r <= n; ++r) store_.push_back("t" + std::to_string(r));
    for (int r = 0; r < n; ++r) {
      i.values.push_back(store_[size_t(r)].c_str());
      s.values.push_back(store_[size_t(n + r)].c_str());
      t.values.push_back(store_[size_t(2 * n + r)].c_str());
    }
    agent_.cols = {i, s, t};
    agent_.rows = n;
    Execute();
    ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)intptr_t(size), 0),
              SQL_SUCCESS);
    ASSERT_NE(StmtDescribeCols(stmt_), nullptr);
    // The rowset as the cursor library hands it over.
    RowBlock *rb = nullptr;
    ASSERT_EQ(RowBlockNew(&rb, size), 0);
    agent_.next = first - 1;
    ASSERT_EQ(agent_.FetchInto(uint16_t(size), rb->rows), 0);
    for (int r = 0; r < rb->rows->rows; ++r) rb->status[r] = SQL_ROW_SUCCESS;
    SCS_FreeRowBlock(&stmt_->scs);
    stmt_->scs.rowset = rb;
    stmt_->scs.cursor_type = SCS_STATIC;
    stmt_->scs.concurrency = int32_t(concurrency);
    stmt_->scs.first_row = first;
    stmt_->scs.position = 1;
    status_.assign(size_t(size), 0xEEEE);
    ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_STATUS_PTR, status_.data(), 0), SQL_SUCCESS);
  }
  SQLRETURN SetPos(SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock = SQL_LOCK_NO_CHANGE) {
    return SQLSetPos(hstmt_, row, op, lock);
  }

  Script script_;
  std::vector<std::string> store_;
  std::vector<SQLUSMALLINT> status_;
};

TEST_F(DxSetPos, ChecksComeBeforeAnythingIsSent) {
  Open(3, 3);
  const struct {
    const char *what;
    std::function<void(Stmt *)> arrange;
    SQLSETPOSIROW row;
    SQLUSMALLINT op, lock;
    const char *state;
  } cases[] = {
      {"lock", nullptr, 1, SQL_UPDATE, SQL_LOCK_EXCLUSIVE, "HYC00"},
      {"forward-only", [](Stmt *s) { s->scs.cursor_type = SCS_FORWARD_ONLY; }, 1, SQL_POSITION,
       SQL_LOCK_NO_CHANGE, "HY109"},
      {"read-only update", [](Stmt *s) { s->scs.concurrency = SQL_CONCUR_READ_ONLY; }, 1,
       SQL_UPDATE, SQL_LOCK_NO_CHANGE, "HY092"},
      {"read-only add, no cursor",
       [](Stmt *s) {
         s->scs.concurrency = SQL_CONCUR_READ_ONLY;
         s->flags &= uint16_t(~STMT_RESULT_OPEN);
       },
       1, SQL_ADD, SQL_LOCK_NO_CHANGE, "HY092"},
      {"no cursor", [](Stmt *s) { s->flags &= uint16_t(~STMT_RESULT_OPEN); }, 1, SQL_POSITION,
       SQL_LOCK_NO_CHANGE, "24000"},
      {"before the start", [](Stmt *s) { s->scs.position = SCS_POS_BEFORE; }, 1, SQL_REFRESH,
       SQL_LOCK_NO_CHANGE, "24000"},
      {"row beyond the rowset", nullptr, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE, "HY107"},
      {"row beyond 32 bits", nullptr, SQLSETPOSIROW(1) << 32, SQL_ADD, SQL_LOCK_NO_CHANGE, "HY107"},
      {"deleted row", [](Stmt *s) { s->scs.rowset->status[1] = SQL_ROW_DELETED; }, 2, SQL_UPDATE,
       SQL_LOCK_NO_CHANGE, "HY109"},
      {"row in error", [](Stmt *s) { s->scs.rowset->status[2] = SQL_ROW_ERROR; }, 3, SQL_DELETE,
       SQL_LOCK_NO_CHANGE, "HY109"},
      {"deleted row refreshed", [](Stmt *s) { s->scs.rowset->status[0] = SQL_ROW_DELETED; }, 1,
       SQL_REFRESH, SQL_LOCK_NO_CHANGE, "HY109"},
      {"unknown operation", nullptr, 1, 9, SQL_LOCK_NO_CHANGE, "HYC00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Open(3, 3);
    if (c.arrange) c.arrange(stmt_);
    const int32_t position = stmt_->scs.position;
    script_.sent = Sent{};
    EXPECT_EQ(SetPos(c.row, c.op, c.lock), SQL_ERROR);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(script_.sent.calls, 0);
    EXPECT_EQ(stmt_->scs.position, position) << "a failed check changes nothing";
  }
}

TEST_F(DxSetPos, PositionAndRefreshOfARowset) {
  // A rowset of 5 whose last 2 rows are beyond the result.
  Open(3, 5);
  SQLINTEGER v[5] = {};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SetPos(2, SQL_POSITION), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.calls, 1);
  EXPECT_EQ(script_.sent.row, 2);
  EXPECT_EQ(script_.sent.op, SQL_POSITION);
  EXPECT_FALSE(script_.sent.dataset);
  EXPECT_EQ(stmt_->scs.position, 2);
  char got[8] = "";
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(hstmt_, 2, SQL_C_CHAR, got, sizeof got, &len), SQL_SUCCESS) << State();
  EXPECT_STREQ(got, "s2") << "SQLGetData reads the positioned row";
  // A row without data cannot be the current row.
  EXPECT_EQ(SetPos(4, SQL_POSITION), SQL_ERROR);
  EXPECT_EQ(State(), "HY109");
  // Refresh of a static cursor copies the rowset again without asking the
  // agent: every row it has, or the row named.
  script_.sent = Sent{};
  v[0] = v[3] = -1;
  ASSERT_EQ(SetPos(0, SQL_REFRESH), SQL_SUCCESS) << State();
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[3], -1) << "no row there";
  EXPECT_EQ(status_[3], SQL_ROW_NOROW);
  v[0] = 0;
  stmt_->scs.rowset->status[2] = SQL_ROW_UPDATED;
  ASSERT_EQ(SetPos(3, SQL_REFRESH), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.calls, 0);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(v[0], 0) << "only row 3";
  EXPECT_EQ(status_[2], SQL_ROW_SUCCESS);
  // The agent's refusal of a position reaches the application.
  script_.answer = 43;
  EXPECT_EQ(SetPos(1, SQL_POSITION), SQL_ERROR);
  EXPECT_EQ(State(), "HYC00");
}

// A keyset-driven (mixed, dynamic) cursor refreshes through the agent: the
// flag rows say which rows to leave alone (ignored, deleted, past the end
// of the rowset); the rows it reads again come back in the same Dataset and
// go into the rowset with their statuses, but for rows that stay as they
// are.
TEST_F(DxSetPos, RefreshOfAKeyedCursorTakesTheRowsReadAgain) {
  Open(3, 4);
  stmt_->scs.cursor_type = SCS_KEYSET;
  stmt_->scs.rowset->status[1] = SQL_ROW_DELETED;
  SQLINTEGER v[4] = {};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, nullptr), SQL_SUCCESS);
  struct Refresh {
    int32_t row = 0;
    std::vector<int16_t> flags;
    std::vector<SQLINTEGER> answer;  // i of each row read
    std::vector<uint16_t> statuses;
    int32_t rc = 0;
  } r;
  agent_.On(&DRV_OpTable::DRV_SetPos,
            [&](DRV_Handle, int32_t row, uint16_t op, uint16_t, uint16_t **statuses, int32_t *count,
                Dataset *values, const uint16_t *, uint16_t) {
              EXPECT_EQ(op, SQL_REFRESH);
              r.row = row;
              r.flags.clear();
              for (int32_t i = 0; values && i < values->rows; ++i)
                r.flags.push_back(values->column[0].indicators[i]);
              if (r.rc) return r.rc;
              // The rows read, in the rowset's shape.
              agent_.next = 0;
              EXPECT_EQ(agent_.FetchInto(uint16_t(r.answer.size()), values), 0);
              for (size_t i = 0; i < r.answer.size(); ++i)
                std::memcpy(ds_cell(&values->column[0], int32_t(i)), &r.answer[i], 4);
              *statuses = static_cast<uint16_t *>(std::malloc(r.statuses.size() * 2));
              std::memcpy(*statuses, r.statuses.data(), r.statuses.size() * 2);
              *count = int32_t(r.statuses.size());
              return 0;
            });
  r.answer = {101, 102, 103};
  r.statuses = {SQL_ROW_UPDATED, SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_NOROW};
  for (SQLINTEGER &x : v) x = -1;
  ASSERT_EQ(SetPos(0, SQL_REFRESH), SQL_SUCCESS) << State();
  EXPECT_EQ(r.row, SCS_POS_ALL);
  EXPECT_EQ(r.flags, (std::vector<int16_t>{-1, -4, -1, -4}));
  EXPECT_EQ(v[0], 101);
  EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
  EXPECT_EQ(v[1], -1);
  EXPECT_EQ(status_[1], SQL_ROW_DELETED) << "a deleted row stays deleted";
  EXPECT_EQ(v[2], -1);
  EXPECT_EQ(status_[2], SQL_ROW_DELETED) << "found gone";
  EXPECT_EQ(status_[3], SQL_ROW_NOROW);
  // The row named alone, whatever the row operation array says.
  SQLUSMALLINT ops[4] = {SQL_ROW_IGNORE, SQL_ROW_PROCEED, SQL_ROW_PROCEED, SQL_ROW_PROCEED};
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
  r.answer = {201};
  r.statuses = {SQL_ROW_SUCCESS};
  ASSERT_EQ(SetPos(1, SQL_REFRESH), SQL_SUCCESS) << State();
  EXPECT_EQ(r.row, 1);
  EXPECT_EQ(r.flags, (std::vector<int16_t>{-1}));
  EXPECT_EQ(v[0], 201);
  EXPECT_EQ(status_[0], SQL_ROW_SUCCESS);
  // Every row: the ignored one is left as it is.
  r.answer = {301, 302, 303};
  r.statuses = {SQL_ROW_UPDATED, SQL_ROW_DELETED, SQL_ROW_DELETED, SQL_ROW_NOROW};
  ASSERT_EQ(SetPos(0, SQL_REFRESH), SQL_SUCCESS) << State();
  EXPECT_EQ(r.flags, (std::vector<int16_t>{-4, -4, -4, -4}));
  EXPECT_EQ(v[0], 201);
  EXPECT_EQ(status_[0], SQL_ROW_SUCCESS);
  // The agent's failure: nothing changes.
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
  r.rc = 15;
  v[0] = -1;
  EXPECT_EQ(SetPos(0, SQL_REFRESH), SQL_ERROR);
  EXPECT_EQ(State(), "HY000");
  EXPECT_EQ(v[0], -1);
  EXPECT_EQ(stmt_->scs.rowset->status[0], SQL_ROW_SUCCESS);
}

// RowNumber 0 of SQL_UPDATE and SQL_DELETE works on the rows the rowset
// has: rows past the end of a short rowset and deleted rows go as rows to
// leave alone and keep their statuses, whatever the agent answers for them.
TEST_F(DxSetPos, AllRowsLeaveRowsPastTheEndAndDeletedRows) {
  Open(3, 4);
  stmt_->scs.rowset->status[1] = SQL_ROW_DELETED;
  SQLINTEGER v[4] = {1, 2, 3, 4};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, nullptr), SQL_SUCCESS);
  script_.statuses = {SQL_ROW_UPDATED, SQL_ROW_SUCCESS, SQL_ROW_UPDATED, SQL_ROW_SUCCESS};
  ASSERT_EQ(SetPos(0, SQL_UPDATE), SQL_SUCCESS) << State();
  ASSERT_EQ(script_.sent.cells.size(), 1u);
  ASSERT_EQ(script_.sent.cells[0].size(), 4u);
  EXPECT_EQ(script_.sent.cells[0][0].ind, 0);
  EXPECT_EQ(script_.sent.cells[0][1].ind, -4);
  EXPECT_EQ(script_.sent.cells[0][2].ind, 0);
  EXPECT_EQ(script_.sent.cells[0][3].ind, -4);
  EXPECT_EQ(status_, (std::vector<SQLUSMALLINT>{SQL_ROW_UPDATED, SQL_ROW_DELETED, SQL_ROW_UPDATED,
                                                SQL_ROW_NOROW}));
  script_.statuses = {SQL_ROW_DELETED, SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_SUCCESS};
  ASSERT_EQ(SetPos(0, SQL_DELETE), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.cells[0][1].ind, -4);
  EXPECT_EQ(script_.sent.cells[0][3].ind, -4);
  EXPECT_EQ(status_, (std::vector<SQLUSMALLINT>{SQL_ROW_DELETED, SQL_ROW_DELETED, SQL_ROW_DELETED,
                                                SQL_ROW_NOROW}));
}

// A row whose change failed is in error in the application's array alone:
// the rowset keeps it as it was (fetched, updated), so that the next change
// of the row by its number, SQLGetData and a refresh reach it; a row the
// fetch could not read stays one (HY109).
TEST_F(DxSetPos, ARowWhoseChangeFailedStaysTheRowsetsRow) {
  Open(3, 3);
  SQLINTEGER v[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, nullptr), SQL_SUCCESS);
  stmt_->scs.rowset->status[1] = SQL_ROW_UPDATED;
  script_.answer = 81;  // 01S01: some rows of several in error
  script_.statuses = {SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_ERROR};
  ASSERT_EQ(SetPos(0, SQL_UPDATE), SQL_SUCCESS_WITH_INFO) << State();
  EXPECT_EQ(status_, (std::vector<SQLUSMALLINT>{SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_ERROR}));
  EXPECT_EQ(std::vector<int16_t>(stmt_->scs.rowset->status, stmt_->scs.rowset->status + 3),
            (std::vector<int16_t>{SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_SUCCESS}));
  // So does one row alone, whether the agent or the values' checks refuse
  // it.
  script_.answer = 15;
  script_.statuses = {SQL_ROW_ERROR};
  EXPECT_EQ(SetPos(3, SQL_DELETE), SQL_ERROR);
  EXPECT_EQ(status_[2], SQL_ROW_ERROR);
  EXPECT_EQ(stmt_->scs.rowset->status[2], SQL_ROW_SUCCESS);
  char text[3][4] = {"x", "y", "z"};
  SQLLEN bad[3] = {-7, -7, -7};  // no length
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, text, 4, bad), SQL_SUCCESS);
  script_.sent = Sent{};
  EXPECT_EQ(SetPos(3, SQL_UPDATE), SQL_ERROR);
  EXPECT_EQ(State(), "HY090");
  EXPECT_EQ(script_.sent.calls, 0);
  EXPECT_EQ(status_[2], SQL_ROW_ERROR);
  EXPECT_EQ(stmt_->scs.rowset->status[2], SQL_ROW_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
  // The next change of the row goes; the row reads as fetched.
  script_.answer = 0;
  script_.statuses = {SQL_ROW_UPDATED};
  ASSERT_EQ(SetPos(3, SQL_UPDATE), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.row, 3);
  EXPECT_EQ(status_[2], SQL_ROW_UPDATED);
  ASSERT_EQ(SetPos(2, SQL_POSITION), SQL_SUCCESS) << State();
  char got[8] = "";
  SQLLEN len = 0;
  EXPECT_EQ(SQLGetData(hstmt_, 2, SQL_C_CHAR, got, sizeof got, &len), SQL_SUCCESS) << State();
  EXPECT_STREQ(got, "s2");
  // A row the fetch could not read is no row to change.
  stmt_->scs.rowset->status[0] = SQL_ROW_ERROR;
  script_.sent = Sent{};
  EXPECT_EQ(SetPos(1, SQL_UPDATE), SQL_ERROR);
  EXPECT_EQ(State(), "HY109");
  EXPECT_EQ(script_.sent.calls, 0);
}

// The statuses spread are the ones the agent answered, never more: a
// shorter answer leaves the other rows' statuses as they were, and rows
// added on every row are as many as the rowset size of the call, which
// may be less than the rows last fetched.
TEST_F(DxSetPos, StatusesGoNoFurtherThanTheAnswer) {
  constexpr SQLUSMALLINT kOld = 0xEEEE;
  const struct {
    const char *what;
    SQLULEN size_now;
    SQLUSMALLINT op;
    std::vector<uint16_t> answer;
    std::vector<SQLUSMALLINT> statuses;
  } cases[] = {
      {"update, one status", 3, SQL_UPDATE, {SQL_ROW_UPDATED}, {SQL_ROW_UPDATED, kOld, kOld}},
      {"delete, two statuses",
       3,
       SQL_DELETE,
       {SQL_ROW_DELETED, SQL_ROW_DELETED},
       {SQL_ROW_DELETED, SQL_ROW_DELETED, kOld}},
      {"update, no statuses", 3, SQL_UPDATE, {}, {kOld, kOld, kOld}},
      {"add after the rowset size went down",
       1,
       SQL_ADD,
       {SQL_ROW_ADDED},
       {SQL_ROW_ADDED, kOld, kOld}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Open(5, 3);
    SQLINTEGER v[3] = {1, 2, 3};
    ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)c.size_now, 0),
              SQL_SUCCESS);
    script_.statuses = c.answer;
    ASSERT_EQ(SetPos(0, c.op), SQL_SUCCESS) << State();
    EXPECT_EQ(status_, c.statuses);
    if (c.op == SQL_ADD) {
      EXPECT_EQ(script_.sent.cells[0].size(), size_t(c.size_now));
    }
  }
}

TEST_F(DxSetPos, UpdateSendsTheBoundValuesOfOneRowByType) {
  Open(3, 3);
  // Row-wise binding: one struct per rowset row.
  struct Row {
    SQLINTEGER i;
    SQLLEN li;
    char s[8];
    SQLLEN ls;
    SQLBIGINT big;
    SQLLEN lbig;
  } rows[3] = {};
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, &rows[0].i, 0, &rows[0].li), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, rows[0].s, 8, &rows[0].ls), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 3, SQL_C_SBIGINT, &rows[0].big, 0, &rows[0].lbig), SQL_SUCCESS);
  Row &r = rows[1];
  r.i = 42;
  r.li = 0;
  std::strcpy(r.s, "abcde");
  r.ls = SQL_NTS;
  r.big = 7;
  r.lbig = 8;
  script_.statuses = {SQL_ROW_UPDATED};
  const uint64_t paramset = stmt_->paramset_size;
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
  const Sent &s = script_.sent;
  EXPECT_EQ(s.row, 2);
  EXPECT_EQ(s.op, SQL_UPDATE);
  EXPECT_EQ(s.cols, (std::vector<uint16_t>{1, 2, 3}));
  ASSERT_EQ(s.types.size(), 3u);
  EXPECT_EQ(s.types[0], uint32_t(DS_INTEGER));
  EXPECT_EQ(s.types[1], uint32_t(DS_CHAR));
  EXPECT_EQ(s.widths[1], 17u) << "text cells hold at least 16 bytes and a terminator";
  EXPECT_EQ(s.types[2], uint32_t(DS_CHAR));
  EXPECT_EQ(s.widths[2], 32u);
  ASSERT_EQ(s.cells[0].size(), 1u);
  EXPECT_EQ(Int(s.cells[0][0].bytes), "42");
  EXPECT_EQ(Text(s.cells[1][0].bytes), "abcde");
  EXPECT_EQ(Text(s.cells[2][0].bytes), "7") << "the digits alone, as a parameter's";
  EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
  EXPECT_EQ(status_[0], 0xEEEE);
  EXPECT_EQ(stmt_->scs.rowset->status[1], SQL_ROW_UPDATED);
  EXPECT_EQ(stmt_->paramset_size, paramset) << "the application's paramset size stays";
  // A column marked SQL_COLUMN_IGNORE in the updated row is left out; the
  // same mark in another row does not count.
  r.ls = SQL_COLUMN_IGNORE;
  rows[2].li = SQL_COLUMN_IGNORE;
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.cols, (std::vector<uint16_t>{1, 3}));
  // A NULL.
  r.ls = SQL_NULL_DATA;
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.cells[1][0].ind, -1);
  // A read-only column never takes part.
  stmt_->col_descs[0].flags = (SQL_ATTR_READONLY + 1) << 4;
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.cols, (std::vector<uint16_t>{2, 3}));
}

// One column bound under each C type in turn, single row. Date-time text
// is read as its column's SQL type (from the column's description) takes
// it: an escape for a timestamp column is a timestamp structure, one for a
// time column with digits for its fraction a time cell that keeps it, one
// for a text column the text as written.
TEST_F(DxSetPos, CellsOfOtherCTypes) {
  Open(2, 1);
  SQL_NUMERIC_STRUCT num{};
  num.precision = 5;
  num.scale = 2;
  num.sign = 0;
  num.val[0] = 0x39;  // 12345 -> -123.45
  num.val[1] = 0x30;
  SQLLEN lnum = 0;
  char ts[] = "{ts '2024-02-29 13:14:15'}";
  char tm[] = "{t '13:14:15.25'}";
  SQLLEN lts = SQL_NTS;
  unsigned char bin[4] = {0, 1, 0, 2};
  SQLLEN lbin = 4;
  char text[24] = "read to the terminator";  // bound without a length pointer
  const struct {
    const char *what;
    SQLSMALLINT ctype;
    void *data;
    SQLLEN buflen;
    SQLLEN *len;
    int32_t sqltype;  // of the column (0: the text column described)
    uint32_t precision;
    int16_t scale;
    uint32_t type, width;
    std::string value;
  } cases[] = {
      {"numeric", SQL_C_NUMERIC, &num, sizeof num, &lnum, 0, 0, 0, DS_CHAR,
       uint32_t(kNumericTextMax), "-123.45"},
      {"timestamp escape", SQL_C_CHAR, ts, sizeof ts, &lts, SQL_TYPE_TIMESTAMP, 19, 0, DS_TIMESTAMP,
       16, ""},
      {"time escape with a fraction", SQL_C_CHAR, tm, sizeof tm, &lts, SQL_TYPE_TIME, 15, 6,
       DS_TIME, uint32_t(sizeof(DsTime)), ""},
      {"escape for a text column", SQL_C_CHAR, ts, sizeof ts, &lts, 0, 0, 0, DS_CHAR, 27,
       "{ts '2024-02-29 13:14:15'}"},
      {"binary", SQL_C_BINARY, bin, 4, &lbin, 0, 0, 0, DS_LONGBINARY, 16,
       std::string("\0\1\0\2", 4)},
      {"text without length", SQL_C_CHAR, text, sizeof text, nullptr, 0, 0, 0, DS_CHAR, 23,
       "read to the terminator"},
  };
  ColDesc &col = stmt_->col_descs[1];
  const ColDesc described = col;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    col = described;
    if (c.sqltype) {
      col.sql_type = c.sqltype;
      col.precision = c.precision;
      col.scale = c.scale;
    }
    ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(hstmt_, 2, c.ctype, c.data, c.buflen, c.len), SQL_SUCCESS);
    ASSERT_EQ(SetPos(1, SQL_UPDATE), SQL_SUCCESS) << State();
    const Sent &s = script_.sent;
    ASSERT_EQ(s.types.size(), 1u);
    EXPECT_EQ(s.types[0], c.type);
    EXPECT_EQ(s.widths[0], c.width);
    EXPECT_EQ(s.cells[0][0].ind, 0);
    if (c.type == DS_TIMESTAMP) {
      TIMESTAMP_STRUCT t;
      std::memcpy(&t, s.cells[0][0].bytes.data(), sizeof t);
      EXPECT_EQ(t.year, 2024);
      EXPECT_EQ(t.day, 29);
      EXPECT_EQ(t.second, 15);
    } else if (c.type == DS_TIME) {
      const DsTime t = ds_time_get(s.cells[0][0].bytes.data(), s.widths[0]);
      EXPECT_EQ(t.hour, 13);
      EXPECT_EQ(t.second, 15);
      EXPECT_EQ(t.fraction, 250000000u);
    } else if (c.type == DS_LONGBINARY) {
      EXPECT_EQ(s.cells[0][0].bytes, c.value);
    } else {
      EXPECT_EQ(Text(s.cells[0][0].bytes), c.value);
    }
  }
  col = described;
}

TEST_F(DxSetPos, AllRowsHonourTheRowOperationArrayAndTheBindOffset) {
  Open(3, 3);
  // Column-wise, moved by a bind offset of one row.
  SQLINTEGER v[4] = {0, 10, 20, 30};
  SQLLEN lv[4] = {0, 0, 0, 0};
  SQLLEN offset = sizeof(SQLINTEGER);
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, lv), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  // The length array moves by the same byte count: its entries stay
  // 0 wherever they are read.
  SQLUSMALLINT ops[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED};
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
  script_.statuses = {SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_ERROR};
  ASSERT_EQ(SetPos(0, SQL_UPDATE), SQL_SUCCESS) << State();
  const Sent &s = script_.sent;
  EXPECT_EQ(s.row, -2);
  ASSERT_EQ(s.cells.size(), 1u);
  ASSERT_EQ(s.cells[0].size(), 3u);
  EXPECT_EQ(Int(s.cells[0][0].bytes), "10");
  EXPECT_EQ(s.cells[0][1].ind, -4);
  EXPECT_EQ(Int(s.cells[0][2].bytes), "30");
  EXPECT_EQ(stmt_->scs.position, SCS_POS_ALL);
  EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
  EXPECT_EQ(status_[1], 0xEEEE) << "an ignored row keeps its old status";
  EXPECT_EQ(status_[2], SQL_ROW_ERROR);
  EXPECT_EQ(stmt_->scs.rowset->status[1], SQL_ROW_UPDATED);
  // Delete: one BIT column whose indicators carry the ignore marks.
  stmt_->scs.rowset->status[2] = SQL_ROW_SUCCESS;
  script_.statuses = {SQL_ROW_DELETED, SQL_ROW_SUCCESS, SQL_ROW_DELETED};
  stmt_->scs.position = 1;
  ASSERT_EQ(SetPos(0, SQL_DELETE), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.row, -2);
  EXPECT_EQ(script_.sent.types, (std::vector<uint32_t>{DS_BIT}));
  ASSERT_EQ(script_.sent.cells[0].size(), 3u);
  EXPECT_EQ(script_.sent.cells[0][0].ind, -1);
  EXPECT_EQ(script_.sent.cells[0][1].ind, -4);
  EXPECT_EQ(script_.sent.cells[0][2].ind, -1);
  EXPECT_EQ(status_[0], SQL_ROW_DELETED);
  EXPECT_EQ(status_[2], SQL_ROW_DELETED);
  // A single-row operation is not subject to the row operation array.
  stmt_->scs.rowset->status[1] = SQL_ROW_SUCCESS;
  script_.statuses = {SQL_ROW_UPDATED};
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.cells[0][0].ind, 0);
  EXPECT_EQ(Int(script_.sent.cells[0][0].bytes), "20");
  EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
}

// An update of every row: each row sets the columns of its own choice. A
// column takes part when a row the update acts on sets it; the rows that
// mark it SQL_COLUMN_IGNORE carry DS_SKIP_IND in its cell, whatever their
// buffers hold. Rows left alone (SQL_ROW_IGNORE) choose nothing.
TEST_F(DxSetPos, AllRowsUpdateCarriesEachRowsOwnColumns) {
  Open(3, 3);
  char s[3][8] = {"zz", "s2", "s3"}, t[3][8] = {"t1", "zz", "zz"};
  SQLINTEGER i[3] = {7, 8, 9};
  SQLLEN ls[3] = {SQL_COLUMN_IGNORE, SQL_NTS, SQL_NULL_DATA};
  SQLLEN lt[3] = {SQL_NTS, SQL_COLUMN_IGNORE, SQL_COLUMN_IGNORE};
  SQLLEN li[3] = {SQL_COLUMN_IGNORE, SQL_COLUMN_IGNORE, 0};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, i, 0, li), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, s, 8, ls), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 3, SQL_C_CHAR, t, 8, lt), SQL_SUCCESS);
  SQLUSMALLINT ops[3] = {SQL_ROW_PROCEED, SQL_ROW_PROCEED, SQL_ROW_PROCEED};
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
  script_.statuses = {SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_UPDATED};
  const int16_t skip = DS_SKIP_IND;
  static_assert(DS_SKIP_IND == -5, "the marker the cursor library reads");
  // {column list, then per listed column the indicators of the three rows}
  const struct {
    const char *what;
    SQLUSMALLINT row3;  // the third row's operation
    std::vector<uint16_t> cols;
    std::vector<std::vector<int16_t>> inds;
  } cases[] = {
      {"every row its own",
       SQL_ROW_PROCEED,
       {1, 2, 3},
       {{skip, skip, 0}, {skip, 0, -1}, {0, skip, skip}}},
      // Left alone, the third row no longer sets column 1: no row does.
      {"a row left alone chooses nothing", SQL_ROW_IGNORE, {2, 3}, {{skip, 0, -4}, {0, skip, -4}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ops[2] = c.row3;
    for (int r = 0; r < 3; ++r) stmt_->scs.rowset->status[r] = SQL_ROW_SUCCESS;
    stmt_->scs.position = 1;
    ASSERT_EQ(SetPos(0, SQL_UPDATE), SQL_SUCCESS) << State();
    const Sent &sent = script_.sent;
    EXPECT_EQ(sent.cols, c.cols);
    ASSERT_EQ(sent.cells.size(), c.cols.size());
    for (size_t k = 0; k < c.cols.size(); ++k)
      for (int r = 0; r < 3; ++r)
        EXPECT_EQ(sent.cells[k][size_t(r)].ind, c.inds[k][size_t(r)]) << k << " " << r;
  }
  // The values of the rows that set a column, never a skipped buffer's.
  EXPECT_EQ(Text(script_.sent.cells[0][1].bytes), "s2");
  EXPECT_EQ(Text(script_.sent.cells[0][0].bytes), "");
  EXPECT_EQ(Text(script_.sent.cells[1][0].bytes), "t1");
  EXPECT_EQ(Text(script_.sent.cells[1][1].bytes), "");
  // A single row sets only what it does not ignore; no other row counts.
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.cols, (std::vector<uint16_t>{2}));
  // No column to set in any row: 21S02, and the agent is not asked.
  script_.sent = Sent{};
  for (int r = 0; r < 3; ++r) ls[r] = lt[r] = SQL_COLUMN_IGNORE;
  EXPECT_EQ(SetPos(2, SQL_UPDATE), SQL_ERROR);
  EXPECT_EQ(State(), "21S02");
  stmt_->scs.position = 1;
  EXPECT_EQ(SetPos(0, SQL_UPDATE), SQL_ERROR);
  EXPECT_EQ(State(), "21S02");
  EXPECT_EQ(script_.sent.calls, 0);
}

TEST_F(DxSetPos, AgentAnswersAndAddBeyondTheRowset) {
  Open(3, 3);
  SQLINTEGER v[4] = {1, 2, 3, 99};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, nullptr), SQL_SUCCESS);
  // The statuses the agent hands out come with its answer, whatever it
  // is: a row left as it was (ODBC 3 names both answers 01001, a warning),
  // a row in error (the row's own failure, SQL_ERROR). A failure of the
  // whole operation comes without statuses.
  const struct {
    int32_t answer;
    SQLUSMALLINT op;
    bool statuses;
    SQLRETURN rc;
    const char *state;
  } cases[] = {
      {92, SQL_UPDATE, true, SQL_SUCCESS_WITH_INFO, "01001"},
      {91, SQL_UPDATE, true, SQL_SUCCESS_WITH_INFO, "01001"},
      {91, SQL_DELETE, true, SQL_SUCCESS_WITH_INFO, "01001"},
      {92, SQL_DELETE, true, SQL_SUCCESS_WITH_INFO, "01001"},
      {15, SQL_UPDATE, true, SQL_ERROR, "HY000"},
      {15, SQL_DELETE, true, SQL_ERROR, "HY000"},
      {15, SQL_UPDATE, false, SQL_ERROR, "HY000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.answer) + " op " + std::to_string(c.op));
    status_[0] = 0xEEEE;
    stmt_->scs.rowset->status[0] = SQL_ROW_SUCCESS;
    script_.answer = c.answer;
    script_.statuses.clear();
    if (c.statuses) script_.statuses = {SQL_ROW_ERROR};
    EXPECT_EQ(SetPos(1, c.op), c.rc);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(status_[0], c.statuses ? SQL_ROW_ERROR : 0xEEEE);
  }
  // SQL_ADD from row 4 of buffers bound one row larger than the rowset:
  // its values, no statuses spread, the position unchanged.
  script_.answer = 0;
  script_.statuses = {SQL_ROW_ADDED};
  stmt_->scs.position = 2;
  ASSERT_EQ(SetPos(4, SQL_ADD), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.row, 4);
  EXPECT_EQ(Int(script_.sent.cells[0][0].bytes), "99");
  EXPECT_EQ(stmt_->scs.position, 2);
  EXPECT_EQ(status_[0], 0xEEEE);
  // No bound column to take values from.
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_EQ(SetPos(1, SQL_ADD), SQL_ERROR);
  EXPECT_EQ(State(), "21S02");
}

// After a change of rows the rows-fetched buffer holds the rows the
// operation affected, as the agent counts them: two for three rows updated
// with one refused, none when the only row failed, the rows added by
// SQLBulkOperations(SQL_ADD). A failure of the whole operation, a position
// and a refresh leave it as it was.
TEST_F(DxSetPos, TheRowsFetchedBufferHoldsTheRowsTheChangeAffected) {
  Open(3, 3);
  SQLINTEGER v[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, nullptr), SQL_SUCCESS);
  SQLULEN fetched = 77;
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  const struct {
    const char *what;
    SQLSETPOSIROW row;
    SQLUSMALLINT op;
    int32_t answer, affected;
    std::vector<uint16_t> statuses;
    SQLRETURN rc;
    SQLULEN fetched;
  } cases[] = {
      {"every row, one refused", 0, SQL_UPDATE, 81, 2,
       std::vector<uint16_t>{SQL_ROW_UPDATED, SQL_ROW_ERROR, SQL_ROW_UPDATED},
       SQL_SUCCESS_WITH_INFO, 2},
      {"the only row failed", 2, SQL_DELETE, 15, 0, std::vector<uint16_t>{SQL_ROW_ERROR}, SQL_ERROR,
       0},
      {"a failure of the whole operation", 2, SQL_UPDATE, 15, 5, std::vector<uint16_t>{}, SQL_ERROR,
       77},
      {"a position", 2, SQL_POSITION, 0, 5, std::vector<uint16_t>{}, SQL_SUCCESS, 77},
      {"a refresh", 0, SQL_REFRESH, 0, 5, std::vector<uint16_t>{}, SQL_SUCCESS, 77},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fetched = 77;
    script_.answer = c.answer;
    script_.statuses = c.statuses;
    agent_.Option(DRV_OPT_ROW_COUNT, c.affected);
    stmt_->scs.position = 1;
    for (int i = 0; i < 3; ++i) stmt_->scs.rowset->status[i] = SQL_ROW_SUCCESS;
    EXPECT_EQ(SetPos(c.row, c.op), c.rc) << State();
    EXPECT_EQ(fetched, c.fetched);
  }
  // Two of three rows added.
  fetched = 77;
  script_.answer = 81;
  script_.statuses = {SQL_ROW_ADDED, SQL_ROW_ERROR, SQL_ROW_ADDED};
  agent_.Option(DRV_OPT_ROW_COUNT, 2);
  EXPECT_EQ(SQLBulkOperations(hstmt_, SQL_ADD), SQL_SUCCESS_WITH_INFO) << State();
  EXPECT_EQ(fetched, 2u);
}

TEST_F(DxSetPos, ValuesSentAtExecution) {
  Open(3, 3);
  char s[3][8] = {"", "", ""};
  SQLLEN ls[3] = {0, SQL_LEN_DATA_AT_EXEC(0), 0};
  char t[3][8] = {"x", "y", "z"};
  SQLLEN lt[3] = {SQL_NTS, SQL_DATA_AT_EXEC, SQL_NTS};
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, s, 8, ls), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 3, SQL_C_CHAR, t, 8, lt), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "a", 1), SQL_ERROR);
  EXPECT_EQ(State(), "HY010") << "nothing waits for data";
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_NEED_DATA);
  EXPECT_EQ(script_.sent.calls, 0);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, s[1]) << "the token is the column's buffer of the row";
  ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "long ", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "value sent in pieces", 20), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, t[1]);
  ASSERT_EQ(SQLPutData(hstmt_, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
  script_.statuses = {SQL_ROW_UPDATED};
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  const Sent &sent = script_.sent;
  EXPECT_EQ(sent.row, 2);
  EXPECT_EQ(sent.cols, (std::vector<uint16_t>{2, 3}));
  EXPECT_EQ(sent.widths[0], 26u);
  EXPECT_EQ(Text(sent.cells[0][0].bytes), "long value sent in pieces");
  EXPECT_EQ(sent.cells[1][0].ind, -1) << "SQL_NULL_DATA sent as the value";
  EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
  EXPECT_EQ(stmt_->dae_state, 0);
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
  // Every row: the values are asked row by row; a value for which nothing
  // was sent is empty.
  lt[1] = SQL_NTS;
  ls[0] = SQL_DATA_AT_EXEC;
  stmt_->scs.position = 1;
  ASSERT_EQ(SetPos(0, SQL_UPDATE), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, s[0]);
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, s[1]);
  ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "b", 1), SQL_SUCCESS);
  script_.statuses = {0, 0, 0};
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.cells[0][0].ind, 0);
  EXPECT_EQ(Text(script_.sent.cells[0][0].bytes), "");
  EXPECT_EQ(Text(script_.sent.cells[0][1].bytes), "b");
  EXPECT_EQ(Text(script_.sent.cells[1][1].bytes), "y");
  // Closing the cursor ends a pass under way.
  ASSERT_EQ(SetPos(0, SQL_UPDATE), SQL_NEED_DATA);
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
}

class DxBulk : public DxSetPos {
 protected:
  // Bookmarks bound column-wise as 8-byte values.
  void Bookmarks(std::vector<int64_t> marks) {
    marks_ = std::move(marks);
    ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)marks_.size(), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(hstmt_, 0, SQL_C_VARBOOKMARK, marks_.data(), 8, nullptr), SQL_SUCCESS)
        << State();
  }

 public:
  std::vector<int64_t> marks_;
};

TEST_F(DxBulk, ChecksOfBulkOperations) {
  const struct {
    const char *what;
    std::function<void(DxBulk *)> arrange;
    SQLSMALLINT op;
    SQLRETURN rc;
    const char *state;
  } cases[] = {
      {"dynamic cursor", [](DxBulk *t) { t->stmt_->scs.cursor_type = SCS_DYNAMIC; }, SQL_ADD,
       SQL_ERROR, "IM924"},
      {"mixed cursor",
       [](DxBulk *t) {
         t->stmt_->scs.cursor_type = SCS_KEYSET;
         t->stmt_->scs.keyset_size = 10;
       },
       SQL_DELETE_BY_BOOKMARK, SQL_ERROR, "IM924"},
      {"unknown operation", nullptr, 99, SQL_ERROR, "HY092"},
      {"bookmarks off", [](DxBulk *t) { t->stmt_->scs.use_bookmarks = SQL_UB_OFF; },
       SQL_DELETE_BY_BOOKMARK, SQL_ERROR, "HY092"},
      {"read-only update", [](DxBulk *t) { t->stmt_->scs.concurrency = SQL_CONCUR_READ_ONLY; },
       SQL_UPDATE_BY_BOOKMARK, SQL_ERROR, "HY092"},
      {"read-only add, no cursor",
       [](DxBulk *t) {
         t->stmt_->scs.concurrency = SQL_CONCUR_READ_ONLY;
         t->stmt_->flags &= uint16_t(~STMT_RESULT_OPEN);
       },
       SQL_ADD, SQL_ERROR, "HY092"},
      {"no rows", [](DxBulk *t) { t->stmt_->ard->array_size = 0; }, SQL_DELETE_BY_BOOKMARK,
       SQL_SUCCESS, "none"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Open(30, 3, 21);
    Bookmarks({21, 23, 22});
    if (c.arrange) c.arrange(this);
    script_.sent = Sent{};
    EXPECT_EQ(SQLBulkOperations(hstmt_, c.op), c.rc);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(script_.sent.calls, 0);
  }
}

TEST_F(DxBulk, DeleteFetchAndUpdateByBookmark) {
  Open(30, 3, 21);
  Bookmarks({23, 21});
  SQLINTEGER v[3] = {};
  SQLLEN lv[3] = {};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, lv), SQL_SUCCESS);
  SQLULEN done = 0;
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, &done, 0), SQL_SUCCESS);
  script_.statuses = {SQL_ROW_DELETED, SQL_ROW_DELETED};
  // The rows the agent says the operation changed.
  agent_.Option(DRV_OPT_ROW_COUNT, 2);
  ASSERT_EQ(SQLBulkOperations(hstmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.op, SQL_DELETE_BY_BOOKMARK);
  EXPECT_EQ(script_.sent.bookmarks, (std::vector<int32_t>{23, 21}));
  EXPECT_FALSE(script_.sent.dataset);
  EXPECT_EQ(status_[0], SQL_ROW_DELETED);
  EXPECT_EQ(status_[1], SQL_ROW_DELETED);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(stmt_->scs.first_row, SCS_FIRST_UNKNOWN);
  // The first row is unknown after a bulk operation until the next fetch;
  // the next operation needs no fetch, and bookmarks of rows outside the
  // rowset fetched last go to the agent as they are (whether they name
  // rows of the result is for it to say).
  script_.sent = Sent{};
  script_.statuses = {SQL_ROW_DELETED, SQL_ROW_DELETED};
  ASSERT_EQ(SQLBulkOperations(hstmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.bookmarks, (std::vector<int32_t>{23, 21}));
  EXPECT_EQ(stmt_->scs.first_row, SCS_FIRST_UNKNOWN);
  Bookmarks({24, 2});
  script_.sent = Sent{};
  ASSERT_EQ(SQLBulkOperations(hstmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.bookmarks, (std::vector<int32_t>{24, 2}));
  Bookmarks({23, 21});

  // Fetch by bookmark: the agent's rows replace the rowset and reach the
  // bound buffers; no status array from the agent marks every row in error.
  stmt_->scs.first_row = 21;
  RowBlock *rb = nullptr;
  ASSERT_EQ(RowBlockNew(&rb, 2), 0);
  agent_.next = 22;
  ASSERT_EQ(agent_.FetchInto(2, rb->rows), 0);
  rb->status[0] = rb->status[1] = SQL_ROW_SUCCESS;
  script_.fetched = rb;
  script_.statuses = {};
  ASSERT_EQ(SQLBulkOperations(hstmt_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(stmt_->scs.rowset, rb);
  EXPECT_EQ(v[0], 23);
  EXPECT_EQ(v[1], 24);
  EXPECT_EQ(status_[0], SQL_ROW_ERROR);
  EXPECT_EQ(status_[1], SQL_ROW_ERROR);

  // Update by bookmark: the bound values of every row, the bound columns
  // listed; the agent's warning is the result.
  stmt_->scs.first_row = 21;
  v[0] = 7;
  v[1] = 8;
  lv[1] = SQL_NULL_DATA;
  script_.statuses = {SQL_ROW_UPDATED, SQL_ROW_UPDATED};
  script_.answer = 92;
  EXPECT_EQ(SQLBulkOperations(hstmt_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01001");
  EXPECT_EQ(script_.sent.op, SQL_UPDATE_BY_BOOKMARK);
  EXPECT_EQ(script_.sent.cols, (std::vector<uint16_t>{1}));
  ASSERT_EQ(script_.sent.cells[0].size(), 2u);
  EXPECT_EQ(Int(script_.sent.cells[0][0].bytes), "7");
  EXPECT_EQ(script_.sent.cells[0][1].ind, -1);
  EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
  // No row sets a column: 21S02, no value asked for, the agent not asked.
  script_.sent = Sent{};
  lv[0] = lv[1] = SQL_COLUMN_IGNORE;
  EXPECT_EQ(SQLBulkOperations(hstmt_, SQL_UPDATE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "21S02");
  EXPECT_EQ(script_.sent.calls, 0);
  EXPECT_EQ(stmt_->dae_state, 0);
}

// Bookmarks are read as the bookmark column is bound, at its stride: 4-byte
// fixed ones, 16-byte binary ones (their first 8 bytes); a value no
// bookmark can have goes as 0, which names no row.
TEST_F(DxBulk, BookmarksAreReadAtTheirWidth) {
  Open(30, 3, 21);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
            SQL_SUCCESS);
  uint32_t fixed[3] = {22, 0, 23};
  ASSERT_EQ(SQLBindCol(hstmt_, 0, SQL_C_ULONG, fixed, 0, nullptr), SQL_SUCCESS);
  script_.statuses = {0, 0, 0};
  ASSERT_EQ(SQLBulkOperations(hstmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.bookmarks, (std::vector<int32_t>{22, 0, 23}));
  int64_t wide[3][2] = {{21, -1}, {int64_t(1) << 32 | 3, 0}, {-5, 0}};
  ASSERT_EQ(SQLBindCol(hstmt_, 0, SQL_C_VARBOOKMARK, wide, 16, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBulkOperations(hstmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.bookmarks, (std::vector<int32_t>{21, 0, 0}));
}

// A fetch by bookmark some of whose bookmarks name no row: the agent's
// rows still reach the buffers, its statuses tell which rows failed, and
// its messages are the call's warning.
TEST_F(DxBulk, FetchWithRowsInErrorDeliversTheOthers) {
  Open(30, 3, 21);
  Bookmarks({22, 99});
  SQLINTEGER v[3] = {-1, -1, -1};
  SQLLEN lv[3] = {};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, lv), SQL_SUCCESS);
  RowBlock *rb = nullptr;
  ASSERT_EQ(RowBlockNew(&rb, 2), 0);
  agent_.next = 22;
  ASSERT_EQ(agent_.FetchInto(2, rb->rows), 0);
  rb->status[0] = SQL_ROW_SUCCESS;
  rb->status[1] = SQL_ROW_ERROR;
  script_.fetched = rb;
  script_.statuses = {SQL_ROW_SUCCESS, SQL_ROW_ERROR};
  script_.answer = E_ROW_ERROR;
  EXPECT_EQ(SQLBulkOperations(hstmt_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(stmt_->scs.rowset, rb);
  EXPECT_EQ(v[0], 23);
  EXPECT_EQ(v[1], -1);
  EXPECT_EQ(status_[0], SQL_ROW_SUCCESS);
  EXPECT_EQ(status_[1], SQL_ROW_ERROR);
  // Without rows the answer is the failure.
  script_.answer = E_BAD_BOOKMARK;
  script_.statuses = {SQL_ROW_ERROR, SQL_ROW_ERROR};
  EXPECT_EQ(SQLBulkOperations(hstmt_, SQL_FETCH_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "HY111");
}

TEST_F(DxBulk, BookmarksAreEightBytesAtTheRowStrideAndAddIsSetPos) {
  Open(30, 3, 21);
  struct Row {
    int64_t mark;
    SQLINTEGER v;
    SQLLEN lv;
  } rows[3] = {{22, 5, 0}, {21, 6, 0}, {23, 7, 0}};
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 0, SQL_C_VARBOOKMARK, &rows[0].mark, 8, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, &rows[0].v, 0, &rows[0].lv), SQL_SUCCESS);
  script_.statuses = {0, 0, 0};
  ASSERT_EQ(SQLBulkOperations(hstmt_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.bookmarks, (std::vector<int32_t>{22, 21, 23}));
  // SQL_ADD is SQLSetPos on every row with SQL_ADD, bookmarks or not.
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_OFF, 0), SQL_SUCCESS);
  script_.statuses = {SQL_ROW_ADDED, SQL_ROW_ADDED, SQL_ROW_ADDED};
  ASSERT_EQ(SQLBulkOperations(hstmt_, SQL_ADD), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.op, SQL_ADD);
  EXPECT_EQ(script_.sent.row, -2);
  EXPECT_EQ(script_.sent.cols, (std::vector<uint16_t>{1}));
  EXPECT_EQ(Int(script_.sent.cells[0][2].bytes), "7");
  EXPECT_EQ(status_[2], SQL_ROW_ADDED);
}

// An agent that collects values sent at execution itself (cn_hasV2DAE).
struct CollectingScript {
  std::vector<std::pair<int32_t, int32_t>> asks;  // (list index, row) still to ask
  std::vector<std::string> pieces;
  std::vector<uint32_t> piece_types;
};
class DxSetPosAgentCollects : public DxSetPos {
 protected:
  void SetUp() override {
    DxSetPos::SetUp();
    // While collecting_.asks has values to ask for, SQLSetPos's operation asks for
    // data and DRV_ParamData names them one by one; then DRV_ParamData
    // answers as the operation would have. DRV_PutData keeps every piece.
    agent_.On(&DRV_OpTable::DRV_SetPos,
              [this](DRV_Handle, int32_t row, uint16_t op, uint16_t, uint16_t **statuses,
                     int32_t *answered, Dataset *values, const uint16_t *cols, uint16_t count) {
                Keep(row, op, values, cols, count);
                if (!collecting_.asks.empty()) return int32_t(E_NEED_DATA);
                if (statuses) *statuses = AnswerStatuses();
                if (answered) *answered = int32_t(script_.statuses.size());
                return script_.answer;
              });
    agent_.On(&DRV_OpTable::DRV_ParamData,
              [this](DRV_Handle, int32_t *item, int32_t *row, uint16_t **statuses, void **) {
                if (collecting_.asks.empty()) {
                  if (statuses) *statuses = AnswerStatuses();
                  return script_.answer;
                }
                *item = collecting_.asks.front().first;
                *row = collecting_.asks.front().second;
                collecting_.asks.erase(collecting_.asks.begin());
                return int32_t(E_NEED_DATA);
              });
    agent_.On(&DRV_OpTable::DRV_PutData,
              [this](DRV_Handle, uint32_t type, int16_t null_flag, const void *buf, uint32_t size) {
                collecting_.pieces.push_back(
                    null_flag ? "NULL" : std::string(static_cast<const char *>(buf), size));
                collecting_.piece_types.push_back(type);
                return 0;
              });
    conn_->cn_hasV2DAE = 1;
  }
  CollectingScript collecting_;
};

TEST_F(DxSetPosAgentCollects, UpdateLeavesValuesSentAtExecutionToTheAgent) {
  Open(3, 3);
  // Column 3 is bound before column 2: the agent names a value by its
  // place in the operation's column list, not by its bound column's place.
  char t[3][8] = {"x", "{d '20", "z"};
  SQLLEN lt[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
  char s[3][8] = {"", "", ""};
  SQLLEN ls[3] = {0, SQL_DATA_AT_EXEC, 0};
  ASSERT_EQ(SQLBindCol(hstmt_, 3, SQL_C_CHAR, t, 8, lt), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, s, 8, ls), SQL_SUCCESS);
  collecting_.asks = {{1, 0}};
  ASSERT_EQ(SetPos(2, SQL_UPDATE), SQL_NEED_DATA) << State();
  {
    const Sent &sent = script_.sent;
    EXPECT_EQ(sent.row, 2);
    EXPECT_EQ(sent.cols, (std::vector<uint16_t>{3, 2}));
    ASSERT_EQ(sent.cells.size(), 2u);
    EXPECT_EQ(sent.types[0], uint32_t(DS_CHAR));
    EXPECT_EQ(sent.widths[0], 7u) << "as long as the longest value and a terminator";
    EXPECT_EQ(Text(sent.cells[0][0].bytes), "{d '20") << "text stays text";
    EXPECT_EQ(sent.cells[1][0].ind, -2) << "the agent asks for it";
  }
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA) << State();
  EXPECT_EQ(token, s[1]) << "column 2's buffer of the operation's row";
  ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "new", SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) " one", 4), SQL_SUCCESS) << State();
  script_.statuses = {SQL_ROW_UPDATED};
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(collecting_.pieces, (std::vector<std::string>{"new", " one"}));
  EXPECT_EQ(collecting_.piece_types, (std::vector<uint32_t>{DS_CHAR, DS_CHAR}));
  EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
  EXPECT_EQ(stmt_->scs.rowset->status[1], SQL_ROW_UPDATED);
  EXPECT_EQ(stmt_->dae_state, 0);
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
}

TEST_F(DxSetPosAgentCollects, AnswersWithoutAskingAndTheOtherOperations) {
  Open(3, 3);
  SQLINTEGER v[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, nullptr), SQL_SUCCESS);
  const struct {
    int32_t answer;
    SQLRETURN rc;
    const char *state;
    SQLUSMALLINT status;  // 0xEEEE: the agent hands out none
  } cases[] = {
      {0, SQL_SUCCESS, "none", SQL_ROW_UPDATED},
      {92, SQL_SUCCESS_WITH_INFO, "01001", SQL_ROW_UPDATED},
      {15, SQL_ERROR, "HY000", SQL_ROW_ERROR},
      {15, SQL_ERROR, "HY000", 0xEEEE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    status_[0] = 0xEEEE;
    stmt_->scs.rowset->status[0] = SQL_ROW_SUCCESS;
    script_.answer = c.answer;
    script_.statuses.clear();
    if (c.status != 0xEEEE) script_.statuses = {c.status};
    EXPECT_EQ(SetPos(1, SQL_UPDATE), c.rc);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(status_[0], c.status);
    EXPECT_EQ(Int(script_.sent.cells[0][0].bytes), "1");
    EXPECT_EQ(stmt_->setpos_statuses, nullptr) << "freed when the operation ends";
  }
  // Delete, position and refresh go as they go for any agent.
  script_.answer = 0;
  script_.statuses = {SQL_ROW_DELETED};
  ASSERT_EQ(SetPos(3, SQL_DELETE), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.op, SQL_DELETE);
  EXPECT_EQ(status_[2], SQL_ROW_DELETED);
  ASSERT_EQ(SetPos(2, SQL_POSITION), SQL_SUCCESS) << State();
  EXPECT_EQ(stmt_->scs.position, 2);
  EXPECT_EQ(SetPos(3, SQL_REFRESH), SQL_ERROR) << "the deleted row";
  EXPECT_EQ(State(), "HY109");
  // A lock stays refused before anything else.
  EXPECT_EQ(SetPos(1, SQL_UPDATE, SQL_LOCK_EXCLUSIVE), SQL_ERROR);
  EXPECT_EQ(State(), "HYC00");
}

// Statuses the agent answers when the values are in (SQLParamData) are one
// per row sent: rows added after the rowset size went down are fewer than
// the rows fetched.
TEST_F(DxSetPosAgentCollects, StatusesOfTheLastStepAreOnePerRowSent) {
  Open(5, 3);
  SQLINTEGER v[3] = {1, 2, 3};
  SQLLEN lv[3] = {SQL_DATA_AT_EXEC, 0, 0};
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, v, 4, lv), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
  collecting_.asks = {{0, 0}};
  ASSERT_EQ(SetPos(0, SQL_ADD), SQL_NEED_DATA) << State();
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA) << State();
  SQLINTEGER value = 9;
  ASSERT_EQ(SQLPutData(hstmt_, &value, sizeof value), SQL_SUCCESS) << State();
  script_.statuses = {SQL_ROW_ADDED};
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(status_, (std::vector<SQLUSMALLINT>{SQL_ROW_ADDED, 0xEEEE, 0xEEEE}));
}

// A bulk update's values are gathered by data exchange; the agent still
// collects those of the statement's next positioned update, and of the
// connection's other statements.
TEST_F(DxSetPosAgentCollects, BulkUpdateGathersItsOwnValuesOnly) {
  Open(30, 3, 21);
  int64_t marks[2] = {21, 22};
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 0, SQL_C_VARBOOKMARK, marks, 8, nullptr), SQL_SUCCESS);
  char s[2][8] = {"", ""};
  SQLLEN ls[2] = {SQL_DATA_AT_EXEC, 0};
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, s, 8, ls), SQL_SUCCESS);
  ASSERT_EQ(SQLBulkOperations(hstmt_, SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << State();
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA) << State();
  EXPECT_EQ(token, s[0]);
  ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "bulk", SQL_NTS), SQL_SUCCESS) << State();
  script_.statuses = {SQL_ROW_UPDATED, SQL_ROW_UPDATED};
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(script_.sent.op, SQL_UPDATE_BY_BOOKMARK);
  EXPECT_EQ(Text(script_.sent.cells[0][0].bytes), "bulk");
  EXPECT_TRUE(collecting_.pieces.empty());
  EXPECT_EQ(conn_->cn_hasV2DAE, 1) << "the connection's agent still collects";
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR) << "nothing under way";
  EXPECT_EQ(State(), "HY010");
  // The next positioned update leaves its value to the agent again.
  collecting_.asks = {{0, 0}};
  ASSERT_EQ(SetPos(1, SQL_UPDATE), SQL_NEED_DATA) << State();
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA) << State();
  EXPECT_EQ(token, s[0]);
  ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "one", SQL_NTS), SQL_SUCCESS) << State();
  script_.statuses = {SQL_ROW_UPDATED};
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(collecting_.pieces, (std::vector<std::string>{"one"}));
}

}  // namespace
