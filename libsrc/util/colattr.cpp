// Column attribute values.
#include "util/colattr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "util/errcodes.h"
#include "util/utalloc.h"

// Id in the high half, column in the low half, so sorting by key groups an id's entries and puts
// column 0 first among them: id 2, column 3 gives 0x00020003. The casts to uint16_t keep a
// negative column from spreading its sign bits over the id; negative ids sort after all others.
uint32_t attr_key(int16_t id, int16_t column) {
  return ((uint32_t)(uint16_t)id << 16) | (uint16_t)column;
}

namespace {

bool key_before(const AttrValue &a, const AttrValue &b) {
  return attr_key(a.id, a.column) < attr_key(b.id, b.column);
}

// The last entry of the key, or null.
const AttrValue *table_get(const AttrTable *t, int16_t id, int16_t column) {
  const uint32_t key = attr_key(id, column);
  const AttrValue *begin = t->list, *end = t->list + t->count;
  // upper_bound stops just past the entries with this key, so one step back lands on the last of
  // them. As the sort in attr_table_take is stable, that is the duplicate that came last in the
  // list.
  const AttrValue *at = std::upper_bound(
      begin, end, key, [](uint32_t k, const AttrValue &v) { return k < attr_key(v.id, v.column); });
  if (at == begin) return nullptr;
  --at;
  return attr_key(at->id, at->column) == key ? at : nullptr;
}

}  // namespace

// Takes ownership of the list and its texts in every case: when the table cannot be allocated they
// are freed here, so the caller must not touch the list afterwards.
AttrTable *attr_table_take(AttrValue *list, uint16_t count) {
  AttrTable *t = (AttrTable *)ut_malloc(sizeof(AttrTable));
  if (!t) {
    for (uint16_t i = 0; list && i < count; i++) attr_clear(&list[i]);
    free(list);
    return nullptr;
  }
  if (!list) count = 0;
  // A list the agent made in key order needs no sorting.
  if (!std::is_sorted(list, list + count, key_before))
    std::stable_sort(list, list + count, key_before);
  t->list = list;
  t->count = count;
  return t;
}

void attr_table_free(AttrTable *t) {
  if (!t) return;
  for (uint16_t i = 0; i < t->count; i++) attr_clear(&t->list[i]);
  free(t->list);
  free(t);
}

int attr_find(const AttrTable *table, int16_t id, int16_t column, int32_t *integer, char **text,
              double *dbl) {
  if (!table || !table->count) return 0;
  const AttrValue *v = table_get(table, id, column);
  // Column 0 holds the id's default, used when the column has no entry of its own.
  if (!v) v = table_get(table, id, 0);
  if (!v || v->id != id || v->id < 0 || (v->column != column && v->column != 0)) return 0;
  // A value is handed out only when its type matches an output the caller supplied; otherwise the
  // result is 0, as for a missing entry. A text is lent, not copied: it stays the table's and goes
  // away with attr_table_free.
  if ((v->type == ATTR_INT || v->type == ATTR_INT2) && integer) {
    *integer = v->value.integer;
    return 1;
  }
  if (v->type == ATTR_TEXT && text) {
    *text = v->value.text;
    return 1;
  }
  if (v->type == ATTR_DOUBLE && dbl) {
    *dbl = v->value.dbl;
    return 1;
  }
  return 0;
}

void attr_copy(AttrValue *target, const AttrValue *source, int mode) {
  *target = *source;
  // In the other modes, or for a constant text, both entries end up with the same pointer. A
  // shared text without ATTR_CONST_TEXT may be cleared through only one of them, as attr_clear
  // frees it.
  if (mode == ATTR_DUP_TEXTS && source->type == ATTR_TEXT && source->value.text &&
      !(source->flags & ATTR_CONST_TEXT))
    target->value.text = ut_strdup(source->value.text);
}

int attr_equal(const AttrValue *a, const AttrValue *b) {
  if (a->type != b->type) return 0;
  switch (a->type) {
    case ATTR_INT:
    case ATTR_INT2: return a->value.integer == b->value.integer;
    case ATTR_DOUBLE: return a->value.dbl == b->value.dbl;
    // Texts are compared by address, so separate copies of one string count as different and
    // attr_list_scan keeps both.
    case ATTR_TEXT: return a->value.text == b->value.text;
    default: return 0;
  }
}

void attr_clear(AttrValue *value) {
  if (value && value->type == ATTR_TEXT) {
    if (!(value->flags & ATTR_CONST_TEXT)) free(value->value.text);
    // With the pointer null, clearing the entry again does nothing.
    value->value.text = nullptr;
  }
}

uint16_t attr_list_scan(uint16_t count, const AttrValue *list, uint16_t capacity, AttrValue *out,
                        int mode) {
  // Without an output array the scan only counts, and capacity is ignored.
  if (count == 0 || !list || (out && capacity == 0)) return 0;
  uint16_t kept = 0;
  int group = abs(list[0].id);
  const AttrValue *def = nullptr;
  for (uint16_t i = 0; i < count; i++) {
    if (out && kept >= capacity) break;
    const AttrValue *e = &list[i];
    if (e->id < 0) continue;
    if (abs(e->id) != group) {
      group = abs(e->id);
      def = nullptr;
    }
    // Entries equal to their id's default are dropped, since attr_find falls back to column 0
    // anyway. Values 10 for column 0, 10 for column 1 and 20 for column 2 leave columns 0 and 2.
    // The default has to precede its columns in the list, or they are kept.
    if (e->column == 0) {
      def = e;
    } else if (def && attr_equal(e, def)) {
      continue;
    }
    if (out) attr_copy(&out[kept], e, mode);
    kept++;
  }
  return kept;
}

int attr_list_compact(uint16_t count, const AttrValue *list, uint16_t *new_count,
                      AttrValue **new_array, int mode) {
  *new_count = 0;
  *new_array = nullptr;
  if (count == 0 || !list) return 0;
  // The counting pass applies the same rules as the copying pass, so the array has exactly the
  // size needed.
  uint16_t n = attr_list_scan(count, list, 0, nullptr, mode);
  if (n == 0) return 0;
  AttrValue *array = (AttrValue *)ut_calloc(n, sizeof(AttrValue));
  if (!array) return E_NO_MEMORY;
  *new_count = attr_list_scan(count, list, n, array, mode);
  *new_array = array;
  return 0;
}
