// Descriptor fields, records and copies (see api_desc.h).
#include "core/api_desc.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "core/api_stmtattr.h"
#include "core/api_typeinfo.h"
#include "core/descr.h"
#include "core/errors.h"
#include "core/trace.h"
#include "dataxchg/bindings.h"
#include "dataxchg/ctypes.h"
#include "dataxchg/stmtdx.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/utf.h"

namespace {

// What a descriptor is to a read: explicit, implicit ARD, implicit APD,
// IRD or IPD.
enum Kind { K_E, K_A, K_P, K_R, K_I };

// The allocation is tested before the type, because an explicit descriptor answers from its own
// records whatever role a statement gives it.
Kind kind_of(const Descr *d) {
  if (d->alloc == DESC_ALLOC_USER) return K_E;
  switch (d->type) {
    case DESC_ARD: return K_A;
    case DESC_APD: return K_P;
    case DESC_IRD: return K_R;
    default: return K_I;
  }
}

// ---------------------------------------------------------------------
// The statement's bindings as the implicit ARD and APD see them.

struct ColView {
  int16_t c_type;
  void *data;
  int64_t buflen;
  // These two are the application's own addresses. A read hands them back through outptr and does
  // not look at what they point to.
  SQLLEN *octet;
  SQLLEN *ind;
};

// A copy of one parameter's binding, taken for a single read. It mixes the C side (c_type, c_size,
// buflen, pointers), which the APD reports, with the SQL side, of which the IPD read takes the
// direction in io.
struct ParView {
  int16_t c_type;
  int64_t c_size;  // default size of the C type
  int16_t sql_type;
  uint64_t col_size;
  int16_t digits;
  void *data;
  SQLLEN *octet;
  SQLLEN *ind;
  int64_t buflen;
  int16_t io;
};

// The binding of column n, when the column is bound.
bool bound_col(Stmt *s, int n, ColView *v) {
  // The range is tested before the cast, since 65537 would otherwise wrap to 1 and find the wrong
  // column. Column 0 is allowed: it is the bookmark column.
  const ColBinding *b = s && n >= 0 && n <= 0xFFFF ? StmtFindBoundCol(uint16_t(n), s) : nullptr;
  // A binding without a data pointer counts as unbound, and the read then falls back to the ARD's
  // record.
  if (!b || !b->data) return false;
  *v = ColView{b->ctype, b->data, int64_t(b->bufLen), b->octetLen, b->indicator};
  return true;
}

// The binding of parameter n, when there is one.
ParamBinding *param_slot(Stmt *s, int n) {
  if (!s || n < 1 || n > MAX_PARAM_NUMBER) return nullptr;
  ParamBinding *p = StmtGetParam(uint16_t(n), s);
  // A slot whose number is 0 is not in use and is treated like a missing one.
  return p && p->number ? p : nullptr;
}

// Unlike bound_col, this accepts a binding whose data pointer is null. A parameter that
// par_unbind_data has detached therefore still reports its types and sizes from the binding.
bool param_binding(Stmt *s, int n, ParView *v) {
  const ParamBinding *p = param_slot(s, n);
  if (!p) return false;
  *v = ParView{p->ctype,
               int64_t(p->default_len),
               p->sql_type,
               uint64_t(p->column_size),
               p->decimal_digits,
               p->data,
               p->length,
               p->indicator,
               int64_t(p->buffer_len),
               p->param_type};
  return true;
}

// Changes carried into the bindings.
void col_unbind_data(Stmt *s, int n) {
  if (s && n >= 0 && n <= 0xFFFF) StmtBindColRemove(s, uint16_t(n));
}
// Removing a binding changes the list being walked, so the walk starts again from the head after
// each removal and ends with a pass that removes nothing. With columns 1, 3 and 5 bound and n = 2,
// one pass removes a column, the next removes the other, and the third finds just column 1. The
// statement must not be null.
void col_unbind_above(Stmt *s, int n) {
  for (bool again = true; again;) {
    again = false;
    for (BoundCol *b = s->bound_cols; b; b = b->next) {
      if (b->b.column > n) {
        StmtBindColRemove(s, b->b.column);
        again = true;
        break;
      }
    }
  }
}
// Patches a live binding in place, without binding again. For an unbound column nothing happens
// here; the pointer stays in the record, where a later bind can find it.
void col_set_octet_ptr(Stmt *s, int n, SQLLEN *p) {
  if (ColBinding *b = StmtFindBoundCol(uint16_t(n), s)) b->octetLen = p;
}
void col_set_ind_ptr(Stmt *s, int n, SQLLEN *p) {
  if (ColBinding *b = StmtFindBoundCol(uint16_t(n), s)) b->indicator = p;
}
// Binds column n from record n of the ARD in use.
int32_t col_bind(Stmt *s, Descr *ard, int n) {
  // Column 0, the bookmark, is accepted here, while par_bind starts at 1.
  if (n < 0 || n > 0xFFFF) return E_BAD_DESC_INDEX;
  return StmtApplyARDRec(s, ard, uint16_t(n));
}
// Clears the data pointer but keeps the slot, so the parameter's types, size and direction
// survive. This differs from a column, whose binding is removed outright.
void par_unbind_data(Stmt *s, int n) {
  if (ParamBinding *p = param_slot(s, n)) p->data = nullptr;
}
void par_set_octet_ptr(Stmt *s, int n, SQLLEN *v) {
  if (ParamBinding *p = param_slot(s, n)) p->length = v;
}
void par_set_ind_ptr(Stmt *s, int n, SQLLEN *v) {
  if (ParamBinding *p = param_slot(s, n)) p->indicator = v;
}
// The agent's row of a parameter changed: it is sent again.
void par_info_changed(Stmt *s, int n, const ParamBinding *p) {
  // param_info is counted from 0 and parameters from 1, so parameter 3 is row 2. A statement with
  // no rows yet, or too few, skips the copy.
  if (s->param_info && n <= s->param_capacity) {
    DRV_ParamInfo &i = s->param_info[n - 1];
    i.sql_type = p->sql_type;
    i.column_size = int32_t(p->column_size);
    i.decimal_digits = p->decimal_digits;
    i.io_type = p->param_type;
  }
  // Cleared even when no row was updated, so that the description is not taken as already sent.
  s->flags &= uint16_t(~STMT_DESC_SENT);
}
// The binding is changed first and the agent's row is then copied from it, an order the three
// setters below share. Without a binding neither changes, and the new value lives in the IPD
// record alone.
void par_set_sql_type(Stmt *s, int n, int16_t t) {
  if (ParamBinding *p = param_slot(s, n)) {
    p->sql_type = t;
    par_info_changed(s, n, p);
  }
}
void par_set_col_size(Stmt *s, int n, uint64_t size) {
  if (ParamBinding *p = param_slot(s, n)) {
    // The binding keeps the full size; par_info_changed narrows it to 32 bits for the agent's row.
    p->column_size = SQLULEN(size);
    par_info_changed(s, n, p);
  }
}
void par_set_digits(Stmt *s, int n, int16_t digits) {
  if (ParamBinding *p = param_slot(s, n)) {
    p->decimal_digits = digits;
    par_info_changed(s, n, p);
  }
}
void par_set_io(Stmt *s, int n, int16_t io) {
  if (ParamBinding *p = param_slot(s, n)) {
    p->param_type = io;
    par_info_changed(s, n, p);
  }
}
// Binds parameter n from record n of the APD in use and of the IPD.
SQLRETURN par_bind(Stmt *s, Descr *apd, int n) {
  // Checked before the cast to 16 bits, which could turn a number out of range into a valid one.
  // Failures are left on the statement, from where set_work copies them to the descriptor.
  if (n < 1 || n > MAX_PARAM_NUMBER) {
    s->error = E_BAD_DESC_INDEX;
    return SQL_ERROR;
  }
  int32_t rc = StmtApplyAPDRec(s, apd, uint16_t(n));
  if (rc) {
    s->error = rc;
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

// ---------------------------------------------------------------------
// Types.

bool in(int32_t t, int32_t lo, int32_t hi) { return t >= lo && t <= hi; }

// The type ranges below rely on ODBC's numbering.
static_assert(SQL_C_UTINYINT == -28 && SQL_C_UBIGINT == -27 && SQL_C_STINYINT == -26 &&
                  SQL_C_SBIGINT == -25,
              "the signed and unsigned tiny and big integer C types are -28 to -25");
static_assert(SQL_C_ULONG == -18 && SQL_C_USHORT == -17 && SQL_C_SLONG == -16 &&
                  SQL_C_SSHORT == -15,
              "the signed and unsigned long and short C types are -18 to -15");
static_assert(SQL_BIT == -7 && SQL_TINYINT == -6 && SQL_BIGINT == -5 && SQL_LONGVARBINARY == -4 &&
                  SQL_VARBINARY == -3 && SQL_BINARY == -2,
              "BIT to BINARY are -7 to -2");
static_assert(SQL_NUMERIC == 2 && SQL_DECIMAL == 3 && SQL_INTEGER == 4 && SQL_SMALLINT == 5 &&
                  SQL_FLOAT == 6 && SQL_REAL == 7 && SQL_DOUBLE == 8 && SQL_DATE == 9 &&
                  SQL_TIME == 10 && SQL_TIMESTAMP == 11,
              "NUMERIC to TIMESTAMP are 2 to 11");
static_assert(SQL_TYPE_TIME - SQL_TIME == SQL_TYPE_DATE - SQL_DATE &&
                  SQL_TYPE_TIMESTAMP - SQL_TIMESTAMP == SQL_TYPE_DATE - SQL_DATE,
              "an ODBC 3 date or time type is its ODBC 2 type moved by one distance");
static_assert(SQL_TYPE_DATE - SQL_CODE_DATE == SQL_TYPE_TIME - SQL_CODE_TIME &&
                  SQL_TYPE_TIMESTAMP - SQL_CODE_TIMESTAMP == SQL_TYPE_DATE - SQL_CODE_DATE,
              "a date or time type is its interval code moved by one distance");
static_assert(SQL_INTERVAL_MINUTE_TO_SECOND - SQL_INTERVAL_YEAR ==
                  SQL_CODE_MINUTE_TO_SECOND - SQL_CODE_YEAR,
              "an interval type is its interval code moved by one distance");
// 91 - 9 = 82, so SQL_TIME (10) becomes SQL_TYPE_TIME (92) and SQL_TIMESTAMP (11) becomes
// SQL_TYPE_TIMESTAMP (93).
constexpr int32_t kOdbc3DateShift = SQL_TYPE_DATE - SQL_DATE;
// 101 - 1 = 100, so the code 13 of MINUTE TO SECOND stands for type 113, and the type gives the
// code back by subtraction.
constexpr int32_t kIntervalShift = SQL_INTERVAL_YEAR - SQL_CODE_YEAR;

bool interval_type(int32_t t) { return in(t, SQL_INTERVAL_YEAR, SQL_INTERVAL_MINUTE_TO_SECOND); }

// Folds a concise type into the verbose one that SQL_DESC_TYPE reports: 93 gives SQL_DATETIME and
// 113 gives SQL_INTERVAL. Types of neither family are their own verbose type.
int32_t verbose_of(int32_t t) {
  if (in(t, SQL_DATE, SQL_TIMESTAMP) || in(t, SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP))
    return SQL_DATETIME;
  if (interval_type(t)) return SQL_INTERVAL;
  return t;
}

// The counterpart of verbose_of: it keeps the part that folding loses. 93 gives
// SQL_CODE_TIMESTAMP, 113 gives 13, and a type that is neither a date, a time nor an interval
// gives 0.
int16_t interval_code_of(int32_t t) {
  if (t == SQL_DATE || t == SQL_TYPE_DATE) return SQL_CODE_DATE;
  if (t == SQL_TIME || t == SQL_TYPE_TIME) return SQL_CODE_TIME;
  if (t == SQL_TIMESTAMP || t == SQL_TYPE_TIMESTAMP) return SQL_CODE_TIMESTAMP;
  if (interval_type(t)) return int16_t(t - kIntervalShift);
  return 0;
}

// The three groups here do not overlap and choose how SQL_DESC_LENGTH is worked out. SQL_BINARY
// and SQL_VARBINARY count as fixed although their length varies, because no terminator has to be
// taken off; SQL_LONGVARBINARY belongs to long_group.
bool fixed_group(int32_t t) {
  return in(t, SQL_C_UTINYINT, SQL_C_SBIGINT) || in(t, SQL_C_ULONG, SQL_C_SSHORT) ||
         in(t, SQL_BIT, SQL_BIGINT) || t == SQL_VARBINARY || t == SQL_BINARY ||
         in(t, SQL_NUMERIC, SQL_TIMESTAMP) || in(t, SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP) ||
         interval_type(t);
}
bool char_group(int32_t t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR;
}
bool long_group(int32_t t) {
  return t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY || t == SQL_WLONGVARCHAR;
}

// SQL_DESC_OCTET_LENGTH of a type whose record holds n octets: 0 for a
// type without a size.
int64_t octet_of(int32_t t, int64_t n) {
  const int64_t octets = coldesc_type_octets(t, n);
  return octets < 0 ? 0 : octets;
}

// The radix tells how to read the precision: 10 means decimal digits, 2 means bits, which fits the
// 53 and 24 that apply_concise stores for SQL_FLOAT and SQL_REAL. SQL_BIT has no precision to
// count and gets 0.
int32_t radix_of(int32_t t) {
  if (in(t, SQL_C_UTINYINT, SQL_C_SBIGINT) || in(t, SQL_C_ULONG, SQL_C_SSHORT) ||
      t == SQL_TINYINT || t == SQL_BIGINT || in(t, SQL_NUMERIC, SQL_SMALLINT))
    return 10;
  if (in(t, SQL_FLOAT, SQL_DOUBLE)) return 2;
  return 0;
}

// The precision an implementation descriptor reports for a description.
int64_t impl_precision(int32_t t, const ColDesc *cd) {
  if (in(t, SQL_C_UTINYINT, SQL_C_SBIGINT) || in(t, SQL_C_ULONG, SQL_C_SSHORT) ||
      t == SQL_TINYINT || t == SQL_BIGINT || in(t, SQL_NUMERIC, SQL_DOUBLE))
    return int64_t(cd->precision);
  // For types with a seconds part, ODBC's precision is the number of fractional digits, and the
  // description keeps that number in scale. SQL_DATE has no such part and falls through to 0.
  if (t == SQL_TIME || t == SQL_TIMESTAMP || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP ||
      t == SQL_INTERVAL_SECOND)
    return cd->scale;
  return 0;
}

// Used for SQL_DESC_UNSIGNED. SQL_BIT is counted as a number here, although radix_of gives it no
// radix.
bool numeric_type(int32_t t) {
  return in(t, SQL_NUMERIC, SQL_DOUBLE) || in(t, SQL_BIT, SQL_BIGINT);
}

// A null or empty label falls back to the name, so callers can test the result's first character
// to learn whether the column has a name.
const char *label_of(const ColDesc *cd) { return cd->label && *cd->label ? cd->label : cd->name; }

// ---------------------------------------------------------------------
// Outputs.

SQLRETURN fail(Descr *d, int32_t code) {
  d->error = code;
  return SQL_ERROR;
}

// Copied bytewise because the application's buffer need not be aligned. A null buffer is no error:
// the length is still reported, which lets callers pass null for values they do not want.
SQLRETURN out16(SQLPOINTER v, SQLLEN *len, int64_t x) {
  if (v) {
    int16_t w = int16_t(x);
    std::memcpy(v, &w, sizeof w);
  }
  if (len) *len = 2;
  return SQL_SUCCESS;
}
SQLRETURN out32(SQLPOINTER v, SQLLEN *len, int64_t x) {
  if (v) {
    int32_t w = int32_t(x);
    std::memcpy(v, &w, sizeof w);
  }
  if (len) *len = 4;
  return SQL_SUCCESS;
}
// Lengths ODBC declares SQLLEN or SQLULEN are written whole.
SQLRETURN out64(SQLPOINTER v, SQLLEN *len, int64_t x) {
  if (v) std::memcpy(v, &x, sizeof x);
  if (len) *len = 8;
  return SQL_SUCCESS;
}
SQLRETURN outptr(Descr *d, SQLPOINTER v, SQLLEN buflen, SQLLEN *len, const void *p) {
  // The cast to unsigned lets negative lengths pass, as needed for SQL_IS_POINTER (-4), while 0 to
  // 7 are refused as too small for a pointer.
  if (uint64_t(buflen) < 8) return fail(d, E_INVALID_ARG);
  if (v) std::memcpy(v, &p, sizeof p);
  if (len) *len = 8;
  return SQL_SUCCESS;
}

// A text in the form 'A' (bytes) or 'W' (UTF-16, lengths in bytes). The
// full length is always reported; a cut text is 01004.
SQLRETURN out_text(Descr *d, const char *text, SQLPOINTER v, SQLLEN buflen, SQLLEN *len,
                   char form) {
  if (!text) text = "";
  if (buflen < 0) return fail(d, E_INVALID_LENGTH);
  // The copy functions count in 16 bits, so the capacities below are held to 65535 before the
  // cast; a buffer of 65536 would otherwise become one of size 0.
  uint16_t full = 0;
  bool cut;
  if (form == 'W') {
    // Bytes become UTF-16 units, and an odd last byte is ignored: 9 bytes give room for 4 units.
    // The reported length goes back to bytes, so the text "abc" reports 6 whatever the buffer
    // holds.
    int64_t cap = buflen / 2;
    if (cap > 0xFFFF) cap = 0xFFFF;
    SQLWCHAR *w = v && cap > 0 ? static_cast<SQLWCHAR *>(v) : nullptr;
    cut = utf8_to_wide_out(text, w, uint16_t(cap), &full) != 0;
    if (len) *len = SQLLEN(full) * 2;
  } else {
    int64_t cap = buflen > 0xFFFF ? 0xFFFF : buflen;
    char *b = v && cap > 0 ? static_cast<char *>(v) : nullptr;
    cut = str_copy_out_len(text, b, uint16_t(cap), &full) != 0;
    if (len) *len = SQLLEN(full);
  }
  // A buffer of size 0 was passed on as no buffer at all. The application did supply one, however,
  // so a text that is not empty must be reported as cut.
  if (v && buflen == 0 && full > 0) cut = true;
  if (cut) {
    d->error = E_TRUNCATED;
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// The record fields known to reads and writes alike; both refuse other fields with E_BAD_DESC_TYPE
// once the header fields are dealt with. A field added here also needs its own case in
// get_record_field or set_work, whose default branches refuse it.
bool record_field(int f) {
  switch (f) {
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_TYPE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_UPDATABLE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_ROWVER:
    case KOR_COLATTR_KEY_COLUMN:
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NAME:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_PARAMETER_TYPE:
    case SQL_DESC_DATA_PTR:
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_OCTET_LENGTH_PTR: return true;
    default: return false;
  }
}

// An integer attribute value the agent described for a result column.
bool attr_int(const Stmt *s, int id, int col, int32_t *out) {
  // False when the statement holds no attributes, in which case callers fall back to the column's
  // description or a default.
  return s->attrs && attr_find(s->attrs, int16_t(id), int16_t(col), out, nullptr, nullptr);
}

// Record fields of a read.
SQLRETURN get_record_field(Descr *d, Kind k, Stmt *s, int n, int field, SQLPOINTER v, SQLLEN buflen,
                           SQLLEN *len, char form) {
  // An IRD may lack the record, since its columns are answered from the statement's descriptions.
  // Other kinds need it, and r is null below just for an IRD.
  DescrRec *r = DescrGetRec(d, n);
  if (!r && k != K_R) return fail(d, E_GENERAL);
  // Explicit descriptors are treated as application descriptors, so fields that describe a result
  // or a parameter are refused for them too.
  const bool app = k == K_E || k == K_A || k == K_P;
  // Record 0 of the IRD is the bookmark column. Most of its fields are answered by constants
  // below: a character column of length 8 named BOOKMARK.
  const bool r0 = k == K_R && n == 0;

  // The sources of the view.
  const ColDesc *cd = nullptr;
  if (k == K_R && n > 0) {
    // Past this test an IRD record above 0 has a description, which the cases below use without
    // testing again.
    cd = StmtGetColDesc(s, n);
    if (!cd) return fail(d, E_BAD_DESC_INDEX);
  } else if (k == K_I && n >= 1 && n <= s->param_count && s->param_descs && r->concise_type == 0) {
    // What the application put into the IPD (by SQLBindParameter or by
    // writing the record) stands; the description answers for a record
    // never written.
    cd = &s->param_descs[n - 1];
  }
  ColView cv{};
  ParView pv{};
  // The binding, where there is one, takes precedence over the record, so a bind made without the
  // descriptor calls is visible through the descriptor as well.
  const bool bound = k == K_A && bound_col(s, n, &cv);
  const bool has_par = (k == K_P || k == K_I) && param_binding(s, n, &pv);
  int32_t type = 0;
  bool from_rec = false;
  // Chooses the type and notes its source. from_rec is true when the record supplies it, as for an
  // unbound column or an IPD parameter not answered by a description, and several fields below
  // then read the record too.
  switch (k) {
    case K_E:
      type = r->concise_type;
      from_rec = true;
      break;
    case K_A:
      from_rec = !bound;
      type = bound ? cv.c_type : r->concise_type;
      break;
    case K_P:
      from_rec = !has_par;
      type = has_par ? pv.c_type : r->concise_type;
      break;
    case K_R: type = r0 ? SQL_CHAR : cd->sql_type; break;
    case K_I:
      from_rec = !cd;
      type = cd ? cd->sql_type : r->concise_type;
      break;
  }
  // Null for application descriptors, for the bookmark and for an IPD parameter answered by its
  // record. A case that uses impl must first have dealt with these.
  const ColDesc *impl = (k == K_R || k == K_I) ? cd : nullptr;  // null for IRD record 0
  // Descriptions carry the ODBC 2 date and time types; an ODBC 3
  // application reads the ODBC 3 ones.
  if (impl && in(type, SQL_DATE, SQL_TIMESTAMP) && s->conn && s->conn->envr &&
      s->conn->envr->odbc_version >= int32_t(SQL_OV_ODBC3))
    type += kOdbc3DateShift;

  switch (field) {
    case SQL_DESC_CONCISE_TYPE: return out16(v, len, type);
    case SQL_DESC_TYPE:
      if (k == K_E) return out16(v, len, r->type);
      if (r0) return out16(v, len, SQL_CHAR);
      return out16(v, len, from_rec ? verbose_of(r->type) : verbose_of(type));
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      if (from_rec) return out16(v, len, r->datetime_interval_code);
      return out16(v, len, r0 ? 0 : interval_code_of(type));
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
      // An IRD column reports 0. The bookmark reports its record's value when the record exists,
      // which is why r is tested.
      return out32(v, len, r && !(k == K_R && n > 0) ? r->datetime_interval_precision : 0);
    case SQL_DESC_LENGTH: {
      int64_t x = 0;
      if (k == K_E || (from_rec && (k == K_A || k == K_P || k == K_I))) {
        x = int64_t(uint32_t(r->length));
      } else if (k == K_A || k == K_P) {
        // The buffer size becomes a count of characters without the terminator. For 20 bytes,
        // SQL_C_CHAR gives 19 and SQL_C_WCHAR gives 20 / 2 - 1 = 9. A size of 0 gives -1, which is
        // raised to 0 below.
        const int64_t b = k == K_A ? cv.buflen : pv.buflen;
        if (char_group(type)) {
          x = (type == SQL_WCHAR || type == SQL_WVARCHAR) ? b / 2 - 1 : b - 1;
        } else if (fixed_group(type)) {
          // A bound column's length: a binary buffer holds its length in
          // bytes (no terminator), any other fixed type its own size.
          x = k == K_P ? pv.c_size : type == SQL_C_BINARY ? b : CTypeSize(type);
        }
        if (x < 0) x = 0;
      } else if (r0) {
        x = 8;
      } else if (fixed_group(type) || char_group(type) || long_group(type)) {
        // Descriptions hold the column's size in precision for character and binary types as well.
        // A type in none of the groups keeps 0.
        x = int64_t(impl->precision);
      }
      return out64(v, len, x);
    }
    case SQL_DESC_OCTET_LENGTH: {
      // The record's own value is reported as stored. In the other cases the octets are worked out
      // from the type and either the bound buffer's size or the description.
      if (k == K_E || from_rec) return out64(v, len, r->octet_length);
      if (r0) return out64(v, len, 8);
      if (k == K_A) return out64(v, len, octet_of(type, cv.buflen));
      if (k == K_P) return out64(v, len, octet_of(type, pv.buflen));
      return out64(v, len, coldesc_octet_length(impl));  // bytes as the application receives them
    }
    case SQL_DESC_PRECISION:
      // An application descriptor reads precision and scale from its record even when bound,
      // because the C side of a binding carries neither.
      if (app || (k == K_I && !cd)) return out16(v, len, r->precision);
      return out16(v, len, r0 ? 0 : impl_precision(type, impl));
    case SQL_DESC_SCALE:
      if (app || (k == K_I && !cd)) return out16(v, len, r->scale);
      return out16(v, len, r0 ? 0 : (type == SQL_NUMERIC || type == SQL_DECIMAL) ? impl->scale : 0);
    case SQL_DESC_NUM_PREC_RADIX:
      if (k == K_E || from_rec) return out32(v, len, r->num_prec_radix);
      return out32(v, len, r0 ? 0 : radix_of(type));
    case SQL_DESC_UNSIGNED:
      if (app) return fail(d, E_BAD_DESC_TYPE);
      if (r0) return out16(v, len, SQL_TRUE);
      if (!impl) return out16(v, len, SQL_FALSE);
      // Types that are not numbers read as unsigned, so a character column gives SQL_TRUE. For
      // numbers the description decides.
      return out16(v, len, !numeric_type(type) || coldesc_is_unsigned(impl) ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_FIXED_PREC_SCALE:
      if (app) return fail(d, E_BAD_DESC_TYPE);
      if (r0 || !impl) return out16(v, len, 0);
      switch (type) {
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_TINYINT:
        case SQL_BIGINT: return out16(v, len, impl->scale != 0 ? SQL_TRUE : SQL_FALSE);
        default: return out16(v, len, SQL_FALSE);
      }
    case SQL_DESC_NULLABLE:
      if (app) return fail(d, E_BAD_DESC_TYPE);
      // A parameter may always be sent as null, so no description is consulted.
      if (k == K_I) return out16(v, len, SQL_NULLABLE);
      return out16(v, len, r0 ? 0 : int64_t(impl->flags & COLDESC_NULLABLE_MASK));
    case SQL_DESC_DISPLAY_SIZE:
      if (k != K_R) return fail(d, E_BAD_DESC_TYPE);
      return out64(v, len, r0 ? 8 : int64_t(impl->display_size));
    case SQL_DESC_UPDATABLE: {
      if (k != K_R) return fail(d, E_BAD_DESC_TYPE);
      if (r0) return out16(v, len, 0);
      int32_t a = 0;
      if (attr_int(s, SQL_DESC_UPDATABLE, n, &a)) return out16(v, len, a);
      // The flag bits hold the updatability plus one, so that 0 can mean not described. Stored 1
      // reads as 0 (SQL_ATTR_READONLY), stored 2 reads as 1 (SQL_ATTR_WRITE), and stored 0 as
      // SQL_ATTR_READWRITE_UNKNOWN. An attribute from the agent has precedence over these bits.
      uint32_t u = (impl->flags & COLDESC_UPDATABLE_MASK) >> COLDESC_UPDATABLE_SHIFT;
      return out16(v, len, u ? int64_t(u) - 1 : SQL_ATTR_READWRITE_UNKNOWN);
    }
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_ROWVER:
    case KOR_COLATTR_KEY_COLUMN: {
      // A parameter is never a row-version column.
      if (k == K_I && field == SQL_DESC_ROWVER) return out16(v, len, SQL_FALSE);
      if (k != K_R) return fail(d, E_BAD_DESC_TYPE);
      int32_t a = 0;
      if (!r0) attr_int(s, field, n, &a);
      // The widths differ: the auto-unique flag is written as 32 bits, the other two as 16, so the
      // application's variable must match the field.
      return field == SQL_DESC_AUTO_UNIQUE_VALUE ? out32(v, len, a) : out16(v, len, a);
    }
    case SQL_DESC_CASE_SENSITIVE: {
      if (app) return fail(d, E_BAD_DESC_TYPE);
      if (k == K_I || r0) return out32(v, len, SQL_TRUE);
      int32_t a = 0;
      // The agent's attribute wins; without one, character types, the long ones included, count as
      // case-sensitive and the rest do not.
      if (attr_int(s, field, n, &a)) return out32(v, len, a);
      return out32(v, len,
                   char_group(type) || type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR
                       ? SQL_TRUE
                       : SQL_FALSE);
    }
    case SQL_DESC_SEARCHABLE: {
      if (k != K_R) return fail(d, E_BAD_DESC_TYPE);
      if (r0) return out16(v, len, 0);
      int32_t a = 0;
      if (attr_int(s, field, n, &a)) return out16(v, len, a);
      // Without an attribute the type decides. Short character types take part in any predicate,
      // binary ones in none, and the rest, long character types included, in those other than
      // LIKE.
      if (char_group(type)) return out16(v, len, SQL_PRED_SEARCHABLE);
      if (type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY)
        return out16(v, len, SQL_PRED_NONE);
      return out16(v, len, SQL_PRED_BASIC);
    }
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: {
      // The type name is known for parameters too, but the literal prefix and suffix are answered
      // for result columns alone.
      if (app || (field != SQL_DESC_TYPE_NAME && k != K_R)) return fail(d, E_BAD_DESC_TYPE);
      if (buflen < 0) return fail(d, E_INVALID_LENGTH);
      char text[256] = "";
      SQLRETURN rc = SQL_SUCCESS;
      // The bookmark has a type name but no literal prefix or suffix; for those two the text stays
      // empty.
      if (k == K_R && !(r0 && field != SQL_DESC_TYPE_NAME)) {
        rc = ColumnTypeText(s, n, type, field, text, sizeof text);
      } else if (k == K_I) {
        rc = TypeTextOf(s->conn, type, field, text, sizeof text);
      }
      // The two text functions leave their error on the connection. It is moved to the descriptor,
      // where the application asks for diagnostics, with E_GENERAL standing in when none was set.
      if (rc != SQL_SUCCESS) return fail(d, s->conn->error ? s->conn->error : E_GENERAL);
      return out_text(d, text, v, buflen, len, form);
    }
    case SQL_DESC_LOCAL_TYPE_NAME:
      if (app) return fail(d, E_BAD_DESC_TYPE);
      return out_text(d, "", v, buflen, len, form);
    case SQL_DESC_NAME:
      if (app) return fail(d, E_BAD_DESC_TYPE);
      if (k == K_I) return out_text(d, r->name, v, buflen, len, form);
      // The description's short name is cut at 40 characters; the label
      // holds the whole name.
      return out_text(d, r0 ? "BOOKMARK" : label_of(impl), v, buflen, len, form);
    case SQL_DESC_UNNAMED:
      if (app) return fail(d, E_BAD_DESC_TYPE);
      if (k == K_I) return out16(v, len, r->unnamed);
      // The first character of the label or name is tested, so an empty text makes the column
      // unnamed.
      return out16(v, len, r0 ? 0 : *label_of(impl) ? SQL_NAMED : SQL_UNNAMED);
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME: {
      if (k != K_R) return fail(d, E_BAD_DESC_TYPE);
      if (r0) return out_text(d, "BOOKMARK", v, buflen, len, form);
      // Three sources are tried in order for the base column: empty when the agent marks an
      // expression, then the definition's own name, then the label as a last resort. A label read
      // goes straight to the last.
      int32_t expr = 0;
      if (field == SQL_DESC_BASE_COLUMN_NAME && attr_int(s, KOR_COLATTR_EXPRESSION, n, &expr) &&
          expr == 1)
        return out_text(d, "", v, buflen, len, form);
      // The base column is the definition's original name (empty for an
      // expression), not the label an alias gives.
      if (field == SQL_DESC_BASE_COLUMN_NAME && impl->base_column)
        return out_text(d, impl->base_column, v, buflen, len, form);
      return out_text(d, label_of(impl), v, buflen, len, form);
    }
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME: {
      if (k != K_R) return fail(d, E_BAD_DESC_TYPE);
      // The bookmark has no description in impl, so column 0's is fetched here. These names are
      // thus the text fields of record 0 that can fail for want of a description.
      const ColDesc *src = r0 ? StmtGetColDesc(s, 0) : impl;
      if (!src) return fail(d, E_BAD_DESC_INDEX);
      const char *t = field == SQL_DESC_SCHEMA_NAME    ? src->schema
                      : field == SQL_DESC_CATALOG_NAME ? src->catalog
                                                       : src->table;
      return out_text(d, t, v, buflen, len, form);
    }
    case SQL_DESC_PARAMETER_TYPE:
      if (k != K_I) return fail(d, E_BAD_DESC_TYPE);
      // The direction is read from the binding, not from the record; 0 means the parameter is not
      // bound.
      return out16(v, len, has_par ? pv.io : 0);
    case SQL_DESC_DATA_PTR:
      if (k == K_R || k == K_I) return fail(d, E_BAD_DESC_TYPE);
      if (k == K_E) return outptr(d, v, buflen, len, r->data_ptr);
      // An unbound column reads as a null data pointer whatever its record holds. The length and
      // indicator pointers below fall back to the record instead.
      if (k == K_A) return outptr(d, v, buflen, len, bound ? cv.data : nullptr);
      return outptr(d, v, buflen, len, has_par ? pv.data : nullptr);
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_OCTET_LENGTH_PTR: {
      if (k == K_R || k == K_I) return fail(d, E_BAD_DESC_TYPE);
      const bool ind = field == SQL_DESC_INDICATOR_PTR;
      if (k == K_A && bound) return outptr(d, v, buflen, len, ind ? cv.ind : cv.octet);
      if (k == K_P && has_par) return outptr(d, v, buflen, len, ind ? pv.ind : pv.octet);
      return outptr(d, v, buflen, len, ind ? r->indicator_ptr : r->octet_length_ptr);
    }
    default: return fail(d, E_BAD_DESC_TYPE);
  }
}

// ---------------------------------------------------------------------
// Writes.

// A failure of a statement operation that a write started: recorded on the
// statement, and on the descriptor so that the descriptor's own
// diagnostics tell it.
SQLRETURN stmt_fail(Stmt *s, Descr *d, int32_t code) {
  if (s) s->error = code;
  d->error = code;
  return SQL_ERROR;
}

// The dependent fields of a concise type; false for a type outside the table.
bool apply_concise(DescrRec *r) {
  const int32_t c = r->concise_type;
  if (c == SQL_CHAR || c == SQL_VARCHAR || c == SQL_LONGVARCHAR || c == SQL_WCHAR ||
      c == SQL_WVARCHAR || c == SQL_WLONGVARCHAR) {
    // A character type starts with length 1 until the application writes another, so the length
    // has to be written after the type.
    r->type = int16_t(c);
    r->datetime_interval_code = 0;
    r->length = 1;
    r->precision = 0;
  } else if (c == SQL_NUMERIC || c == SQL_DECIMAL) {
    r->type = int16_t(c);
    r->datetime_interval_code = 0;
    r->scale = 0;
    // The largest precision is the default, with scale 0. An application that wants DECIMAL(10,2)
    // has to write both after the type, or this would overwrite them.
    r->precision = 38;
  } else if (c == SQL_INTEGER || c == SQL_SMALLINT || c == SQL_DOUBLE ||
             in(c, SQL_C_UTINYINT, SQL_C_SBIGINT) || in(c, SQL_C_ULONG, SQL_C_SSHORT) ||
             in(c, SQL_BIT, SQL_BINARY)) {
    r->type = int16_t(c);
    r->datetime_interval_code = 0;
  } else if (c == SQL_FLOAT || c == SQL_REAL) {
    r->type = int16_t(c);
    r->datetime_interval_code = 0;
    // Counted in bits, to go with the radix of 2 that radix_of gives these types.
    r->precision = c == SQL_FLOAT ? 53 : 24;
  } else if (c == SQL_DATE || c == SQL_TYPE_DATE || c == SQL_TIME || c == SQL_TYPE_TIME ||
             c == SQL_TIMESTAMP || c == SQL_TYPE_TIMESTAMP) {
    // The verbose type alone cannot tell the three apart, so the code is stored with it:
    // SQL_TYPE_TIMESTAMP becomes SQL_DATETIME with code 3. A timestamp gets 6 fractional digits
    // and the others 0.
    r->type = SQL_DATETIME;
    r->datetime_interval_code = interval_code_of(c);
    r->precision = (c == SQL_TIMESTAMP || c == SQL_TYPE_TIMESTAMP) ? 6 : 0;
  } else if (c == SQL_C_DEFAULT) {
    r->type = SQL_C_DEFAULT;
  } else if (interval_type(c)) {
    r->type = SQL_INTERVAL;
    // Type 110 (DAY TO SECOND) gives code 10. The leading field gets 2 digits, and the intervals
    // that end in seconds also get 6 fractional digits.
    r->datetime_interval_code = int16_t(c - kIntervalShift);
    r->datetime_interval_precision = 2;
    if (c == SQL_INTERVAL_SECOND || c == SQL_INTERVAL_DAY_TO_SECOND ||
        c == SQL_INTERVAL_HOUR_TO_SECOND || c == SQL_INTERVAL_MINUTE_TO_SECOND)
      r->precision = 6;
  } else {
    return false;
  }
  return true;
}

// SQL_DESC_TYPE and its dependent fields; false for a type outside the table.
bool apply_type(DescrRec *r, int16_t t) {
  // Works the other way round from apply_concise: the verbose type is given and the concise one is
  // derived. r->type is assigned after the branches, so an unknown type returns false with the
  // record unchanged.
  if (t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
      t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR) {
    r->concise_type = t;
    r->length = 1;
    r->precision = 0;
  } else if (t == SQL_NUMERIC || t == SQL_DECIMAL) {
    r->concise_type = t;
    r->scale = 0;
    r->precision = 38;
  } else if (t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_DOUBLE || t == SQL_C_DEFAULT ||
             in(t, SQL_C_UTINYINT, SQL_C_SBIGINT) || in(t, SQL_C_ULONG, SQL_C_SSHORT) ||
             in(t, SQL_BIT, SQL_BINARY)) {
    r->concise_type = t;
  } else if (t == SQL_FLOAT || t == SQL_REAL) {
    r->concise_type = t;
    r->precision = t == SQL_FLOAT ? 53 : 24;
  } else if (t == SQL_DATETIME) {
    // The type depends on the interval code already in the record: code 3 gives 91 - 1 + 3 = 93.
    // If no valid code is there, concise_type keeps its old value until the code is written, and
    // that write finishes the derivation.
    const int16_t code = r->datetime_interval_code;
    if (code >= SQL_CODE_DATE && code <= SQL_CODE_TIMESTAMP) {
      r->concise_type = int16_t(SQL_TYPE_DATE - SQL_CODE_DATE + code);
      r->precision = code == SQL_CODE_TIMESTAMP ? 6 : 0;
    }
  } else if (t == SQL_INTERVAL) {
    // Same rule as for SQL_DATETIME: code 13 gives 100 + 13 = 113 and, since it ends in seconds, 6
    // fractional digits.
    const int16_t code = r->datetime_interval_code;
    if (code >= SQL_CODE_YEAR && code <= SQL_CODE_MINUTE_TO_SECOND) {
      r->concise_type = int16_t(kIntervalShift + code);
      r->datetime_interval_precision = 2;
      if (code == SQL_CODE_SECOND || code == SQL_CODE_DAY_TO_SECOND ||
          code == SQL_CODE_HOUR_TO_SECOND || code == SQL_CODE_MINUTE_TO_SECOND)
        r->precision = 6;
    }
  } else {
    return false;
  }
  r->type = t;
  return true;
}

// The types for which a write of SQL_DESC_LENGTH on the IPD also sets the binding's column size.
// For other types the length stays in the record.
bool sized_by_length(int32_t t) {
  switch (t) {
    case SQL_CHAR:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_VARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_LONGVARCHAR: return true;
    default: return false;
  }
}

// The descriptor's name text from the application's argument.
char *name_copy(SQLPOINTER value, SQLINTEGER buflen, char form) {
  if (form == 'W') {
    const SQLWCHAR *w = static_cast<const SQLWCHAR *>(value);
    // The length is given in bytes and halved into UTF-16 units. The result belongs to the caller;
    // set_work stores it in the record and later releases it with std::free.
    return buflen == SQL_NTS ? wide_to_utf8_dup(w) : wide_to_utf8_ndup(w, buflen / 2);
  }
  const char *a = static_cast<const char *>(value);
  // Negative lengths other than SQL_NTS have been refused in set_work, so the cast is sound. The
  // copy gets its own terminator, because a text with a stated length need not have one.
  size_t n = buflen == SQL_NTS ? std::strlen(a) : size_t(buflen);
  char *copy = static_cast<char *>(std::malloc(n + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, a, n);
  copy[n] = 0;
  return copy;
}

// The IPD grows with the APD in use.
void extend_ipd(Stmt *s, int n) {
  // Growth goes one way: an IPD that already has more records than the APD keeps them.
  if (s && s->ipd && s->ipd->count < n) DescrExtendRecs(s->ipd, n);
}

// The body behind DescrSetField for one descriptor and at most one statement. app and row together
// name the role: both for an ARD, app alone for an APD, row alone for an IRD, neither for an IPD.
// attached says that a statement is to follow the change; when it is false, s is null and must not
// be used.
SQLRETURN set_work(Stmt *s, bool app, bool row, bool attached, Descr *d, int n, int field,
                   SQLPOINTER value, SQLINTEGER buflen, char form) {
  // Integer values arrive inside the pointer argument, as ODBC passes them. For many fields below
  // 0 means keep the present value.
  const uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(value));
  const bool as_apd = attached && app && !row;
  const bool is_ipd = attached && !app && !row;
  // Header fields.
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
      if (!app) return fail(d, E_BAD_DESC_TYPE);
      // No rowset or parameter array of more rows than a statement holds.
      if (v > kStmtValueMax) return fail(d, E_BAD_ATTR_VALUE);
      // A zero leaves the stored size alone, but the steps below still hand that size to the
      // statement.
      if (v != 0) d->array_size = v;
      if (attached && row) {
        SQLRETURN rc = StmtSetOption(s, SQL_ROWSET_SIZE, SQLULEN(d->array_size));
        if (rc != SQL_SUCCESS && s->error) d->error = s->error;
        // The descriptor keeps the size the statement put in force.
        if (s->scs.rowset_size > 0) d->array_size = uint64_t(s->scs.rowset_size);
        return rc;
      }
      if (attached) {
        // The call takes the set size and the processed-count pointer together, so the one not
        // being changed is supplied from the IPD. The IPD's SQL_DESC_ROWS_PROCESSED_PTR does the
        // same with the APD's size.
        int32_t rc =
            StmtSetParamsetSize(s, d->array_size, s->ipd ? s->ipd->rows_processed : nullptr);
        if (rc) return stmt_fail(s, d, rc);
      }
      return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR:
      d->array_status = static_cast<uint16_t *>(value);
      return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
      if (!app) return fail(d, E_BAD_DESC_TYPE);
      d->bind_offset = static_cast<SQLLEN *>(value);
      return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
      if (!app) return fail(d, E_BAD_DESC_TYPE);
      // A row size the 32-bit field cannot hold (a negative one included).
      if (v > kStmtValueMax) return fail(d, E_BAD_ATTR_VALUE);
      d->bind_type = int32_t(v);
      // The statement keeps its own copy of the column bind type, and reads of the ARD take that
      // copy. An APD's bind type lives in the descriptor alone.
      if (attached && row) s->bind_type = int32_t(v);
      return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
      if (app) return fail(d, E_BAD_DESC_TYPE);
      if (v != 0) d->rows_processed = static_cast<SQLULEN *>(value);
      if (attached && row) {
        s->rows_fetched = d->rows_processed;
      } else if (attached) {
        // Without an APD the set size is taken as 1, a single row of parameters.
        int32_t rc = StmtSetParamsetSize(s, s->apd ? s->apd->array_size : 1, d->rows_processed);
        if (rc) return stmt_fail(s, d, rc);
      }
      return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
      if (row && !app) return fail(d, E_BAD_DESC_TYPE);
      if (v == 0) return SQL_SUCCESS;
      // The count is an SQLSMALLINT: a negative one would leave the record
      // list unsound, one past the highest record number names no record.
      if (int64_t(v) < 0) return fail(d, E_BAD_ATTR_VALUE);
      if (v > uint64_t(DESC_MAX_RECS)) return fail(d, E_BAD_DESC_INDEX);
      const int16_t c = int16_t(v);
      if (c < d->count) {
        DescrTruncateRecs(d, c);
        d->count = c;
        // Columns past the new count are no longer bound.
        if (attached && row) col_unbind_above(s, c);
      } else if (c > d->count) {
        // Growing an APD grows the statement's IPD with it, so that each parameter record has its
        // counterpart there.
        DescrExtendRecs(d, c);
        if (as_apd) extend_ipd(s, c);
      }
      return SQL_SUCCESS;
    }
    default: break;
  }
  if (!record_field(field)) return fail(d, E_BAD_DESC_TYPE);

  // Record fields.
  if (row && !app) return fail(d, E_IRD_READ_ONLY);
  // Record 0 is the bookmark column, so it exists for rows and not for parameters.
  if (n < 0 || (n == 0 && !row)) return fail(d, E_BAD_DESC_INDEX);
  // A record can be made unnamed, never named (a name does that).
  if (field == SQL_DESC_UNNAMED && v == SQL_NAMED) return fail(d, E_BAD_OPTION);
  // Fields an application descriptor has no use for are refused before
  // anything changes.
  if (app && (field == SQL_DESC_PARAMETER_TYPE || field == SQL_DESC_NAME ||
              (field == SQL_DESC_UNNAMED && v != 0)))
    return fail(d, E_BAD_DESC_TYPE);
  // A data pointer written to an IPD is accepted and ignored. API_SetDescRec depends on this: it
  // sends the data pointer to IPDs too and would otherwise fail at that step.
  if (!app && (field == SQL_DESC_OCTET_LENGTH_PTR || field == SQL_DESC_INDICATOR_PTR ||
               field == SQL_DESC_DATA_PTR))
    return field == SQL_DESC_DATA_PTR ? SQL_SUCCESS : fail(d, E_BAD_DESC_TYPE);
  if (field == SQL_DESC_UNNAMED && v != 0 && v != SQL_UNNAMED) return fail(d, E_BAD_DESC_TYPE);
  if (field == SQL_DESC_NAME && v != 0 && buflen < 0 && buflen != SQL_NTS)
    return fail(d, E_INVALID_LENGTH);
  // A name no UTF-8 can carry (a surrogate that is not half of a pair).
  if (field == SQL_DESC_NAME && v != 0 && form == 'W' &&
      !wide_well_formed(static_cast<const SQLWCHAR *>(value), buflen == SQL_NTS ? -1 : buflen / 2))
    return fail(d, E_CAST_VALUE);
  // Placed after the refusals above, so that a write refused there does not leave the descriptor
  // with extra records. Writing record 5 of a descriptor that has 2 extends it to 5.
  if (d->count < n) {
    DescrExtendRecs(d, n);
    if (as_apd) extend_ipd(s, n);
  }
  DescrRec *r = DescrGetRec(d, n);
  if (!r) return fail(d, E_NO_MEMORY);

  // Fields that change the record's meaning take the column or parameter
  // out of its binding.
  switch (field) {
    // The pointer fields are carried into the binding below instead of ending it. A write to
    // another field detaches the buffer, because the binding was made from the old record; writing
    // SQL_DESC_DATA_PTR afterwards binds again from the new one. That is why the data pointer has
    // to come after the fields that describe it.
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_DATA_PTR: break;
    default:
      if (attached && row) {
        col_unbind_data(s, n);
      } else if (as_apd) {
        par_unbind_data(s, n);
      }
      break;
  }

  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      if (v != 0) r->concise_type = int16_t(v);
      // Runs even when v is 0: the type stays, but its dependent fields go back to their defaults.
      if (!apply_concise(r)) return fail(d, E_BAD_OPTION);
      if (is_ipd) {
        r->parameter_type = SQL_PARAM_INPUT;
        par_set_sql_type(s, n, r->concise_type);
      }
      return SQL_SUCCESS;
    case SQL_DESC_TYPE:
      if (v != 0 && !apply_type(r, int16_t(v))) return fail(d, E_BAD_OPTION);
      // The binding needs the concise type, which apply_type has derived, and not the verbose one
      // that was written.
      if (is_ipd) par_set_sql_type(s, n, r->concise_type);
      return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      if (v != 0) {
        r->datetime_interval_code = int16_t(v);
        // Completes a type written earlier: SQL_DATETIME with code 2 gives 91 - 1 + 2 = 92,
        // SQL_TYPE_TIME. For other verbose types the code is stored without effect on the concise
        // type.
        if (r->type == SQL_DATETIME)
          r->concise_type = int16_t(SQL_TYPE_DATE - SQL_CODE_DATE + r->datetime_interval_code);
        if (r->type == SQL_INTERVAL)
          r->concise_type = int16_t(kIntervalShift + r->datetime_interval_code);
      }
      return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
      if (v != 0) r->datetime_interval_precision = int32_t(v);
      return SQL_SUCCESS;
    case SQL_DESC_NUM_PREC_RADIX:
      if (v != 0) r->num_prec_radix = int32_t(v);
      return SQL_SUCCESS;
    case SQL_DESC_LENGTH:
      if (v != 0) {
        r->length = uint32_t(v);
        if (is_ipd && sized_by_length(r->concise_type)) par_set_col_size(s, n, uint32_t(v));
      }
      return SQL_SUCCESS;
    case SQL_DESC_PRECISION:
      if (v != 0) {
        r->precision = int16_t(v);
        // For exact numbers ODBC's column size is the precision, so the binding's size follows.
        // The step through uint16_t prevents sign extension into a huge 64-bit size.
        if (is_ipd && (r->concise_type == SQL_NUMERIC || r->concise_type == SQL_DECIMAL))
          par_set_col_size(s, n, uint64_t(uint16_t(r->precision)));
        if (is_ipd && (r->concise_type == SQL_DATE || r->concise_type == SQL_TIME))
          par_set_digits(s, n, r->precision);
      }
      return SQL_SUCCESS;
    case SQL_DESC_SCALE:
      if (v != 0) {
        r->scale = int16_t(v);
        // In the binding the scale is its decimal digits, whatever the type.
        if (is_ipd) par_set_digits(s, n, r->scale);
      }
      return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
      if (v != 0) {
        r->octet_length = int32_t(v);
        // The type has not changed; setting it again makes par_info_changed clear STMT_DESC_SENT.
        if (is_ipd) par_set_sql_type(s, n, r->concise_type);
      }
      return SQL_SUCCESS;
    case SQL_DESC_PARAMETER_TYPE:
      if (v != 0) {
        r->parameter_type = int16_t(v);
        if (is_ipd) par_set_io(s, n, r->parameter_type);
      }
      return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH_PTR:
      r->octet_length_ptr = static_cast<SQLLEN *>(value);
      if (attached && row) col_set_octet_ptr(s, n, r->octet_length_ptr);
      if (as_apd) par_set_octet_ptr(s, n, r->octet_length_ptr);
      return SQL_SUCCESS;
    case SQL_DESC_INDICATOR_PTR:
      if (v != 0) r->indicator_ptr = static_cast<SQLLEN *>(value);
      if (attached && row) col_set_ind_ptr(s, n, r->indicator_ptr);
      if (as_apd) par_set_ind_ptr(s, n, r->indicator_ptr);
      return SQL_SUCCESS;
    case SQL_DESC_DATA_PTR:
      // A null data pointer unbinds: the statement must stop writing into a
      // buffer the application may have released.
      r->data_ptr = value;
      // The bind reads the whole record, so fields written earlier take effect now. The record
      // keeps the new pointer even if the bind fails, and the error is then on both the statement
      // and the descriptor.
      if (attached && row) {
        int32_t rc = col_bind(s, d, n);
        if (rc) return stmt_fail(s, d, rc);
      } else if (as_apd) {
        SQLRETURN rc = par_bind(s, d, n);
        // par_bind reports on the statement; the code is copied so that the descriptor's
        // diagnostics show it too.
        if (rc != SQL_SUCCESS && s->error) d->error = s->error;
        return rc;
      }
      return SQL_SUCCESS;
    case SQL_DESC_NAME:
      if (v != 0) {
        // The copy is made before the old name is released, so running out of memory leaves the
        // old name intact.
        char *copy = name_copy(value, buflen, form);
        if (!copy) return fail(d, E_NO_MEMORY);
        std::free(r->name);
        r->name = copy;
        // An empty name is stored but does not make the record named.
        if (*copy) r->unnamed = SQL_NAMED;
      }
      return SQL_SUCCESS;
    case SQL_DESC_UNNAMED:
      if (v == SQL_UNNAMED) r->unnamed = SQL_UNNAMED;
      return SQL_SUCCESS;
    default: return fail(d, E_BAD_DESC_TYPE);
  }
}

// Fields refused on any descriptor, before its role is looked at. The two range tests save a long
// list and hold just as long as the numbering asserted here does; SQL_DESC_NUM_PREC_RADIX lies
// outside both and stays writable.
bool read_only(int field) {
  static_assert(SQL_DESC_UNSIGNED == 8 && SQL_DESC_LABEL == 18 && SQL_DESC_LITERAL_PREFIX == 27 &&
                    SQL_DESC_LOCAL_TYPE_NAME == 29,
                "the read-only record fields UNSIGNED to LABEL and LITERAL_PREFIX to "
                "LOCAL_TYPE_NAME are numbered in a row");
  return field == SQL_DESC_DISPLAY_SIZE ||
         (field >= SQL_DESC_UNSIGNED && field <= SQL_DESC_LABEL) ||
         field == SQL_DESC_BASE_COLUMN_NAME || field == SQL_DESC_BASE_TABLE_NAME ||
         (field >= SQL_DESC_LITERAL_PREFIX && field <= SQL_DESC_LOCAL_TYPE_NAME) ||
         field == SQL_DESC_NULLABLE || field == SQL_DESC_ALLOC_TYPE;
}

}  // namespace

// Reads go in two stages. Header fields are answered first and ignore rec; then rec is checked and
// get_record_field answers. For implicit descriptors many values come from the owning statement,
// so settings made through statement calls are seen here as well.
SQLRETURN DescrGetField(Descr *d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                        SQLLEN buflen, SQLLEN *len, char form) {
  if (TraceLevel) TraceLog("Descriptor Type: %s", DescrTraceName(d));
  const Kind k = kind_of(d);
  Stmt *s = d->owner_stmt;
  // The IRD describes a result: none before the statement is prepared or
  // executed (a prepared statement keeps its description when its cursor
  // is closed). Its allocation and the pointers the application gives it
  // stay readable.
  if (k == K_R && s->state != STMT_ACTIVE && !(s->flags & STMT_PREPARED) &&
      field != SQL_DESC_ALLOC_TYPE && field != SQL_DESC_ARRAY_STATUS_PTR &&
      field != SQL_DESC_ROWS_PROCESSED_PTR)
    return fail(d, E_NOT_PREPARED);
  switch (field) {
    case SQL_DESC_ALLOC_TYPE: return out16(value, len, d->alloc);
    case SQL_DESC_ARRAY_SIZE:
      if (k == K_R || k == K_I) return fail(d, E_BAD_DESC_TYPE);
      // The implicit ARD and APD answer with the statement's values in force, and an explicit
      // descriptor with the size stored in it.
      if (k == K_A) return out64(value, len, s->scs.rowset_size);
      return out64(value, len, int64_t(k == K_P ? s->paramset_size : d->array_size));
    case SQL_DESC_ARRAY_STATUS_PTR: return outptr(d, value, buflen, len, d->array_status);
    case SQL_DESC_BIND_OFFSET_PTR:
      if (k == K_R || k == K_I) return fail(d, E_BAD_DESC_TYPE);
      return outptr(d, value, buflen, len, d->bind_offset);
    case SQL_DESC_BIND_TYPE:
      if (k == K_R || k == K_I) return fail(d, E_BAD_DESC_TYPE);
      return out32(value, len, k == K_A ? s->bind_type : d->bind_type);
    case SQL_DESC_COUNT: {
      // An IRD has as many records as the result has columns, so the statement is asked and
      // d->count is not used.
      if (k != K_R) return out16(value, len, d->count);
      SQLSMALLINT n = 0;
      int32_t rc = StmtNumResultCols(s, &n);
      if (rc) return fail(d, rc);
      return out16(value, len, n);
    }
    case SQL_DESC_ROWS_PROCESSED_PTR:
      if (k != K_R && k != K_I) return fail(d, E_BAD_DESC_TYPE);
      return outptr(d, value, buflen, len,
                    k == K_R ? static_cast<void *>(s->rows_fetched) : s->params_processed);
    default: break;
  }
  // Record 0 is refused for parameters, which count from 1; for rows it is the bookmark.
  if (rec < 0 || (rec == 0 && (k == K_I || k == K_P))) return fail(d, E_BAD_DESC_INDEX);
  int count = d->count;
  if (k == K_R) {
    SQLSMALLINT n = 0;
    int32_t rc = StmtNumResultCols(s, &n);
    if (rc) return fail(d, rc);
    count = n;
  }
  // Tested before the field, so a record past the end gives SQL_NO_DATA even for an unknown field.
  // Applications can step through the records until they see it.
  if (rec > count) return SQL_NO_DATA;
  if (!record_field(field)) return fail(d, E_BAD_DESC_TYPE);
  return get_record_field(d, k, s, rec, field, value, buflen, len, form);
}

SQLRETURN DescrSetField(Descr *d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                        SQLINTEGER buflen, char form) {
  if (TraceLevel) TraceLog("Descriptor Type: %s", DescrTraceName(d));
  // Refused here once for all roles, before a statement or record is touched.
  if (read_only(field)) return fail(d, E_BAD_DESC_TYPE);
  if (d->alloc != DESC_ALLOC_USER) {
    Stmt *s = d->owner_stmt;
    switch (d->type) {
      case DESC_ARD: return set_work(s, true, true, true, d, rec, field, value, buflen, form);
      case DESC_APD: return set_work(s, true, false, true, d, rec, field, value, buflen, form);
      case DESC_IRD: return set_work(s, false, true, true, d, rec, field, value, buflen, form);
      default: return set_work(s, false, false, true, d, rec, field, value, buflen, form);
    }
  }
  // An explicit descriptor reaches every statement that uses it; the first
  // statement the change fails on ends it.
  bool used = false;
  SQLRETURN rc = SQL_SUCCESS;
  // The same write is repeated for each use, with as_ard giving the role. Returning false ends the
  // walk, so a result of SQL_SUCCESS_WITH_INFO stops it too, and statements visited earlier keep
  // the change.
  DescrForEachUser(d, [&](Stmt *s, bool as_ard) {
    used = true;
    rc = set_work(s, true, as_ard, true, d, rec, field, value, buflen, form);
    return rc == SQL_SUCCESS;
  });
  // With no statement using the descriptor, the write changes its own fields and records and binds
  // nothing.
  if (!used) return set_work(nullptr, true, false, false, d, rec, field, value, buflen, form);
  return rc;
}

SQLRETURN API_GetDescField(Descr *d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                           SQLINTEGER buflen, SQLINTEGER *len, char form) {
  SQLLEN full = 0;
  SQLRETURN rc = DescrGetField(d, rec, field, value, buflen, &full, form);
  // The length is kept as SQLLEN inside and narrowed for the ODBC signature; on failure or
  // SQL_NO_DATA the application's variable stays as it was.
  if (len && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) *len = SQLINTEGER(full);
  return rc;
}

SQLRETURN API_SetDescField(Descr *d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                           SQLINTEGER buflen, char form) {
  return DescrSetField(d, rec, field, value, buflen, form);
}

// Collects the values by repeated DescrGetField calls and stops at the first result other than
// SQL_SUCCESS, so outputs filled before that keep their new values. Null outputs are allowed,
// since the writers skip a null buffer.
SQLRETURN API_GetDescRec(Descr *d, SQLSMALLINT rec, SQLPOINTER name, SQLSMALLINT buflen,
                         SQLSMALLINT *len, SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *length,
                         SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable,
                         char form) {
  SQLRETURN rc;
  // The type has to be read even when the application asks for the subtype alone, because it
  // decides whether a subtype exists.
  if (type || subtype) {
    SQLSMALLINT t = 0;
    rc = DescrGetField(d, rec, SQL_DESC_TYPE, &t, 2, nullptr, 'A');
    if (rc != SQL_SUCCESS) return rc;
    if (type) *type = t;
    if (t == SQL_DATETIME || t == SQL_INTERVAL) {
      rc = DescrGetField(d, rec, SQL_DESC_DATETIME_INTERVAL_CODE, subtype, 2, nullptr, 'A');
      if (rc != SQL_SUCCESS) return rc;
    } else if (subtype) {
      *subtype = 0;
    }
  }
  rc = DescrGetField(d, rec, SQL_DESC_OCTET_LENGTH, length, 8, nullptr, 'A');
  if (rc != SQL_SUCCESS) return rc;
  rc = DescrGetField(d, rec, SQL_DESC_PRECISION, precision, 2, nullptr, 'A');
  if (rc != SQL_SUCCESS) return rc;
  rc = DescrGetField(d, rec, SQL_DESC_SCALE, scale, 2, nullptr, 'A');
  // An application descriptor has neither nullability nor a name, so the call ends here and leaves
  // those outputs untouched.
  if (rc != SQL_SUCCESS || DescrIsApp(d)) return rc;
  rc = DescrGetField(d, rec, SQL_DESC_NULLABLE, nullable, 2, nullptr, 'A');
  if (rc != SQL_SUCCESS) return rc;
  if (buflen < 0) return fail(d, E_INVALID_LENGTH);
  // The wide form counts characters, as ODBC declares it for this call.
  SQLLEN full = 0;
  // A wide buffer of 10 characters is passed on as 20 bytes, and the length that comes back is
  // halved again.
  const SQLLEN bytes = form == 'W' ? SQLLEN(buflen) * 2 : buflen;
  rc = DescrGetField(d, rec, SQL_DESC_NAME, name, bytes, &full, form);
  if (form == 'W') full /= 2;
  // The output is an SQLSMALLINT, so a longer name reports 32767 and does not wrap to a negative
  // length.
  if (len) *len = SQLSMALLINT(full > 32767 ? 32767 : full);
  return rc;
}

SQLRETURN API_SetDescRec(Descr *d, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subtype,
                         SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                         SQLLEN *octet_len, SQLLEN *indicator) {
  if (d->alloc == DESC_ALLOC_AUTO && d->type == DESC_IRD) return fail(d, E_IRD_READ_ONLY);
  // A failed step ends the call, and the fields already written stay changed.
  auto put = [&](SQLSMALLINT field, SQLPOINTER value) {
    return DescrSetField(d, rec, field, value, 0, 'A');
  };
  // Sign extension keeps negative types intact: SQL_WCHAR (-8) arrives in set_work as a
  // pointer-sized -8 and is cut back to 16 bits there.
  auto num = [](int64_t x) { return reinterpret_cast<SQLPOINTER>(intptr_t(x)); };
  // The order matters. The type comes first because it resets length, precision and scale to
  // defaults; the code follows to complete a date or interval type. The sizes then replace the
  // defaults, and the data pointer comes after them because writing it binds from the record as it
  // stands.
  SQLRETURN rc = put(SQL_DESC_TYPE, num(type));
  if (rc != SQL_SUCCESS) return rc;
  if (type == SQL_DATETIME || type == SQL_INTERVAL) {
    rc = put(SQL_DESC_DATETIME_INTERVAL_CODE, num(subtype));
    if (rc != SQL_SUCCESS) return rc;
  }
  if ((rc = put(SQL_DESC_OCTET_LENGTH, num(length))) != SQL_SUCCESS) return rc;
  if ((rc = put(SQL_DESC_PRECISION, num(precision))) != SQL_SUCCESS) return rc;
  if ((rc = put(SQL_DESC_SCALE, num(scale))) != SQL_SUCCESS) return rc;
  if ((rc = put(SQL_DESC_DATA_PTR, data)) != SQL_SUCCESS) return rc;
  // These two may follow the data pointer, as they patch the binding just made. An IPD has no such
  // fields and would refuse them.
  if (DescrIsApp(d)) {
    if ((rc = put(SQL_DESC_OCTET_LENGTH_PTR, octet_len)) != SQL_SUCCESS) return rc;
    if ((rc = put(SQL_DESC_INDICATOR_PTR, indicator)) != SQL_SUCCESS) return rc;
  }
  return SQL_SUCCESS;
}

namespace {

// A row descriptor of a statement that has bookmarks on.
bool bookmark_row_descr(const Descr *d) {
  if (d->alloc == DESC_ALLOC_USER) {
    // The first statement whose ARD it is answers.
    bool on = false;
    DescrForEachUser(d, [&](Stmt *s, bool as_ard) {
      // Uses as an APD are passed over by returning true; the first use as an ARD gives the answer
      // and ends the walk. A descriptor used by no statement as ARD counts as having no bookmarks.
      if (!as_ard) return true;
      on = s->scs.use_bookmarks != 0;
      return false;
    });
    return on;
  }
  const bool row = d->type == DESC_ARD || d->type == DESC_IRD;
  return row && d->owner_stmt && d->owner_stmt->scs.use_bookmarks;
}

bool is_ipd(const Descr *d) { return !DescrIsApp(d) && d->type == DESC_IPD; }

// A value read with DescrGetField, widened by its reported length.
SQLPOINTER as_value(int64_t raw, SQLLEN len) {
  // raw was zeroed before the read, so a 16-bit value leaves the rest 0 and has to be
  // sign-extended: SQL_WCHAR is read as 65528 and becomes -8 again. A length of 8, as for
  // pointers, is taken as it is.
  int64_t x = raw;
  if (len == 2) x = int16_t(raw);
  if (len == 4) x = int32_t(raw);
  return reinterpret_cast<SQLPOINTER>(intptr_t(x));
}

}  // namespace

// Copies by reading each field from the source and writing it to the target with the ordinary
// calls, so a target in use by a statement rebinds as it goes. A failure part way leaves the
// fields copied so far in the target.
SQLRETURN API_CopyDesc(Descr *s, SQLHDESC target) {
  uint32_t h = 0;
  Descr *t =
      HandleFromApi(target, &h) ? static_cast<Descr *>(htab_lookup(&DescrTable, h)) : nullptr;
  // The target comes in as a raw handle from the application, so it must resolve to a descriptor
  // before its error field can be used.
  if (!t || t->magic != DESCR_MAGIC) return SQL_INVALID_HANDLE;
  if (TraceLevel) TraceLog("Source Descriptor Type: %s", DescrTraceName(s));
  // Errors of the copy are reported on the target, and a failure while reading the source is
  // copied over to it.
  t->error = 0;
  if (t->alloc == DESC_ALLOC_AUTO && t->type == DESC_IRD) return fail(t, E_IRD_READ_ONLY);
  if (s->alloc == DESC_ALLOC_AUTO && s->type == DESC_IRD &&
      !(s->owner_stmt && (s->owner_stmt->flags & STMT_PREPARED)))
    return fail(t, E_SEQUENCE);
  const bool s_app = DescrIsApp(s), t_app = DescrIsApp(t);

  // Header fields.
  struct HeaderStep {
    SQLSMALLINT field;
    // Read and write are separate because the two descriptors can differ in kind. A field that the
    // source alone has is read and dropped; one that the target alone has is skipped and keeps its
    // value.
    bool read, write;
  };
  // SQL_DESC_COUNT is copied here so that the target has its records before the record loop, which
  // runs up to the target's count.
  const HeaderStep header[] = {
      {SQL_DESC_ARRAY_SIZE, s_app, t_app},
      {SQL_DESC_ARRAY_STATUS_PTR, true, true},
      {SQL_DESC_BIND_OFFSET_PTR, s_app, t_app},
      {SQL_DESC_BIND_TYPE, s_app, t_app},
      {SQL_DESC_COUNT, true, true},
      {SQL_DESC_ROWS_PROCESSED_PTR, !s_app, !t_app},
  };
  for (const HeaderStep &step : header) {
    if (!step.read) continue;
    int64_t raw = 0;
    SQLLEN len = 0;
    SQLRETURN rc = DescrGetField(s, 0, step.field, &raw, 8, &len, 'A');
    if (rc != SQL_SUCCESS) {
      t->error = s->error;
      return rc;
    }
    if (!step.write) continue;
    rc = DescrSetField(t, 0, step.field, as_value(raw, len), SQLINTEGER(len), 'A');
    if (rc != SQL_SUCCESS) return rc;
  }

  // Records.
  struct RecStep {
    SQLSMALLINT field;
    bool read, write;
  };
  // The order is part of the rule: types come first because writing them resets length, precision
  // and scale, which follow. SQL_DESC_DATA_PTR is last because it binds from the finished record,
  // and an earlier place would be undone by the writes after it.
  const RecStep steps[] = {
      {SQL_DESC_TYPE, true, true},
      {SQL_DESC_CONCISE_TYPE, true, true},
      {SQL_DESC_DATETIME_INTERVAL_CODE, true, true},
      {SQL_DESC_DATETIME_INTERVAL_PRECISION, true, true},
      {SQL_DESC_INDICATOR_PTR, s_app, t_app},
      {SQL_DESC_LENGTH, true, true},
      {SQL_DESC_NAME, !s_app, !t_app},
      {SQL_DESC_NUM_PREC_RADIX, true, true},
      {SQL_DESC_OCTET_LENGTH, true, true},
      {SQL_DESC_OCTET_LENGTH_PTR, s_app, t_app},
      {SQL_DESC_PARAMETER_TYPE, is_ipd(s), is_ipd(t)},
      {SQL_DESC_PRECISION, true, true},
      {SQL_DESC_SCALE, true, true},
      {SQL_DESC_UNNAMED, is_ipd(s), is_ipd(t)},
      {SQL_DESC_DATA_PTR, s_app, t_app},
  };
  // Record 0 is copied when both sides are row descriptors with bookmarks on; otherwise the copy
  // starts with record 1.
  const int first = bookmark_row_descr(s) && bookmark_row_descr(t) ? 0 : 1;
  for (int i = first; i <= t->count; ++i) {
    for (const RecStep &step : steps) {
      if (!step.read) continue;
      SQLRETURN rc;
      // The name is the one text among these fields, so it needs a character buffer and SQL_NTS;
      // the others fit in 8 bytes and go through as_value.
      if (step.field == SQL_DESC_NAME) {
        char name[256] = "";
        SQLLEN len = 0;
        rc = DescrGetField(s, SQLSMALLINT(i), step.field, name, 255, &len, 'A');
        if (rc != SQL_SUCCESS) {
          t->error = s->error;
          return rc;
        }
        if (!step.write) continue;
        rc = DescrSetField(t, SQLSMALLINT(i), step.field, name, SQL_NTS, 'A');
      } else {
        int64_t raw = 0;
        SQLLEN len = 0;
        rc = DescrGetField(s, SQLSMALLINT(i), step.field, &raw, 8, &len, 'A');
        if (rc != SQL_SUCCESS) {
          t->error = s->error;
          return rc;
        }
        if (!step.write) continue;
        // A named record is named by its copied name; SQL_NAMED itself is
        // not a value one can set.
        if (step.field == SQL_DESC_UNNAMED && as_value(raw, len) == SQL_NAMED) continue;
        rc = DescrSetField(t, SQLSMALLINT(i), step.field, as_value(raw, len), 0, 'A');
      }
      if (rc != SQL_SUCCESS) return rc;
    }
  }
  return SQL_SUCCESS;
}

// Gives other code the same radix table that SQL_DESC_NUM_PREC_RADIX is answered from, so the two
// cannot disagree.
int32_t DescTypeRadix(int32_t t) { return radix_of(t); }
// Takes the type apart from the description, so a caller can pass one already moved to its ODBC 3
// number; time types of either numbering are recognised.
int64_t DescTypePrecision(int32_t t, const ColDesc *cd) { return impl_precision(t, cd); }
