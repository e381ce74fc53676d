// Column value delivery: column and row checks, C type resolution, NULLs,
// the bookmark column, every cell layout, and SQLGetData in pieces. The
// statement is a small fake that answers the view's hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataxchg/getcolumn.h"
#include "platform/codepage.h"
#include "util/errcodes.h"

namespace {

// A Dataset of `rows` rows built by hand, with one description per column.
class TestData {
 public:
  explicit TestData(int32_t rows) : rows_(rows) {}
  ~TestData() {
    // Long cells hold bare pointers into these copies, so the object must outlive each Dataset and
    // FakeStmt that reads from it.
    for (auto *p : owned_) delete[] p;
  }

  // Adds a column; returns its 1-based number.
  uint16_t Add(uint32_t type, uint32_t width, int32_t sqlType, int16_t scale = 0) {
    // Cells start zeroed, so a value that is not set reads as zeros; the extra byte keeps element
    // 0 addressable even when there are no rows.
    cells_.emplace_back((size_t)rows_ * width + 1, '\0');
    // Indicator 0 marks a value that is present; SetNull() turns it to -1.
    inds_.emplace_back((size_t)rows_, (int16_t)0);
    ColDesc d;
    std::memset(&d, 0, sizeof d);
    d.sql_type = sqlType;
    d.scale = scale;
    d.ds_type = type;
    // This may move the array that descs() points to. FakeStmt keeps that pointer and the column
    // count, so add all columns before building one.
    descs_.push_back(d);
    types_.push_back({type, width});
    return (uint16_t)types_.size();
  }
  // Copies raw cell bytes, length prefix included, to row * width: row 1 of a 5-byte column starts
  // at byte 5. Nothing checks n against the width, so the caller must keep the value inside its
  // cell.
  void Set(uint16_t col, int32_t row, const void *bytes, size_t n) {
    std::memcpy(&cells_[col - 1][(size_t)row * types_[col - 1].second], bytes, n);
  }
  template <typename T>
  void SetValue(uint16_t col, int32_t row, const T &v) {
    Set(col, row, &v, sizeof v);
  }
  // Stores a long value. The length goes into the cell as given and counts characters for wide
  // text, while size is the number of bytes to copy: ten SQLWCHARs are passed as length 10 and
  // size 20.
  void SetLong(uint16_t col, int32_t row, const void *bytes, int32_t length, size_t size) {
    char *copy = new char[size ? size : 1];
    std::memcpy(copy, bytes, size);
    owned_.push_back(copy);
    // The row stride is fixed at 16 here, unlike in Set(), so a long column has to be added with
    // width 16.
    ds_long_set(&cells_[col - 1][(size_t)row * 16], length, copy);
  }
  // Changes just the indicator; the cell's bytes stay as they were.
  void SetNull(uint16_t col, int32_t row) { inds_[col - 1][row] = -1; }

  // Rebuilds the column array over the live cell and indicator storage and returns the same
  // Dataset each time. Values set later show through without another call, but a column added
  // later appears only after calling ds() again.
  Dataset *ds() {
    columns_.clear();
    for (size_t i = 0; i < types_.size(); i++)
      columns_.push_back({types_[i].first, types_[i].second, inds_[i].data(), cells_[i].data()});
    ds_.columns_allocated = ds_.columns = (uint16_t)columns_.size();
    ds_.rows_allocated = ds_.rows = rows_;
    ds_.column = columns_.data();
    return &ds_;
  }
  const ColDesc *descs() const { return descs_.data(); }
  uint16_t count() const { return (uint16_t)descs_.size(); }

 private:
  int32_t rows_;
  std::vector<std::vector<char>> cells_;
  std::vector<std::vector<int16_t>> inds_;
  // Cell type and cell width of each column, the width being the row stride Set() uses.
  std::vector<std::pair<uint32_t, uint32_t>> types_;
  std::vector<ColDesc> descs_;
  std::vector<DsColumn> columns_;
  std::vector<char *> owned_;
  Dataset ds_{};
};

// The fake statement behind the view.
struct FakeStmt {
  // The view writes its error code here through view.err. Tests clear it before a call whose code
  // they check, so that a code left by an earlier call cannot pass for a new one.
  int32_t err = 0;
  // Remembers between calls which value is being read and how far it got. GetDataStateReset() on
  // it makes the next read start from the beginning.
  GetDataState gds{};
  DxStmtView view{};
  bool haveRec = false;
  int16_t recType = SQL_C_NUMERIC, recPrec = 0, recScale = 0;
  bool lastRecWasApd = false;
  int32_t bookmarkBase = 0;

  // Points the view at this object's own err and gds and passes this as the hooks' context, so a
  // copy of a FakeStmt would still work on the original's state.
  explicit FakeStmt(TestData &t, int32_t odbcVersion = 3) {
    view.err = &err;
    view.gds = &gds;
    view.odbcVersion = odbcVersion;
    view.cols = t.descs();
    view.colCount = t.count();
    view.ctx = this;
    // Rows count from 0 here, so base 6 gives row 1 the bookmark 7.
    view.bookmarkGet = [](void *ctx, uint32_t row, int32_t *bm) -> int32_t {
      *bm = static_cast<FakeStmt *>(ctx)->bookmarkBase + (int32_t)row;
      return 0;
    };
    view.descRec = [](void *ctx, bool apd, uint16_t, int16_t *type, int16_t *prec,
                      int16_t *scale) -> bool {
      auto *s = static_cast<FakeStmt *>(ctx);
      // Noted before the haveRec check, so a test can see which descriptor was asked even if no
      // record is handed back.
      s->lastRecWasApd = apd;
      if (!s->haveRec) return false;
      *type = s->recType;
      *prec = s->recPrec;
      *scale = s->recScale;
      return true;
    };
  }
};

// Length and indicator share one variable, as in a plain SQLGetData call. A test that must tell
// them apart sets b.indicator itself afterwards.
ColBinding Bind(uint16_t column, int16_t ctype, void *data, SQLLEN bufLen, SQLLEN *lenInd) {
  ColBinding b{};
  b.column = column;
  b.ctype = ctype;
  b.data = data;
  b.bufLen = bufLen;
  b.octetLen = lenInd;
  b.indicator = lenInd;
  return b;
}

class GetColumnTest : public ::testing::Test {
 protected:
  // The expected narrow strings are UTF-8, such as the two bytes C3 A9 for one accented letter.
  // The setting is not tied to a statement, so TearDown() sets it back to 0 for the tests that
  // follow.
  void SetUp() override { ASSERT_TRUE(kor_set_ansi_codepage(CP_UTF8)); }
  void TearDown() override { kor_set_ansi_codepage(0); }
};

TEST_F(GetColumnTest, TextInPiecesThenNoData) {
  TestData t(1);
  uint16_t c = t.Add(DS_LONGCHAR, 16, SQL_VARCHAR);
  t.SetLong(c, 0, "abcdefghij", 10, 10);
  FakeStmt s(t);
  char buf[4];
  SQLLEN len = 0;
  ColBinding b = Bind(c, SQL_C_CHAR, buf, sizeof buf, &len);
  const char *pieces[] = {"abc", "def", "ghi"};
  // The length is what was left before the call, not what was copied. Four bytes hold three
  // characters and the terminator, so 10 characters report 10, 7, 4 and finally 1.
  SQLLEN lengths[] = {10, 7, 4};
  for (int i = 0; i < 3; i++) {
    s.err = 0;
    ASSERT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_SUCCESS_WITH_INFO) << i;
    EXPECT_EQ(s.err, E_TRUNCATED);
    EXPECT_STREQ(buf, pieces[i]);
    EXPECT_EQ(len, lengths[i]);
  }
  s.err = 0;
  EXPECT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_SUCCESS);
  EXPECT_STREQ(buf, "j");
  EXPECT_EQ(len, 1);
  // The value ended with the SQL_SUCCESS above, so one more read has nothing to deliver, and that
  // is no error.
  EXPECT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_NO_DATA);
}

// Text cells of numeric columns (the rows of a text query) lose no whole
// digit into a character buffer: 22003 with nothing written; only fraction
// digits are cut (01004), and the rest of the fraction comes as the next
// piece. Text of any other column is cut anywhere.
TEST_F(GetColumnTest, NumericTextLosesOnlyFractionDigits) {
  TestData t(1);
  uint16_t integer = t.Add(DS_CHAR, 5, SQL_INTEGER);
  t.Set(integer, 0, "12345", 5);
  uint16_t decimal = t.Add(DS_VARCHAR1, 12, SQL_DECIMAL, 3);
  // Nine bytes: the length byte 8, then the eight characters of -123.456.
  t.Set(decimal, 0, "\x08-123.456", 9);
  uint16_t dbl = t.Add(DS_CHARZ, 16, SQL_DOUBLE);
  t.Set(dbl, 0, "1.2345e+20", 11);
  uint16_t text = t.Add(DS_CHAR, 5, SQL_VARCHAR);
  t.Set(text, 0, "12345", 5);
  FakeStmt s(t);
  // Room is bufLen less the terminator. The integer needs 6 bytes, and 10 bytes of wide text hold
  // just 4 digits and a terminator. For the decimal, 4 bytes would leave "-12" and lose the digit
  // 3, while 7 bytes leave "-123.4". The double keeps its exponent and gives up mantissa fraction
  // digits: 8 bytes leave "1.2e+20", 6 leave "1e+20", and 5 cannot hold even that.
  const struct {
    uint16_t column;
    int16_t ctype;
    SQLLEN bufLen;
    SQLRETURN result;
    int32_t err;
    const char *value;  // what the buffer holds (narrow), null: untouched
    SQLLEN length;
  } cases[] = {
      {integer, SQL_C_CHAR, 5, SQL_ERROR, E_OUT_OF_RANGE, nullptr, 0},
      {integer, SQL_C_CHAR, 6, SQL_SUCCESS, 0, "12345", 5},
      {integer, SQL_C_WCHAR, 10, SQL_ERROR, E_OUT_OF_RANGE, nullptr, 0},
      {decimal, SQL_C_CHAR, 4, SQL_ERROR, E_OUT_OF_RANGE, nullptr, 0},
      {decimal, SQL_C_CHAR, 7, SQL_SUCCESS_WITH_INFO, E_TRUNCATED, "-123.4", 8},
      {dbl, SQL_C_CHAR, 8, SQL_SUCCESS_WITH_INFO, E_TRUNCATED, "1.2e+20", 10},
      {dbl, SQL_C_CHAR, 6, SQL_SUCCESS_WITH_INFO, E_TRUNCATED, "1e+20", 10},
      {dbl, SQL_C_CHAR, 5, SQL_ERROR, E_OUT_OF_RANGE, nullptr, 0},
      {text, SQL_C_CHAR, 3, SQL_SUCCESS_WITH_INFO, E_TRUNCATED, "12", 5},
      // Bytes of a number are whole or none (22003), those of a text cut.
      {integer, SQL_C_BINARY, 4, SQL_ERROR, E_OUT_OF_RANGE, nullptr, 0},
      {text, SQL_C_BINARY, 2, SQL_SUCCESS_WITH_INFO, E_TRUNCATED, nullptr, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + " len " + std::to_string(c.bufLen));
    unsigned char buf[32];
    // The fill shows whether a refused call wrote anything: the first byte must still be 0xCC.
    std::memset(buf, 0xCC, sizeof buf);
    SQLLEN len = 0;
    s.err = 0;
    // Several cases read the same column in a row; without the reset the later ones would go on
    // from where the earlier one stopped.
    GetDataStateReset(&s.gds);
    ColBinding b = Bind(c.column, c.ctype, buf, c.bufLen, &len);
    ASSERT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), c.result);
    EXPECT_EQ(s.err, c.err);
    if (!c.value) {
      // A null value covers two outcomes: an error leaves the fill in place, while the cut binary
      // read of "12345" has put '1' in the first byte. The length column is not compared for
      // either.
      EXPECT_EQ(buf[0], c.result == SQL_ERROR ? 0xCC : '1');
      continue;
    }
    EXPECT_STREQ(reinterpret_cast<char *>(buf), c.value);
    EXPECT_EQ(len, c.length);
  }
  // The fraction's rest follows as the next piece.
  char buf[7];
  SQLLEN len = 0;
  s.err = 0;
  GetDataStateReset(&s.gds);
  ColBinding b = Bind(decimal, SQL_C_CHAR, buf, sizeof buf, &len);
  ASSERT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "-123.4");
  // There is no reset between these two calls, so this one carries on after "-123.4". The piece
  // "56" is accepted although it has neither sign nor point.
  ASSERT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_SUCCESS);
  EXPECT_STREQ(buf, "56");
  EXPECT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_NO_DATA);
}

TEST_F(GetColumnTest, PiecesOfEveryTextAndBinaryFamily) {
  // One expected call: the bytes written, the length reported, and the return code, where 1 is
  // SQL_SUCCESS_WITH_INFO and 0 is SQL_SUCCESS. The length is what remained before the piece, in
  // bytes of the target type.
  struct Piece {
    std::string bytes;
    SQLLEN len;
    int16_t result;
  };
  TestData t(1);
  uint16_t wide = t.Add(DS_LONGWCHAR, 16, SQL_WVARCHAR);
  const SQLWCHAR w[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  t.SetLong(wide, 0, w, 10, sizeof w);
  uint16_t accented = t.Add(DS_LONGWCHAR, 16, SQL_WVARCHAR);
  const SQLWCHAR acc[] = {0xE9, 0x20AC, 'x'};
  t.SetLong(accented, 0, acc, 3, sizeof acc);
  uint16_t bin = t.Add(DS_VARBINARY1, 8, SQL_VARBINARY);
  // The first byte is the length, so the value is AB CD EF.
  const unsigned char raw[] = {3, 0xAB, 0xCD, 0xEF};
  t.Set(bin, 0, raw, sizeof raw);
  uint16_t narrow = t.Add(DS_CHARZ, 8, SQL_VARCHAR);
  t.Set(narrow, 0, "\xC3\xA9t\xC3\xA9", 6);

  // Spells ASCII text as two-byte little-endian units with a two-byte terminator. The binary cases
  // strip that terminator with substr(), because binary pieces carry none.
  auto W = [](const char *s) {
    std::string b;
    for (; *s; s++) b += std::string{*s, 0};
    return b + std::string(2, '\0');
  };
  // Pieces end on whole characters. The accented text is 2 + 3 + 1 = 6 bytes in UTF-8; a 4-byte
  // buffer has room for 3, so the first piece is the 2-byte letter alone and 4 bytes remain.
  // Binary as text advances by whole bytes, two hex digits each: 3 bytes become 6 digits, which is
  // 12 bytes in wide form.
  struct {
    uint16_t col;
    int16_t ctype;
    SQLLEN bufLen;
    std::vector<Piece> pieces;
  } cases[] = {
      {wide,
       SQL_C_WCHAR,
       8,
       {{W("abc"), 20, 1}, {W("def"), 14, 1}, {W("ghi"), 8, 1}, {W("j"), 2, 0}}},
      {wide, SQL_C_CHAR, 5, {{"abcd", 10, 1}, {"efgh", 6, 1}, {"ij", 2, 0}}},
      {wide,
       SQL_C_BINARY,
       8,
       {{W("abcd").substr(0, 8), 20, 1},
        {W("efgh").substr(0, 8), 12, 1},
        {W("ij").substr(0, 4), 4, 0}}},
      {accented, SQL_C_CHAR, 4, {{"\xC3\xA9", 6, 1}, {"\xE2\x82\xAC", 4, 1}, {"x", 1, 0}}},
      {bin, SQL_C_CHAR, 3, {{"AB", 6, 1}, {"CD", 4, 1}, {"EF", 2, 0}}},
      {bin, SQL_C_WCHAR, 6, {{W("AB"), 12, 1}, {W("CD"), 8, 1}, {W("EF"), 4, 0}}},
      {bin, SQL_C_BINARY, 2, {{"\xAB\xCD", 3, 1}, {"\xEF", 1, 0}}},
      {narrow,
       SQL_C_WCHAR,
       6,
       {{std::string("\xE9\0t\0\0\0", 6), 6, 1}, {std::string("\xE9\0\0\0", 4), 2, 0}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.col) + " ctype " + std::to_string(c.ctype));
    // A new statement per case has a fresh read state, so the same column can be read again in
    // another C type.
    FakeStmt s(t);
    char buf[32];
    SQLLEN len = 0;
    ColBinding b = Bind(c.col, c.ctype, buf, c.bufLen, &len);
    for (size_t i = 0; i < c.pieces.size(); i++) {
      SCOPED_TRACE("piece " + std::to_string(i));
      s.err = 0;
      std::memset(buf, 0x55, sizeof buf);
      ASSERT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), c.pieces[i].result);
      // Built with an explicit size because wide pieces contain zero bytes, which would end a C
      // string comparison early.
      EXPECT_EQ(std::string(buf, c.pieces[i].bytes.size()), c.pieces[i].bytes);
      EXPECT_EQ(len, c.pieces[i].len);
    }
    EXPECT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_NO_DATA);
  }
}

TEST_F(GetColumnTest, RepeatedCallsAndOtherColumns) {
  TestData t(1);
  uint16_t text = t.Add(DS_LONGCHAR, 16, SQL_VARCHAR);
  t.SetLong(text, 0, "abcdefghij", 10, 10);
  uint16_t num = t.Add(DS_INTEGER, 4, SQL_INTEGER);
  t.SetValue<int32_t>(num, 0, 42);
  FakeStmt s(t);
  char buf[4];
  SQLLEN len = 0;
  ColBinding b = Bind(text, SQL_C_CHAR, buf, sizeof buf, &len);
  ASSERT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_SUCCESS_WITH_INFO);
  // The other character type on the value under way goes on from where it
  // stopped; a number has no more of it; SQL_C_DEFAULT goes on in the
  // type of the last piece.
  ColBinding other = Bind(text, SQL_C_WCHAR, buf, sizeof buf, &len);
  EXPECT_EQ(GetColumnView(&s.view, 0, &other, t.ds()), SQL_SUCCESS_WITH_INFO);
  // Three of ten characters are gone, and the remaining 7 take 14 bytes as wide text. The 4-byte
  // buffer holds one of them plus the terminator, hence 'd' and then a zero unit.
  EXPECT_EQ(len, 14);
  EXPECT_EQ(buf[0], 'd');
  EXPECT_EQ(buf[2], 0);
  int32_t asNumber = 0;
  ColBinding number = Bind(text, SQL_C_LONG, &asNumber, 0, &len);
  // The refused number read does not move the position: the next call still continues with 'e'.
  EXPECT_EQ(GetColumnView(&s.view, 0, &number, t.ds()), SQL_NO_DATA);
  ColBinding dflt = Bind(text, SQL_C_DEFAULT, buf, sizeof buf, &len);
  EXPECT_EQ(GetColumnView(&s.view, 0, &dflt, t.ds()), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(buf[0], 'e');
  // Goes on as wide text, the type of the last successful piece: 6 characters are left, 12 bytes.
  EXPECT_EQ(len, 12);
  // Another column, then back: the text starts again from its beginning.
  int32_t v = 0;
  ColBinding nb = Bind(num, SQL_C_LONG, &v, 0, &len);
  // Reading a different column drops the position kept for the text.
  EXPECT_EQ(GetColumnView(&s.view, 0, &nb, t.ds()), SQL_SUCCESS);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(GetColumnView(&s.view, 0, &nb, t.ds()), SQL_NO_DATA);  // integers come once
  EXPECT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(len, 10);
  // A new row (the fetch resets the state) starts anew too.
  GetDataStateReset(&s.gds);
  EXPECT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "abc");
}

TEST_F(GetColumnTest, NullValues) {
  TestData t(1);
  uint16_t num = t.Add(DS_LONGCHAR, 16, SQL_DECIMAL);
  t.SetNull(num, 0);
  uint16_t ts = t.Add(DS_TIMESTAMP, 16, SQL_TIMESTAMP);
  t.SetNull(ts, 0);
  uint16_t txt = t.Add(DS_CHARZ, 4, SQL_VARCHAR);
  t.SetNull(txt, 0);
  FakeStmt s(t);
  unsigned char buf[32];
  // Kept apart so the test can see which one a NULL writes; 99 is a value neither would get from
  // the call.
  SQLLEN ind = 99, octet = 99;

  // zeroed is how many leading bytes a NULL clears. Fixed-size C types clear their whole size
  // though bufLen is 0 (19 for the numeric structure, 16 for the timestamp, 8 for the big
  // integer), while character data clears bufLen bytes, possibly none.
  struct {
    uint16_t col;
    int16_t ctype;
    SQLLEN bufLen;
    size_t zeroed;
  } cases[] = {{num, SQL_C_NUMERIC, 0, 19},
               {ts, SQL_C_TYPE_TIMESTAMP, 0, 16},
               {txt, SQL_C_CHAR, 5, 5},
               {txt, SQL_C_CHAR, 0, 0},
               {num, SQL_C_SBIGINT, 0, 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ctype);
    std::memset(buf, 0xEE, sizeof buf);
    ind = octet = 99;
    GetDataStateReset(&s.gds);  // each case reads its value anew
    ColBinding b = Bind(c.col, c.ctype, buf, c.bufLen, &octet);
    b.indicator = &ind;
    EXPECT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_SUCCESS);
    EXPECT_EQ(ind, SQL_NULL_DATA);
    EXPECT_EQ(octet, 99);  // the length is not written for a NULL
    // Checks both sides of the limit: bytes below it are cleared, bytes from it on keep the fill.
    for (size_t i = 0; i < sizeof buf; i++)
      ASSERT_EQ(buf[i], i < c.zeroed ? 0 : 0xEE) << "byte " << i;
  }
  // Without an indicator a NULL cannot be reported.
  GetDataStateReset(&s.gds);
  ColBinding b = Bind(num, SQL_C_CHAR, buf, 8, nullptr);
  EXPECT_EQ(GetColumnView(&s.view, 0, &b, t.ds()), SQL_ERROR);
  EXPECT_EQ(s.err, E_INDICATOR_REQUIRED);
}

TEST_F(GetColumnTest, ColumnRowAndArgumentErrors) {
  TestData t(2);
  uint16_t c = t.Add(DS_INTEGER, 4, SQL_INTEGER);
  FakeStmt s(t);
  int64_t v = 0;
  SQLLEN len = 0;
  // The data has one column and two rows, so column 2 and row 2 are the first ones out of range,
  // and (uint32_t)-1 stands before the first row. Column 0 is a bad number while bookmarks are
  // off; once they are on, its C type and its buffer are checked instead.
  struct {
    uint16_t col;
    int16_t ctype;
    void *data;
    uint32_t row;
    bool bookmarks;
    int32_t code;
  } cases[] = {
      {2, SQL_C_LONG, &v, 0, false, E_BAD_COLUMN_NUMBER},
      {0, SQL_C_BINARY, &v, 0, false, E_BAD_COLUMN_NUMBER},
      {0, SQL_C_SLONG, &v, 0, true, E_BAD_C_TYPE},
      {0, SQL_C_BINARY, nullptr, 0, true, E_INVALID_ARG},
      {c, SQL_C_LONG, &v, 2, false, E_CURSOR_STATE},
      {c, SQL_C_LONG, &v, (uint32_t)-1, false, E_CURSOR_STATE},
      {c, SQL_C_LONG, nullptr, 0, false, E_INVALID_ARG},
      {c, SQL_C_GUID, &v, 0, false, E_RESTRICTED_TYPE},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::to_string(k.col) + "/" + std::to_string(k.row));
    s.err = 0;
    s.view.useBookmarks = k.bookmarks;
    // Keeps a case from being taken as a further read of the value before it.
    GetDataStateReset(&s.gds);
    ColBinding b = Bind(k.col, k.ctype, k.data, 8, &len);
    EXPECT_EQ(GetColumnView(&s.view, k.row, &b, t.ds()), SQL_ERROR);
    EXPECT_EQ(s.err, k.code);
  }
  // An unknown cell type.
  TestData odd(1);
  uint16_t none = odd.Add(DS_NONE, 1, SQL_VARCHAR);
  FakeStmt so(odd);
  ColBinding b = Bind(none, SQL_C_CHAR, &v, 8, &len);
  EXPECT_EQ(GetColumnView(&so.view, 0, &b, odd.ds()), SQL_ERROR);
  EXPECT_EQ(so.err, E_RESTRICTED_TYPE);
  // Describing failed: no descriptions, the describe step's code stays.
  so.view.cols = nullptr;
  // Set beforehand to play the describe step's error; the call must fail without replacing it. The
  // column count is still 1, so the column number itself is not out of range.
  so.err = 64;
  GetDataStateReset(&so.gds);
  EXPECT_EQ(GetColumnView(&so.view, 0, &b, odd.ds()), SQL_ERROR);
  EXPECT_EQ(so.err, 64);
}

TEST_F(GetColumnTest, BookmarkColumn) {
  TestData t(3);
  t.Add(DS_INTEGER, 4, SQL_INTEGER);
  FakeStmt s(t);
  s.view.useBookmarks = true;
  s.bookmarkBase = -3;  // row 1 gives bookmark -2: stored sign-extended
  int64_t bm = 0;
  SQLLEN len = 0;
  ColBinding b = Bind(0, SQL_C_UBIGINT, &bm, 0, &len);
  // bufLen is 0 here, yet all 8 bytes are written: a fixed-size type does not depend on the buffer
  // length.
  EXPECT_EQ(GetColumnView(&s.view, 1, &b, t.ds()), SQL_SUCCESS);
  EXPECT_EQ(bm, -2);
  EXPECT_EQ(len, 8);
  // The fixed bookmark is 4 bytes, a binary one the bookmark's 8 bytes, cut
  // to a shorter buffer with 01004; nothing past either is written.
  s.bookmarkBase = 6;
  // written is what reaches the buffer, length what is reported. A binary bookmark reports its
  // full 8 bytes even when 4 or none of them fit.
  const struct {
    SQLSMALLINT ctype;
    SQLLEN buflen;
    int written;
    SQLLEN length;
    SQLRETURN rc;
  } cases[] = {
      {SQL_C_ULONG, 0, 4, 4, SQL_SUCCESS},
      {SQL_C_BINARY, 16, 8, 8, SQL_SUCCESS},
      {SQL_C_BINARY, 4, 4, 8, SQL_SUCCESS_WITH_INFO},
      {SQL_C_BINARY, 0, 0, 8, SQL_SUCCESS_WITH_INFO},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.ctype) + " " + std::to_string(c.buflen));
    unsigned char out[16];
    std::memset(out, 0xAB, sizeof out);
    s.err = 0;
    // The read state is not reset between cases: a bookmark is delivered from its start on each of
    // these reads, with neither a next piece nor SQL_NO_DATA.
    ColBinding cb = Bind(0, c.ctype, out, c.buflen, &len);
    EXPECT_EQ(GetColumnView(&s.view, 1, &cb, t.ds()), c.rc);
    EXPECT_EQ(s.err, c.rc == SQL_SUCCESS ? 0 : E_TRUNCATED);
    EXPECT_EQ(len, c.length);
    // Base 6 plus row 1 is 7, stored low byte first: byte 0 is 7, the other written bytes are 0,
    // and the rest keep the fill.
    for (int i = 0; i < 16; i++)
      EXPECT_EQ(out[i], i >= c.written ? 0xAB : i == 0 ? 7 : 0) << "byte " << i;
  }
  // Swaps in a hook that fails; its return value must come out as the statement's error code.
  s.view.bookmarkGet = [](void *, uint32_t, int32_t *) -> int32_t { return 41; };
  EXPECT_EQ(GetColumnView(&s.view, 1, &b, t.ds()), SQL_ERROR);
  EXPECT_EQ(s.err, 41);
}

TEST_F(GetColumnTest, DefaultAndSpecialCTypes) {
  TestData t(1);
  uint16_t wv = t.Add(DS_LONGWCHAR, 16, SQL_WVARCHAR);
  const SQLWCHAR hi[] = {'h', 'i'};
  t.SetLong(wv, 0, hi, 2, sizeof hi);
  uint16_t in = t.Add(DS_INTEGER, 4, SQL_INTEGER);
  t.SetValue<int32_t>(in, 0, -7);
  uint16_t big = t.Add(DS_LONGCHAR, 16, SQL_BIGINT);
  t.SetLong(big, 0, "-5", 2, 2);
  uint16_t dec = t.Add(DS_LONGCHAR, 16, SQL_DECIMAL, 2);
  t.SetLong(dec, 0, "12.345", 6, 6);

  // ODBC 2: SQL_C_DEFAULT on a wide column is narrow text.
  FakeStmt s2(t, 2);
  char text[8];
  SQLLEN len = 0;
  ColBinding b = Bind(wv, SQL_C_DEFAULT, text, sizeof text, &len);
  EXPECT_EQ(GetColumnView(&s2.view, 0, &b, t.ds()), SQL_SUCCESS);
  EXPECT_STREQ(text, "hi");
  // ODBC 3: wide text.
  FakeStmt s3(t, 3);
  b = Bind(wv, SQL_C_DEFAULT, text, sizeof text, &len);
  EXPECT_EQ(GetColumnView(&s3.view, 0, &b, t.ds()), SQL_SUCCESS);
  EXPECT_EQ(len, 4);
  // Six bytes take in the wide terminator as well, which the reported length of 4 leaves out.
  EXPECT_EQ(0, std::memcmp(text, "h\0i\0\0\0", 6));
  // SQL_C_DEFAULT with length 0 on an integer: SQL_C_LONG, length set to 4.
  int32_t v = 0;
  b = Bind(in, SQL_C_DEFAULT, &v, 0, &len);
  EXPECT_EQ(GetColumnView(&s3.view, 0, &b, t.ds()), SQL_SUCCESS);
  EXPECT_EQ(v, -7);
  // The call writes the resolved length back into the caller's binding, so b is changed by the
  // read.
  EXPECT_EQ(b.bufLen, 4);
  // SQL_C_BINARY on a BIGINT column: an 8-byte signed integer.
  int64_t i64 = 0;
  // The cell holds the text "-5". It is the column's SQL type, not the cell type, that turns
  // binary into an integer here.
  b = Bind(big, SQL_C_BINARY, &i64, 8, &len);
  EXPECT_EQ(GetColumnView(&s3.view, 0, &b, t.ds()), SQL_SUCCESS);
  EXPECT_EQ(i64, -5);
  EXPECT_EQ(len, 8);
  // SQL_ARD_TYPE without a descriptor record fails.
  SQL_NUMERIC_STRUCT ns;
  b = Bind(dec, SQL_ARD_TYPE, &ns, sizeof ns, &len);
  EXPECT_EQ(GetColumnView(&s3.view, 0, &b, t.ds()), SQL_ERROR);
  EXPECT_NE(s3.err, 0);
  // ... with a record still of type SQL_C_DEFAULT the converter refuses it.
  s3.haveRec = true;
  s3.recType = SQL_C_DEFAULT;
  s3.err = 0;
  GetDataStateReset(&s3.gds);
  EXPECT_EQ(GetColumnView(&s3.view, 0, &b, t.ds()), SQL_ERROR);
  EXPECT_EQ(s3.err, E_RESTRICTED_TYPE);
  // ... with a NUMERIC record its precision and scale apply.
  s3.recType = SQL_C_NUMERIC;
  // At scale 1 the value 12.345 becomes 12.3, held as the integer 123. The dropped 0.045 is why
  // the call reports E_FRACTIONAL; the precision 5 is taken from the record.
  s3.recPrec = 5;
  s3.recScale = 1;
  s3.err = 0;
  GetDataStateReset(&s3.gds);
  EXPECT_EQ(GetColumnView(&s3.view, 0, &b, t.ds()), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(s3.err, E_FRACTIONAL);
  EXPECT_EQ(ns.precision, 5);
  EXPECT_EQ(ns.scale, 1);
  EXPECT_EQ(ns.val[0], 123);
  EXPECT_FALSE(s3.lastRecWasApd);
  // Output-parameter mode: the code 80 is cleared and the APD is asked.
  s3.err = E_OUT_PARAMS;
  GetDataStateReset(&s3.gds);
  b = Bind(dec, SQL_C_NUMERIC, &ns, sizeof ns, &len);
  EXPECT_EQ(GetColumnView(&s3.view, 0, &b, t.ds()), SQL_SUCCESS_WITH_INFO);
  EXPECT_TRUE(s3.lastRecWasApd);
  EXPECT_EQ(s3.err, E_FRACTIONAL);
  // NUMERIC without any record: precision counted from the text, scale 0.
  s3.haveRec = false;
  s3.err = 0;
  GetDataStateReset(&s3.gds);
  EXPECT_EQ(GetColumnView(&s3.view, 0, &b, t.ds()), SQL_SUCCESS_WITH_INFO);
  // 12.345 has five digits, hence precision 5; scale 0 keeps just 12 and drops .345, again with
  // E_FRACTIONAL.
  EXPECT_EQ(ns.precision, 5);
  EXPECT_EQ(ns.scale, 0);
  EXPECT_EQ(ns.val[0], 12);
}

// Every cell layout, read as text.
TEST_F(GetColumnTest, EveryCellLayoutAsText) {
  TestData t(2);  // values in row 1, so the row stride is exercised
  struct Col {
    uint16_t col;
    const char *text;
  };
  std::vector<Col> cols;
  // Puts the cell in row 1 and notes the text expected for it. Row 0 stays zeroed, so a wrong
  // stride would read zeros or a shifted value.
  auto add = [&](uint32_t type, uint32_t width, const void *cell, size_t n, const char *text,
                 int16_t scale = 0) {
    uint16_t c = t.Add(type, width, SQL_VARCHAR, scale);
    t.Set(c, 1, cell, n);
    cols.push_back({c, text});
  };
  add(DS_CHAR, 5, "ab  x", 5, "ab  x");
  add(DS_CHARZ, 6, "abc\0zz", 6, "abc");
  add(DS_CHARZ, 3, "abc", 3, "abc");  // no terminator within the cell
  // The length byte 3 ends the value before the q.
  add(DS_VARCHAR1, 5, "\x03xyzq", 5, "xyz");
  add(DS_VARCHAR1, 3, "\x09xy", 3, "xy");  // a length beyond the cell is cut to it
  // Length prefixes are little-endian and do not count themselves: 2, 0 means two characters
  // follow.
  const unsigned char v2[] = {2, 0, 'h', 'i'};
  add(DS_VARCHAR2, 4, v2, 4, "hi");
  const unsigned char v4[] = {3, 0, 0, 0, 'o', 'n', 'e', 0};
  add(DS_VARCHAR4, 8, v4, 8, "one");
  add(DS_BINARY, 2, "\x01\xFE", 2, "01FE");
  add(DS_VARBINARY1, 4, "\x02\x0A\x0B\x0C", 4, "0A0B");
  const unsigned char vb2[] = {1, 0, 0xFF, 0};
  add(DS_VARBINARY2, 4, vb2, 4, "FF");
  const unsigned char vb4[] = {1, 0, 0, 0, 0x10, 0, 0, 0};
  add(DS_VARBINARY4, 8, vb4, 8, "10");
  const SQLWCHAR wc[] = {'w', 'c'};
  add(DS_WCHAR, 4, wc, 4, "wc");
  // The zero unit ends the text, so the x behind it must not appear.
  const SQLWCHAR wz[] = {'w', 0, 'x'};
  add(DS_WCHARZ, 6, wz, 6, "w");
  // The prefix counts characters, not bytes: 2 stands for the four bytes of "ok".
  const unsigned char wv[] = {2, 0, 0, 0, 'o', 0, 'k', 0};
  add(DS_WVARCHAR4, 8, wv, 8, "ok");
  // sb is stored unsigned but read through the signed cell type, so 0x80 must come out as -128.
  uint8_t bit = 1, ub = 200, sb = 0x80;
  add(DS_BIT, 1, &bit, 1, "1");
  add(DS_UTINYINT, 1, &ub, 1, "200");
  add(DS_TINYINT, 1, &sb, 1, "-128");
  int16_t ss = -300;
  uint16_t us = 60000;
  add(DS_SMALLINT, 2, &ss, 2, "-300");
  add(DS_USMALLINT, 2, &us, 2, "60000");
  int32_t si = -70000;
  uint32_t ui = 3000000000u;
  add(DS_INTEGER, 4, &si, 4, "-70000");
  add(DS_UINTEGER, 4, &ui, 4, "3000000000");
  float f = 0.5f;
  double d = 2.25;
  add(DS_REAL, 4, &f, 4, "0.5");
  add(DS_DOUBLE, 8, &d, 8, "2.25");
  DATE_STRUCT ds = {1999, 12, 31};
  TIME_STRUCT tm = {23, 59, 58};
  // The fraction is in billionths of a second; 600000000 is 0.6 and prints as .60 because the
  // column's scale is 2.
  TIMESTAMP_STRUCT ts = {2000, 1, 2, 3, 4, 5, 600000000};
  add(DS_DATE, 6, &ds, 6, "1999-12-31");
  add(DS_TIME, 6, &tm, 6, "23:59:58");
  add(DS_TIMESTAMP, 16, &ts, 16, "2000-01-02 03:04:05.60", 2);
  // Long cells.
  uint16_t lc = t.Add(DS_LONGCHAR, 16, SQL_VARCHAR);
  t.SetLong(lc, 1, "long", 4, 4);
  cols.push_back({lc, "long"});
  uint16_t lb = t.Add(DS_LONGBINARY, 16, SQL_VARBINARY);
  t.SetLong(lb, 1, "\x7F", 1, 1);
  cols.push_back({lb, "7F"});
  uint16_t lw = t.Add(DS_LONGWCHAR, 16, SQL_WVARCHAR);
  t.SetLong(lw, 1, wc, 2, sizeof wc);
  cols.push_back({lw, "wc"});
  uint16_t empty = t.Add(DS_LONGCHAR, 16, SQL_VARCHAR);  // no value block at all
  cols.push_back({empty, ""});

  // Built after the last Add(), since it takes the description pointer and the column count at
  // this moment.
  FakeStmt s(t);
  for (const auto &c : cols) {
    SCOPED_TRACE("column " + std::to_string(c.col));
    char buf[40];
    SQLLEN len = 0;
    s.err = 0;
    // No reset is needed in this loop: each pass reads a different column, which starts a new
    // value by itself.
    ColBinding b = Bind(c.col, SQL_C_CHAR, buf, sizeof buf, &len);
    EXPECT_EQ(GetColumnView(&s.view, 1, &b, t.ds()), SQL_SUCCESS);
    EXPECT_STREQ(buf, c.text);
    // The reported length leaves out the terminator, and is 0 for the empty long cell, which is an
    // empty text and not a NULL.
    EXPECT_EQ(len, (SQLLEN)std::strlen(c.text));
  }
}

}  // namespace
