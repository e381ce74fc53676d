// Parameter value helpers and the parameter Dataset of an execution: the
// cells built from bindings of every C type, with lengths, NULLs, SQL_NTS,
// data at execution, ignored sets, row-wise and column-wise arrays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dataxchg/convert.h"
#include "dataxchg/paramds.h"
#include "dataxchg/paramvals.h"
#include "util/coldesc.h"
#include "util/datetime_text.h"
#include "util/errcodes.h"

namespace {

// ---- the parameter Dataset ----

ParamBinding Bind(int16_t ctype, int16_t sqlType, void *data, SQLLEN *len, SQLLEN bufLen = 0,
                  uint64_t colSize = 0) {
  ParamBinding b{};
  b.number = 1;
  b.ctype = ctype;
  b.sql_type = sqlType;
  b.data = data;
  b.length = len;
  b.indicator = len;
  b.buffer_len = bufLen;
  b.column_size = colSize;
  b.param_type = SQL_PARAM_INPUT;
  b.default_len =
      (ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR || ctype == SQL_C_BINARY) ? SQL_NTS : [&] {
        uint32_t w = 0;
        switch (ctype) {
          case SQL_C_NUMERIC: return SQLLEN(19);
          case SQL_C_SBIGINT:
          case SQL_C_UBIGINT: return SQLLEN(8);
          case SQL_C_GUID: return SQLLEN(16);
          default: CTypeToDsType(ctype, &w); return SQLLEN(w);
        }
      }();
  return b;
}

ParamSetView View(std::vector<ParamBinding> &b, uint64_t sets = 1) {
  ParamSetView v{};
  v.binds = b.data();
  v.count = v.markers = v.capacity = uint16_t(b.size());
  v.paramsetSize = sets;
  v.hasParamOp = true;
  return v;
}

struct Built {
  ParamDatasetOut out{};
  int32_t rc;
  Built(const ParamSetView &v, bool agent_collects = false) {
    rc = BuildParamDataset(v, agent_collects, &out);
  }
  ~Built() { ParamDatasetFree(&out); }
  const DsColumn &col(int c) const { return out.ds->column[c]; }
  std::string cell(int c, int r) const {
    const DsColumn &k = col(c);
    return std::string(ds_cell(&k, r), k.width);
  }
};

// The value a date, time or timestamp cell holds, as text (its fraction
// without the zeros that end it); a text cell's text.
std::string CellValue(const DsColumn &k, int r) {
  const char *cell = ds_cell(&k, r);
  const DateTimeText v = DateTimeOfCell(k.type, cell, k.width);
  if (v.kind == DTK_NONE) return std::string(cell, strnlen(cell, k.width));
  char buf[48];
  return std::string(buf, size_t(DateTimeValueText(v.kind, v, 9, buf)));
}

std::string Pad(const std::string &s, size_t w) {
  std::string r = s;
  r.resize(w, '\0');
  return r;
}
template <typename T>
std::string Raw(const T &v) {
  return std::string((const char *)&v, sizeof v);
}

// One parameter of one set per row: the C type, its value and what the
// cell holds.
TEST(ParamDataset, CellPerCType) {
  int8_t i8 = -5;
  uint8_t u8 = 250;
  int16_t i16 = -300;
  uint16_t u16 = 60000;
  int32_t i32 = -70000;
  uint32_t u32 = 4000000000u;
  float f = 1.5f;
  double d = 3.141592653589793;
  int64_t s64 = -42;
  uint64_t u64 = 18446744073709551615ull;
  DATE_STRUCT dt{2024, 2, 29};
  TIME_STRUCT tm{23, 59, 58};
  TIMESTAMP_STRUCT ts{2024, 2, 29, 1, 2, 3, 4000};
  SQLGUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  SQL_NUMERIC_STRUCT num{};
  num.scale = 1;
  num.sign = 1;
  num.val[0] = 25;
  struct Row {
    int16_t ctype;
    void *value;
    uint32_t type;
    std::string cell;
  } rows[] = {
      {SQL_C_STINYINT, &i8, DS_TINYINT, Raw(i8)},
      {SQL_C_TINYINT, &i8, DS_TINYINT, Raw(i8)},
      {SQL_C_BIT, &u8, DS_BIT, Raw(u8)},
      {SQL_C_UTINYINT, &u8, DS_UTINYINT, Raw(u8)},
      {SQL_C_SSHORT, &i16, DS_SMALLINT, Raw(i16)},
      {SQL_C_USHORT, &u16, DS_USMALLINT, Raw(u16)},
      {SQL_C_SLONG, &i32, DS_INTEGER, Raw(i32)},
      {SQL_C_ULONG, &u32, DS_UINTEGER, Raw(u32)},
      {SQL_C_FLOAT, &f, DS_REAL, Raw(f)},
      {SQL_C_DOUBLE, &d, DS_DOUBLE, Raw(d)},
      {SQL_C_NUMERIC, &num, DS_CHAR, Pad("2.5", kNumericTextMax)},  // exact text
      {SQL_C_TYPE_DATE, &dt, DS_DATE, Raw(dt)},
      {SQL_C_TYPE_TIME, &tm, DS_TIME, Raw(tm)},
      {SQL_C_TYPE_TIMESTAMP, &ts, DS_TIMESTAMP, Raw(ts)},
      {SQL_C_SBIGINT, &s64, DS_CHAR, Pad("-42", 32)},
      {SQL_C_UBIGINT, &u64, DS_CHAR, Pad("18446744073709551615", 32)},
      {SQL_C_GUID, &g, DS_CHAR, "01234567-89AB-CDEF-0123-456789ABCDEF"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.ctype);
    std::vector<ParamBinding> b{Bind(r.ctype, SQL_VARCHAR, r.value, nullptr)};
    Built x(View(b));
    ASSERT_EQ(x.rc, 0);
    ASSERT_EQ(x.out.ds->rows, 1);
    EXPECT_EQ(x.col(0).type, r.type);
    EXPECT_EQ(x.col(0).indicators[0], 0);
    EXPECT_EQ(x.cell(0, 0), r.cell);
  }
}

TEST(ParamDataset, TextLengthsAndNulls) {
  // Three sets of a column-wise SQL_C_CHAR array of 8-byte elements: an
  // explicit length, SQL_NTS and NULL.
  char data[3][8] = {{'a', 'b', 'c', 'd', 'e'}, "xy", "zzz"};
  SQLLEN len[3] = {3, SQL_NTS, SQL_NULL_DATA};
  std::vector<ParamBinding> b{Bind(SQL_C_CHAR, SQL_VARCHAR, data, len, 8)};
  Built x(View(b, 3));
  ASSERT_EQ(x.rc, 0);
  EXPECT_EQ(x.col(0).type, uint32_t(DS_CHAR));
  EXPECT_EQ(x.col(0).width, 4u);  // longest value 3 + room for a terminator
  EXPECT_EQ(x.cell(0, 0), Pad("abc", 4));
  EXPECT_EQ(x.cell(0, 1), Pad("xy", 4));
  EXPECT_EQ(x.col(0).indicators[2], DS_NULL_IND);
}

TEST(ParamDataset, TextWithZeroBytesKeepsItsLength) {
  char data[] = {'a', 0, 'b'};
  SQLLEN len = 3;
  std::vector<ParamBinding> b{Bind(SQL_C_CHAR, SQL_VARCHAR, data, &len, 3)};
  Built x(View(b));
  ASSERT_EQ(x.rc, 0);
  EXPECT_EQ(x.col(0).type, uint32_t(DS_VARCHAR4));
  uint32_t n;
  std::memcpy(&n, ds_cell(&x.col(0), 0), 4);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(0, std::memcmp(ds_cell(&x.col(0), 0) + 4, data, 3));
}

TEST(ParamDataset, WideTextAndBinary) {
  SQLWCHAR w[] = {'h', 0x00E9, 'l', 0};
  SQLLEN wl = SQL_NTS;
  unsigned char bin[] = {0, 0xFF, 0};
  SQLLEN bl = 3;
  unsigned char empty[1] = {0};
  SQLLEN el = 0;
  std::vector<ParamBinding> b{Bind(SQL_C_WCHAR, SQL_WVARCHAR, w, &wl, 8),
                              Bind(SQL_C_BINARY, SQL_VARBINARY, bin, &bl, 3),
                              Bind(SQL_C_BINARY, SQL_VARBINARY, empty, &el, 1)};
  Built x(View(b));
  ASSERT_EQ(x.rc, 0);
  EXPECT_EQ(x.col(0).type, uint32_t(DS_WCHAR));
  EXPECT_EQ(x.col(0).width, 8u);  // 6 bytes + a 16-bit terminator
  EXPECT_EQ(0, std::memcmp(ds_cell(&x.col(0), 0), w, 6));
  EXPECT_EQ(x.col(1).type, uint32_t(DS_VARBINARY4));
  uint32_t n;
  std::memcpy(&n, ds_cell(&x.col(1), 0), 4);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(0, std::memcmp(ds_cell(&x.col(1), 0) + 4, bin, 3));
  std::memcpy(&n, ds_cell(&x.col(2), 0), 4);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(x.col(2).indicators[0], 0);  // empty, not NULL
}

TEST(ParamDataset, HexTextForBinaryTypes) {
  // One set: a DS_BINARY cell of the bytes.
  char hex[] = "0A0B";
  SQLLEN l = SQL_NTS;
  std::vector<ParamBinding> b{Bind(SQL_C_CHAR, SQL_VARBINARY, hex, &l, 5)};
  {
    Built x(View(b));
    ASSERT_EQ(x.rc, 0);
    EXPECT_EQ(x.col(0).type, uint32_t(DS_BINARY));
    EXPECT_EQ(x.cell(0, 0), std::string("\x0A\x0B", 2));
  }
  // An array with short texts and a NULL: one counted layout for all rows,
  // each cell large enough for its length prefix and bytes.
  char arr[3][4] = {"ff", "", "01"};
  SQLLEN al[3] = {2, SQL_NULL_DATA, 2};
  std::vector<ParamBinding> a{Bind(SQL_C_CHAR, SQL_BINARY, arr, al, 4)};
  Built x(View(a, 3));
  ASSERT_EQ(x.rc, 0);
  EXPECT_EQ(x.col(0).type, uint32_t(DS_VARBINARY4));
  EXPECT_GE(x.col(0).width, 5u);
  EXPECT_EQ(x.cell(0, 0).substr(0, 5), std::string("\x01\0\0\0\xff", 5));
  EXPECT_EQ(x.col(0).indicators[1], DS_NULL_IND);
  EXPECT_EQ(x.cell(0, 2).substr(0, 5), std::string("\x01\0\0\0\x01", 5));
}

TEST(ParamDataset, DateArrayWithNullKeepsOneLayout) {
  // Escape text for a DATE in every row but one NULL: every row is a
  // 6-byte date at its own offset.
  char data[3][20] = {"{d '2024-01-02'}", "", "{d '2025-03-04'}"};
  SQLLEN len[3] = {SQL_NTS, SQL_NULL_DATA, SQL_NTS};
  std::vector<ParamBinding> b{Bind(SQL_C_CHAR, SQL_TYPE_DATE, data, len, 20)};
  Built x(View(b, 3));
  ASSERT_EQ(x.rc, 0);
  ASSERT_EQ(x.col(0).type, uint32_t(DS_DATE));
  ASSERT_EQ(x.col(0).width, 6u);
  DATE_STRUCT d0{2024, 1, 2}, d2{2025, 3, 4};
  EXPECT_EQ(x.cell(0, 0), Raw(d0));
  EXPECT_EQ(x.col(0).indicators[1], DS_NULL_IND);
  EXPECT_EQ(x.cell(0, 2), Raw(d2));

  // Escapes beside plain text, a timestamp at midnight among them: every
  // value a date.
  char mixed[3][24] = {"{d '2024-01-02'}", "2025-03-04", " 2026-05-06 00:00:00 "};
  SQLLEN ml[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
  std::vector<ParamBinding> m{Bind(SQL_C_CHAR, SQL_TYPE_DATE, mixed, ml, 24)};
  Built y(View(m, 3));
  ASSERT_EQ(y.rc, 0);
  EXPECT_EQ(y.col(0).type, uint32_t(DS_DATE));
  EXPECT_EQ(CellValue(y.col(0), 0), "2024-01-02");
  EXPECT_EQ(CellValue(y.col(0), 1), "2025-03-04");
  EXPECT_EQ(CellValue(y.col(0), 2), "2026-05-06");

  // A NULL bound as wide text for a TIME makes a time column.
  SQLLEN nl = SQL_NULL_DATA;
  std::vector<ParamBinding> n{Bind(SQL_C_WCHAR, SQL_TYPE_TIME, nullptr, &nl)};
  Built z(View(n));
  ASSERT_EQ(z.rc, 0);
  EXPECT_EQ(z.col(0).type, uint32_t(DS_TIME));
  // A text that is no literal is no timestamp: nothing is built.
  char s[] = "abcd";
  SQLLEN sl = SQL_NTS;
  std::vector<ParamBinding> t{Bind(SQL_C_CHAR, SQL_TYPE_TIMESTAMP, s, &sl, 5)};
  Built u(View(t));
  EXPECT_EQ(u.rc, E_CAST_VALUE);
  EXPECT_EQ(u.out.badSet, 0);
  EXPECT_EQ(u.out.ds, nullptr);
}

TEST(ParamDataset, IgnoredSetsAndRowWiseBinding) {
  struct RowT {
    int32_t id;
    SQLLEN idInd;
    char name[12];
    SQLLEN nameLen;
  } rows[3] = {{1, 0, "one", SQL_NTS}, {2, 0, "twenty-two", -7}, {3, SQL_NULL_DATA, "three", 5}};
  std::vector<ParamBinding> b{Bind(SQL_C_SLONG, SQL_INTEGER, &rows[0].id, &rows[0].idInd),
                              Bind(SQL_C_CHAR, SQL_VARCHAR, rows[0].name, &rows[0].nameLen, 12)};
  ParamSetView v = View(b, 3);
  v.bindType = sizeof(RowT);
  SQLUSMALLINT ops[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
  v.operations = ops;
  Built x(v);
  ASSERT_EQ(x.rc, 0);
  ASSERT_EQ(x.out.ds->rows, 2);
  EXPECT_EQ(x.out.setOf[0], 0u);
  EXPECT_EQ(x.out.setOf[1], 2u);
  EXPECT_EQ(x.cell(0, 0), Raw(int32_t(1)));
  EXPECT_EQ(x.col(0).indicators[1], DS_NULL_IND);
  // The ignored set is never read: its length that is none is not
  // refused, its text not measured.
  EXPECT_EQ(x.col(1).width, 6u);
  EXPECT_EQ(std::string(ds_cell(&x.col(1), 1)), "three");

  // A bind offset moves every address.
  RowT shifted[3] = {};
  std::memcpy(shifted, rows, sizeof rows);
  shifted[0].id = 7;
  SQLLEN off = SQLLEN(reinterpret_cast<char *>(shifted) - reinterpret_cast<char *>(rows));
  v.bindOffset = off;
  v.operations = nullptr;
  shifted[1].nameLen = SQL_NTS;
  Built y(v);
  ASSERT_EQ(y.rc, 0);
  EXPECT_EQ(y.cell(0, 0), Raw(int32_t(7)));
}

TEST(ParamDataset, OutputParametersGetNoColumn) {
  int32_t a = 1, o = 0;
  SQLLEN l = 0;
  std::vector<ParamBinding> b{Bind(SQL_C_SLONG, SQL_INTEGER, &a, &l),
                              Bind(SQL_C_SLONG, SQL_INTEGER, &o, &l)};
  ColDesc d[2] = {};
  std::strcpy(d[0].name, "*I");
  std::strcpy(d[1].name, "*O");
  ParamSetView v = View(b);
  v.descs = d;
  v.ndescs = 2;
  Built x(v);
  ASSERT_EQ(x.rc, 0);
  EXPECT_EQ(x.out.ds->columns, 1);
  // Only outputs: no Dataset at all.
  std::strcpy(d[0].name, "*O");
  Built y(v);
  EXPECT_EQ(y.rc, 0);
  EXPECT_EQ(y.out.ds, nullptr);
  // "*U" follows the parameter type of the parameter information.
  DRV_ParamInfo info[2] = {{SQL_INTEGER, SQL_C_SLONG, 0, 0, SQL_PARAM_INPUT_OUTPUT},
                           {SQL_INTEGER, SQL_C_SLONG, 0, 0, SQL_PARAM_OUTPUT}};
  std::strcpy(d[0].name, "*U");
  std::strcpy(d[1].name, "*U");
  v.info = info;
  EXPECT_EQ(ParamDirection(v, 0), PD_INOUT);
  EXPECT_EQ(ParamDirection(v, 1), PD_OUTPUT);
}

TEST(ParamDataset, DataAtExecutionPieces) {
  // Set 0: pieces "abc"; set 1: nothing sent with SQL_DATA_AT_EXEC (empty);
  // set 2: nothing sent with SQL_LEN_DATA_AT_EXEC(10) (NULL); set 3: NULL
  // sent through SQLPutData.
  SQLLEN len[4] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(10), SQL_DATA_AT_EXEC};
  char token[1];
  std::vector<ParamBinding> b{Bind(SQL_C_CHAR, SQL_VARCHAR, token, len)};
  void *pieces[4] = {std::malloc(3), nullptr, nullptr, nullptr};
  std::memcpy(pieces[0], "abc", 3);
  SQLLEN plens[4] = {3, 0, 0, SQL_NULL_DATA};
  b[0].row_count = 4;
  b[0].pieces = pieces;
  b[0].piece_lens = plens;
  {
    Built x(View(b, 4));
    ASSERT_EQ(x.rc, 0);
    EXPECT_EQ(x.cell(0, 0), Pad("abc", 4));
    EXPECT_EQ(x.col(0).indicators[1], 0);
    EXPECT_EQ(x.cell(0, 1), Pad("", 4));
    EXPECT_EQ(x.col(0).indicators[2], DS_NULL_IND);
    EXPECT_EQ(x.col(0).indicators[3], DS_NULL_IND);
  }
  // The agent's form: pending values have indicator -2 and no width.
  {
    Built x(View(b, 4), true);
    ASSERT_EQ(x.rc, 0);
    EXPECT_EQ(x.col(0).indicators[0], -2);
    EXPECT_EQ(x.col(0).width, 1u);
  }
  // A fixed-size value gathered short never reads past its pieces.
  int32_t v = 0;
  SQLLEN il = SQL_DATA_AT_EXEC;
  std::vector<ParamBinding> c{Bind(SQL_C_SLONG, SQL_INTEGER, &v, &il)};
  void *p1[1] = {std::malloc(2)};
  std::memcpy(p1[0], "\x05\x00", 2);
  SQLLEN l1[1] = {2};
  c[0].row_count = 1;
  c[0].pieces = p1;
  c[0].piece_lens = l1;
  {
    Built x(View(c));
    ASSERT_EQ(x.rc, 0);
    EXPECT_EQ(x.cell(0, 0), Raw(int32_t(5)));
  }
  std::free(p1[0]);
  std::free(pieces[0]);
}

TEST(ParamDataset, NegativeLengthsAreNeverByteCounts) {
  char text[] = "abc";
  int32_t n = 9;
  struct Case {
    int16_t ctype;
    void *data;
    SQLLEN len;
    int32_t rc;
    int16_t ind;
  } cases[] = {
      {SQL_C_CHAR, text, SQL_DEFAULT_PARAM, 0, DS_NULL_IND},
      {SQL_C_CHAR, text, -4, 25, 0},
      {SQL_C_CHAR, text, -7, 25, 0},
      {SQL_C_SLONG, &n, -7, 0, 0},  // fixed size: the length is not read
      {SQL_C_SLONG, &n, SQL_DEFAULT_PARAM, 0, DS_NULL_IND},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.len);
    SQLLEN len = c.len;
    SQLLEN ind = 0;
    std::vector<ParamBinding> b{Bind(c.ctype, SQL_VARCHAR, c.data, &len, 4)};
    b[0].indicator = &ind;  // lengths apart from the indicators
    Built x(View(b));
    ASSERT_EQ(x.rc, c.rc);
    if (c.rc) {
      EXPECT_EQ(x.out.badSet, 0);
      EXPECT_EQ(x.out.ds, nullptr);
      continue;
    }
    EXPECT_EQ(x.col(0).indicators[0], c.ind);
  }
}

// The fraction digits of a parameter: its decimal digits; where those are
// 0, a time's or a timestamp's column size past "hh:mm:ss" (8) or
// "yyyy-mm-dd hh:mm:ss" (19) and the point; a timestamp's column size of 0
// gives no precision and every digit is kept, a time's gives no fraction.
TEST(ParamDataset, FractionDigitsFromDecimalDigitsOrColumnSize) {
  const struct {
    int16_t sqlType;
    uint64_t size;
    int16_t digits;
    int expect;
  } cases[] = {
      {SQL_TYPE_TIME, 15, 0, 6},
      {SQL_TYPE_TIME, 12, 0, 3},
      {SQL_TIME, 10, 0, 1},
      {SQL_TYPE_TIME, 9, 0, 0},
      {SQL_TYPE_TIME, 8, 0, 0},
      {SQL_TYPE_TIME, 0, 0, 0},
      {SQL_TIME, 0, 0, 0},
      {SQL_TYPE_TIME, 0, 3, 3},
      {SQL_TYPE_TIME, 26, 0, 9},
      {SQL_TYPE_TIME, 15, 3, 3},
      {SQL_TYPE_TIME, 8, 6, 6},
      {SQL_TYPE_TIME, 0, 12, 9},
      {SQL_TYPE_TIMESTAMP, 26, 0, 6},
      {SQL_TIMESTAMP, 23, 0, 3},
      {SQL_TYPE_TIMESTAMP, 19, 0, 0},
      {SQL_TYPE_TIMESTAMP, 20, 0, 0},
      {SQL_TYPE_TIMESTAMP, 15, 0, 0},
      {SQL_TYPE_TIMESTAMP, 23, 6, 6},
      {SQL_VARCHAR, 40, 0, 0},
      {SQL_DECIMAL, 20, 4, 4},
      // No column size (nor digits) is no precision: every digit is kept.
      {SQL_TYPE_TIMESTAMP, 0, 0, 9},
      {SQL_TIMESTAMP, 0, 0, 9},
      {SQL_TYPE_TIMESTAMP, 0, 3, 3},
      {SQL_VARCHAR, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sqlType << " size " << c.size << " digits " << c.digits);
    ParamBinding b = Bind(SQL_C_CHAR, c.sqlType, nullptr, nullptr, 0, c.size);
    b.decimal_digits = c.digits;
    EXPECT_EQ(ParamFractionDigits(&b), c.expect);
  }
}

// A time parameter takes a fraction whose non-zero digits its fraction
// digits hold; any beyond them is 22008 (E_DATE_OVERFLOW). No precision
// given (column size and digits 0) is no fraction. Text and timestamps go
// as a time (a timestamp's time of day), the fraction in a time cell that
// holds it.
TEST(ParamDataset, TimeFractionsWithinTheParametersDigits) {
  const struct {
    const char *what;
    int16_t ctype;
    const char *text;   // or the timestamp below
    uint32_t fraction;  // of 2017-07-28 10:11:12
    uint64_t size;
    int16_t digits;
    int32_t rc;
    const char *cell;  // the time the cell holds
  } cases[] = {
      {"text, size 15", SQL_C_CHAR, "13:14:15.250000", 0, 15, 0, 0, "13:14:15.25"},
      {"text, size 12", SQL_C_CHAR, "13:14:15.250000", 0, 12, 0, 0, "13:14:15.25"},
      {"text, size 12, a fourth digit", SQL_C_CHAR, "13:14:15.1251", 0, 12, 0, E_DATE_OVERFLOW,
       nullptr},
      {"text, size 8", SQL_C_CHAR, "00:00:00.123", 0, 8, 0, E_DATE_OVERFLOW, nullptr},
      {"text, size 8, zeros", SQL_C_CHAR, " 00:00:00.000 ", 0, 8, 0, 0, "00:00:00"},
      {"text, size 0", SQL_C_CHAR, "00:00:00.123", 0, 0, 0, E_DATE_OVERFLOW, nullptr},
      {"text, size 0, zeros", SQL_C_CHAR, "00:00:00.000", 0, 0, 0, 0, "00:00:00"},
      {"text, nine digits", SQL_C_CHAR, "00:00:00.123456789", 0, 0, 9, 0, "00:00:00.123456789"},
      {"text, digits 3", SQL_C_CHAR, "00:00:00.123", 0, 0, 3, 0, "00:00:00.123"},
      {"text, ten digits", SQL_C_CHAR, "00:00:00.1234567891", 0, 0, 9, E_DATE_OVERFLOW, nullptr},
      {"text, ten digits, size 0", SQL_C_CHAR, "00:00:00.1234567891", 0, 0, 0, E_DATE_OVERFLOW,
       nullptr},
      {"timestamp text, size 12", SQL_C_CHAR, "2017-07-28 10:11:12.25", 0, 12, 0, 0, "10:11:12.25"},
      {"structure, digits 3", SQL_C_TYPE_TIMESTAMP, nullptr, 123000000, 0, 3, 0, "10:11:12.123"},
      {"structure, digits 3, more digits", SQL_C_TYPE_TIMESTAMP, nullptr, 123456789, 0, 3,
       E_DATE_OVERFLOW, nullptr},
      {"structure, digits 9", SQL_C_TYPE_TIMESTAMP, nullptr, 123456789, 0, 9, 0,
       "10:11:12.123456789"},
      {"structure, size 15", SQL_C_TYPE_TIMESTAMP, nullptr, 500000000, 15, 0, 0, "10:11:12.5"},
      {"structure, size 8", SQL_C_TYPE_TIMESTAMP, nullptr, 500000000, 8, 0, E_DATE_OVERFLOW,
       nullptr},
      {"structure, size 0", SQL_C_TYPE_TIMESTAMP, nullptr, 500000000, 0, 0, E_DATE_OVERFLOW,
       nullptr},
      {"structure, size 0, digits 3", SQL_C_TYPE_TIMESTAMP, nullptr, 500000000, 0, 3, 0,
       "10:11:12.5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TIMESTAMP_STRUCT ts{2017, 7, 28, 10, 11, 12, c.fraction};
    SQLLEN len = c.text ? SQL_NTS : SQLLEN(sizeof ts);
    void *data = c.text ? const_cast<char *>(c.text) : static_cast<void *>(&ts);
    std::vector<ParamBinding> b{Bind(c.ctype, SQL_TYPE_TIME, data, &len, 0, c.size)};
    b[0].decimal_digits = c.digits;
    Built x(View(b));
    ASSERT_EQ(x.rc, c.rc);
    if (c.rc) continue;
    EXPECT_EQ(x.col(0).type, uint32_t(DS_TIME));
    EXPECT_EQ(CellValue(x.col(0), 0), c.cell);
  }
}

// Text of the values the server's TIME and DATE hold goes as that value: a
// span (a sign, hours up to 838) for a time in a time cell, whole where a
// value has a sign or a fraction; a date with a zero month or day. Beyond
// the span's range 22008, a day the calendar lacks 22007, no literal
// 22018; a time of day stays one for a timestamp.
TEST(ParamDataset, TheServersTimesAndDatesGoAsWritten) {
  const struct {
    int16_t sqlType;
    int16_t digits;
    const char *text;
    int32_t rc;
    const char *cell;  // the value the cell holds
  } cases[] = {
      {SQL_TYPE_TIME, 0, "100:00:00", 0, "100:00:00"},
      {SQL_TYPE_TIME, 0, "838:59:59", 0, "838:59:59"},
      {SQL_TYPE_TIME, 0, "-838:59:59", 0, "-838:59:59"},
      {SQL_TYPE_TIME, 0, "-01:00:00", 0, "-01:00:00"},
      {SQL_TYPE_TIME, 2, "-01:00:00.25", 0, "-01:00:00.25"},
      {SQL_TYPE_TIME, 0, "-01:00:00.25", E_DATE_OVERFLOW, nullptr},
      {SQL_TYPE_TIME, 0, "839:00:00", E_DATE_OVERFLOW, nullptr},
      {SQL_TYPE_TIME, 0, "abc", E_CAST_VALUE, nullptr},
      {SQL_TYPE_TIMESTAMP, 0, "-01:00:00", E_DATETIME_FORMAT, nullptr},
      {SQL_TYPE_TIMESTAMP, 0, "100:00:00", E_DATETIME_FORMAT, nullptr},
      {SQL_TYPE_DATE, 0, "2020-00-00", 0, "2020-00-00"},
      {SQL_TYPE_DATE, 0, "2020-01-00", 0, "2020-01-00"},
      {SQL_TYPE_DATE, 0, "0000-00-00", 0, "0000-00-00"},
      {SQL_TYPE_TIMESTAMP, 0, "2020-00-00 10:11:12", 0, "2020-00-00 10:11:12"},
      {SQL_TYPE_DATE, 0, "2020-02-30", E_DATETIME_FORMAT, nullptr},
      {SQL_TYPE_DATE, 0, "abc", E_CAST_VALUE, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    SQLLEN len = SQL_NTS;
    std::vector<ParamBinding> b{
        Bind(SQL_C_CHAR, c.sqlType, const_cast<char *>(c.text), &len, 0, 0)};
    b[0].decimal_digits = c.digits;
    Built x(View(b));
    ASSERT_EQ(x.rc, c.rc);
    if (c.rc) continue;
    const DsColumn &k = x.col(0);
    EXPECT_EQ(k.type, uint32_t(c.sqlType == SQL_TYPE_TIME   ? DS_TIME
                               : c.sqlType == SQL_TYPE_DATE ? DS_DATE
                                                            : DS_TIMESTAMP));
    EXPECT_EQ(k.width, c.sqlType == SQL_TYPE_TIMESTAMP           ? 16u
                       : c.text[0] == '-' || strchr(c.text, '.') ? uint32_t(sizeof(DsTime))
                                                                 : 6u);
    EXPECT_EQ(CellValue(k, 0), c.cell);
  }
  // Escapes of spans carry their sign and fraction in whole time cells.
  char spans[2][24] = {"{t '-01:00:00.25'}", "{t '100:00:00'}"};
  SQLLEN lens[2] = {SQL_NTS, SQL_NTS};
  std::vector<ParamBinding> e{Bind(SQL_C_CHAR, SQL_TYPE_TIME, spans, lens, 24)};
  e[0].decimal_digits = 2;
  Built y(View(e, 2));
  ASSERT_EQ(y.rc, 0);
  ASSERT_EQ(y.col(0).type, uint32_t(DS_TIME));
  ASSERT_EQ(y.col(0).width, uint32_t(sizeof(DsTime)));
  const DsTime first = ds_time_get(ds_cell(&y.col(0), 0), y.col(0).width);
  const DsTime second = ds_time_get(ds_cell(&y.col(0), 1), y.col(0).width);
  EXPECT_EQ(first.negative, 1);
  EXPECT_EQ(first.hour, 1);
  EXPECT_EQ(first.fraction, 250000000u);
  EXPECT_EQ(second.negative, 0);
  EXPECT_EQ(second.hour, 100);
  // Where the type is not known, an escape is a value of its own kind, as
  // one in statement text is: one that kind does not hold is refused
  // rather than cut to its cell.
  const struct {
    const char *text;
    int32_t rc;
  } unknown[] = {{"{t '70000:00:00'}", E_DATE_OVERFLOW},
                 {"{d '2020-02-30'}", E_DATETIME_FORMAT},
                 {"{t '-01:00:00.5'}", 0}};
  for (const auto &c : unknown) {
    SCOPED_TRACE(c.text);
    SQLLEN len = SQL_NTS;
    std::vector<ParamBinding> u{Bind(SQL_C_CHAR, 0, const_cast<char *>(c.text), &len)};
    Built z(View(u));
    EXPECT_EQ(z.rc, c.rc);
  }
}

// A timestamp structure for a timestamp parameter goes whole in its cell
// when the parameter's fraction digits hold its fraction's non-zero
// digits, and is 22008 (E_DATE_OVERFLOW) beyond them, as text is; no
// precision given (column size and digits 0) keeps every digit; a fraction
// of a whole second or more is 22007. A time structure goes as a time of
// day on today's date.
TEST(ParamDataset, TimestampStructuresWithinTheParametersDigits) {
  const struct {
    uint32_t fraction;  // of 2017-07-28 10:11:12
    uint64_t size;
    int16_t digits;
    int32_t rc;
  } cases[] = {
      {0, 19, 0, 0},         {500000000, 19, 0, E_DATE_OVERFLOW},   {500000000, 21, 0, 0},
      {123456000, 26, 6, 0}, {123456789, 26, 6, E_DATE_OVERFLOW},   {123456789, 0, 0, 0},
      {123456789, 0, 9, 0},  {1000000000, 0, 0, E_DATETIME_FORMAT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.fraction << " size " << c.size << " digits " << c.digits);
    TIMESTAMP_STRUCT ts{2017, 7, 28, 10, 11, 12, c.fraction};
    SQLLEN len = sizeof ts;
    std::vector<ParamBinding> b{
        Bind(SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &ts, &len, 0, c.size)};
    b[0].decimal_digits = c.digits;
    Built x(View(b));
    ASSERT_EQ(x.rc, c.rc);
    if (c.rc) continue;
    EXPECT_EQ(x.col(0).type, uint32_t(DS_TIMESTAMP));
    EXPECT_EQ(x.cell(0, 0), Raw(ts));
  }
  TIME_STRUCT t{1, 2, 3};
  SQLLEN len = sizeof t;
  TIMESTAMP_STRUCT before{}, after{};
  TodayDate(&before);
  std::vector<ParamBinding> b{Bind(SQL_C_TYPE_TIME, SQL_TYPE_TIMESTAMP, &t, &len)};
  Built x(View(b));
  TodayDate(&after);
  ASSERT_EQ(x.rc, 0);
  EXPECT_EQ(x.col(0).type, uint32_t(DS_TIMESTAMP));
  TIMESTAMP_STRUCT got{};
  std::memcpy(&got, ds_cell(&x.col(0), 0), sizeof got);
  const bool today =
      (got.year == before.year && got.month == before.month && got.day == before.day) ||
      (got.year == after.year && got.month == after.month && got.day == after.day);
  EXPECT_TRUE(today) << got.year << "-" << got.month << "-" << got.day;
  EXPECT_EQ(got.hour * 10000 + got.minute * 100 + got.second, 10203);
  EXPECT_EQ(got.fraction, 0u);
}

// Interval SQL types take text and bytes, and exact numbers for an
// interval of one field; every other C type is no conversion (07006).
TEST(ParamDataset, IntervalTypesTakeWhatConvertsToThem) {
  char text[] = "5";
  SQLWCHAR wide[] = {'5', 0};
  unsigned char raw[32] = {5};  // the low byte of every fixed-size value
  const int16_t oneField[] = {SQL_INTERVAL_YEAR, SQL_INTERVAL_MONTH,  SQL_INTERVAL_DAY,
                              SQL_INTERVAL_HOUR, SQL_INTERVAL_MINUTE, SQL_INTERVAL_SECOND};
  const int16_t fields[] = {SQL_INTERVAL_YEAR_TO_MONTH,   SQL_INTERVAL_DAY_TO_HOUR,
                            SQL_INTERVAL_DAY_TO_MINUTE,   SQL_INTERVAL_DAY_TO_SECOND,
                            SQL_INTERVAL_HOUR_TO_MINUTE,  SQL_INTERVAL_HOUR_TO_SECOND,
                            SQL_INTERVAL_MINUTE_TO_SECOND};
  const struct {
    int16_t ctype;
    bool one, many;
  } cases[] = {
      {SQL_C_CHAR, true, true},
      {SQL_C_WCHAR, true, true},
      {SQL_C_BINARY, true, true},
      {SQL_C_STINYINT, true, false},
      {SQL_C_UTINYINT, true, false},
      {SQL_C_TINYINT, true, false},
      {SQL_C_SSHORT, true, false},
      {SQL_C_USHORT, true, false},
      {SQL_C_SHORT, true, false},
      {SQL_C_SLONG, true, false},
      {SQL_C_ULONG, true, false},
      {SQL_C_LONG, true, false},
      {SQL_C_SBIGINT, true, false},
      {SQL_C_UBIGINT, true, false},
      {SQL_C_NUMERIC, true, false},
      {SQL_C_FLOAT, false, false},
      {SQL_C_DOUBLE, false, false},
      {SQL_C_BIT, false, false},
      {SQL_C_TYPE_DATE, false, false},
      {SQL_C_DATE, false, false},
      {SQL_C_TYPE_TIME, false, false},
      {SQL_C_TIME, false, false},
      {SQL_C_TYPE_TIMESTAMP, false, false},
      {SQL_C_TIMESTAMP, false, false},
      {SQL_C_GUID, false, false},
  };
  for (const auto &c : cases) {
    for (bool single : {true, false}) {
      for (int16_t sqlType : single ? std::vector<int16_t>(std::begin(oneField), std::end(oneField))
                                    : std::vector<int16_t>(std::begin(fields), std::end(fields))) {
        SCOPED_TRACE(testing::Message() << "C type " << c.ctype << " as " << sqlType);
        void *data = c.ctype == SQL_C_CHAR    ? static_cast<void *>(text)
                     : c.ctype == SQL_C_WCHAR ? static_cast<void *>(wide)
                                              : static_cast<void *>(raw);
        SQLLEN len = c.ctype == SQL_C_CHAR || c.ctype == SQL_C_WCHAR ? SQL_NTS
                     : c.ctype == SQL_C_BINARY                       ? 1
                                                                     : 0;
        std::vector<ParamBinding> b{Bind(c.ctype, sqlType, data, &len)};
        Built x(View(b));
        EXPECT_EQ(x.rc, (single ? c.one : c.many) ? 0 : E_RESTRICTED_TYPE);
      }
    }
  }
}

// 16-bit text has an even length, bound or gathered at execution: an odd
// one would cut a unit (E_INVALID_LENGTH, HY090).
TEST(ParamDataset, WideTextOfAnOddLengthIsRefused) {
  SQLWCHAR w[] = {'a', 'b', 0};
  for (SQLLEN n : {SQLLEN(1), SQLLEN(3), SQLLEN(4), SQLLEN(SQL_NTS)}) {
    SCOPED_TRACE(n);
    SQLLEN len = n;
    std::vector<ParamBinding> b{Bind(SQL_C_WCHAR, SQL_WVARCHAR, w, &len, 6)};
    Built x(View(b));
    EXPECT_EQ(x.rc, n == 1 || n == 3 ? E_INVALID_LENGTH : 0);
  }
  void *pieces[1] = {std::malloc(3)};
  std::memcpy(pieces[0], w, 3);
  SQLLEN lens[1] = {3};
  SQLLEN dae = SQL_DATA_AT_EXEC;
  std::vector<ParamBinding> b{Bind(SQL_C_WCHAR, SQL_WVARCHAR, nullptr, &dae)};
  b[0].pieces = pieces;
  b[0].piece_lens = lens;
  b[0].row_count = 1;
  {
    Built x(View(b));
    EXPECT_EQ(x.rc, E_INVALID_LENGTH);
  }
  lens[0] = 2;
  Built y(View(b));
  EXPECT_EQ(y.rc, 0);
  std::free(pieces[0]);
}

// Narrow text the view says is UTF-8 must be: bytes of no character, an
// encoded surrogate or a cut sequence are E_CAST_VALUE (22018) for their
// parameter set; where the view says nothing of it, the bytes go as they
// are.
TEST(ParamDataset, NarrowTextMustBeUtf8WhereItIsSaidToBe) {
  const struct {
    const char *text;
    bool ok;
  } cases[] = {
      {"plain", true},
      {"Gr\xc3\xb6\xc3\x9f"
       "e \xf0\x9f\x98\x80",
       true},
      {"\xff\xfe", false},
      {"a\xed\xa0\x80", false},
      {"ab\xc3", false},
      {"\xc0\xaf", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    char data[2][16] = {"fine", ""};
    std::strcpy(data[1], c.text);
    SQLLEN len[2] = {SQL_NTS, SQL_NTS};
    for (bool utf8 : {true, false}) {
      std::vector<ParamBinding> b{Bind(SQL_C_CHAR, SQL_VARCHAR, data, len, 16)};
      ParamSetView v = View(b, 2);
      v.utf8Text = utf8;
      Built x(v);
      EXPECT_EQ(x.rc, c.ok || !utf8 ? 0 : E_CAST_VALUE);
      EXPECT_EQ(x.out.badSet, c.ok || !utf8 ? -1 : 1);
    }
  }
}

// The value refused is named by its set and its parameter: the first set
// with a refused value, and the first parameter refused in it, whatever a
// parameter before it refuses in a later set.
TEST(ParamDataset, ARefusalNamesTheFirstSetAndItsFirstParameter) {
  const struct {
    const char *second[2], *third[2];  // the two sets' texts of parameters 2 and 3
    int32_t set, param;
  } cases[] = {
      {{"ok", "\xff"}, {"\xff", "ok"}, 0, 3}, {{"\xff", "ok"}, {"\xff", "ok"}, 0, 2},
      {{"ok", "\xff"}, {"ok", "\xfe"}, 1, 2}, {{"ok", "ok"}, {"ok", "\xfe"}, 1, 3},
      {{"ok", "ok"}, {"ok", "ok"}, -1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.set) + "/" + std::to_string(c.param));
    int32_t keys[2] = {1, 2};
    char second[2][8] = {}, third[2][8] = {};
    SQLLEN lens[2] = {SQL_NTS, SQL_NTS};
    for (int i = 0; i < 2; i++) {
      std::strcpy(second[i], c.second[i]);
      std::strcpy(third[i], c.third[i]);
    }
    std::vector<ParamBinding> b{Bind(SQL_C_SLONG, SQL_INTEGER, keys, nullptr),
                                Bind(SQL_C_CHAR, SQL_VARCHAR, second, lens, 8),
                                Bind(SQL_C_CHAR, SQL_VARCHAR, third, lens, 8)};
    ParamSetView v = View(b, 2);
    v.utf8Text = true;
    Built x(v);
    EXPECT_EQ(x.rc, c.set < 0 ? 0 : E_CAST_VALUE);
    EXPECT_EQ(x.out.badSet, c.set);
    EXPECT_EQ(x.out.badParam, c.param);
  }
}

TEST(ParamDataset, MoreMarkersThanSlots) {
  int32_t a = 1;
  std::vector<ParamBinding> b{Bind(SQL_C_SLONG, SQL_INTEGER, &a, nullptr)};
  ParamSetView v = View(b);
  v.markers = 2;
  Built x(v);
  EXPECT_EQ(x.rc, 48);
}

TEST(ParamDataset, InfoNarrowAndNames) {
  DRV_ParamInfo rows[3] = {{SQL_WVARCHAR, SQL_C_WCHAR, 10, 0, 1},
                           {SQL_WLONGVARCHAR, SQL_C_CHAR, 10, 0, 1},
                           {SQL_INTEGER, SQL_C_SLONG, 4, 0, 1}};
  ParamInfoNarrow(rows, 3);
  EXPECT_EQ(rows[0].sql_type, SQL_VARCHAR);
  EXPECT_EQ(rows[0].c_type, SQL_C_CHAR);
  EXPECT_EQ(rows[1].sql_type, SQL_LONGVARCHAR);
  EXPECT_EQ(rows[2].sql_type, SQL_INTEGER);
  ParamInfoNamed *items = ParamInfoWithNames(rows, 3, nullptr);
  ASSERT_NE(items, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i].name, nullptr);
  EXPECT_EQ(items[2].info.sql_type, SQL_INTEGER);
  ParamInfoWithNamesFree(items, 3);
  std::free(items);
}

}  // namespace
