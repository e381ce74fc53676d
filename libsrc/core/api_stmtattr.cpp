// Statement options. The agent decides first on the options that change
// what the server does (timeouts, row limits, cursor kinds); the statement
// keeps what the agent accepted or the value it put in force instead.
#include "core/api_stmtattr.h"

#include <cstring>

#include "core/api_desc.h"
#include "core/descr.h"
#include "core/errors.h"
#include "dataxchg/rowblock.h"
#include "dataxchg/stmtdx.h"
#include "util/colattr.h"

namespace {

// The statement's table, or its connection's while the statement has none.
const DRV_OpTable *stmt_ops(const Stmt *stmt) {
  // The statement's own table wins. The connection's table is embedded in it, hence the address.
  // The result is null when neither gives one.
  if (const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable)) return ops;
  return stmt->conn ? DRV_OpsOrNull(&stmt->conn->optable) : nullptr;
}

// Integer options the statement keeps no copy of: a set only forwards the value and a get asks the
// agent again. An option added here needs no field, but its value is not checked by
// StmtOptionValue.
bool is_passthrough_int(unsigned o) {
  switch (o) {
    case 1225:
    case 1227:
    case 1228:
    case 1229:
    case 1250:
    case 1251:
    case 1260:
    case 1261:
    case 1264:
    case 1265:
    case 1268:
    case 1276:
    case 1277:
    case 1278: return true;
    default: return false;
  }
}
// The one pass-through option whose value is a pointer to text. It is kept out of
// is_passthrough_int because it needs another option base, and so StmtGetOption refuses it with
// E_BAD_OPTION.
constexpr unsigned kPassthroughText = 1226;

// Offers the low 32 bits of a value to the agent; the answer becomes the
// statement's error word and is returned.
int32_t offer(Stmt *stmt, SQLUSMALLINT option, SQLULEN value) {
  int32_t v = int32_t(value);
  int32_t rc = AgentCall(stmt_ops(stmt), &DRV_OpTable::DRV_SetOption, stmt->agent_stmt,
                         DRV_OPT_STMT_INT + option, &v);
  // This is why callers may return a bare SQL_ERROR after a failed offer: the code is already in
  // place. Success stores 0 and so also clears an older error.
  stmt->error = rc;
  return rc;
}

// Reads an option from the agent: 0 and the value, or the agent's code.
int32_t agent_read(Stmt *stmt, SQLUSMALLINT option, int64_t *out) {
  int64_t v = 0;  // an agent answering 32 bits leaves the upper half clear
  uint16_t len = 0;
  int32_t rc = AgentCall(stmt_ops(stmt), &DRV_OpTable::DRV_GetOption, stmt->agent_stmt,
                         DRV_OPT_STMT_INT + option, &v, sizeof v, &len);
  // A 4-byte answer is sign-extended: -1 arrives as 0xFFFFFFFF in the cleared word, which would
  // read as 4294967295 without the cast. On failure the output stays untouched, and unlike offer
  // the statement's error word is not written, so the caller must set it.
  if (rc == 0) *out = len == 4 ? int64_t(int32_t(v)) : v;
  return rc;
}

// Sets the code and gives the return value in one expression, so that a refusal can be a single
// return statement.
SQLRETURN fail(Stmt *stmt, int32_t code) {
  stmt->error = code;
  return SQL_ERROR;
}

// The success-with-info answer for a value that was replaced. StmtGetOption tests for this same
// code to decide whether to ask the agent rather than use the kept value.
SQLRETURN changed(Stmt *stmt) {
  stmt->error = E_OPTION_CHANGED;
  return SQL_SUCCESS_WITH_INFO;
}

// The kept 32-bit word of a cursor option.
int32_t *cursor_word(Stmt *stmt, SQLUSMALLINT option) {
  // The pointer leads into the statement itself, so a write through it changes the option in
  // force. Options kept elsewhere give null: keep_agent_value tests for that, while the other
  // users dereference at once and must pass only options listed here.
  SCS &s = stmt->scs;
  switch (option) {
    case SQL_CURSOR_TYPE: return &s.cursor_type;
    case SQL_CONCURRENCY: return &s.concurrency;
    case SQL_KEYSET_SIZE: return &s.keyset_size;
    case SQL_ROWSET_SIZE: return &s.rowset_size;
    case SQL_SIMULATE_CURSOR: return &s.simulate_cursor;
    case SQL_RETRIEVE_DATA: return &s.retrieve_data;
    case KOR_ATTR_COLDESC_MODE: return &s.coldesc_mode;
    case KOR_ATTR_BASE_COLUMNS: return &s.base_columns;
    case KOR_ATTR_BASE_COLUMNS_KEYS: return &s.base_columns_keys;
    default: return nullptr;
  }
}

// The agent changed the value (answer 75): keep what the agent now
// reports. A failed read-back keeps the old value; the call still tells
// the application that the value is not the one it asked for.
SQLRETURN keep_agent_value(Stmt *stmt, SQLUSMALLINT option) {
  int64_t v = 0;
  if (option == KOR_ATTR_COLDESC_MODE) return changed(stmt);  // the kept word stands
  if (agent_read(stmt, option, &v) == 0) {
    // The two limits are 64-bit fields of the statement, the cursor options 32-bit words. An
    // option with neither is left alone and only the warning is returned.
    if (option == SQL_MAX_ROWS) {
      stmt->max_rows = v;
    } else if (option == SQL_MAX_LENGTH) {
      stmt->max_length = v;
    } else if (int32_t *w = cursor_word(stmt, option)) {
      *w = int32_t(v);
    }
  }
  return changed(stmt);
}

SQLRETURN set_max_length(Stmt *stmt, SQLULEN value) {
  // Without agent support the only limit in force is none: 0 is plain success, while 100, for
  // instance, is replaced by 0 and answered with the option-changed warning.
  if (!stmt->conn->cn_hasMaxLength) {
    if (value == 0) return SQL_SUCCESS;
    stmt->max_length = 0;  // no limit: the agent cannot cut values
    return changed(stmt);
  }
  // The limit cannot change while the statement is active, so this comes before the agent hears of
  // the new value.
  if (stmt->state == STMT_ACTIVE) return fail(stmt, E_INVALID_NOW);
  // Limits from 1 to 8191 are raised to 8192. A request for 100 is offered and kept as 8192, and
  // the caller gets SQL_SUCCESS_WITH_INFO. 0 means no limit and is not raised.
  const bool raised = value != 0 && value < 8192;
  if (raised) value = 8192;
  int32_t rc = offer(stmt, SQL_MAX_LENGTH, value);
  if (rc == E_OPTION_CHANGED) return keep_agent_value(stmt, SQL_MAX_LENGTH);
  if (rc != 0) return SQL_ERROR;
  stmt->max_length = int64_t(value);
  return raised ? changed(stmt) : SQL_SUCCESS;
}

SQLRETURN set_rowset_size(Stmt *stmt, SQLULEN value) {
  // A rowset has at least one row, so 0 is taken as 1 without a warning.
  if (value == 0) value = 1;
  SCS &s = stmt->scs;
  // Read before the offer because keep_agent_value may overwrite the word. With 10 in force, a
  // request for 50 and an agent that settles on 20, the saved size is 10 and the new size 20.
  const int32_t previous = s.rowset_size;
  int32_t rc = offer(stmt, SQL_ROWSET_SIZE, value);
  if (rc != 0 && rc != E_OPTION_CHANGED) return SQL_ERROR;
  // Saved only once the agent has accepted or replaced the size; a refusal leaves the size, the
  // saved size and the flag as they were.
  s.saved_rowset_size = previous;
  s.flags |= SCS_F_ROWSET_CHANGED;
  if (rc == E_OPTION_CHANGED) return keep_agent_value(stmt, SQL_ROWSET_SIZE);
  s.rowset_size = int32_t(value);
  return SQL_SUCCESS;
}

}  // namespace

// Checks a value before anything is offered or stored and may rewrite it in place. Limits have a
// sensible nearest value, so they are capped and reported through lowered; types and modes have
// none, so one that is too large is refused. Options not listed pass unchecked.
int32_t StmtOptionValue(SQLUSMALLINT option, SQLULEN *value, bool *lowered) {
  *lowered = false;
  switch (option) {
    case SQL_QUERY_TIMEOUT:
      // The value is unsigned, so -1 arrives as a huge number. Without this step the cap below
      // would turn it into a very long timeout with a warning; it becomes 0 with no warning.
      if (int64_t(*value) < 0) *value = 0;  // a negative timeout is none
      [[fallthrough]];
    case SQL_MAX_ROWS:
    case SQL_MAX_LENGTH:
    case SQL_KEYSET_SIZE:
      if (*value > kStmtValueMax) {
        *value = kStmtValueMax;
        *lowered = true;
      }
      return 0;
    case SQL_BIND_TYPE:
    case SQL_ROWSET_SIZE:
    case SQL_CURSOR_TYPE:
    case SQL_CONCURRENCY:
    case SQL_SIMULATE_CURSOR:
    case SQL_RETRIEVE_DATA:
    case KOR_ATTR_COLDESC_MODE:
    case KOR_ATTR_BASE_COLUMNS:
    case KOR_ATTR_BASE_COLUMNS_KEYS: return *value > kStmtValueMax ? E_BAD_ATTR_VALUE : 0;
    default: return 0;
  }
}

namespace {

// The option with a value the statement can hold.
SQLRETURN set_option_held(Stmt *stmt, SQLUSMALLINT option, SQLULEN value) {
  // Each case decides what an agent answer other than 0 means: a replaced value is read back for
  // some options and an error for others. The statement's field is written only after that
  // decision.
  switch (option) {
    case SQL_QUERY_TIMEOUT: {
      int32_t rc = offer(stmt, option, value);
      if (rc == 0) {
        stmt->query_timeout = int32_t(value);
        return SQL_SUCCESS;
      }
      // A timeout the agent changes or cannot provide is no failure: the statement goes on with
      // none, and the warning tells the application so.
      if (rc == E_OPTION_CHANGED || rc == E_NOT_CAPABLE) {
        stmt->query_timeout = 0;
        return changed(stmt);
      }
      return SQL_ERROR;
    }
    case SQL_MAX_ROWS: {
      int32_t rc = offer(stmt, option, value);
      if (rc == E_OPTION_CHANGED) return keep_agent_value(stmt, option);
      if (rc != 0) return SQL_ERROR;
      stmt->max_rows = int64_t(value);
      return SQL_SUCCESS;
    }
    case SQL_NOSCAN: {
      // Any value but 0 becomes 1 before the offer, so agent and statement hold the same word. A
      // replaced value counts as a failure here, since only answer 0 is accepted.
      value = value != 0;
      if (offer(stmt, option, value) != 0) return SQL_ERROR;
      stmt->noscan = int32_t(value);
      return SQL_SUCCESS;
    }
    case SQL_MAX_LENGTH: return set_max_length(stmt, value);
    // Kept by the statement alone; the agent is not told. The same goes for the bind type below.
    case SQL_ASYNC_ENABLE: stmt->async = value != 0; return SQL_SUCCESS;
    case SQL_BIND_TYPE: stmt->bind_type = int32_t(value); return SQL_SUCCESS;
    case SQL_ROWSET_SIZE: return set_rowset_size(stmt, value);
    case SQL_USE_BOOKMARKS:
      stmt->scs.use_bookmarks = value != 0;
      // The core keeps it; the cursor library is told too (it keeps what
      // each row was read with only where rows may be changed by
      // bookmark). Its answer changes nothing.
      offer(stmt, option, SQLULEN(stmt->scs.use_bookmarks));
      // The offer left its answer in the error word. It must be cleared, or the ignored answer
      // would stand beside a successful return and could make StmtGetOption read from the agent.
      stmt->error = 0;
      return SQL_SUCCESS;
    case SQL_CURSOR_TYPE:
    case SQL_CONCURRENCY:
    case SQL_KEYSET_SIZE:
    case SQL_SIMULATE_CURSOR:
    case SQL_RETRIEVE_DATA:
    case KOR_ATTR_COLDESC_MODE: {
      int32_t rc = offer(stmt, option, value);
      SQLRETURN result = SQL_SUCCESS;
      // A replaced SQL_RETRIEVE_DATA is not read back: it falls to the other branch and is refused
      // like any other answer that is not 0.
      if (rc == E_OPTION_CHANGED && option != SQL_RETRIEVE_DATA) {
        result = keep_agent_value(stmt, option);
      } else {
        // The agent's own code gives way to E_BAD_OPTION, and the kept word and the requested
        // values below stay unchanged.
        if (rc != 0) return fail(stmt, E_BAD_OPTION);
        *cursor_word(stmt, option) = int32_t(value);
      }
      // The application's new choice is what the next preparation offers
      // again after a downgrade.
      if (option == SQL_CURSOR_TYPE) stmt->scs.req_cursor_type = stmt->scs.cursor_type;
      if (option == SQL_CONCURRENCY) stmt->scs.req_concurrency = stmt->scs.concurrency;
      return result;
    }
    case KOR_ATTR_BASE_COLUMNS:
    case KOR_ATTR_BASE_COLUMNS_KEYS: {
      // There is no read-back for these two: a replaced value fails as well, with the agent's code
      // left in the error word by offer.
      if (offer(stmt, option, value) != 0) return SQL_ERROR;
      *cursor_word(stmt, option) = int32_t(value);
      return SQL_SUCCESS;
    }
    default: break;
  }
  if (is_passthrough_int(option) || option == kPassthroughText) {
    int32_t rc;
    if (option == kPassthroughText) {
      // The value is the application's text pointer and is passed on as it is, so the full 64 bits
      // must survive; offer would cut it to 32.
      rc = AgentCall(stmt_ops(stmt), &DRV_OpTable::DRV_SetOption, stmt->agent_stmt,
                     DRV_OPT_STMT_TEXT + option, reinterpret_cast<const void *>(value));
    } else {
      rc = offer(stmt, option, value);
    }
    // An agent that lacks the option is reported as if the option were unknown. Other codes are
    // passed on, and each of them, a replaced value included, is a failure.
    if (rc == E_NOT_CAPABLE) rc = E_BAD_OPTION;
    stmt->error = rc;
    return rc ? SQL_ERROR : SQL_SUCCESS;
  }
  return fail(stmt, E_BAD_OPTION);
}

}  // namespace

SQLRETURN StmtSetOption(Stmt *stmt, SQLUSMALLINT option, SQLULEN value) {
  bool lowered = false;
  // The check comes first because it may lower the value that is then offered and kept. lowered is
  // looked at only after a plain success: an error keeps its own code, and a warning is already
  // the same one.
  if (StmtOptionValue(option, &value, &lowered) != 0) return fail(stmt, E_BAD_ATTR_VALUE);
  SQLRETURN rc = set_option_held(stmt, option, value);
  // A limit lowered to what the statement holds is in force as lowered.
  if (rc == SQL_SUCCESS && lowered) return changed(stmt);
  return rc;
}

SQLRETURN StmtGetOption(Stmt *stmt, SQLUSMALLINT option, SQLPOINTER value) {
  if (!value) return fail(stmt, E_INVALID_ARG);
  // The width written depends on the option, so the caller's buffer must fit it; eight bytes fit
  // them all. memcpy also allows a buffer that is not aligned.
  auto put32 = [value](int32_t v) { std::memcpy(value, &v, sizeof v); };
  auto put64 = [value](int64_t v) { std::memcpy(value, &v, sizeof v); };
  // Taken before any case can change the error word. While that word still says a value was
  // replaced, several options below are read from the agent instead of the kept field.
  const bool from_agent = stmt->error == E_OPTION_CHANGED;
  int64_t v = 0;
  switch (option) {
    case SQL_QUERY_TIMEOUT: put32(stmt->query_timeout); return SQL_SUCCESS;
    case SQL_MAX_ROWS:
    case SQL_NOSCAN:
      // These two are read from the agent each time, although the statement keeps its own copies.
      // The row limit is written as 64 bits, the flag as 32.
      if (agent_read(stmt, option, &v) != 0) return fail(stmt, E_BAD_OPTION);
      if (option == SQL_MAX_ROWS)
        put64(v);
      else
        put32(int32_t(v));
      return SQL_SUCCESS;
    case SQL_MAX_LENGTH:
      if (!from_agent) {
        put64(stmt->max_length);
      } else {
        if (agent_read(stmt, option, &v) != 0) return fail(stmt, E_BAD_OPTION);
        put64(v);
      }
      return SQL_SUCCESS;
    case SQL_ASYNC_ENABLE:
      put32(stmt->async ? SQL_ASYNC_ENABLE_ON : SQL_ASYNC_ENABLE_OFF);
      return SQL_SUCCESS;
    case SQL_BIND_TYPE: put32(stmt->bind_type); return SQL_SUCCESS;
    case SQL_CURSOR_TYPE:
    case SQL_CONCURRENCY:
    case SQL_ROWSET_SIZE:
    case SQL_SIMULATE_CURSOR: {
      if (!from_agent) {
        v = *cursor_word(stmt, option);
      } else if (agent_read(stmt, option, &v) != 0) {
        return fail(stmt, E_BAD_OPTION);
      }
      // The rowset size is an SQLULEN, the others 32-bit words.
      if (option == SQL_ROWSET_SIZE)
        put64(uint32_t(v));
      else
        put32(int32_t(v));
      return SQL_SUCCESS;
    }
    case SQL_KEYSET_SIZE:
      if (!from_agent) {
        put64(stmt->scs.keyset_size);
      } else {
        if (agent_read(stmt, option, &v) != 0) return fail(stmt, E_BAD_OPTION);
        put64(v);
      }
      return SQL_SUCCESS;
    case SQL_RETRIEVE_DATA: put32(stmt->scs.retrieve_data); return SQL_SUCCESS;
    case SQL_USE_BOOKMARKS: put32(stmt->scs.use_bookmarks); return SQL_SUCCESS;
    case SQL_GET_BOOKMARK:
    case SQL_ROW_NUMBER: {
      // Both need a current row, so an inactive statement is refused. A bookmark also needs
      // bookmarks switched on.
      if (stmt->state != STMT_ACTIVE) return fail(stmt, E_CURSOR_STATE);
      if (option == SQL_GET_BOOKMARK && !stmt->scs.use_bookmarks) return fail(stmt, E_INVALID_NOW);
      // The position counts from 1 and the row index from 0: position 3 gives index 2. Position 0,
      // no row chosen, falls back to the first row.
      uint32_t row = stmt->scs.position > 0 ? uint32_t(stmt->scs.position - 1) : 0;
      if (option == SQL_ROW_NUMBER && stmt->scs.cursor_type == SCS_FORWARD_ONLY) {
        // Data exchange counts the rows a forward-only cursor delivered;
        // the current row is the rowset's first, or the one SQLSetPos
        // chose in it.
        const RowBlock *rowset = stmt->scs.rowset;
        const int64_t in_rowset = rowset && rowset->rows ? rowset->rows->rows : 1;
        // row_number is the last row delivered, so the rowset's first row is found by counting
        // back. With 30 rows delivered, 10 in the rowset and index 2, the answer is 30 - 10 + 1 +
        // 2 = 23. Without a rowset one row is assumed; with nothing delivered the answer is 0.
        const int64_t n = stmt->row_number ? int64_t(stmt->row_number) - in_rowset + 1 + row : 0;
        put64(n > 0 ? n : 0);
        return SQL_SUCCESS;
      }
      int32_t out = 0;
      // Other cursor types know their rows by number, so the cursor code answers. Both results are
      // 32-bit, but a bookmark is written as 4 bytes and a row number as 8.
      int rc = option == SQL_GET_BOOKMARK ? SCS_BookmarkGet(&stmt->scs, row, &out)
                                          : SCS_RowNumberGet(&stmt->scs, row, &out);
      if (rc != 0) return fail(stmt, rc);
      if (option == SQL_GET_BOOKMARK)
        put32(out);
      else
        put64(out);
      return SQL_SUCCESS;
    }
    // Answered from the kept word even after a replaced value, unlike SQL_ROWSET_SIZE above.
    case SQL_ATTR_ROW_ARRAY_SIZE: put64(stmt->scs.rowset_size); return SQL_SUCCESS;
    // These two can be read but not set: set_option_held has no case for them and refuses them.
    case 1048:
    case 1049:
      if (agent_read(stmt, option, &v) != 0) return fail(stmt, E_BAD_OPTION);
      put32(int32_t(v));
      return SQL_SUCCESS;
    case KOR_ATTR_COLDESC_MODE:
    case KOR_ATTR_BASE_COLUMNS:
    case KOR_ATTR_BASE_COLUMNS_KEYS: put32(*cursor_word(stmt, option)); return SQL_SUCCESS;
    default: break;
  }
  if (is_passthrough_int(option)) {
    int32_t rc = agent_read(stmt, option, &v);
    // Matches the set side, where a missing capability also ends as E_BAD_OPTION.
    if (rc == E_NOT_SUPPORTED) rc = E_BAD_OPTION;
    if (rc != 0) return fail(stmt, rc);
    put32(int32_t(v));
    return SQL_SUCCESS;
  }
  return fail(stmt, E_BAD_OPTION);
}

SQLRETURN API_SetStmtOption(Stmt *stmt, SQLUSMALLINT option, SQLULEN value) {
  return StmtSetOption(stmt, option, value);
}

SQLRETURN API_GetStmtOption(Stmt *stmt, SQLUSMALLINT option, SQLPOINTER value) {
  return StmtGetOption(stmt, option, value);
}

namespace {

// A write of a header field of a descriptor the statement uses. A failure
// is reported on the statement.
SQLRETURN set_header(Stmt *stmt, Descr *d, SQLSMALLINT field, SQLULEN value, SQLINTEGER len,
                     char form) {
  // Record 0 addresses the descriptor's header. Going through DescrSetField rather than writing
  // the field keeps these attributes on the same path as a direct descriptor call.
  if (!d) return fail(stmt, E_GENERAL);
  SQLRETURN rc = DescrSetField(d, 0, field, reinterpret_cast<SQLPOINTER>(value), len, form);
  // The application called with the statement's handle, so the descriptor's code is copied there.
  // A code of 0 is not copied, so it cannot wipe an error the statement already has.
  if (rc != SQL_SUCCESS && d->error) stmt->error = d->error;
  return rc;
}

// SQL_ATTR_APP_ROW_DESC and SQL_ATTR_APP_PARAM_DESC.
// SQL_NULL_HANDLE gives the statement its implicit descriptor back.
SQLRETURN use_descriptor(Stmt *stmt, bool row, SQLULEN value) {
  // The implicit descriptor is the fallback for a null handle and also the only automatically
  // allocated one accepted below.
  Descr *own = row ? stmt->imp_ard : stmt->imp_apd;
  uint32_t h = 0;
  Descr *d = nullptr;
  if (value == 0)
    d = own;
  else if (value <= 0xFFFFFFFFu && HandleFromApi(reinterpret_cast<SQLHANDLE>(value), &h))
    d = static_cast<Descr *>(htab_lookup(&DescrTable, h));
  // Covers a handle that does not fit in 32 bits, one that is not in the table and an object that
  // is not a live descriptor.
  if (!d || d->magic != DESCR_MAGIC) return fail(stmt, E_BAD_ATTR_VALUE);
  // An implicit descriptor belongs to one statement, so another statement's is refused. One the
  // application allocated may be shared, but only among statements of the same connection.
  if (d->alloc == DESC_ALLOC_AUTO && d != own) return fail(stmt, E_IMPLICIT_DESC);
  if (d->alloc == DESC_ALLOC_USER && d->owner_conn != stmt->conn)
    return fail(stmt, E_BAD_ATTR_VALUE);
  int32_t rc = 0;
  if (row) {
    stmt->ard = d;
    rc = StmtApplyARD(stmt, d);
  } else {
    stmt->apd = d;
    rc = StmtApplyAPD(stmt, d);
  }
  // The descriptor's settings must also be applied to the statement, as a change of the pointer
  // alone would leave the old bindings in use.
  if (rc) return fail(stmt, rc);
  return SQL_SUCCESS;
}

bool scrollable(const Stmt *stmt) {
  const int32_t t = stmt->scs.cursor_type;
  return t == SQL_CURSOR_KEYSET_DRIVEN || t == SQL_CURSOR_DYNAMIC || t == SQL_CURSOR_STATIC;
}

// What a cursor of the statement shows of other cursors' changes: a static
// read-only cursor none (its rows are read once), a dynamic cursor all
// (every rowset is found anew); keyset-driven and mixed cursors show
// changes and deletions but not additions, and a forward-only cursor reads
// rows as the server hands them out: neither is wholly one or the other.
SQLULEN cursor_sensitivity(const SCS &s) {
  if (s.cursor_type == SQL_CURSOR_STATIC && s.concurrency == SQL_CONCUR_READ_ONLY)
    return SQL_INSENSITIVE;
  if (s.cursor_type == SQL_CURSOR_DYNAMIC) return SQL_SENSITIVE;
  return SQL_UNSPECIFIED;
}

}  // namespace

SQLRETURN StmtSetAttr(Stmt *stmt, SQLINTEGER attr, SQLULEN value, SQLINTEGER len, char form) {
  // Attributes take one of three ways: those that are also statement options go to StmtSetOption,
  // header fields of the application descriptors go through set_header, and the rest are stored
  // directly or worked out here.
  switch (attr) {
    case SQL_QUERY_TIMEOUT:
    case SQL_MAX_ROWS:
    case SQL_NOSCAN:
    case SQL_MAX_LENGTH:
    case SQL_ASYNC_ENABLE:
    case SQL_CURSOR_TYPE:
    case SQL_CONCURRENCY:
    case SQL_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_SIMULATE_CURSOR:
    case SQL_RETRIEVE_DATA:
    case SQL_USE_BOOKMARKS:
    // Readable only: StmtSetOption has no case for it and answers E_BAD_OPTION.
    case SQL_ROW_NUMBER:
    case KOR_ATTR_COLDESC_MODE:
    case KOR_ATTR_BASE_COLUMNS:
    case KOR_ATTR_BASE_COLUMNS_KEYS: return StmtSetOption(stmt, SQLUSMALLINT(attr), value);
    // Shares its number with SQL_BIND_TYPE in the ODBC headers, so that name cannot have a case
    // here too. Set as an attribute, it goes to the row descriptor.
    case SQL_ATTR_ROW_BIND_TYPE:
      return set_header(stmt, stmt->ard, SQL_DESC_BIND_TYPE, value, len, form);
    case SQL_ATTR_ENABLE_AUTO_IPD:
      // Automatic filling stays off: switching it off is a plain success, switching it on is
      // answered with the warning, and API_GetStmtAttr reports false.
      if (value == SQL_FALSE) return SQL_SUCCESS;
      return changed(stmt);
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
      stmt->fetch_bookmark = reinterpret_cast<void *>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      return set_header(stmt, stmt->apd, SQL_DESC_BIND_OFFSET_PTR, value, len, form);
    case SQL_ATTR_PARAM_BIND_TYPE:
      return set_header(stmt, stmt->apd, SQL_DESC_BIND_TYPE, value, len, form);
    case SQL_ATTR_PARAM_OPERATION_PTR:
      return set_header(stmt, stmt->apd, SQL_DESC_ARRAY_STATUS_PTR, value, len, form);
    case SQL_ATTR_PARAM_STATUS_PTR:
      stmt->ipd->array_status = reinterpret_cast<uint16_t *>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: {
      stmt->ipd->rows_processed = reinterpret_cast<SQLULEN *>(value);
      // The call takes size and pointer together, so the present array size is passed again and
      // only the pointer changes.
      int32_t rc = StmtSetParamsetSize(stmt, stmt->apd->array_size, stmt->ipd->rows_processed);
      if (rc) return fail(stmt, rc);
      return SQL_SUCCESS;
    }
    case SQL_ATTR_PARAMSET_SIZE:
      return set_header(stmt, stmt->apd, SQL_DESC_ARRAY_SIZE, value, len, form);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      return set_header(stmt, stmt->ard, SQL_DESC_BIND_OFFSET_PTR, value, len, form);
    case SQL_ATTR_ROW_OPERATION_PTR:
      return set_header(stmt, stmt->ard, SQL_DESC_ARRAY_STATUS_PTR, value, len, form);
    case SQL_ATTR_ROW_STATUS_PTR:
      stmt->ird->array_status = reinterpret_cast<uint16_t *>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      stmt->rows_fetched = reinterpret_cast<SQLULEN *>(value);
      // The statement and its row descriptor each hold this pointer and must agree.
      stmt->ird->rows_processed = stmt->rows_fetched;
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      return set_header(stmt, stmt->ard, SQL_DESC_ARRAY_SIZE, value, len, form);
    case SQL_ATTR_APP_ROW_DESC: return use_descriptor(stmt, true, value);
    case SQL_ATTR_APP_PARAM_DESC: return use_descriptor(stmt, false, value);
    case SQL_ATTR_METADATA_ID:
      // How the catalog functions read their name arguments: as patterns
      // and plain names, or as identifiers.
      if (value != SQL_FALSE && value != SQL_TRUE) return fail(stmt, E_BAD_ATTR_VALUE);
      stmt->metadata_id = int32_t(value);
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      if (value == SQL_NONSCROLLABLE)
        return StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
      // A cursor that already scrolls keeps its type, so a static one is not turned into a
      // keyset-driven one.
      if (value == SQL_SCROLLABLE && !scrollable(stmt)) {
        SQLRETURN rc = StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
        // Keyset-driven is only the first choice. If the agent puts a static cursor in force, the
        // request to scroll is still met and the warning is dropped; if it falls back to
        // forward-only, the warning stands.
        if (rc == SQL_SUCCESS_WITH_INFO && stmt->scs.cursor_type != SQL_CURSOR_FORWARD_ONLY) {
          stmt->error = 0;
          return SQL_SUCCESS;
        }
        return rc;
      }
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY:
      if (value == SQL_INSENSITIVE) {
        SQLRETURN rc = StmtSetOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
        // Both settings are needed, since cursor_sensitivity reports insensitive only for a static
        // read-only cursor. Anything but plain success here ends the call before the type is
        // touched.
        if (rc != SQL_SUCCESS) return rc;
        rc = StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
        if (rc == SQL_SUCCESS_WITH_INFO) {
          stmt->error = 0;
          return SQL_SUCCESS;
        }
        return rc;
      }
      if (value == SQL_SENSITIVE) {
        SQLRETURN rc = SQL_SUCCESS;
        // Only a read-only cursor needs a new concurrency; one that allows updates keeps its own.
        // If the agent picks another kind that is not read-only, the warning is dropped; if it
        // stays read-only, the call ends with it.
        if (stmt->scs.concurrency == SQL_CONCUR_READ_ONLY) {
          rc = StmtSetOption(stmt, SQL_CONCURRENCY, SQL_CONCUR_VALUES);
          if (rc == SQL_SUCCESS_WITH_INFO && stmt->scs.concurrency != SQL_CONCUR_READ_ONLY) {
            stmt->error = 0;
            rc = SQL_SUCCESS;
          }
          if (rc != SQL_SUCCESS) return rc;
        }
        // Only a dynamic cursor shows every change of other cursors: one
        // that must become another type says so (01S02).
        return StmtSetOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC);
      }
      if (value == SQL_UNSPECIFIED) return SQL_SUCCESS;
      return fail(stmt, E_BAD_ATTR_VALUE);
    default: return fail(stmt, E_BAD_OPTION);
  }
}

SQLRETURN API_SetStmtAttr(Stmt *stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len,
                          char form) {
  // Integer attributes travel in the pointer argument itself, so its bits are the value and
  // nothing is read through it.
  return StmtSetAttr(stmt, attr, SQLULEN(reinterpret_cast<uintptr_t>(value)), len, form);
}

SQLRETURN API_GetStmtAttr(Stmt *stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER,
                          SQLINTEGER *len) {
  // Integer attributes are SQLULEN in ODBC 3: written as 64 bits.
  auto put = [value](uint64_t v) {
    // A null output pointer is no error for attributes answered through these helpers: nothing is
    // written. The option group below refuses it instead.
    if (value) std::memcpy(value, &v, sizeof v);
    return SQL_SUCCESS;
  };
  auto ptr = [value](const void *p) {
    if (value) std::memcpy(value, &p, sizeof p);
    return SQL_SUCCESS;
  };
  switch (attr) {
    case SQL_QUERY_TIMEOUT:
    case SQL_MAX_ROWS:
    case SQL_NOSCAN:
    case SQL_MAX_LENGTH:
    case SQL_ASYNC_ENABLE:
    case SQL_BIND_TYPE:
    case SQL_CURSOR_TYPE:
    case SQL_CONCURRENCY:
    case SQL_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_SIMULATE_CURSOR:
    case SQL_RETRIEVE_DATA:
    case SQL_USE_BOOKMARKS:
    case SQL_GET_BOOKMARK:
    case SQL_ROW_NUMBER:
    case 1048:
    case 1049:
    case KOR_ATTR_COLDESC_MODE:
    case KOR_ATTR_BASE_COLUMNS:
    case KOR_ATTR_BASE_COLUMNS_KEYS: {
      if (!value) return fail(stmt, E_INVALID_ARG);
      // The option is read into a cleared word: 32-bit answers leave the
      // upper half 0. A bookmark stays a 32-bit value.
      uint64_t word = 0;
      SQLRETURN rc = StmtGetOption(stmt, SQLUSMALLINT(attr), &word);
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
      if (attr == SQL_GET_BOOKMARK) {
        // The application's bookmark buffer may hold only 4 bytes, so writing the whole word could
        // overrun it.
        std::memcpy(value, &word, 4);
      } else {
        std::memcpy(value, &word, sizeof word);
      }
      return rc;
    }
    case SQL_ATTR_ENABLE_AUTO_IPD: return put(SQL_FALSE);
    case SQL_ATTR_FETCH_BOOKMARK_PTR: return ptr(stmt->fetch_bookmark);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return ptr(stmt->apd->bind_offset);
    // The cast to unsigned keeps the upper half 0, where a negative 32-bit value would otherwise
    // be sign-extended.
    case SQL_ATTR_PARAM_BIND_TYPE: return put(uint32_t(stmt->apd->bind_type));
    case SQL_ATTR_PARAM_OPERATION_PTR: return ptr(stmt->apd->array_status);
    case SQL_ATTR_PARAM_STATUS_PTR: return ptr(stmt->ipd->array_status);
    case SQL_ATTR_PARAMS_PROCESSED_PTR: return ptr(stmt->params_processed);
    case SQL_ATTR_PARAMSET_SIZE: return put(stmt->paramset_size);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: return ptr(stmt->ard->bind_offset);
    case SQL_ATTR_ROW_OPERATION_PTR: return ptr(stmt->ard->array_status);
    case SQL_ATTR_ROW_STATUS_PTR: return ptr(stmt->ird->array_status);
    case SQL_ATTR_ROWS_FETCHED_PTR: return ptr(stmt->rows_fetched);
    case SQL_ATTR_ROW_ARRAY_SIZE: return put(uint64_t(uint32_t(stmt->scs.rowset_size)));
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC: {
      // The two implementation descriptors can be read here but not set: StmtSetAttr has no case
      // for them. A missing descriptor is answered with handle value 0.
      const Descr *d = attr == SQL_ATTR_APP_ROW_DESC     ? stmt->ard
                       : attr == SQL_ATTR_APP_PARAM_DESC ? stmt->apd
                       : attr == SQL_ATTR_IMP_ROW_DESC   ? stmt->ird
                                                         : stmt->ipd;
      if (len) *len = SQL_IS_POINTER;
      return ptr(HandleToApi(d ? d->handle : 0));
    }
    case SQL_ATTR_METADATA_ID: return put(uint64_t(uint32_t(stmt->metadata_id)));
    case SQL_ATTR_CURSOR_SCROLLABLE:
      // Neither this nor the sensitivity is stored. Both are worked out from the cursor type and
      // concurrency now in force, so they also follow a type the agent put in place of the
      // requested one.
      return put(scrollable(stmt) ? SQL_SCROLLABLE : SQL_NONSCROLLABLE);
    case SQL_ATTR_CURSOR_SENSITIVITY: return put(cursor_sensitivity(stmt->scs));
    default: return fail(stmt, E_BAD_OPTION);
  }
}
