// Concurrency by row versions (see row_versions.h).
#include "scrs/row_versions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/rowset_keys.h"
#include "util/dataset.h"
#include "util/md5.h"
#include "util/utalloc.h"

namespace {

// Sixteen digest bytes make 32 hexadecimal digits. The same number sizes the digit buffers, the
// parameter cells and the reported column size.
constexpr int kDigits = 32;

// A one-row parameter Dataset of texts (terminated cells).
Dataset *text_params(std::initializer_list<const char *> texts) {
  Dataset *p = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!p || ds_init(p, uint16_t(texts.size())) != 0) {
    free(p);
    return nullptr;
  }
  for (const char *t : texts) {
    // The column is filled before p->columns counts it, so on a failed allocation ds_free sees
    // only the columns whose cells were allocated.
    DsColumn &c = p->column[p->columns];
    c.type = DS_CHAR;
    c.width = kDigits + 1;
    if (ds_col_alloc(&c, 1) != 0) {
      ds_free(&p);
      return nullptr;
    }
    p->columns++;
    p->rows_allocated = 1;
    // The cell is 33 bytes and at most 32 are copied, so the zeroed tail terminates any text. An
    // 8-digit HCONN value simply leaves more zeros behind it.
    memset(c.data, 0, c.width);
    memcpy(c.data, t, strnlen(t, kDigits));
    c.indicators[0] = 0;
  }
  p->rows = 1;
  return p;
}

// Moves the messages of the auxiliary statement and connection to the end
// of the user's request's list.
void move_messages(ScsRequest *scs, const RVC *v) {
  ScsRequestView user, aux;
  if (!scs_view(scs->agent_stmt, &user)) return;
  if (!scs_view(v->stmt, &aux)) return;
  // Statement messages go first, then those of the connection. If either view cannot be had, the
  // function has already returned and the messages stay where they are.
  user.err->move(user.errors, aux.errors);
  user.err->move(user.errors, aux.conn_errors);
}

// Runs `text` on the auxiliary statement with the texts as parameters.
int32_t run(const RVC *v, const char *text, std::initializer_list<const char *> params) {
  // One auxiliary statement serves all the SQL here, so each call prepares it anew with its own
  // text and parameters. The first step that fails ends the run and its code is returned.
  int32_t rc = scs_call(&DRV_OpTable::DRV_Prepare, v->stmt, text);
  if (rc) return rc;
  Dataset *p = text_params(params);
  if (!p) return E_NO_MEMORY;
  if ((rc = scs_call(&DRV_OpTable::DRV_SetParams, v->stmt, p)) != 0) return rc;
  // Four entries are enough for the longest statements here, the INSERT and the UPDATE, which take
  // four parameters each. A statement with more would need this array enlarged.
  DRV_ParamInfo info[4] = {};
  for (size_t i = 0; i < params.size() && i < 4; i++) {
    info[i].sql_type = SQL_CHAR;
    info[i].c_type = SQL_C_CHAR;
    info[i].column_size = kDigits;
    info[i].io_type = SQL_PARAM_INPUT;
  }
  rc = scs_call(&DRV_OpTable::DRV_SetParamInfo, v->stmt, uint16_t(params.size()), info);
  if (rc == 0) rc = scs_call(&DRV_OpTable::DRV_Execute, v->stmt);
  return rc;
}

// The stored version of a row: 0 with *found 0 or 1 (the digits in
// stored); E_GENERAL when two rows hold the key version.
int32_t stored_version(const RVC *v, const char *keyver, int *found, char stored[kDigits + 1]) {
  *found = 0;
  // The parameters are bound by position, so the list must follow the order of the question marks
  // in the text.
  int32_t rc = run(v, "SELECT ROWVER FROM BRWRVC WHERE HCONN = ? AND HCURS = ? AND KEYVER = ?",
                   {v->hconn, v->hcurs, keyver});
  if (rc) return rc;
  Dataset got{};
  // Two rows are asked for although one is expected: a second row is what reveals a duplicate key
  // version. No row at all leaves rc at 0 and *found at 0.
  rc = scs_call(&DRV_OpTable::DRV_FetchBlock, v->stmt, uint16_t(2), &got);
  // Closed whatever the fetch returned, because the next run prepares the same statement. The
  // result is dropped so that rc keeps the outcome of the fetch.
  scs_call(&DRV_OpTable::DRV_CloseCursor, v->stmt);
  if (rc == 0 && got.rows > 1) rc = E_GENERAL;
  if (rc == 0 && got.rows == 1 && got.columns >= 1) {
    // The digits arrive as wide text from a Unicode client's connection.
    const uint32_t type = got.column[0].type;
    const bool wide =
        type == DS_WCHAR || type == DS_WCHARZ || type == DS_WVARCHAR4 || type == DS_LONGWCHAR;
    // Room for 32 two-byte characters. For narrow text len offers just the first 32 bytes.
    char cell[2 * kDigits];
    size_t len = wide ? sizeof cell : kDigits;
    memset(stored, 0, kDigits + 1);
    rc = ds_get_cell(&got, 0, 0, cell, &len);
    for (size_t i = 0; rc == 0 && i < kDigits; i++) {
      // A wide digit takes two bytes with its value in the first, so digit 5 is read from byte 10;
      // in narrow text it is byte 5. A short cell ends the loop and leaves the rest of stored
      // zero.
      const size_t at = wide ? 2 * i : i;
      if (at >= len) break;
      stored[i] = cell[at];
    }
    *found = rc == 0;
  }
  ds_release(&got);
  return rc;
}

// The key and row versions of a row as digits.
int32_t versions(const ScsRequest *scs, const Dataset *keys, int32_t key_row, const Dataset *rows,
                 int32_t row, char keyver[kDigits + 1], char rowver[kDigits + 1]) {
  // The key and the row may lie in different Datasets at different indexes, hence key_row and row.
  // Both digests pass through d in turn, so the key's digits are written out before the row digest
  // overwrites it.
  unsigned char d[16];
  int32_t rc = RVC_KeyDigest(scs, keys, key_row, d);
  if (rc) return rc;
  RVC_HexEncode(d, 16, keyver, kDigits + 1);
  // All columns of rows take part, so versions compare meaningfully only between Datasets holding
  // the same columns in the same form.
  if ((rc = RVC_RowDigest(rows, row, rows->columns, d)) != 0) return rc;
  RVC_HexEncode(d, 16, rowver, kDigits + 1);
  return 0;
}

RVC *rvc_of(ScsRequest *scs) { return scs->cursor ? scs->cursor->rvc : nullptr; }

// The current rows of the rowset, read again by their keys.
int32_t read_rowset(ScsRequest *scs, const ScsRowsetKeys &rk, RowBlock **out) {
  *out = nullptr;
  RowBlock *rb = nullptr;
  int32_t rc = RowBlockNew(&rb, rk.n);
  // The count is needed for the call but not used: callers tell a row that is gone by its entry in
  // the block's status array.
  int32_t found = 0;
  if (rc == 0)
    rc = KS_ReadRowsByKeys(scs, rk.keys, KS_KeyCount(scs->cursor), rk.first, rk.n, rb, &found);
  if (rc) {
    RowBlockFree(&rb);
    return rc;
  }
  *out = rb;
  return 0;
}

}  // namespace

// Feeds MD5 a mark byte for each column and, for a value that is not NULL, its length and bytes.
// The mark keeps NULL apart from an empty text: NULL gives the byte 0 alone, the empty text gives
// 1 and a length of 0.
int32_t RVC_RowDigest(const Dataset *ds, int32_t row, uint16_t columns, unsigned char digest[16]) {
  if (!ds || row < 0 || row >= ds->rows || columns > ds->columns) return E_GENERAL;
  Md5Context md5;
  md5_init(&md5);
  std::string cell;
  for (uint16_t c = 0; c < columns; c++) {
    const DsColumn &col = ds->column[c];
    const bool null = col.indicators[row] == DS_NULL_IND;
    const unsigned char mark = null ? 0 : 1;
    md5_update(&md5, &mark, 1);
    if (null) continue;
    // A long column's width does not tell the size of its value, so the room comes from the length
    // kept in the row's own cell.
    size_t room = col.width;
    if (ds_is_long(col.type))
      room = ds_long_bytes(col.type, ds_long_get(ds_cell(&col, row)).length);
    cell.assign(room + 1, '\0');
    // len goes in as the capacity of the buffer and comes back as the length of the value, which
    // is what gets hashed.
    size_t len = room + 1;
    if (int rc = ds_get_cell(ds, row, c, &cell[0], &len)) return rc;
    const uint32_t n = uint32_t(len);
    // With the lengths hashed, the cells "ab", "c" and "a", "bc" give different input although
    // their bytes joined are equal. The length goes in as the host stores it, so digests agree
    // only between hosts of one byte order.
    md5_update(&md5, &n, sizeof n);
    if (n) md5_update(&md5, cell.data(), n);
  }
  md5_final(digest, &md5);
  return 0;
}

namespace {

// Types outside this list and the floating one, such as SQL_DECIMAL, keep their text unchanged in
// key_text.
bool integral(int16_t sqltype) {
  switch (sqltype) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return true;
    default: return false;
  }
}

bool floating(int16_t sqltype) {
  return sqltype == SQL_REAL || sqltype == SQL_FLOAT || sqltype == SQL_DOUBLE;
}

// A key value in one form whichever way it travelled: a result read as
// text holds numbers as their digits, one read in binary form as numbers
// (a mixed cursor reads its windows both ways).
std::string key_text(const Dataset *ds, int32_t row, uint16_t col, int16_t sqltype) {
  const DsColumn &c = ds->column[col];
  const char *p = ds_cell(&c, row);
  char buf[40];
  switch (c.type) {
    case DS_BIT:
    case DS_UTINYINT: return std::to_string(*reinterpret_cast<const uint8_t *>(p));
    case DS_TINYINT: return std::to_string(*reinterpret_cast<const int8_t *>(p));
    case DS_SMALLINT:
    case DS_USMALLINT: {
      int16_t v;
      // Copied rather than read through a cast pointer, so the cell needs no alignment. The bytes
      // FF FF become -1 as DS_SMALLINT and 65535 as DS_USMALLINT.
      memcpy(&v, p, 2);
      return c.type == DS_SMALLINT ? std::to_string(v) : std::to_string(uint16_t(v));
    }
    case DS_INTEGER:
    case DS_UINTEGER: {
      int32_t v;
      memcpy(&v, p, 4);
      return c.type == DS_INTEGER ? std::to_string(v) : std::to_string(uint32_t(v));
    }
    case DS_REAL: {
      float f;
      memcpy(&f, p, 4);
      // Nine significant digits tell any two floats apart, and seventeen do so for doubles. Both
      // the binary and the text paths must use the same formats, or one key would get two digests.
      snprintf(buf, sizeof buf, "%.9g", double(f));
      return buf;
    }
    case DS_DOUBLE: {
      double d;
      memcpy(&d, p, 8);
      // A single-precision key is selected as a double, whose value is
      // the float's own: in the float's form, as its text reads.
      if (sqltype == SQL_REAL)
        snprintf(buf, sizeof buf, "%.9g", double(float(d)));
      else
        snprintf(buf, sizeof buf, "%.17g", d);
      return buf;
    }
    default: break;
  }
  // From here the cell is text or another type without a case above. If it cannot be read, it
  // counts as an empty value.
  size_t len = ds_is_long(c.type) ? ds_long_bytes(c.type, ds_long_get(p).length) : c.width;
  std::string text(len + 1, '\0');
  if (ds_get_cell(ds, row, col, &text[0], &len) != 0) len = 0;
  text.resize(len);
  const bool wide =
      c.type == DS_WCHAR || c.type == DS_WCHARZ || c.type == DS_WVARCHAR4 || c.type == DS_LONGWCHAR;
  if (!integral(sqltype) && !floating(sqltype)) return text;
  // Digits: the low bytes of wide ones.
  std::string digits;
  // Steps over the second byte of each wide character, so "42" yields the same digits from either
  // kind of text.
  for (size_t i = 0; i < text.size(); i += wide ? 2 : 1) digits += text[i];
  if (integral(sqltype)) {
    // Negative numbers are parsed as signed and the others as unsigned, so that a key such as
    // 18446744073709551615 survives. Reprinting the number drops leading zeros: "007" becomes "7",
    // as the binary form reads.
    if (!digits.empty() && digits[0] == '-')
      return std::to_string(strtoll(digits.c_str(), nullptr, 10));
    return std::to_string(strtoull(digits.c_str(), nullptr, 10));
  }
  // The text "0.1" of a SQL_REAL key becomes 0.100000001, the same as the float read in binary
  // form. Parsed as a double it would print 0.10000000000000001 and miss the stored version.
  if (sqltype == SQL_REAL)
    snprintf(buf, sizeof buf, "%.9g", double(strtof(digits.c_str(), nullptr)));
  else
    snprintf(buf, sizeof buf, "%.17g", strtod(digits.c_str(), nullptr));
  return buf;
}

}  // namespace

int32_t RVC_KeyDigest(const ScsRequest *scs, const Dataset *keys, int32_t row,
                      unsigned char digest[16]) {
  const ScsCursorCtx *x = scs ? scs->cursor : nullptr;
  if (!x || !x->ksd || !x->ksd->keycols || !keys || row < 0 || row >= keys->rows) return E_GENERAL;
  Md5Context md5;
  md5_init(&md5);
  const uint16_t k = uint16_t(x->ksd->keycols->count);
  // Columns of keys beyond the cursor's key columns are ignored, so a Dataset that carries more
  // than the key gives the same digest.
  for (uint16_t c = 0; c < k && c < keys->columns; c++) {
    const SCR_COLDESC *d = static_cast<const SCR_COLDESC *>(DA_At(x->ksd->keycols, c));
    const bool null = keys->column[c].indicators[row] == DS_NULL_IND;
    const std::string v = null ? std::string() : key_text(keys, row, c, d->sqltype);
    const unsigned char mark = null ? 0 : 1;
    const uint32_t n = uint32_t(v.size());
    md5_update(&md5, &mark, 1);
    md5_update(&md5, &n, sizeof n);
    if (n) md5_update(&md5, v.data(), n);
  }
  md5_final(digest, &md5);
  return 0;
}

int32_t RVC_HexEncode(const unsigned char *bytes, int32_t n, char *text, int32_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  if (!text || size < 1) return 0;
  // With size 10 and 16 bytes, n drops to 4: eight digits and the terminator, nine bytes in all.
  // With size 1 only the terminator is written.
  if (2 * n + 1 > size) n = (size - 1) / 2;
  for (int32_t i = 0; i < n; i++) {
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 0xF];
  }
  text[2 * n] = '\0';
  return 2 * n;
}

namespace {

// Whether the server answered that BRWRVC is not there (no such table, or
// no database to look for it in).
bool table_missing(const RVC *v) {
  constexpr int32_t kNoSuchTable = 1146, kNoDatabase = 1046;
  ScsRequestView aux;
  if (!scs_view(v->stmt, &aux)) return false;
  // Either server error in either list counts as a missing table. If the view cannot be had, the
  // answer is false and the caller reports an ordinary failure.
  for (ErrList *l : {aux.errors, aux.conn_errors})
    if (aux.err->server_error(l, kNoSuchTable) || aux.err->server_error(l, kNoDatabase))
      return true;
  return false;
}

// Closes the auxiliary connection and forgets it.
void close_aux(ScsCursorCtx *x) {
  RVC *v = x->rvc;
  // RVC_Prepare stores conn and stmt together, so a nonzero conn means there is a statement to
  // free as well. The statement goes before the connection it belongs to.
  if (v->conn) {
    scs_call(&DRV_OpTable::DRV_FreeStmt, v->stmt);
    scs_call(&DRV_OpTable::DRV_Disconnect, v->conn);
  }
  free(v);
  // Pointers to the RVC taken earlier are dead after this; the cleared field makes later calls see
  // a cursor without row versions.
  x->rvc = nullptr;
}

}  // namespace

int32_t RVC_Prepare(ScsRequest *scs, bool *no_table) {
  if (no_table) *no_table = false;
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return E_GENERAL;
  // A repeated preparation reuses the RVC and its open connection. If connecting fails, the RVC
  // stays with conn 0: the version functions then return E_GENERAL, and the next preparation tries
  // to connect again.
  if (!x->rvc) {
    x->rvc = static_cast<RVC *>(ut_calloc(1, sizeof(RVC)));
    if (!x->rvc) return E_NO_MEMORY;
  }
  RVC *v = x->rvc;
  int32_t rc = 0;
  if (!v->conn) {
    DRV_Handle conn = 0, stmt = 0;
    if ((rc = scs_p_AuxConnect(scs->agent_conn, &conn)) != 0) return rc;
    if ((rc = scs_call(&DRV_OpTable::DRV_AllocStmt, conn, &stmt)) != 0) {
      scs_call(&DRV_OpTable::DRV_Disconnect, conn);
      return rc;
    }
    // Stored only once both handles exist, so a failed statement allocation leaves no half-open
    // state behind.
    v->conn = conn;
    v->stmt = stmt;
  }
  // The user's connection may have been opened again since: its id now.
  ScsRequestView user;
  const uint32_t server_id = scs_view(scs->agent_stmt, &user) ? user.server_id : 0;
  // Eight digits and the terminator fill the nine bytes exactly; an id of 255 gives 000000FF. When
  // the user's statement cannot be viewed, the id is taken as 0.
  snprintf(v->hconn, sizeof v->hconn, "%08X", unsigned(server_id));
  snprintf(v->hcurs, sizeof v->hcurs, "%08X", unsigned(scs->agent_stmt));
  // Rows left from an earlier cursor would make its first fetch compare against old versions and
  // report rows as SQL_ROW_UPDATED. This first statement also shows whether the table exists.
  rc = run(v, "DELETE FROM BRWRVC WHERE HCONN = ? AND HCURS = ?", {v->hconn, v->hcurs});
  // table_missing reads the messages of the auxiliary statement, so it has to run before close_aux
  // frees that statement.
  if (rc && no_table && table_missing(v)) {
    // The caller does without row versions: nothing of this goes to the
    // application.
    *no_table = true;
    close_aux(x);
    return E_ROW_VERSION_TABLE;
  }
  if (rc) {
    // On this path the auxiliary connection stays open, for a later preparation to reuse or
    // RVC_Free to close.
    move_messages(scs, v);
    ScsRequestView r;
    if (scs_view(scs->agent_stmt, &r)) r.err->append_code(r.errors, E_ROW_VERSION_TABLE);
    return E_ROW_VERSION_TABLE;
  }
  return 0;
}

void RVC_Free(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !x->rvc) return;
  RVC *v = x->rvc;
  // The result is ignored: the connection is closed next in any case, and its messages are not
  // passed on to the user.
  if (v->conn) run(v, "DELETE FROM BRWRVC WHERE HCONN = ? AND HCURS = ?", {v->hconn, v->hcurs});
  close_aux(x);
}

int32_t RVC_CheckVersions(ScsRequest *scs, const Dataset *keys, int32_t first, const Dataset *rows,
                          int16_t *status, int32_t n) {
  RVC *v = rvc_of(scs);
  if (!v || !v->conn) return E_GENERAL;
  int32_t rc = 0;
  for (int32_t j = 0; rc == 0 && j < n && j < rows->rows; j++) {
    if (status[j] != SQL_ROW_SUCCESS && status[j] != SQL_ROW_UPDATED) continue;
    char keyver[kDigits + 1], rowver[kDigits + 1], stored[kDigits + 1];
    // With first 10, row 2 of the rowset is matched with key row 12.
    if ((rc = versions(scs, keys, first + j, rows, j, keyver, rowver)) != 0) break;
    int found = 0;
    if ((rc = stored_version(v, keyver, &found, stored)) != 0) break;
    if (!found) {
      // A first delivery just records the version and leaves the status as it was. The values
      // follow the column order of the table, since the INSERT names no columns.
      rc = run(v, "INSERT INTO BRWRVC VALUES ( ?, ?, ?, ? )", {v->hconn, v->hcurs, keyver, rowver});
    } else if (strncmp(stored, rowver, kDigits) != 0) {
      // Changed since the cursor last delivered it.
      status[j] = SQL_ROW_UPDATED;
      rc = run(v, "UPDATE BRWRVC SET ROWVER = ? WHERE HCONN = ? AND HCURS = ? AND KEYVER = ?",
               {rowver, v->hconn, v->hcurs, keyver});
    }
  }
  if (rc) move_messages(scs, v);
  return rc;
}

int32_t RVC_Unchanged(ScsRequest *scs, const ScsRowsetKeys &rk, std::vector<bool> *same,
                      Dataset **rows) {
  RVC *v = rvc_of(scs);
  // Filled before any check, so rows not reached because of a failure read as changed. A negative
  // count gives an empty vector.
  same->assign(size_t(rk.n > 0 ? rk.n : 0), false);
  if (rows) *rows = nullptr;
  if (!v || !v->conn) return E_GENERAL;
  RowBlock *now = nullptr;
  int32_t rc = read_rowset(scs, rk, &now);
  for (int32_t q = 0; rc == 0 && q < rk.n && q < now->rows->rows; q++) {
    if (now->status[q] != SQL_ROW_SUCCESS) continue;  // gone
    char keyver[kDigits + 1], rowver[kDigits + 1], stored[kDigits + 1];
    if ((rc = versions(scs, rk.keys, rk.first + q, now->rows, q, keyver, rowver)) != 0) break;
    int found = 0;
    if ((rc = stored_version(v, keyver, &found, stored)) != 0) break;
    (*same)[size_t(q)] = found && strncmp(stored, rowver, kDigits) == 0;
  }
  if (rc == 0 && rows && now) {
    *rows = now->rows;
    // Ownership passes to the caller; clearing the field keeps RowBlockFree from freeing the
    // Dataset just handed out. After a failure the rows stay with the block and the caller gets
    // null.
    now->rows = nullptr;
  }
  RowBlockFree(&now);
  if (rc) move_messages(scs, v);
  return rc;
}

int32_t RVC_StoreRows(ScsRequest *scs, const ScsRowsetKeys &rk, const std::vector<int32_t> &rows) {
  RVC *v = rvc_of(scs);
  if (!v || !v->conn) return E_GENERAL;
  // Nothing changed means nothing to store, which saves reading the rowset again.
  if (rows.empty()) return 0;
  RowBlock *now = nullptr;
  int32_t rc = read_rowset(scs, rk, &now);
  for (size_t i = 0; rc == 0 && i < rows.size(); i++) {
    const int32_t q = rows[i];
    // Indexes outside the rowset and rows that are gone are passed over without an error; a
    // deleted row keeps its old entry in BRWRVC until the cursor's rows are deleted.
    if (q < 0 || q >= rk.n || q >= now->rows->rows || now->status[q] != SQL_ROW_SUCCESS) continue;
    char keyver[kDigits + 1], rowver[kDigits + 1];
    if ((rc = versions(scs, rk.keys, rk.first + q, now->rows, q, keyver, rowver)) != 0) break;
    // This is an UPDATE with no INSERT to fall back on, so a row whose key version was not stored
    // before does not gain one here.
    rc = run(v, "UPDATE BRWRVC SET ROWVER = ? WHERE HCONN = ? AND HCURS = ? AND KEYVER = ?",
             {rowver, v->hconn, v->hcurs, keyver});
  }
  RowBlockFree(&now);
  if (rc) move_messages(scs, v);
  return rc;
}

int32_t RVC_StoreVersion(ScsRequest *scs, const Dataset *keys, int32_t key_row, const Dataset *rows,
                         int32_t row) {
  RVC *v = rvc_of(scs);
  if (!v || !v->conn) return E_GENERAL;
  char keyver[kDigits + 1], rowver[kDigits + 1];
  // Nothing is read from the server here: the version comes from the values passed in. They must
  // have the form a fetch would give them, or the next RVC_CheckVersions takes the cursor's own
  // change for another user's.
  int32_t rc = versions(scs, keys, key_row, rows, row, keyver, rowver);
  if (rc == 0)
    rc = run(v, "UPDATE BRWRVC SET ROWVER = ? WHERE HCONN = ? AND HCURS = ? AND KEYVER = ?",
             {rowver, v->hconn, v->hcurs, keyver});
  if (rc) move_messages(scs, v);
  return rc;
}
