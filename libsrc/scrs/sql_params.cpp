// The parameter describer: partners of parameter markers and probe queries
// (see sql_params.h).
#include "scrs/sql_params.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "util/utalloc.h"

namespace {

// Node types of the grammar used here.
enum {
  N_SETFUNC_NAME = 1,
  N_ASSIGN = 4,
  N_ASSIGN_LIST = 5,
  N_BETWEEN = 6,
  N_COLNAME = 10,
  N_COLREF = 11,
  N_COMPARISON = 14,
  N_PARAM = 20,
  N_EXISTS = 22,
  N_EXPR = 23,
  N_IN = 26,
  N_LIKE = 31,
  N_ISNULL = 33,
  N_COLLIST_HOLDER = 45,
  N_TABLE_REF = 46,
  N_HAVING = 48,
  N_UNION_HOLDER = 52,
  N_WHERE_HOLDER = 54,
  N_PREDICATE = 59,
  N_QUANTIFIED = 66,
  N_SEARCH = 68,
  N_QUERY = 72,
  N_SELECT_LIST = 73,
  N_SELECT_ITEM = 75,
  N_SETFUNC = 76,
  N_OLDJOIN = 84,
  N_SUBQUERY = 85,
  N_TABLE_EXPR = 86,
  N_TABLE_PART = 87,
  N_TABLE_LIST = 90,
  N_VALUE_ITEM = 98,
  N_VALUE_LIST = 99,
  N_INSERT_SOURCE = 100,
  N_WHERE = 101,
};

using Skip = std::initializer_list<int32_t>;

bool skipped(const SCR_NODE *n, Skip skip) {
  for (int32_t t : skip) {
    if (n->type == t) return true;
  }
  return false;
}

// Visits the subtree of start (start included, its siblings not) in
// pre-order, not entering nodes of the skipped types (start itself is
// always entered). The visitor returns false to stop the walk.
template <typename F>
void walk(SCR_NODE *start, Skip skip, F visit) {
  // A null start visits nothing, which lets the searches built on this function take the result of
  // child_at unchecked.
  if (!start) return;
  std::vector<SCR_NODE *> pending{start};
  while (!pending.empty()) {
    SCR_NODE *n = pending.back();
    pending.pop_back();
    // The sibling is pushed before the skip test, so a skipped node hides its own subtree but not
    // what follows it. The child is pushed last and popped first, which gives pre-order.
    if (n != start && n->next) pending.push_back(n->next);
    if (n != start && skipped(n, skip)) continue;
    // A false from the visitor ends the whole walk, not just the current branch.
    if (!visit(n)) return;
    if (n->child) pending.push_back(n->child);
  }
}

SCR_NODE *find_first(SCR_NODE *start, int32_t type, Skip skip = {}) {
  SCR_NODE *found = nullptr;
  walk(start, skip, [&](SCR_NODE *n) {
    if (n->type != type) return true;
    found = n;
    return false;
  });
  return found;
}

// Nodes of a type below start (start excluded), in pre-order.
int collect(SCR_NODE *start, int32_t type, Skip skip, DA **out) {
  *out = DA_Create(sizeof(SCR_NODE *));
  if (!*out) return E_NO_MEMORY;
  int rc = 0;
  walk(start, skip, [&](SCR_NODE *n) {
    // The start node is left out even when it has the wanted type; find_first, in contrast, can
    // return it.
    if (n == start || n->type != type) return true;
    if (!DA_Append(*out, &n)) {
      rc = E_NO_MEMORY;
      return false;
    }
    return true;
  });
  // A partial list is not handed out. On success the caller frees the array alone, since the nodes
  // belong to the tree.
  if (rc) DA_Free(out, nullptr);
  return rc;
}

SCR_NODE *node_at(const DA *nodes, uint32_t i) {
  return *static_cast<SCR_NODE **>(DA_At(nodes, i));
}

// Counts from 0 and gives null for a null node or too few children, so calls can be nested without
// checks between them.
SCR_NODE *child_at(SCR_NODE *n, int i) {
  SCR_NODE *c = n ? n->child : nullptr;
  while (c && i-- > 0) c = c->next;
  return c;
}

int append(DA *partners, SCR_NODE *partner) {
  // The partner may be null: that entry stands for a marker tested with IS NULL and becomes the
  // null text in probe_item.
  return DA_Append(partners, &partner) ? 0 : E_NO_MEMORY;
}

int append_text(DA *tables, const char *text) {
  // The array owns copies instead of pointing at node texts, which is why Lists frees it with
  // SCR_TextFree.
  char *copy = ut_strdup(text ? text : "");
  if (!copy) return E_NO_MEMORY;
  if (!DA_Append(tables, &copy)) {
    free(copy);
    return E_NO_MEMORY;
  }
  return 0;
}

const char *text_of(const SCR_NODE *n) { return n && n->text ? n->text : ""; }

// Appends the partner once for every marked operand; nothing when all
// operands are marked (no partner).
int append_for_marked(DA *partners, SCR_NODE *partner, int marked) {
  if (!partner) return 0;
  // Counts operands, not markers: for "? BETWEEN a AND ?" two operands are marked and a is
  // appended twice, while an operand "? + ?" counts once.
  for (int i = 0; i < marked; ++i) {
    if (int rc = append(partners, partner)) return rc;
  }
  return 0;
}

// Two operands: the partner is the first unmarked one.
int describe_pair(DA *partners, SCR_NODE *e1, bool m1, SCR_NODE *e2, bool m2) {
  // For "a = ?" the partner is a, appended once; "? = ?" has no partner. With no marked operand
  // the first one is chosen but appended zero times.
  SCR_NODE *partner = !m1 ? e1 : !m2 ? e2 : nullptr;
  return append_for_marked(partners, partner, int(m1) + int(m2));
}

// Partners from the search condition of a WHERE or HAVING clause: every
// predicate below it, subqueries not entered, in pre-order.
int describe_condition(SCR_NODE *clause, DA *partners) {
  SCR_NODE *cond = find_first(clause, N_SEARCH, {N_SUBQUERY});
  if (!cond) return E_GENERAL;
  DA *preds = nullptr;
  // Predicates inside a subquery refer to the subquery's own tables, which are not in the FROM
  // list of this probe.
  if (int rc = collect(cond, N_PREDICATE, {N_SUBQUERY}, &preds)) return rc;
  int rc = 0;
  for (uint32_t i = 0; i < preds->count && !rc; ++i)
    rc = SCR_DescribePredicate(node_at(preds, i), partners);
  DA_Free(&preds, nullptr);
  return rc;
}

// The WHERE clause below a WHERE holder (none: nothing to describe).
int describe_where_holder(SCR_NODE *holder, DA *partners) {
  SCR_NODE *where = find_first(holder, N_WHERE, {N_SUBQUERY});
  return where ? describe_condition(where, partners) : 0;
}

// Texts of the table references below a table list, not entering nested
// queries (a derived table's own tables are not the outer query's).
int probe_tables(SCR_NODE *list, DA *tables) {
  DA *refs = nullptr;
  if (int rc = collect(list, N_TABLE_REF, {N_QUERY, N_SUBQUERY}, &refs)) return rc;
  int rc = refs->count ? 0 : E_GENERAL;
  // The full text of the reference is taken, correlation name included, so that a partner written
  // as "x.c" still resolves in the probe.
  for (uint32_t i = 0; i < refs->count && !rc; ++i)
    rc = append_text(tables, text_of(node_at(refs, i)));
  DA_Free(&refs, nullptr);
  return rc;
}

// The SELECT blocks of a query and of its UNION branches.
int query_specs_get(SCR_NODE *start, DA **out) {
  *out = DA_Create(sizeof(SCR_NODE *));
  if (!*out) return E_NO_MEMORY;
  SCR_NODE *q = find_first(start, N_QUERY);
  if (!q) {
    DA_Free(out, nullptr);
    return E_GENERAL;
  }
  // Each round appends one query and moves on to the first query below its UNION holder; a holder
  // without children ends the chain. The table list is skipped, so a UNION inside a derived table
  // is not followed.
  while (q) {
    if (!DA_Append(*out, &q)) {
      DA_Free(out, nullptr);
      return E_NO_MEMORY;
    }
    SCR_NODE *te = child_at(q, 2);
    SCR_NODE *un = te ? find_first(te, N_UNION_HOLDER, {N_TABLE_LIST}) : nullptr;
    q = un && un->child ? find_first(un->child, N_QUERY) : nullptr;
  }
  return 0;
}

bool has_type(SCR_NODE *node, int32_t type) { return find_first(node, type) != nullptr; }

bool name_is(const char *text, const char *name) {
  // Only the text is converted, so the name passed in must be in upper case.
  for (; *text && *name; ++text, ++name) {
    if (toupper(static_cast<unsigned char>(*text)) != *name) return false;
  }
  // Both strings must end together, otherwise "SUM" would match the start of a longer name.
  return !*text && !*name;
}

// The probe item of one partner; false when it adds nothing (a subquery).
bool probe_item(const SCR_PARAMINFO *info, SCR_NODE *partner, const char *qualifier, bool several,
                std::string *item) {
  if (!partner) {
    *item = info->null_text ? info->null_text : "NULL";
    return true;
  }
  // A subquery partner adds no item, and SCR_ProbeBuild must then leave out the separator too.
  if (partner->type == N_SUBQUERY) return false;
  std::string qual;
  // A column name without a table part gets the qualifier, "c" becoming "t.c", because an UPDATE
  // with several tables could make it ambiguous. A name that has a table part stays as written.
  if (qualifier && has_type(partner, N_COLNAME) && !has_type(partner, N_TABLE_PART))
    qual = std::string(qualifier) + ".";
  // Standard SQL does not allow a set function beside plain columns without GROUP BY, and the
  // probe has none. With two or more partners the function is therefore replaced; a single one can
  // stay.
  SCR_NODE *fn = several ? find_first(partner, N_SETFUNC) : nullptr;
  if (fn) {
    SCR_NODE *name = child_at(fn, 0);
    // A set function without a name node is treated as COUNT.
    const char *n = name && name->type == N_SETFUNC_NAME ? text_of(name) : "COUNT";
    if (name_is(n, "COUNT")) {
      *item = "1";
      return true;
    }
    // These four are replaced by their argument in parentheses: SUM(x) becomes "(x)", or "(t.x)"
    // with the qualifier t. Other function names fall through to their own text.
    if (name_is(n, "SUM") || name_is(n, "AVG") || name_is(n, "MAX") || name_is(n, "MIN")) {
      *item = "(" + (qualifier ? std::string(qualifier) + "." : std::string()) +
              text_of(child_at(fn, 1)) + ")";
      return true;
    }
  }
  *item = qual + text_of(partner);
  return true;
}

// Partners of the assignments of an UPDATE: the column of every assignment
// whose value holds a marker.
int describe_assignments(SCR_NODE *list, DA *partners) {
  DA *assigns = nullptr;
  if (int rc = collect(list, N_ASSIGN, {N_SUBQUERY}, &assigns)) return rc;
  int rc = 0;
  for (uint32_t i = 0; i < assigns->count && !rc; ++i) {
    SCR_NODE *a = node_at(assigns, i);
    SCR_NODE *value = child_at(a, 1);
    // One partner per assignment, however many markers its value holds: "SET a = ?, b = 1" gives a
    // alone. Markers within a subquery of the value count as well.
    if (value && SCR_HasMarker(value)) rc = append(partners, child_at(a, 0));
  }
  DA_Free(&assigns, nullptr);
  return rc;
}

// Working arrays of one probe. The partners point into the parse tree and are not owned, the table
// texts are; the destructor releases both on every way out of the describers.
struct Lists {
  DA *partners = nullptr;
  DA *tables = nullptr;
  int create() {
    partners = DA_Create(sizeof(SCR_NODE *));
    tables = DA_Create(sizeof(char *));
    return partners && tables ? 0 : E_NO_MEMORY;
  }
  ~Lists() {
    DA_Free(&partners, nullptr);
    DA_Free(&tables, SCR_TextFree);
  }
};

int describe_delete(SCR_PARAMINFO *info, SCR_NODE *root) {
  Lists l;
  int rc = l.create();
  if (!rc) rc = append_text(l.tables, text_of(child_at(root, 0)));
  if (!rc) rc = describe_where_holder(child_at(root, 1), l.partners);
  // Without partners no probe is needed, and leaving the count and the total alone is how that
  // shows in the result.
  if (!rc && l.partners->count) rc = SCR_ProbeBuild(info, l.partners, l.tables);
  return rc;
}

int describe_update(SCR_PARAMINFO *info, SCR_NODE *root) {
  Lists l;
  int rc = l.create();
  // The updated table has to be appended before the others, because SCR_ProbeBuild takes entry 0
  // as the qualifier for an UPDATE.
  if (!rc) rc = append_text(l.tables, text_of(child_at(root, 0)));
  SCR_NODE *assigns = nullptr, *where = nullptr;
  // The children behind the table are told apart by type, not by position, as the further table
  // list may be absent.
  for (SCR_NODE *c = root->child ? root->child->next : nullptr; c && !rc; c = c->next) {
    if (c->type == N_TABLE_LIST)
      rc = probe_tables(c, l.tables);
    else if (c->type == N_ASSIGN_LIST)
      assigns = c;
    else if (c->type == N_WHERE_HOLDER)
      where = c;
  }
  // Assignments go before the WHERE clause, so that the partners follow the order of the markers
  // in the statement.
  if (!rc && assigns) rc = describe_assignments(assigns, l.partners);
  if (!rc && where) rc = describe_where_holder(where, l.partners);
  if (!rc && l.partners->count) rc = SCR_ProbeBuild(info, l.partners, l.tables);
  return rc;
}

int build_value_map(SCR_PARAMINFO *info, DA *items, SCR_NODE *table) {
  char *map = static_cast<char *>(ut_malloc(items->count + 1));
  if (!map) return E_NO_MEMORY;
  // One character per value: "VALUES (?, 1, ?)" gives "?X?", so a marker can be matched to the
  // table's column at the same position.
  for (uint32_t i = 0; i < items->count; ++i) map[i] = SCR_HasMarker(node_at(items, i)) ? '?' : 'X';
  map[items->count] = '\0';
  // The record owns the map from here on, even if the probe below fails; SCR_ParamInfoFree
  // releases it.
  free(info->value_map);
  info->value_map = map;
  // "SELECT * FROM " + table + " WHERE 1=0 ", counted with the map's items.
  std::string probe = std::string("SELECT * FROM ") + text_of(table) + " WHERE 1=0 ";
  char *copy = ut_strdup(probe.c_str());
  if (!copy) return E_NO_MEMORY;
  char **grown = static_cast<char **>(
      ut_realloc(info->probes, sizeof(char *) * size_t(info->probe_count + 1)));
  // realloc leaves the old array valid on failure and info still points to it, so only the new
  // copy has to be freed.
  if (!grown) {
    free(copy);
    return E_NO_MEMORY;
  }
  info->probes = grown;
  info->probes[info->probe_count++] = copy;
  // Counts the values of the list, marked or not: three values add 3.
  info->item_total += int32_t(items->count);
  return 0;
}

int describe_insert(SCR_PARAMINFO *info, SCR_NODE *root) {
  SCR_NODE *table = child_at(root, 0);
  SCR_NODE *holder = child_at(root, 1);
  SCR_NODE *source = child_at(root, 2);
  // The source may be wrapped in a node of its own; its child is then the value list or the query.
  if (source && source->type == N_INSERT_SOURCE) source = source->child;
  if (!table || !holder || !source) return E_GENERAL;
  Lists l;
  int rc = l.create();
  if (!rc) rc = append_text(l.tables, text_of(table));
  DA *columns = nullptr;
  if (!rc) rc = collect(holder, N_COLREF, {}, &columns);
  if (rc) return rc;
  DA *items = nullptr;
  if (source->type == N_VALUE_LIST) {
    rc = collect(source, N_VALUE_ITEM, {}, &items);
    // Without a column list no column can be named as a partner, so the table's whole row is
    // probed and the map tells which positions matter.
    if (!rc && !holder->child) {
      rc = build_value_map(info, items, table);
    } else {
      for (uint32_t i = 0; i < (items ? items->count : 0) && !rc; ++i) {
        if (!SCR_HasMarker(node_at(items, i))) continue;
        // Values and columns are paired by position: "INSERT INTO t (a, b) VALUES (?, 5)" gives
        // the partner a and the probe "SELECT a FROM t WHERE 1=0 ". A marker beyond the last
        // column is an error.
        rc = i < columns->count ? append(l.partners, node_at(columns, i)) : E_GENERAL;
      }
      if (!rc && l.partners->count) rc = SCR_ProbeBuild(info, l.partners, l.tables);
    }
  } else if (source->type == N_QUERY) {
    // The value of each select item stands for the column of its position.
    rc = collect(child_at(source, 1), N_SELECT_ITEM, {N_SUBQUERY}, &items);
    for (uint32_t i = 0; i < (items ? items->count : 0) && !rc; ++i) {
      SCR_NODE *expr = child_at(node_at(items, i), 0);
      // An item without an expression, such as "t.*", holds no value to pair and is passed over,
      // but it still takes up its position.
      if (!expr || expr->type != N_EXPR || !SCR_HasMarker(expr)) continue;
      rc = i < columns->count ? append(l.partners, node_at(columns, i)) : E_GENERAL;
    }
    if (!rc && l.partners->count) rc = SCR_ProbeBuild(info, l.partners, l.tables);
    // The conditions of the source query get probes of their own, after the one for the select
    // list, again in the order of the statement.
    if (!rc) rc = SCR_DescribeQueries(info, source);
  } else {
    rc = E_GENERAL;
  }
  DA_Free(&items, nullptr);
  DA_Free(&columns, nullptr);
  return rc;
}

}  // namespace

// The element is the address of a stored char pointer, so it is read once before the text is
// freed.
void SCR_TextFree(void *element) { free(*static_cast<char **>(element)); }

void SCR_ParamInfoInit(SCR_PARAMINFO *info, const char *null_text) {
  if (!info) return;
  SCR_Init(&info->sql);
  info->probes = nullptr;
  info->probe_count = 0;
  info->item_total = 0;
  info->value_map = nullptr;
  // Kept as a pointer and never freed, so the string must outlive the record.
  info->null_text = null_text;
}

void SCR_ParamInfoFree(SCR_PARAMINFO *info) {
  if (!info) return;
  for (int32_t i = 0; i < info->probe_count; ++i) free(info->probes[i]);
  free(info->probes);
  info->probes = nullptr;
  info->probe_count = 0;
  info->item_total = 0;
  free(info->value_map);
  info->value_map = nullptr;
  // null_text is left in place, so the record can take another statement without a new
  // SCR_ParamInfoInit.
  SCR_Free(&info->sql);
}

// The search enters subqueries as well and includes the node itself; a null node counts as
// unmarked.
int SCR_HasMarker(SCR_NODE *node) { return find_first(node, N_PARAM) ? 1 : 0; }

int SCR_DescribePredicate(SCR_NODE *predicate, DA *partners) {
  if (!predicate || !partners) return E_GENERAL;
  // Accepts the predicate wrapper or the concrete test below it.
  SCR_NODE *p = predicate->type == N_PREDICATE ? predicate->child : predicate;
  if (!p) return E_GENERAL;
  switch (p->type) {
    case N_BETWEEN: {
      SCR_NODE *e[3] = {child_at(p, 0), child_at(p, 1), child_at(p, 2)};
      int marked = 0;
      SCR_NODE *partner = nullptr;
      // The first unmarked of the three operands serves all the marked ones: "a BETWEEN ? AND ?"
      // gives a twice.
      for (SCR_NODE *x : e) {
        if (SCR_HasMarker(x))
          ++marked;
        else if (!partner)
          partner = x;
      }
      return append_for_marked(partners, partner, marked);
    }
    case N_COMPARISON: {
      // Child 1 is passed over; the operands are children 0 and 2. Markers inside a subquery on
      // the right are not counted here, so for "? = (SELECT ...)" the subquery is the partner,
      // which later adds no probe item.
      SCR_NODE *e1 = child_at(p, 0), *e2 = child_at(p, 2);
      return describe_pair(partners, e1, SCR_HasMarker(e1), e2,
                           e2 && e2->type != N_SUBQUERY && SCR_HasMarker(e2));
    }
    case N_LIKE: {
      SCR_NODE *e1 = child_at(p, 0), *pattern = child_at(p, 1);
      return describe_pair(partners, e1, SCR_HasMarker(e1), pattern, SCR_HasMarker(pattern));
    }
    case N_QUANTIFIED: {
      SCR_NODE *e1 = child_at(p, 0), *sub = child_at(p, 3);
      return describe_pair(partners, e1, SCR_HasMarker(e1), sub, SCR_HasMarker(sub));
    }
    // Nothing in "? IS NULL" can lend the marker a type, so a null partner is appended and the
    // probe selects the null text.
    case N_ISNULL: return SCR_HasMarker(p->child) ? append(partners, nullptr) : 0;
    case N_IN: {
      SCR_NODE *e1 = child_at(p, 0), *list = child_at(p, 1);
      if (!e1 || !list) return E_GENERAL;
      const bool m1 = SCR_HasMarker(e1);
      if (!m1 && !SCR_HasMarker(list)) return 0;
      if (list->type == N_SUBQUERY) return m1 ? append(partners, list) : 0;
      DA *items = nullptr;
      if (int rc = collect(list, N_VALUE_ITEM, {}, &items)) return rc;
      int rc = items->count ? 0 : E_GENERAL;
      if (!rc && m1) {
        // A marked left side takes the first list item as partner: "? IN (1, 2)" gives the item 1.
        // If that item is itself a marker there is no usable partner, and the result is E_GENERAL.
        SCR_NODE *first = node_at(items, 0);
        rc = SCR_HasMarker(first) ? E_GENERAL : append(partners, first);
      } else {
        for (uint32_t i = 0; i < items->count && !rc; ++i) {
          // With a plain left side, the left side is repeated for each marked item: "x IN (?, 3,
          // ?)" gives x twice.
          if (SCR_HasMarker(node_at(items, i))) rc = append(partners, e1);
        }
      }
      DA_Free(&items, nullptr);
      return rc;
    }
    case N_EXISTS:
    case N_OLDJOIN:
    default: return 0;
  }
}

int SCR_DescribeQueries(SCR_PARAMINFO *info, SCR_NODE *start) {
  DA *queries = nullptr;
  if (int rc = query_specs_get(start, &queries)) return rc;
  int rc = 0;
  for (uint32_t i = 0; i < queries->count && !rc; ++i) {
    SCR_NODE *q = node_at(queries, i);
    SCR_NODE *te = child_at(q, 2);
    // A block that lacks one of its three parts ends the loop without an error, and the probes
    // built before it stay.
    if (!child_at(q, 0) || !child_at(q, 1) || !te) break;
    // Declared inside the loop, so each SELECT block starts with empty lists and gets a probe
    // against its own tables.
    Lists l;
    rc = l.create();
    if (rc) break;
    SCR_NODE *list = find_first(te, N_TABLE_LIST, {N_QUERY, N_SUBQUERY});
    if (list) rc = probe_tables(list, l.tables);
    if (rc) break;
    // The skipped types keep the search within this block: UNION branches are reached through the
    // query list instead, so their conditions are not described twice.
    SCR_NODE *where = find_first(te, N_WHERE, {N_TABLE_LIST, N_UNION_HOLDER, N_SUBQUERY});
    if (where) rc = describe_condition(where, l.partners);
    SCR_NODE *having =
        rc ? nullptr : find_first(te, N_HAVING, {N_TABLE_LIST, N_UNION_HOLDER, N_SUBQUERY});
    // A HAVING node without children means that the clause was not written.
    if (having && having->child) rc = describe_condition(having, l.partners);
    if (!rc && l.partners->count) rc = SCR_ProbeBuild(info, l.partners, l.tables);
  }
  DA_Free(&queries, nullptr);
  return rc;
}

int SCR_ProbeBuild(SCR_PARAMINFO *info, DA *partners, DA *tables) {
  if (!info || !partners || !tables) return E_GENERAL;
  const int32_t kind = info->sql.type;
  const char *qualifier = nullptr;
  // Only an UPDATE sets a qualifier. It points into the table list, so that list must stay alive
  // until the probe is built.
  if ((kind == SCR_STMT_UPDATE || kind == SCR_STMT_UPDATE_POS) && tables->count)
    qualifier = *static_cast<char **>(DA_At(tables, 0));
  // Counts all partners, including subqueries that will add no item.
  const bool several = partners->count >= 2;
  std::string probe = "SELECT ";
  int32_t items = 0;
  for (uint32_t i = 0; i < partners->count; ++i) {
    std::string item;
    if (!probe_item(info, node_at(partners, i), qualifier, several, &item)) continue;
    // A separator stands only between items: a subquery partner adds none.
    if (items) probe += ", ";
    probe += item;
    ++items;
  }
  // Every partner was a subquery: there is nothing to select.
  if (!items) return 0;
  probe += " FROM ";
  for (uint32_t i = 0; i < tables->count; ++i) {
    if (i) probe += ", ";
    probe += *static_cast<char **>(DA_At(tables, i));
  }
  // The condition is never true, so the probe returns no rows and serves for its column
  // descriptions alone. For "WHERE a = ? AND b BETWEEN ? AND ?" on t it reads "SELECT a, b, b FROM
  // t WHERE 1=0 ".
  probe += " WHERE 1=0 ";
  char *copy = ut_strdup(probe.c_str());
  if (!copy) return E_NO_MEMORY;
  char **grown = static_cast<char **>(
      ut_realloc(info->probes, sizeof(char *) * size_t(info->probe_count + 1)));
  if (!grown) {
    free(copy);
    return E_NO_MEMORY;
  }
  // The count is raised together with the stored pointer, so SCR_ParamInfoFree finds exactly the
  // valid entries.
  info->probes = grown;
  info->probes[info->probe_count++] = copy;
  // The total runs over all probes of the statement; the example of three partners adds 3.
  info->item_total += items;
  return 0;
}

int SCR_AnalyseParams(SCR_PARAMINFO *info, const char *text) {
  if (!info || !text) return E_GENERAL;
  // Frees the results of an earlier call, so the record must have been set up with
  // SCR_ParamInfoInit, and the text must not be the record's own statement.
  SCR_ParamInfoFree(info);
  // The parse alone is enough, as the describers walk the tree themselves and read no clause
  // flags.
  int rc = SCR_AnalyseSQL(&info->sql, text, SCR_ANALYSE_PARSE_ONLY, 0);
  if (rc) return rc;
  SCR_NODE *root = info->sql.tree;
  // The describers' results are not passed on: 0 means that the statement parsed, and probes built
  // before a describer stopped stay in the record. Types not listed here give no probes.
  switch (info->sql.type) {
    case SCR_STMT_SELECT: SCR_DescribeQueries(info, root); break;
    case SCR_STMT_DELETE: describe_delete(info, root); break;
    case SCR_STMT_INSERT: describe_insert(info, root); break;
    case SCR_STMT_UPDATE_POS:
    case SCR_STMT_UPDATE: describe_update(info, root); break;
    default: break;
  }
  return 0;
}
