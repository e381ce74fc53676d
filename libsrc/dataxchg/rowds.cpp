// Row Datasets from bound columns (see rowds.h).
#include "dataxchg/rowds.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/descr.h"
#include "core/objects.h"
#include "dataxchg/appbuf.h"
#include "dataxchg/bindings.h"
#include "dataxchg/ctypes.h"
#include "dataxchg/dataatexec.h"
#include "dataxchg/paramds.h"
#include "dataxchg/stmtdx.h"
#include "util/errcodes.h"

namespace {

// Shortest text cell a row Dataset gives a column (before the terminator).
constexpr uint32_t kMinTextWidth = 16;

bool at_exec(SQLLEN len) { return len == SQL_DATA_AT_EXEC || len <= SQL_LEN_DATA_AT_EXEC_OFFSET; }

SQLLEN len_step(SQLLEN bind_type) {
  return bind_type != SQL_BIND_BY_COLUMN ? bind_type : SQLLEN(sizeof(SQLLEN));
}

// The C type a binding delivers and takes values in.
int16_t value_ctype(Stmt *stmt, const ColBinding *b) {
  if (b->ctype != SQL_C_DEFAULT) return b->ctype;
  const ColDesc *d = StmtGetColDesc(stmt, b->column);
  const int32_t version = stmt->conn && stmt->conn->envr ? stmt->conn->envr->odbc_version : 3;
  return d ? DefaultCType(d->sql_type, version) : SQL_C_CHAR;
}

SQLLEN value_step(const ColBinding *b, SQLLEN bind_type) {
  if (bind_type != SQL_BIND_BY_COLUMN) return bind_type;
  if (b->bufLen > 0) return b->bufLen;
  const int32_t fixed = CTypeSize(b->ctype);
  return fixed > 0 ? fixed : 0;
}

// What a binding holds for one row.
struct RowValue {
  SQLLEN length;      // the length/indicator as bound (buffer length without one)
  SQLLEN indicator;   // 0 without an indicator pointer
  const char *value;  // data address or gathered pieces; null for none
  SQLLEN bytes;       // the value's length in bytes (0 for NULL or none)
  bool null;
  bool piece;    // the value was sent at execution (gathered pieces)
  bool pending;  // the value is sent at execution to the agent itself
  // The length is none (neither a length nor an indicator), or reaches
  // beyond the buffer bound for the value: refused as a parameter's is,
  // and nothing of the buffer read.
  bool refused;
};

size_t text_bytes(const char *p, int16_t ctype, SQLLEN limit) {
  if (ctype == SQL_C_WCHAR) {
    size_t n = 0;
    for (;; n += 2) {
      if (limit > 0 && SQLLEN(n + 2) > limit) break;
      if (!p[n] && !p[n + 1]) break;
    }
    return n;
  }
  return limit > 0 ? strnlen(p, size_t(limit)) : std::strlen(p);
}

// agent_collects: a value sent at execution is the agent's to collect
// (pending), not the gathered pieces.
RowValue read_row(const ColBinding *b, int16_t ctype, uint32_t row, SQLLEN bind_type,
                  bool agent_collects = false) {
  RowValue v{};
  const SQLLEN ls = SQLLEN(row) * len_step(bind_type);
  v.length = b->octetLen ? LoadLen(LenAt(b->octetLen, ls)) : b->bufLen;
  v.indicator = b->indicator ? LoadLen(LenAt(b->indicator, ls)) : 0;
  if (v.indicator == SQL_NULL_DATA || (b->octetLen && v.length == SQL_NULL_DATA)) {
    v.null = true;
    return v;
  }
  if (at_exec(v.length) && agent_collects) {
    v.pending = true;
    return v;
  }
  if (at_exec(v.length)) {
    // The value sent with SQLPutData: gathered in the row's piece buffer.
    if (!b->pieces || row >= b->rowCount) return v;
    const SQLLEN n = b->pieceLens[row];
    if (n == SQL_NULL_DATA) {
      v.null = true;
      return v;
    }
    v.value = static_cast<const char *>(b->pieces[row]);
    v.bytes = v.value && n > 0 ? n : 0;
    v.piece = true;
    return v;
  }
  if (!b->data) return v;
  // A row that leaves the column alone has no value for it.
  if (b->octetLen && v.length == SQL_COLUMN_IGNORE) return v;
  if (v.length != SQL_NTS && CheckValueLength(ctype, v.length, b->bufLen)) {
    v.refused = true;
    return v;
  }
  v.value = static_cast<const char *>(b->data) + SQLLEN(row) * value_step(b, bind_type);
  const bool text = ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR;
  if (v.length == SQL_NTS || (text && !b->octetLen)) {
    // Text bound without a length is terminated within its buffer.
    v.bytes = SQLLEN(text_bytes(v.value, ctype, b->bufLen));
  } else if (v.length < 0) {
    // A C type of fixed size, which ignores the length.
    v.bytes = b->bufLen > 0 ? b->bufLen : 0;
  } else {
    v.bytes = v.length;
  }
  return v;
}

// The row-operation array applies to operations on every row of the rowset.
bool ignored_row(const Stmt *stmt, bool all_rows, uint32_t i) {
  if (!all_rows) return false;
  const SQLUSMALLINT *ops = stmt->ard ? stmt->ard->array_status : nullptr;
  if (ops && ops[i] == SQL_ROW_IGNORE) return true;
  // A change of every row of the rowset passes over the rows it does not
  // have (past the end of a short rowset) and the rows deleted.
  if (stmt->scs.setpos_op == SQL_ADD || !stmt->scs.rowset) return false;
  const int16_t st = SCS_RowStatusGet(stmt->scs.rowset, int32_t(i + 1));
  return st == SQL_ROW_NOROW || st == SQL_ROW_DELETED;
}

// Whether the binding's length for row `row` is SQL_COLUMN_IGNORE.
bool column_ignored(const Stmt *stmt, const ColBinding *b, uint32_t row) {
  return b->octetLen &&
         LoadLen(LenAt(b->octetLen, SQLLEN(row) * len_step(stmt->bind_type))) == SQL_COLUMN_IGNORE;
}

// 1 the result column may be written, 0 not (the bookmark column, a
// read-only column); negative: minus the error code.
int writable(Stmt *stmt, const ColBinding *b) {
  if (b->column == 0) return 0;
  const ColDesc *d = StmtGetColDesc(stmt, b->column);
  if (!d) return -E_GENERAL;
  return ((d->flags >> 4) & 0xF) == SQL_ATTR_READONLY + 1 ? 0 : 1;
}

// 1 takes part, 0 does not; negative: minus the error code.
int updatable(Stmt *stmt, const ColBinding *b, uint32_t first_row) {
  if (b->column == 0) return 0;
  if (column_ignored(stmt, b, first_row)) return 0;
  return writable(stmt, b);
}

// A positioned update of every row: the column takes part when a row the
// update acts on sets it (its length is not SQL_COLUMN_IGNORE); the rows
// that leave it alone get DS_SKIP_IND.
int updated_by_some_row(Stmt *stmt, const ColBinding *b, uint32_t rows) {
  const int w = writable(stmt, b);
  if (w <= 0) return w;
  for (uint32_t i = 0; i < rows; ++i)
    if (!ignored_row(stmt, true, i) && !column_ignored(stmt, b, i)) return 1;
  return 0;
}

// Cell type and width of one column of a row Dataset.
struct ColumnPlan {
  const ColBinding *b = nullptr;
  int16_t ctype = SQL_C_CHAR;
  uint32_t type = DS_CHAR, width = 0;
  bool agent_collects = false;  // for an agent that collects values sent at execution
  bool skips = false;           // a row whose length is SQL_COLUMN_IGNORE leaves the column alone
  bool hex = false;             // text for a binary column: hexadecimal digits, sent as their bytes
  bool fixed = false;           // a C type of fixed size, written as a parameter's is
  bool temporal = false;        // text for a date or time column, as `dates` lays it out
  bool structure = false;       // a date, time or timestamp structure, as `structs` lays it out
  TemporalTextColumn dates;
  TemporalStructColumn structs;
};

// The digits of a fraction a date or time column keeps.
int column_digits(const ColDesc *d) { return FractionDigits(d->sql_type, d->precision, d->scale); }

// The bytes at hand of a value of a C type of fixed size: all of its type,
// or what arrived of a value gathered in pieces.
SQLLEN fixed_bytes(int16_t ctype, const RowValue &v) {
  return v.piece ? v.bytes : SQLLEN(CTypeSize(ctype));
}

ColumnPlan plan_column(Stmt *stmt, const ColBinding *b, uint32_t first, uint32_t rows,
                       bool all_rows, bool agent_collects = false, bool skips = false) {
  ColumnPlan p;
  p.b = b;
  p.ctype = value_ctype(stmt, b);
  p.agent_collects = agent_collects;
  p.skips = skips;
  const SQLLEN bind_type = stmt->bind_type;
  const ColDesc *d = StmtGetColDesc(stmt, b->column);
  uint32_t fixed = 0;
  const uint32_t t = CTypeToDsType(p.ctype, &fixed);
  if (fixed) {
    p.type = t;
    p.width = fixed;
    p.fixed = true;
    // A date, time or timestamp structure is checked and laid out as a
    // parameter's of the column's type is.
    p.structure = d && TemporalStructColumn::Applies(p.ctype);
    if (!p.structure) return p;
    p.structs = TemporalStructColumn(p.ctype, d->sql_type, column_digits(d));
    for (uint32_t i = 0; i < rows; ++i) {
      if (ignored_row(stmt, all_rows, i) || (skips && column_ignored(stmt, b, first + i))) continue;
      RowValue v = read_row(b, p.ctype, first + i, bind_type, agent_collects);
      if (v.null || v.pending || v.refused || !v.value) continue;
      p.structs.Note(reinterpret_cast<const unsigned char *>(v.value), fixed_bytes(p.ctype, v));
    }
    p.structs.Layout(&p.type, &p.width);
    return p;
  }
  // Text for a binary column is its bytes in hexadecimal digits, as a
  // parameter's is.
  p.hex = (p.ctype == SQL_C_CHAR || p.ctype == SQL_C_WCHAR) && d && SqlTypeIsBinary(d->sql_type);
  if (p.ctype == SQL_C_BINARY || p.hex) {
    p.type = DS_LONGBINARY;
    p.width = sizeof(DsLongCell);
    return p;
  }
  const uint32_t measured = agent_collects ? BoundValueMaxLength2(b, first, rows, bind_type)
                                           : BoundValueMaxLength(b, first, rows, bind_type);
  SQLLEN longest = measured;
  const bool text = p.ctype == SQL_C_CHAR || p.ctype == SQL_C_WCHAR;
  // Text for a date or time column is read as a parameter's is (the
  // column's description gives its type and the digits of its fraction);
  // the agent of values sent at execution takes text as it is.
  p.temporal = text && !agent_collects && d && TemporalTextColumn::Applies(p.ctype, d->sql_type);
  if (p.temporal) p.dates = TemporalTextColumn(p.ctype, d->sql_type, column_digits(d));
  // A value with a zero character in it keeps its length, as a parameter's
  // does: the column's cells are counted.
  bool zero = false;
  for (uint32_t i = 0; text && i < rows; ++i) {
    if (ignored_row(stmt, all_rows, i) || (skips && column_ignored(stmt, b, first + i))) continue;
    RowValue v = read_row(b, p.ctype, first + i, bind_type, agent_collects);
    if (v.null || v.pending || v.refused) continue;  // an empty value is noted as one
    const unsigned char *value = reinterpret_cast<const unsigned char *>(v.value);
    bool has_zero = false;
    CheckTextValue(p.ctype, value, v.bytes, false, &has_zero);
    zero = zero || has_zero;
    if (p.temporal) p.dates.Note(value, v.bytes);
  }
  if (p.temporal && p.dates.Layout(zero, &longest, &p.type, &p.width)) return p;
  if (zero) {
    CountedTextCell(p.ctype, longest, &p.type, &p.width);
    return p;
  }
  // Terminated cells as long as the longest value (for the agent of values
  // sent at execution; else at least kMinTextWidth) and a terminator.
  if (longest < SQLLEN(kMinTextWidth) && !agent_collects) longest = kMinTextWidth;
  p.type = p.ctype == SQL_C_WCHAR ? DS_WCHAR : DS_CHAR;
  p.width = uint32_t(longest) + (p.ctype == SQL_C_WCHAR ? 2 : 1);
  return p;
}

// Stores row `src` of the binding into Dataset row `i` of column `c`.
int32_t store_cell(const ColumnPlan &p, DsColumn *c, int32_t i, uint32_t src, SQLLEN bind_type,
                   bool empty_at_exec, bool utf8_text) {
  // A structure of a kind the column's type takes no conversion from is
  // refused whatever the value, as a parameter's binding is.
  if (p.structure) {
    if (int32_t code = p.structs.BindingCode()) {
      c->indicators[i] = ds_refused_ind(code);
      return 0;
    }
  }
  RowValue v = read_row(p.b, p.ctype, src, bind_type, p.agent_collects);
  if (v.null) return 0;  // fresh rows are NULL
  if (v.pending) {
    c->indicators[i] = DS_PENDING_IND;  // the agent asks for it
    return 0;
  }
  if (v.refused) {
    c->indicators[i] = ds_refused_ind(E_INVALID_LENGTH);
    return 0;
  }
  if (!v.value) {
    // A value sent at execution for which nothing arrived. A date or time
    // is an empty value or NULL as a parameter's is, and an empty text is
    // checked as one; any other value is empty for SQLSetPos, and for an
    // update by bookmark with the length -100 alone.
    const bool dated = p.temporal || p.structure;
    const bool empty =
        at_exec(v.length) && (dated ? AtExecNothingIsEmpty(v.length)
                                    : empty_at_exec || v.length == SQL_LEN_DATA_AT_EXEC(0));
    if (!empty) return 0;
    const int32_t code = p.temporal ? p.dates.Check(nullptr, 0) : 0;
    c->indicators[i] = code ? ds_refused_ind(code) : int16_t(0);
    return 0;
  }
  // Text goes through the checks a parameter's does: a value refused is
  // marked with its code, and nothing is sent for its row.
  if (int32_t code = CheckTextValue(p.ctype, reinterpret_cast<const unsigned char *>(v.value),
                                    v.bytes, utf8_text, nullptr)) {
    c->indicators[i] = ds_refused_ind(code);
    return 0;
  }
  if (p.hex && !HexTextOk(p.ctype, reinterpret_cast<const unsigned char *>(v.value), v.bytes)) {
    c->indicators[i] = ds_refused_ind(E_CAST_VALUE);
    return 0;
  }
  if (p.temporal) {
    if (int32_t code = p.dates.Check(reinterpret_cast<const unsigned char *>(v.value), v.bytes)) {
      c->indicators[i] = ds_refused_ind(code);
      return 0;
    }
  }
  if (p.structure) {
    if (int32_t code = p.structs.Check(reinterpret_cast<const unsigned char *>(v.value),
                                       fixed_bytes(p.ctype, v))) {
      c->indicators[i] = ds_refused_ind(code);
      return 0;
    }
  }
  char *cell = ds_cell(c, i);
  c->indicators[i] = 0;
  if (p.hex) {
    // A heap block of the bytes, as for SQL_C_BINARY.
    const SQLLEN n = (p.ctype == SQL_C_WCHAR ? v.bytes / 2 : v.bytes) / 2;
    void *copy = nullptr;
    if (n > 0) {
      if (n > INT32_MAX || !(copy = ds_long_alloc(size_t(n)))) return E_NO_MEMORY;
      HexTextToBytes(p.ctype, reinterpret_cast<const unsigned char *>(v.value), v.bytes,
                     static_cast<unsigned char *>(copy), n);
    }
    ds_long_set(cell, int32_t(n), copy);
    return 0;
  }
  if (p.temporal && p.dates.Put(c, reinterpret_cast<unsigned char *>(cell),
                                reinterpret_cast<const unsigned char *>(v.value), v.bytes))
    return 0;
  if (p.structure) {
    p.structs.Put(c, reinterpret_cast<unsigned char *>(cell),
                  reinterpret_cast<const unsigned char *>(v.value), fixed_bytes(p.ctype, v));
    return 0;
  }
  if (p.fixed) {
    // A value gathered in pieces may be shorter than its type.
    PutFixedCell(p.ctype, c, reinterpret_cast<unsigned char *>(cell),
                 reinterpret_cast<const unsigned char *>(v.value), fixed_bytes(p.ctype, v));
    return 0;
  }
  switch (p.ctype) {
    case SQL_C_BINARY: {
      void *copy = nullptr;
      if (v.bytes > 0) {
        if (v.bytes > INT32_MAX || !(copy = ds_long_alloc(size_t(v.bytes)))) return E_NO_MEMORY;
        std::memcpy(copy, v.value, size_t(v.bytes));
      }
      ds_long_set(cell, int32_t(v.bytes), copy);
      return 0;
    }
    default: break;
  }
  if (p.ctype == SQL_C_CHAR || p.ctype == SQL_C_WCHAR) {
    // Terminated cells have room for the value and its terminator.
    PutTextCell(c, reinterpret_cast<unsigned char *>(cell),
                reinterpret_cast<const unsigned char *>(v.value), v.bytes);
    return 0;
  }
  // An unknown C type as text.
  const size_t n = size_t(v.bytes) < c->width - 1 ? size_t(v.bytes) : c->width - 1;
  std::memcpy(cell, v.value, n);
  return 0;
}

// Builds the Dataset of the planned columns over rows first .. first +
// rows - 1.
int32_t build(Stmt *stmt, const std::vector<ColumnPlan> &plans, uint32_t first, uint32_t rows,
              bool all_rows, bool empty_at_exec, Dataset *ds) {
  ds_release(ds);
  if (int rc = ds_init(ds, uint16_t(plans.size()))) return rc;
  ds->columns = uint16_t(plans.size());
  for (size_t j = 0; j < plans.size(); ++j) {
    ds->column[j].type = plans[j].type;
    ds->column[j].width = plans[j].width;
  }
  if (int rc = ds_alloc_rows(ds, int32_t(rows))) return rc;
  ds->rows = int32_t(rows);
  const bool utf8_text = NarrowTextIsUtf8();
  for (size_t j = 0; j < plans.size(); ++j) {
    DsColumn *c = &ds->column[j];
    for (uint32_t i = 0; i < rows; ++i) {
      if (ignored_row(stmt, all_rows, i)) {
        c->indicators[i] = DS_IGNORE_IND;
        continue;
      }
      if (plans[j].skips && column_ignored(stmt, plans[j].b, first + i)) {
        c->indicators[i] = DS_SKIP_IND;
        continue;
      }
      if (int32_t rc = store_cell(plans[j], c, int32_t(i), first + i, stmt->bind_type,
                                  empty_at_exec, utf8_text))
        return rc;
    }
  }
  return 0;
}

}  // namespace

uint32_t BoundValueLength(const ColBinding *b, uint32_t row, SQLLEN bind_type) {
  RowValue v = read_row(b, b->ctype, row, bind_type);
  if (v.null || v.refused || !v.value || v.bytes <= 0) return 0;
  return v.bytes > SQLLEN(UINT32_MAX) ? UINT32_MAX : uint32_t(v.bytes);
}

uint32_t BoundValueMaxLength(const ColBinding *b, uint32_t first, uint32_t rows, SQLLEN bind_type) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint32_t n = BoundValueLength(b, first + i, bind_type);
    if (n > m) m = n;
  }
  return m;
}

uint32_t BoundValueLength2(const ColBinding *b, uint32_t row, SQLLEN bind_type) {
  RowValue v = read_row(b, b->ctype, row, bind_type, true);
  if (v.null || v.pending || v.refused || !v.value || v.bytes <= 0) return 0;
  return v.bytes > SQLLEN(UINT32_MAX) ? UINT32_MAX : uint32_t(v.bytes);
}

uint32_t BoundValueMaxLength2(const ColBinding *b, uint32_t first, uint32_t rows,
                              SQLLEN bind_type) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint32_t n = BoundValueLength2(b, first + i, bind_type);
    if (n > m) m = n;
  }
  return m;
}

namespace {

int32_t bound_cols_dataset(Stmt *stmt, int32_t row_arg, Dataset *ds, uint16_t **list,
                           uint16_t *count, bool agent_collects) {
  stmt->dae_state = DAE_NONE;
  *list = nullptr;
  *count = 0;
  const bool all = row_arg == SCS_POS_ALL;
  const uint32_t rows = all ? uint32_t(stmt->scs.rowset_size > 0 ? stmt->scs.rowset_size : 1) : 1;
  const uint32_t first = all ? 0 : uint32_t(row_arg - 1);
  // Every row of an update or an add sets the columns of its own choice: a
  // column takes part when some row sets it, and each row leaves alone the
  // columns it marks SQL_COLUMN_IGNORE (a row added takes the column's
  // default).
  const bool per_row = all && (stmt->scs.setpos_op == SQL_UPDATE || stmt->scs.setpos_op == SQL_ADD);
  std::vector<ColumnPlan> plans;
  for (BoundCol *n = stmt->bound_cols; n; n = n->next) {
    const int u = per_row ? updated_by_some_row(stmt, &n->b, rows) : updatable(stmt, &n->b, first);
    if (u < 0) return -u;
    if (u) plans.push_back(plan_column(stmt, &n->b, first, rows, all, agent_collects, per_row));
  }
  uint16_t *l = static_cast<uint16_t *>(std::malloc((plans.size() + 1) * sizeof(uint16_t)));
  if (!l) return E_NO_MEMORY;
  for (size_t j = 0; j < plans.size(); ++j) l[j] = plans[j].b->column;
  *list = l;
  *count = uint16_t(plans.size());
  return build(stmt, plans, first, rows, all, true, ds);
}

}  // namespace

int32_t BoundColsToDataset(Stmt *stmt, int32_t row_arg, Dataset *ds, uint16_t **list,
                           uint16_t *count) {
  return bound_cols_dataset(stmt, row_arg, ds, list, count, false);
}

int32_t BoundColsToDataset2(Stmt *stmt, int32_t row_arg, Dataset *ds, uint16_t **list,
                            uint16_t *count) {
  return bound_cols_dataset(stmt, row_arg, ds, list, count, true);
}

int32_t BulkAddDataset(Stmt *stmt, const uint16_t *list, uint16_t count, Dataset *ds) {
  stmt->dae_state = DAE_NONE;
  const uint64_t size = stmt->ard ? stmt->ard->array_size : 1;
  const uint32_t rows = uint32_t(size > 0xFFFF ? 0xFFFF : size);
  std::vector<ColumnPlan> plans;
  uint16_t next = 0;
  for (BoundCol *n = stmt->bound_cols; n && next < count; n = n->next) {
    if (n->b.column != list[next]) continue;
    plans.push_back(plan_column(stmt, &n->b, 0, rows < 2 ? 1 : rows, false, false, true));
    ++next;
  }
  if (next < count) return E_GENERAL;  // a listed column is no longer bound
  return build(stmt, plans, 0, rows, false, false, ds);
}

int32_t DeleteRowsDataset(Stmt *stmt, int32_t row_arg, Dataset **out) {
  if (!out) return E_GENERAL;
  *out = nullptr;
  const bool all = row_arg == SCS_POS_ALL;
  const int32_t rows = all ? (stmt->scs.rowset_size > 0 ? stmt->scs.rowset_size : 1) : 1;
  Dataset *ds = static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)));
  if (!ds) return E_NO_MEMORY;
  if (ds_init(ds, 1) != 0) {
    std::free(ds);
    return E_NO_MEMORY;
  }
  ds->columns = 1;
  ds->column[0].type = DS_BIT;
  ds->column[0].width = 1;
  if (ds_alloc_rows(ds, rows) != 0) {
    DatasetFree(&ds);
    return E_NO_MEMORY;
  }
  ds->rows = rows;
  for (int32_t i = 0; i < rows; ++i)
    if (ignored_row(stmt, all, uint32_t(i))) ds->column[0].indicators[i] = DS_IGNORE_IND;
  *out = ds;
  return 0;
}

int32_t UpdatableBoundCols(Stmt *stmt, uint16_t **list, uint16_t *count) {
  *list = nullptr;
  *count = 0;
  if (!stmt->ard || stmt->ard->count < 1) return E_GENERAL;
  // Every row sets the columns of its own choice: a column takes part when
  // some row does not mark it SQL_COLUMN_IGNORE.
  const uint64_t size = stmt->ard->array_size > 0 ? stmt->ard->array_size : 1;
  const uint32_t rows = uint32_t(size > 0xFFFF ? 0xFFFF : size);
  std::vector<uint16_t> cols;
  for (BoundCol *n = stmt->bound_cols; n; n = n->next) {
    int u = writable(stmt, &n->b);
    if (u < 0) return -u;
    if (u) {
      u = 0;
      for (uint32_t i = 0; i < rows && !u; ++i) u = column_ignored(stmt, &n->b, i) ? 0 : 1;
    }
    if (u) cols.push_back(n->b.column);
  }
  // A list even when empty: the values asked for at execution are those of
  // the listed columns alone.
  uint16_t *l = static_cast<uint16_t *>(std::malloc((cols.size() + 1) * sizeof(uint16_t)));
  if (!l) return E_NO_MEMORY;
  if (!cols.empty()) std::memcpy(l, cols.data(), cols.size() * sizeof(uint16_t));
  *list = l;
  *count = uint16_t(cols.size());
  return 0;
}

void DatasetFree(Dataset **ds) {
  if (!ds || !*ds) return;
  ds_release(*ds);
  std::free(*ds);
  *ds = nullptr;
}
