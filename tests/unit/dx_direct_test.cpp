// The direct delivery of a cell whose stored form already is the bound C
// type (GetColumnView) against the generic conversion (GetColumnGeneric),
// cell by cell: every served C type, buffers from none to ample, NULLs,
// empty and multi-byte text, and the cases the direct path must hand on
// (truncation, out-of-range numbers, numeric text, long cells). Both calls
// start from the same state; the results, the buffer's every byte, the
// length and indicator, the piecewise state and a repeated call must agree.
// The row path of the fetches (DxRowBegin once, GetColumnInRow per cell)
// is held to the same comparison, and to the generic path where a row's
// shared facts or the state between its cells send a cell there.
// Built over both libraries' objects.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dataxchg/getcolumn.h"
#include "dx_one_column.h"
#include "platform/codepage.h"
#include "util/errcodes.h"

namespace {

struct Column {
  uint32_t type;
  uint32_t width;
  int32_t sqlType;
  std::vector<char> cell;  // the first row's cell; the second row is NULL
  const char *what;
};

std::vector<char> Bytes(const void *p, size_t n, uint32_t width) {
  std::vector<char> v(width, '\0');
  std::memcpy(v.data(), p, n < width ? n : width);
  return v;
}

template <typename T>
std::vector<char> Int(T v) {
  return Bytes(&v, sizeof v, sizeof v);
}

// Narrow text into a counted cell of `prefix` length bytes, or a
// terminated one (prefix 0).
std::vector<char> Narrow(const std::string &s, uint32_t width, int prefix) {
  std::vector<char> v(width, '\0');
  const uint32_t n = uint32_t(s.size());
  if (prefix == 1) v[0] = char(n);
  if (prefix == 2) std::memcpy(v.data(), &n, 2);
  if (prefix == 4) std::memcpy(v.data(), &n, 4);
  std::memcpy(v.data() + prefix, s.data(), s.size());
  return v;
}

// 16-bit text, terminated (counted: a 4-byte count of units first).
std::vector<char> Wide(const std::u16string &s, uint32_t width, bool counted) {
  std::vector<char> v(width, '\0');
  const uint32_t units = uint32_t(s.size());
  size_t at = 0;
  if (counted) {
    std::memcpy(v.data(), &units, 4);
    at = 4;
  }
  std::memcpy(v.data() + at, s.data(), 2 * s.size());
  return v;
}

// A long cell (a length and a pointer) over text kept for the whole run:
// narrow bytes, or 16-bit units (`units` > 0 counts them).
std::vector<char> Long(const std::string &bytes) {
  static std::vector<std::string> kept;
  kept.reserve(256);  // the cells point into these strings
  kept.push_back(bytes);
  DsLongCell c{};
  c.length = int32_t(bytes.size());
  c.value = kept.back().empty() ? nullptr : &kept.back()[0];
  return Bytes(&c, sizeof c, sizeof c);
}
std::vector<char> LongWide(const std::u16string &s) {
  static std::vector<std::u16string> kept;
  kept.reserve(64);
  kept.push_back(s);
  DsLongCell c{};
  c.length = int32_t(s.size());
  c.value = &kept.back()[0];
  return Bytes(&c, sizeof c, sizeof c);
}

// The texts of number columns in text rows: what the server sends, and what
// it does not, around the bounds of every integer C type.
std::vector<Column> NumberTexts() {
  const char *texts[] = {"0",
                         "-0",
                         "7",
                         "-7",
                         "007",
                         "-007",
                         "+5",
                         " 5",
                         "5 ",
                         "5\t",
                         "1e3",
                         "1.5",
                         "-1.5",
                         "1.0",
                         ".5",
                         "",
                         "-",
                         "+",
                         "--5",
                         "5-",
                         "0x10",
                         "1,000",
                         "127",
                         "128",
                         "-128",
                         "-129",
                         "255",
                         "256",
                         "-1",
                         "32767",
                         "32768",
                         "-32768",
                         "-32769",
                         "65535",
                         "65536",
                         "2147483647",
                         "2147483648",
                         "-2147483648",
                         "-2147483649",
                         "4294967295",
                         "4294967296",
                         "9223372036854775807",
                         "9223372036854775808",
                         "-9223372036854775808",
                         "-9223372036854775809",
                         "18446744073709551615",
                         "18446744073709551616",
                         "99999999999999999999",
                         "00000000000000000001",
                         "-0000000000000000001",
                         "12345678901234567890",
                         "-12345678901234567890",
                         "1234567890123456789",
                         "2.5",
                         "-0.0",
                         "0.1",
                         "3.14159265358979",
                         "1.7976931348623157e308",
                         "1e400",
                         "-1e-400",
                         "123456789012345678901234567890",
                         "inf",
                         "nan",
                         "$12",
                         "abc"};
  std::vector<Column> cols;
  static std::vector<std::string> names;
  names.reserve(512);
  for (const char *t : texts) {
    names.push_back(std::string("long text \"") + t + "\"");
    cols.push_back(
        {DS_LONGCHAR, uint32_t(sizeof(DsLongCell)), SQL_BIGINT, Long(t), names.back().c_str()});
  }
  // The same shapes in the other narrow cells, and as text of a text column.
  for (const char *t : {"-2147483648", "12", "1.5", "", "32768"}) {
    names.push_back(std::string("text cells \"") + t + "\"");
    const std::string s = t;
    cols.push_back({DS_CHARZ, 24, SQL_INTEGER, Narrow(s, 24, 0), names.back().c_str()});
    cols.push_back({DS_VARCHAR1, 24, SQL_INTEGER, Narrow(s, 24, 1), names.back().c_str()});
    cols.push_back({DS_VARCHAR4, 24, SQL_DOUBLE, Narrow(s, 24, 4), names.back().c_str()});
    cols.push_back(
        {DS_LONGCHAR, uint32_t(sizeof(DsLongCell)), SQL_VARCHAR, Long(s), names.back().c_str()});
  }
  cols.push_back({DS_CHAR, 6, SQL_INTEGER, Narrow("12    ", 6, 0), "padded fixed char"});
  cols.push_back({DS_CHAR, 3, SQL_INTEGER, Narrow("-12", 3, 0), "full fixed char"});
  return cols;
}

std::vector<Column> Columns() {
  const std::string utf8 = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x";  // é € 😀 x
  const std::u16string wide = u"\u00E9\u20AC\U0001F600x";
  return {
      {DS_CHARZ, 16, SQL_VARCHAR, Narrow("abc", 16, 0), "charz"},
      {DS_CHARZ, 16, SQL_VARCHAR, Narrow("", 16, 0), "empty charz"},
      {DS_CHARZ, 16, SQL_VARCHAR, Narrow(utf8, 16, 0), "multi-byte charz"},
      {DS_CHAR, 4, SQL_CHAR, Narrow("ab  ", 4, 0), "fixed char"},
      {DS_VARCHAR1, 9, SQL_VARCHAR, Narrow("hello", 9, 1), "varchar1"},
      {DS_VARCHAR2, 10, SQL_VARCHAR, Narrow("", 10, 2), "empty varchar2"},
      {DS_VARCHAR4, 20, SQL_VARCHAR, Narrow(utf8, 20, 4), "multi-byte varchar4"},
      {DS_CHARZ, 16, SQL_DECIMAL, Narrow("-12.50", 16, 0), "numeric text"},
      {DS_WCHARZ, 16, SQL_WVARCHAR, Wide(u"abc", 16, false), "wcharz"},
      {DS_WCHARZ, 16, SQL_WVARCHAR, Wide(u"", 16, false), "empty wcharz"},
      {DS_WCHARZ, 16, SQL_WVARCHAR, Wide(wide, 16, false), "surrogates wcharz"},
      {DS_WCHAR, 8, SQL_WCHAR, Wide(u"ab c", 8, false), "fixed wchar"},
      {DS_WCHARZ, 16, SQL_WVARCHAR, Wide(u"abcdefgh", 16, false), "wcharz without terminator"},
      {DS_WCHARZ, 15, SQL_WVARCHAR, Wide(u"abcdefg", 15, false), "odd-width wcharz, full"},
      {DS_WCHARZ, 16, SQL_WVARCHAR, Wide(u"abcde", 16, false), "wcharz ending in its second word"},
      {DS_WCHARZ, 16, SQL_WVARCHAR, Wide(u"a\u8000\u0100\u0001", 16, false),
       "wcharz of units near zero"},
      {DS_WCHARZ, 16, SQL_WVARCHAR, Wide(u"\u0001\u8000", 16, false),
       "wcharz ending in its first word after a borrow"},
      {DS_WVARCHAR4, 20, SQL_WVARCHAR, Wide(wide, 20, true), "wvarchar4"},
      {DS_WCHARZ, 16, SQL_INTEGER, Wide(u"42", 16, false), "wide number text"},
      {DS_TINYINT, 1, SQL_TINYINT, Int<int8_t>(-7), "tinyint"},
      {DS_UTINYINT, 1, SQL_TINYINT, Int<uint8_t>(200), "unsigned tinyint"},
      {DS_BIT, 1, SQL_BIT, Int<uint8_t>(1), "bit"},
      {DS_SMALLINT, 2, SQL_SMALLINT, Int<int16_t>(-32768), "smallint"},
      {DS_USMALLINT, 2, SQL_SMALLINT, Int<uint16_t>(65535), "unsigned smallint"},
      {DS_USMALLINT, 2, SQL_SMALLINT, Int<uint16_t>(32767), "small unsigned smallint"},
      {DS_INTEGER, 4, SQL_INTEGER, Int<int32_t>(-2147483647 - 1), "integer"},
      {DS_INTEGER, 4, SQL_INTEGER, Int<int32_t>(-300), "small integer"},
      {DS_INTEGER, 4, SQL_INTEGER, Int<int32_t>(70000), "integer beyond smallint"},
      {DS_UINTEGER, 4, SQL_INTEGER, Int<uint32_t>(4000000000u), "unsigned integer"},
      {DS_UINTEGER, 4, SQL_INTEGER, Int<uint32_t>(12), "small unsigned integer"},
      {DS_DOUBLE, 8, SQL_DOUBLE, Int<double>(2.5), "double"},
      {DS_TIMESTAMP, uint32_t(sizeof(TIMESTAMP_STRUCT)), SQL_TYPE_TIMESTAMP,
       Int<TIMESTAMP_STRUCT>({2020, 2, 29, 23, 59, 58, 123456789}), "timestamp"},
      {DS_TIMESTAMP, uint32_t(sizeof(TIMESTAMP_STRUCT)), SQL_TYPE_TIMESTAMP,
       Int<TIMESTAMP_STRUCT>({1999, 12, 31, 0, 0, 0, 0}), "midnight timestamp"},
      {DS_DATE, uint32_t(sizeof(DATE_STRUCT)), SQL_TYPE_DATE, Int<DATE_STRUCT>({2024, 7, 1}),
       "date"},
      {DS_LONGCHAR, uint32_t(sizeof(DsLongCell)), SQL_VARCHAR, Long("abc"), "long text"},
      {DS_LONGCHAR, uint32_t(sizeof(DsLongCell)), SQL_VARCHAR, Long(""), "empty long text"},
      {DS_LONGCHAR, uint32_t(sizeof(DsLongCell)), SQL_VARCHAR, Long(utf8), "multi-byte long text"},
      {DS_LONGCHAR, uint32_t(sizeof(DsLongCell)), SQL_DECIMAL, Long("-12.50"), "long numeric"},
      {DS_LONGWCHAR, uint32_t(sizeof(DsLongCell)), SQL_WVARCHAR, LongWide(u"hello"),
       "long wide text"},
      {DS_LONGWCHAR, uint32_t(sizeof(DsLongCell)), SQL_WVARCHAR, LongWide(u""),
       "empty long wide text"},
      {DS_LONGWCHAR, uint32_t(sizeof(DsLongCell)), SQL_WVARCHAR, LongWide(wide),
       "long wide text beyond ASCII"},
      {DS_LONGWCHAR, uint32_t(sizeof(DsLongCell)), SQL_WVARCHAR, LongWide(u"abc\u007F"),
       "long wide text, last ASCII unit"},
      {DS_LONGWCHAR, uint32_t(sizeof(DsLongCell)), SQL_WVARCHAR, LongWide(u"ab\u0080"),
       "long wide text, first unit past ASCII"},
      {DS_LONGWCHAR, uint32_t(sizeof(DsLongCell)), SQL_WVARCHAR, LongWide(u"abcdefghi"),
       "long wide text of nine units"},
      {DS_LONGWCHAR, uint32_t(sizeof(DsLongCell)), SQL_WVARCHAR, LongWide(u"a\u0100cdefghi"),
       "long wide text, a unit whose low byte is ASCII"},
      {DS_LONGWCHAR, uint32_t(sizeof(DsLongCell)), SQL_INTEGER, LongWide(u"42"),
       "long wide number text"},
  };
}

// One delivery's whole outcome.
struct Outcome {
  int16_t rc = 0;
  int32_t err = 0;
  std::vector<unsigned char> buf;
  SQLLEN len = 0, ind = 0;
  GetDataState gds{};
  int16_t again = 0;  // a second call for the same cell
  int32_t againErr = 0;
  std::vector<unsigned char> againBuf;
};

enum class Lengths { Shared, Apart, NoIndicator, NoLength };

using Deliver = int16_t (*)(DxStmtView *, uint32_t, ColBinding *, const Dataset *);

// The row path as the fetches run it, for one cell: the row begun, then
// the cell.
int16_t InRow(DxStmtView *st, uint32_t row, ColBinding *b, const Dataset *ds) {
  DxRow r;
  DxRowBegin(st, ds, row, &r);
  return GetColumnInRow(st, r, *b);
}

// Changes the state a delivery starts from (the same for both paths).
using Prepare = std::function<void(DxStmtView &, GetDataState &, ColBinding &)>;

const int16_t kCTypes[] = {SQL_C_CHAR,     SQL_C_WCHAR,     SQL_C_SLONG,          SQL_C_LONG,
                           SQL_C_SSHORT,   SQL_C_SHORT,     SQL_C_BINARY,         SQL_C_DOUBLE,
                           SQL_C_SBIGINT,  SQL_C_UBIGINT,   SQL_C_ULONG,          SQL_C_USHORT,
                           SQL_C_STINYINT, SQL_C_TINYINT,   SQL_C_UTINYINT,       SQL_C_BIT,
                           SQL_C_FLOAT,    SQL_C_DEFAULT,   SQL_C_TYPE_DATE,      SQL_C_NUMERIC,
                           SQL_C_DATE,     SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIME};

class DirectDelivery : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kor_set_ansi_codepage(CP_UTF8)); }
  void TearDown() override { kor_set_ansi_codepage(0); }

  // Delivers row `row` of a two-row column (row 1 NULL) by `deliver`.
  static Outcome Run(Deliver deliver, const Column &c, uint32_t row, int16_t ctype, SQLLEN bufLen,
                     Lengths lengths, const Prepare &prepare = nullptr) {
    std::vector<char> cells(2 * size_t(c.width) + 1, '\0');
    std::memcpy(cells.data(), c.cell.data(), c.width);
    int16_t inds[2] = {0, DS_NULL_IND};
    DsColumn col{c.type, c.width, inds, cells.data()};

    Outcome o;
    GetDataState gds{};
    std::memset(&gds, 0, sizeof gds);
    gds.cellType = 0xEE;  // shows whether a path set it
    dxtest::OneColumn one(&col, 2, c.sqlType, &o.err, &gds, c.type);
    Dataset &ds = one.ds;
    DxStmtView &view = one.view;

    o.buf.assign(64, 0xAB);
    o.len = o.ind = -77;
    ColBinding b{};
    b.column = 1;
    b.ctype = ctype;
    b.data = o.buf.data();
    b.bufLen = bufLen;
    b.octetLen = lengths == Lengths::NoLength ? nullptr : &o.len;
    b.indicator = lengths == Lengths::Shared        ? &o.len
                  : lengths == Lengths::NoIndicator ? nullptr
                                                    : &o.ind;
    if (prepare) prepare(view, gds, b);
    o.rc = deliver(&view, row, &b, &ds);
    o.gds = gds;
    o.againBuf = o.buf;
    ColBinding again = b;
    again.data = o.againBuf.data();
    o.againErr = 0;
    view.err = &o.againErr;
    o.again = deliver(&view, row, &again, &ds);
    return o;
  }

  static void Compare(const Outcome &direct, const Outcome &generic) {
    EXPECT_EQ(direct.rc, generic.rc);
    EXPECT_EQ(direct.err, generic.err);
    EXPECT_EQ(direct.buf, generic.buf);
    EXPECT_EQ(direct.len, generic.len);
    EXPECT_EQ(direct.ind, generic.ind);
    EXPECT_EQ(direct.gds.column, generic.gds.column);
    EXPECT_EQ(direct.gds.row, generic.gds.row);
    EXPECT_EQ(direct.gds.pending, generic.gds.pending);
    EXPECT_EQ(direct.gds.remaining, generic.gds.remaining);
    EXPECT_EQ(direct.gds.taken, generic.gds.taken);
    EXPECT_EQ(direct.gds.cellType, generic.gds.cellType);
    EXPECT_EQ(direct.again, generic.again);
    EXPECT_EQ(direct.againErr, generic.againErr);
    EXPECT_EQ(direct.againBuf, generic.againBuf);
  }

  // Every cell of `columns`, its value and its NULL, into every C type, with
  // every buffer length of `lengths` and every layout of length and
  // indicator: the direct path must end exactly as the generic one.
  static void CompareEveryWay(const std::vector<Column> &columns,
                              std::initializer_list<SQLLEN> lengths, Deliver tried = GetColumnView,
                              Deliver reference = GetColumnGeneric) {
    const Lengths forms[] = {Lengths::Shared, Lengths::Apart, Lengths::NoIndicator,
                             Lengths::NoLength};
    int compared = 0;
    for (const Column &c : columns) {
      for (uint32_t row = 0; row < 2; ++row) {
        for (int16_t ctype : kCTypes) {
          for (SQLLEN len : lengths) {
            for (Lengths form : forms) {
              SCOPED_TRACE(std::string(c.what) + (row ? " NULL" : "") + " ctype " +
                           std::to_string(ctype) + " buffer " + std::to_string(len) + " form " +
                           std::to_string(int(form)));
              Compare(Run(tried, c, row, ctype, len, form),
                      Run(reference, c, row, ctype, len, form));
              ++compared;
            }
          }
        }
      }
    }
    EXPECT_GT(compared, 0);
  }
};

TEST_F(DirectDelivery, EqualsTheGenericConversionCellByCell) {
  CompareEveryWay(Columns(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 64});
}

// The row path's lean cells (terminated text into its own C type, small
// integers into SQL_C_SLONG, their NULLs) and all it hands on end as the
// generic path ends them, cell by cell.
TEST_F(DirectDelivery, RowPathEqualsTheGenericConversionCellByCell) {
  CompareEveryWay(Columns(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 64}, InRow,
                  GetColumnGeneric);
  CompareEveryWay(NumberTexts(), {0, 4, 8, 64}, InRow, GetColumnGeneric);
}

// A row's cell the state around it sends the generic way: a row the
// dataset does not hold, a result not described, columns the descriptions
// do not have, the bookmark column, an output parameter's delivery, a piece
// buffer the state owns, the same value under way. Both paths start from
// the same state and must end alike.
TEST_F(DirectDelivery, RowPathHandsOnWhatTheRowOrStateForbids) {
  static int cleared;
  const auto clear = [](void *, GetDataState *g) {
    ++cleared;
    g->owned = 0;
  };
  const auto bookmark = [](void *, uint32_t row, int32_t *b) {
    *b = int32_t(row) + 7;
    return int32_t(0);
  };
  struct Case {
    const char *what;
    uint32_t row;
    int clears;  // longDataClear calls each path must make (the repeated call finds none)
    Prepare prepare;
  };
  const Case cases[] = {
      {"row past the dataset", 2, 0, nullptr},
      {"result not described", 0, 0,
       [](DxStmtView &v, GetDataState &, ColBinding &) { v.cols = nullptr; }},
      {"column past the descriptions", 0, 0,
       [](DxStmtView &v, GetDataState &, ColBinding &) { v.colCount = 0; }},
      {"column past the dataset", 0, 0,
       [](DxStmtView &, GetDataState &, ColBinding &b) { b.column = 2; }},
      {"bookmark column", 0, 0,
       [bookmark](DxStmtView &v, GetDataState &, ColBinding &b) {
         v.useBookmarks = true;
         v.bookmarkGet = bookmark;
         b.column = 0;
       }},
      {"output parameter", 0, 0,
       [](DxStmtView &v, GetDataState &, ColBinding &) { *v.err = E_OUT_PARAMS; }},
      {"owned piece buffer", 0, 1,
       [clear](DxStmtView &v, GetDataState &g, ColBinding &) {
         g.owned = 1;
         v.longDataClear = clear;
       }},
      {"owned piece buffer, NULL", 1, 1,
       [clear](DxStmtView &v, GetDataState &g, ColBinding &) {
         g.owned = 1;
         v.longDataClear = clear;
       }},
      {"value under way", 0, 0,
       [](DxStmtView &, GetDataState &g, ColBinding &b) {
         static const char rest[] = {'z', 0, 'y', 0};
         g.column = 1;
         g.row = 1;
         g.pending = 1;
         g.taken = 2;
         g.value = rest;
         g.remaining = 4;
         g.cellType = DS_WCHARZ;
         g.ctype = b.ctype;
       }},
  };
  const std::vector<Column> cols = Columns();
  for (const Case &k : cases) {
    for (const Column &c : cols) {
      if (std::strcmp(c.what, "wcharz") && std::strcmp(c.what, "charz") &&
          std::strcmp(c.what, "small integer"))
        continue;
      for (int16_t ctype : {SQL_C_WCHAR, SQL_C_CHAR, SQL_C_SLONG}) {
        SCOPED_TRACE(std::string(k.what) + ", " + c.what + ", ctype " + std::to_string(ctype));
        cleared = 0;
        const Outcome row = Run(InRow, c, k.row, ctype, 64, Lengths::Apart, k.prepare);
        EXPECT_EQ(cleared, k.clears);
        cleared = 0;
        const Outcome generic =
            Run(GetColumnGeneric, c, k.row, ctype, 64, Lengths::Apart, k.prepare);
        EXPECT_EQ(cleared, k.clears);
        Compare(row, generic);
      }
    }
  }
}

// A row whose first cell is a value the agent keeps and hands over in a
// piece buffer of the statement's state: the row's next cell must free that
// buffer first, as the generic path does, though the row was begun before
// the buffer existed.
TEST_F(DirectDelivery, RowPathFreesThePieceBufferAnEarlierCellLeft) {
  struct Agent {
    GetDataState *gds;
    int gets, clears;
  };
  struct Result {
    int16_t rc[2];
    std::vector<unsigned char> buf[2];
    int gets, clears;
  };
  auto run = [](bool rowPath) {
    // The kept cell's own bytes are no value: only the agent's piece is.
    int16_t inds[2] = {DS_KEPT_IND, 0};
    std::vector<char> cells0 = Narrow("zzz", 16, 0);
    std::vector<char> cells1 = Wide(u"name", 16, false);
    DsColumn cols[2] = {{DS_CHARZ, 16, &inds[0], cells0.data()},
                        {DS_WCHARZ, 16, &inds[1], cells1.data()}};
    Dataset ds{};
    ds.columns_allocated = ds.columns = 2;
    ds.rows_allocated = ds.rows = 1;
    ds.column = cols;
    ColDesc desc[2];
    std::memset(desc, 0, sizeof desc);
    desc[0].sql_type = SQL_VARCHAR;
    desc[0].ds_type = DS_CHARZ;
    desc[1].sql_type = SQL_WVARCHAR;
    desc[1].ds_type = DS_WCHARZ;

    GetDataState gds{};
    Agent agent{&gds, 0, 0};
    int32_t err = 0;
    DxStmtView view{};
    view.err = &err;
    view.gds = &gds;
    view.odbcVersion = 3;
    view.cols = desc;
    view.colCount = 2;
    view.ctx = &agent;
    view.longDataGet = [](void *ctx, SQLLEN, int32_t) {
      static const char piece[] = "abc";
      Agent *a = static_cast<Agent *>(ctx);
      ++a->gets;
      a->gds->value = piece;
      a->gds->remaining = 3;
      a->gds->total = 3;
      a->gds->cellType = DS_LONGCHAR;
      a->gds->owned = 1;
      return int32_t(0);
    };
    view.longDataClear = [](void *ctx, GetDataState *g) {
      ++static_cast<Agent *>(ctx)->clears;
      g->owned = 0;
    };

    Result res{};
    DxRow r;
    DxRowBegin(&view, &ds, 0, &r);
    const int16_t ctypes[2] = {SQL_C_CHAR, SQL_C_WCHAR};
    for (uint16_t k = 0; k < 2; ++k) {
      res.buf[k].assign(32, 0xAB);
      SQLLEN len = 0;
      ColBinding b{};
      b.column = uint16_t(k + 1);
      b.ctype = ctypes[k];
      b.data = res.buf[k].data();
      b.bufLen = 32;
      b.octetLen = b.indicator = &len;
      err = 0;
      res.rc[k] = rowPath ? GetColumnInRow(&view, r, b) : GetColumnView(&view, 0, &b, &ds);
    }
    res.gets = agent.gets;
    res.clears = agent.clears;
    return res;
  };
  const Result row = run(true), single = run(false);
  EXPECT_EQ(single.gets, 1);
  EXPECT_EQ(single.clears, 1);
  EXPECT_EQ(row.gets, single.gets);
  EXPECT_EQ(row.clears, single.clears);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(row.rc[k], SQL_SUCCESS) << k;
    EXPECT_EQ(row.rc[k], single.rc[k]) << k;
    EXPECT_EQ(row.buf[k], single.buf[k]) << k;
  }
  EXPECT_STREQ(reinterpret_cast<const char *>(row.buf[0].data()), "abc");
  EXPECT_EQ(std::memcmp(row.buf[1].data(), u"name", 10), 0);
}

// Number texts into every number C type: plain integers within the type go
// straight in, everything else (signs other than '-', blanks, fractions,
// exponents, out of range, 20 digits, empty text) must end as the generic
// parser ends it, warnings and errors alike.
TEST_F(DirectDelivery, NumberTextsEqualTheGenericConversion) {
  CompareEveryWay(NumberTexts(), {0, 4, 8, 64});
}

// The outcomes the comparison above holds equal, spelled out for the texts
// of an integer column: the value, or the SQLSTATE's error word.
TEST_F(DirectDelivery, NumberTextOutcomes) {
  struct Case {
    const char *text;
    int16_t ctype;
    int16_t rc;
    int32_t err;
    int64_t value;  // read as the C type's width, sign-extended when signed
  };
  const Case cases[] = {
      {"-2147483648", SQL_C_SLONG, SQL_SUCCESS, 0, INT32_MIN},
      {"2147483647", SQL_C_SLONG, SQL_SUCCESS, 0, INT32_MAX},
      {"2147483648", SQL_C_SLONG, SQL_ERROR, E_OUT_OF_RANGE, 0},
      {"-0", SQL_C_SLONG, SQL_SUCCESS, 0, 0},
      {"007", SQL_C_SSHORT, SQL_SUCCESS, 0, 7},
      {"-32769", SQL_C_SSHORT, SQL_ERROR, E_OUT_OF_RANGE, 0},
      {"+5", SQL_C_SLONG, SQL_SUCCESS, 0, 5},
      {" 5", SQL_C_SLONG, SQL_SUCCESS, 0, 5},
      {"1e3", SQL_C_SLONG, SQL_SUCCESS, 0, 1000},
      {"1.5", SQL_C_SLONG, SQL_SUCCESS_WITH_INFO, E_FRACTIONAL, 1},
      {"", SQL_C_SLONG, SQL_ERROR, E_ASSIGNMENT, 0},
      {"abc", SQL_C_SBIGINT, SQL_ERROR, E_ASSIGNMENT, 0},
      {"-9223372036854775808", SQL_C_SBIGINT, SQL_SUCCESS, 0, INT64_MIN},
      {"9223372036854775808", SQL_C_SBIGINT, SQL_ERROR, E_OUT_OF_RANGE, 0},
      {"99999999999999999999", SQL_C_SBIGINT, SQL_ERROR, E_OUT_OF_RANGE, 0},
      {"00000000000000000001", SQL_C_SBIGINT, SQL_SUCCESS, 0, 1},
      {"-1", SQL_C_ULONG, SQL_ERROR, E_OUT_OF_RANGE, 0},
      {"4294967295", SQL_C_ULONG, SQL_SUCCESS, 0, int64_t(UINT32_MAX)},
      {"-128", SQL_C_STINYINT, SQL_SUCCESS, 0, -128},
      {"256", SQL_C_UTINYINT, SQL_ERROR, E_OUT_OF_RANGE, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.text) + " ctype " + std::to_string(k.ctype));
    const Column c{DS_LONGCHAR, uint32_t(sizeof(DsLongCell)), SQL_BIGINT, Long(k.text), "case"};
    const Outcome o = Run(GetColumnView, c, 0, k.ctype, 0, Lengths::Apart);
    EXPECT_EQ(o.rc, k.rc);
    EXPECT_EQ(o.err, k.err);
    if (k.rc == SQL_ERROR) continue;
    int64_t v = 0;
    switch (k.ctype) {
      case SQL_C_SBIGINT: std::memcpy(&v, o.buf.data(), 8); break;
      case SQL_C_SLONG:
        v = int32_t(o.buf[0] | o.buf[1] << 8 | o.buf[2] << 16 | unsigned(o.buf[3]) << 24);
        break;
      case SQL_C_ULONG:
        v = uint32_t(o.buf[0] | o.buf[1] << 8 | o.buf[2] << 16 | unsigned(o.buf[3]) << 24);
        break;
      case SQL_C_SSHORT: v = int16_t(o.buf[0] | o.buf[1] << 8); break;
      case SQL_C_STINYINT: v = int8_t(o.buf[0]); break;
      default: ADD_FAILURE(); break;
    }
    EXPECT_EQ(v, k.value);
    EXPECT_EQ(o.ind, 0);
    EXPECT_EQ(o.len, k.ctype == SQL_C_SBIGINT    ? 8
                     : k.ctype == SQL_C_STINYINT ? 1
                     : k.ctype == SQL_C_SSHORT   ? 2
                                                 : 4);
  }

  // A NULL without an indicator: 22002; with one, SQL_NULL_DATA and zeros.
  const Column c{DS_LONGCHAR, uint32_t(sizeof(DsLongCell)), SQL_BIGINT, Long("5"), "null"};
  Outcome o = Run(GetColumnView, c, 1, SQL_C_SBIGINT, 0, Lengths::NoIndicator);
  EXPECT_EQ(o.rc, SQL_ERROR);
  EXPECT_EQ(o.err, E_INDICATOR_REQUIRED);
  o = Run(GetColumnView, c, 1, SQL_C_DOUBLE, 0, Lengths::Apart);
  EXPECT_EQ(o.rc, SQL_SUCCESS);
  EXPECT_EQ(o.ind, SQL_NULL_DATA);
  EXPECT_EQ(std::vector<unsigned char>(o.buf.begin(), o.buf.begin() + 8),
            std::vector<unsigned char>(8, 0));
  EXPECT_EQ(o.buf[8], 0xAB);
}

// A terminated 16-bit cell ends at its first zero unit, or at the cell's
// last whole unit; both paths read it so.
TEST_F(DirectDelivery, TerminatedWideCellsEndAtTheirFirstZeroUnit) {
  struct Case {
    std::u16string text;
    uint32_t width;
    SQLLEN units;
  } cases[] = {
      {u"", 16, 0},
      {u"abc", 16, 3},
      {u"abcde", 16, 5},
      {u"abcdefgh", 16, 8},
      {u"abcdefg", 15, 7},
      {u"abcdefgh", 17, 8},
      {u"a\u8000\u0100\u0001", 16, 4},
      {u"\u0001\u8000", 16, 2},
      {u"\u0001\u8000\u0001", 16, 3},
      {u"\uFFFF\u0000\uFFFF", 16, 1},
      {u"abcd\u0100\u8000\u0001", 16, 7},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + " bytes, " + std::to_string(k.units) + " units");
    const Column c{DS_WCHARZ, k.width, SQL_WVARCHAR, Wide(k.text, k.width, false), "case"};
    for (auto deliver : {GetColumnView, GetColumnGeneric}) {
      const Outcome o = Run(deliver, c, 0, SQL_C_WCHAR, 64, Lengths::Apart);
      EXPECT_EQ(o.rc, SQL_SUCCESS);
      EXPECT_EQ(o.len, 2 * k.units);
      EXPECT_EQ(std::memcmp(o.buf.data(), k.text.data(), size_t(2 * k.units)), 0);
    }
  }
}

// Terminated cells of every width up to three blocks of 16 bytes, with
// their first zero unit at every place or nowhere, each in an allocation of
// exactly its width (a read past the cell is a sanitizer error): every
// path delivers the text up to that unit, or every whole unit of the cell.
// Units whose low or high byte is zero are no terminator.
TEST_F(DirectDelivery, TerminatedCellsEndAtTheirFirstZeroUnitAtEveryWidth) {
  int checked = 0;
  for (const bool wide : {false, true}) {
    for (uint32_t width = 1; width <= 48; ++width) {
      const uint32_t unit = wide ? 2 : 1, units = width / unit;
      for (uint32_t zero = 0; zero <= units; ++zero) {  // units: none
        // Filled by push_back into an allocation of exactly this width: gcc's
        // -O3 vectoriser takes an indexed fill of a vector of run-time size for
        // a write past a zero-sized region (-Wstringop-overflow).
        std::vector<char> cell;
        cell.reserve(width);
        for (uint32_t k = 0; k < width; ++k) cell.push_back(char('a' + k % 26));
        if (wide) {
          for (uint32_t u = 0; u < units; ++u) {
            const SQLWCHAR v = u % 3 == 0 ? 0x0100 : u % 3 == 1 ? 0x0061 : 0x8000;
            std::memcpy(&cell[2 * u], &v, 2);
          }
        }
        for (uint32_t k = zero * unit; k < width && k < (zero + 1) * unit; ++k) cell[k] = 0;
        const SQLLEN want = zero < units ? zero : units;
        int16_t ind = 0;
        DsColumn col{wide ? uint32_t(DS_WCHARZ) : uint32_t(DS_CHARZ), width, &ind, cell.data()};
        for (Deliver deliver :
             {Deliver(GetColumnView), Deliver(InRow), Deliver(GetColumnGeneric)}) {
          SCOPED_TRACE(std::string(wide ? "wide" : "narrow") + " width " + std::to_string(width) +
                       " zero at " + std::to_string(zero));
          GetDataState gds{};
          int32_t err = 0;
          dxtest::OneColumn one(&col, 1, wide ? SQL_WVARCHAR : SQL_VARCHAR, &err, &gds);
          Dataset &ds = one.ds;
          DxStmtView &view = one.view;
          std::vector<char> buf(128, 'X');
          SQLLEN len = -1;
          ColBinding b{};
          b.column = 1;
          b.ctype = wide ? SQL_C_WCHAR : SQL_C_CHAR;
          b.data = buf.data();
          b.bufLen = SQLLEN(buf.size());
          b.octetLen = b.indicator = &len;
          ASSERT_EQ(deliver(&view, 0, &b, &ds), SQL_SUCCESS);
          ASSERT_EQ(len, SQLLEN(unit) * want);
          EXPECT_EQ(std::memcmp(buf.data(), cell.data(), size_t(len)), 0);
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// What the direct path delivers, spelled out for the shapes a catalog
// result binds: wide and narrow text with its terminator, integers, a
// NULL with its indicator and a cleared buffer.
TEST_F(DirectDelivery, DeliversWholeValues) {
  const std::vector<Column> cols = Columns();
  auto find = [&](const char *what) -> const Column & {
    for (const Column &c : cols)
      if (std::strcmp(c.what, what) == 0) return c;
    ADD_FAILURE() << what;
    return cols[0];
  };

  Outcome o = Run(GetColumnView, find("surrogates wcharz"), 0, SQL_C_WCHAR, 12, Lengths::Shared);
  EXPECT_EQ(o.rc, SQL_SUCCESS);
  EXPECT_EQ(o.len, 10);  // 5 units; the terminator fits exactly
  const std::u16string want = u"\u00E9\u20AC\U0001F600x";
  EXPECT_EQ(std::memcmp(o.buf.data(), want.data(), 10), 0);
  EXPECT_EQ(o.buf[10], 0);
  EXPECT_EQ(o.buf[11], 0);
  EXPECT_EQ(o.buf[12], 0xAB);
  EXPECT_EQ(o.again, SQL_NO_DATA);  // a bound value is delivered once

  o = Run(GetColumnView, find("multi-byte charz"), 0, SQL_C_CHAR, 11, Lengths::Apart);
  EXPECT_EQ(o.rc, SQL_SUCCESS);
  EXPECT_EQ(o.len, 10);
  EXPECT_EQ(o.ind, 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(o.buf.data()),
               "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x");

  o = Run(GetColumnView, find("multi-byte charz"), 0, SQL_C_CHAR, 10, Lengths::Apart);
  EXPECT_EQ(o.rc, SQL_SUCCESS_WITH_INFO);  // one byte short: cut, 01004
  EXPECT_EQ(o.err, E_TRUNCATED);
  EXPECT_EQ(o.again, SQL_SUCCESS);  // the second call has the rest, "x"
  EXPECT_EQ(o.len, 1);
  EXPECT_STREQ(reinterpret_cast<const char *>(o.againBuf.data()), "x");

  o = Run(GetColumnView, find("smallint"), 0, SQL_C_SLONG, 0, Lengths::Shared);
  int32_t i32 = 0;
  std::memcpy(&i32, o.buf.data(), 4);
  EXPECT_EQ(o.rc, SQL_SUCCESS);
  EXPECT_EQ(i32, -32768);
  EXPECT_EQ(o.len, 4);
  EXPECT_EQ(o.buf[4], 0xAB);

  o = Run(GetColumnView, find("integer beyond smallint"), 0, SQL_C_SSHORT, 2, Lengths::Shared);
  EXPECT_EQ(o.rc, SQL_ERROR);  // 22003 from the generic path
  EXPECT_EQ(o.err, E_OUT_OF_RANGE);

  o = Run(GetColumnView, find("wcharz"), 1, SQL_C_WCHAR, 8, Lengths::Apart);
  EXPECT_EQ(o.rc, SQL_SUCCESS);
  EXPECT_EQ(o.ind, SQL_NULL_DATA);
  EXPECT_EQ(o.len, -77);  // the length buffer of a NULL is left alone
  EXPECT_EQ(std::vector<unsigned char>(o.buf.begin(), o.buf.begin() + 8),
            std::vector<unsigned char>(8, 0));

  o = Run(GetColumnView, find("integer"), 1, SQL_C_SLONG, 4, Lengths::NoIndicator);
  EXPECT_EQ(o.rc, SQL_ERROR);  // a NULL without an indicator: 22002
  EXPECT_EQ(o.err, E_INDICATOR_REQUIRED);
}

}  // namespace
