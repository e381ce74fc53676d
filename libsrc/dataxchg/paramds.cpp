// The parameter Dataset of an execution (see paramds.h).
//
// The build runs in two passes: the first settles every column's cell type
// and width from the values of all parameter sets, the second writes the
// cells. A column therefore keeps one type and width for all its rows: a
// NULL, an escape or a hexadecimal text in one row never changes the layout
// of rows already written.
#include "dataxchg/paramds.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/descr.h"
#include "dataxchg/appbuf.h"
#include "dataxchg/convert.h"
#include "dataxchg/ctypes.h"
#include "dataxchg/paramvals.h"
#include "dataxchg/parsers.h"
#include "platform/codepage.h"
#include "util/coldesc.h"
#include "util/errcodes.h"
#include "util/paramkind.h"
#include "util/utf.h"

namespace {

bool is_dae(SQLLEN len) { return len == SQL_DATA_AT_EXEC || len <= SQL_LEN_DATA_AT_EXEC_OFFSET; }

bool date_sql(int32_t t) {
  return t == SQL_DATE || t == SQL_TIME || t == SQL_TIMESTAMP || t == SQL_TYPE_DATE ||
         t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP;
}
bool binary_sql(int32_t t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}
bool char_sql(int32_t t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
         t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

template <typename T>
T *at(void *base, SQLLEN off) {
  return reinterpret_cast<T *>(static_cast<char *>(base) + off);
}

// Address offsets of parameter set p.
SQLLEN data_off(const ParamSetView &v, uint64_t p, SQLLEN elem) {
  return SQLLEN(p) * (v.bindType ? SQLLEN(v.bindType) : elem) + v.bindOffset;
}
SQLLEN len_off(const ParamSetView &v, uint64_t p) {
  return SQLLEN(p) * (v.bindType ? SQLLEN(v.bindType) : SQLLEN(sizeof(SQLLEN))) + v.bindOffset;
}

// Whether the application ignores parameter set p (SQL_PARAM_IGNORE): such
// a set is never read.
bool set_ignored(const ParamSetView &v, uint64_t p) {
  return v.operations && v.operations[p] == SQL_PARAM_IGNORE;
}

// One parameter's value in one set.
struct Value {
  enum Kind { PRESENT, NUL, PENDING, BAD } kind;
  const unsigned char *ptr;  // null with PRESENT: an empty value
  SQLLEN len;                // bytes (PRESENT)
  bool dae;                  // the value came in pieces
};

// The length of an SQL_NTS value: up to its terminator, whatever the
// buffer length says (it does not apply to input values).
SQLLEN measure(const ParamBinding *b, const unsigned char *p) {
  if (b->ctype == SQL_C_WCHAR) {
    SQLLEN n = 0;
    for (SQLWCHAR c;; ++n) {
      std::memcpy(&c, p + 2 * n, 2);
      if (!c) break;
    }
    return 2 * n;
  }
  return SQLLEN(std::strlen(reinterpret_cast<const char *>(p)));
}

Value read_value(const ParamSetView &v, const ParamBinding *b, uint64_t p, SQLLEN elem,
                 bool agent_collects) {
  Value r{Value::PRESENT, nullptr, 0, false};
  if (set_ignored(v, p)) {
    // It lays out, checks and sends nothing.
    r.kind = Value::NUL;
    return r;
  }
  SQLLEN len = b->length ? LoadLen(at<char>(b->length, len_off(v, p))) : b->default_len;
  SQLLEN ind = b->indicator ? LoadLen(at<char>(b->indicator, len_off(v, p))) : 0;
  if (ind == SQL_NULL_DATA) {
    r.kind = Value::NUL;
    return r;
  }
  if (b->length && is_dae(len)) {
    if (agent_collects) {
      r.kind = Value::PENDING;
      return r;
    }
    r.dae = true;
    const bool have = b->pieces && b->piece_lens && p < b->row_count;
    SQLLEN plen = have ? b->piece_lens[p] : 0;
    const unsigned char *piece = have ? static_cast<const unsigned char *>(b->pieces[p]) : nullptr;
    if (plen == SQL_NULL_DATA) {  // SQLPutData sent a NULL
      r.kind = Value::NUL;
      return r;
    }
    if (!piece || plen <= 0) {
      // Nothing arrived.
      if (!AtExecNothingIsEmpty(len)) r.kind = Value::NUL;
      return r;
    }
    r.ptr = piece;
    r.len = plen;
    if (b->ctype == SQL_C_WCHAR && (plen & 1)) r.kind = Value::BAD;
    return r;
  }
  if (!b->data) {
    r.kind = Value::NUL;
    return r;
  }
  r.ptr = static_cast<const unsigned char *>(b->data) + data_off(v, p, elem);
  if (len == SQL_NTS) {
    r.len = measure(b, r.ptr);
  } else if (len == SQL_NULL_DATA || len == SQL_DEFAULT_PARAM) {
    // A length array apart from the indicators may still say NULL; a
    // default value is sent as NULL.
    r.kind = Value::NUL;
  } else if (len < 0) {
    // Fixed-size values take their size from the C type; a variable one
    // with a negative length that is no length is refused.
    if (CheckValueLength(b->ctype, len, 0)) r.kind = Value::BAD;
  } else {
    r.len = len;
  }
  // 16-bit text comes in whole units: an odd length would cut one.
  if (b->ctype == SQL_C_WCHAR && r.kind == Value::PRESENT && (r.len & 1)) r.kind = Value::BAD;
  return r;
}

// The first parameter set (and its error code) whose value is refused.
struct Refusal {
  int32_t set = -1;
  int32_t code = 0;
  void Note(uint64_t p, int32_t c) {
    if (set < 0 || int64_t(p) < set) {
      set = int32_t(p);
      code = c;
    }
  }
};

// A refusal of the binding itself (a C type with no conversion to the
// SQL type) is the first set's that runs; none when every set is ignored.
void NoteBinding(const ParamSetView &v, Refusal *bad, int32_t code) {
  for (uint64_t p = 0; p < v.paramsetSize; ++p) {
    if (set_ignored(v, p)) continue;
    bad->Note(p, code);
    return;
  }
}

// The i-th character of a text value (narrow or 16-bit; any alignment).
unsigned TextUnit(int16_t ctype, const unsigned char *p, SQLLEN i) {
  if (ctype != SQL_C_WCHAR) return p[i];
  SQLWCHAR c;
  std::memcpy(&c, p + 2 * i, 2);
  return c;
}

// Characters of a text value.
SQLLEN TextChars(int16_t ctype, SQLLEN bytes) { return ctype == SQL_C_WCHAR ? bytes / 2 : bytes; }

bool IsHexDigit(unsigned c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// How a parameter's column is laid out.
struct Layout {
  uint32_t type = DS_CHAR;
  uint32_t width = 0;
  bool hex = false;        // text of hexadecimal digits for a binary SQL type
  bool temporal = false;   // text for a date or time type (or one not known), as `dates` lays out
  bool structure = false;  // a date, time or timestamp structure, as `structs` lays out
  TemporalTextColumn dates;
  TemporalStructColumn structs;
};

bool interval_sql(int32_t t) {
  return t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND;
}

// Whether a C type converts to an interval SQL type: text and bytes to
// every interval, an exact number to an interval of one field (a year, a
// month, a day, an hour, a minute or a second). Dates, times, floating
// numbers, bits and GUIDs have no conversion to an interval.
bool converts_to_interval(int16_t ctype, int32_t sqlType) {
  switch (ctype) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY: return true;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_NUMERIC: return sqlType <= SQL_INTERVAL_SECOND;
    default: return false;
  }
}

// The kind of value a date or time SQL type takes (DTK_NONE for others).
int temporal_kind(int32_t sqlType) {
  switch (sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE: return DTK_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME: return DTK_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return DTK_TIMESTAMP;
    default: return DTK_NONE;
  }
}

int c_temporal_kind(int16_t ctype) {
  switch (ctype) {
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: return DTK_DATE;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: return DTK_TIME;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: return DTK_TIMESTAMP;
    default: return DTK_NONE;
  }
}

// The cell type of a date, time or timestamp.
uint32_t cell_of_kind(int kind) {
  return kind == DTK_DATE ? DS_DATE : kind == DTK_TIME ? DS_TIME : DS_TIMESTAMP;
}

// The fields of a date, time or timestamp structure (any alignment): a
// TIME_STRUCT is a time cell of 6 bytes.
DateTimeText struct_fields(int kind, const unsigned char *p) {
  return DateTimeOfCell(cell_of_kind(kind), p, uint32_t(sizeof(TIME_STRUCT)));
}

// Whether the fields of a date, time or timestamp (a structure's or a
// literal's) make a date and a time of day, hours 0 to 23, as ODBC's
// values are; the all-zero date is the server's zero date and stands, and
// a time type ignores a timestamp's date.
bool temporal_fields_valid(int target, const DateTimeText &t) {
  DateTimeText f = t;
  if (t.kind == DTK_TIMESTAMP && target == DTK_TIME) f.kind = DTK_TIME;
  if (f.kind != DTK_TIME && !t.year && !t.month && !t.day)
    f.kind = f.kind == DTK_DATE ? DTK_NONE : DTK_TIME;
  return (f.kind == DTK_NONE || DateTimeFieldsValid(f)) && t.fraction <= 999999999u;
}

// Checks the fields of a date, time or timestamp structure for a date or
// time of kind `target` that keeps `digits` digits of a fraction: 0, or the
// code that refuses it. 22007: fields that make no date or time of day.
// 22008: a timestamp whose time of day a date would drop, or whose
// fraction has digits beyond the target's.
int32_t check_temporal(int target, int digits, const DateTimeText &t) {
  if (!temporal_fields_valid(target, t)) return E_DATETIME_FORMAT;
  if (t.kind == DTK_TIMESTAMP && target == DTK_DATE &&
      (t.hour || t.minute || t.second || t.fraction))
    return E_DATE_OVERFLOW;
  if (t.kind == DTK_TIMESTAMP && target != DTK_DATE && !DateTimeFractionFits(t.fraction, digits))
    return E_DATE_OVERFLOW;
  return 0;
}

Layout layout_of(const ParamSetView &v, const ParamBinding *b, SQLLEN elem, bool agent_collects,
                 Refusal *bad) {
  Layout L;
  if (interval_sql(b->sql_type) && !converts_to_interval(b->ctype, b->sql_type)) {
    NoteBinding(v, bad, E_RESTRICTED_TYPE);
    return L;
  }
  if (TemporalStructColumn::Applies(b->ctype)) {
    L.structure = true;
    L.structs = TemporalStructColumn(b->ctype, b->sql_type, ParamFractionDigits(b));
    if (int32_t code = L.structs.BindingCode()) {
      NoteBinding(v, bad, code);
      return L;
    }
    for (uint64_t p = 0; p < v.paramsetSize; ++p) {
      Value x = read_value(v, b, p, elem, agent_collects);
      if (x.kind == Value::BAD) bad->Note(p, E_INVALID_LENGTH);
      if (x.kind != Value::PRESENT) continue;
      const SQLLEN have = x.dae ? x.len : SQLLEN(CTypeSize(b->ctype));
      if (int32_t code = L.structs.Check(x.ptr, have)) bad->Note(p, code);
      L.structs.Note(x.ptr, have);
    }
    L.structs.Layout(&L.type, &L.width);
    return L;
  }
  uint32_t fixed = 0;
  uint32_t t = CTypeToDsType(b->ctype, &fixed);
  const bool text =
      b->ctype == SQL_C_CHAR || b->ctype == SQL_C_WCHAR || b->ctype == SQL_C_BINARY || t == DS_CHAR;
  if (!text || b->ctype == SQL_C_GUID || b->ctype == SQL_C_SBIGINT || b->ctype == SQL_C_UBIGINT ||
      b->ctype == SQL_C_NUMERIC) {
    L.type = t;
    L.width = fixed;
    // The values are still checked for a refused length.
    for (uint64_t p = 0; p < v.paramsetSize; ++p) {
      Value x = read_value(v, b, p, elem, agent_collects);
      if (x.kind == Value::BAD) bad->Note(p, E_INVALID_LENGTH);
    }
    return L;
  }
  const bool hex = (b->ctype == SQL_C_CHAR || b->ctype == SQL_C_WCHAR) && binary_sql(b->sql_type);
  L.temporal = TemporalTextColumn::Applies(b->ctype, b->sql_type);
  if (L.temporal) L.dates = TemporalTextColumn(b->ctype, b->sql_type, ParamFractionDigits(b));
  SQLLEN maxlen = 0;
  bool zero = false;
  for (uint64_t p = 0; p < v.paramsetSize; ++p) {
    Value x = read_value(v, b, p, elem, agent_collects);
    if (x.kind == Value::BAD) {
      bad->Note(p, E_INVALID_LENGTH);
      continue;
    }
    if (x.kind != Value::PRESENT) continue;
    bool has_zero = false;
    if (int32_t code = CheckTextValue(b->ctype, x.ptr, x.len, v.utf8Text, &has_zero))
      bad->Note(p, code);
    zero = zero || has_zero;
    if (hex && x.ptr && !HexTextOk(b->ctype, x.ptr, x.len)) bad->Note(p, E_CAST_VALUE);
    if (x.len > maxlen) maxlen = x.len;
    if (L.temporal) {
      if (int32_t code = L.dates.Check(x.ptr, x.len)) bad->Note(p, code);
      L.dates.Note(x.ptr, x.len);
    }
  }
  if (b->ctype == SQL_C_BINARY) {
    L.type = DS_VARBINARY4;
    L.width = uint32_t(maxlen) + 8;
    return L;
  }
  if (hex) {
    L.hex = true;
    maxlen = TextChars(b->ctype, maxlen);
    if (v.paramsetSize <= 1) {
      L.type = DS_BINARY;
      L.width = uint32_t(maxlen / 2);
    } else {
      // A length and the bytes: room for the prefix whatever the text.
      L.type = DS_VARBINARY4;
      L.width = (uint32_t(maxlen / 2) + 4 + 3) & ~3u;
    }
    return L;
  }
  // Date-time SQL types: a column of escapes (or of NULLs) carries the
  // structures.
  if (L.temporal && L.dates.Layout(zero, &maxlen, &L.type, &L.width)) return L;
  if (zero) {
    CountedTextCell(b->ctype, maxlen, &L.type, &L.width);
    return L;
  }
  if (b->ctype == SQL_C_WCHAR) {
    L.type = DS_WCHAR;
    L.width = uint32_t(maxlen) + (v.hasParamOp ? 2 : (maxlen ? 0 : 2));
    L.width = (L.width + 1) & ~1u;
    return L;
  }
  L.type = DS_CHAR;
  L.width = uint32_t(maxlen) + (v.hasParamOp ? 1 : (maxlen ? 0 : 1));
  return L;
}

void put_u32(unsigned char *cell, uint32_t n) { std::memcpy(cell, &n, 4); }

}  // namespace

TemporalTextColumn::TemporalTextColumn(int16_t ctype, int32_t sqlType, int digits)
    : ctype_(ctype), sqlType_(sqlType), digits_(digits) {}

bool TemporalTextColumn::Applies(int16_t ctype, int32_t sqlType) {
  return (ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR) && (date_sql(sqlType) || sqlType == 0);
}

int32_t TemporalTextColumn::Read(const unsigned char *p, SQLLEN len, DateTimeText *v) const {
  const int target = temporal_kind(sqlType_);
  const bool wide = ctype_ == SQL_C_WCHAR;
  const int k = ParseDateTimeText(p, wide ? len / 2 : len, wide, v);
  if (target == DTK_NONE) {
    // A type not known: an escape is read as a value of its own kind, as
    // one in statement text is (its fraction whole); any other text (a text
    // that only opens as an escape too) goes as written.
    if (!v->escape) v->kind = DTK_NONE;
    return k != DTK_NONE && v->escape ? DateTimeTextCode(k, 9, *v) : 0;
  }
  // ODBC's rules for character data into a date, a time or a timestamp;
  // the values the server holds stand beside ODBC's: a time alone for a
  // time is a span of the server's TIME, and a date may have a zero month
  // or day.
  return DateTimeTargetCode(target, digits_, *v);
}

int32_t TemporalTextColumn::Check(const unsigned char *p, SQLLEN len) const {
  DateTimeText v;
  return Read(p, len, &v);
}

void TemporalTextColumn::Note(const unsigned char *p, SQLLEN len) {
  DateTimeText v;
  if (Read(p, len, &v)) return;  // refused: never written
  // A fraction or a sign needs a time cell that holds it.
  if (v.kind != DTK_NONE && (v.fraction || v.negative)) whole_ = true;
  if (temporal_kind(sqlType_) != DTK_NONE) return;
  // A type not known: a column of escapes of one kind carries their
  // structures.
  if (!v.escape || v.kind == DTK_NONE) {
    allEscape_ = false;
    return;
  }
  const uint32_t e = cell_of_kind(v.kind);
  if (anyEscape_ && escType_ != e) mixed_ = true;
  anyEscape_ = true;
  escType_ = e;
}

bool TemporalTextColumn::Layout(bool zero, SQLLEN *maxlen, uint32_t *type, uint32_t *width) {
  (void)zero;
  const int target = temporal_kind(sqlType_);
  if (target != DTK_NONE || (allEscape_ && !mixed_ && anyEscape_)) {
    // The target's structures (the escapes' one kind where it is not known).
    const uint32_t e = target != DTK_NONE ? cell_of_kind(target) : escType_;
    structures_ = e;
    *type = e;
    *width = e == DS_TIMESTAMP ? 16 : e == DS_TIME && whole_ ? uint32_t(sizeof(DsTime)) : 6;
    return true;
  }
  // Text cells: an escape's value is written here as text of its kind, at
  // most "yyyy-mm-dd hh:mm:ss.fffffffff"; other text goes as written.
  const SQLLEN made = 29 * (ctype_ == SQL_C_WCHAR ? 2 : 1);
  if (anyEscape_ && *maxlen < made) *maxlen = made;
  return false;
}

void TemporalTextColumn::PutStructure(const DsColumn *col, unsigned char *cell,
                                      const DateTimeText &v) const {
  if (structures_ == DS_DATE) {
    // A date, or a timestamp's (whose time of day the checks found 0).
    DATE_STRUCT d = {SQLSMALLINT(v.year), SQLUSMALLINT(v.month), SQLUSMALLINT(v.day)};
    std::memcpy(cell, &d, sizeof d);
    return;
  }
  if (structures_ == DS_TIME) {
    // A span, or a timestamp's time of day.
    DsTime t{};
    t.hour = uint16_t(v.hour);
    t.minute = uint16_t(v.minute);
    t.second = uint16_t(v.second);
    t.fraction = v.fraction;
    t.negative = v.negative ? 1 : 0;
    ds_time_set(cell, col->width, t);
    return;
  }
  // A timestamp: a date at midnight, a time of day on today's date.
  TIMESTAMP_STRUCT ts = {SQLSMALLINT(v.year),    SQLUSMALLINT(v.month),  SQLUSMALLINT(v.day),
                         SQLUSMALLINT(v.hour),   SQLUSMALLINT(v.minute), SQLUSMALLINT(v.second),
                         SQLUINTEGER(v.fraction)};
  if (v.kind == DTK_TIME) TodayDate(&ts);
  std::memcpy(cell, &ts, sizeof ts);
}

bool TemporalTextColumn::Put(const DsColumn *col, unsigned char *cell, const unsigned char *p,
                             SQLLEN len) const {
  DateTimeText v;
  // A value refused never reaches its cell (the checks ran first).
  if (Read(p, len, &v)) return true;
  if (structures_ != DS_NONE) {
    PutStructure(col, cell, v);
    return true;
  }
  if (v.kind == DTK_NONE) return false;  // a type not known: as written
  // An escape beside other values where the type is not known: the text of
  // its value, the fraction whole, in the value's character width.
  char buf[48];
  const int made = DateTimeValueText(v.kind, v, 9, buf);
  if (made <= 0) return true;
  if (ctype_ == SQL_C_CHAR) {
    PutTextCell(col, cell, reinterpret_cast<const unsigned char *>(buf), made);
    return true;
  }
  SQLWCHAR w[48];
  for (int i = 0; i < made; ++i) w[i] = SQLWCHAR(static_cast<unsigned char>(buf[i]));
  PutTextCell(col, cell, reinterpret_cast<const unsigned char *>(w), SQLLEN(made) * 2);
  return true;
}

TemporalStructColumn::TemporalStructColumn(int16_t ctype, int32_t sqlType, int digits)
    : ctype_(ctype), sqlType_(sqlType), digits_(digits) {}

bool TemporalStructColumn::Applies(int16_t ctype) { return c_temporal_kind(ctype) != DTK_NONE; }

int32_t TemporalStructColumn::BindingCode() const {
  const int kind = c_temporal_kind(ctype_), target = temporal_kind(sqlType_);
  // No conversion ODBC knows.
  if ((kind == DTK_DATE && target == DTK_TIME) || (kind == DTK_TIME && target == DTK_DATE))
    return E_RESTRICTED_TYPE;
  return 0;
}

int32_t TemporalStructColumn::Check(const unsigned char *p, SQLLEN have) const {
  // An empty value, or pieces shorter than the structure: zeros where
  // nothing arrived.
  if (!p || have < SQLLEN(CTypeSize(ctype_))) return 0;
  const int kind = c_temporal_kind(ctype_), target = temporal_kind(sqlType_);
  const DateTimeText t = struct_fields(kind, p);
  // Written as text: a structure that holds no date or time of day would
  // be the text of none. Its fraction goes whole.
  if (char_sql(sqlType_)) return check_temporal(kind, 9, t) ? E_DATE_OVERFLOW : 0;
  if (target == DTK_NONE) return 0;
  return check_temporal(target, digits_, t);
}

void TemporalStructColumn::Note(const unsigned char *p, SQLLEN have) {
  if (!p || have < SQLLEN(CTypeSize(ctype_))) return;
  const int kind = c_temporal_kind(ctype_);
  if (kind == DTK_TIMESTAMP && temporal_kind(sqlType_) == DTK_TIME &&
      struct_fields(kind, p).fraction)
    fractions_ = true;
}

void TemporalStructColumn::Layout(uint32_t *type, uint32_t *width) const {
  const int kind = c_temporal_kind(ctype_), target = temporal_kind(sqlType_);
  if (kind == DTK_TIMESTAMP && target == DTK_DATE) {
    *type = DS_DATE;
    *width = 6;
  } else if (kind == DTK_TIMESTAMP && target == DTK_TIME) {
    // A time of day; a fraction the target's digits keep needs a time cell
    // that holds it.
    *type = DS_TIME;
    *width = fractions_ ? uint32_t(sizeof(DsTime)) : 6;
  } else if ((kind == DTK_TIME || kind == DTK_DATE) && target == DTK_TIMESTAMP) {
    // A time of day on today's date, a date at midnight.
    *type = DS_TIMESTAMP;
    *width = 16;
  } else {
    *type = CTypeToDsType(ctype_, width);
  }
}

void TemporalStructColumn::Put(const DsColumn *col, unsigned char *cell, const unsigned char *p,
                               SQLLEN have) const {
  // An empty value leaves the cell's zeros.
  if (!p) return;
  const int kind = c_temporal_kind(ctype_);
  if (kind == DTK_TIME && col->type == DS_TIMESTAMP) {
    TIME_STRUCT t{};
    std::memcpy(&t, p, size_t(have >= 0 && have < SQLLEN(sizeof t) ? have : SQLLEN(sizeof t)));
    TIMESTAMP_STRUCT ts{};
    TodayDate(&ts);
    ts.hour = t.hour;
    ts.minute = t.minute;
    ts.second = t.second;
    std::memcpy(cell, &ts, sizeof ts);
    return;
  }
  if (kind == DTK_DATE && col->type == DS_TIMESTAMP) {
    DATE_STRUCT d{};
    std::memcpy(&d, p, size_t(have >= 0 && have < SQLLEN(sizeof d) ? have : SQLLEN(sizeof d)));
    const TIMESTAMP_STRUCT ts = {d.year, d.month, d.day, 0, 0, 0, 0};
    std::memcpy(cell, &ts, sizeof ts);
    return;
  }
  if (kind != DTK_TIMESTAMP || col->type == DS_TIMESTAMP) {
    PutFixedCell(ctype_, col, cell, p, have);
    return;
  }
  // A timestamp's date or time part (the checks ran with the layout).
  TIMESTAMP_STRUCT ts{};
  std::memcpy(&ts, p, size_t(have >= 0 && have < SQLLEN(sizeof ts) ? have : SQLLEN(sizeof ts)));
  if (col->type == DS_DATE) {
    DATE_STRUCT d = {ts.year, ts.month, ts.day};
    std::memcpy(cell, &d, sizeof d);
  } else {
    // Its time of day, with the fraction where the cell holds one.
    DsTime t{};
    t.hour = ts.hour;
    t.minute = ts.minute;
    t.second = ts.second;
    t.fraction = ts.fraction;
    ds_time_set(cell, col->width, t);
  }
}

bool AtExecNothingIsEmpty(SQLLEN len) {
  return len == SQL_DATA_AT_EXEC || len == SQL_LEN_DATA_AT_EXEC(0);
}

namespace {

// Writes one present value into its cell.
void store(const ParamBinding *b, const Layout &L, DsColumn *col, unsigned char *cell,
           const Value &x) {
  const uint32_t w = col->width;
  const SQLLEN len = x.len;
  if (!x.ptr) {
    // An empty value (data at execution without pieces): a counted cell
    // says 0, every other cell is already zero.
    return;
  }
  if (L.structure) {
    L.structs.Put(col, cell, x.ptr, x.dae ? len : SQLLEN(CTypeSize(b->ctype)));
    return;
  }
  switch (b->ctype) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      if (L.hex) {
        if (L.type == DS_VARBINARY4)
          put_u32(cell, uint32_t(HexTextToBytes(b->ctype, x.ptr, len, cell + 4, SQLLEN(w) - 4)));
        else
          HexTextToBytes(b->ctype, x.ptr, len, cell, SQLLEN(w));
        return;
      }
      if (L.temporal && L.dates.Put(col, cell, x.ptr, len)) return;
      PutTextCell(col, cell, x.ptr, len);
      return;
    }
    case SQL_C_BINARY: {
      SQLLEN n = len <= SQLLEN(w) - 4 ? len : SQLLEN(w) - 4;
      put_u32(cell, uint32_t(n));
      std::memcpy(cell + 4, x.ptr, size_t(n));
      return;
    }
    default: {
      if (L.type == DS_CHAR && CTypeSize(b->ctype) == 0) {
        // An unknown C type travels as its bytes of text.
        SQLLEN n = len <= SQLLEN(w) ? len : SQLLEN(w);
        std::memcpy(cell, x.ptr, size_t(n));
        return;
      }
      // A value gathered in pieces may be shorter than its type.
      PutFixedCell(b->ctype, col, cell, x.ptr, x.dae ? len : SQLLEN(CTypeSize(b->ctype)));
      return;
    }
  }
}

}  // namespace

bool NarrowTextIsUtf8() {
#ifdef UNICODE
  // The application's narrow text is in its code page; the Unicode
  // library converts it, and UTF-8 that is none would reach the server
  // altered.
  return GetACP() == CP_UTF8;
#else
  return false;
#endif
}

int32_t CheckTextValue(int16_t ctype, const unsigned char *p, SQLLEN len, bool utf8Text,
                       bool *zero) {
  if (zero) *zero = false;
  if ((ctype != SQL_C_CHAR && ctype != SQL_C_WCHAR) || !p || len <= 0) return 0;
  if (ctype == SQL_C_WCHAR) {
    // 16-bit text comes in whole units: an odd length would cut one.
    if (len & 1) return E_INVALID_LENGTH;
    // It must be well-formed UTF-16: a lone surrogate has no form in the
    // server's character set.
    if (!wide_bytes_well_formed(p, size_t(len / 2))) return E_CAST_VALUE;
    for (SQLLEN i = 0; zero && i + 1 < len; i += 2)
      if (!p[i] && !p[i + 1]) *zero = true;
    return 0;
  }
  // Narrow text in UTF-8 likewise: bytes that are no character of it would
  // reach the server as U+FFFD, an encoded surrogate as it stands.
  if (utf8Text && !utf8_well_formed(p, size_t(len))) return E_CAST_VALUE;
  if (zero && std::memchr(p, 0, size_t(len))) *zero = true;
  return 0;
}

int32_t CheckValueLength(int16_t ctype, SQLLEN len, SQLLEN room) {
  const bool takes_length =
      ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR || ctype == SQL_C_BINARY || CTypeSize(ctype) == 0;
  if (!takes_length) return 0;
  if (len < 0 || (room > 0 && len > room)) return E_INVALID_LENGTH;
  return 0;
}

bool SqlTypeIsBinary(int32_t sqlType) { return binary_sql(sqlType); }

bool HexTextOk(int16_t ctype, const unsigned char *p, SQLLEN len) {
  const SQLLEN n = TextChars(ctype, len);
  if (n % 2) return false;
  for (SQLLEN i = 0; i < n; ++i)
    if (!IsHexDigit(TextUnit(ctype, p, i))) return false;
  return true;
}

SQLLEN HexTextToBytes(int16_t ctype, const unsigned char *p, SQLLEN len, unsigned char *out,
                      SQLLEN room) {
  SQLLEN n = TextChars(ctype, len) / 2;
  if (n > room) n = room;
  for (SQLLEN i = 0; i < n; ++i)
    out[i] = (unsigned char)(16 * HexDigitValue(int(TextUnit(ctype, p, 2 * i))) +
                             HexDigitValue(int(TextUnit(ctype, p, 2 * i + 1))));
  return n;
}

void PutFixedCell(int16_t ctype, const DsColumn *col, unsigned char *cell, const unsigned char *p,
                  SQLLEN have) {
  const size_t w = col->width;
  // Never read past what arrived; what did not is zeros.
  const size_t size = size_t(CTypeSize(ctype));
  const size_t n = have >= 0 && size_t(have) < size ? size_t(have) : size;
  switch (ctype) {
    case SQL_C_NUMERIC: {
      // Exact decimal text: a double would change digits.
      SQL_NUMERIC_STRUCT v;
      std::memset(&v, 0, sizeof v);
      std::memcpy(&v, p, n < sizeof v ? n : sizeof v);
      char text[kNumericTextMax];
      const int tl = NumericToText(&v, text);
      std::memcpy(cell, text, size_t(tl) < w ? size_t(tl) : w);
      return;
    }
    case SQL_C_GUID: {
      SQLGUID g;
      std::memset(&g, 0, sizeof g);
      std::memcpy(&g, p, n < sizeof g ? n : sizeof g);
      GuidToChar(cell, &g);
      return;
    }
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
      // The digits alone: the cell's other bytes stay zero.
      uint64_t u = 0;
      std::memcpy(&u, p, n < 8 ? n : 8);
      char buf[32];
      const int tl = ctype == SQL_C_SBIGINT ? std::snprintf(buf, sizeof buf, "%" PRId64, int64_t(u))
                                            : std::snprintf(buf, sizeof buf, "%" PRIu64, u);
      std::memcpy(cell, buf, size_t(tl) < w ? size_t(tl) : w);
      return;
    }
    default: std::memcpy(cell, p, n < w ? n : w); return;
  }
}

void CountedTextCell(int16_t ctype, SQLLEN longest, uint32_t *type, uint32_t *width) {
  *type = ctype == SQL_C_WCHAR ? DS_WVARCHAR4 : DS_VARCHAR4;
  *width = ds_cell_width(*type, int32_t(ctype == SQL_C_WCHAR ? (longest + 1) / 2 : longest));
}

void PutTextCell(const DsColumn *col, unsigned char *cell, const unsigned char *p, SQLLEN len) {
  const SQLLEN w = SQLLEN(col->width);
  if (col->type == DS_VARCHAR4) {
    const SQLLEN n = len <= w - 4 ? len : w - 4;
    put_u32(cell, uint32_t(n));
    std::memcpy(cell + 4, p, size_t(n));
    return;
  }
  if (col->type == DS_WVARCHAR4) {
    SQLLEN units = len / 2;
    if (units > (w - 4) / 2) units = (w - 4) / 2;
    put_u32(cell, uint32_t(units));
    std::memcpy(cell + 4, p, size_t(units) * 2);
    return;
  }
  SQLLEN n = len <= w ? len : w;
  if (col->type == DS_WCHAR) n &= ~SQLLEN(1);
  std::memcpy(cell, p, size_t(n));
}

int FractionDigits(int32_t sqlType, SQLULEN columnSize, int16_t decimalDigits) {
  int digits = decimalDigits;
  if (digits <= 0) {
    // A time's column size is 8 ("hh:mm:ss"), a timestamp's 19; above
    // that it counts the point and the fraction's digits.
    SQLULEN whole = 0;
    switch (sqlType) {
      case SQL_TIME:
      case SQL_TYPE_TIME: whole = 8; break;
      case SQL_TIMESTAMP:
      case SQL_TYPE_TIMESTAMP: whole = 19; break;
      default: break;
    }
    // A timestamp without a column size has no precision given: its
    // fraction goes whole. A time has a fraction only where its digits
    // (or a column size that counts them) give one.
    if (whole == 19 && columnSize == 0) return 9;
    if (!whole || columnSize <= whole + 1) return 0;
    const SQLULEN room = columnSize - whole - 1;
    digits = room > 9 ? 9 : int(room);
  }
  return digits > 9 ? 9 : digits;
}

int ParamFractionDigits(const ParamBinding *b) {
  return FractionDigits(b->sql_type, b->column_size, b->decimal_digits);
}

int ParamDirection(const ParamSetView &v, uint16_t i) {
  if (!v.descs || i >= v.ndescs) return PD_INPUT;
  const ParamKind kind = coldesc_param_kind(&v.descs[i]);
  int16_t io = v.info && i < v.capacity ? v.info[i].io_type : 0;
  const bool unknown = kind == PARAM_KIND_UNKNOWN;
  if (kind == PARAM_KIND_OUT || (unknown && io == SQL_PARAM_OUTPUT)) return PD_OUTPUT;
  if (kind == PARAM_KIND_INOUT || (unknown && io == SQL_PARAM_INPUT_OUTPUT)) return PD_INOUT;
  return PD_INPUT;
}

uint32_t CTypeToDsType(int16_t ctype, uint32_t *width) {
  uint32_t t = DS_CHAR, w = 0;
  switch (ctype) {
    case SQL_C_BIT:
      t = DS_BIT;
      w = 1;
      break;
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
      t = DS_TINYINT;
      w = 1;
      break;
    case SQL_C_UTINYINT:
      t = DS_UTINYINT;
      w = 1;
      break;
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
      t = DS_SMALLINT;
      w = 2;
      break;
    case SQL_C_USHORT:
      t = DS_USMALLINT;
      w = 2;
      break;
    case SQL_C_SLONG:
    case SQL_C_LONG:
      t = DS_INTEGER;
      w = 4;
      break;
    case SQL_C_ULONG:
      t = DS_UINTEGER;
      w = 4;
      break;
    case SQL_C_FLOAT:
      t = DS_REAL;
      w = 4;
      break;
    case SQL_C_DOUBLE:
      t = DS_DOUBLE;
      w = 8;
      break;
    case SQL_C_NUMERIC:
      // Exact decimal text: a double would change digits.
      t = DS_CHAR;
      w = uint32_t(kNumericTextMax);
      break;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
      t = DS_DATE;
      w = 6;
      break;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
      t = DS_TIME;
      w = 6;
      break;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      t = DS_TIMESTAMP;
      w = 16;
      break;
    case SQL_C_GUID:
      t = DS_CHAR;
      w = 36;
      break;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
      t = DS_CHAR;
      w = 32;
      break;
    case SQL_C_WCHAR: t = DS_WCHAR; break;
    case SQL_C_BINARY: t = DS_BINARY; break;
    default: break;
  }
  if (width) *width = w;
  return t;
}

SQLLEN ParamElementSize(const ParamBinding *b) {
  switch (b->ctype) {
    case SQL_C_CHAR:
    case SQL_C_BINARY: return b->buffer_len > 0 ? b->buffer_len : SQLLEN(b->column_size);
    case SQL_C_WCHAR: return b->buffer_len > 0 ? b->buffer_len : 2 * SQLLEN(b->column_size);
    default: return b->default_len > 0 ? b->default_len : 0;
  }
}

SQLLEN ParamValueLength(const ParamSetView &v, const ParamBinding *b, uint64_t row,
                        SQLLEN elementSize, bool agent_collects) {
  SQLLEN len = b->length ? LoadLen(at<char>(b->length, len_off(v, row))) : b->default_len;
  Value x = read_value(v, b, row, elementSize, agent_collects);
  switch (x.kind) {
    case Value::PRESENT: return x.ptr ? x.len : 0;
    case Value::BAD: return len;
    default: return 0;
  }
}

SQLLEN ParamMaxValueLength(const ParamSetView &v, const ParamBinding *b, uint64_t rows,
                           SQLLEN elementSize, bool agent_collects) {
  SQLLEN m = 0;
  for (uint64_t r = 0; r < rows; ++r) {
    SQLLEN n = ParamValueLength(v, b, r, elementSize, agent_collects);
    if (n > m) m = n;
  }
  return m;
}

int32_t BuildParamDataset(const ParamSetView &v, bool agent_collects, ParamDatasetOut *out) {
  out->ds = nullptr;
  out->setOf = nullptr;
  out->badSet = -1;
  out->badParam = 0;
  if (v.markers > v.capacity) return E_PARAM_COUNT;
  uint16_t inputs = 0;
  for (uint16_t i = 0; i < v.count; ++i)
    if (ParamDirection(v, i) != PD_OUTPUT) ++inputs;
  if (!inputs) return 0;

  // Pass 1: every column's layout from all parameter sets.
  Layout *lay = static_cast<Layout *>(std::calloc(inputs, sizeof(Layout)));
  uint16_t *slot = static_cast<uint16_t *>(std::calloc(inputs, sizeof(uint16_t)));
  Dataset *ds = static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)));
  if (!lay || !slot || !ds || ds_init(ds, inputs) != 0) {
    std::free(lay);
    std::free(slot);
    std::free(ds);
    return E_NO_MEMORY;
  }
  Refusal bad;
  int32_t badParam = 0;
  uint16_t c = 0;
  for (uint16_t i = 0; i < v.count; ++i) {
    if (ParamDirection(v, i) == PD_OUTPUT) continue;
    const ParamBinding *b = &v.binds[i];
    const int32_t before = bad.set;
    new (&lay[c]) Layout(layout_of(v, b, ParamElementSize(b), agent_collects, &bad));
    // The first parameter refused in the first set refused is the one named.
    if (bad.set != before) badParam = i + 1;
    slot[c] = i;
    ds->column[c].type = lay[c].type;
    ds->column[c].width = lay[c].width;
    ++c;
  }
  ds->columns = inputs;
  uint64_t rows = 0;
  for (uint64_t p = 0; p < v.paramsetSize; ++p)
    if (!set_ignored(v, p)) ++rows;
  uint32_t *setOf = static_cast<uint32_t *>(std::calloc(rows ? rows : 1, sizeof(uint32_t)));
  int32_t rc = (!setOf || rows > uint64_t(INT32_MAX))
                   ? E_NO_MEMORY
                   : (rows ? ds_alloc_rows(ds, int32_t(rows)) : 0);
  if (rc == 0 && bad.set >= 0) rc = bad.code;
  if (rc != 0) {
    ds_release(ds);
    std::free(ds);
    std::free(setOf);
    std::free(lay);
    std::free(slot);
    out->badSet = bad.set;
    out->badParam = bad.set >= 0 ? badParam : 0;
    return rc == E_GENERAL ? E_NO_MEMORY : rc;
  }
  ds->rows = int32_t(rows);

  // Pass 2: the cells.
  uint32_t r = 0;
  for (uint64_t p = 0; p < v.paramsetSize; ++p) {
    if (set_ignored(v, p)) continue;
    setOf[r] = uint32_t(p);
    for (uint16_t j = 0; j < inputs; ++j) {
      const ParamBinding *b = &v.binds[slot[j]];
      DsColumn *col = &ds->column[j];
      Value x = read_value(v, b, p, ParamElementSize(b), agent_collects);
      if (x.kind == Value::NUL) {
        col->indicators[r] = DS_NULL_IND;
        continue;
      }
      if (x.kind == Value::PENDING) {
        col->indicators[r] = DS_PENDING_IND;
        continue;
      }
      col->indicators[r] = 0;
      store(b, lay[j], col, reinterpret_cast<unsigned char *>(ds_cell(col, int32_t(r))), x);
    }
    ++r;
  }
  std::free(lay);
  std::free(slot);
  out->ds = ds;
  out->setOf = setOf;
  return 0;
}

void ParamDatasetFree(ParamDatasetOut *out) {
  if (out->ds) {
    ds_release(out->ds);
    std::free(out->ds);
  }
  std::free(out->setOf);
  out->ds = nullptr;
  out->setOf = nullptr;
}

void ParamInfoNarrow(DRV_ParamInfo *rows, uint16_t n) {
  for (uint16_t i = 0; rows && i < n; ++i) {
    switch (rows[i].sql_type) {
      case SQL_WLONGVARCHAR: rows[i].sql_type = SQL_LONGVARCHAR; break;
      case SQL_WVARCHAR: rows[i].sql_type = SQL_VARCHAR; break;
      case SQL_WCHAR: rows[i].sql_type = SQL_CHAR; break;
      default: break;
    }
    if (rows[i].c_type == SQL_C_WCHAR) rows[i].c_type = SQL_C_CHAR;
  }
}

ParamInfoNamed *ParamInfoWithNames(const DRV_ParamInfo *rows, uint16_t n, const Descr *ipd) {
  ParamInfoNamed *items =
      static_cast<ParamInfoNamed *>(std::calloc(n ? n : 1, sizeof(ParamInfoNamed)));
  if (!items) return nullptr;
  for (uint16_t i = 0; i < n; ++i) {
    if (rows) items[i].info = rows[i];
    const DescrRec *rec = ipd ? DescrGetRec(ipd, i + 1) : nullptr;
    if (rec && rec->unnamed == SQL_NAMED && rec->name) {
      items[i].name = strdup(rec->name);
      if (!items[i].name) {
        ParamInfoWithNamesFree(items, i);
        std::free(items);
        return nullptr;
      }
    }
  }
  return items;
}

void ParamInfoWithNamesFree(ParamInfoNamed *items, uint16_t n) {
  for (uint16_t i = 0; items && i < n; ++i) {
    std::free(items[i].name);
    items[i].name = nullptr;
  }
}
