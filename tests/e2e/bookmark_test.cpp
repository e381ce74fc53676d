// Bookmarks through unixODBC, both libraries, on static and keyset-driven
// cursors: bookmark arrays of every width an application binds (the fixed
// 4-byte bookmark, 8-byte integers, binary bookmarks of 8 and 16 bytes),
// column-wise and row-wise behind a bind offset, are written by fetches and
// read back by SQL_FETCH_BOOKMARK and SQLBulkOperations at the
// application's own stride; the server shows that exactly the named rows
// changed.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;

// How the application binds its bookmarks: C type and buffer length, the
// bytes each bookmark takes in its buffers and the length the driver
// reports for it.
struct Width {
  const char *name;
  SQLSMALLINT ctype;
  SQLLEN buflen;
  SQLLEN width;
  SQLLEN length;
};
const Width kWidths[] = {
    {"fixed 4", SQL_C_ULONG, 4, 4, 4},
    {"integer 8", SQL_C_UBIGINT, 8, 8, 8},
    {"binary 8", SQL_C_VARBOOKMARK, 8, 8, 8},
    {"binary 16", SQL_C_VARBOOKMARK, 16, 16, 8},
};

constexpr unsigned char kUntouched = 0xAB;
constexpr int kMaxRows = 5;

// The application's buffers for the bookmark column, column 1 (id) and
// column 2 (name, 16 bytes) of a rowset of up to kMaxRows rows, bound
// column-wise, or row-wise behind a bind offset: every byte starts as
// kUntouched.
class Buffers {
 public:
  Buffers(const Width &w, bool row_wise) : w_(w), row_wise_(row_wise) {
    row_size_ = ((w.width + 7) / 8) * 8 + 4 * sizeof(SQLLEN) + kNameSize + sizeof(SQLLEN);
    mem_.assign(size_t(kOffset + kMaxRows * row_size_), kUntouched);
  }
  // Binds both columns (and, row-wise, the row size and the offset).
  std::string Bind(SQLHSTMT s) {
    SQLULEN bind_type = row_wise_ ? SQLULEN(row_size_) : SQL_BIND_BY_COLUMN;
    if (SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)bind_type, 0) != SQL_SUCCESS)
      return "bind type";
    if (row_wise_ && SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset_, 0) != SQL_SUCCESS)
      return "bind offset";
    if (SQLBindCol(s, 0, w_.ctype, Addr(kMark, -1), w_.buflen, Len(kMark, -1)) != SQL_SUCCESS)
      return "bookmark column: " + kortest::state_of(SQL_HANDLE_STMT, s);
    if (SQLBindCol(s, 1, SQL_C_SLONG, Addr(kId, -1), 0, Len(kId, -1)) != SQL_SUCCESS)
      return "id column";
    return "";
  }
  // Binds column 2 too.
  std::string BindName(SQLHSTMT s) {
    if (SQLBindCol(s, 2, SQL_C_CHAR, Addr(kName, -1), kNameSize, Len(kName, -1)) != SQL_SUCCESS)
      return "name column";
    return "";
  }
  // The bookmark of row i as the application reads it.
  int64_t Mark(int i) {
    if (w_.ctype == SQL_C_ULONG) {
      uint32_t v;
      std::memcpy(&v, Addr(kMark, i), 4);
      return v;
    }
    int64_t v;
    std::memcpy(&v, Addr(kMark, i), 8);
    return v;
  }
  // Row i's bookmark bytes, as saved by an application to use later.
  std::vector<unsigned char> Saved(int i) {
    const unsigned char *p = static_cast<unsigned char *>(Addr(kMark, i));
    return std::vector<unsigned char>(p, p + w_.width);
  }
  void Put(int i, const std::vector<unsigned char> &mark) {
    std::memcpy(Addr(kMark, i), mark.data(), mark.size());
  }
  SQLLEN MarkLen(int i) { return Load<SQLLEN>(Len(kMark, i)); }
  SQLINTEGER Id(int i) { return Load<SQLINTEGER>(Addr(kId, i)); }
  std::string Name(int i) { return static_cast<const char *>(Addr(kName, i)); }
  // Row i's bookmark slot and length all kUntouched again.
  void Blank(int i) {
    std::memset(Addr(kMark, i), kUntouched, size_t(w_.width));
    std::memset(Len(kMark, i), kUntouched, sizeof(SQLLEN));
  }
  // Row i's values for a change: the id (or its length alone: SQL_NULL_DATA,
  // SQL_COLUMN_IGNORE) and the name (null: SQL_COLUMN_IGNORE).
  void Values(int i, SQLINTEGER id, SQLLEN id_len, const char *name) {
    std::memcpy(Addr(kId, i), &id, sizeof id);
    std::memcpy(Len(kId, i), &id_len, sizeof id_len);
    const SQLLEN name_len = name ? SQL_NTS : SQL_COLUMN_IGNORE;
    if (name) std::snprintf(static_cast<char *>(Addr(kName, i)), kNameSize, "%s", name);
    std::memcpy(Len(kName, i), &name_len, sizeof name_len);
  }
  // Whether the bytes of row i's bookmark slot past the bookmark's length
  // are as they were.
  bool SlotTailUntouched(int i) {
    const unsigned char *p = static_cast<unsigned char *>(Addr(kMark, i));
    for (SQLLEN b = w_.length; b < w_.width; b++)
      if (p[b] != kUntouched) return false;
    return true;
  }

 private:
  enum Part { kMark, kId, kName };
  static constexpr SQLLEN kOffset = 64;
  static constexpr SQLLEN kNameSize = 16;
  template <typename T>
  static T Load(const void *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  // Row i's value of a part; row -1 is the address bound (row 0 before the
  // bind offset).
  void *Addr(Part part, int i) {
    const SQLLEN slot = ((w_.width + 7) / 8) * 8;
    if (row_wise_) {
      const SQLLEN at = i < 0 ? 0 : kOffset + i * row_size_;
      const SQLLEN in_row = part == kMark ? 0
                            : part == kId ? slot + sizeof(SQLLEN)
                                          : slot + 3 * sizeof(SQLLEN);
      return mem_.data() + at + in_row;
    }
    const SQLLEN row = i < 0 ? 0 : i;
    if (part == kMark) return mem_.data() + row * w_.width;
    if (part == kName) return names_[row];
    return ids_ + row;
  }
  SQLLEN *Len(Part part, int i) {
    const SQLLEN slot = ((w_.width + 7) / 8) * 8;
    if (row_wise_) {
      const SQLLEN at = i < 0 ? 0 : kOffset + i * row_size_;
      const SQLLEN in_row = part == kMark ? slot
                            : part == kId ? slot + 2 * sizeof(SQLLEN)
                                          : slot + 3 * sizeof(SQLLEN) + kNameSize;
      return reinterpret_cast<SQLLEN *>(mem_.data() + at + in_row);
    }
    const SQLLEN row = i < 0 ? 0 : i;
    return (part == kMark ? mark_lens_ : part == kId ? id_lens_ : name_lens_) + row;
  }

  Width w_;
  bool row_wise_;
  SQLLEN row_size_ = 0;
  SQLLEN offset_ = kOffset;
  std::vector<unsigned char> mem_;
  SQLINTEGER ids_[kMaxRows] = {};
  SQLLEN id_lens_[kMaxRows] = {};
  SQLLEN mark_lens_[kMaxRows] = {};
  char names_[kMaxRows][kNameSize] = {};
  SQLLEN name_lens_[kMaxRows] = {};
};

class Bookmarks : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override {
    table_ = "kortest.bookmarks_" + GetParam().name + "_" + std::to_string(getpid());
    ASSERT_EQ(db_.Open(GetParam(), ""), "");
  }
  void TearDown() override {
    db_.Close();
    root_sql("DROP TABLE IF EXISTS " + table_);
  }
  // The table with ids 1..rows (names "rowN").
  void Fill(int rows) {
    root_sql("DROP TABLE IF EXISTS " + table_);
    root_sql("CREATE TABLE " + table_ + " (id INT PRIMARY KEY, name VARCHAR(20))");
    root_sql("INSERT INTO " + table_ + " SELECT seq, CONCAT('row', seq) FROM kortest.seq_1_to_" +
             std::to_string(rows));
  }
  // A fresh statement with bookmarks on, a cursor of the type under lock
  // concurrency, rowsets of `rows` and the row statuses in status_.
  void Cursor(SQLULEN cursor, SQLULEN rows) {
    if (db_.stmt) SQLFreeHandle(SQL_HANDLE_STMT, db_.stmt);
    db_.stmt = db_.NewStmt();
    ASSERT_NE(db_.stmt, nullptr);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
  }
  void Select() {
    const std::string sql = "SELECT id, name FROM " + table_ + " ORDER BY id";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS))) << State();
  }
  void RowsetSize(SQLULEN rows) {
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0), SQL_SUCCESS);
  }
  std::string Ids() { return root_sql("SELECT GROUP_CONCAT(id ORDER BY id) FROM " + table_); }
  // Every id=name of the table.
  std::string Names() {
    return root_sql("SELECT GROUP_CONCAT(id, '=', name ORDER BY id) FROM " + table_);
  }
  std::string State() { return db_.State(); }
  // Every diagnostic state of the statement, in order.
  std::string States() {
    std::string out;
    for (SQLSMALLINT rec = 1;; rec++) {
      SQLCHAR state[6] = "";
      SQLINTEGER native = 0;
      SQLCHAR text[512];
      SQLSMALLINT len = 0;
      if (!SQL_SUCCEEDED(
              SQLGetDiagRec(SQL_HANDLE_STMT, s_, rec, state, &native, text, sizeof text, &len)))
        break;
      out += (rec > 1 ? "," : "") + std::string((char *)state);
    }
    return out;
  }

  std::string table_;
  kortest::Session db_;
  SQLHSTMT &s_ = db_.stmt;
  SQLUSMALLINT status_[kMaxRows] = {};
};

// Bookmarks of every width, column-wise and row-wise: a fetch writes each
// row's bookmark at the application's stride (nothing past its length);
// SQLGetData gives the same bookmark; bookmarks saved from the buffers
// delete exactly their rows (the case: 16-byte binary bookmarks
// used to delete the row after the one named) and fetch theirs again.
TEST_P(Bookmarks, ArraysAreWrittenAndReadAtTheApplicationsStride) {
  for (SQLULEN cursor : {SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN}) {
    for (const Width &w : kWidths) {
      for (bool row_wise : {false, true}) {
        SCOPED_TRACE(std::string(cursor == SQL_CURSOR_STATIC ? "static " : "keyset ") + w.name +
                     (row_wise ? " row-wise" : " column-wise"));
        Fill(8);
        Cursor(cursor, 5);
        Buffers buf(w, row_wise);
        ASSERT_EQ(buf.Bind(s_), "");
        Select();
        ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
        for (int i = 0; i < 5; i++) {
          EXPECT_EQ(buf.Id(i), i + 1) << "row " << i;
          EXPECT_EQ(buf.Mark(i), i + 1) << "row " << i;
          EXPECT_EQ(buf.MarkLen(i), w.length) << "row " << i;
          EXPECT_TRUE(buf.SlotTailUntouched(i)) << "row " << i;
        }

        // SQLGetData of the bookmark column: the row's bookmark, as wide
        // as the type says.
        ASSERT_EQ(SQLSetPos(s_, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
        unsigned char got[16];
        std::memset(got, kUntouched, sizeof got);
        SQLLEN got_len = 0;
        ASSERT_EQ(SQLGetData(s_, 0, w.ctype, got, w.buflen, &got_len), SQL_SUCCESS) << State();
        EXPECT_EQ(got_len, w.length);
        const std::vector<unsigned char> second = buf.Saved(1);
        EXPECT_EQ(std::vector<unsigned char>(got, got + w.length),
                  std::vector<unsigned char>(second.begin(), second.begin() + w.length));
        for (SQLLEN b = w.length; b < SQLLEN(sizeof got); b++) EXPECT_EQ(got[b], kUntouched);

        // Saved bookmarks of ids 3 and 5 at rows 0 and 1 of a rowset of 2:
        // exactly those rows go.
        const std::vector<unsigned char> third = buf.Saved(2), fourth = buf.Saved(3),
                                         fifth = buf.Saved(4);
        RowsetSize(2);
        buf.Put(0, third);
        buf.Put(1, fifth);
        ASSERT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
        EXPECT_EQ(status_[0], SQL_ROW_DELETED);
        EXPECT_EQ(status_[1], SQL_ROW_DELETED);
        EXPECT_EQ(Ids(), "1,2,4,6,7,8");

        // SQL_FETCH_BOOKMARK with a saved bookmark, and an offset from it.
        RowsetSize(1);
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_FETCH_BOOKMARK_PTR, (SQLPOINTER)fourth.data(), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
        EXPECT_EQ(buf.Id(0), 4);
        EXPECT_EQ(buf.Saved(0), fourth);
        ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_BOOKMARK, 2), SQL_SUCCESS) << State();
        EXPECT_EQ(buf.Id(0), 6);
        EXPECT_EQ(buf.Mark(0), 6);
        EXPECT_EQ(Ids(), "1,2,4,6,7,8");
      }
    }
  }
}

// A cursor over 12 rows with 8-byte bookmarks, ids and names bound
// column-wise, rowsets of 3, scrolled through to its last rowset: the
// bookmarks of every row as the fetches gave them.
class ByBookmark : public Bookmarks {
 protected:
  static void SetUpTestSuite() {
    Bookmarks::SetUpTestSuite();
    root_sql(
        "CREATE TABLE IF NOT EXISTS kortest.BRWRVC (HCONN CHAR(8), HCURS CHAR(8), "
        "KEYVER CHAR(32), ROWVER CHAR(32), PRIMARY KEY (HCONN, HCURS, KEYVER))");
  }
  void Scroll(SQLULEN cursor, SQLULEN concurrency) {
    Fill(12);
    Cursor(cursor, 3);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)concurrency, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 0, SQL_C_VARBOOKMARK, marks_, sizeof marks_[0], mark_lens_),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, ids_, 0, id_lens_), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names_, sizeof names_[0], name_lens_), SQL_SUCCESS);
    Select();
    SQLULEN got = 0;
    ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_CONCURRENCY, &got, 0, nullptr), SQL_SUCCESS);
    // Under autocommit lock concurrency compares values instead.
    ASSERT_EQ(got, concurrency == SQL_CONCUR_LOCK ? SQLULEN(SQL_CONCUR_VALUES) : concurrency);
    for (int rowset = 0; rowset < 4; rowset++) {
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << State();
      for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ids_[i], rowset * 3 + i + 1);
        saved_[ids_[i]] = marks_[i];
      }
    }
  }
  // The bookmarks saved for the ids, in rows 0.. of the bound buffers, and
  // the rowset size their number.
  void Name(std::vector<int> ids, std::vector<const char *> names = {}) {
    ASSERT_LE(ids.size(), size_t(kMaxRows));
    RowsetSize(ids.size());
    for (size_t i = 0; i < ids.size(); i++) {
      marks_[i] = ids[i] > 0 && ids[i] <= 12 ? saved_[ids[i]] : ids[i];
      mark_lens_[i] = sizeof marks_[i];
      id_lens_[i] = SQL_COLUMN_IGNORE;
      if (i < names.size()) {
        std::strcpy(names_[i], names[i]);
        name_lens_[i] = SQL_NTS;
      }
    }
  }
  std::string Statuses(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) out += (i ? "," : "") + std::to_string(status_[i]);
    return out;
  }
  // Each record's SQL_DIAG_ROW_NUMBER, in order ("2,2,3").
  std::string DiagRows() {
    std::string out;
    for (SQLSMALLINT rec = 1;; rec++) {
      SQLLEN row = 0;
      if (SQLGetDiagField(SQL_HANDLE_STMT, s_, rec, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr) !=
          SQL_SUCCESS)
        break;
      out += (rec > 1 ? "," : "") + std::to_string(row);
    }
    return out;
  }

  long long marks_[kMaxRows] = {};
  SQLLEN mark_lens_[kMaxRows] = {};
  SQLINTEGER ids_[kMaxRows] = {};
  SQLLEN id_lens_[kMaxRows] = {};
  char names_[kMaxRows][24] = {};
  SQLLEN name_lens_[kMaxRows] = {};
  long long saved_[13] = {};
};

struct Concurrency {
  const char *name;
  SQLULEN cursor, concurrency;
};
const Concurrency kChangeable[] = {
    {"keyset lock", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK},
    {"keyset values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES},
    {"keyset row versions", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_ROWVER},
    {"static lock", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK},
    {"static values", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES},
};

// Bookmarks saved from earlier rowsets (and the last one) fetch, update and
// delete exactly their rows after the cursor scrolled on; a keyset-driven
// cursor reads another user's change, a static one its own rows.
TEST_P(ByBookmark, OperationsReachRowsOfEarlierRowsets) {
  for (const Concurrency &c : kChangeable) {
    SCOPED_TRACE(c.name);
    Scroll(c.cursor, c.concurrency);
    root_sql("UPDATE " + table_ + " SET name = 'other' WHERE id = 8");

    Name({2, 5, 11, 8});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    // Row versions tell that row 8 changed since the cursor delivered it.
    EXPECT_EQ(Statuses(4), c.concurrency == SQL_CONCUR_ROWVER ? "0,0,0,2" : "0,0,0,0");
    const int ids[] = {2, 5, 11, 8};
    for (int i = 0; i < 4; i++) EXPECT_EQ(ids_[i], ids[i]) << "row " << i;
    EXPECT_STREQ(names_[0], "row2");
    EXPECT_STREQ(names_[3], c.cursor == SQL_CURSOR_STATIC ? "row8" : "other");
    // The bookmarks are the application's: they stay as it gave them, and
    // a second fetch by bookmark follows at once.
    for (int i = 0; i < 4; i++) EXPECT_EQ(marks_[i], saved_[ids[i]]) << "row " << i;
    Name({12, 1});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(ids_[0], 12);
    EXPECT_EQ(ids_[1], 1);
    EXPECT_EQ(marks_[0], saved_[12]);

    Name({1, 6, 12}, {"one", "six", "twelve"});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(Statuses(3), "2,2,2");
    Name({3, 4});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(Statuses(2), "1,1");
    EXPECT_EQ(Names(),
              "1=one,2=row2,5=row5,6=six,7=row7,8=other,9=row9,10=row10,11=row11,12=twelve");
    // A deleted row is not there to change again.
    Name({4, 2}, {"four", "two"});
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK))) << State();
    EXPECT_NE(status_[0], SQL_ROW_UPDATED);
    EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
    EXPECT_EQ(Names(),
              "1=one,2=two,5=row5,6=six,7=row7,8=other,9=row9,10=row10,11=row11,12=twelve");
  }
}

// Concurrency holds for rows outside the rowset: under values and row
// versions (and lock concurrency, which under autocommit compares values) a
// row another connection changed since the cursor read it is refused
// (SQL_ROW_ERROR, its own 01001 behind 01S01), the others changed. A row the cursor changed
// itself may be changed again, and so may one it has read again by
// bookmark (a static cursor's rows stay as it read them first).
TEST_P(ByBookmark, RowsChangedSinceTheyWereReadAreRefused) {
  for (const Concurrency &c : kChangeable) {
    SCOPED_TRACE(c.name);
    Scroll(c.cursor, c.concurrency);
    root_sql("UPDATE " + table_ + " SET name = 'other' WHERE id = 5");
    Name({5, 4}, {"five", "four"});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_EQ(Statuses(2), "5,2");
    EXPECT_EQ(State(), "01S01");
    EXPECT_TRUE(kortest::has_state(SQL_HANDLE_STMT, s_, "01001"));
    EXPECT_EQ(
        root_sql("SELECT GROUP_CONCAT(name ORDER BY id) FROM " + table_ + " WHERE id IN (4, 5)"),
        "four,other");
    Name({5});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    const bool snapshot = c.cursor == SQL_CURSOR_STATIC;
    if (!snapshot) {
      EXPECT_STREQ(names_[0], "other");
    }
    Name({5}, {"seen"});
    const bool refused = snapshot;
    EXPECT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK),
              refused ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
        << State();
    EXPECT_EQ(root_sql("SELECT name FROM " + table_ + " WHERE id = 5"), refused ? "other" : "seen");
    Name({4}, {"again"});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
    Name({4});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + table_ + " WHERE id = 4"), "0");
  }
}

// A bookmark that names no row of the result is refused on its own
// (SQL_ROW_ERROR and HY111, after 01S01 for a change of several rows), the
// other rows still done; with none left the call fails with HY111 for
// each. Each record names the bookmark's row of the arrays (01S01 the
// first refused).
// SQL_FETCH_BOOKMARK with such a bookmark fails the same way.
TEST_P(ByBookmark, BookmarksThatNameNoRowAreRefusedRowByRow) {
  for (const Concurrency &c : kChangeable) {
    SCOPED_TRACE(c.name);
    Scroll(c.cursor, c.concurrency);
    Name({9, 0, 13, 2}, {"nine", "x", "y", "two"});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_EQ(Statuses(4), "2,5,5,2");
    EXPECT_EQ(States(), "01S01,HY111,HY111");
    EXPECT_EQ(DiagRows(), "2,2,3");
    Name({-1, 7});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_EQ(Statuses(2), "5,1");
    EXPECT_EQ(States(), "01S01,HY111");
    EXPECT_EQ(DiagRows(), "1,1");
    Name({100});
    EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(States(), "HY111");
    EXPECT_EQ(DiagRows(), "1");
    EXPECT_EQ(Statuses(1), "5");
    Name({100, -3});
    EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(States(), "HY111,HY111");
    EXPECT_EQ(DiagRows(), "1,2");
    EXPECT_EQ(Statuses(2), "5,5");
    EXPECT_EQ(Names(),
              "1=row1,2=two,3=row3,4=row4,5=row5,6=row6,8=row8,9=nine,10=row10,11=row11,12=row12");

    Name({3, 13});
    ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_EQ(Statuses(2), "0,5");
    EXPECT_EQ(ids_[0], 3);
    EXPECT_EQ(States(), "HY111");
    EXPECT_EQ(DiagRows(), "2");

    RowsetSize(3);
    for (SQLINTEGER bookmark : {0, 13, -2}) {
      SCOPED_TRACE(bookmark);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
      EXPECT_EQ(SQLFetchScroll(s_, SQL_FETCH_BOOKMARK, 0), SQL_ERROR);
      EXPECT_EQ(States(), "HY111");
    }
    SQLINTEGER bookmark = 10;
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
    EXPECT_EQ(ids_[0], 10);
  }
}

// The rows SQLBulkOperations(SQL_ADD) adds with the bookmark column
// bound: the tables of the cases below, each with rows 1..4 ('rowN').
struct AddKind {
  const char *name;
  const char *columns;  // of the table
  const char *select;   // the cursor's select list
  const char *before;   // statements before the table's rows go in, or null
  SQLINTEGER ids[3];    // the rows' ids; 0: NULL
  bool named[3];        // the row gets a bookmark that names it
  bool added[3];        // the row is added
};
const AddKind kAddKinds[] = {
    {"given key",
     "id INT PRIMARY KEY, name VARCHAR(20)",
     "id, name",
     nullptr,
     {101, 102, 103},
     {true, true, true},
     {true, true, true}},
    {"AUTO_INCREMENT key",
     "id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20)",
     "id, name",
     "ALTER TABLE %T AUTO_INCREMENT = 101",
     {0, 0, 0},
     {true, true, true},
     {true, true, true}},
    // The key is set by a trigger: nothing the driver knows names the rows.
    {"no key",
     "id INT, name VARCHAR(20), k INT NOT NULL DEFAULT 0 PRIMARY KEY",
     "id, name, k",
     "CREATE TRIGGER %T_k BEFORE INSERT ON %T FOR EACH ROW SET NEW.k = NEW.id + 1000",
     {101, 102, 103},
     {false, false, false},
     {true, true, true}},
    // Row 2's key is taken: its add fails.
    {"partial add",
     "id INT PRIMARY KEY, name VARCHAR(20)",
     "id, name",
     nullptr,
     {101, 2, 103},
     {true, false, true},
     {true, false, true}},
};

class AddedRows : public Bookmarks {
 protected:
  static void SetUpTestSuite() {
    Bookmarks::SetUpTestSuite();
    root_sql(
        "CREATE TABLE IF NOT EXISTS kortest.BRWRVC (HCONN CHAR(8), HCURS CHAR(8), "
        "KEYVER CHAR(32), ROWVER CHAR(32), PRIMARY KEY (HCONN, HCURS, KEYVER))");
  }
  // The kind's table with rows 1..4.
  void Make(const AddKind &k) {
    root_sql("DROP TABLE IF EXISTS " + table_);
    root_sql("CREATE TABLE " + table_ + " (" + k.columns + ")");
    if (k.before) {
      std::string text = k.before;
      for (size_t at; (at = text.find("%T")) != std::string::npos;) text.replace(at, 2, table_);
      root_sql(text);
    }
    root_sql("INSERT INTO " + table_ + " (id, name) SELECT seq, CONCAT('row', seq) FROM " +
             "kortest.seq_1_to_4");
  }
};

// Keyset-driven and static cursors (values concurrency), bookmarks fixed
// and variable, bound column-wise and row-wise: SQL_ADD writes into the
// bookmark column of each row it added the bookmark that names the row
// (past the result's 4 rows: 5, 6, ...), by the key the application gave
// or the one the server generated, with the length a fetch writes; a row
// nothing names (its key set by a trigger) or whose add failed gets 0,
// which names no row. Those bookmarks, used as the add left them, update,
// fetch (by bookmark and SQL_FETCH_BOOKMARK) and delete exactly the rows
// added, beside rows of the result; 0 answers HY111. The cursor's result
// stays its 4 rows: the last rowset is theirs, an added row has no row
// number.
TEST_P(AddedRows, BookmarksNameTheRowsAdded) {
  const Width widths[] = {kWidths[0], kWidths[3]};
  for (const AddKind &k : kAddKinds) {
    for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
      for (const Width &w : widths) {
        for (bool row_wise : {false, true}) {
          SCOPED_TRACE(std::string(k.name) +
                       (cursor == SQL_CURSOR_STATIC ? ", static " : ", keyset ") + w.name +
                       (row_wise ? " row-wise" : " column-wise"));
          const bool keyset = cursor == SQL_CURSOR_KEYSET_DRIVEN;
          Make(k);
          Cursor(cursor, 3);
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                    SQL_SUCCESS);
          Buffers buf(w, row_wise);
          ASSERT_EQ(buf.Bind(s_), "");
          ASSERT_EQ(buf.BindName(s_), "");
          const std::string sql =
              std::string("SELECT ") + k.select + " FROM " + table_ + " ORDER BY id";
          ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
          ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
          const std::vector<unsigned char> second = buf.Saved(1);
          int named = 0, added = 0;
          for (int i = 0; i < 3; i++) {
            const std::string name = "a" + std::to_string(k.ids[i] ? k.ids[i] : 101 + i);
            buf.Values(i, k.ids[i], k.ids[i] ? 0 : SQL_NULL_DATA, name.c_str());
            buf.Blank(i);
            named += k.named[i] ? 1 : 0;
            added += k.added[i] ? 1 : 0;
          }
          ASSERT_EQ(SQLBulkOperations(s_, SQL_ADD),
                    added == 3 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
              << State();
          std::vector<std::vector<unsigned char>> marks;
          for (int i = 0, next = 5; i < 3; i++) {
            EXPECT_EQ(status_[i], k.added[i] ? SQL_ROW_ADDED : SQL_ROW_ERROR) << "row " << i;
            EXPECT_EQ(buf.Mark(i), k.named[i] ? next++ : 0) << "row " << i;
            EXPECT_EQ(buf.MarkLen(i), w.length) << "row " << i;
            EXPECT_TRUE(buf.SlotTailUntouched(i)) << "row " << i;
            marks.push_back(buf.Saved(i));
          }
          // The table as the add left it, then as the update leaves it.
          std::string rows = "1=row1,2=row2,3=row3,4=row4";
          std::string updated = rows;
          for (int i = 0; i < 3; i++) {
            if (!k.added[i]) continue;
            const std::string id = std::to_string(k.ids[i] ? k.ids[i] : 101 + i);
            rows += "," + id + "=a" + id;
            updated += "," + id + "=" + (k.named[i] ? "u" : "a") + id;
          }
          ASSERT_EQ(Names(), rows);

          // Updated by the bookmarks as the add left them.
          for (int i = 0; i < 3; i++)
            buf.Values(i, 0, SQL_COLUMN_IGNORE,
                       ("u" + std::to_string(k.ids[i] ? k.ids[i] : 101 + i)).c_str());
          const SQLRETURN update = SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK);
          EXPECT_EQ(update, named == 3 ? SQL_SUCCESS
                            : named    ? SQL_SUCCESS_WITH_INFO
                                       : SQL_ERROR)
              << State();
          for (int i = 0; i < 3; i++)
            EXPECT_EQ(status_[i], k.named[i] ? SQL_ROW_UPDATED : SQL_ROW_ERROR) << "row " << i;
          if (named < 3) {
            EXPECT_TRUE(kortest::has_state(SQL_HANDLE_STMT, s_, "HY111")) << States();
          }
          EXPECT_EQ(Names(), updated);

          // SQL_FETCH_BOOKMARK of the first row named: that row alone (the
          // added rows after it too, as the rowset size allows).
          RowsetSize(1);
          for (int i = 0; i < 3; i++) {
            ASSERT_EQ(
                SQLSetStmtAttr(s_, SQL_ATTR_FETCH_BOOKMARK_PTR, (SQLPOINTER)marks[i].data(), 0),
                SQL_SUCCESS);
            const SQLRETURN rc = SQLFetchScroll(s_, SQL_FETCH_BOOKMARK, 0);
            if (!k.named[i]) {
              EXPECT_EQ(rc, SQL_ERROR);
              EXPECT_EQ(State(), "HY111");
              continue;
            }
            ASSERT_EQ(rc, SQL_SUCCESS) << State();
            EXPECT_EQ(buf.Id(0), k.ids[i] ? k.ids[i] : 101 + i);
            // A static cursor shows the row as it read it after the add.
            EXPECT_EQ(buf.Name(0), (cursor == SQL_CURSOR_STATIC ? "a" : "u") +
                                       std::to_string(k.ids[i] ? k.ids[i] : 101 + i));
            EXPECT_EQ(buf.Saved(0), marks[i]);
            SQLULEN number = 99;
            ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(number, 0u);
            // The rowset's row is the added one for SQLSetPos too.
            const std::string id = std::to_string(k.ids[i] ? k.ids[i] : 101 + i);
            buf.Values(0, 0, SQL_COLUMN_IGNORE, ("p" + id).c_str());
            EXPECT_EQ(SQLSetPos(s_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
            EXPECT_EQ(root_sql("SELECT name FROM " + table_ + " WHERE id = " + id), "p" + id);
          }

          // Fetched and deleted by bookmark beside row 2 of the result.
          RowsetSize(4);
          for (int i = 0; i < 3; i++) buf.Put(i, marks[i]);
          buf.Put(3, second);
          ASSERT_TRUE(SQL_SUCCEEDED(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK))) << State();
          // A keyset-driven cursor's rows it updated say so.
          const SQLUSMALLINT seen = keyset ? SQL_ROW_UPDATED : SQL_ROW_SUCCESS;
          for (int i = 0; i < 3; i++) {
            EXPECT_EQ(status_[i], k.named[i] ? seen : SQL_ROW_ERROR) << "row " << i;
            if (k.named[i]) {
              EXPECT_EQ(buf.Id(i), k.ids[i] ? k.ids[i] : 101 + i) << "row " << i;
            }
          }
          EXPECT_EQ(buf.Id(3), 2);
          EXPECT_EQ(status_[3], SQL_ROW_SUCCESS);
          ASSERT_TRUE(SQL_SUCCEEDED(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK))) << State();
          std::string left = "1=row1,3=row3,4=row4";
          for (int i = 0; i < 3; i++) {
            EXPECT_EQ(status_[i], k.named[i] ? SQL_ROW_DELETED : SQL_ROW_ERROR) << "row " << i;
            const std::string id = std::to_string(k.ids[i] ? k.ids[i] : 101 + i);
            if (k.added[i] && !k.named[i]) left += "," + id + "=a" + id;
          }
          EXPECT_EQ(Names(), left);

          // The result is still its 4 rows (a keyset-driven cursor's row 2
          // deleted).
          RowsetSize(3);
          ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_LAST, 0), SQL_SUCCESS) << State();
          for (int i = 0; i < 3; i++) {
            EXPECT_EQ(buf.Mark(i), 2 + i);
            EXPECT_EQ(status_[i], keyset && i == 0 ? SQL_ROW_DELETED : SQL_ROW_SUCCESS);
            if (status_[i] == SQL_ROW_SUCCESS) {
              EXPECT_EQ(buf.Id(i), 2 + i);
            }
          }
          SQLULEN number = 0;
          ASSERT_EQ(SQLGetStmtAttr(s_, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
          EXPECT_EQ(number, 2u);
        }
      }
    }
  }
}

// A row added that another connection changes or deletes before its
// bookmark is used answers as any row changed or gone since the cursor read
// it: its update and delete are refused (SQL_ROW_ERROR, 01001) and the
// other connection's work stays; a keyset-driven cursor reads the row
// again by its bookmark (the change shows, a row gone is SQL_ROW_DELETED)
// and may then change it, a static one keeps the row as it read it after
// the add. Under concurrency by values and by row versions (which tells
// the row read again changed: SQL_ROW_UPDATED). SQLSetPos(SQL_ADD) gives
// no bookmarks: the bookmark column stays as it is.
TEST_P(AddedRows, RowsChangedOrGoneSinceTheAddAreInConflict) {
  const Concurrency cases[] = {kChangeable[1], kChangeable[2], kChangeable[4]};
  for (const Concurrency &c : cases) {
    SCOPED_TRACE(c.name);
    const bool keyset = c.cursor == SQL_CURSOR_KEYSET_DRIVEN;
    const bool versions = c.concurrency == SQL_CONCUR_ROWVER;
    Make(kAddKinds[0]);
    Cursor(c.cursor, 3);
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)c.concurrency, 0), SQL_SUCCESS);
    Buffers buf(kWidths[2], false);
    ASSERT_EQ(buf.Bind(s_), "");
    ASSERT_EQ(buf.BindName(s_), "");
    Select();
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    for (int i = 0; i < 3; i++) buf.Values(i, 101 + i, 0, ("a" + std::to_string(101 + i)).c_str());
    ASSERT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_SUCCESS) << State();
    std::vector<std::vector<unsigned char>> marks;
    for (int i = 0; i < 3; i++) {
      ASSERT_EQ(buf.Mark(i), 5 + i);
      marks.push_back(buf.Saved(i));
    }
    root_sql("UPDATE " + table_ + " SET name = 'other' WHERE id = 102; DELETE FROM " + table_ +
             " WHERE id = 103");

    for (int i = 0; i < 3; i++) buf.Values(i, 0, SQL_COLUMN_IGNORE, "u");
    ASSERT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_EQ(States(), "01S01,01001,01001");
    EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
    EXPECT_EQ(status_[1], SQL_ROW_ERROR);
    EXPECT_EQ(status_[2], SQL_ROW_ERROR);
    EXPECT_EQ(Names(), "1=row1,2=row2,3=row3,4=row4,101=u,102=other");
    RowsetSize(1);
    buf.Put(0, marks[1]);
    EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO) << State();
    EXPECT_EQ(States(), "01001");
    EXPECT_EQ(Names(), "1=row1,2=row2,3=row3,4=row4,101=u,102=other");

    RowsetSize(3);
    for (int i = 0; i < 3; i++) buf.Put(i, marks[i]);
    ASSERT_EQ(SQLBulkOperations(s_, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
    if (keyset) {
      EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
      EXPECT_EQ(status_[1], versions ? SQL_ROW_UPDATED : SQL_ROW_SUCCESS);
      EXPECT_EQ(status_[2], SQL_ROW_DELETED);
      EXPECT_EQ(buf.Name(0), "u");
      EXPECT_EQ(buf.Name(1), "other");
    } else {
      for (int i = 0; i < 3; i++) {
        EXPECT_EQ(status_[i], SQL_ROW_SUCCESS) << "row " << i;
        EXPECT_EQ(buf.Name(i), "a" + std::to_string(101 + i)) << "row " << i;
      }
    }
    RowsetSize(1);
    buf.Put(0, marks[1]);
    buf.Values(0, 0, SQL_COLUMN_IGNORE, "again");
    EXPECT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK),
              keyset ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
        << State();
    EXPECT_EQ(Names(),
              std::string("1=row1,2=row2,3=row3,4=row4,101=u,102=") + (keyset ? "again" : "other"));

    RowsetSize(2);
    for (int i = 0; i < 2; i++) {
      buf.Values(i, 201 + i, 0, "s");
      buf.Blank(i);
    }
    ASSERT_EQ(SQLSetPos(s_, 0, SQL_ADD, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
    for (int i = 0; i < 2; i++)
      EXPECT_EQ(buf.Saved(i), std::vector<unsigned char>(8, kUntouched)) << "row " << i;
    EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + table_ + " WHERE id > 200"), "2");
  }
}

// A row is named by its key as stored, read back after the add: a key the
// server stores otherwise than the application gave it (CHAR padding cut)
// names no row (0) rather than risk another; a key of BIGINT text names its
// own row beside one equal to it as a double; an AUTO_INCREMENT value past
// 32 bits names its row, not the row of its low 32 bits; a row the cursor's
// statement does not select names none. The updates by the bookmarks the
// add gave show which rows they name. Keys bound as text.
TEST_P(AddedRows, KeysAreTheStoredOnes) {
  struct Case {
    const char *name;
    const char *columns;
    const char *rows;
    const char *before;  // after the rows are in, or null
    const char *where;
    const char *keys[2];  // null: NULL
    bool named[2];
    const char *after;  // the table after the update by the bookmarks given
    bool wide;          // the keys bound as 16-bit text
  };
  const Case cases[] = {
      {"key with trailing blanks",
       "code CHAR(4) PRIMARY KEY, name VARCHAR(20)",
       "('k1', 'row1'), ('k2', 'row2')",
       nullptr,
       "",
       {"cd  ", "ef"},
       {false, true},
       "cd=a0,ef=u1,k1=row1,k2=row2",
       false},
      {"BIGINT beside a key equal as a double",
       "code BIGINT PRIMARY KEY, name VARCHAR(20)",
       "(9007199254740992, 'row1'), (1, 'row2')",
       nullptr,
       "",
       {"9007199254740993", "2"},
       {true, true},
       "1=row2,2=u1,9007199254740992=row1,9007199254740993=u0",
       false},
      {"AUTO_INCREMENT past 32 bits",
       "code BIGINT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20)",
       "(4, 'row4'), (1, 'row1')",
       "ALTER TABLE %T AUTO_INCREMENT = 4294967300",
       "",
       {nullptr, nullptr},
       {true, true},
       "1=row1,4=row4,4294967300=u0,4294967301=u1",
       false},
      {"a row the statement does not select",
       "code INT PRIMARY KEY, name VARCHAR(20)",
       "(1, 'row1'), (2, 'row2')",
       nullptr,
       " WHERE code < 100",
       {"150", "50"},
       {false, true},
       "1=row1,2=row2,50=u1,150=a0",
       false},
      {"text key bound as 16-bit text",
       "code VARCHAR(10) PRIMARY KEY, name VARCHAR(20)",
       "('k1', 'row1'), ('k2', 'row2')",
       nullptr,
       "",
       {"wx", "yz"},
       {true, true},
       "k1=row1,k2=row2,wx=u0,yz=u1",
       true},
  };
  for (const Case &c : cases) {
    for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
      SCOPED_TRACE(std::string(c.name) + (cursor == SQL_CURSOR_STATIC ? ", static" : ", keyset"));
      root_sql("DROP TABLE IF EXISTS " + table_);
      root_sql("CREATE TABLE " + table_ + " (" + c.columns + ")");
      root_sql("INSERT INTO " + table_ + " VALUES " + c.rows);
      if (c.before) {
        std::string text = c.before;
        text.replace(text.find("%T"), 2, table_);
        root_sql(text);
      }
      Cursor(cursor, 2);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                SQL_SUCCESS);
      long long marks[2] = {};
      SQLLEN mark_lens[2] = {}, key_lens[2] = {}, name_lens[2] = {};
      char keys[2][24] = {}, names[2][16] = {};
      SQLWCHAR wkeys[2][24] = {};
      ASSERT_EQ(SQLBindCol(s_, 0, SQL_C_VARBOOKMARK, marks, sizeof marks[0], mark_lens),
                SQL_SUCCESS);
      if (c.wide) {
        ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_WCHAR, wkeys, sizeof wkeys[0], key_lens), SQL_SUCCESS);
      } else {
        ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_CHAR, keys, sizeof keys[0], key_lens), SQL_SUCCESS);
      }
      ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, names, sizeof names[0], name_lens), SQL_SUCCESS);
      const std::string sql = "SELECT code, name FROM " + table_ + c.where + " ORDER BY code";
      ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      for (int i = 0; i < 2; i++) {
        std::snprintf(keys[i], sizeof keys[i], "%s", c.keys[i] ? c.keys[i] : "");
        for (size_t u = 0; u < sizeof keys[i]; u++) wkeys[i][u] = SQLWCHAR(keys[i][u]);
        key_lens[i] = c.keys[i] ? SQL_NTS : SQL_NULL_DATA;
        std::snprintf(names[i], sizeof names[i], "a%d", i);
        name_lens[i] = SQL_NTS;
        marks[i] = -1;
      }
      ASSERT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_SUCCESS) << State();
      for (int i = 0, next = 3; i < 2; i++)
        EXPECT_EQ(marks[i], c.named[i] ? next++ : 0) << "row " << i;
      for (int i = 0; i < 2; i++) {
        key_lens[i] = SQL_COLUMN_IGNORE;
        std::snprintf(names[i], sizeof names[i], "u%d", i);
      }
      EXPECT_TRUE(SQL_SUCCEEDED(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK))) << State();
      EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(code, '=', name ORDER BY code) FROM " + table_),
                c.after);
      ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
    }
  }
}

// A row the row operation array leaves out of SQL_ADD is not sent: its
// place in the bookmark column keeps what it held, while the rows around
// it get the bookmarks that name them.
TEST_P(AddedRows, RowsLeftOutKeepTheirBookmarkColumn) {
  for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
    SCOPED_TRACE(cursor == SQL_CURSOR_STATIC ? "static" : "keyset");
    Make(kAddKinds[0]);
    Cursor(cursor, 3);
    Buffers buf(kWidths[3], true);
    ASSERT_EQ(buf.Bind(s_), "");
    ASSERT_EQ(buf.BindName(s_), "");
    Select();
    ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
    SQLUSMALLINT ops[3] = {SQL_ROW_PROCEED, SQL_ROW_IGNORE, SQL_ROW_PROCEED};
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_OPERATION_PTR, ops, 0), SQL_SUCCESS);
    for (int i = 0; i < 3; i++) {
      buf.Values(i, 101 + i, 0, "a");
      buf.Blank(i);
    }
    ASSERT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_OPERATION_PTR, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(buf.Mark(0), 5);
    EXPECT_EQ(buf.Mark(2), 6);
    EXPECT_EQ(buf.Saved(1), std::vector<unsigned char>(16, kUntouched));
    EXPECT_EQ(buf.MarkLen(1), SQLLEN(0xABABABABABABABABull));
    EXPECT_EQ(Ids(), "1,2,3,4,101,103");
    const std::vector<unsigned char> third = buf.Saved(2);
    RowsetSize(1);
    buf.Put(0, third);
    ASSERT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
    EXPECT_EQ(Ids(), "1,2,3,4,101");
  }
}

// An added row's bookmark names the row added or no row, never one that was
// there before the add. A BEFORE INSERT trigger may set any value of the
// row, its key among them: on such a table the key the application gave
// names nothing (the row there may be another, holding the same values),
// so each added row gets 0 and the operations by those bookmarks answer
// HY111 and touch nothing, whether the trigger moves the key up or down,
// onto a row that exists with the same values or with others, rewrites a
// value or keeps the row as given. An AUTO_INCREMENT key is named by the
// insert id the server reports, the key it stored (a trigger's move
// included), and its rows are reached by their bookmarks; a table without
// such a trigger names its rows by the keys given. Keyset-driven and
// static cursors, every prepare mode; what another connection reads after
// the fetch, update and delete by each bookmark.
TEST_P(AddedRows, OnlyTheRowAddedIsNamed) {
  struct Case {
    const char *name;
    const char *columns;
    const char *rows;     // the table's rows
    const char *trigger;  // a BEFORE INSERT trigger's statement, or null
    SQLINTEGER ids[2];    // the rows added (0: NULL)
    const char *names[2];
    bool named;         // the rows added get bookmarks that name them
    const char *after;  // the table after the add
    const char *left;   // after the operations by the bookmarks
  };
  const char *const plain = "id INT PRIMARY KEY, name VARCHAR(20) NOT NULL";
  const char *const generated = "id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NOT NULL";
  const Case cases[] = {
      {"a trigger that moves the key up, the key given a row of other values",
       plain,
       "(5, 'not mine')",
       "SET NEW.id = NEW.id + 1000",
       {5, 6},
       {"added", "also"},
       false,
       "5=not mine,1005=added,1006=also",
       "5=not mine,1005=added,1006=also"},
      {"a trigger that moves the key up, the key given a row of the same values",
       plain,
       "(5, 'same')",
       "SET NEW.id = NEW.id + 1000",
       {5, 6},
       {"same", "also"},
       false,
       "5=same,1005=same,1006=also",
       "5=same,1005=same,1006=also"},
      {"a trigger that moves the key down, the key given a row of the same values",
       plain,
       "(5, 'same'), (9, 'x')",
       "SET NEW.id = NEW.id - 1",
       {5, 7},
       {"same", "also"},
       false,
       "4=same,5=same,6=also,9=x",
       "4=same,5=same,6=also,9=x"},
      {"a trigger that moves the key down, the key given a row of other values",
       plain,
       "(5, 'not mine')",
       "SET NEW.id = NEW.id - 1",
       {5, 8},
       {"added", "also"},
       false,
       "4=added,5=not mine,7=also",
       "4=added,5=not mine,7=also"},
      {"a trigger that rewrites a value",
       plain,
       "(5, 'not mine')",
       "SET NEW.name = CONCAT(NEW.name, '!')",
       {7, 8},
       {"added", "also"},
       false,
       "5=not mine,7=added!,8=also!",
       "5=not mine,7=added!,8=also!"},
      {"a trigger that keeps the row as given",
       plain,
       "(5, 'same')",
       "SET @kordrv_seen = 1",
       {6, 7},
       {"same", "also"},
       false,
       "5=same,6=same,7=also",
       "5=same,6=same,7=also"},
      {"no trigger",
       plain,
       "(5, 'same')",
       nullptr,
       {6, 7},
       {"same", "also"},
       true,
       "5=same,6=same,7=also",
       "5=same"},
      {"AUTO_INCREMENT",
       generated,
       "(5, 'same')",
       nullptr,
       {0, 0},
       {"same", "also"},
       true,
       "5=same,6=same,7=also",
       "5=same"},
      {"AUTO_INCREMENT, a trigger that moves the key given",
       generated,
       "(5, 'same')",
       "SET NEW.id = NEW.id + 1000",
       {5, 6},
       {"same", "also"},
       true,
       "5=same,1005=same,1006=also",
       "5=same"},
  };
  const std::string trigger = table_ + "_moves";
  for (const char *mode : {"", "PREPAREMODE=Full", "PREPAREMODE=None"}) {
    db_.Close();
    ASSERT_EQ(db_.Open(GetParam(), mode), "");
    for (const Case &c : cases) {
      for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(std::string(c.name) +
                     (cursor == SQL_CURSOR_STATIC ? ", static, " : ", keyset, ") + mode);
        root_sql("DROP TABLE IF EXISTS " + table_);
        root_sql("CREATE TABLE " + table_ + " (" + c.columns + ")");
        root_sql("INSERT INTO " + table_ + " VALUES " + c.rows);
        if (c.trigger)
          root_sql("CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + table_ + " FOR EACH ROW " +
                   c.trigger);
        Cursor(cursor, 2);
        ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                  SQL_SUCCESS);
        Buffers buf(kWidths[3], false);
        ASSERT_EQ(buf.Bind(s_), "");
        ASSERT_EQ(buf.BindName(s_), "");
        Select();
        ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
        for (int i = 0; i < 2; i++) {
          buf.Values(i, c.ids[i], c.ids[i] ? 0 : SQL_NULL_DATA, c.names[i]);
          buf.Blank(i);
        }
        ASSERT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_SUCCESS) << State();
        std::vector<std::vector<unsigned char>> marks;
        for (int i = 0; i < 2; i++) {
          EXPECT_EQ(status_[i], SQL_ROW_ADDED) << "row " << i;
          EXPECT_EQ(buf.Mark(i), c.named ? 2 + i : 0) << "row " << i;
          marks.push_back(buf.Saved(i));
        }
        ASSERT_EQ(Names(), c.after);
        // By the bookmarks as the add left them: a fetch, an update, a
        // delete; each row's own, or HY111 and nothing touched.
        RowsetSize(1);
        for (int i = 0; i < 2; i++) {
          SCOPED_TRACE(i);
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_FETCH_BOOKMARK_PTR, (SQLPOINTER)marks[i].data(), 0),
                    SQL_SUCCESS);
          const SQLRETURN fetched = SQLFetchScroll(s_, SQL_FETCH_BOOKMARK, 0);
          if (c.named) {
            ASSERT_EQ(fetched, SQL_SUCCESS) << State();
            EXPECT_EQ(buf.Name(0), c.names[i]);
          } else {
            EXPECT_EQ(fetched, SQL_ERROR);
            EXPECT_EQ(State(), "HY111");
          }
          buf.Put(0, marks[i]);
          buf.Values(0, 0, SQL_COLUMN_IGNORE, "changed");
          EXPECT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK),
                    c.named ? SQL_SUCCESS : SQL_ERROR)
              << State();
          if (!c.named) {
            EXPECT_EQ(States(), "HY111");
          }
          buf.Put(0, marks[i]);
          EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK),
                    c.named ? SQL_SUCCESS : SQL_ERROR)
              << State();
        }
        EXPECT_EQ(Names(), c.left);
        ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
      }
    }
  }
}

// Rows added with values of every kind, each bound in a C type an
// application binds it in, are named: the server stores them converted to
// their columns (a double in a FLOAT, decimal text of fewer digits than the
// DECIMAL's scale, a CHAR's trailing blanks, text for a TIME, a timestamp's
// fraction, a BLOB with zero bytes, wide text beyond Latin-1, UTF-8 text
// in a latin1 column, a BIT, NULL) and the rows read back hold them as
// stored. Their bookmarks reach them alone. Keyset-driven and static
// cursors, both prepare modes; the row's buffers bound row-wise.
TEST_P(AddedRows, RowsOfEveryKindOfValueAreNamed) {
  constexpr int kColumns = 14;
  struct Row {
    long long mark;
    SQLLEN mark_len;
    SQLINTEGER id;
    double f, dbl;
    char d[8], c[12], t[12], tx[12];
    SQL_TIMESTAMP_STRUCT dt;
    SQL_DATE_STRUCT dd;
    unsigned char bl[4];
    SQLWCHAR u[12];
    char l[12];
    unsigned char bt;
    SQLINTEGER n;
    SQLLEN len[kColumns];
  };
  const SQLWCHAR wide[] = {'M', 0xFC, 'l', 'l', 'e', 'r', ' ', 0x2603, 0};
  auto values = [&](Row *rows) {
    std::memset(rows, 0, 2 * sizeof(Row));
    rows[0].id = 101;
    rows[0].f = 1.2345678;
    rows[0].dbl = 0.1;
    std::strcpy(rows[0].d, "19.9");
    std::strcpy(rows[0].c, "ab  ");
    std::strcpy(rows[0].t, "12:34:56");
    std::strcpy(rows[0].tx, "memo  ");
    rows[0].dt = {2020, 1, 2, 3, 4, 5, 678000000};
    rows[0].dd = {2020, 1, 2};
    const unsigned char bl[4] = {1, 0, 2, 0};
    std::memcpy(rows[0].bl, bl, 4);
    std::strcpy(rows[0].l, "M\xC3\xBCller");
    rows[0].bt = 1;
    rows[1].id = 102;
    rows[1].f = 3.4e38;
    rows[1].dbl = -1e-300;
    std::strcpy(rows[1].d, "-0.5");
    std::strcpy(rows[1].c, "x");
    std::strcpy(rows[1].t, "-01:00:00");
    rows[1].dt = {1999, 12, 31, 23, 59, 59, 0};
    rows[1].dd = {1000, 1, 1};
    std::strcpy(rows[1].l, "plain");
    for (int i = 0; i < 2; i++) {
      std::memcpy(rows[i].u, wide, sizeof wide);
      for (SQLLEN &len : rows[i].len) len = SQL_NTS;
      rows[i].len[0] = rows[i].len[1] = rows[i].len[2] = rows[i].len[7] = rows[i].len[8] = 0;
      rows[i].len[12] = 0;
      rows[i].len[9] = 4;
      rows[i].len[13] = SQL_NULL_DATA;
    }
  };
  Row rows[2];
  for (const char *mode : {"", "PREPAREMODE=None"}) {
    db_.Close();
    ASSERT_EQ(db_.Open(GetParam(), mode), "");
    for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
      SCOPED_TRACE(std::string(cursor == SQL_CURSOR_STATIC ? "static" : "keyset") +
                   (*mode ? ", text statements" : ""));
      root_sql("DROP TABLE IF EXISTS " + table_);
      root_sql("CREATE TABLE " + table_ +
               " (id INT PRIMARY KEY, f FLOAT, dbl DOUBLE, d DECIMAL(10,2), c CHAR(10), t TIME, "
               "tx TEXT, dt DATETIME(3), dd DATE, bl BLOB, u VARCHAR(20) CHARACTER SET utf8mb4, "
               "l VARCHAR(20) CHARACTER SET latin1, bt BIT(1), n INT) DEFAULT CHARSET=utf8mb4");
      root_sql("INSERT INTO " + table_ + " (id) VALUES (1)");
      Cursor(cursor, 2);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0),
                SQL_SUCCESS);
      values(rows);
      Row &r = rows[0];
      const struct {
        SQLSMALLINT ctype;
        SQLPOINTER data;
        SQLLEN size;
      } binds[kColumns] = {
          {SQL_C_SLONG, &r.id, 0},         {SQL_C_DOUBLE, &r.f, 0},
          {SQL_C_DOUBLE, &r.dbl, 0},       {SQL_C_CHAR, r.d, sizeof r.d},
          {SQL_C_CHAR, r.c, sizeof r.c},   {SQL_C_CHAR, r.t, sizeof r.t},
          {SQL_C_CHAR, r.tx, sizeof r.tx}, {SQL_C_TYPE_TIMESTAMP, &r.dt, 0},
          {SQL_C_TYPE_DATE, &r.dd, 0},     {SQL_C_BINARY, r.bl, sizeof r.bl},
          {SQL_C_WCHAR, r.u, sizeof r.u},  {SQL_C_CHAR, r.l, sizeof r.l},
          {SQL_C_BIT, &r.bt, 0},           {SQL_C_SLONG, &r.n, 0},
      };
      ASSERT_EQ(SQLBindCol(s_, 0, SQL_C_VARBOOKMARK, &r.mark, sizeof r.mark, &r.mark_len),
                SQL_SUCCESS);
      for (SQLUSMALLINT col = 1; col <= kColumns; col++) {
        const auto &b = binds[col - 1];
        ASSERT_EQ(SQLBindCol(s_, col, b.ctype, b.data, b.size, &r.len[col - 1]), SQL_SUCCESS)
            << col;
      }
      const std::string sql =
          "SELECT id, f, dbl, d, c, t, tx, dt, dd, bl, u, l, bt, n FROM " + table_ + " ORDER BY id";
      ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_SUCCESS) << State();
      for (int i = 0; i < 2; i++) {
        EXPECT_EQ(status_[i], SQL_ROW_ADDED) << "row " << i;
        EXPECT_EQ(rows[i].mark, 2 + i) << "row " << i;
      }
      EXPECT_EQ(Ids(), "1,101,102");
      // The second row by its bookmark: fetched, then deleted alone.
      const long long second = rows[1].mark;
      RowsetSize(1);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_FETCH_BOOKMARK_PTR, (SQLPOINTER)&second, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(r.id, 102);
      r.mark = second;
      EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
      EXPECT_EQ(Ids(), "1,101");
      ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0),
                SQL_SUCCESS);
    }
  }
}

// A row whose value the server stores converted, in a spelling of its own,
// is still named: the table has no trigger that runs before an insert, so
// the row at the key given is the row added, whatever became of its other
// values. Each conversion in a table of its own (YEAR given as 20, an ENUM
// member by its index and in other letter case under a collation that
// ignores it, a SET by its bit mask, DECIMAL rounding, a CHAR's trailing
// blanks, a number given as text, a date given as a number, a time given
// for a DATETIME), under a strict and a non-strict sql_mode, keyset-driven
// and static cursors, every prepare mode: the add's bookmark reaches the
// row by SQL_FETCH_BOOKMARK, updates it and deletes it, and another
// connection reads the row as the server stored it, then as updated, then
// gone beside the row that was there.
TEST_P(AddedRows, ValuesTheServerSpellsItsOwnWayStillNameTheRow) {
  struct Case {
    const char *what;
    const char *column;  // v's definition
    SQLSMALLINT ctype;   // the C type v is bound in
    SQLINTEGER number;   // v's value, bound as SQL_C_SLONG
    const char *text;    // v's value, bound as SQL_C_CHAR
    const char *stored;  // an expression the server holds v equal to
  };
  const Case cases[] = {
      {"YEAR given as 20", "YEAR", SQL_C_SLONG, 20, nullptr, "2020"},
      {"ENUM by its index", "ENUM('a', 'b', 'c')", SQL_C_SLONG, 2, nullptr, "'b'"},
      {"ENUM in other letter case", "ENUM('a', 'b', 'c') COLLATE utf8mb4_general_ci", SQL_C_CHAR, 0,
       "B", "BINARY 'b'"},
      {"SET by its bit mask", "SET('a', 'b', 'c')", SQL_C_SLONG, 3, nullptr, "'a,b'"},
      {"DECIMAL rounded", "DECIMAL(10,2)", SQL_C_CHAR, 0, "19.995", "20.00"},
      {"CHAR's trailing blanks", "CHAR(10)", SQL_C_CHAR, 0, "ab   ", "BINARY 'ab'"},
      {"a number given as text", "INT", SQL_C_CHAR, 0, "42", "42"},
      {"a date given as a number", "DATE", SQL_C_SLONG, 20200102, nullptr, "'2020-01-02'"},
      {"a time given for a DATETIME", "DATETIME", SQL_C_TYPE_TIME, 0, nullptr,
       "TIMESTAMP(CURRENT_DATE, '10:11:12')"},
  };
  for (const char *mode : {"", "PREPAREMODE=Full", "PREPAREMODE=None"}) {
    db_.Close();
    ASSERT_EQ(db_.Open(GetParam(), mode), "");
    for (const char *sql_mode : {"STRICT_ALL_TABLES", ""}) {
      SQLHSTMT set = db_.NewStmt();
      ASSERT_NE(set, nullptr);
      const std::string set_mode = std::string("SET SESSION sql_mode = '") + sql_mode + "'";
      EXPECT_EQ(SQLExecDirect(set, (SQLCHAR *)set_mode.c_str(), SQL_NTS), SQL_SUCCESS);
      SQLFreeHandle(SQL_HANDLE_STMT, set);
      for (const Case &c : cases) {
        for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
          SCOPED_TRACE(std::string(c.what) +
                       (cursor == SQL_CURSOR_STATIC ? ", static, " : ", keyset, ") + "sql_mode '" +
                       sql_mode + "', " + mode);
          root_sql("DROP TABLE IF EXISTS " + table_);
          root_sql("CREATE TABLE " + table_ + " (id INT PRIMARY KEY, v " + c.column +
                   ", n INT) DEFAULT CHARSET=utf8mb4");
          root_sql("INSERT INTO " + table_ + " (id) VALUES (1)");
          Cursor(cursor, 1);
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                    SQL_SUCCESS);
          long long mark = 0;
          SQLLEN mark_len = 0, id_len = 0, v_len = 0, n_len = 0;
          SQLINTEGER id = 0, number = 0, n = 0;
          char text[16] = "";
          SQL_TIME_STRUCT time{};
          SQLPOINTER v = c.ctype == SQL_C_SLONG  ? static_cast<SQLPOINTER>(&number)
                         : c.ctype == SQL_C_CHAR ? static_cast<SQLPOINTER>(text)
                                                 : static_cast<SQLPOINTER>(&time);
          ASSERT_EQ(SQLBindCol(s_, 0, SQL_C_VARBOOKMARK, &mark, sizeof mark, &mark_len),
                    SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s_, 2, c.ctype, v, sizeof text, &v_len), SQL_SUCCESS);
          ASSERT_EQ(SQLBindCol(s_, 3, SQL_C_SLONG, &n, 0, &n_len), SQL_SUCCESS);
          const std::string sql = "SELECT id, v, n FROM " + table_ + " ORDER BY id";
          ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
          ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
          id = 7;
          id_len = 0;
          number = c.number;
          if (c.text) std::snprintf(text, sizeof text, "%s", c.text);
          time = {10, 11, 12};
          v_len = c.ctype == SQL_C_CHAR ? SQL_NTS : 0;
          n_len = SQL_NULL_DATA;
          mark = 0;
          ASSERT_TRUE(SQL_SUCCEEDED(SQLBulkOperations(s_, SQL_ADD))) << State();
          EXPECT_EQ(status_[0], SQL_ROW_ADDED);
          EXPECT_EQ(mark, 2);
          const std::string stored =
              "SELECT COUNT(*) FROM " + table_ + " WHERE id = 7 AND v = " + c.stored;
          EXPECT_EQ(root_sql(stored), "1");
          const long long added = mark;
          // Read back as text: the value as stored may be no number.
          char fetched[32] = "";
          ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_CHAR, fetched, sizeof fetched, &v_len), SQL_SUCCESS);
          ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_FETCH_BOOKMARK_PTR, (SQLPOINTER)&added, 0),
                    SQL_SUCCESS);
          ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
          EXPECT_EQ(id, 7);
          EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + table_ + " WHERE id = 7 AND v = '" +
                             fetched + "'"),
                    "1")
              << fetched;
          mark = added;
          id_len = v_len = SQL_COLUMN_IGNORE;
          n = 8;
          n_len = 0;
          EXPECT_EQ(SQLBulkOperations(s_, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
          EXPECT_EQ(root_sql(stored + " AND n = 8"), "1");
          mark = added;
          EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
          EXPECT_EQ(Ids(), "1");
          ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
        }
      }
    }
  }
}

// A float bound for a DOUBLE column goes in as its own value where values
// travel in binary form, as its shortest text ("0.1") where they travel as
// text: either way the row added is named, and its bookmark reaches it
// alone. Keyset-driven and static cursors, both prepare modes.
TEST_P(AddedRows, AFloatForADoubleIsNamedAsEitherFormStoresIt) {
  for (const char *mode : {"", "PREPAREMODE=None"}) {
    db_.Close();
    ASSERT_EQ(db_.Open(GetParam(), mode), "");
    for (SQLULEN cursor : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
      SCOPED_TRACE(std::string(cursor == SQL_CURSOR_STATIC ? "static" : "keyset") +
                   (*mode ? ", text statements" : ""));
      root_sql("DROP TABLE IF EXISTS " + table_);
      root_sql("CREATE TABLE " + table_ + " (id INT PRIMARY KEY, d DOUBLE)");
      root_sql("INSERT INTO " + table_ + " VALUES (1, 1)");
      Cursor(cursor, 1);
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                SQL_SUCCESS);
      long long mark = 0;
      SQLLEN mark_len = 0, id_len = 0, d_len = 0;
      SQLINTEGER id = 0;
      float d = 0;
      ASSERT_EQ(SQLBindCol(s_, 0, SQL_C_VARBOOKMARK, &mark, sizeof mark, &mark_len), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 1, SQL_C_SLONG, &id, 0, &id_len), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s_, 2, SQL_C_FLOAT, &d, 0, &d_len), SQL_SUCCESS);
      const std::string sql = "SELECT id, d FROM " + table_ + " ORDER BY id";
      ASSERT_EQ(SQLExecDirect(s_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << State();
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
      id = 7;
      d = 0.1f;
      mark = 0;
      ASSERT_EQ(SQLBulkOperations(s_, SQL_ADD), SQL_SUCCESS) << State();
      EXPECT_EQ(status_[0], SQL_ROW_ADDED);
      EXPECT_EQ(mark, 2);
      const long long added = mark;
      ASSERT_EQ(SQLSetStmtAttr(s_, SQL_ATTR_FETCH_BOOKMARK_PTR, (SQLPOINTER)&added, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLFetchScroll(s_, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << State();
      EXPECT_EQ(id, 7);
      EXPECT_EQ(d, 0.1f);
      mark = added;
      EXPECT_EQ(SQLBulkOperations(s_, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
      EXPECT_EQ(Ids(), "1");
      ASSERT_EQ(SQLFreeStmt(s_, SQL_UNBIND), SQL_SUCCESS);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Libs, AddedRows, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

INSTANTIATE_TEST_SUITE_P(Libs, ByBookmark, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

INSTANTIATE_TEST_SUITE_P(Libs, Bookmarks, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
