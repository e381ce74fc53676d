// The date-time text reader of parameters and row buffers on arbitrary
// text: one or two values, narrow or 16-bit, bound as a date, a time, a
// timestamp or a type not known, with any column size and decimal digits,
// in the application's buffers or gathered in pieces (SQLPutData). Each
// value goes through the parameter Dataset build and through the column
// reader as a row buffer's values do. Besides crashes and leaks it checks:
//  - a value is refused with a date-time or cast code, the same by both
//    paths and for the set the build names, or it yields a value;
//  - a value yielded for a date or time type is of that type, its fields a
//    date the server holds (a zero month or day included) and a time of
//    day, or for a time type a span of the server's TIME, its fraction
//    within the digits;
//  - the value written back as text, plain and in its escape, is read
//    again into the same value (and both paths yield the same value).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dataxchg/paramds.h"
#include "dataxchg/parsers.h"
#include "util/dataset.h"
#include "util/errcodes.h"

namespace {

struct Config {
  int16_t ctype;
  int16_t sqlType;
  SQLULEN size;
  int16_t digits;
  bool pieces;      // gathered by SQLPutData
  bool hasParamOp;  // the agent takes arrays (a terminator's room in text cells)
};

// A value as the application gives it: bytes of narrow or 16-bit text.
using Bytes = std::string;

// What a value yields: text as written (`asWritten`), or the literal of
// the value it carries (kind DTK_NONE when it is none).
struct Yield {
  bool asWritten = false;
  DateTimeText v{};
};

int TargetKind(int16_t sqlType) {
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

// Narrow text of a literal with the whole fraction.
std::string LiteralText(const DateTimeText &v) {
  char buf[64];
  if (v.kind == DTK_DATE) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
  } else if (v.kind == DTK_TIME) {
    std::snprintf(buf, sizeof buf, "%s%02d:%02d:%02d.%09u", v.negative ? "-" : "", v.hour, v.minute,
                  v.second, unsigned(v.fraction));
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%09u", v.year, v.month, v.day,
                  v.hour, v.minute, v.second, unsigned(v.fraction));
  }
  return buf;
}

Bytes Encode(const Config &c, const std::string &narrow) {
  if (c.ctype == SQL_C_CHAR) return narrow;
  Bytes b;
  for (unsigned char ch : narrow) {
    SQLWCHAR w = ch;
    b.append(reinterpret_cast<const char *>(&w), 2);
  }
  return b;
}

// The literal a text cell or structure carries.
Yield Decode(const DsColumn &col, int32_t row) {
  Yield y;
  const char *cell = ds_cell(&col, row);
  DateTimeText &v = y.v;
  switch (col.type) {
    case DS_DATE: {
      DATE_STRUCT d;
      std::memcpy(&d, cell, sizeof d);
      v.kind = DTK_DATE;
      v.year = d.year, v.month = d.month, v.day = d.day;
      return y;
    }
    case DS_TIME: {
      const DsTime t = ds_time_get(cell, col.width);
      v.kind = DTK_TIME;
      v.negative = t.negative != 0;
      v.hour = t.hour, v.minute = t.minute, v.second = t.second, v.fraction = t.fraction;
      return y;
    }
    case DS_TIMESTAMP: {
      TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, cell, sizeof ts);
      v.kind = DTK_TIMESTAMP;
      v.year = ts.year, v.month = ts.month, v.day = ts.day;
      v.hour = ts.hour, v.minute = ts.minute, v.second = ts.second, v.fraction = ts.fraction;
      return y;
    }
    default: break;
  }
  // Text: its units within the cell.
  std::vector<unsigned> units;
  const bool wide = col.type == DS_WCHAR || col.type == DS_WVARCHAR4;
  const bool counted = col.type == DS_VARCHAR4 || col.type == DS_WVARCHAR4;
  uint32_t n = wide ? col.width / 2 : col.width;
  const char *p = cell;
  if (counted) {
    uint32_t k;
    std::memcpy(&k, cell, 4);
    p = cell + 4;
    n = k;
  }
  for (uint32_t i = 0; i < n; ++i) {
    unsigned u;
    if (wide) {
      SQLWCHAR w;
      std::memcpy(&w, p + 2 * i, 2);
      u = w;
    } else {
      u = static_cast<unsigned char>(p[i]);
    }
    if (!u && !counted) break;
    units.push_back(u);
  }
  std::string narrow;
  for (unsigned u : units) {
    if (u == 0 || u > 0x7e) {
      y.asWritten = true;  // no text made here
      return y;
    }
    narrow += char(u);
  }
  ParseDateTimeText(narrow.c_str(), SQLLEN(narrow.size()), &v);
  if (v.escape) y.asWritten = true;  // an escape is never made here
  return y;
}

bool SameValue(const DateTimeText &a, const DateTimeText &b) {
  return a.kind == b.kind && a.year == b.year && a.month == b.month && a.day == b.day &&
         a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
         a.fraction == b.fraction && a.negative == b.negative;
}

struct Outcome {
  int32_t rc = 0;
  int32_t badSet = -1;
  std::vector<Yield> yields;
};

// The parameter path: a Dataset built from one binding of the values.
Outcome BuildParams(const Config &c, const std::vector<Bytes> &values) {
  const size_t n = values.size();
  SQLLEN elem = 0;
  for (const Bytes &v : values)
    if (SQLLEN(v.size()) > elem) elem = SQLLEN(v.size());
  elem += 2;
  std::vector<char> data(size_t(elem) * n, 0);
  std::vector<SQLLEN> lens(n);
  std::vector<void *> pieces(n, nullptr);
  std::vector<SQLLEN> pieceLens(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (c.pieces) {
      lens[i] = SQL_DATA_AT_EXEC;
      pieces[i] = const_cast<char *>(values[i].data());
      pieceLens[i] = SQLLEN(values[i].size());
    } else {
      std::memcpy(data.data() + size_t(elem) * i, values[i].data(), values[i].size());
      lens[i] = SQLLEN(values[i].size());
    }
  }
  ParamBinding b{};
  b.number = 1;
  b.ctype = c.ctype;
  b.default_len = SQL_NTS;
  b.sql_type = c.sqlType;
  b.column_size = c.size;
  b.decimal_digits = c.digits;
  b.data = data.data();
  b.length = lens.data();
  b.indicator = lens.data();
  b.buffer_len = elem;
  b.param_type = SQL_PARAM_INPUT;
  if (c.pieces) {
    b.row_count = n;
    b.pieces = pieces.data();
    b.piece_lens = pieceLens.data();
  }
  ParamSetView view{};
  view.binds = &b;
  view.count = view.markers = view.capacity = 1;
  view.paramsetSize = n;
  view.hasParamOp = c.hasParamOp;
  ParamDatasetOut out{};
  Outcome o;
  o.rc = BuildParamDataset(view, false, &out);
  o.badSet = out.badSet;
  if (o.rc == 0) {
    if (!out.ds || out.ds->rows != int32_t(n)) abort();
    for (size_t i = 0; i < n; ++i) {
      if (out.ds->column[0].indicators[i] != 0) abort();
      o.yields.push_back(Decode(out.ds->column[0], int32_t(i)));
    }
  }
  ParamDatasetFree(&out);
  return o;
}

// The row-buffer path: the column reader noted, laid out and written as
// SQLSetPos and SQLBulkOperations do; a refused value is left out.
Outcome BuildRows(const Config &c, const std::vector<Bytes> &values, std::vector<int32_t> *codes) {
  TemporalTextColumn col(c.ctype, c.sqlType, FractionDigits(c.sqlType, c.size, c.digits));
  SQLLEN longest = 0;
  bool zero = false;
  for (const Bytes &v : values) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(v.data());
    bool z = false;
    CheckTextValue(c.ctype, p, SQLLEN(v.size()), false, &z);
    zero = zero || z;
    col.Note(p, SQLLEN(v.size()));
    if (SQLLEN(v.size()) > longest) longest = SQLLEN(v.size());
  }
  Dataset ds{};
  if (ds_init(&ds, 1) != 0) abort();
  DsColumn &k = ds.column[0];
  if (!col.Layout(zero, &longest, &k.type, &k.width)) {
    if (zero) {
      CountedTextCell(c.ctype, longest, &k.type, &k.width);
    } else {
      k.type = c.ctype == SQL_C_WCHAR ? DS_WCHAR : DS_CHAR;
      k.width = uint32_t(longest) + (c.ctype == SQL_C_WCHAR ? 2 : 1);
    }
  }
  ds.columns = 1;
  if (ds_alloc_rows(&ds, int32_t(values.size())) != 0) abort();
  ds.rows = int32_t(values.size());
  Outcome o;
  for (size_t i = 0; i < values.size(); ++i) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(values[i].data());
    const SQLLEN len = SQLLEN(values[i].size());
    int32_t code = CheckTextValue(c.ctype, p, len, false, nullptr);
    if (!code) code = col.Check(p, len);
    codes->push_back(code);
    if (code) {
      o.yields.emplace_back();
      continue;
    }
    unsigned char *cell = reinterpret_cast<unsigned char *>(ds_cell(&k, int32_t(i)));
    if (!col.Put(&k, cell, p, len)) PutTextCell(&k, cell, p, len);
    o.yields.push_back(Decode(k, int32_t(i)));
  }
  ds_release(&ds);
  return o;
}

// What a value yielded for a date or time type must be: of the type, its
// fields a date the server holds (a day of the calendar, or one with a
// zero month or day) and a time of day, or for a time type a span of the
// server's TIME (-838:59:59.999999 to 838:59:59.999999), its fraction
// within the digits.
void CheckYield(const Config &c, const Yield &y) {
  const int target = TargetKind(c.sqlType);
  if (target == DTK_NONE) return;
  const DateTimeText &v = y.v;
  if (y.asWritten || v.kind != target) abort();
  if (v.kind != DTK_TIME && (v.month && v.day)) {
    DateTimeText d = v;
    d.kind = DTK_DATE;
    if (!DateTimeFieldsValid(d)) abort();
  }
  if (v.kind != DTK_TIME && (v.year < 0 || v.year > 9999 || v.month > 12 || v.day > 31)) abort();
  if (v.kind == DTK_TIME) {
    const bool beyond = v.hour > 838 || (v.hour == 838 && v.minute == 59 && v.second == 59 &&
                                         v.fraction > 999999000u);
    if (v.minute > 59 || v.second > 59 || beyond) abort();
  }
  if (v.kind != DTK_DATE) {
    DateTimeText t = v;
    t.kind = DTK_TIME;
    // A span is a time type's alone.
    if (v.kind == DTK_TIME) t.hour = 0, t.negative = false;
    if (!DateTimeFieldsValid(t) || v.fraction > 999999999u) abort();
    static const uint32_t unit[10] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                      10000,      1000,      100,      10,      1};
    const int digits = FractionDigits(c.sqlType, c.size, c.digits);
    if (v.fraction % unit[digits] != 0) abort();
  }
}

// The escape of a literal's kind around its text.
std::string EscapeOf(const DateTimeText &v, const std::string &text) {
  const char *kw = v.kind == DTK_DATE ? "d" : v.kind == DTK_TIME ? "t" : "ts";
  return std::string("{") + kw + " '" + text + "'}";
}

void RoundTrip(const Config &c, const Yield &y) {
  if (y.asWritten || y.v.kind == DTK_NONE) return;
  const std::string text = LiteralText(y.v);
  Config again = c;
  again.pieces = false;
  const std::string forms[2] = {text, EscapeOf(y.v, text)};
  // Where the type is not known, plain text went as written, and an escape
  // is a value of its own kind only where that kind holds it.
  if (TargetKind(c.sqlType) == DTK_NONE && DateTimeTextCode(y.v.kind, 9, y.v)) return;
  for (const std::string &form : forms) {
    // A plain text goes as written where the type is not known.
    if (TargetKind(c.sqlType) == DTK_NONE && form[0] != '{') continue;
    Outcome o = BuildParams(again, {Encode(c, form)});
    if (o.rc != 0 || o.yields.size() != 1) abort();
    if (o.yields[0].asWritten || !SameValue(o.yields[0].v, y.v)) abort();
  }
}

const SQLULEN kSizes[16] = {0, 8, 9, 10, 12, 15, 18, 19, 20, 21, 23, 26, 29, 30, 5, 40};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  const uint8_t sel = data[0], prec = data[1];
  static const int16_t kTypes[2][4] = {
      {SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, 0},
      {SQL_DATE, SQL_TIME, SQL_TIMESTAMP, SQL_VARCHAR},
  };
  Config c;
  const bool odbc2 = sel & 0x20;
  c.sqlType = kTypes[odbc2][sel & 3];
  if (c.sqlType == SQL_VARCHAR) c.sqlType = 0;
  const bool wide = sel & 4, pairs = sel & 8, two = sel & 0x10;
  c.ctype = wide ? SQL_C_WCHAR : SQL_C_CHAR;
  c.pieces = sel & 0x40;
  c.hasParamOp = sel & 0x80;
  c.digits = int16_t(prec & 15);
  c.size = kSizes[prec >> 4];
  // The text: bytes as characters, or for 16-bit text byte pairs as units.
  const uint8_t *text = data + 2;
  size_t len = size - 2;
  std::vector<Bytes> values;
  auto make = [&](const uint8_t *p, size_t n) {
    Bytes b;
    if (!wide) {
      b.assign(reinterpret_cast<const char *>(p), n);
    } else if (pairs) {
      b.assign(reinterpret_cast<const char *>(p), n & ~size_t(1));
    } else {
      for (size_t i = 0; i < n; ++i) {
        SQLWCHAR w = p[i];
        b.append(reinterpret_cast<const char *>(&w), 2);
      }
    }
    return b;
  };
  if (two) {
    const size_t first = text[0] <= len - 1 ? text[0] : len - 1;
    values.push_back(make(text + 1, first));
    values.push_back(make(text + 1 + first, len - 1 - first));
  } else {
    values.push_back(make(text, len));
  }
  // A value gathered in pieces that is empty is no value sent.
  if (c.pieces)
    for (const Bytes &v : values)
      if (v.empty()) return 0;

  std::vector<int32_t> codes;
  Outcome rows = BuildRows(c, values, &codes);
  Outcome params = BuildParams(c, values);
  int32_t firstBad = -1;
  for (size_t i = 0; i < codes.size(); ++i) {
    const int32_t code = codes[i];
    if (code && code != E_CAST_VALUE && code != E_DATETIME_FORMAT && code != E_DATE_OVERFLOW)
      abort();
    if (code && firstBad < 0) firstBad = int32_t(i);
  }
  // The build refuses the first set refused, with its code.
  if (firstBad >= 0) {
    if (params.rc != codes[size_t(firstBad)] || params.badSet != firstBad) abort();
  } else if (params.rc != 0) {
    abort();
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (codes[i]) continue;
    const Yield &y = rows.yields[i];
    CheckYield(c, y);
    if (firstBad < 0) {
      const Yield &p = params.yields[i];
      if (p.asWritten != y.asWritten || (!y.asWritten && !SameValue(p.v, y.v))) abort();
    }
    RoundTrip(c, y);
  }
  return 0;
}
