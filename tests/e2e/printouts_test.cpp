// What the driver reports about itself and about a statement, printed and
// compared with tests/expected through unixODBC with both libraries: every
// SQLGetInfo answer an application may ask (values that follow the server's
// version, the address or the login are left out), and the four
// descriptors of a prepared statement with parameters and result columns.
// A changed answer shows as a diff of the printout; a field written wider
// than ODBC declares it shows as "wrote N bytes".
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "diag.h"
#include "odbc_env.h"
#include "printout.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::state_of;

// How ODBC declares a value: a 16-bit or 32-bit number, a 32-bit bit mask
// (printed in hexadecimal), a 64-bit length, a pointer (printed as set or
// null) or a string.
enum Width { kShort, kInt, kMask, kLen, kPtr, kText };

// The width picks the buffer the answer goes to and the way it is printed, so an entry needs the
// type ODBC declares for its information type. The text in name is what the printout shows.
struct Item {
  const char *name;
  int id;
  Width width;
};

// The # operator takes the argument as spelled, while the plain id expands to its number:
// ITEM(SQL_GROUP_BY, kShort) stores the text "SQL_GROUP_BY" beside the value of that macro. This
// keeps the printed name and the requested id from drifting apart.
#define ITEM(id, width) \
  Item { #id, id, width }

// Information types, in the order of the ODBC reference. Left out: the
// server's version and name, the database and user names (they follow the
// test server), the handles and the driver manager's own answers.
const Item kInfo[] = {
    ITEM(SQL_ACCESSIBLE_PROCEDURES, kText),
    ITEM(SQL_ACCESSIBLE_TABLES, kText),
    ITEM(SQL_ACTIVE_ENVIRONMENTS, kShort),
    ITEM(SQL_AGGREGATE_FUNCTIONS, kMask),
    ITEM(SQL_ALTER_DOMAIN, kMask),
    ITEM(SQL_ALTER_TABLE, kMask),
    ITEM(SQL_ASYNC_MODE, kInt),
    ITEM(SQL_BATCH_ROW_COUNT, kMask),
    ITEM(SQL_BATCH_SUPPORT, kMask),
    ITEM(SQL_BOOKMARK_PERSISTENCE, kMask),
    ITEM(SQL_CATALOG_LOCATION, kShort),
    ITEM(SQL_CATALOG_NAME, kText),
    ITEM(SQL_CATALOG_NAME_SEPARATOR, kText),
    ITEM(SQL_CATALOG_TERM, kText),
    ITEM(SQL_CATALOG_USAGE, kMask),
    ITEM(SQL_COLLATION_SEQ, kText),
    ITEM(SQL_COLUMN_ALIAS, kText),
    ITEM(SQL_CONCAT_NULL_BEHAVIOR, kShort),
    ITEM(SQL_CONVERT_BIGINT, kMask),
    ITEM(SQL_CONVERT_BINARY, kMask),
    ITEM(SQL_CONVERT_BIT, kMask),
    ITEM(SQL_CONVERT_CHAR, kMask),
    ITEM(SQL_CONVERT_DATE, kMask),
    ITEM(SQL_CONVERT_DECIMAL, kMask),
    ITEM(SQL_CONVERT_DOUBLE, kMask),
    ITEM(SQL_CONVERT_FLOAT, kMask),
    ITEM(SQL_CONVERT_INTEGER, kMask),
    ITEM(SQL_CONVERT_INTERVAL_DAY_TIME, kMask),
    ITEM(SQL_CONVERT_INTERVAL_YEAR_MONTH, kMask),
    ITEM(SQL_CONVERT_LONGVARBINARY, kMask),
    ITEM(SQL_CONVERT_LONGVARCHAR, kMask),
    ITEM(SQL_CONVERT_NUMERIC, kMask),
    ITEM(SQL_CONVERT_REAL, kMask),
    ITEM(SQL_CONVERT_SMALLINT, kMask),
    ITEM(SQL_CONVERT_TIME, kMask),
    ITEM(SQL_CONVERT_TIMESTAMP, kMask),
    ITEM(SQL_CONVERT_TINYINT, kMask),
    ITEM(SQL_CONVERT_VARBINARY, kMask),
    ITEM(SQL_CONVERT_VARCHAR, kMask),
    ITEM(SQL_CONVERT_FUNCTIONS, kMask),
    ITEM(SQL_CORRELATION_NAME, kShort),
    ITEM(SQL_CREATE_ASSERTION, kMask),
    ITEM(SQL_CREATE_CHARACTER_SET, kMask),
    ITEM(SQL_CREATE_COLLATION, kMask),
    ITEM(SQL_CREATE_DOMAIN, kMask),
    ITEM(SQL_CREATE_SCHEMA, kMask),
    ITEM(SQL_CREATE_TABLE, kMask),
    ITEM(SQL_CREATE_TRANSLATION, kMask),
    ITEM(SQL_CREATE_VIEW, kMask),
    ITEM(SQL_CURSOR_COMMIT_BEHAVIOR, kShort),
    ITEM(SQL_CURSOR_ROLLBACK_BEHAVIOR, kShort),
    ITEM(SQL_CURSOR_SENSITIVITY, kInt),
    ITEM(SQL_DATA_SOURCE_READ_ONLY, kText),
    ITEM(SQL_DATETIME_LITERALS, kMask),
    ITEM(SQL_DBMS_NAME, kText),
    ITEM(SQL_DDL_INDEX, kMask),
    ITEM(SQL_DEFAULT_TXN_ISOLATION, kMask),
    ITEM(SQL_DESCRIBE_PARAMETER, kText),
    ITEM(SQL_DRIVER_NAME, kText),
    ITEM(SQL_DRIVER_ODBC_VER, kText),
    ITEM(SQL_DRIVER_VER, kText),
    ITEM(SQL_DROP_ASSERTION, kMask),
    ITEM(SQL_DROP_CHARACTER_SET, kMask),
    ITEM(SQL_DROP_COLLATION, kMask),
    ITEM(SQL_DROP_DOMAIN, kMask),
    ITEM(SQL_DROP_SCHEMA, kMask),
    ITEM(SQL_DROP_TABLE, kMask),
    ITEM(SQL_DROP_TRANSLATION, kMask),
    ITEM(SQL_DROP_VIEW, kMask),
    ITEM(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, kMask),
    ITEM(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, kMask),
    ITEM(SQL_EXPRESSIONS_IN_ORDERBY, kText),
    ITEM(SQL_FETCH_DIRECTION, kMask),
    ITEM(SQL_FILE_USAGE, kShort),
    ITEM(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, kMask),
    ITEM(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, kMask),
    ITEM(SQL_GETDATA_EXTENSIONS, kMask),
    ITEM(SQL_GROUP_BY, kShort),
    ITEM(SQL_IDENTIFIER_CASE, kShort),
    ITEM(SQL_IDENTIFIER_QUOTE_CHAR, kText),
    ITEM(SQL_INDEX_KEYWORDS, kMask),
    ITEM(SQL_INFO_SCHEMA_VIEWS, kMask),
    ITEM(SQL_INSERT_STATEMENT, kMask),
    ITEM(SQL_INTEGRITY, kText),
    ITEM(SQL_KEYSET_CURSOR_ATTRIBUTES1, kMask),
    ITEM(SQL_KEYSET_CURSOR_ATTRIBUTES2, kMask),
    ITEM(SQL_KEYWORDS, kText),
    ITEM(SQL_LIKE_ESCAPE_CLAUSE, kText),
    ITEM(SQL_LOCK_TYPES, kMask),
    ITEM(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, kInt),
    ITEM(SQL_MAX_BINARY_LITERAL_LEN, kInt),
    ITEM(SQL_MAX_CATALOG_NAME_LEN, kShort),
    ITEM(SQL_MAX_CHAR_LITERAL_LEN, kInt),
    ITEM(SQL_MAX_COLUMN_NAME_LEN, kShort),
    ITEM(SQL_MAX_COLUMNS_IN_GROUP_BY, kShort),
    ITEM(SQL_MAX_COLUMNS_IN_INDEX, kShort),
    ITEM(SQL_MAX_COLUMNS_IN_ORDER_BY, kShort),
    ITEM(SQL_MAX_COLUMNS_IN_SELECT, kShort),
    ITEM(SQL_MAX_COLUMNS_IN_TABLE, kShort),
    ITEM(SQL_MAX_CONCURRENT_ACTIVITIES, kShort),
    ITEM(SQL_MAX_CURSOR_NAME_LEN, kShort),
    ITEM(SQL_MAX_DRIVER_CONNECTIONS, kShort),
    ITEM(SQL_MAX_IDENTIFIER_LEN, kShort),
    ITEM(SQL_MAX_INDEX_SIZE, kInt),
    ITEM(SQL_MAX_PROCEDURE_NAME_LEN, kShort),
    ITEM(SQL_MAX_ROW_SIZE, kInt),
    ITEM(SQL_MAX_ROW_SIZE_INCLUDES_LONG, kText),
    ITEM(SQL_MAX_SCHEMA_NAME_LEN, kShort),
    ITEM(SQL_MAX_STATEMENT_LEN, kInt),
    ITEM(SQL_MAX_TABLE_NAME_LEN, kShort),
    ITEM(SQL_MAX_TABLES_IN_SELECT, kShort),
    ITEM(SQL_MAX_USER_NAME_LEN, kShort),
    ITEM(SQL_MULT_RESULT_SETS, kText),
    ITEM(SQL_MULTIPLE_ACTIVE_TXN, kText),
    ITEM(SQL_NEED_LONG_DATA_LEN, kText),
    ITEM(SQL_NON_NULLABLE_COLUMNS, kShort),
    ITEM(SQL_NULL_COLLATION, kShort),
    ITEM(SQL_NUMERIC_FUNCTIONS, kMask),
    ITEM(SQL_ODBC_API_CONFORMANCE, kShort),
    ITEM(SQL_ODBC_INTERFACE_CONFORMANCE, kInt),
    ITEM(SQL_ODBC_SAG_CLI_CONFORMANCE, kShort),
    ITEM(SQL_ODBC_SQL_CONFORMANCE, kShort),
    ITEM(SQL_OJ_CAPABILITIES, kMask),
    ITEM(SQL_ORDER_BY_COLUMNS_IN_SELECT, kText),
    ITEM(SQL_OUTER_JOINS, kText),
    ITEM(SQL_PARAM_ARRAY_ROW_COUNTS, kInt),
    ITEM(SQL_PARAM_ARRAY_SELECTS, kInt),
    ITEM(SQL_POS_OPERATIONS, kMask),
    ITEM(SQL_POSITIONED_STATEMENTS, kMask),
    ITEM(SQL_PROCEDURE_TERM, kText),
    ITEM(SQL_PROCEDURES, kText),
    ITEM(SQL_QUOTED_IDENTIFIER_CASE, kShort),
    ITEM(SQL_ROW_UPDATES, kText),
    ITEM(SQL_SCHEMA_TERM, kText),
    ITEM(SQL_SCHEMA_USAGE, kMask),
    ITEM(SQL_SCROLL_CONCURRENCY, kMask),
    ITEM(SQL_SCROLL_OPTIONS, kMask),
    ITEM(SQL_SEARCH_PATTERN_ESCAPE, kText),
    ITEM(SQL_SPECIAL_CHARACTERS, kText),
    ITEM(SQL_SQL_CONFORMANCE, kInt),
    ITEM(SQL_SQL92_DATETIME_FUNCTIONS, kMask),
    ITEM(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, kMask),
    ITEM(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, kMask),
    ITEM(SQL_SQL92_GRANT, kMask),
    ITEM(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, kMask),
    ITEM(SQL_SQL92_PREDICATES, kMask),
    ITEM(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, kMask),
    ITEM(SQL_SQL92_REVOKE, kMask),
    ITEM(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, kMask),
    ITEM(SQL_SQL92_STRING_FUNCTIONS, kMask),
    ITEM(SQL_SQL92_VALUE_EXPRESSIONS, kMask),
    ITEM(SQL_STANDARD_CLI_CONFORMANCE, kMask),
    ITEM(SQL_STATIC_CURSOR_ATTRIBUTES1, kMask),
    ITEM(SQL_STATIC_CURSOR_ATTRIBUTES2, kMask),
    ITEM(SQL_STATIC_SENSITIVITY, kMask),
    ITEM(SQL_STRING_FUNCTIONS, kMask),
    ITEM(SQL_SUBQUERIES, kMask),
    ITEM(SQL_SYSTEM_FUNCTIONS, kMask),
    ITEM(SQL_TABLE_TERM, kText),
    ITEM(SQL_TIMEDATE_ADD_INTERVALS, kMask),
    ITEM(SQL_TIMEDATE_DIFF_INTERVALS, kMask),
    ITEM(SQL_TIMEDATE_FUNCTIONS, kMask),
    ITEM(SQL_TXN_CAPABLE, kShort),
    ITEM(SQL_TXN_ISOLATION_OPTION, kMask),
    ITEM(SQL_UNION, kMask),
    ITEM(SQL_XOPEN_CLI_YEAR, kText),
};

// Descriptor fields and the descriptors ODBC gives them to.
enum : unsigned { kArd = 1, kApd = 2, kIrd = 4, kIpd = 8, kApp = kArd | kApd, kImpl = kIrd | kIpd };
// The bits combine to kApp = 1 | 2 = 3 and kImpl = 4 | 8 = 12, so kAll is 15 and matches whichever
// single descriptor bit a printout is made for.
constexpr unsigned kAll = kApp | kImpl;

// descs is the set of descriptors in which the field is asked for; in the others it is skipped,
// not printed as an error.
struct Field {
  const char *name;
  int id;
  Width width;
  unsigned descs;
};

// Works like ITEM: the field's spelling becomes its printed name, and descs may be one bit or a
// combination such as kApp.
#define FIELD(id, width, descs) \
  Field { #id, id, width, descs }

// Header fields belong to the descriptor as a whole and are read once, with record number 0. Lines
// come out in array order, so moving an entry changes the printouts.
const Field kHeader[] = {
    FIELD(SQL_DESC_ALLOC_TYPE, kShort, kAll),        FIELD(SQL_DESC_ARRAY_SIZE, kLen, kApp),
    FIELD(SQL_DESC_ARRAY_STATUS_PTR, kPtr, kAll),    FIELD(SQL_DESC_BIND_OFFSET_PTR, kPtr, kApp),
    FIELD(SQL_DESC_BIND_TYPE, kInt, kApp),           FIELD(SQL_DESC_COUNT, kShort, kAll),
    FIELD(SQL_DESC_ROWS_PROCESSED_PTR, kPtr, kImpl),
};

// Record fields are read again for each column or parameter of the descriptor. A new entry adds a
// line to every record of each descriptor named in its mask, so the expected printouts change with
// it.
const Field kRecord[] = {
    FIELD(SQL_DESC_AUTO_UNIQUE_VALUE, kInt, kIrd),
    FIELD(SQL_DESC_BASE_COLUMN_NAME, kText, kIrd),
    FIELD(SQL_DESC_BASE_TABLE_NAME, kText, kIrd),
    FIELD(SQL_DESC_CASE_SENSITIVE, kInt, kImpl),
    FIELD(SQL_DESC_CATALOG_NAME, kText, kIrd),
    FIELD(SQL_DESC_CONCISE_TYPE, kShort, kAll),
    FIELD(SQL_DESC_DATA_PTR, kPtr, kApp),
    FIELD(SQL_DESC_DATETIME_INTERVAL_CODE, kShort, kAll),
    FIELD(SQL_DESC_DATETIME_INTERVAL_PRECISION, kInt, kAll),
    FIELD(SQL_DESC_DISPLAY_SIZE, kLen, kIrd),
    FIELD(SQL_DESC_FIXED_PREC_SCALE, kShort, kImpl),
    FIELD(SQL_DESC_INDICATOR_PTR, kPtr, kApp),
    FIELD(SQL_DESC_LABEL, kText, kIrd),
    FIELD(SQL_DESC_LENGTH, kLen, kAll),
    FIELD(SQL_DESC_LITERAL_PREFIX, kText, kIrd),
    FIELD(SQL_DESC_LITERAL_SUFFIX, kText, kIrd),
    FIELD(SQL_DESC_LOCAL_TYPE_NAME, kText, kImpl),
    FIELD(SQL_DESC_NAME, kText, kImpl),
    FIELD(SQL_DESC_NULLABLE, kShort, kImpl),
    FIELD(SQL_DESC_NUM_PREC_RADIX, kInt, kAll),
    FIELD(SQL_DESC_OCTET_LENGTH, kLen, kAll),
    FIELD(SQL_DESC_OCTET_LENGTH_PTR, kPtr, kApp),
    FIELD(SQL_DESC_PARAMETER_TYPE, kShort, kIpd),
    FIELD(SQL_DESC_PRECISION, kShort, kAll),
    FIELD(SQL_DESC_ROWVER, kShort, kImpl),
    FIELD(SQL_DESC_SCALE, kShort, kAll),
    FIELD(SQL_DESC_SCHEMA_NAME, kText, kIrd),
    FIELD(SQL_DESC_SEARCHABLE, kShort, kIrd),
    FIELD(SQL_DESC_TABLE_NAME, kText, kIrd),
    FIELD(SQL_DESC_TYPE, kShort, kAll),
    FIELD(SQL_DESC_TYPE_NAME, kText, kImpl),
    FIELD(SQL_DESC_UNNAMED, kShort, kImpl),
    FIELD(SQL_DESC_UNSIGNED, kShort, kImpl),
    FIELD(SQL_DESC_UPDATABLE, kShort, kIrd),
};

// Twice the widest number, 8 bytes, so at least 8 guard bytes remain behind any value to reveal a
// write that went too far.
constexpr size_t kCanvas = 16;
// A non-zero filler is needed because a small number written too wide ends in zero bytes, which
// would not stand out on a zeroed canvas.
constexpr unsigned char kUntouched = 0xAB;

// Gives the bytes a correct answer may occupy; whatever follows them on the canvas must still hold
// the filler. Lengths and pointers count as 8 bytes, as on a 64-bit platform. Text gives 0 because
// it goes to a buffer of its own.
size_t width_bytes(Width w) {
  switch (w) {
    case kShort: return 2;
    case kInt:
    case kMask: return 4;
    case kLen:
    case kPtr: return 8;
    case kText: return 0;
  }
  // Reached only by a value outside the enumerators, since the switch covers all of them.
  return 0;
}

// Copies the first sizeof(T) bytes instead of casting the pointer, because a byte array promises
// no alignment for T and reading it through a T pointer would break the aliasing rules. T must be
// trivially copyable and no larger than kCanvas.
template <typename T>
T load(const unsigned char *canvas) {
  T v;
  std::memcpy(&v, canvas, sizeof v);
  return v;
}

// A number read from a canvas of kUntouched bytes at ODBC's width, with a
// note when the driver wrote past that width.
std::string number_of(const unsigned char *canvas, Width w) {
  // Starts empty so that kText, which prints nothing here, still leaves a valid string.
  char text[64] = "";
  switch (w) {
    // The value is read as signed, so the bytes FF FF print as -1. If a call succeeds without
    // writing anything, the filler itself is printed: 0xABAB shows as -21589.
    case kShort: std::snprintf(text, sizeof text, "%d", load<int16_t>(canvas)); break;
    case kInt: std::snprintf(text, sizeof text, "%d", load<int32_t>(canvas)); break;
    // Always eight digits, so masks line up and a short write is visible: on a little-endian
    // machine the two bytes 01 00 alone would print as 0xABAB0001.
    case kMask: std::snprintf(text, sizeof text, "0x%08X", load<uint32_t>(canvas)); break;
    case kLen:
      // int64_t is long on some platforms and long long on others; the cast makes the argument fit
      // %lld on both.
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(load<int64_t>(canvas)));
      break;
    // Addresses differ from run to run, so only whether the pointer is null can go into a printout
    // that is compared.
    case kPtr: std::snprintf(text, sizeof text, "%s", load<void *>(canvas) ? "set" : "null"); break;
    case kText: break;
  }
  std::string out = text;
  const size_t n = width_bytes(w);
  // Looks at the bytes behind the declared width and stops at the first one that lost its filler;
  // the note gives that byte's position counted from 1. An untouched tail adds nothing to the
  // number.
  for (size_t i = n; i < kCanvas; ++i) {
    if (canvas[i] != kUntouched) {
      out += " (wrote " + std::to_string(i + 1) + " bytes)";
      break;
    }
  }
  return out;
}

// GoogleTest builds a new fixture object for each test and library, so every run has its own
// session and no descriptor state carries over from one test to the next.
class Printouts : public ::testing::TestWithParam<DriverLib> {
 protected:
  // Runs before the first SetUp of the suite, so the ODBC configuration is in place when a
  // connection is opened.
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  // Open returns an empty string on success; any other text fails the assertion and appears in its
  // message. The test body is then skipped, but TearDown still runs.
  void SetUp() override { ASSERT_EQ(db_.Open(Lib()), ""); }
  void TearDown() override { db_.Close(); }
  const DriverLib &Lib() const { return GetParam(); }

  // The database name stands as <database>: it follows the test server.
  static std::string neutral(const std::string &text) {
    // Only a text equal to the whole database name is replaced; a longer text that merely contains
    // it is printed unchanged.
    return text == kortest::server().database ? "<database>" : text;
  }

  // Asks for one information type and returns its line of the printout. A refused type does not
  // fail the test here: its error becomes part of the line and is compared like any other answer.
  std::string info_line(const Item &item) {
    unsigned char canvas[kCanvas];
    // Refilled for each item, since number_of relies on every byte the driver did not write still
    // holding the filler.
    std::memset(canvas, kUntouched, sizeof canvas);
    // Large enough for long answers such as the keyword list, and still within the range of the
    // SQLSMALLINT that carries the buffer size.
    char text[8192] = "";
    SQLSMALLINT len = 0;
    SQLRETURN rc =
        item.width == kText
            ? SQLGetInfo(dbc_, SQLUSMALLINT(item.id), text, SQLSMALLINT(sizeof text), &len)
            : SQLGetInfo(dbc_, SQLUSMALLINT(item.id), canvas, SQLSMALLINT(sizeof canvas), &len);
    std::string line = std::string(item.name) + "=";
    // The state is taken right after the failed call, because the next call on the same handle
    // would replace its diagnostics.
    if (!SQL_SUCCEEDED(rc)) return line + "error " + db_.ConnState() + "\n";
    return line +
           (item.width == kText ? "\"" + neutral(text) + "\"" : number_of(canvas, item.width)) +
           "\n";
  }

  // Descriptor counterpart of info_line: rec is 0 for a header field and counts from 1 for record
  // fields. An error is kept in the line, with the state read from the descriptor handle, where
  // SQLGetDescField posts it.
  std::string field_line(SQLHDESC desc, SQLSMALLINT rec, const Field &f) {
    unsigned char canvas[kCanvas];
    std::memset(canvas, kUntouched, sizeof canvas);
    char text[512] = "";
    SQLINTEGER len = 0;
    // Strings pass the real buffer size and pointer fields pass SQL_IS_POINTER, as ODBC asks; for
    // the numeric fields the length argument carries no information and is 0.
    SQLRETURN rc = f.width == kText ? SQLGetDescField(desc, rec, SQLSMALLINT(f.id), text,
                                                      SQLINTEGER(sizeof text), &len)
                                    : SQLGetDescField(desc, rec, SQLSMALLINT(f.id), canvas,
                                                      f.width == kPtr ? SQL_IS_POINTER : 0, &len);
    std::string line = std::string("  ") + f.name + "=";
    if (!SQL_SUCCEEDED(rc)) return line + "error " + state_of(SQL_HANDLE_DESC, desc) + "\n";
    return line + (f.width == kText ? "\"" + neutral(text) + "\"" : number_of(canvas, f.width)) +
           "\n";
  }

  // attr chooses the descriptor handle and kind chooses the fields to ask for, so both must name
  // the same descriptor. The handle is the statement's implicit one and is not freed here.
  std::string descriptor_printout(const char *name, SQLINTEGER attr, unsigned kind) {
    SQLHDESC desc = nullptr;
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a string cannot do.
    EXPECT_EQ(SQLGetStmtAttr(stmt_, attr, &desc, 0, nullptr), SQL_SUCCESS);
    std::string out = std::string("== ") + name + "\n";
    for (const Field &f : kHeader)
      if (f.descs & kind) out += field_line(desc, 0, f);
    // Stays 0 if the call below fails, so the printout then ends after the header fields.
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    // Records count from 1, as record 0 is the bookmark. By ODBC's rules an ARD counts up to its
    // highest bound column, 2 in the test below, while the IRD counts all six result columns.
    for (SQLSMALLINT rec = 1; rec <= count; ++rec) {
      out += "record " + std::to_string(rec) + "\n";
      for (const Field &f : kRecord)
        if (f.descs & kind) out += field_line(desc, rec, f);
    }
    return out;
  }

  kortest::Session db_;  // the handles below are its own
  // References, not copies: they are bound before SetUp opens the session and so see the handles
  // it stores later. db_ has to stay declared above them, since members are initialised in
  // declaration order.
  SQLHDBC &dbc_ = db_.dbc;
  SQLHSTMT &stmt_ = db_.stmt;
};

// All answers are gathered into one text before the comparison, so one changed or refused item
// does not hide the others.
TEST_P(Printouts, GetInfo) {
  std::string out;
  for (const Item &item : kInfo) out += info_line(item);
  // The library's name is part of the printout's name, so each library is held to its own expected
  // answers.
  kortest::expect_printout("getinfo_" + Lib().name, out);
}

// A prepared SELECT with two parameters (an integer and a text bound as
// input) and six result columns of different kinds, two of them bound.
TEST_P(Printouts, DescriptorsOfAPreparedStatement) {
  // A table per library keeps the two runs of this test apart.
  const std::string table = "kortest.po_desc_" + Lib().name;
  // Removes what an earlier run may have left: a failed ASSERT below returns before the final
  // DROP.
  kortest::root_sql("DROP TABLE IF EXISTS " + table);
  kortest::root_sql("CREATE TABLE " + table +
                    " (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NOT NULL,"
                    " price DECIMAL(10,2), seen DATETIME, note TEXT, ratio DOUBLE UNSIGNED)");
  // The alias makes the label differ from the base column name, and ratio * 2 is a column with no
  // base column behind it.
  const std::string sql = "SELECT id, name AS label, price, seen, note, ratio * 2 FROM " + table +
                          " WHERE id > ? AND name <> ?";
  // The statement is prepared but not executed, so the descriptors show what is known from
  // preparing and binding alone.
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << db_.State();
  SQLINTEGER min_id = 0;
  char name[21] = "x";
  SQLLEN name_len = SQL_NTS;
  // The integer has no length pointer while the text parameter below has one, so the APD shows
  // that field both null and set.
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &min_id, 0,
                             nullptr),
            SQL_SUCCESS);
  // The column size of 20 counts characters without the terminator; the buffer has 21 bytes to
  // hold it as well.
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name,
                             sizeof name, &name_len),
            SQL_SUCCESS);
  SQLINTEGER id = 0;
  char label[21] = "";
  SQLLEN id_ind = 0, label_ind = 0;
  // Columns 3 to 6 stay unbound, which lets the ARD differ from the IRD.
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, &id_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, label, sizeof label, &label_ind), SQL_SUCCESS);

  // Printed only after all binding is done, because SQLBindCol and SQLBindParameter are what fill
  // the application descriptors and the parameter types in the IPD.
  std::string out = descriptor_printout("ARD", SQL_ATTR_APP_ROW_DESC, kArd);
  out += descriptor_printout("APD", SQL_ATTR_APP_PARAM_DESC, kApd);
  out += descriptor_printout("IRD", SQL_ATTR_IMP_ROW_DESC, kIrd);
  out += descriptor_printout("IPD", SQL_ATTR_IMP_PARAM_DESC, kIpd);
  kortest::expect_printout("descriptors_" + Lib().name, out);
  kortest::root_sql("DROP TABLE IF EXISTS " + table);
}

// Each TEST_P above runs once per entry of drivers(), and ParamName supplies the suffix that tells
// the runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(BothLibraries, Printouts, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
