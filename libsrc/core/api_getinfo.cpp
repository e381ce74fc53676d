// SQLGetInfo on a connection.
#include "core/api_getinfo.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "util/ansi.h"
#include "util/coldesc.h"
#include "util/utf.h"

namespace {

// The kind settles which cache a type's slot indexes, which request base is used with the agent,
// and which writer delivers the answer. Slots are numbered separately within each kind.
enum InfoKind : uint8_t { KIND_NONE, KIND_SHORT, KIND_INT, KIND_TEXT };

// SQL_OJ_CAPABILITIES has two numbers: ODBC 3's and the ODBC 2.01 one the
// driver manager's header still carries; both are answered as ODBC 3's.
const uint16_t kOjCapabilities = 115, kOjCapabilities201 = 65003;

// Information types of the agent's 16-bit answers; a type's slot is its
// position + 1.
const uint16_t kShortTypes[] = {SQL_MAX_DRIVER_CONNECTIONS,
                                SQL_MAX_CONCURRENT_ACTIVITIES,
                                SQL_ODBC_SAG_CLI_CONFORMANCE,
                                SQL_ODBC_SQL_CONFORMANCE,
                                SQL_CONCAT_NULL_BEHAVIOR,
                                SQL_CURSOR_COMMIT_BEHAVIOR,
                                SQL_CURSOR_ROLLBACK_BEHAVIOR,
                                SQL_IDENTIFIER_CASE,
                                SQL_MAX_COLUMN_NAME_LEN,
                                SQL_MAX_CURSOR_NAME_LEN,
                                SQL_MAX_SCHEMA_NAME_LEN,
                                SQL_MAX_PROCEDURE_NAME_LEN,
                                SQL_MAX_CATALOG_NAME_LEN,
                                SQL_MAX_TABLE_NAME_LEN,
                                SQL_TXN_CAPABLE,
                                SQL_CORRELATION_NAME,
                                SQL_NON_NULLABLE_COLUMNS,
                                SQL_FILE_USAGE,
                                SQL_NULL_COLLATION,
                                SQL_GROUP_BY,
                                SQL_QUOTED_IDENTIFIER_CASE,
                                SQL_MAX_COLUMNS_IN_GROUP_BY,
                                SQL_MAX_COLUMNS_IN_INDEX,
                                SQL_MAX_COLUMNS_IN_ORDER_BY,
                                SQL_MAX_COLUMNS_IN_SELECT,
                                SQL_MAX_COLUMNS_IN_TABLE,
                                SQL_MAX_TABLES_IN_SELECT,
                                SQL_MAX_USER_NAME_LEN,
                                SQL_CATALOG_LOCATION,
                                SQL_ACTIVE_ENVIRONMENTS,
                                SQL_MAX_IDENTIFIER_LEN};

// Information types of the agent's 32-bit answers, SQL_CONVERT_* included
// (asked of the agent only when it answers conversions itself).
const uint16_t kIntTypes[] = {
    SQL_DRIVER_HDBC, SQL_DRIVER_HENV, SQL_DRIVER_HSTMT, SQL_FETCH_DIRECTION,
    SQL_DEFAULT_TXN_ISOLATION, SQL_SCROLL_CONCURRENCY, SQL_SCROLL_OPTIONS, SQL_CONVERT_FUNCTIONS,
    SQL_NUMERIC_FUNCTIONS, SQL_STRING_FUNCTIONS, SQL_SYSTEM_FUNCTIONS, SQL_TIMEDATE_FUNCTIONS,
    SQL_TXN_ISOLATION_OPTION, SQL_DRIVER_HLIB, SQL_LOCK_TYPES, SQL_POS_OPERATIONS,
    SQL_POSITIONED_STATEMENTS, SQL_GETDATA_EXTENSIONS, SQL_BOOKMARK_PERSISTENCE,
    SQL_STATIC_SENSITIVITY, SQL_ALTER_TABLE, SQL_SCHEMA_USAGE, SQL_CATALOG_USAGE, SQL_SUBQUERIES,
    SQL_UNION, SQL_MAX_INDEX_SIZE, SQL_MAX_ROW_SIZE, SQL_MAX_STATEMENT_LEN,
    SQL_MAX_CHAR_LITERAL_LEN, SQL_TIMEDATE_ADD_INTERVALS, SQL_TIMEDATE_DIFF_INTERVALS,
    SQL_MAX_BINARY_LITERAL_LEN, kOjCapabilities, SQL_ALTER_DOMAIN, SQL_SQL_CONFORMANCE,
    SQL_DATETIME_LITERALS, SQL_BATCH_ROW_COUNT, SQL_BATCH_SUPPORT, SQL_CONVERT_INTERVAL_DAY_TIME,
    SQL_CONVERT_INTERVAL_YEAR_MONTH, SQL_CREATE_ASSERTION, SQL_CREATE_CHARACTER_SET,
    SQL_CREATE_COLLATION, SQL_CREATE_DOMAIN, SQL_CREATE_SCHEMA, SQL_CREATE_TABLE,
    SQL_CREATE_TRANSLATION, SQL_CREATE_VIEW, SQL_DRIVER_HDESC, SQL_DROP_ASSERTION,
    SQL_DROP_CHARACTER_SET, SQL_DROP_COLLATION, SQL_DROP_DOMAIN, SQL_DROP_SCHEMA, SQL_DROP_TABLE,
    SQL_DROP_TRANSLATION, SQL_DROP_VIEW, SQL_DYNAMIC_CURSOR_ATTRIBUTES1,
    SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1,
    SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_INDEX_KEYWORDS, SQL_INFO_SCHEMA_VIEWS,
    SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES2, SQL_ODBC_INTERFACE_CONFORMANCE,
    SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARAM_ARRAY_SELECTS, SQL_SQL92_DATETIME_FUNCTIONS,
    SQL_SQL92_FOREIGN_KEY_DELETE_RULE, SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, SQL_SQL92_GRANT,
    SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, SQL_SQL92_PREDICATES, SQL_SQL92_RELATIONAL_JOIN_OPERATORS,
    SQL_SQL92_REVOKE, SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_SQL92_STRING_FUNCTIONS,
    SQL_SQL92_VALUE_EXPRESSIONS, SQL_STANDARD_CLI_CONFORMANCE, SQL_STATIC_CURSOR_ATTRIBUTES1,
    SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_AGGREGATE_FUNCTIONS, SQL_DDL_INDEX, SQL_INSERT_STATEMENT,
    SQL_CURSOR_SENSITIVITY, SQL_ASYNC_MODE, SQL_MAX_ASYNC_CONCURRENT_STATEMENTS,
    // SQL_CONVERT_*.
    SQL_CONVERT_BIGINT, SQL_CONVERT_BINARY, SQL_CONVERT_BIT, SQL_CONVERT_CHAR, SQL_CONVERT_DATE,
    SQL_CONVERT_DECIMAL, SQL_CONVERT_DOUBLE, SQL_CONVERT_FLOAT, SQL_CONVERT_INTEGER,
    SQL_CONVERT_LONGVARCHAR, SQL_CONVERT_NUMERIC, SQL_CONVERT_REAL, SQL_CONVERT_SMALLINT,
    SQL_CONVERT_TIME, SQL_CONVERT_TIMESTAMP, SQL_CONVERT_TINYINT, SQL_CONVERT_VARBINARY,
    SQL_CONVERT_VARCHAR, SQL_CONVERT_LONGVARBINARY, SQL_CONVERT_WCHAR, SQL_CONVERT_WLONGVARCHAR,
    SQL_CONVERT_WVARCHAR};

// Information types of the agent's text answers.
const uint16_t kTextTypes[] = {SQL_DRIVER_NAME,
                               SQL_DRIVER_VER,
                               SQL_ODBC_VER,
                               SQL_ROW_UPDATES,
                               SQL_SERVER_NAME,
                               SQL_SEARCH_PATTERN_ESCAPE,
                               SQL_DATABASE_NAME,
                               SQL_DBMS_NAME,
                               SQL_DBMS_VER,
                               SQL_ACCESSIBLE_TABLES,
                               SQL_ACCESSIBLE_PROCEDURES,
                               SQL_PROCEDURES,
                               SQL_DATA_SOURCE_READ_ONLY,
                               SQL_EXPRESSIONS_IN_ORDERBY,
                               SQL_IDENTIFIER_QUOTE_CHAR,
                               SQL_MULT_RESULT_SETS,
                               SQL_MULTIPLE_ACTIVE_TXN,
                               SQL_OUTER_JOINS,
                               SQL_SCHEMA_TERM,
                               SQL_PROCEDURE_TERM,
                               SQL_CATALOG_NAME_SEPARATOR,
                               SQL_CATALOG_TERM,
                               SQL_TABLE_TERM,
                               SQL_USER_NAME,
                               SQL_INTEGRITY,
                               SQL_COLUMN_ALIAS,
                               SQL_KEYWORDS,
                               SQL_ORDER_BY_COLUMNS_IN_SELECT,
                               SQL_SPECIAL_CHARACTERS,
                               SQL_MAX_ROW_SIZE_INCLUDES_LONG,
                               SQL_NEED_LONG_DATA_LEN,
                               SQL_LIKE_ESCAPE_CLAUSE,
                               SQL_XOPEN_CLI_YEAR,
                               SQL_DESCRIBE_PARAMETER,
                               SQL_CATALOG_NAME,
                               SQL_COLLATION_SEQ};

constexpr int kShortCount = int(sizeof kShortTypes / sizeof kShortTypes[0]);
constexpr int kIntCount = int(sizeof kIntTypes / sizeof kIntTypes[0]);
constexpr int kTextCount = int(sizeof kTextTypes / sizeof kTextTypes[0]);
// Slots run from 1 to the count, so the cache needs one element more than the table, hence the
// strict comparison: 31 types use indexes 1 to 31. The exact count makes the build stop when an
// entry is added or lost.
static_assert(kShortCount == 31 && kShortCount < INFO_SHORT_SLOTS, "16-bit answers");
// 88 general types plus the 22 SQL_CONVERT_* types at the end of the table.
static_assert(kIntCount == 88 + 22 && kIntCount < INFO_INT_SLOTS, "32-bit answers");

// Information types whose answer is a handle: pointer-sized (SQLULEN).
bool is_handle_type(uint16_t type) {
  // The agent still answers these as 32-bit numbers; API_GetInfo widens them on delivery. A new
  // handle type must be listed here as well as in kIntTypes, or the caller would get only 4 bytes
  // of a pointer-sized value.
  return type == SQL_DRIVER_HDBC || type == SQL_DRIVER_HENV || type == SQL_DRIVER_HSTMT ||
         type == SQL_DRIVER_HLIB || type == SQL_DRIVER_HDESC;
}
static_assert(kTextCount == 36 && kTextCount < INFO_TEXT_SLOTS, "text answers");

// The kind of an information type and its cache slot (0: no slot).
InfoKind info_kind(uint16_t type, int *slot) {
  *slot = 0;
  if (type == kOjCapabilities201) type = kOjCapabilities;  // one answer, one slot
  // The comma expression stores the slot and returns the kind in one step. The first entry gets
  // slot 1, which leaves 0 free to mean that nothing is cached.
  for (int i = 0; i < kShortCount; ++i)
    if (kShortTypes[i] == type) return *slot = i + 1, KIND_SHORT;
  for (int i = 0; i < kIntCount; ++i)
    if (kIntTypes[i] == type) return *slot = i + 1, KIND_INT;
  for (int i = 0; i < kTextCount; ++i)
    if (kTextTypes[i] == type) {
      // The current database can change while the connection is open, so its name gets no slot.
      // API_GetInfo then asks the agent on each call and frees the text afterwards.
      if (type != SQL_DATABASE_NAME) *slot = i + 1;
      return KIND_TEXT;
    }
  return KIND_NONE;
}

// The older conversion types are numbered without gaps from BIGINT to LONGVARBINARY, so a range
// test covers them; the three wide character types lie outside it and are named. The interval
// conversions are not matched and go through the ordinary lookup.
bool is_convert_type(uint16_t type) {
  return (type >= SQL_CONVERT_BIGINT && type <= SQL_CONVERT_LONGVARBINARY) ||
         type == SQL_CONVERT_WCHAR || type == SQL_CONVERT_WLONGVARCHAR ||
         type == SQL_CONVERT_WVARCHAR;
}

// The SQL_CVT_* mask the core computes for a conversion type.
uint32_t computed_convert_mask(const Conn *conn, uint16_t type) {
  // The binary, date, time and timestamp types depend on the agent's type table and answer 0,
  // meaning no conversion, when it lacks them. The other types get a fixed mask without a look at
  // the table. The mask of -1 for the binary types accepts a row with any flag set.
  switch (type) {
    case SQL_CONVERT_BINARY:
    case SQL_CONVERT_VARBINARY:
    case SQL_CONVERT_LONGVARBINARY: return ConnTypeSupported(conn, SQL_BINARY, -1) ? 0x40F01u : 0;
    case SQL_CONVERT_DATE: return ConnTypeSupported(conn, 9, 0x200) ? 0x28301u : 0;
    case SQL_CONVERT_TIME: return ConnTypeSupported(conn, 10, 0x400) ? 0x30301u : 0;
    case SQL_CONVERT_TIMESTAMP: return ConnTypeSupported(conn, 11, 0x800) ? 0x38301u : 0;
    default: return 0x73FFu;
  }
}

// Lengths are counted in up to 32 bits but reported in a signed 16-bit field. A length of 40000
// becomes 32767; a plain cast would make it negative.
SQLSMALLINT clamp16(uint32_t v) { return SQLSMALLINT(v > 32767 ? 32767 : v); }

// A text writer refuses a negative buffer length. Returns true when the
// call is answered (rc set).
bool text_refused(Conn *conn, SQLSMALLINT buflen, SQLRETURN *rc) {
  // rc is written only when the result is true, so the writers may leave it uninitialised and must
  // read it in that case alone. A length of 0 is accepted, as a request for the length.
  if (buflen >= 0) return false;
  conn->error = E_INVALID_LENGTH;
  *rc = SQL_ERROR;
  return true;
}

SQLRETURN truncated(Conn *conn) {
  // The text that fitted has already been written by now; this only records the warning and picks
  // the return code.
  conn->error = E_TRUNCATED;
  return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

// The buffer length is ignored because the size is fixed, and a null value still gets the length
// reported. memcpy makes no demand on the alignment of the caller's buffer.
SQLRETURN InfoPutShort(Conn *, uint16_t v, SQLPOINTER value, SQLSMALLINT, SQLSMALLINT *len) {
  if (value) std::memcpy(value, &v, sizeof v);
  if (len) *len = 2;
  return SQL_SUCCESS;
}

SQLRETURN InfoPutInt(Conn *, uint32_t v, SQLPOINTER value, SQLSMALLINT, SQLSMALLINT *len) {
  if (value) std::memcpy(value, &v, sizeof v);
  if (len) *len = 4;
  return SQL_SUCCESS;
}

SQLRETURN InfoPutString(Conn *conn, const char *text, SQLPOINTER value, SQLSMALLINT buflen,
                        SQLSMALLINT *len) {
  SQLRETURN rc;
  if (text_refused(conn, buflen, &rc)) return rc;
  // A missing text, such as a connection without a dsn, is answered as an empty string, not as an
  // error.
  if (!text) text = "";
  uint16_t full = 0;
  // A buffer length of 0 only reports the length.
  char *buffer = buflen > 0 ? static_cast<char *>(value) : nullptr;
  int cut = str_copy_out_len(text, buffer, uint16_t(buflen), &full);
  if (len) *len = clamp16(full);
  // With a buffer length of 0 the copy gets a null buffer, so a caller who did pass a pointer
  // needs the second test. For "abc" and length 0 it reports 3 and a truncation; with a null value
  // that test does not apply, since only the length was wanted.
  if (cut != 0 || (value && buflen == 0 && full > 0)) return truncated(conn);
  return SQL_SUCCESS;
}

// For text held in the ANSI code page, such as the data source name. The agent's texts are UTF-8
// and must go through InfoPutWide instead.
SQLRETURN InfoPutWideFromAnsi(Conn *conn, const char *text, SQLPOINTER value, SQLSMALLINT buflen,
                              SQLSMALLINT *len) {
  SQLRETURN rc;
  if (text_refused(conn, buflen, &rc)) return rc;
  if (!text) text = "";
  uint16_t full = 0;
  SQLWCHAR *buffer = buflen > 0 ? static_cast<SQLWCHAR *>(value) : nullptr;
  int cut;
  if (buffer) {
    // This converter is given the byte length as it stands and its count is not doubled, whereas
    // InfoPutWide halves on the way in and doubles on the way out. The two calls are not
    // interchangeable.
    cut = ansi_to_wide_out(text, buffer, uint16_t(buflen), &full);
  } else {
    ansi_to_wide_out(text, nullptr, 0, &full);
    // Without a usable buffer the call above only measures. A non-null value with no room for a
    // non-empty text then counts as cut.
    cut = value && full > 0 ? -1 : 0;
  }
  if (len) *len = clamp16(full);
  return cut != 0 ? truncated(conn) : SQL_SUCCESS;
}

SQLRETURN InfoPutWide(Conn *conn, const char *utf8, SQLPOINTER value, SQLSMALLINT buflen,
                      SQLSMALLINT *len) {
  SQLRETURN rc;
  if (text_refused(conn, buflen, &rc)) return rc;
  if (!utf8) utf8 = "";
  uint16_t chars = 0;
  // Room for buflen / 2 characters, the terminator included.
  SQLWCHAR *buffer = buflen >= 2 ? static_cast<SQLWCHAR *>(value) : nullptr;
  // A length of 10 gives room for 5 characters, one of them the terminator. A length of 1 cannot
  // hold even the terminator, so buffer is null and the line below reports the cut if there was
  // any text.
  int cut = utf8_to_wide_out(utf8, buffer, uint16_t(buflen / 2), &chars);
  if (!buffer && value && chars > 0) cut = -1;
  // Doubled in 32 bits before clamping: 20000 characters make 40000 bytes, reported as 32767.
  if (len) *len = clamp16(uint32_t(chars) * 2);
  return cut != 0 ? truncated(conn) : SQL_SUCCESS;
}

int ConnTypeSupported(const Conn *conn, int32_t sql_type, int32_t mask) {
  // Without a loaded table of this layout each type counts as not supported; no error is recorded.
  if (conn->type_table.type != 1 || !conn->type_table.table) return 0;
  // Under ODBC 3 the date types have other numbers, and the rows are matched by those: 9 becomes
  // 91, 10 becomes 92 and 11 becomes 93. Callers may thus keep passing the ODBC 2 numbers.
  if (conn->envr && conn->envr->odbc_version >= int32_t(SQL_OV_ODBC3) && sql_type >= SQL_DATE &&
      sql_type <= SQL_TIMESTAMP)
    sql_type += SQL_TYPE_DATE - SQL_DATE;  // SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP
  const DRV_ConvRow *rows = static_cast<const DRV_ConvRow *>(conn->type_table.table);
  for (int32_t i = 0; i < conn->type_table.count; ++i) {
    // The first row for the type decides, even when its flags miss the mask; a later row with the
    // same type is not looked at.
    if (rows[i].c_type == sql_type) return (rows[i].cvt_mask & mask) != 0 ? 1 : 0;
  }
  return 0;
}

SQLRETURN API_GetInfo(Conn *conn, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buflen,
                      SQLSMALLINT *len, char form) {
  const bool wide = form == 'W';

  // Answers that need no open connection.
  switch (type) {
    case SQL_DATA_SOURCE_NAME:
      // The data source name is kept in ANSI, so the wide form uses the ANSI converter and not the
      // UTF-8 one.
      return wide ? InfoPutWideFromAnsi(conn, conn->dsn, value, buflen, len)
                  : InfoPutString(conn, conn->dsn, value, buflen, len);
    case SQL_ODBC_API_CONFORMANCE: return InfoPutShort(conn, SQL_OAC_LEVEL1, value, buflen, len);
    case SQL_DRIVER_ODBC_VER:
      return wide ? InfoPutWideFromAnsi(conn, "03.50", value, buflen, len)
                  : InfoPutString(conn, "03.50", value, buflen, len);
    case SQL_DTC_TRANSITION_COST:
      return InfoPutInt(conn, SQL_DTC_ENLIST_EXPENSIVE | SQL_DTC_UNENLIST_EXPENSIVE, value, buflen,
                        len);
    default: break;
  }
  // Computed masks are also given without an open connection, as this comes before the state
  // check. When cn_hasConvInfo is set, the conversion types fall through and are found in
  // kIntTypes like other 32-bit answers.
  if (is_convert_type(type) && !conn->cn_hasConvInfo) {
    uint32_t mask = computed_convert_mask(conn, type);
    // The wide types are added only to a mask that already allows something, so an unsupported
    // type stays at 0 in both forms.
    if (mask && wide) mask |= SQL_CVT_WCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR;
    return InfoPutInt(conn, mask, value, buflen, len);
  }

  int slot = 0;
  InfoKind kind = info_kind(type, &slot);
  // Tested before the connection state, so an unknown type gives E_BAD_INFO_TYPE on a closed
  // connection too.
  if (kind == KIND_NONE) {
    conn->error = E_BAD_INFO_TYPE;
    return SQL_ERROR;
  }
  if (conn->state != CONN_CONNECTED) {
    conn->error = E_CONN_NOT_OPEN;
    return SQL_ERROR;
  }
  const DRV_OpTable *ops = DRV_OpsOrNull(&conn->optable);

  if (kind == KIND_SHORT || kind == KIND_INT) {
    uint32_t answer;
    bool cached = false;
    // 0xFFFF marks an empty 16-bit slot and -1 an empty 32-bit one. A cached answer is delivered
    // without needing DRV_GetOption in the agent's table.
    if (kind == KIND_SHORT && conn->InfoShortCache[slot] != 0xFFFF) {
      answer = conn->InfoShortCache[slot];
      cached = true;
    } else if (kind == KIND_INT && conn->InfoIntCache[slot] != -1) {
      answer = uint32_t(conn->InfoIntCache[slot]);
      cached = true;
    } else {
      if (!AgentHas(ops, &DRV_OpTable::DRV_GetOption)) {
        conn->error = E_NOT_CAPABLE;
        return SQL_ERROR;
      }
      // Both numeric kinds are fetched through the same 32-bit request. Starting from 0 keeps the
      // unused bytes defined if the agent fills in only part of the buffer.
      uint32_t buf = 0;
      uint16_t got = 0;
      int32_t rc = AgentCall(ops, &DRV_OpTable::DRV_GetOption, conn->agent_conn,
                             DRV_OPT_INFO_INT + type, &buf, uint16_t(sizeof buf), &got);
      if (rc != 0) {
        // The server's messages are collected first and the agent's code is stored last, so that
        // code is what remains in conn->error.
        ConnGetServerErrors(conn, nullptr);
        conn->error = rc;
        return SQL_ERROR;
      }
      answer = buf;
    }
    SQLRETURN rc;
    if (kind == KIND_SHORT) {
      rc = InfoPutShort(conn, uint16_t(answer), value, buflen, len);
      // An answer equal to the empty marker is delivered but not stored, so it is fetched again
      // next time. The value is cut to 16 bits before both the test and the store.
      if (!cached && uint16_t(answer) != 0xFFFF) conn->InfoShortCache[slot] = uint16_t(answer);
    } else if (is_handle_type(type)) {
      // Widened to pointer size, 8 bytes on a 64-bit build, because the caller's variable is that
      // large and InfoPutInt would fill only half of it. Handles are not cached.
      const SQLULEN handle = answer;
      if (value) std::memcpy(value, &handle, sizeof handle);
      if (len) *len = SQLSMALLINT(sizeof handle);
      rc = SQL_SUCCESS;
    } else {
      rc = InfoPutInt(conn, answer, value, buflen, len);
      if (!cached && int32_t(answer) != -1) conn->InfoIntCache[slot] = int32_t(answer);
    }
    return rc;
  }

  // Text answers.
  if (buflen < 0) {
    // Refused before the agent is asked, so a bad length costs no round trip and leaves the cache
    // alone.
    conn->error = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  // Null means either an empty slot or a type without one; both lead to a fetch. Later, fetched
  // being non-null tells a new text from a cached one.
  const char *text = slot ? conn->InfoTextCache[slot] : nullptr;
  char *fetched = nullptr;
  if (!text) {
    if (!AgentHas(ops, &DRV_OpTable::DRV_GetOption)) {
      conn->error = E_NOT_CAPABLE;
      return SQL_ERROR;
    }
    const uint16_t kSize = 4096;
    // The agent is told of 4096 bytes while 4097 are allocated and zeroed, which keeps a place for
    // the terminator even when the answer fills the whole size.
    fetched = static_cast<char *>(std::calloc(kSize + 1, 1));
    if (!fetched) {
      conn->error = E_NO_MEMORY;
      return SQL_ERROR;
    }
    uint16_t got = 0;
    int32_t rc = AgentCall(ops, &DRV_OpTable::DRV_GetOption, conn->agent_conn,
                           DRV_OPT_INFO_TEXT + type, fetched, kSize, &got);
    if (rc != 0) {
      // The buffer belongs to this call until it is put in the cache, so the failure path must
      // free it itself.
      std::free(fetched);
      ConnGetServerErrors(conn, nullptr);
      conn->error = rc;
      return SQL_ERROR;
    }
    fetched[kSize] = 0;  // never read past the buffer, whatever the agent wrote
    text = fetched;
  }
  // The cache keeps the agent's text unconverted, and conversion happens here on each call. One
  // cached copy therefore serves both the A and the W form.
  SQLRETURN rc = wide ? InfoPutWide(conn, text, value, buflen, len)
                      : InfoPutString(conn, text, value, buflen, len);
  if (fetched) {
    if (slot) {
      // Ownership passes to the connection here, so the buffer must not be freed. The slot was
      // null when the fetch began, so no earlier text is overwritten.
      conn->InfoTextCache[slot] = fetched;  // kept even when the writer cut it
    } else {
      std::free(fetched);
    }
  }
  return rc;
}
