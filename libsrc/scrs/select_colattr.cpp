// ORDER BY items, the select list of a forward-only SELECT asked for
// base-column information (KOR_ATTR_BASE_COLUMNS, KOR_ATTR_BASE_COLUMNS_KEYS), and
// the base-column answers the agent's extended column description asks of
// the cursor library (see select_desc.h).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/layer.h"
#include "scrs/select_desc.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/mpl.h"
#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

const SCR_COLDESC *col_at(const DA *d, uint32_t i) {
  return static_cast<const SCR_COLDESC *>(DA_At(d, i));
}

// Same base column: column, table, schema and catalog names.
bool same_base(const SCR_COLDESC *a, const SCR_COLDESC *b, char quote) {
  return scs_p_SameColumn(a->column, b->column, quote) &&
         scs_p_SameName(a->table, b->table, quote) && scs_p_SameName(a->schema, b->schema, quote) &&
         scs_p_SameName(a->catalog, b->catalog, quote);
}

bool is_key_column(const ScsCursorCtx *x, const SCR_COLDESC *c) {
  if (!x->ksd || !x->ksd->keycols) return false;
  for (uint32_t k = 0; k < x->ksd->keycols->count; k++)
    if (same_base(col_at(x->ksd->keycols, k), c, x->quote)) return true;
  return false;
}

}  // namespace

int32_t scs_p_OrderByColsGet(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return E_GENERAL;
  DA_Free(&x->orderby, nullptr);
  if (!(x->orderby = DA_Create(sizeof(SCR_ORDERBYCOL)))) return E_NO_MEMORY;
  int32_t rc = SCR_OrderByColsGet(&x->sql, x->orderby);
  if (rc) return rc;
  x->clause_flags |= x->sql.flags;
  const uint8_t ntables = uint8_t(x->tables ? x->tables->count & 0xFF : 0);
  if (x->clause_flags & SCR_F_ORDERBYNUM) {
    // Column numbers name select-list items: each becomes that item's
    // column reference.
    DA *sel = DA_Create(sizeof(SCR_COLDESC));
    if (!sel) return E_NO_MEMORY;
    rc = scs_p_SelectColsGet(scs, sel, nullptr);
    for (uint32_t i = 0; rc == 0 && i < x->orderby->count; i++) {
      SCR_ORDERBYCOL *o = static_cast<SCR_ORDERBYCOL *>(DA_At(x->orderby, i));
      const uint32_t n = uint32_t(o->colnum);
      if (n == 0) continue;
      if (n > sel->count) {
        rc = E_SYNTAX;
        break;
      }
      SCR_COLDESC *c = static_cast<SCR_COLDESC *>(DA_At(sel, n - 1));
      if (c->kind != SCR_COL_REF) {
        rc = E_ORDER_BY_EXPRESSION;
        break;
      }
      // The stored form (unquoted): the reference below quotes it.
      scs_p_IdentNormalize(c->column, x->quote, x->quoted_case, x->ident_case, x->unicode_client,
                           0);
      memcpy(o->column, c->column, SCR_NAME_SIZE);
      memcpy(o->table, c->table, SCR_NAME_SIZE);
      memcpy(o->alias, c->alias, SCR_NAME_SIZE);
      memcpy(o->schema, c->schema, SCR_NAME_SIZE);
      memcpy(o->catalog, c->catalog, SCR_NAME_SIZE);
      o->sqltype = c->sqltype;
      o->colsize = c->colsize;
      o->digits = c->digits;
      o->bits = c->bits;
      const std::string ref =
          KS_ColumnRef(c, ntables, x->quote);  // quoted, never cut: checked below
      if (ref.size() >= sizeof o->text) {
        rc = E_GENERAL;
        break;
      }
      memcpy(o->text, ref.c_str(), ref.size() + 1);
    }
    DA_Free(&sel, nullptr);
    if (rc) return rc;
  }
  // Names in the stored form; an item written with a table's alias carries
  // that table's names.
  for (uint32_t i = 0; i < x->orderby->count; i++) {
    SCR_ORDERBYCOL *o = static_cast<SCR_ORDERBYCOL *>(DA_At(x->orderby, i));
    scs_p_IdentNormalize(o->column, x->quote, x->quoted_case, x->ident_case, x->unicode_client, 0);
    if (!o->table[0] || o->alias[0]) continue;
    for (uint32_t j = 0; x->tables && j < x->tables->count; j++) {
      const SCR_TABLEREF *t = static_cast<const SCR_TABLEREF *>(DA_At(x->tables, j));
      if (!t->alias || !*t->alias || !scs_p_SameName(o->table, t->alias, x->quote)) continue;
      memcpy(o->alias, o->table, SCR_NAME_SIZE);
      const std::string table = t->table ? t->table : "", schema = t->schema ? t->schema : "";
      const size_t tn = table.size() < SCR_NAME_SIZE - 1 ? table.size() : SCR_NAME_SIZE - 1;
      const size_t sn = schema.size() < SCR_NAME_SIZE - 1 ? schema.size() : SCR_NAME_SIZE - 1;
      memcpy(o->table, table.data(), tn);
      o->table[tn] = 0;
      memcpy(o->schema, schema.data(), sn);
      o->schema[sn] = 0;
      break;
    }
  }
  return 0;
}

namespace {

// Whether an ORDER BY item names the key column: its column, and its table
// and schema when the item names them. An item written with a table's
// alias names only the key of that table reference: a table joined with
// itself has the same key columns under two aliases.
bool names_key(const ScsCursorCtx *x, const SCR_ORDERBYCOL *o, const SCR_COLDESC *c) {
  if (!scs_p_SameColumn(c->column, o->column, x->quote)) return false;
  if (o->alias[0] && !scs_p_SameName(c->alias, o->alias, x->quote)) return false;
  if (o->table[0] && !scs_p_SameName(c->table, o->table, x->quote)) return false;
  return !o->table[0] || !o->schema[0] || scs_p_SameName(c->schema, o->schema, x->quote);
}

}  // namespace

void scs_p_KeyOrderByMark(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !x->ksd || !x->ksd->keycols) return;
  DA *keys = x->ksd->keycols;
  for (uint32_t k = 0; k < keys->count; k++)
    static_cast<SCR_COLDESC *>(DA_At(keys, k))->orderby = 0;
  for (uint32_t i = 0; x->orderby && i < x->orderby->count; i++) {
    const SCR_ORDERBYCOL *o = static_cast<const SCR_ORDERBYCOL *>(DA_At(x->orderby, i));
    for (uint32_t k = 0; k < keys->count; k++) {
      SCR_COLDESC *c = static_cast<SCR_COLDESC *>(DA_At(keys, k));
      if (!names_key(x, o, c)) continue;
      if (!c->orderby) c->orderby = uint8_t(i + 1);
      break;
    }
  }
}

int32_t scs_p_OrderByKeyCols(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !x->ksd || !x->ksd->keycols) return E_GENERAL;
  if (x->clause_flags & SCR_F_GROUPBY) return E_CURSOR_GROUP_BY;
  if (x->clause_flags & SCR_F_UNION) return E_CURSOR_UNION;
  const DA *keys = x->ksd->keycols;
  const uint32_t k = keys->count;
  x->seek_cols = uint16_t(k);
  if (!(x->clause_flags & SCR_F_ORDERBY) || !x->orderby) return 0;
  std::vector<bool> matched(k, false);
  uint32_t nmatched = 0, extras = 0, last = 0;
  for (uint32_t j = 0; j < x->orderby->count && nmatched < k; j++) {
    SCR_ORDERBYCOL *o = static_cast<SCR_ORDERBYCOL *>(DA_At(x->orderby, j));
    o->keycol = 0;
    uint32_t key = 0;
    while (key < k && !names_key(x, o, col_at(keys, key))) key++;
    if (key < k) {
      // The item is a key column: its markers take the key's type.
      const SCR_COLDESC *c = col_at(keys, key);
      o->keycol = int32_t(key + 1);
      o->sqltype = c->sqltype;
      o->colsize = c->colsize;
      o->digits = c->digits;
      if (!matched[key]) nmatched++;
      matched[key] = true;
      last = j + 1;
      continue;
    }
    // Another column of the statement's tables: its markers take the
    // column's type. A long column (or one the table columns do not list)
    // is compared as text.
    extras++;
    if (o->sqltype) continue;
    SCR_COLDESC name{};
    memcpy(name.column, o->column, SCR_NAME_SIZE);
    memcpy(name.table, o->table, SCR_NAME_SIZE);
    memcpy(name.schema, o->schema, SCR_NAME_SIZE);
    const int32_t i = scs_p_FindColDesc(x->table_cols, &name, x->quote);
    const SCR_COLDESC *c = i < 0 ? nullptr : col_at(x->table_cols, uint32_t(i));
    if (!c || c->sqltype == SQL_LONGVARCHAR || c->sqltype == SQL_WLONGVARCHAR ||
        c->sqltype == SQL_LONGVARBINARY) {
      o->sqltype = SQL_VARCHAR;
      continue;
    }
    o->sqltype = c->sqltype;
    o->colsize = c->colsize;
    o->digits = c->digits;
    o->bits = c->bits;
  }
  // The order is total at the item that named the last key; else every
  // key column and every other item takes a position.
  x->seek_cols = uint16_t(nmatched == k ? last : k + extras);
  return 0;
}

int32_t scs_p_SelListAddKeysnXpandWC(ScsRequest *scs, const DA *raw, int *rewritten) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !rewritten || !x->selcols) return E_GENERAL;
  *rewritten = 0;
  bool star = false;
  for (uint32_t i = 0; raw && i < raw->count && !star; i++)
    star = col_at(raw, i)->kind == SCR_COL_STAR;
  // A "*" holds every key column already. Wildcards stay as they are:
  // the server expands them into the columns the select columns list, in
  // the same order, and the items keep the labels the statement gave them.
  if (!scs->base_columns_keys || star || !x->ksd || !x->ksd->keycols) return 0;
  std::vector<uint32_t> missing;
  for (uint32_t k = 0; k < x->ksd->keycols->count; k++) {
    const SCR_COLDESC *key = col_at(x->ksd->keycols, k);
    bool found = false;
    for (uint32_t i = 0; i < x->selcols->count && !found; i++)
      found = col_at(x->selcols, i)->kind == SCR_COL_REF &&
              same_base(col_at(x->selcols, i), key, x->quote);
    if (!found) missing.push_back(k);
  }
  if (missing.empty()) return 0;
  const int ntables = int(x->tables ? x->tables->count & 0xFF : 0);
  std::string list;
  for (uint32_t k : missing)
    list += ", " + KS_ColumnRef(col_at(x->ksd->keycols, k), ntables, x->quote);
  int32_t rc = SCR_SelListEndMark(&x->sql);
  if (rc == 0 && (!x->sql.tree || !x->sql.tree->text)) rc = E_GENERAL;
  if (rc) return rc;
  const char *clauses[] = {list.c_str()};
  MplPool pool;
  mpl_init(&pool);
  rc = SCR_MarkerExpand(&pool, x->sql.tree->text, clauses, 1);
  const char *text = mpl_finish(&pool);
  char *copy = rc == 0 && text ? ut_strdup(text) : nullptr;
  mpl_free(&pool);
  if (rc) return rc;
  if (!copy) return E_NO_MEMORY;
  for (uint32_t k : missing)
    if (!DA_Append(x->selcols, col_at(x->ksd->keycols, k))) {
      free(copy);
      return E_NO_MEMORY;
    }
  free(x->text);
  x->text = copy;
  *rewritten = 1;
  return 0;
}

int32_t scs_p_PrepareBaseColumns(ScsRequest *scs) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x) return E_GENERAL;
  int32_t rc = 0;
  if (!(x->tables = DA_Create(sizeof(SCR_TABLEREF)))) return E_NO_MEMORY;
  if ((rc = SCR_TablesGet(&x->sql, x->tables, x->no_qualifier_usage)) != 0) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "SCR_TablesGet failed");
    return rc;
  }
  if ((rc = scs_p_GetTblDescs(scs, x->tables)) != 0) return rc;
  if (!x->ksd && (rc = KS_Alloc(&x->ksd)) != 0) return rc;
  if (x->tables->count) {
    rc = KS_GetKeyColDescs(scs, x->tables);
    if (rc && rc != E_NO_KEY_COLUMNS) {
      ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "ks_GetKeyColDescs_PKeys failed");
      return rc;
    }
  }
  if (!(x->table_cols = DA_Create(sizeof(SCR_COLDESC)))) return E_NO_MEMORY;
  if ((rc = scs_p_GetTblColDescs(scs, x->tables, 0, x->tables->count, false, x->table_cols)) != 0) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "scs_p_GetTblColDescs failed");
    return rc;
  }
  if (!(x->selcols = DA_Create(sizeof(SCR_COLDESC)))) return E_NO_MEMORY;
  DA *raw = nullptr;
  if ((rc = scs_p_SelectColsGet(scs, x->selcols, &raw)) != 0) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "scs_p_SelectColsGet failed");
    return rc;
  }
  rc = scs_p_SelectCol_ColDescComplete(scs);
  const std::string original = x->text ? x->text : "";
  int rewritten = 0;
  if (rc == 0) rc = scs_p_SelListAddKeysnXpandWC(scs, raw, &rewritten);
  DA_Free(&raw, nullptr);
  if (rc) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "scs_p_SelListAddKeysnXpandWC failed");
    return rc;
  }
  if (rewritten && (rc = scs_call(&DRV_OpTable::DRV_Prepare, scs->agent_stmt, x->text)) != 0) {
    // The request goes back to the statement the application wrote.
    free(x->text);
    x->text = ut_strdup(original.c_str());
    scs_call(&DRV_OpTable::DRV_Prepare, scs->agent_stmt, original.c_str());
    return rc;
  }
  scs->flags |= SCS_F_BASE_COLUMNS;
  return 0;
}

int32_t scs_p_MarkGenerated(const ScsRequest *scs, ColDesc *descs, uint16_t n, uint16_t *count,
                            AttrValue **attrs) {
  const ScsCursorCtx *x = scs ? scs->cursor : nullptr;
  const DA *generated = x && x->ksd ? x->ksd->generated : nullptr;
  if (!generated || !generated->count || !descs || !x->tables || !x->tables->count) return 0;
  const SCR_TABLEREF *t = static_cast<const SCR_TABLEREF *>(DA_At(x->tables, 0));
  const std::string table = KS_UnquoteIdent(t->table, x->quote);
  const std::string db = scs_p_TableDatabase(t, x->quote);
  std::vector<int16_t> marked;
  for (uint16_t j = 0; j < n; j++) {
    ColDesc &d = descs[j];
    // A column of the table as the server describes it: its original name
    // and table (an alias of either changes neither).
    if (!d.base_column || !*d.base_column || !d.table || table != d.table) continue;
    if (d.catalog && *d.catalog && !db.empty() && db != d.catalog) continue;
    for (uint32_t g = 0; g < generated->count; g++) {
      if (!scs_p_SameColumn(d.base_column, col_at(generated, g)->column, x->quote)) continue;
      d.flags = (d.flags & ~uint32_t(COLDESC_UPDATABLE_MASK)) |
                (uint32_t(SQL_ATTR_READONLY + 1) << COLDESC_UPDATABLE_SHIFT);
      marked.push_back(int16_t(j + 1));
      break;
    }
  }
  if (marked.empty() || !count || !attrs || !*attrs) return 0;
  // The column's own SQL_COLUMN_UPDATABLE entry, else one added (the list
  // may hold only the default entry, column 0, for every column).
  std::vector<int16_t> missing;
  for (int16_t column : marked) {
    bool found = false;
    for (uint16_t i = 0; i < *count; i++) {
      AttrValue &v = (*attrs)[i];
      if (v.id != SQL_COLUMN_UPDATABLE || v.column != column) continue;
      v.type = ATTR_INT;
      v.value.integer = SQL_ATTR_READONLY;
      found = true;
    }
    if (!found) missing.push_back(column);
  }
  if (missing.empty()) return 0;
  const size_t total = size_t(*count) + missing.size();
  if (total > 0xFFFF) return E_NO_MEMORY;
  AttrValue *list = static_cast<AttrValue *>(ut_realloc(*attrs, total * sizeof(AttrValue)));
  if (!list) return E_NO_MEMORY;
  for (size_t i = 0; i < missing.size(); i++) {
    AttrValue &v = list[*count + i];
    memset(&v, 0, sizeof v);
    v.column = missing[i];
    v.id = SQL_COLUMN_UPDATABLE;
    v.type = ATTR_INT;
    v.value.integer = SQL_ATTR_READONLY;
  }
  *attrs = list;
  *count = uint16_t(total);
  return 0;
}

int32_t SCS_FillColDescs(ScsRequest *scs, int column, ColDesc *desc, uint32_t name_mask, int stride,
                         int groups, AttrValue *rows) {
  // Only a forward-only SELECT analysed for base columns answers; other
  // descriptions stay as the agent made them.
  const ScsCursorCtx *x = scs ? scs->cursor : nullptr;
  if (!x || !(scs->flags & SCS_F_BASE_COLUMNS) || !x->selcols || column < 1 ||
      uint32_t(column) > x->selcols->count)
    return 0;
  const SCR_COLDESC *c = col_at(x->selcols, uint32_t(column - 1));
  const bool expr = c->kind != SCR_COL_REF;
  if (desc) {
    // The names as the application reads them: unquoted; the server's
    // database is the catalog, or the schema when the connection says so.
    SCR_TABLEREF t{const_cast<char *>(c->catalog), const_cast<char *>(c->schema),
                   const_cast<char *>(c->table), const_cast<char *>(c->alias)};
    const std::string db = expr ? "" : scs_p_TableDatabase(&t, x->quote);
    ScsRequestView r;
    const bool owner = scs_view(scs->agent_stmt, &r) && r.owner_is_schema;
    // The label stays the statement's; the base column is the table's.
    if (name_mask & 1) scs_p_ReplaceText(&desc->base_column, expr ? "" : c->column);
    if (name_mask & 2)
      scs_p_ReplaceText(&desc->table, expr ? "" : KS_UnquoteIdent(c->table, x->quote));
    if (name_mask & 4) scs_p_ReplaceText(&desc->schema, owner ? db : "");
    if (name_mask & 8) scs_p_ReplaceText(&desc->catalog, owner ? "" : db);
  }
  for (int g = 0; rows && g < groups; g++) {
    AttrValue &v = rows[column + g * stride];
    if (v.id == -KOR_COLATTR_KEY_COLUMN) {
      v.value.integer = !expr && is_key_column(x, c) ? 1 : 0;
      v.id = KOR_COLATTR_KEY_COLUMN;
    } else if (v.id == -KOR_COLATTR_EXPRESSION) {
      v.value.integer = expr ? 1 : 0;
      v.id = KOR_COLATTR_EXPRESSION;
    }
  }
  return 0;
}
