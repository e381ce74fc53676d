// Matching the rows of a key lookup to the keys they belong to (see
// KS_MatchKeys in keyset.h).
//
// Every key, on either side, is put into one canonical byte form and the
// answer's rows are found through a hash table of those forms: the cost is
// linear in the rows and keys, whatever their number. Two keys are the same
// when their forms are byte for byte the same.
// A key of one column read as a whole number on both sides (the usual key)
// skips the byte form: its numbers are hashed and compared as they are.
//
// A key value travels as text (the default) or in binary form (a statement
// prepared on the server), so the two sides may hold the same key in cells
// of different types. Each key column is read in one class (whole number,
// floating point, date, time of day, date and time, text) fixed by its cell
// type; when the two sides differ and one is text, the text is read in the
// other side's class (a whole number or a floating-point number as parsed,
// a date or time as its text form), and two different classes of which
// neither is text never match. NULL matches NULL.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrs/keyset.h"
#include "util/dataset.h"
#include "util/errcodes.h"

namespace {

enum ValueClass : uint8_t { kText, kInt, kReal, kDate, kTime, kStamp };

ValueClass class_of(uint32_t type) {
  switch (type) {
    case DS_BIT:
    case DS_UTINYINT:
    case DS_TINYINT:
    case DS_SMALLINT:
    case DS_USMALLINT:
    case DS_INTEGER:
    case DS_UINTEGER: return kInt;
    case DS_REAL:
    case DS_DOUBLE: return kReal;
    case DS_DATE: return kDate;
    case DS_TIME: return kTime;
    case DS_TIMESTAMP: return kStamp;
    default: return kText;
  }
}

// How one key column is put into the canonical form on one side.
enum Reading : uint8_t {
  kNative,      // the cell in its own class
  kParsed,      // a text cell parsed into the other side's class (kInt, kReal)
  kAsText,      // a date, time or date-time cell as its text form
  kStampText,   // a text cell, a date-time's fraction without trailing zeros
  kNeverEqual,  // classes that never match: the side's own tag
};

struct ColumnPlan {
  uint16_t column;  // column of the side's dataset
  uint32_t type;    // its cell type
  uint32_t width;   // its cell width
  ValueClass cls;   // the class the value is compared in
  Reading reading;  // how the cell becomes that class
  uint8_t tag;      // first byte of a present value
};

// Markers of the canonical form: a NULL part, a present value, and the
// values of a column whose classes never match (one tag per side).
constexpr uint8_t kNullPart = 0;
constexpr uint8_t kValuePart = 1;
constexpr uint8_t kKeySide = 2;
constexpr uint8_t kRowSide = 3;

// The bytes of a text cell, as a copy of the cell would give them.
void text_span(const DsColumn &c, int32_t row, const char **p, size_t *n) {
  const char *cell = ds_cell(&c, row);
  *p = cell;
  *n = c.width;
  switch (c.type) {
    case DS_LONGCHAR:
    case DS_LONGBINARY:
    case DS_LONGWCHAR: {
      const DsLongCell v = ds_long_get(cell);
      *p = static_cast<const char *>(v.value);
      *n = v.value ? ds_long_bytes(c.type, v.length) : 0;
      return;
    }
    case DS_CHARZ: *n = strnlen(cell, c.width); return;
    case DS_WCHARZ: {
      size_t units = 0;
      while (units < c.width / 2 && (cell[2 * units] || cell[2 * units + 1])) units++;
      *n = 2 * units;
      return;
    }
    default: break;
  }
  size_t prefix = 0, count = 0;
  switch (c.type) {
    case DS_VARCHAR1:
    case DS_VARBINARY1:
      prefix = 1;
      count = static_cast<unsigned char>(cell[0]);
      break;
    case DS_VARCHAR2:
    case DS_VARBINARY2: {
      uint16_t h;
      memcpy(&h, cell, 2);
      prefix = 2;
      count = h;
      break;
    }
    case DS_VARCHAR4:
    case DS_VARBINARY4:
    case DS_WVARCHAR4: {
      uint32_t u;
      memcpy(&u, cell, 4);
      prefix = 4;
      count = c.type == DS_WVARCHAR4 ? size_t(u) * 2 : u;
      break;
    }
    default: return;
  }
  const size_t room = c.width > prefix ? c.width - prefix : 0;
  *p = cell + prefix;
  *n = count < room ? count : room;
}

int16_t i16_at(const char *p, int k) {
  int16_t v;
  memcpy(&v, p + 2 * k, 2);
  return v;
}

// The value of an integer cell (kInt) with its type's sign.
int64_t int_value(uint32_t type, const char *p) {
  int64_t v = 0;
  ds_int_get(type, p, &v);
  return v;
}

double real_value(uint32_t type, const char *p) {
  if (type == DS_REAL) {
    float f;
    memcpy(&f, p, 4);
    return f;
  }
  double d;
  memcpy(&d, p, 8);
  return d;
}

// "YYYY-MM-DD", "[-]HH:MM:SS[.fraction]" or "YYYY-MM-DD HH:MM:SS[.fraction]",
// the fraction without trailing zeros.
std::string temporal_text(const DsColumn &c, const char *p) {
  char buf[80];
  int n = 0;
  uint32_t ns = 0;
  if (c.type == DS_DATE) {
    n = snprintf(buf, sizeof buf, "%04d-%02d-%02d", i16_at(p, 0), i16_at(p, 1), i16_at(p, 2));
  } else if (c.type == DS_TIME) {
    const DsTime t = ds_time_get(p, c.width);
    n = snprintf(buf, sizeof buf, "%s%02u:%02u:%02u", t.negative ? "-" : "", unsigned(t.hour),
                 unsigned(t.minute), unsigned(t.second));
    ns = t.fraction;
  } else {
    memcpy(&ns, p + 12, 4);
    n = snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", i16_at(p, 0), i16_at(p, 1),
                 i16_at(p, 2), i16_at(p, 3), i16_at(p, 4), i16_at(p, 5));
  }
  std::string s(buf, n > 0 ? size_t(n) : 0);
  if (ns) {
    snprintf(buf, sizeof buf, ".%09u", unsigned(ns));
    s += buf;
    while (s.back() == '0') s.pop_back();
  }
  return s;
}

void put(std::string *out, const void *p, size_t n) {
  out->append(static_cast<const char *>(p), n);
}

void put_length(std::string *out, size_t n) {
  const uint32_t u = n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
  put(out, &u, 4);
}

void put_int(std::string *out, int64_t v) {
  put_length(out, 8);
  put(out, &v, 8);
}

void put_real(std::string *out, double d) {
  // Every NaN of one sign is the same value.
  if (std::isnan(d)) d = std::signbit(d) ? -NAN : NAN;
  put_length(out, 8);
  put(out, &d, 8);
}

// A text cell's bytes as the C string a number parser reads (up to its
// first zero byte).
std::string c_text(const char *p, size_t n) {
  std::string s(p, n);
  s.resize(strlen(s.c_str()));
  return s;
}

// A text cell's bytes as the C string a number parser reads: in `buf`
// when they fit (a number's text does), else in *spill.
const char *number_text(const DsColumn &c, int32_t row, char (&buf)[64], std::string *spill) {
  const char *t;
  size_t n;
  text_span(c, row, &t, &n);
  if (n < sizeof buf) {
    memcpy(buf, t, n);
    buf[n] = 0;
    return buf;
  }
  *spill = c_text(t, n);
  return spill->c_str();
}

// The value of a present key part read in the whole-number class.
int64_t int_part(const ColumnPlan &plan, const DsColumn &c, int32_t row) {
  if (plan.reading == kParsed) {
    char buf[64];
    std::string spill;
    return strtoll(number_text(c, row, buf, &spill), nullptr, 10);
  }
  return int_value(c.type, ds_cell(&c, row));
}

// Appends one key part: its marker, then for a present value its length
// and bytes.
void put_part(const ColumnPlan &plan, const DsColumn &c, int32_t row, std::string *out) {
  if (c.indicators[row] != 0) {
    out->push_back(char(kNullPart));
    return;
  }
  out->push_back(char(plan.tag));
  const char *p = ds_cell(&c, row);
  switch (plan.reading) {
    case kNeverEqual: return;
    case kParsed: {
      char buf[64];
      std::string spill;
      const char *z = number_text(c, row, buf, &spill);
      if (plan.cls == kInt)
        put_int(out, strtoll(z, nullptr, 10));
      else
        put_real(out, strtod(z, nullptr));
      return;
    }
    case kAsText: {
      const std::string s = temporal_text(c, p);
      put_length(out, s.size());
      put(out, s.data(), s.size());
      return;
    }
    case kStampText: {
      const char *t;
      size_t n;
      text_span(c, row, &t, &n);
      // The fraction of "YYYY-MM-DD HH:MM:SS.fraction" without its
      // trailing zeros (and without the point when nothing is left).
      const void *dot = memchr(t, '.', n);
      if (dot) {
        const size_t at = size_t(static_cast<const char *>(dot) - t);
        while (n > at + 1 && t[n - 1] == '0') n--;
        if (n == at + 1) n--;
      }
      put_length(out, n);
      put(out, t, n);
      return;
    }
    case kNative: break;
  }
  switch (plan.cls) {
    case kInt: put_int(out, int_part(plan, c, row)); return;
    case kReal: put_real(out, real_value(c.type, p)); return;
    case kDate: {
      const int32_t v[3] = {i16_at(p, 0), i16_at(p, 1), i16_at(p, 2)};
      put_length(out, sizeof v);
      put(out, v, sizeof v);
      return;
    }
    case kTime: {
      const DsTime t = ds_time_get(p, c.width);
      const uint32_t v[5] = {t.negative ? 1u : 0u, t.hour, t.minute, t.second, t.fraction};
      put_length(out, sizeof v);
      put(out, v, sizeof v);
      return;
    }
    case kStamp: {
      int32_t v[7];
      for (int k = 0; k < 6; k++) v[k] = i16_at(p, k);
      uint32_t ns;
      memcpy(&ns, p + 12, 4);
      v[6] = int32_t(ns);
      put_length(out, sizeof v);
      put(out, v, sizeof v);
      return;
    }
    case kText: {
      const char *t;
      size_t n;
      text_span(c, row, &t, &n);
      put_length(out, n);
      put(out, t, n);
      return;
    }
  }
}

// How each side reads a pair of columns that hold one value: column ca of
// `keys` against column cb of `got`.
void plan_pair(const Dataset *keys, uint16_t ca, const Dataset *got, uint16_t cb,
               std::vector<ColumnPlan> *key_side, std::vector<ColumnPlan> *row_side) {
  const DsColumn &a = keys->column[ca];
  const DsColumn &b = got->column[cb];
  ColumnPlan pa{ca, a.type, a.width, class_of(a.type), kNative, kValuePart};
  ColumnPlan pb{cb, b.type, b.width, class_of(b.type), kNative, kValuePart};
  if (pa.cls != pb.cls) {
    // The text side is read in the other side's class.
    ColumnPlan *text = pa.cls == kText ? &pa : pb.cls == kText ? &pb : nullptr;
    ColumnPlan *other = text == &pa ? &pb : &pa;
    if (!text) {
      pa.reading = pb.reading = kNeverEqual;
      pa.tag = kKeySide;
      pb.tag = kRowSide;
    } else if (other->cls == kInt || other->cls == kReal) {
      text->reading = kParsed;
      text->cls = other->cls;
    } else {
      // Dates and times meet text as text.
      other->reading = kAsText;
      if (other->cls == kStamp) text->reading = kStampText;
      text->cls = other->cls = kText;
    }
  }
  key_side->push_back(pa);
  row_side->push_back(pb);
}

// How each side reads key column c: keys column c against the answer's
// column base + c.
void make_plans(const Dataset *keys, const Dataset *got, uint16_t k, uint16_t base,
                std::vector<ColumnPlan> *key_side, std::vector<ColumnPlan> *row_side) {
  for (uint16_t c = 0; c < k; c++) plan_pair(keys, c, got, uint16_t(base + c), key_side, row_side);
}

void key_form(const Dataset *ds, int32_t row, const std::vector<ColumnPlan> &plans,
              std::string *out) {
  out->clear();
  for (const ColumnPlan &p : plans) put_part(p, ds->column[p.column], row, out);
}

uint64_t fnv1a(const unsigned char *p, size_t n) {
  uint64_t h = 1469598103934665603ULL;
  for (size_t i = 0; i < n; i++) {
    h ^= p[i];
    h *= 1099511628211ULL;
  }
  // Mixed once more, so that the low bits that pick a slot depend on
  // every byte.
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 32;
  return h;
}

// KS_MatchKeys for a key of one column read as a whole number on both
// sides (the usual key): the numbers themselves are hashed and compared.
void match_int_keys(const Dataset *keys, int32_t first, int32_t n, const Dataset *got,
                    const ColumnPlan &key_plan, const ColumnPlan &row_plan,
                    std::vector<int32_t> *place, int32_t *found) {
  const DsColumn &kc = keys->column[key_plan.column];
  const DsColumn &rc = got->column[row_plan.column];
  struct Slot {
    int64_t value;
    int32_t row;  // -1: empty
  };
  int bits = 4;
  while ((size_t(1) << bits) < size_t(got->rows) * 2) bits++;
  const size_t mask = (size_t(1) << bits) - 1;
  std::vector<Slot> table(mask + 1, Slot{0, -1});
  const auto slot_of = [&](int64_t v) -> Slot & {
    size_t i = size_t((uint64_t(v) * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
    while (table[i].row >= 0 && table[i].value != v) i = (i + 1) & mask;
    return table[i];
  };
  int32_t null_row = -1;  // NULL matches NULL
  for (int32_t r = 0; r < got->rows; r++) {
    if (rc.indicators[r] != 0) {
      if (null_row < 0) null_row = r;
      continue;
    }
    const int64_t v = int_part(row_plan, rc, r);
    Slot &s = slot_of(v);
    if (s.row < 0) s = Slot{v, r};
  }
  for (int32_t j = 0; j < n; j++) {
    const int32_t row = first + j;
    const int32_t at =
        kc.indicators[row] != 0 ? null_row : slot_of(int_part(key_plan, kc, row)).row;
    if (at < 0) continue;
    (*place)[size_t(j)] = at;
    ++*found;
  }
}

}  // namespace

int32_t KS_MatchKeys(const Dataset *keys, uint16_t k, int32_t first, int32_t n, const Dataset *got,
                     std::vector<int32_t> *place, int32_t *found, KS_KeyHash hash) {
  if (!keys || !got || !place || !found || n < 0 || first < 0 || k == 0 || k > keys->columns ||
      (int64_t)first + n > keys->rows)
    return E_GENERAL;
  const bool own_hash = hash != nullptr;
  if (!hash) hash = fnv1a;
  place->assign(size_t(n), -1);
  *found = 0;
  if (got->rows <= 0 || n == 0) return 0;
  if (got->columns <= k) return E_GENERAL;
  std::vector<ColumnPlan> key_side, row_side;
  make_plans(keys, got, k, uint16_t(got->columns - k), &key_side, &row_side);
  if (k == 1 && !own_hash && key_side[0].cls == kInt && row_side[0].cls == kInt) {
    match_int_keys(keys, first, n, got, key_side[0], row_side[0], place, found);
    return 0;
  }

  // The answer's rows by the hash of their keys (open addressing), the
  // first row of a key kept when the answer has it twice.
  struct Entry {
    uint64_t hash;
    size_t at, len;  // the key's form in `forms`
    int32_t row;     // -1: empty slot
  };
  size_t slots = 16;
  while (slots < size_t(got->rows) * 2) slots <<= 1;
  std::vector<Entry> table(slots, Entry{0, 0, 0, -1});
  std::string forms, form;
  const auto find = [&](const std::string &f, uint64_t h) -> Entry * {
    for (size_t i = size_t(h) & (slots - 1);; i = (i + 1) & (slots - 1)) {
      Entry &e = table[i];
      if (e.row < 0) return &e;
      if (e.hash == h && e.len == f.size() && memcmp(forms.data() + e.at, f.data(), e.len) == 0)
        return &e;
    }
  };
  for (int32_t r = 0; r < got->rows; r++) {
    key_form(got, r, row_side, &form);
    const uint64_t h = hash(reinterpret_cast<const unsigned char *>(form.data()), form.size());
    Entry *e = find(form, h);
    if (e->row >= 0) continue;
    *e = Entry{h, forms.size(), form.size(), r};
    forms += form;
  }
  for (int32_t j = 0; j < n; j++) {
    key_form(keys, first + j, key_side, &form);
    const uint64_t h = hash(reinterpret_cast<const unsigned char *>(form.data()), form.size());
    const Entry *e = find(form, h);
    if (e->row < 0) continue;
    (*place)[size_t(j)] = e->row;
    ++*found;
  }
  return 0;
}

bool KS_SameValues(const Dataset *a, int32_t ra, const uint16_t *acols, const Dataset *b,
                   int32_t rb, const uint16_t *bcols, uint16_t n) {
  if (!a || !b || ra < 0 || rb < 0 || ra >= a->rows || rb >= b->rows || (n && (!acols || !bcols)))
    return false;
  std::vector<ColumnPlan> a_side, b_side;
  for (uint16_t i = 0; i < n; i++) {
    if (acols[i] >= a->columns || bcols[i] >= b->columns) return false;
    plan_pair(a, acols[i], b, bcols[i], &a_side, &b_side);
  }
  std::string fa, fb;
  key_form(a, ra, a_side, &fa);
  key_form(b, rb, b_side, &fb);
  return fa == fb;
}
