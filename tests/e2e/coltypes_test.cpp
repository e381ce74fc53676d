// Column types through the driver manager, both libraries, in text rows
// (PREPAREMODE=None) and in binary rows of statements prepared on the
// server (PREPAREMODE=Full): a table of column definitions with what
// SQLDescribeCol, SQLColAttribute and the IRD say of each and the text each
// delivers; TIME spans, fractional seconds, BIT(1), binary values with and
// without a table behind them, character sizes in characters, base column
// names and AUTO_INCREMENT.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::root_sql;
using kortest::state_of;

using Mode = kortest::ProtocolMode;
const Mode kModes[] = {{"text", "PREPAREMODE=None"}, {"prepared", "PREPAREMODE=Full"}};

// Sizes that depend on the connection's character set.
constexpr SQLULEN kLongText = 0;  // LONGTEXT: 4294967295 bytes / bytes per character
constexpr SQLLEN kPerChar = -1;   // octets: the size in the connection's characters

// One result column: a column of the test table (def given) or an
// expression (def null, value is the expression).
struct Case {
  const char *def;    // column definition
  const char *value;  // SQL of the stored value, or the expression
  SQLSMALLINT type;   // ODBC 3 SQL type of the ANSI library (the Unicode one widens text)
  SQLULEN size;       // column size
  SQLSMALLINT digits;
  SQLLEN octets;     // SQL_DESC_OCTET_LENGTH (kPerChar: size x bytes per character)
  SQLLEN display;    // SQL_DESC_DISPLAY_SIZE
  const char *text;  // delivered as SQL_C_CHAR (UTF-8)
};

const Case kCases[] = {
    // TIME is a span: sign and hours beyond 99 stay; fraction digits from
    // the definition (its size "hh:mm:ss", a point and the digits; its
    // display two characters more, for a sign and a third digit of hours).
    {"TIME", "'-01:30:00'", SQL_TYPE_TIME, 8, 0, 6, 10, "-01:30:00"},
    {"TIME", "'838:59:59'", SQL_TYPE_TIME, 8, 0, 6, 10, "838:59:59"},
    {"TIME(6)", "'-01:30:00.5'", SQL_TYPE_TIME, 15, 6, 6, 17, "-01:30:00.500000"},
    {"TIME(3)", "'12:00:00.125'", SQL_TYPE_TIME, 12, 3, 6, 14, "12:00:00.125"},
    {"DATETIME", "'2024-01-02 03:04:05'", SQL_TYPE_TIMESTAMP, 19, 0, 16, 19, "2024-01-02 03:04:05"},
    {"DATETIME(3)", "'2024-01-02 03:04:05.123'", SQL_TYPE_TIMESTAMP, 23, 3, 16, 23,
     "2024-01-02 03:04:05.123"},
    {"TIMESTAMP(6) NULL", "'2024-01-02 03:04:05.123456'", SQL_TYPE_TIMESTAMP, 26, 6, 16, 26,
     "2024-01-02 03:04:05.123456"},
    {"DATETIME(6)", "'2024-01-02 03:04:05.000001'", SQL_TYPE_TIMESTAMP, 26, 6, 16, 26,
     "2024-01-02 03:04:05.000001"},
    {"DATE", "'2024-02-29'", SQL_TYPE_DATE, 10, 0, 6, 10, "2024-02-29"},
    // Character columns: sizes in characters whatever the column's own
    // character set; JSON and _bin collations are text.
    {"VARCHAR(40) CHARACTER SET utf8mb4",
     "'Gr\xc3\xb6\xc3\x9f"
     "e'",
     SQL_VARCHAR, 40, 0, kPerChar, 40,
     "Gr\xc3\xb6\xc3\x9f"
     "e"},
    {"VARCHAR(40) CHARACTER SET latin1", "'abc'", SQL_VARCHAR, 40, 0, kPerChar, 40, "abc"},
    {"VARCHAR(10) COLLATE utf8mb4_bin", "'aBc'", SQL_VARCHAR, 10, 0, kPerChar, 10, "aBc"},
    {"CHAR(5)", "'ab'", SQL_CHAR, 5, 0, kPerChar, 5, "ab"},
    {"TINYTEXT", "'tiny'", SQL_LONGVARCHAR, 255, 0, kPerChar, 255, "tiny"},
    {"TEXT", "'text'", SQL_LONGVARCHAR, 65535, 0, kPerChar, 65535, "text"},
    {"TEXT COLLATE utf8mb4_bin", "'Bin'", SQL_LONGVARCHAR, 65535, 0, kPerChar, 65535, "Bin"},
    {"JSON", "'[1, 2]'", SQL_LONGVARCHAR, kLongText, 0, kPerChar, -1, "[1, 2]"},
    {"LONGTEXT", "'long'", SQL_LONGVARCHAR, kLongText, 0, kPerChar, -1, "long"},
    {"ENUM('a','bcd')", "'bcd'", SQL_CHAR, 3, 0, kPerChar, 3, "bcd"},
    // Exact numbers: the column size is the SQL type's precision (BIGINT
    // UNSIGNED 20), the display size its digits and a sign when signed; the
    // octets those of the default C type.
    {"TINYINT", "-128", SQL_TINYINT, 3, 0, 1, 4, "-128"},
    {"TINYINT UNSIGNED", "255", SQL_TINYINT, 3, 0, 1, 3, "255"},
    {"SMALLINT", "-32768", SQL_SMALLINT, 5, 0, 2, 6, "-32768"},
    {"MEDIUMINT", "-8388608", SQL_INTEGER, 10, 0, 4, 11, "-8388608"},
    {"INT", "-2147483648", SQL_INTEGER, 10, 0, 4, 11, "-2147483648"},
    {"INT UNSIGNED", "4294967295", SQL_INTEGER, 10, 0, 4, 10, "4294967295"},
    {"YEAR", "2024", SQL_SMALLINT, 5, 0, 2, 5, "2024"},
    {"BIGINT UNSIGNED", "18446744073709551615", SQL_BIGINT, 20, 0, 8, 20, "18446744073709551615"},
    {"BIGINT", "-9223372036854775808", SQL_BIGINT, 19, 0, 8, 20, "-9223372036854775808"},
    {"DECIMAL(10,2)", "-12345678.9", SQL_DECIMAL, 10, 2, 12, 12, "-12345678.90"},
    {"DECIMAL(5,0) UNSIGNED", "12345", SQL_DECIMAL, 5, 0, 7, 5, "12345"},
    {"FLOAT", "1.5", SQL_REAL, 7, 0, 4, 13, "1.5"},
    {"DOUBLE", "-2.25", SQL_DOUBLE, 15, 0, 8, 24, "-2.25"},
    // BIT(1) is a truth value; wider BIT columns are bit strings of
    // (n + 7) / 8 bytes.
    {"BIT(1)", "b'1'", SQL_BIT, 1, 0, 1, 1, "1"},
    {"BIT(8)", "b'101'", SQL_BINARY, 1, 0, 1, 2, "05"},
    {"BIT(12)", "b'101000000001'", SQL_BINARY, 2, 0, 2, 4, "0A01"},
    // Binary values read as characters give hexadecimal digits (two a
    // byte, which the display size counts), from a table or not.
    {"VARBINARY(8)", "0x0180008001", SQL_VARBINARY, 8, 0, 8, 16, "0180008001"},
    {"BLOB", "0x41420043", SQL_LONGVARBINARY, 65535, 0, 65535, 131070, "41420043"},
    {"LONGBLOB", "0x00FF", SQL_LONGVARBINARY, 2147483647, 0, 2147483647, 2147483647, "00FF"},
    {"BINARY(3)", "0x00FF00", SQL_BINARY, 3, 0, 3, 6, "00FF00"},
    // Spatial values are their bytes (SRID and WKB), whatever they hold.
    {"GEOMETRY", "ST_GeomFromText('POINT(1 2)')", SQL_LONGVARBINARY, 2147483647, 0, 2147483647,
     2147483647, "000000000101000000000000000000F03F0000000000000040"},
    {"POINT", "ST_GeomFromText('POINT(-1 0.5)')", SQL_LONGVARBINARY, 2147483647, 0, 2147483647,
     2147483647, "000000000101000000000000000000F0BF000000000000E03F"},
    {nullptr, "UNHEX('0180008001')", SQL_VARBINARY, 0, 0, 0, 0, "0180008001"},
    {nullptr, "CAST('ab' AS BINARY)", SQL_VARBINARY, 2, 0, 2, 4, "6162"},
};
constexpr int kNCases = int(sizeof kCases / sizeof kCases[0]);

std::string Table() { return "kortest.ct_" + std::to_string(getpid()); }

// UTF-16 units of UTF-8 text (characters of the Basic Multilingual Plane).
std::u16string Utf16(const std::string &s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t v = c;
    int more = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) v = c & (more == 2 ? 0x0F : 0x1F);
    for (int k = 1; k <= more && i + k < s.size(); ++k) v = (v << 6) | (s[i + k] & 0x3F);
    out.push_back(char16_t(v));
    i += 1 + more;
  }
  return out;
}

SQLSMALLINT WideType(SQLSMALLINT t) {
  switch (t) {
    case SQL_CHAR: return SQL_WCHAR;
    case SQL_VARCHAR: return SQL_WVARCHAR;
    case SQL_LONGVARCHAR: return SQL_WLONGVARCHAR;
    default: return t;
  }
}
bool IsText(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }

class ColumnTypes : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() {
    kortest::setup_odbc_config();
    std::string defs = "id INT AUTO_INCREMENT PRIMARY KEY", cols, vals;
    for (int i = 0; i < kNCases; ++i) {
      if (!kCases[i].def) continue;
      const std::string c = "c" + std::to_string(i);
      defs += ", " + c + " " + kCases[i].def;
      cols += (cols.empty() ? "" : ", ") + c;
      vals += (vals.empty() ? "" : ", ") + std::string(kCases[i].value);
    }
    const std::string out =
        root_sql("DROP TABLE IF EXISTS " + Table() + "; CREATE TABLE " + Table() + " (" + defs +
                 ") CHARACTER SET utf8mb4; INSERT INTO " + Table() + " (" + cols + ") VALUES (" +
                 vals + ")");
    ASSERT_EQ(root_sql("SELECT COUNT(*) FROM " + Table()), "1") << out;
  }
  static void TearDownTestSuite() { root_sql("DROP TABLE IF EXISTS " + Table()); }
  void SetUp() override {
    ASSERT_TRUE(kortest::alloc_odbc3(&env_, &dbc_));
    std::string cs = kortest::connect_string(Lib(), std::get<1>(GetParam()).extra);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << state_of(SQL_HANDLE_DBC, dbc_);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_), SQL_SUCCESS);
    // Bytes per character of the results' character set.
    Exec(
        "SELECT MAXLEN FROM information_schema.CHARACTER_SETS WHERE CHARACTER_SET_NAME = "
        "@@character_set_results");
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    SQLINTEGER mb = 0;
    ASSERT_EQ(SQLGetData(st_, 1, SQL_C_SLONG, &mb, 0, nullptr), SQL_SUCCESS);
    per_char_ = mb;
    SQLCloseCursor(st_);
  }
  void TearDown() override {
    if (st_) SQLFreeHandle(SQL_HANDLE_STMT, st_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  const DriverLib &Lib() const { return std::get<0>(GetParam()); }
  void Exec(const std::string &sql) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st_, (SQLCHAR *)sql.c_str(), SQL_NTS)))
        << sql << ": " << state_of(SQL_HANDLE_STMT, st_);
  }
  // The select list of every case, in order.
  static std::string SelectAll() {
    std::string list;
    for (int i = 0; i < kNCases; ++i)
      list += (i ? ", " : "") + (kCases[i].def ? "c" + std::to_string(i) : kCases[i].value);
    return "SELECT " + list + " FROM " + Table();
  }
  SQLSMALLINT TypeOf(const Case &c) const { return Lib().unicode ? WideType(c.type) : c.type; }
  SQLULEN SizeOf(const Case &c) const {
    return c.size == kLongText && c.type == SQL_LONGVARCHAR ? 4294967295u / per_char_ : c.size;
  }
  SQLLEN OctetsOf(const Case &c) const {
    if (c.octets != kPerChar) return c.octets;
    const SQLLEN size = SQLLEN(SizeOf(c));
    if (Lib().unicode) return 2 * size;
    const int64_t bytes = c.size == kLongText ? 4294967295 : int64_t(size) * per_char_;
    // Sizes are capped at SQLINTEGER's largest value.
    return SQLLEN(bytes > 2147483647 ? 2147483647 : bytes);
  }
  SQLLEN Attr(SQLUSMALLINT col, SQLUSMALLINT field) {
    SQLLEN v = -12345;
    EXPECT_EQ(SQLColAttribute(st_, col, field, nullptr, 0, nullptr, &v), SQL_SUCCESS)
        << "field " << field << ": " << state_of(SQL_HANDLE_STMT, st_);
    return v;
  }
  SQLLEN Ird(SQLUSMALLINT col, SQLSMALLINT field, bool small = false) {
    SQLHDESC ird = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    SQLLEN big = -12345;
    SQLSMALLINT s16 = -1234;
    void *out = small ? static_cast<void *>(&s16) : static_cast<void *>(&big);
    EXPECT_EQ(SQLGetDescField(ird, col, field, out, 0, nullptr), SQL_SUCCESS)
        << "field " << field << ": " << state_of(SQL_HANDLE_DESC, ird);
    return small ? s16 : big;
  }
  std::string Text(SQLUSMALLINT col, SQLUSMALLINT field) {
    char buf[256] = "";
    SQLSMALLINT len = -1;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(st_, col, field, buf, sizeof buf, &len, nullptr)))
        << "field " << field << ": " << state_of(SQL_HANDLE_STMT, st_);
    return buf;
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT st_ = nullptr;
  int per_char_ = 1;
};

TEST_P(ColumnTypes, EveryColumnIsDescribedAndDeliveredAlike) {
  Exec(SelectAll());
  for (int i = 0; i < kNCases; ++i) {
    const Case &c = kCases[i];
    const SQLUSMALLINT col = SQLUSMALLINT(i + 1);
    SCOPED_TRACE(testing::Message() << (c.def ? c.def : c.value) << " = " << c.value);
    SQLSMALLINT type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(st_, col, nullptr, 0, nullptr, &type, &size, &digits, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, TypeOf(c));
    EXPECT_EQ(Attr(col, SQL_DESC_CONCISE_TYPE), TypeOf(c));
    EXPECT_EQ(Ird(col, SQL_DESC_CONCISE_TYPE, true), TypeOf(c));
    if (c.def) {
      // An expression's size is the server's guess.
      EXPECT_EQ(size, SizeOf(c));
      EXPECT_EQ(Attr(col, SQL_DESC_LENGTH), SQLLEN(SizeOf(c)));
      EXPECT_EQ(Attr(col, SQL_COLUMN_PRECISION), SQLLEN(SizeOf(c)));
      EXPECT_EQ(Attr(col, SQL_DESC_OCTET_LENGTH), OctetsOf(c));
      EXPECT_EQ(Ird(col, SQL_DESC_OCTET_LENGTH), OctetsOf(c));
      if (IsText(c.type) || c.type == SQL_BINARY || c.type == SQL_VARBINARY ||
          c.type == SQL_LONGVARBINARY) {
        EXPECT_EQ(Ird(col, SQL_DESC_LENGTH), SQLLEN(SizeOf(c)));
        EXPECT_EQ(Attr(col, SQL_COLUMN_LENGTH), OctetsOf(c));
      }
      if (c.display >= 0) {
        EXPECT_EQ(Attr(col, SQL_DESC_DISPLAY_SIZE), c.display);
      }
    }
    EXPECT_EQ(digits, c.digits);
    if (c.type == SQL_TYPE_TIME || c.type == SQL_TYPE_TIMESTAMP) {
      // Datetime columns: their length is the size, their precision the
      // fraction's digits.
      EXPECT_EQ(Ird(col, SQL_DESC_LENGTH), SQLLEN(SizeOf(c)));
      EXPECT_EQ(Ird(col, SQL_DESC_PRECISION, true), c.digits);
      EXPECT_EQ(Attr(col, SQL_DESC_PRECISION), c.digits);
    }
  }
  // The values as text, narrow and wide.
  ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, st_);
  for (int i = 0; i < kNCases; ++i) {
    SCOPED_TRACE(kCases[i].value);
    char buf[256] = "";
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(st_, SQLUSMALLINT(i + 1), SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS)
        << state_of(SQL_HANDLE_STMT, st_);
    EXPECT_EQ(std::string(buf), kCases[i].text);
    EXPECT_EQ(len, SQLLEN(std::strlen(kCases[i].text)));
  }
  SQLCloseCursor(st_);
  Exec(SelectAll());
  ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
  for (int i = 0; i < kNCases; ++i) {
    SCOPED_TRACE(kCases[i].value);
    SQLWCHAR buf[256] = {};
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(st_, SQLUSMALLINT(i + 1), SQL_C_WCHAR, buf, sizeof buf, &len), SQL_SUCCESS)
        << state_of(SQL_HANDLE_STMT, st_);
    const std::u16string want = Utf16(kCases[i].text);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buf)), want);
    EXPECT_EQ(len, SQLLEN(2 * want.size()));
  }
}

bool IsBinary(SQLSMALLINT t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}
bool IsNumeric(SQLSMALLINT t) {
  return (t >= SQL_NUMERIC && t <= SQL_DOUBLE) || t == SQL_TINYINT || t == SQL_BIGINT;
}

// SQLColumns describes each column as the result does: the same type,
// COLUMN_SIZE and BUFFER_LENGTH (the octets of the default C type, as
// SQL_DESC_OCTET_LENGTH), the same DECIMAL_DIGITS where the type has
// them, NUM_PREC_RADIX for numbers, CHAR_OCTET_LENGTH for character and
// binary columns, NULL where a value does not apply.
TEST_P(ColumnTypes, CatalogColumnsAgreeWithTheDescriptions) {
  const std::string table = Table().substr(std::strlen("kortest."));
  ASSERT_EQ(SQLColumns(st_, (SQLCHAR *)"kortest", SQL_NTS, nullptr, 0, (SQLCHAR *)table.c_str(),
                       SQL_NTS, nullptr, 0),
            SQL_SUCCESS)
      << state_of(SQL_HANDLE_STMT, st_);
  // An integer column, -1 for NULL.
  auto num = [&](SQLUSMALLINT col) {
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(st_, col, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS);
    return ind == SQL_NULL_DATA ? -1 : SQLLEN(v);
  };
  int seen = 0;
  while (SQLFetch(st_) == SQL_SUCCESS) {
    char name[64] = "";
    ASSERT_EQ(SQLGetData(st_, 4, SQL_C_CHAR, name, sizeof name, nullptr), SQL_SUCCESS);
    if (std::string(name) == "id") continue;
    const int i = std::atoi(name + 1);
    ASSERT_TRUE(i >= 0 && i < kNCases && kCases[i].def) << name;
    const Case &c = kCases[i];
    SCOPED_TRACE(c.def);
    ++seen;
    const SQLSMALLINT t = c.type;
    const bool chars = IsText(t) || IsBinary(t);
    const bool digits = !chars && t != SQL_TYPE_DATE && t != SQL_REAL && t != SQL_DOUBLE;
    EXPECT_EQ(num(5), TypeOf(c));
    EXPECT_EQ(num(7), SQLLEN(SizeOf(c)));
    EXPECT_EQ(num(8), OctetsOf(c));
    EXPECT_EQ(num(9), digits ? c.digits : -1);
    EXPECT_EQ(num(10), IsNumeric(t) ? 10 : -1);
    EXPECT_EQ(num(16), chars ? OctetsOf(c) : -1);
  }
  SQLCloseCursor(st_);
  int defined = 0;
  for (const Case &c : kCases) defined += c.def != nullptr;
  EXPECT_EQ(seen, defined);
}

// COLUMN_DEF: a character or date value in quotes with inner quotes
// doubled, numbers and expressions as the server writes them, the word
// NULL for a NULL default, NULL for none.
TEST_P(ColumnTypes, CatalogColumnDefaults) {
  const std::string t = Table() + "_def_" + Lib().name + "_" + std::get<1>(GetParam()).name;
  const std::string name = t.substr(std::strlen("kortest."));
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (a VARCHAR(5) DEFAULT 'x''y', b VARCHAR(5) DEFAULT 'NULL', c VARCHAR(5) DEFAULT "
           "NULL, d VARCHAR(5) NOT NULL, e INT DEFAULT 42, f DECIMAL(5,2) DEFAULT 1.5, g "
           "TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, h INT DEFAULT (1+1), i DATE DEFAULT "
           "'2024-02-29', j BIT(1) DEFAULT b'1', k CHAR(3) DEFAULT '')");
  ASSERT_EQ(SQLColumns(st_, nullptr, 0, nullptr, 0, (SQLCHAR *)name.c_str(), SQL_NTS, nullptr, 0),
            SQL_SUCCESS)
      << state_of(SQL_HANDLE_STMT, st_);
  std::string got;
  while (SQLFetch(st_) == SQL_SUCCESS) {
    char col[16] = "", def[64] = "";
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(st_, 4, SQL_C_CHAR, col, sizeof col, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(st_, 13, SQL_C_CHAR, def, sizeof def, &ind), SQL_SUCCESS);
    got += std::string(col) + "=" + (ind == SQL_NULL_DATA ? "(null)" : def) + "\n";
  }
  SQLCloseCursor(st_);
  EXPECT_EQ(got,
            "a='x''y'\nb='NULL'\nc=NULL\nd=(null)\ne=42\nf=1.50\ng=current_timestamp()\n"
            "h=(1 + 1)\ni='2024-02-29'\nj=b'1'\nk=''\n");
  root_sql("DROP TABLE IF EXISTS " + t);
}

// Sizes come from the definitions before anything runs too: from the
// prepare reply, or from the describe-only query of a text statement.
TEST_P(ColumnTypes, PreparedStatementIsDescribedBeforeItRuns) {
  const std::string sql = SelectAll();
  ASSERT_EQ(SQLPrepare(st_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS);
  for (int i = 0; i < kNCases; ++i) {
    if (!kCases[i].def) continue;
    SCOPED_TRACE(kCases[i].def);
    SQLSMALLINT type = 0, digits = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(st_, SQLUSMALLINT(i + 1), nullptr, 0, nullptr, &type, &size, &digits,
                             nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(type, TypeOf(kCases[i]));
    EXPECT_EQ(size, SizeOf(kCases[i]));
    EXPECT_EQ(digits, kCases[i].digits);
  }
}

// Parameters are described from the columns they go into.
TEST_P(ColumnTypes, ParametersTakeTheirColumnsSizes) {
  std::string cols, marks;
  std::vector<int> which;
  for (int i = 0; i < kNCases; ++i) {
    const char *def = kCases[i].def;
    if (!def || (std::strncmp(def, "TIME", 4) != 0 && std::strncmp(def, "DATETIME", 8) != 0 &&
                 std::strncmp(def, "VARCHAR", 7) != 0))
      continue;
    cols += (cols.empty() ? "c" : ", c") + std::to_string(i);
    marks += marks.empty() ? "?" : ", ?";
    which.push_back(i);
  }
  const std::string sql = "INSERT INTO " + Table() + " (" + cols + ") VALUES (" + marks + ")";
  ASSERT_EQ(SQLPrepare(st_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS);
  for (size_t k = 0; k < which.size(); ++k) {
    const Case &c = kCases[which[k]];
    SCOPED_TRACE(c.def);
    SQLSMALLINT type = 0, digits = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeParam(st_, SQLUSMALLINT(k + 1), &type, &size, &digits, nullptr),
              SQL_SUCCESS)
        << state_of(SQL_HANDLE_STMT, st_);
    EXPECT_EQ(type, TypeOf(c));
    EXPECT_EQ(size, SizeOf(c));
    EXPECT_EQ(digits, c.digits);
  }
}

// A span outside one day is no time of day: 22008, never a changed value.
TEST_P(ColumnTypes, TimeOutsideADayIsNoTimeOfDay) {
  const std::string sql =
      "SELECT CAST('-01:30:00' AS TIME), CAST('838:59:59' AS TIME), CAST('24:00:00' AS TIME), "
      "CAST('23:59:59.75' AS TIME(2)), CAST('00:00:00' AS TIME)";
  for (SQLSMALLINT ctype : {SQL_C_TYPE_TIME, SQL_C_TIME, SQL_C_TYPE_TIMESTAMP}) {
    SCOPED_TRACE(ctype);
    Exec(sql);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    for (SQLUSMALLINT col : {1, 2, 3}) {
      SCOPED_TRACE(col);
      SQL_TIMESTAMP_STRUCT out = {};
      SQLLEN len = 0;
      EXPECT_EQ(SQLGetData(st_, col, ctype, &out, sizeof out, &len), SQL_ERROR);
      EXPECT_EQ(state_of(SQL_HANDLE_STMT, st_), "22008");
    }
    // In a day; a time structure has no room for the fraction (01S07).
    SQL_TIMESTAMP_STRUCT in_day = {};
    ASSERT_EQ(SQLGetData(st_, 4, ctype, &in_day, sizeof in_day, nullptr),
              ctype == SQL_C_TYPE_TIMESTAMP ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
    SQL_TIME_STRUCT t = {};
    std::memcpy(&t,
                ctype == SQL_C_TYPE_TIMESTAMP ? static_cast<void *>(&in_day.hour)
                                              : static_cast<void *>(&in_day),
                sizeof t);
    EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 235959);
    // Midnight is a time, not a NULL.
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(st_, 5, ctype, &in_day, sizeof in_day, &ind), SQL_SUCCESS);
    EXPECT_NE(ind, SQL_NULL_DATA);
    SQLCloseCursor(st_);
  }
}

// A span in character form follows ODBC's rule for a time: a buffer under
// 9 characters ("hh:mm:ss" and the terminator) takes none of it (22003);
// one of 9 or more that is too short for the sign, the hours beyond 99 or
// the fraction takes what fits, with 01004 and the whole length; a buffer
// that holds it takes it whole. Narrow and wide text, SQLGetData (whose
// further calls deliver the rest) and bound columns.
TEST_P(ColumnTypes, TimeSpansInCharacterBuffers) {
  struct Span {
    const char *sql;
    std::string text;
  } spans[] = {
      {"TIMEDIFF('2020-01-01 00:00:00', '2020-01-01 01:00:00')", "-01:00:00"},
      {"CAST('100:00:00' AS TIME)", "100:00:00"},
      {"CAST('-01:00:00.25' AS TIME(2))", "-01:00:00.25"},
      {"CAST('-838:59:59.999999' AS TIME(6))", "-838:59:59.999999"},
      {"CAST('01:02:03' AS TIME)", "01:02:03"},
  };
  std::string list;
  for (const Span &x : spans) list += (list.empty() ? "" : ", ") + std::string(x.sql);
  const std::string sql = "SELECT " + list;
  // What a buffer of `chars` characters receives of text: the return
  // code, the characters written and the length reported.
  struct Want {
    SQLRETURN rc;
    std::string text;
    SQLLEN chars;
  };
  auto want_for = [](const std::string &text, SQLLEN chars) -> Want {
    const SQLLEN n = SQLLEN(text.size());
    if (chars < 9) return {SQL_ERROR, "", n};
    if (chars > n) return {SQL_SUCCESS, text, n};
    return {SQL_SUCCESS_WITH_INFO, text.substr(0, size_t(chars - 1)), n};
  };
  auto as_text = [](SQLSMALLINT ctype, const unsigned char *buf, SQLLEN bytes) {
    std::string out;
    if (ctype == SQL_C_CHAR) return std::string(reinterpret_cast<const char *>(buf));
    for (SQLLEN i = 0; i + 1 < bytes; i += 2) {
      SQLWCHAR c;
      std::memcpy(&c, buf + i, 2);
      if (!c) break;
      out += char(c);
    }
    return out;
  };
  for (SQLSMALLINT ctype : {SQL_C_CHAR, SQL_C_WCHAR}) {
    const SQLLEN unit = ctype == SQL_C_WCHAR ? 2 : 1;
    for (SQLUSMALLINT col = 1; col <= sizeof spans / sizeof spans[0]; ++col) {
      const std::string &text = spans[col - 1].text;
      const SQLLEN n = SQLLEN(text.size());
      for (SQLLEN chars : {SQLLEN(8), SQLLEN(9), n, n + 1}) {
        SCOPED_TRACE(testing::Message() << text << " into " << chars << " characters of "
                                        << (ctype == SQL_C_CHAR ? "SQL_C_CHAR" : "SQL_C_WCHAR"));
        const Want w = want_for(text, chars);
        // SQLGetData.
        Exec(sql);
        ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, st_);
        unsigned char buf[64];
        std::memset(buf, 0x7F, sizeof buf);
        SQLLEN len = -7;
        EXPECT_EQ(SQLGetData(st_, col, ctype, buf, chars * unit, &len), w.rc);
        EXPECT_EQ(state_of(SQL_HANDLE_STMT, st_), w.rc == SQL_ERROR               ? "22003"
                                                  : w.rc == SQL_SUCCESS_WITH_INFO ? "01004"
                                                                                  : "none");
        if (w.rc != SQL_ERROR) {
          EXPECT_EQ(as_text(ctype, buf, chars * unit), w.text);
          EXPECT_EQ(len, w.chars * unit);
        }
        if (w.rc == SQL_SUCCESS_WITH_INFO) {
          // The rest comes with the next calls, then nothing.
          std::string whole = w.text;
          SQLRETURN rc;
          while ((rc = SQLGetData(st_, col, ctype, buf, chars * unit, &len)) ==
                 SQL_SUCCESS_WITH_INFO)
            whole += as_text(ctype, buf, chars * unit);
          EXPECT_EQ(rc, SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, st_);
          whole += as_text(ctype, buf, chars * unit);
          EXPECT_EQ(whole, text);
          EXPECT_EQ(SQLGetData(st_, col, ctype, buf, chars * unit, &len), SQL_NO_DATA);
        }
        SQLCloseCursor(st_);
        // A bound column.
        std::memset(buf, 0x7F, sizeof buf);
        len = -7;
        ASSERT_EQ(SQLBindCol(st_, col, ctype, buf, chars * unit, &len), SQL_SUCCESS);
        Exec(sql);
        const SQLRETURN rc = SQLFetch(st_);
        if (w.rc == SQL_ERROR) {
          EXPECT_TRUE(rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) << rc;
          EXPECT_TRUE(kortest::has_state(SQL_HANDLE_STMT, st_, "22003"));
        } else {
          EXPECT_EQ(rc, w.rc);
          EXPECT_EQ(as_text(ctype, buf, chars * unit), w.text);
          EXPECT_EQ(len, w.chars * unit);
        }
        SQLCloseCursor(st_);
        SQLFreeStmt(st_, SQL_UNBIND);
      }
    }
  }
}

// BIT(1) delivers 0 or 1 into every numeric and bit target; an SQL_BIT
// parameter travels as the number.
TEST_P(ColumnTypes, BitOneIsATruthValue) {
  const std::string t = Table() + "_bit_" + Lib().name + "_" + std::get<1>(GetParam()).name;
  root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " (id INT PRIMARY KEY, b BIT(1), i INT, v VARCHAR(4))");
  const std::string ins = "INSERT INTO " + t + " VALUES (?, ?, ?, ?)";
  ASSERT_EQ(SQLPrepare(st_, (SQLCHAR *)ins.c_str(), SQL_NTS), SQL_SUCCESS);
  SQLINTEGER id = 0;
  unsigned char bit = 0;
  ASSERT_EQ(
      SQLBindParameter(st_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
      SQL_SUCCESS);
  for (SQLUSMALLINT p : {2, 3, 4})
    ASSERT_EQ(SQLBindParameter(st_, p, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &bit, 0, nullptr),
              SQL_SUCCESS);
  for (int v : {0, 1}) {
    id = v + 1;
    bit = (unsigned char)v;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st_))) << state_of(SQL_HANDLE_STMT, st_);
  }
  SQLFreeStmt(st_, SQL_RESET_PARAMS);
  // The server stored numbers, not the characters '0' and '1'.
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(CONCAT(b+0, ':', i, ':', v) ORDER BY id) FROM " + t),
            "0:0:0,1:1:1");
  Exec("SELECT b FROM " + t + " ORDER BY id");
  for (int v : {0, 1}) {
    SCOPED_TRACE(v);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    unsigned char b = 9;
    ASSERT_EQ(SQLGetData(st_, 1, SQL_C_BIT, &b, 1, nullptr), SQL_SUCCESS);
    EXPECT_EQ(b, v);
  }
  SQLCloseCursor(st_);
  for (SQLSMALLINT ctype : {SQL_C_SLONG, SQL_C_STINYINT, SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_CHAR}) {
    SCOPED_TRACE(ctype);
    Exec("SELECT b FROM " + t + " ORDER BY id");
    for (int v : {0, 1}) {
      ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
      unsigned char out[16] = {};
      ASSERT_EQ(SQLGetData(st_, 1, ctype, out, sizeof out, nullptr), SQL_SUCCESS)
          << state_of(SQL_HANDLE_STMT, st_);
      double got = 0;
      switch (ctype) {
        case SQL_C_SLONG: got = *reinterpret_cast<SQLINTEGER *>(out); break;
        case SQL_C_STINYINT: got = *reinterpret_cast<signed char *>(out); break;
        case SQL_C_SBIGINT: got = double(*reinterpret_cast<SQLBIGINT *>(out)); break;
        case SQL_C_DOUBLE: got = *reinterpret_cast<double *>(out); break;
        default: got = std::strtod(reinterpret_cast<char *>(out), nullptr); break;
      }
      EXPECT_EQ(got, v);
    }
    SQLCloseCursor(st_);
  }
  root_sql("DROP TABLE IF EXISTS " + t);
}

// Binary values keep their bytes, whether a table stands behind them or
// not, and a binary parameter comes back as it was sent.
TEST_P(ColumnTypes, BinaryValuesKeepTheirBytes) {
  Exec(
      "SELECT UNHEX('0180008001'), LENGTH(AES_ENCRYPT('text', 'key')), AES_ENCRYPT('text', "
      "'key'), CONCAT(0x00, 'a')");
  ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
  unsigned char buf[64] = {};
  SQLLEN len = 0;
  ASSERT_EQ(SQLGetData(st_, 1, SQL_C_BINARY, buf, sizeof buf, &len), SQL_SUCCESS);
  ASSERT_EQ(len, 5);
  EXPECT_EQ(std::memcmp(buf, "\x01\x80\x00\x80\x01", 5), 0);
  SQLINTEGER aes_len = 0;
  ASSERT_EQ(SQLGetData(st_, 2, SQL_C_SLONG, &aes_len, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(st_, 3, SQL_C_BINARY, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_EQ(len, aes_len);
  EXPECT_EQ(len, 16);
  ASSERT_EQ(SQLGetData(st_, 4, SQL_C_BINARY, buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 2);
  SQLCloseCursor(st_);

  ASSERT_EQ(SQLPrepare(st_, (SQLCHAR *)"SELECT ?, LENGTH(?)", SQL_NTS), SQL_SUCCESS);
  unsigned char sent[5] = {0x01, 0x80, 0x00, 0x80, 0x01};
  SQLLEN sent_len = 5;
  for (SQLUSMALLINT p : {1, 2})
    ASSERT_EQ(SQLBindParameter(st_, p, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 5, 0, sent, 5,
                               &sent_len),
              SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st_))) << state_of(SQL_HANDLE_STMT, st_);
  SQLSMALLINT type = 0;
  ASSERT_EQ(SQLDescribeCol(st_, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_TRUE(type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY) << type;
  ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(st_, 1, SQL_C_BINARY, buf, sizeof buf, &len), SQL_SUCCESS);
  ASSERT_EQ(len, 5);
  EXPECT_EQ(std::memcmp(buf, sent, 5), 0);
  SQLINTEGER server_len = 0;
  ASSERT_EQ(SQLGetData(st_, 2, SQL_C_SLONG, &server_len, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(server_len, 5);
}

// The base column is the definition's own name, not its alias; AUTO_INCREMENT
// is an auto-unique value; SQLColAttribute and the IRD agree.
TEST_P(ColumnTypes, BaseNamesAndAutoUniqueValues) {
  const int vc = 9;  // the utf8mb4 VARCHAR case
  ASSERT_EQ(std::string(kCases[vc].def).rfind("VARCHAR", 0), 0u);
  const std::string vc_name = "c" + std::to_string(vc);
  Exec("SELECT id AS ident, " + vc_name + " AS name, id + 1, c0 FROM " + Table());
  struct Want {
    const char *label, *base;
    SQLLEN auto_unique;
  } want[] = {{"ident", "id", SQL_TRUE},
              {"name", vc_name.c_str(), SQL_FALSE},
              {"id + 1", "", SQL_FALSE},
              {"c0", "c0", SQL_FALSE}};
  SQLHDESC ird = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(st_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  for (SQLUSMALLINT col = 1; col <= 4; ++col) {
    const Want &w = want[col - 1];
    SCOPED_TRACE(w.label);
    EXPECT_EQ(Text(col, SQL_DESC_LABEL), w.label);
    EXPECT_EQ(Text(col, SQL_DESC_NAME), w.label);
    EXPECT_EQ(Text(col, SQL_DESC_BASE_COLUMN_NAME), w.base);
    char buf[64] = "";
    ASSERT_EQ(SQLGetDescField(ird, col, SQL_DESC_BASE_COLUMN_NAME, buf, sizeof buf, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(buf), w.base);
    EXPECT_EQ(Attr(col, SQL_DESC_AUTO_UNIQUE_VALUE), w.auto_unique);
    EXPECT_EQ(Attr(col, SQL_COLUMN_AUTO_INCREMENT), w.auto_unique);
    SQLINTEGER v = -1;
    ASSERT_EQ(SQLGetDescField(ird, col, SQL_DESC_AUTO_UNIQUE_VALUE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, w.auto_unique);
    // Case sensitivity, searchability and updatability: one answer.
    v = -1;
    ASSERT_EQ(SQLGetDescField(ird, col, SQL_DESC_CASE_SENSITIVE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Attr(col, SQL_DESC_CASE_SENSITIVE), v);
    SQLSMALLINT s = -1;
    ASSERT_EQ(SQLGetDescField(ird, col, SQL_DESC_SEARCHABLE, &s, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Attr(col, SQL_DESC_SEARCHABLE), s);
    ASSERT_EQ(SQLGetDescField(ird, col, SQL_DESC_UPDATABLE, &s, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Attr(col, SQL_DESC_UPDATABLE), s);
  }
  // A character column is case-sensitive, a number is not.
  EXPECT_EQ(Attr(2, SQL_DESC_CASE_SENSITIVE), SQL_TRUE);
  EXPECT_EQ(Attr(1, SQL_DESC_CASE_SENSITIVE), SQL_FALSE);
}

// Column attributes of a result described again are those of its first
// description, also after another result of as many columns, the key column
// in the same place, was described in between (two of its columns
// swapped).
TEST_P(ColumnTypes, AttributesOfAResultDescribedAgain) {
  const std::string vc = "c9", t = Table();
  ASSERT_EQ(std::string(kCases[9].def).rfind("VARCHAR", 0), 0u);
  const SQLUSMALLINT fields[] = {SQL_DESC_AUTO_UNIQUE_VALUE, SQL_DESC_CASE_SENSITIVE,
                                 SQL_DESC_UPDATABLE, SQL_DESC_SEARCHABLE};
  const SQLUSMALLINT texts[] = {SQL_DESC_TYPE_NAME, SQL_DESC_LITERAL_PREFIX,
                                SQL_DESC_LITERAL_SUFFIX};
  auto answers = [&](const std::string &sql) {
    Exec(sql);
    std::vector<std::string> a;
    for (SQLUSMALLINT col = 1; col <= 3; ++col) {
      std::string one;
      for (SQLUSMALLINT f : fields) one += std::to_string(Attr(col, f)) + ",";
      for (SQLUSMALLINT f : texts) one += Text(col, f) + ",";
      a.push_back(one);
    }
    SQLCloseCursor(st_);
    return a;
  };
  const std::vector<std::string> first = answers("SELECT id, " + vc + ", c0 FROM " + t);
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[1], first[2]);
  const std::vector<std::string> other = answers("SELECT id, c0, " + vc + " FROM " + t);
  EXPECT_EQ(other[0], first[0]);
  EXPECT_EQ(other[1], first[2]);
  EXPECT_EQ(other[2], first[1]);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(answers("SELECT id, " + vc + ", c0 FROM " + t), first) << k;
}

// Fractional seconds: SQLGetTypeInfo gives the timestamp types (DATETIME,
// then TIMESTAMP) size 26 and scales 0 to 6 and TIME size 15 (applications
// such as pyodbc size their datetime parameters from the first row);
// SQLColumns, SQLDescribeCol and SQLDescribeParam agree on the sizes of
// DATETIME(6), TIMESTAMP(6) and TIME(6); a timestamp parameter of size 26 with 6 digits is stored
// and read back with its microseconds.
TEST_P(ColumnTypes, FractionalSecondsAreSizedAndKept) {
  struct TypeRow {
    SQLSMALLINT type;
    SQLINTEGER size;
    int rows;
  };
  for (const TypeRow &r : {TypeRow{SQL_TYPE_TIMESTAMP, 26, 2}, TypeRow{SQL_TYPE_TIME, 15, 1}}) {
    SCOPED_TRACE(r.type);
    ASSERT_EQ(SQLGetTypeInfo(st_, r.type), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, st_);
    int rows = 0;
    while (SQLFetch(st_) == SQL_SUCCESS) {
      ++rows;
      SQLINTEGER size = 0;
      SQLSMALLINT min_scale = -1, max_scale = -1;
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(st_, 3, SQL_C_SLONG, &size, 0, &ind), SQL_SUCCESS);
      EXPECT_EQ(SQLGetData(st_, 14, SQL_C_SSHORT, &min_scale, 0, &ind), SQL_SUCCESS);
      EXPECT_EQ(SQLGetData(st_, 15, SQL_C_SSHORT, &max_scale, 0, &ind), SQL_SUCCESS);
      EXPECT_EQ(size, r.size);
      EXPECT_EQ(min_scale, 0);
      EXPECT_EQ(max_scale, 6);
    }
    EXPECT_EQ(rows, r.rows);
    SQLCloseCursor(st_);
  }

  const std::string t = "kortest.ctf_" + std::to_string(getpid()) + "_" + Lib().name + "_" +
                        std::get<1>(GetParam()).name;
  const std::string stem = t.substr(std::strlen("kortest."));
  ASSERT_EQ(root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                     " (dt DATETIME(6), ts TIMESTAMP(6) NULL, tm TIME(6))"),
            "");
  struct Col {
    const char *name;
    SQLSMALLINT type;
    SQLULEN size;
  } cols[] = {
      {"dt", SQL_TYPE_TIMESTAMP, 26}, {"ts", SQL_TYPE_TIMESTAMP, 26}, {"tm", SQL_TYPE_TIME, 15}};
  ASSERT_EQ(SQLColumns(st_, nullptr, 0, nullptr, 0, (SQLCHAR *)stem.c_str(), SQL_NTS, nullptr, 0),
            SQL_SUCCESS)
      << state_of(SQL_HANDLE_STMT, st_);
  for (const Col &c : cols) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
    SQLSMALLINT type = 0, digits = -1;
    SQLINTEGER size = 0;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(st_, 5, SQL_C_SSHORT, &type, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(st_, 7, SQL_C_SLONG, &size, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(st_, 9, SQL_C_SSHORT, &digits, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(SQLULEN(size), c.size);
    EXPECT_EQ(digits, 6);
  }
  SQLCloseCursor(st_);
  const std::string select = "SELECT dt, ts, tm FROM " + t;
  const std::string insert = "INSERT INTO " + t + " (dt, ts, tm) VALUES (?, ?, ?)";
  for (const std::string &sql : {select, insert}) {
    ASSERT_EQ(SQLPrepare(st_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << state_of(SQL_HANDLE_STMT, st_);
    for (SQLUSMALLINT k = 0; k < 3; ++k) {
      SCOPED_TRACE(sql + " " + cols[k].name);
      SQLSMALLINT type = 0, digits = -1;
      SQLULEN size = 0;
      const SQLRETURN rc =
          sql == select
              ? SQLDescribeCol(st_, k + 1, nullptr, 0, nullptr, &type, &size, &digits, nullptr)
              : SQLDescribeParam(st_, k + 1, &type, &size, &digits, nullptr);
      ASSERT_EQ(rc, SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, st_);
      EXPECT_EQ(type, cols[k].type);
      EXPECT_EQ(size, cols[k].size);
      EXPECT_EQ(digits, 6);
    }
  }

  // The insert is prepared: timestamps of size 26 with 6 digits.
  SQL_TIMESTAMP_STRUCT in = {2024, 1, 2, 3, 4, 5, 123456000};
  SQLCHAR tm_text[] = "10:11:12.654321";
  SQLLEN ind = 0, nts = SQL_NTS;
  for (SQLUSMALLINT k = 1; k <= 2; ++k)
    ASSERT_EQ(SQLBindParameter(st_, k, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                               26, 6, &in, 0, &ind),
              SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(st_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIME, 15, 6, tm_text,
                             sizeof tm_text, &nts),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(st_), SQL_SUCCESS) << state_of(SQL_HANDLE_STMT, st_);
  SQLFreeStmt(st_, SQL_RESET_PARAMS);
  EXPECT_EQ(root_sql("SELECT dt, ts, tm FROM " + t),
            "2024-01-02 03:04:05.123456\t2024-01-02 03:04:05.123456\t10:11:12.654321");
  Exec("SELECT dt, ts, dt, ts FROM " + t);
  ASSERT_EQ(SQLFetch(st_), SQL_SUCCESS);
  for (SQLUSMALLINT k = 1; k <= 2; ++k) {
    SQL_TIMESTAMP_STRUCT out = {};
    char text[40] = "";
    EXPECT_EQ(SQLGetData(st_, k, SQL_C_TYPE_TIMESTAMP, &out, sizeof out, &ind), SQL_SUCCESS);
    EXPECT_EQ(out.fraction, 123456000u);
    EXPECT_EQ(out.second, 5);
    EXPECT_EQ(SQLGetData(st_, k + 2, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    EXPECT_STREQ(text, "2024-01-02 03:04:05.123456");
  }
  SQLCloseCursor(st_);
  root_sql("DROP TABLE " + t);
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, ColumnTypes,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

// Wide calls of the Unicode library (the driver manager answers wide calls
// of the ANSI library itself).
class WideColumnTypes : public ColumnTypes {};

// Wide names are counted in characters (SQLColAttributeW: in bytes of
// UTF-16), so that a buffer sized from a length asked for first holds the
// whole name.
TEST_P(WideColumnTypes, WideNamesAreCountedInCharacters) {
  const std::u16string name = u"Gr\u00f6\u00dfe";
  // A wide call: the driver manager reads narrow text in its own way.
  const std::u16string sql = u"SELECT 1 AS `" + name + u"`";
  ASSERT_EQ(SQLExecDirectW(st_, (SQLWCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT len = -1;
  ASSERT_EQ(SQLDescribeColW(st_, 1, nullptr, 0, &len, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(len, 5);
  std::vector<SQLWCHAR> buf(size_t(len) + 1);
  ASSERT_EQ(SQLDescribeColW(st_, 1, buf.data(), SQLSMALLINT(buf.size()), &len, nullptr, nullptr,
                            nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(buf.data())), name);
  SQLWCHAR small[3];
  ASSERT_EQ(SQLDescribeColW(st_, 1, small, 3, &len, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state_of(SQL_HANDLE_STMT, st_), "01004");
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(small)), name.substr(0, 2));
  for (SQLUSMALLINT field : {SQL_DESC_NAME, SQL_DESC_LABEL, SQL_COLUMN_NAME}) {
    SCOPED_TRACE(field);
    len = -1;
    ASSERT_EQ(SQLColAttributeW(st_, 1, field, nullptr, 0, &len, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 10);
    SQLWCHAR whole[8] = {};
    ASSERT_EQ(SQLColAttributeW(st_, 1, field, whole, sizeof whole, &len, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(whole)), name);
  }
}

INSTANTIATE_TEST_SUITE_P(UnicodeLibraryBothModes, WideColumnTypes,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers_of(true)),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

}  // namespace
