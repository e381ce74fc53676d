// SQLGetInfo on a connection.
#include "core/api_getinfo.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "util/ansi.h"
#include "util/coldesc.h"
#include "util/utf.h"

namespace {

enum InfoKind : uint8_t { KIND_NONE, KIND_SHORT, KIND_INT, KIND_TEXT };

// Information types of the agent's 16-bit answers; a type's slot is its
// position + 1.
const uint16_t kShortTypes[] = {0,  1,  12,  15,  22,  23,  24,  28,  30,   31, 32,
                                33, 34, 35,  46,  74,  75,  84,  85,  88,   93, 97,
                                98, 99, 100, 101, 106, 107, 114, 116, 10005};

// Information types of the agent's 32-bit answers, SQL_CONVERT_* included
// (asked of the agent only when it answers conversions itself).
const uint16_t kIntTypes[] = {
    3, 4, 5, 8, 26, 43, 44, 48, 49, 50, 51, 52, 72, 76, 78, 79, 80, 81, 82, 83, 86, 91, 92, 95, 96,
    102, 104, 105, 108, 109, 110, 112, 115, 117, 118, 119, 120, 121, 123, 124, 127, 128, 129, 130,
    131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149,
    150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168,
    169, 170, 172, 10001, 10021, 10022,
    // SQL_CONVERT_*.
    53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 122, 125, 126};

// Information types of the agent's text answers.
const uint16_t kTextTypes[] = {6,  7,  10, 11, 13, 14,  16,  17,  18,    19,    20,    21,
                               25, 27, 29, 36, 37, 38,  39,  40,  41,    42,    45,    47,
                               73, 87, 89, 90, 94, 103, 111, 113, 10000, 10002, 10003, 10004};

constexpr int kShortCount = int(sizeof kShortTypes / sizeof kShortTypes[0]);
constexpr int kIntCount = int(sizeof kIntTypes / sizeof kIntTypes[0]);
constexpr int kTextCount = int(sizeof kTextTypes / sizeof kTextTypes[0]);
static_assert(kShortCount == 31 && kShortCount < INFO_SHORT_SLOTS, "16-bit answers");
static_assert(kIntCount == 88 + 22 && kIntCount < INFO_INT_SLOTS, "32-bit answers");

// Information types whose answer is a handle: pointer-sized (SQLULEN).
bool is_handle_type(uint16_t type) {
  return type == SQL_DRIVER_HDBC || type == SQL_DRIVER_HENV || type == SQL_DRIVER_HSTMT ||
         type == SQL_DRIVER_HLIB || type == SQL_DRIVER_HDESC;
}
static_assert(kTextCount == 36 && kTextCount < INFO_TEXT_SLOTS, "text answers");

const uint16_t kOjCapabilities = 115, kOjCapabilities201 = 65003, kDatabaseName = 16;

// The kind of an information type and its cache slot (0: no slot).
InfoKind info_kind(uint16_t type, int *slot) {
  *slot = 0;
  if (type == kOjCapabilities201) type = kOjCapabilities;  // one answer, one slot
  for (int i = 0; i < kShortCount; ++i)
    if (kShortTypes[i] == type) return *slot = i + 1, KIND_SHORT;
  for (int i = 0; i < kIntCount; ++i)
    if (kIntTypes[i] == type) return *slot = i + 1, KIND_INT;
  for (int i = 0; i < kTextCount; ++i)
    if (kTextTypes[i] == type) {
      if (type != kDatabaseName) *slot = i + 1;
      return KIND_TEXT;
    }
  return KIND_NONE;
}

bool is_convert_type(uint16_t type) {
  return (type >= SQL_CONVERT_BIGINT && type <= SQL_CONVERT_LONGVARBINARY) ||
         type == SQL_CONVERT_WCHAR || type == SQL_CONVERT_WLONGVARCHAR ||
         type == SQL_CONVERT_WVARCHAR;
}

// The SQL_CVT_* mask the core computes for a conversion type.
uint32_t computed_convert_mask(const Conn *conn, uint16_t type) {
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

SQLSMALLINT clamp16(uint32_t v) { return SQLSMALLINT(v > 32767 ? 32767 : v); }

// A text writer refuses a negative buffer length. Returns true when the
// call is answered (rc set).
bool text_refused(Conn *conn, SQLSMALLINT buflen, SQLRETURN *rc) {
  if (buflen >= 0) return false;
  conn->error = E_INVALID_LENGTH;
  *rc = SQL_ERROR;
  return true;
}

SQLRETURN truncated(Conn *conn) {
  conn->error = E_TRUNCATED;
  return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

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
  if (!text) text = "";
  uint16_t full = 0;
  // A buffer length of 0 only reports the length.
  char *buffer = buflen > 0 ? static_cast<char *>(value) : nullptr;
  int cut = str_copy_out_len(text, buffer, uint16_t(buflen), &full);
  if (len) *len = clamp16(full);
  if (cut != 0 || (value && buflen == 0 && full > 0)) return truncated(conn);
  return SQL_SUCCESS;
}

SQLRETURN InfoPutWideFromAnsi(Conn *conn, const char *text, SQLPOINTER value, SQLSMALLINT buflen,
                              SQLSMALLINT *len) {
  SQLRETURN rc;
  if (text_refused(conn, buflen, &rc)) return rc;
  if (!text) text = "";
  uint16_t full = 0;
  SQLWCHAR *buffer = buflen > 0 ? static_cast<SQLWCHAR *>(value) : nullptr;
  int cut;
  if (buffer) {
    cut = ansi_to_wide_out(text, buffer, uint16_t(buflen), &full);
  } else {
    ansi_to_wide_out(text, nullptr, 0, &full);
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
  int cut = utf8_to_wide_out(utf8, buffer, uint16_t(buflen / 2), &chars);
  if (!buffer && value && chars > 0) cut = -1;
  if (len) *len = clamp16(uint32_t(chars) * 2);
  return cut != 0 ? truncated(conn) : SQL_SUCCESS;
}

int ConnTypeSupported(const Conn *conn, int32_t sql_type, int32_t mask) {
  if (conn->type_table.type != 1 || !conn->type_table.table) return 0;
  if (conn->envr && conn->envr->odbc_version >= 3 && sql_type >= 9 && sql_type <= 11)
    sql_type += 82;  // SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP
  const DRV_ConvRow *rows = static_cast<const DRV_ConvRow *>(conn->type_table.table);
  for (int32_t i = 0; i < conn->type_table.count; ++i) {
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
  if (is_convert_type(type) && !conn->cn_hasConvInfo) {
    uint32_t mask = computed_convert_mask(conn, type);
    if (mask && wide) mask |= SQL_CVT_WCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_WVARCHAR;
    return InfoPutInt(conn, mask, value, buflen, len);
  }

  int slot = 0;
  InfoKind kind = info_kind(type, &slot);
  if (kind == KIND_NONE) {
    conn->error = E_BAD_INFO_TYPE;
    return SQL_ERROR;
  }
  if (conn->state != 2) {
    conn->error = E_CONN_NOT_OPEN;
    return SQL_ERROR;
  }
  DRV_OpTable *ops = conn->optable.table ? DRV_Ops(&conn->optable) : nullptr;

  if (kind == KIND_SHORT || kind == KIND_INT) {
    uint32_t answer;
    bool cached = false;
    if (kind == KIND_SHORT && conn->InfoShortCache[slot] != 0xFFFF) {
      answer = conn->InfoShortCache[slot];
      cached = true;
    } else if (kind == KIND_INT && conn->InfoIntCache[slot] != -1) {
      answer = uint32_t(conn->InfoIntCache[slot]);
      cached = true;
    } else {
      if (!ops || !ops->DRV_GetOption) {
        conn->error = E_NOT_CAPABLE;
        return SQL_ERROR;
      }
      uint32_t buf = 0;
      uint16_t got = 0;
      int32_t rc = ops->DRV_GetOption(conn->agent_conn, DRV_OPT_INFO_INT + type, &buf,
                                      uint16_t(sizeof buf), &got) &
                   0xFFFF;
      if (rc != 0) {
        ConnGetServerErrors(conn, nullptr);
        conn->error = rc;
        return SQL_ERROR;
      }
      answer = buf;
    }
    SQLRETURN rc;
    if (kind == KIND_SHORT) {
      rc = InfoPutShort(conn, uint16_t(answer), value, buflen, len);
      if (!cached && uint16_t(answer) != 0xFFFF) conn->InfoShortCache[slot] = uint16_t(answer);
    } else if (is_handle_type(type)) {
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
    conn->error = E_INVALID_LENGTH;
    return SQL_ERROR;
  }
  const char *text = slot ? conn->InfoTextCache[slot] : nullptr;
  char *fetched = nullptr;
  if (!text) {
    if (!ops || !ops->DRV_GetOption) {
      conn->error = E_NOT_CAPABLE;
      return SQL_ERROR;
    }
    const uint16_t kSize = 4096;
    fetched = static_cast<char *>(std::calloc(kSize + 1, 1));
    if (!fetched) {
      conn->error = E_NO_MEMORY;
      return SQL_ERROR;
    }
    uint16_t got = 0;
    int32_t rc =
        ops->DRV_GetOption(conn->agent_conn, DRV_OPT_INFO_TEXT + type, fetched, kSize, &got) &
        0xFFFF;
    if (rc != 0) {
      std::free(fetched);
      ConnGetServerErrors(conn, nullptr);
      conn->error = rc;
      return SQL_ERROR;
    }
    fetched[kSize] = 0;  // never read past the buffer, whatever the agent wrote
    text = fetched;
  }
  SQLRETURN rc = wide ? InfoPutWide(conn, text, value, buflen, len)
                      : InfoPutString(conn, text, value, buflen, len);
  if (fetched) {
    if (slot) {
      conn->InfoTextCache[slot] = fetched;  // kept even when the writer cut it
    } else {
      std::free(fetched);
    }
  }
  return rc;
}
