// Analysed statements: parsing under the analyser's lock, clause flags,
// table references, select-list and ORDER BY items, marking and editing.
#include "scrs/sql_analyse.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrs/sql_scan.h"
#include "util/mpl.h"
#include "util/utalloc.h"

namespace {

// Node types of the grammar used here.
enum {
  N_SETFUNC_CALL = 76,
  N_SELECT = 74,
  N_QUERY = 72,
  N_TABLE_EXPR = 86,
  N_SELECT_LIST = 73,
  N_SELECT_ITEM = 75,
  N_TABLE_LIST = 90,
  N_TABLE_REF = 46,
  N_TABLE_NAME = 88,
  N_CORRELATION = 15,
  N_WHERE_HOLDER = 54,
  N_WHERE = 101,
  N_GROUP_HOLDER = 47,
  N_UNION_HOLDER = 52,
  N_ORDER_HOLDER = 50,
  N_ORDER_CLAUSE = 55,
  N_SORT_ITEM = 80,
  N_DIRECTION = 44,
  N_INTEGER = 95,
  N_COLREF = 11,
  N_EXPR = 23,
  N_TERM = 91,
  N_FACTOR = 24,
  N_PRIMARY = 60,
  N_FUNC_CALL = 67,
  N_FUNC_ESCAPE = 39,
  N_OUTER_SIDE = 56,
  N_SELECT_HEAD = 53,
};

// Places the marker directly behind WHERE and in front of an AND, so what is inserted there has to
// be a complete condition of its own.
const char kWhereTemplate[] = "WHERE " SCR_MARKER " AND (\xff\x01\x01)";

// A null source becomes an owned empty string, so a null result can only mean that memory ran out.
// The caller frees the copy.
char *dup(const char *s) { return ut_strdup(s ? s : ""); }

// First node of a type in pre-order below start (start included), not
// entering the subtrees of the skipped type but going on with their
// siblings. Used to find the clauses of a statement's own query: its table
// list (with derived tables and joins) is skipped, so the clauses of a
// nested query are never taken for the outer query's.
SCR_NODE *find_first_skip(SCR_NODE *start, int32_t type, int32_t skip) {
  // An explicit stack replaces recursion, so a deeply nested statement cannot exhaust the call
  // stack.
  if (!start) return nullptr;
  std::vector<SCR_NODE *> pending{start};
  while (!pending.empty()) {
    SCR_NODE *n = pending.back();
    pending.pop_back();
    // The sibling is pushed before the child, so the child is popped first and the order stays
    // pre-order. The sibling of start is left out, which keeps the walk inside its subtree.
    if (n != start && n->next) pending.push_back(n->next);
    // This test has to follow the push of the sibling, otherwise everything behind a skipped node
    // would be lost too. The start node is exempt, so a search may begin at a node of the skipped
    // type.
    if (n->type == skip && n != start) continue;
    if (n->type == type) return n;
    if (n->child) pending.push_back(n->child);
  }
  return nullptr;
}

// First node of a type inside a node's subtree (node itself included, its
// siblings not).
SCR_NODE *find_in(SCR_NODE *node, int32_t type) { return find_first_skip(node, type, -1); }

// The statement's select body and its table expression.
SCR_NODE *query_of(SCR_SQL *sql) {
  // A null record or an empty tree ends here as null, so callers that go through this function
  // need no check of their own.
  if (!sql || !sql->tree) return nullptr;
  SCR_NODE *sel = find_in(sql->tree, N_SELECT);
  return sel ? find_in(sel, N_QUERY) : nullptr;
}

SCR_NODE *table_expr_of(SCR_SQL *sql) {
  SCR_NODE *q = query_of(sql);
  return q ? find_first_skip(q, N_TABLE_EXPR, N_SELECT_HEAD) : nullptr;
}

// A holder of the statement's own query (WHERE, GROUP BY, HAVING, UNION).
SCR_NODE *holder_of(SCR_SQL *sql, int32_t type) {
  // A null table expression and a missing holder both come back as null, which the clause tests
  // turn into E_GENERAL.
  SCR_NODE *te = table_expr_of(sql);
  return te ? find_first_skip(te, type, N_TABLE_LIST) : nullptr;
}

// The statement's ORDER BY holder: that of its last query when it is a
// UNION (a trailing ORDER BY belongs to the innermost query).
SCR_NODE *order_holder_of(SCR_SQL *sql) {
  if (!sql || !sql->tree) return nullptr;
  SCR_NODE *sel = find_in(sql->tree, N_SELECT);
  return sel ? find_first_skip(sel, N_ORDER_HOLDER, N_TABLE_LIST) : nullptr;
}

// A holder stands in the tree even when its clause was not written; a template on it is what tells
// the two cases apart.
bool present(const SCR_NODE *holder) { return holder && holder->tmpl; }

void set_flag(SCR_SQL *sql, uint16_t bit, bool on) {
  if (on)
    sql->flags |= bit;
  else
    sql->flags = static_cast<uint16_t>(sql->flags & ~bit);
}

// Copies at most size - 1 bytes and always terminates: with a size of 509, a name of 600 bytes
// keeps its first 508. The size must be at least 1, since size - 1 would wrap around for 0.
void copy_name(char *dst, size_t size, const char *src, size_t n) {
  if (n > size - 1) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

void copy_name(char *dst, size_t size, const char *src) { copy_name(dst, size, src, strlen(src)); }

// On success the caller owns the array and frees it without an element function, because the nodes
// in it still belong to the tree.
int collect_below(int32_t type, SCR_NODE *node, DA **out) {
  *out = DA_Create(sizeof(SCR_NODE *));
  if (!*out) return E_NO_MEMORY;
  SCR_CollectBelow(type, node, *out);
  return 0;
}

// The array stores node pointers, so an element's address is a pointer to a pointer. The index
// must be below the array's count.
SCR_NODE *node_at(DA *nodes, uint32_t i) { return *static_cast<SCR_NODE **>(DA_At(nodes, i)); }

// The marking and editing functions end with this call, after their node changes are made, so that
// the tree's texts follow the edit.
int regen(SCR_SQL *sql) { return SCR_TreeRegen(sql->tree) ? 0 : E_NO_MEMORY; }

int mark_text(SCR_NODE *node) {
  // The text is set before the children go, so running out of memory here leaves the node's
  // structure as it was. As a leaf, the node has no children from which regeneration could bring
  // back the old text.
  if (!SCR_NodeSetText(node, SCR_MARKER)) return E_NO_MEMORY;
  SCR_NodeMakeLeaf(node);
  return 0;
}

}  // namespace

// Releases nothing, so it is meant for a record whose fields are still undefined; on a filled
// record it would leak the texts and the tree. It must run before the first SCR_Free or
// SCR_AnalyseSQL, as both free what the pointers name.
void SCR_Init(SCR_SQL *sql) {
  if (!sql) return;
  sql->statement = sql->errpos = sql->errmsg = nullptr;
  sql->tree = nullptr;
  sql->type = SCR_STMT_NONE;
  sql->flags = 0;
}

void SCR_Free(SCR_SQL *sql) {
  if (!sql) return;
  free(sql->statement);
  free(sql->errpos);
  free(sql->errmsg);
  SCR_TreeFree(&sql->tree, SCR_NodeFreeTexts);
  // Resetting the pointers makes a second SCR_Free find nothing to release and leaves the record
  // ready for the next analysis.
  SCR_Init(sql);
}

int SCR_ParseTree(const char *text, SCR_NODE **root, char **errpos, char **errmsg) {
  *root = nullptr;
  // The scanner and parser take no object of their own: input, root and error texts pass through
  // shared state. Everything up to the two error texts must therefore be fetched before the lock
  // is released, or another thread's parse could replace it.
  SCR_ParseLock();
  // Starts as memory exhausted, so a failing scsql_names_init needs to set only the message.
  int result = 2;
  SCR_NODE *tree = nullptr;
  // Clears what an earlier parse may have left in the shared state, so that it cannot be taken for
  // the result of this one.
  scsql_result_clear();
  if (scsql_names_init()) {
    scsql_set_input(text, strlen(text));
    result = scsql_parse();
    scsql_scanner_reset();
    // Detaches the scanner from the text, which belongs to the caller and may be gone by the next
    // parse.
    scsql_set_input(nullptr, 0);
    tree = scsql_take_root();
  } else {
    scsql_error("memory exhausted");
  }
  char *pos = scsql_take_errpos();
  char *msg = scsql_take_errmsg();
  scsql_names_free();
  SCR_ParseUnlock();
  // Success without a root is turned into an error, because callers such as SCR_AnalyseSQL use the
  // root without testing it when the result is 0.
  if (result == 0 && !tree) result = 2;
  if (result != 0) {
    // A statement node reduced just before the error is not reclaimed by
    // the parser; nothing of a failed parse is kept.
    SCR_TreeFree(&tree, SCR_NodeFreeTexts);
  }
  *root = tree;
  // Both texts were taken over from the parser above, so one that the caller did not ask for has
  // to be freed here.
  if (errpos)
    *errpos = pos;
  else
    free(pos);
  if (errmsg)
    *errmsg = msg;
  else
    free(msg);
  return result;
}

int SCR_AnalyseSQL(SCR_SQL *sql, const char *text, int skip_flags, int keep_catalog) {
  if (!sql || !text) return E_GENERAL;
  while (isspace(static_cast<unsigned char>(*text))) text++;
  // The record must have been initialised before. The text must not point into the record's own
  // statement, because that is freed here before the new copy is made.
  SCR_Free(sql);
  sql->statement = dup(text);
  if (!sql->statement) return E_NO_MEMORY;
  // Set before the parse, so a syntax error leaves type 0 rather than -1, with the statement and
  // the error texts still in the record for the caller.
  sql->type = SCR_STMT_OTHER;

  SCR_NODE *root = nullptr;
  if (SCR_ParseTree(sql->statement, &root, &sql->errpos, &sql->errmsg) != 0) return E_SYNTAX;
  sql->tree = root;
  sql->type = root->type;
  // Done ahead of the depth check, so that a parse-only caller also gets a regenerated tree.
  if (!SCR_TreeRegen(root)) return E_NO_MEMORY;
  if (skip_flags != SCR_ANALYSE_FULL || sql->type != SCR_STMT_SELECT) return 0;

  // The first failing test ends the chain, but the tree and the flags set so far stay in the
  // record. SCR_F_WHERE and SCR_F_ORDERBYNUM are not decided here: they come later from
  // SCR_WhereMark and SCR_OrderByColsGet.
  int rc = SCR_OrderByTest(sql, nullptr);
  if (!rc) rc = SCR_GroupByTest(sql);
  if (!rc) rc = SCR_UnionTest(sql);
  if (!rc) rc = SCR_TablesTest(sql, keep_catalog);
  if (!rc) rc = SCR_SetFuncTest(sql);
  if (!rc) rc = SCR_OuterJoinTest(sql);
  return rc;
}

// ---------------------------------------------------------------------------
// Clause flags

int SCR_OrderByTest(SCR_SQL *sql, SCR_NODE **holder) {
  SCR_NODE *h = order_holder_of(sql);
  // A missing holder is an error, while a holder without a template just clears the flag. The
  // GROUP BY and UNION tests follow the same rule.
  if (!h) return E_GENERAL;
  set_flag(sql, SCR_F_ORDERBY, present(h));
  // Hands the holder on, so that SCR_OrderByMark can edit it without a second search.
  if (holder) *holder = h;
  return 0;
}

int SCR_GroupByTest(SCR_SQL *sql) {
  SCR_NODE *h = holder_of(sql, N_GROUP_HOLDER);
  if (!h) return E_GENERAL;
  set_flag(sql, SCR_F_GROUPBY, present(h));
  return 0;
}

int SCR_UnionTest(SCR_SQL *sql) {
  SCR_NODE *h = holder_of(sql, N_UNION_HOLDER);
  if (!h) return E_GENERAL;
  set_flag(sql, SCR_F_UNION, present(h));
  return 0;
}

int SCR_TablesTest(SCR_SQL *sql, int keep_catalog) {
  if (!sql || !sql->tree) return E_GENERAL;
  // The table references are collected into a temporary array just to count them; nothing of it is
  // kept in the record.
  DA *tables = DA_Create(sizeof(SCR_TABLEREF));
  if (!tables) return E_NO_MEMORY;
  int rc = SCR_TablesGet(sql, tables, keep_catalog);
  // The flag stands for two or more references: "FROM a, b" sets it, "FROM a" clears it, and so
  // does a failed collection.
  set_flag(sql, SCR_F_TABLES, rc == 0 && tables->count >= 2);
  DA_Free(&tables, SCR_TableRefFree);
  return rc;
}

int SCR_SetFuncTest(SCR_SQL *sql) {
  SCR_NODE *q = query_of(sql);
  if (!q) return E_GENERAL;
  // Nothing is skipped in this search, so a set function inside a nested query or a UNION branch
  // sets the flag as well.
  set_flag(sql, SCR_F_SETFUNC, find_in(q, N_SETFUNC_CALL) != nullptr);
  return 0;
}

int SCR_OuterJoinTest(SCR_SQL *sql) {
  // Starts at the root instead of the select body, so it works for other statement types too and
  // also finds an outer join in a nested query.
  if (!sql || !sql->tree) return E_GENERAL;
  set_flag(sql, SCR_F_OUTERJOIN, find_in(sql->tree, N_OUTER_SIDE) != nullptr);
  return 0;
}

size_t SCR_NameSep(const std::string &text, char sep, size_t from, bool last) {
  size_t found = std::string::npos;
  bool quoted = false;
  // The scan begins at 0 even when from is larger, because whether a position is quoted depends on
  // all the back-quotes in front of it. For "`a.b`.c" and '.', the dot at 2 is quoted and the
  // result is 5.
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '`') {
      quoted = !quoted;  // a doubled back-quote closes and opens again
      continue;
    }
    if (quoted || text[i] != sep || i < from) continue;
    found = i;
    // With last set the loop runs on, and each later match replaces the one before it.
    if (!last) break;
  }
  return found;
}

// ---------------------------------------------------------------------------
// Table references

void SCR_TableRefFree(void *element) {
  // Frees the four texts but not the element itself, which is part of the array. The null pointers
  // left behind make a repeated call harmless.
  SCR_TABLEREF *t = static_cast<SCR_TABLEREF *>(element);
  if (!t) return;
  free(t->catalog);
  free(t->schema);
  free(t->table);
  free(t->alias);
  t->catalog = t->schema = t->table = t->alias = nullptr;
}

int SCR_TablesGet(SCR_SQL *sql, DA *tables, int keep_catalog) {
  SCR_NODE *te = table_expr_of(sql);
  if (!te || !tables) return E_GENERAL;
  SCR_NODE *list = find_first_skip(te, N_TABLE_LIST, -1);
  // A query without a table list is no error: the array stays as it was and the result is 0.
  if (!list) return 0;
  DA *refs = nullptr;
  int rc = collect_below(N_TABLE_REF, list, &refs);
  if (rc) return rc;
  // A table list without a single reference is an error, unlike a missing list. When a later
  // reference fails, the entries already appended stay in the caller's array, which has to free
  // them with SCR_TableRefFree.
  if (refs->count == 0) rc = E_GENERAL;
  for (uint32_t i = 0; !rc && i < refs->count; i++)
    rc = SCR_TableRefGet(node_at(refs, i), tables, keep_catalog);
  DA_Free(&refs, nullptr);
  return rc;
}

int SCR_TableRefGet(SCR_NODE *ref, DA *tables, int keep_catalog) {
  if (!ref || !tables) return E_GENERAL;
  // The correlation name is optional and ends up as an empty alias; the table name is required.
  SCR_NODE *corr = find_in(ref, N_CORRELATION);
  SCR_NODE *name = find_in(ref, N_TABLE_NAME);
  if (!name) return E_GENERAL;
  // The name's parts are split at the separators outside back-quotes.
  std::string text(name->text);
  std::string catalog, schema, table;
  // The '@' form is tested first, as its front part may hold a dot: "s.t@x" gives schema "s" and
  // table "t". What stands behind the '@' is not stored.
  const size_t at = SCR_NameSep(text, '@');
  if (at != std::string::npos) {
    std::string rest = text.substr(0, at);
    size_t dot = SCR_NameSep(rest, '.');
    if (dot != std::string::npos) {
      schema = rest.substr(0, dot);
      table = rest.substr(dot + 1);
    } else {
      table = rest;
    }
  } else if (SCR_NameSep(text, '.') != std::string::npos) {
    // The table is what follows the last dot, and the head is then split again at a dot or else a
    // colon. Both "c.s.t" and "c:s.t" give catalog "c", schema "s" and table "t", while "s.t"
    // leaves the catalog empty. The parts keep their back-quotes.
    size_t last = SCR_NameSep(text, '.', 0, true);
    table = text.substr(last + 1);
    std::string head = text.substr(0, last);
    size_t sep = SCR_NameSep(head, '.');
    if (sep == std::string::npos) sep = SCR_NameSep(head, ':');
    if (sep != std::string::npos) {
      catalog = head.substr(0, sep);
      schema = head.substr(sep + 1);
    } else {
      schema = head;
    }
  } else if (SCR_NameSep(text, ':') != std::string::npos) {
    // Reached when there is no dot outside back-quotes: "c:t" gives catalog "c" and table "t",
    // with the schema left empty.
    size_t colon = SCR_NameSep(text, ':');
    catalog = text.substr(0, colon);
    table = text.substr(colon + 1);
  } else {
    table = text;
  }
  // The catalog is dropped after the split, not before it, so schema and table come out the same
  // for either setting.
  if (!keep_catalog) catalog.clear();
  SCR_TABLEREF t{dup(catalog.c_str()), dup(schema.c_str()), dup(table.c_str()),
                 dup(corr ? corr->text : "")};
  // All four copies are attempted before the check, so one path cleans up after a failure of any
  // of them; null entries do no harm to free. Once appended, the texts belong to the array.
  if (!t.catalog || !t.schema || !t.table || !t.alias || !DA_Append(tables, &t)) {
    SCR_TableRefFree(&t);
    return E_NO_MEMORY;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Select list and ORDER BY items

void SCR_ColRefSplit(SCR_NODE *colref, char column[SCR_NAME_SIZE], char table[SCR_NAME_SIZE],
                     char alias[SCR_NAME_SIZE], char schema[SCR_NAME_SIZE],
                     char catalog[SCR_NAME_SIZE]) {
  // Cleared first, so a missing reference gives five empty strings. The alias and the catalog are
  // never filled here.
  column[0] = table[0] = alias[0] = schema[0] = catalog[0] = '\0';
  if (!colref || !colref->text) return;
  const char *t = colref->text;
  const std::string text(t);
  const size_t d1 = SCR_NameSep(text, '.');
  if (d1 == std::string::npos) {
    copy_name(column, SCR_NAME_SIZE, t);
    return;
  }
  // For "s.t.c" the dots are at 1 and 3: the schema is the first byte, the table has 3 - 1 - 1 = 1
  // byte, and the column starts at 4.
  const size_t d2 = SCR_NameSep(text, '.', d1 + 1);
  if (d2 == std::string::npos) {
    copy_name(table, SCR_NAME_SIZE, t, d1);
    copy_name(column, SCR_NAME_SIZE, t + d1 + 1);
    return;
  }
  copy_name(schema, SCR_NAME_SIZE, t, d1);
  copy_name(table, SCR_NAME_SIZE, t + d1 + 1, d2 - d1 - 1);
  copy_name(column, SCR_NAME_SIZE, t + d2 + 1);
}

namespace {

// The only child of a node, or none when it has another number of children.
SCR_NODE *only_child(SCR_NODE *n) { return (n && n->nchild == 1) ? n->child : nullptr; }

// Kind of a select item that is not "table.*": a column reference when the
// item's expression is nothing but a (possibly parenthesis-free) column
// reference, else an expression. The chain expression - term - factor -
// primary is followed through direct children only, so a CASE or any other
// compound expression is never taken for the column inside it.
int item_kind(SCR_NODE *item, SCR_COLDESC *col) {
  SCR_NODE *expr = item->child;
  // The item must hold an expression. From here on a return of 0 leaves the kind as
  // SCR_SelectColsGet set it, unless a column reference is reached.
  if (!expr || expr->type != N_EXPR) return E_GENERAL;
  for (;;) {
    SCR_NODE *term = only_child(expr);
    if (!term || term->type != N_TERM) return 0;
    SCR_NODE *factor = only_child(term);
    if (!factor || factor->type != N_FACTOR) return 0;
    // A sign, or a name the server reads as a difference; a back-quoted
    // name holds what it likes.
    const std::string sign(factor->text);
    if (SCR_NameSep(sign, '+') != std::string::npos || SCR_NameSep(sign, '-') != std::string::npos)
      return 0;
    SCR_NODE *primary = only_child(factor);
    if (!primary || primary->type != N_PRIMARY) return 0;
    if (primary->text[0] == '(') return 0;
    SCR_NODE *inner = only_child(primary);
    if (!inner) return 0;
    // A primary may lead to an expression again; the loop follows it down, and as each round goes
    // deeper into the tree it comes to an end.
    if (inner->type == N_EXPR) {
      expr = inner;
      continue;
    }
    if (inner->type == N_COLREF) {
      // This is the single place where the kind becomes a reference. The split overwrites the item
      // text put into column before: for "t.c", column changes from "t.c" to "c" and table becomes
      // "t".
      col->kind = SCR_COL_REF;
      SCR_ColRefSplit(inner, col->column, col->table, col->alias, col->schema, col->catalog);
    }
    return 0;
  }
}

}  // namespace

int SCR_SelectColsGet(SCR_SQL *sql, DA *cols) {
  SCR_NODE *q = query_of(sql);
  SCR_NODE *list = q ? find_first_skip(q, N_SELECT_LIST, N_SELECT_HEAD) : nullptr;
  if (!list || !cols) return E_GENERAL;
  // A lone star has no items below it, so it is answered with one record that carries no names.
  if (strcmp(list->text, "*") == 0) {
    SCR_COLDESC col;
    memset(&col, 0, sizeof(col));
    col.kind = SCR_COL_STAR;
    return DA_Append(cols, &col) ? 0 : E_NO_MEMORY;
  }
  DA *items = nullptr;
  int rc = collect_below(N_SELECT_ITEM, list, &items);
  if (rc) return rc;
  if (items->count == 0) rc = E_GENERAL;
  for (uint32_t i = 0; !rc && i < items->count; i++) {
    SCR_NODE *item = node_at(items, i);
    SCR_COLDESC col;
    // Zeroing keeps unset names empty and terminated and the type fields at 0, since just the kind
    // and the names are filled in here.
    memset(&col, 0, sizeof(col));
    // "t.*": a dot outside back-quotes followed by the star.
    size_t star = std::string::npos;
    const std::string text(item->text);
    // Each dot outside back-quotes is tried until one is followed by a star. In "s.t.*" the dot at
    // 1 fails and the one at 3 matches, so table receives "s.t", schema included.
    for (size_t d = SCR_NameSep(text, '.'); d != std::string::npos;
         d = SCR_NameSep(text, '.', d + 1))
      if (text.compare(d, 2, ".*") == 0) {
        star = d;
        break;
      }
    if (star != std::string::npos) {
      col.kind = SCR_COL_TABLESTAR;
      copy_name(col.table, SCR_NAME_SIZE, item->text, star);
    } else {
      // The item counts as an expression under its own text, cut to the size of the field, until
      // item_kind proves it to be a plain column.
      col.kind = SCR_COL_EXPR;
      copy_name(col.column, SCR_NAME_SIZE, item->text);
      rc = item_kind(item, &col);
    }
    if (!rc && !DA_Append(cols, &col)) rc = E_NO_MEMORY;
  }
  DA_Free(&items, nullptr);
  return rc;
}

int SCR_OrderByColsGet(SCR_SQL *sql, DA *cols) {
  SCR_NODE *holder = order_holder_of(sql);
  if (!holder || !cols) return E_GENERAL;
  DA *items = nullptr;
  int rc = collect_below(N_SORT_ITEM, holder, &items);
  if (rc) return rc;
  if (items->count == 0) rc = E_GENERAL;
  for (uint32_t i = 0; !rc && i < items->count; i++) {
    SCR_NODE *item = node_at(items, i);
    SCR_ORDERBYCOL col;
    memset(&col, 0, sizeof(col));
    SCR_NODE *dir = find_in(item, N_DIRECTION);
    if (!dir) {
      rc = E_GENERAL;
      break;
    }
    // An ascending item has a direction node as well, whose text just lacks DESC; that is why a
    // missing node is an error above.
    col.desc = strstr(dir->text, "DESC") ? 1 : 0;
    SCR_NODE *num = find_in(item, N_INTEGER);
    if (num) {
      // Tells the caller that positions are in use. The flag is set here but not cleared when a
      // statement has none.
      sql->flags |= SCR_F_ORDERBYNUM;
      long v = strtol(num->text, nullptr, 10);
      // A value outside the int32_t range is clamped instead of wrapped: 3000000000 becomes
      // INT32_MAX. The text of a numbered entry stays empty, which matters to
      // SCR_OrderByNumsResolve.
      col.colnum = (v < 0 || v > INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v);
    } else {
      SCR_NODE *ref = find_in(item, N_COLREF);
      if (!ref) {
        rc = E_GENERAL;
        break;
      }
      // The whole reference is kept next to its split parts, because SCR_OrderByNumsResolve writes
      // this text back into the statement.
      copy_name(col.text, sizeof(col.text), ref->text);
      SCR_ColRefSplit(ref, col.column, col.table, col.alias, col.schema, col.catalog);
    }
    if (!DA_Append(cols, &col)) rc = E_NO_MEMORY;
  }
  DA_Free(&items, nullptr);
  return rc;
}

int SCR_OrderByNumsResolve(SCR_SQL *sql, DA *cols) {
  if (!cols) return E_GENERAL;
  // Without columns there is nothing to resolve, and the tree is not even searched.
  if (cols->count == 0) return 0;
  SCR_NODE *holder = order_holder_of(sql);
  SCR_NODE *clause = holder ? find_in(holder, N_ORDER_CLAUSE) : nullptr;
  if (!clause) return E_GENERAL;
  DA *nums = nullptr;
  int rc = collect_below(N_INTEGER, clause, &nums);
  if (rc) return rc;
  // Check every number first, so a failure leaves the tree untouched.
  std::vector<const SCR_ORDERBYCOL *> match(nums->count, nullptr);
  for (uint32_t i = 0; !rc && i < nums->count; i++) {
    const char *t = node_at(nums, i)->text;
    // strtol would accept a sign or return 0 for an empty text, so the first character has to be a
    // digit.
    if (!isdigit(static_cast<unsigned char>(t[0]))) {
      rc = E_GENERAL;
      break;
    }
    long v = strtol(t, nullptr, 10);
    for (uint32_t k = 0; k < cols->count; k++) {
      const SCR_ORDERBYCOL *c = static_cast<const SCR_ORDERBYCOL *>(DA_At(cols, k));
      // An entry without text never matches. SCR_OrderByColsGet leaves the text empty for a
      // number, so it must be filled in before this call: with "price" in the entry for column 2,
      // ORDER BY 2 becomes ORDER BY price.
      if (v == (c->colnum & 0xFF) && c->text[0] != '\0') {
        match[i] = c;
        break;
      }
    }
    if (!match[i]) rc = E_GENERAL;
  }
  for (uint32_t i = 0; !rc && i < nums->count; i++) {
    if (!SCR_NodeSetText(node_at(nums, i), match[i]->text)) rc = E_NO_MEMORY;
  }
  DA_Free(&nums, nullptr);
  if (rc) return rc;
  return regen(sql);
}

int SCR_OrderByReverse(SCR_SQL *sql) {
  SCR_NODE *holder = order_holder_of(sql);
  if (!holder) return E_GENERAL;
  DA *items = nullptr;
  int rc = collect_below(N_SORT_ITEM, holder, &items);
  if (rc) return rc;
  std::vector<SCR_NODE *> dirs;
  for (uint32_t i = 0; i < items->count; i++) {
    SCR_NODE *dir = find_in(node_at(items, i), N_DIRECTION);
    if (!dir) {
      DA_Free(&items, nullptr);
      return E_GENERAL;
    }
    // The direction nodes are gathered before any is changed, so a sort item without one leaves
    // the tree as it was.
    dirs.push_back(dir);
  }
  bool none = items->count == 0;
  DA_Free(&items, nullptr);
  for (SCR_NODE *dir : dirs) {
    // An empty text stands for the ascending default: "a DESC, b" turns into "a, b DESC".
    if (!SCR_NodeSetText(dir, strstr(dir->text, "DESC") ? "" : "DESC")) return E_NO_MEMORY;
  }
  rc = regen(sql);
  if (rc) return rc;
  return none ? E_GENERAL : 0;
}

// ---------------------------------------------------------------------------
// Marking

int SCR_SelListMark(SCR_SQL *sql) {
  SCR_NODE *q = query_of(sql);
  SCR_NODE *list = q ? find_first_skip(q, N_SELECT_LIST, N_SELECT_HEAD) : nullptr;
  if (!list) return E_GENERAL;
  // The marker takes the place of the whole list, so the items must be read with SCR_SelectColsGet
  // before this call.
  int rc = mark_text(list);
  return rc ? rc : regen(sql);
}

int SCR_SelListEndMark(SCR_SQL *sql) {
  SCR_NODE *q = query_of(sql);
  SCR_NODE *list = q ? find_first_skip(q, N_SELECT_LIST, N_SELECT_HEAD) : nullptr;
  if (!list || !list->text) return E_GENERAL;
  std::string t(list->text);
  // No separator is added, so the clause put in place of the marker must bring its own comma.
  t += SCR_MARKER;
  if (!SCR_NodeSetText(list, t.c_str())) return E_NO_MEMORY;
  SCR_NodeMakeLeaf(list);
  return regen(sql);
}

int SCR_WhereMark(SCR_SQL *sql) {
  SCR_NODE *holder = holder_of(sql, N_WHERE_HOLDER);
  if (!holder) return E_GENERAL;
  if (present(holder)) {
    SCR_NODE *where = find_in(holder->child, N_WHERE);
    if (!where) return E_GENERAL;
    // The flag tells the generating code which form to insert: when set, WHERE is already in the
    // text and a condition is enough; when clear, the bare marker stands alone and the clause must
    // bring the word itself.
    sql->flags |= SCR_F_WHERE;
    if (!SCR_NodeSetTemplate(where, kWhereTemplate)) return E_NO_MEMORY;
  } else {
    set_flag(sql, SCR_F_WHERE, false);
    if (!SCR_NodeSetText(holder, SCR_MARKER)) return E_NO_MEMORY;
  }
  return regen(sql);
}

int SCR_OrderByMark(SCR_SQL *sql) {
  SCR_NODE *holder = nullptr;
  int rc = SCR_OrderByTest(sql, &holder);
  if (rc) return rc;
  if (present(holder)) {
    SCR_NODE *clause = find_in(holder->child, N_ORDER_CLAUSE);
    if (!clause) return E_GENERAL;
    std::string t(clause->tmpl);
    // The marker goes behind the existing sort items, so an inserted clause has to begin with its
    // own separator. Without an ORDER BY the holder becomes the bare marker, and the clause must
    // contain the keywords.
    t += SCR_MARKER;
    if (!SCR_NodeSetTemplate(clause, t.c_str())) return E_NO_MEMORY;
  } else if (!SCR_NodeSetText(holder, SCR_MARKER)) {
    return E_NO_MEMORY;
  }
  return regen(sql);
}

int SCR_MarkerExpand(MplPool *pool, const char *text, const char *const *clauses, uint32_t count) {
  uint32_t used = 0;
  bool extra = false;
  char quote = 0;
  const char *p = text ? text : "";
  while (*p) {
    if (quote) {
      // Inside quotes all bytes are copied as they are, so marker bytes in a literal or a quoted
      // name use up no clause.
      if (*p == quote) quote = 0;  // a doubled quote closes and reopens
      mpl_putc(pool, *p++);
      continue;
    }
    if (*p == '\'' || *p == '`') {
      quote = *p;
    } else if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
      // A null clause inserts nothing but still counts as used, so a caller can leave a place
      // empty without shifting the clauses behind it.
      if (used < count) {
        const char *c = clauses[used] ? clauses[used] : "";
        size_t n = strlen(c);
        if (n) mpl_grow(pool, c, n);
      } else {
        extra = true;
      }
      used++;
      p += SCR_MARKER_LEN;
      continue;
    }
    mpl_putc(pool, *p++);
  }
  mpl_putc(pool, '\0');
  // Two markers with one clause set extra, one marker with two clauses leaves used at 1: both are
  // errors. The object has been written and terminated by then, so the caller has to deal with it
  // in either case.
  return (extra || used != count) ? E_GENERAL : 0;
}
