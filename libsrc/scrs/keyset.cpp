// Keysets (see keyset.h): key-column discovery, the key query and the
// parameter rows of key lookups.
#include "scrs/keyset.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "drv_mys/drv_catalog.h"
#include "scrs/cursor_ctx.h"
#include "scrs/select_desc.h"
#include "util/dataset.h"
#include "util/htab.h"
#include "util/md5.h"
#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

// Longest name taken from a catalog answer, in bytes.
constexpr size_t kMaxName = SCR_NAME_SIZE - 1;

void copy_name(char (&to)[SCR_NAME_SIZE], const std::string &from) {
  size_t n = from.size() < kMaxName ? from.size() : kMaxName;
  memcpy(to, from.data(), n);
  to[n] = 0;
}

enum Step { kSpecialColumns, kStatistics, kPrimaryKeys };

// A BIT(n > 1) key column: the server compares its bits with numbers only,
// never with the bytes it sends for them, so its values are selected, kept
// and sent as numbers.
void key_as_number(SCR_COLDESC *k) {
  k->bits = 1;
  k->sqltype = SQL_BIGINT;
  k->colsize = 20;
  k->digits = 0;
}

// A key column of a binary type the catalog names "bit".
void note_bits(SCR_COLDESC *k, const Dataset *rows, int32_t row, uint16_t type_name) {
  std::string name;
  if (k->sqltype == SQL_BIT || scs_p_CatalogText(rows, row, type_name, &name) != 0 ||
      strcasecmp(name.c_str(), "bit") != 0)
    return;
  key_as_number(k);
}

// Looks key column k up in its table (DRV_DDColumns): its SQL type, size
// and decimal digits, and whether it may hold NULL (*nullable, when
// asked: true unless the catalog says it cannot).
int32_t column_facts(ScsRequest *scs, SCR_COLDESC *k, bool *nullable) {
  ScsCursorCtx *x = scs->cursor;
  SCR_TABLEREF t{k->catalog, k->schema, k->table, k->alias};
  const std::string db = scs_p_CatalogPattern(scs_p_TableDatabase(&t, x->quote));
  const std::string table = scs_p_CatalogPattern(KS_UnquoteIdent(k->table, x->quote));
  const std::string column = scs_p_CatalogPattern(k->column);
  CatalogArgs args{};
  // A table the statement names without its database is one of the
  // current database: no catalog and no schema (a schema pattern "%"
  // would, where the databases are the schemas, find the table's
  // namesakes in every other database as well).
  args.text[CAT_ARG_CATALOG] = db.empty() ? nullptr : db.c_str();
  args.text[CAT_ARG_SCHEMA] = db.empty() ? nullptr : db.c_str();
  args.text[CAT_ARG_TABLE] = table.c_str();
  args.text[CAT_ARG_COLUMN] = column.c_str();
  Dataset rows{};
  int32_t rc =
      scs_p_CatalogRows(scs, &DRV_OpTable::DRV_DDColumns, args, &rows, "KS_GetKeyColDescs");
  if (rc == 0 && rows.rows != 1) {
    ulog_print(ULOG_ERROR, __FILE__, __LINE__, "KS_GetKeyColDescs: Too many column descriptors!");
    rc = E_GENERAL;
  }
  if (rc == 0) {
    int32_t v = 0;
    if (scs_p_CatalogInt(&rows, 0, CAT_COL_DATA_TYPE, &v)) k->sqltype = int16_t(v);
    if (scs_p_CatalogInt(&rows, 0, CAT_COL_COLUMN_SIZE, &v)) k->colsize = v;
    if ((k->sqltype == SQL_NUMERIC || k->sqltype == SQL_DECIMAL) &&
        scs_p_CatalogInt(&rows, 0, CAT_COL_DECIMAL_DIGITS, &v))
      k->digits = int16_t(v);
    note_bits(k, &rows, 0, CAT_COL_TYPE_NAME);
    if (nullable)
      *nullable = !scs_p_CatalogInt(&rows, 0, CAT_COL_NULLABLE, &v) || v != SQL_NO_NULLS;
  }
  ds_release(&rows);
  return rc;
}

// Appends the columns of the first unique index of the statistics answer
// whose columns all cannot be NULL (typed by their look-up): a unique index
// lets any number of rows hold NULL in it, so a nullable one names no row
// by its values. *added counts the columns appended.
int32_t first_unique_not_null(ScsRequest *scs, const Dataset *rows, const SCR_COLDESC &tmpl,
                              int32_t *added) {
  DA *keycols = scs->cursor->ksd->keycols;
  std::vector<SCR_COLDESC> index;
  std::string index_name;
  // An index ends where the next one begins (its ordinal position 1, or
  // another name) and at the end of the answer.
  auto take = [&]() -> int32_t {
    if (index.empty()) return 0;
    bool usable = true;
    for (SCR_COLDESC &k : index) {
      bool nullable = true;
      if (int32_t rc = column_facts(scs, &k, &nullable)) return rc;
      if (nullable) {
        usable = false;
        break;
      }
    }
    if (usable) {
      for (const SCR_COLDESC &k : index)
        if (!DA_Append(keycols, &k)) return E_NO_MEMORY;
      *added = int32_t(index.size());
    }
    index.clear();
    return 0;
  };
  for (int32_t i = 0; i < rows->rows && *added == 0; i++) {
    // A row without a column name is the table's own statistics row.
    if (rows->column[CAT_STAT_COLUMN_NAME].indicators[i] != 0) continue;
    int32_t ordinal = 0;
    if (rows->column[CAT_STAT_ORDINAL_POSITION].indicators[i] == 0 &&
        !scs_p_CatalogInt(rows, i, CAT_STAT_ORDINAL_POSITION, &ordinal))
      return E_GENERAL;
    std::string name, column;
    if (scs_p_CatalogText(rows, i, CAT_STAT_INDEX_NAME, &name) != 0 ||
        scs_p_CatalogText(rows, i, CAT_STAT_COLUMN_NAME, &column) != 0)
      return E_GENERAL;
    if (!index.empty() && (ordinal == 1 || name != index_name)) {
      if (int32_t rc = take()) return rc;
      if (*added) break;
    }
    index_name = name;
    if (column.empty()) continue;
    SCR_COLDESC k = tmpl;
    copy_name(k.column, column);
    index.push_back(k);
  }
  return *added ? 0 : take();
}

// One discovery step for every table not yet covered.
int32_t discovery_step(ScsRequest *scs, Step step, const DA *tables, int32_t *covered) {
  ScsCursorCtx *x = scs->cursor;
  KSD *ksd = x->ksd;
  int32_t result = 0;
  for (uint32_t j = 0; j < tables->count; j++) {
    if (covered[j]) continue;
    const SCR_TABLEREF *t = static_cast<const SCR_TABLEREF *>(DA_At(tables, j));
    const std::string db = scs_p_CatalogPattern(scs_p_TableDatabase(t, x->quote));
    const std::string table = scs_p_CatalogPattern(KS_UnquoteIdent(t->table, x->quote));
    CatalogArgs args{};
    // The server's databases are the catalogs (and, for the driver's
    // owner mode, the schemas).
    args.text[CAT_ARG_CATALOG] = db.c_str();
    args.text[CAT_ARG_SCHEMA] = db.c_str();
    args.text[CAT_ARG_TABLE] = table.c_str();
    Dataset rows{};
    int32_t rc;
    uint16_t name_col;
    switch (step) {
      case kSpecialColumns:
        args.option[CAT_OPT_IDENTIFIER_TYPE] = SQL_BEST_ROWID;
        args.option[CAT_OPT_SCOPE] = SQL_SCOPE_CURROW;
        args.option[CAT_OPT_NULLABLE] = SQL_NO_NULLS;
        rc = scs_p_CatalogRows(scs, &DRV_OpTable::DRV_DDSpecialColumns, args, &rows,
                               "KS_GetKeyColDescs_SpCols");
        name_col = CAT_SPC_COLUMN_NAME;
        break;
      case kStatistics:
        args.option[CAT_OPT_UNIQUE] = SQL_INDEX_UNIQUE;
        args.option[CAT_OPT_ACCURACY] = SQL_ENSURE;
        rc = scs_p_CatalogRows(scs, &DRV_OpTable::DRV_DDStatistics, args, &rows,
                               "KS_GetKeyColDescs_Stats");
        name_col = CAT_STAT_COLUMN_NAME;
        break;
      default:
        rc = scs_p_CatalogRows(scs, &DRV_OpTable::DRV_DDPrimaryKeys, args, &rows,
                               "KS_GetKeyColDescs_PKeys");
        name_col = CAT_PK_COLUMN_NAME;
        break;
    }
    if (rc) {
      ds_release(&rows);
      return rc;
    }
    if (rows.rows <= 0) {
      ds_release(&rows);
      result = E_NO_KEY_COLUMNS;
      continue;
    }
    const SCR_COLDESC tmpl = scs_p_ColumnOfTable(t);
    int32_t added = 0;
    if (step == kStatistics) {
      rc = first_unique_not_null(scs, &rows, tmpl, &added);
      if (rc) {
        ds_release(&rows);
        return rc;
      }
    }
    for (int32_t i = 0; step != kStatistics && i < rows.rows; i++) {
      std::string name;
      if (scs_p_CatalogText(&rows, i, name_col, &name) != 0) {
        ds_release(&rows);
        return E_GENERAL;
      }
      if (name.empty()) continue;
      SCR_COLDESC k = tmpl;
      copy_name(k.column, name);
      if (step == kSpecialColumns) {
        int32_t v = 0;
        if (scs_p_CatalogInt(&rows, i, CAT_SPC_DATA_TYPE, &v)) k.sqltype = int16_t(v);
        if (scs_p_CatalogInt(&rows, i, CAT_SPC_COLUMN_SIZE, &v)) k.colsize = v;
        if ((k.sqltype == SQL_NUMERIC || k.sqltype == SQL_DECIMAL) &&
            scs_p_CatalogInt(&rows, i, CAT_SPC_DECIMAL_DIGITS, &v))
          k.digits = int16_t(v);
        note_bits(&k, &rows, i, CAT_SPC_TYPE_NAME);
      }
      if (!DA_Append(ksd->keycols, &k)) {
        ds_release(&rows);
        return E_NO_MEMORY;
      }
      added++;
    }
    ds_release(&rows);
    if (added) {
      covered[j] = 1;
    } else {
      result = E_NO_KEY_COLUMNS;
    }
  }
  return result;
}

// Columns of the answer of SHOW KEYS.
enum : uint16_t { kShowNonUnique = 1, kShowKeyName = 2, kShowColumnName = 4, kShowNull = 9 };

// The key of a temporary table, from its SHOW KEYS (the indexes in the
// server's order, the primary key first, each with its columns in order):
// the first unique index whose columns cannot be NULL, each column typed
// as a query of them describes it. *added counts the columns appended.
int32_t shown_keys(ScsRequest *scs, const SCR_TABLEREF *t, int32_t *added) {
  ScsCursorCtx *x = scs->cursor;
  Dataset rows{};
  int32_t rc = scs_p_StatementRows(scs, "SHOW KEYS FROM " + KS_TableName(t, x->quote), &rows);
  std::vector<std::string> key, index;
  std::string index_name;
  bool usable = false;
  for (int32_t i = 0; rc == 0 && i <= rows.rows && key.empty(); i++) {
    std::string name, column, null, non_unique;
    int32_t flag = 1;
    const bool end = i == rows.rows;
    if (!end && (scs_p_CatalogText(&rows, i, kShowKeyName, &name) != 0 ||
                 scs_p_CatalogText(&rows, i, kShowColumnName, &column) != 0 ||
                 scs_p_CatalogText(&rows, i, kShowNull, &null) != 0 ||
                 (!scs_p_CatalogInt(&rows, i, kShowNonUnique, &flag) &&
                  scs_p_CatalogText(&rows, i, kShowNonUnique, &non_unique) != 0))) {
      rc = E_GENERAL;
      break;
    }
    if (!non_unique.empty()) flag = non_unique != "0";
    if (end || name != index_name) {
      if (usable && !index.empty()) key = index;
      index.clear();
      index_name = name;
      usable = flag == 0;
    }
    // "YES": the column may hold NULL, and then any number of rows may.
    if (!null.empty()) usable = false;
    if (!end) index.push_back(column);
  }
  ds_release(&rows);
  if (rc || key.empty()) return rc;
  std::string list;
  for (const std::string &c : key)
    list += (list.empty() ? "" : ", ") + KS_QuoteIdent(c.c_str(), x->quote);
  std::vector<SCR_COLDESC> typed;
  if ((rc = scs_p_ShownColumns(scs, t, list, false, &typed)) != 0) return rc;
  if (typed.size() != key.size()) return E_GENERAL;
  for (SCR_COLDESC &k : typed) {
    if (k.bits) key_as_number(&k);
    if (!DA_Append(x->ksd->keycols, &k)) return E_NO_MEMORY;
    (*added)++;
  }
  return 0;
}

// The temporary tables' keys: a table of them found, a temporary table
// without one (or whose keys could not be read) makes the discovery fail.
// Another table of the statement is left to the catalog.
int32_t temporary_keys(ScsRequest *scs, const DA *tables, int32_t *covered) {
  for (uint32_t j = 0; j < tables->count; j++) {
    if (!KS_TableIsTemporary(scs->cursor->ksd, j)) continue;
    int32_t added = 0;
    const int32_t rc = shown_keys(scs, static_cast<const SCR_TABLEREF *>(DA_At(tables, j)), &added);
    if (rc) return rc;
    if (!added) return E_NO_KEY_COLUMNS;
    covered[j] = 1;
  }
  return 0;
}

// The generated columns of table t into `out` (see KSD::generated), as the
// server's SHOW COLUMNS tells them ("VIRTUAL GENERATED", "STORED
// GENERATED"); it sees the session's temporary tables too. A server that
// cannot answer has none to tell (its messages are dropped).
int32_t generated_columns(ScsRequest *scs, const SCR_TABLEREF *t, DA *out) {
  ScsCursorCtx *x = scs->cursor;
  Dataset rows{};
  const int32_t asked = scs_p_StatementRows(
      scs, "SHOW COLUMNS FROM " + KS_TableName(t, x->quote) + " WHERE Extra LIKE '%GENERATED'",
      &rows);
  int32_t rc = 0;
  if (asked) {
    scs_clear_errors(x->aux1);
  } else {
    const SCR_COLDESC tmpl = scs_p_ColumnOfTable(t);
    for (int32_t r = 0; rc == 0 && r < rows.rows; r++) {
      std::string name;
      if (scs_p_CatalogText(&rows, r, 0, &name) != 0 || name.empty()) continue;
      SCR_COLDESC c = tmpl;
      snprintf(c.column, sizeof c.column, "%s", name.c_str());
      if (!DA_Append(out, &c)) rc = E_NO_MEMORY;
    }
  }
  ds_release(&rows);
  return rc;
}

// SQL type, size and digits of key columns that a step found without them.
int32_t complete_types(ScsRequest *scs) {
  DA *keys = scs->cursor->ksd->keycols;
  for (uint32_t i = 0; i < keys->count; i++) {
    SCR_COLDESC *k = static_cast<SCR_COLDESC *>(DA_At(keys, i));
    if (k->sqltype != 0) continue;
    if (int32_t rc = column_facts(scs, k, nullptr)) return rc;
  }
  return 0;
}

}  // namespace

int32_t KS_CatalogRows(ScsRequest *scs, DRV_FnCatalog DRV_OpTable::*slot, const CatalogArgs &args,
                       Dataset *rows, const char *what) {
  return scs_p_CatalogRows(scs, slot, args, rows, what);
}
bool KS_CellText(const Dataset *ds, int32_t row, uint16_t col, std::string *out) {
  return scs_p_CatalogText(ds, row, col, out) == 0;
}
bool KS_CellInt(const Dataset *ds, int32_t row, uint16_t col, int32_t *out) {
  return scs_p_CatalogInt(ds, row, col, out);
}
std::string KS_Pattern(const std::string &name) { return scs_p_CatalogPattern(name); }
std::string KS_DatabaseOf(const SCR_TABLEREF *t, char quote) {
  return scs_p_TableDatabase(t, quote);
}

void KS_TablesDigest(const DA *tables, unsigned char digest[16]) {
  Md5Context ctx;
  md5_init(&ctx);
  for (uint32_t j = 0; j < tables->count; j++) {
    const SCR_TABLEREF *t = static_cast<const SCR_TABLEREF *>(DA_At(tables, j));
    for (const char *part : {t->catalog, t->schema, t->table, t->alias}) {
      const char *p = part ? part : "";
      uint32_t n = uint32_t(strlen(p));
      md5_update(&ctx, &n, sizeof n);
      md5_update(&ctx, p, n);
    }
  }
  md5_final(digest, &ctx);
}

namespace {

DA *copy_keycols(const DA *from) {
  DA *to = DA_Create(sizeof(SCR_COLDESC));
  if (!to) return nullptr;
  if (from && from->count && !DA_AppendAll(to, from)) DA_Free(&to, nullptr);
  return to;
}

// Whether the m ASCII characters of `words` stand at text[at] (n code
// units). `Unit` is the text's code unit (bytes, or 16-bit units of a
// wide cell): what the definitions are searched for is ASCII in either.
template <typename Unit>
bool ascii_at(const Unit *text, size_t n, size_t at, const char *words, size_t m) {
  if (at > n || n - at < m) return false;
  for (size_t j = 0; j < m; j++)
    if (text[at + j] != Unit(static_cast<unsigned char>(words[j]))) return false;
  return true;
}

// Feeds the definition text to the digest without the table option
// AUTO_INCREMENT=n.
template <typename Unit>
void digest_definition(Md5Context *ctx, const Unit *text, size_t n) {
  static const char kOption[] = " AUTO_INCREMENT=";
  const size_t m = sizeof kOption - 1;
  size_t from = 0;
  for (size_t i = 0; i + m <= n; i++) {
    if (!ascii_at(text, n, i, kOption, m)) continue;
    md5_update(ctx, text + from, uint32_t((i - from) * sizeof(Unit)));
    size_t end = i + m;
    while (end < n && text[end] >= Unit('0') && text[end] <= Unit('9')) end++;
    from = end;
    i = end - 1;
  }
  md5_update(ctx, text + from, uint32_t((n - from) * sizeof(Unit)));
}

// Whether a definition (n code units) begins with the words the server
// shows a temporary table's with.
template <typename Unit>
bool shows_temporary(const Unit *text, size_t n) {
  static const char kWords[] = "CREATE TEMPORARY TABLE";
  return ascii_at(text, n, 0, kWords, sizeof kWords - 1);
}

// Calls f(text, n) with the statement text of an answer of SHOW CREATE
// TABLE (its second column, 16-bit or narrow code units); false when the
// answer holds none.
template <typename F>
bool with_definition(const Dataset *rows, F f) {
  const void *text = nullptr;
  size_t n = 0;
  if (rows->rows != 1 || rows->columns < 2 || ds_cell_view(rows, 0, 1, &text, &n) != 0 || !text ||
      n == 0)
    return false;
  const uint32_t type = rows->column[1].type;
  if (type == DS_WCHAR || type == DS_WCHARZ || type == DS_LONGWCHAR || type == DS_WVARCHAR4)
    f(static_cast<const uint16_t *>(text), n / 2);
  else
    f(static_cast<const unsigned char *>(text), n);
  return true;
}

// The storage engine a definition (n code units) names on its closing line
// (") ENGINE=name ..."); empty when it names none (a view's).
template <typename Unit>
std::string engine_named(const Unit *text, size_t n) {
  static const char kClose[] = "\n) ENGINE=";
  const size_t m = sizeof kClose - 1;
  std::string engine;
  for (size_t at = n >= m ? n - m + 1 : 0; at-- > 0;) {
    if (!ascii_at(text, n, at, kClose, m)) continue;
    for (size_t i = at + m; i < n; i++) {
      const Unit c = text[i];
      const bool word = (c >= Unit('a') && c <= Unit('z')) || (c >= Unit('A') && c <= Unit('Z')) ||
                        (c >= Unit('0') && c <= Unit('9')) || c == Unit('_');
      if (!word) break;
      engine += char(c);
    }
    break;
  }
  return engine;
}

// The definition of one table (its SHOW CREATE TABLE) into the digest,
// whether it is a temporary table, and the engine it names (*engine, when
// given); false when it could not be read.
bool digest_table(ScsRequest *scs, const SCR_TABLEREF *t, Md5Context *ctx, bool *temporary,
                  std::string *engine) {
  ScsCursorCtx *x = scs->cursor;
  Dataset rows{};
  const int32_t rc =
      scs_p_StatementRows(scs, "SHOW CREATE TABLE " + KS_TableName(t, x->quote), &rows);
  // The name and the statement that makes the table (or the view).
  const bool read = rc == 0 && with_definition(&rows, [&](const auto *text, size_t n) {
                      digest_definition(ctx, text, n);
                      *temporary = shows_temporary(text, n);
                      if (engine) *engine = engine_named(text, n);
                    });
  ds_release(&rows);
  return read;
}

}  // namespace

bool KS_DefinitionEngine(const Dataset *rows, std::string *engine) {
  engine->clear();
  with_definition(rows, [&](const auto *text, size_t n) { *engine = engine_named(text, n); });
  return !engine->empty();
}

std::string KS_TableName(const SCR_TABLEREF *t, char quote) {
  const std::string db = KS_DatabaseOf(t, quote);
  const std::string table = KS_QuoteIdent(KS_UnquoteIdent(t->table, quote).c_str(), quote);
  return db.empty() ? table : KS_QuoteIdent(db.c_str(), quote) + "." + table;
}

bool KS_TablesDefinition(ScsRequest *scs, const DA *tables, unsigned char digest[16],
                         std::vector<bool> *temporary) {
  ScsCursorCtx *x = scs_ctx(scs);
  memset(digest, 0, 16);
  if (temporary) temporary->assign(tables ? tables->count : 0, false);
  if (!x || !x->aux1 || !tables || tables->count == 0) return false;
  Md5Context ctx;
  md5_init(&ctx);
  bool read = true;
  // The engine of the cursor's first table, the one its changes change.
  const bool own = tables == x->tables && x->ksd;
  std::string engine;
  for (uint32_t j = 0; read && j < tables->count; j++) {
    const uint32_t mark = j;
    md5_update(&ctx, &mark, sizeof mark);
    bool temp = false;
    read = digest_table(scs, static_cast<const SCR_TABLEREF *>(DA_At(tables, j)), &ctx, &temp,
                        own && j == 0 ? &engine : nullptr);
    if (temporary) (*temporary)[j] = temp;
  }
  if (own) snprintf(x->ksd->engine, sizeof x->ksd->engine, "%s", engine.c_str());
  md5_final(digest, &ctx);
  // A table the server cannot show is told by the statements that need
  // it, not by this one.
  if (!read) scs_clear_errors(x->aux1);
  return read;
}

void KS_FreeCachedKeys(KS_CachedKeys *entry) {
  if (!entry) return;
  DA_Free(&entry->keycols, nullptr);
  DA_Free(&entry->generated, nullptr);
  free(entry);
}

bool KS_KeyTypeMatches(int16_t sqltype) {
  switch (sqltype) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP: return true;
    default: return false;
  }
}

int32_t KS_Alloc(KSD **out) {
  if (!out) return E_GENERAL;
  KSD *k = static_cast<KSD *>(ut_calloc(1, sizeof(KSD)));
  if (!k) return E_NO_MEMORY;
  DSC_Init(&k->cache);
  k->keys = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!k->keys) {
    free(k);
    *out = nullptr;
    return E_NO_MEMORY;
  }
  ds_init(k->keys, 0);
  k->window_start = -1;
  *out = k;
  return 0;
}

void KS_ClearKeys(KSD *ksd) {
  if (!ksd) return;
  if (ksd->keys) ds_release(ksd->keys);
  free(ksd->status);
  ksd->status = nullptr;
  ksd->nstatus = 0;
  ksd->window_start = -1;
  DSC_Close(&ksd->cache);
}

void KS_Close(KSD *ksd) {
  if (!ksd) return;
  KS_ClearKeys(ksd);
  DA_Free(&ksd->keycols, nullptr);
  DA_Free(&ksd->generated, nullptr);
  free(ksd->temporary);
  ksd->temporary = nullptr;
  ksd->ntemporary = 0;
  ksd->fresh = false;
}

bool KS_TableIsTemporary(const KSD *ksd, uint32_t j) {
  return ksd && j < ksd->ntemporary && ksd->temporary[j];
}

bool KS_TakeFreshDefinitions(KSD *ksd, uint32_t statements) {
  if (!ksd) return false;
  const bool fresh = ksd->fresh && ksd->read_at == statements;
  ksd->fresh = false;
  return fresh;
}

void KS_Free(KSD **ksd) {
  if (!ksd || !*ksd) return;
  KS_Close(*ksd);
  ds_free(&(*ksd)->keys);
  free(*ksd);
  *ksd = nullptr;
}

std::string KS_QuoteIdent(const char *name, char quote) {
  std::string out;
  if (!quote) return name ? name : "";
  out += quote;
  for (const char *p = name ? name : ""; *p; p++) {
    if (*p == quote) out += quote;
    out += *p;
  }
  out += quote;
  return out;
}

std::string KS_UnquoteIdent(const char *name, char quote) {
  std::string s = name ? name : "";
  if (!quote || s.size() < 2 || s.front() != quote || s.back() != quote) return s;
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); i++) {
    out += s[i];
    if (s[i] == quote && i + 2 < s.size() && s[i + 1] == quote) i++;
  }
  return out;
}

std::string KS_ColumnRef(const SCR_COLDESC *col, int ntables, char quote) {
  std::string ref;
  if (ntables > 1) {
    // The table as the statement wrote it: its alias, else its name with
    // the database in front when the statement named one.
    if (col->alias[0]) {
      ref = col->alias;
    } else {
      if (col->schema[0]) ref = std::string(col->schema) + ".";
      ref += col->table;
    }
    ref += ".";
  }
  return ref + KS_QuoteIdent(col->column, quote);
}

std::string KS_KeyMarker(const SCR_COLDESC *col) {
  return col && col->bits ? "CONVERT(?, UNSIGNED)" : "?";
}

std::string KS_KeyValueRef(const SCR_COLDESC *col, int ntables, char quote) {
  const std::string ref = KS_ColumnRef(col, ntables, quote);
  if (col->bits) return ref + " + 0";
  if (col->sqltype == SQL_REAL || col->sqltype == SQL_FLOAT) return ref + " + 0e0";
  return ref;
}

namespace {

// Keeps in the KSD what the definitions just read showed: their digest,
// whether they were read, which tables are temporary; fresh for the
// execution that follows.
int32_t keep_definitions(ScsRequest *scs, const unsigned char digest[16], bool read,
                         const std::vector<bool> &temporary) {
  KSD *ksd = scs->cursor->ksd;
  memcpy(ksd->definition, digest, sizeof ksd->definition);
  ksd->defined = read;
  free(ksd->temporary);
  ksd->temporary = nullptr;
  ksd->ntemporary = 0;
  if (!temporary.empty()) {
    ksd->temporary = static_cast<bool *>(ut_calloc(temporary.size(), sizeof(bool)));
    if (!ksd->temporary) return E_NO_MEMORY;
    for (size_t j = 0; j < temporary.size(); j++) ksd->temporary[j] = temporary[j];
    ksd->ntemporary = uint32_t(temporary.size());
  }
  ksd->fresh = true;
  ksd->read_at = scs_p_ConnStatements(scs->agent_conn);
  return 0;
}

}  // namespace

int32_t KS_GetKeyColDescs(ScsRequest *scs, DA *tables) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !x->ksd || !tables) return E_GENERAL;
  KSD *ksd = x->ksd;
  ksd->ntables = uint8_t(tables->count & 0xFF);
  HashTable *cache = scs_p_KeyCache(scs->agent_conn);
  unsigned char digest[16];
  KS_TablesDigest(tables, digest);
  DA_Free(&ksd->keycols, nullptr);
  DA_Free(&ksd->generated, nullptr);
  ksd->keycols = DA_Create(sizeof(SCR_COLDESC));
  ksd->generated = DA_Create(sizeof(SCR_COLDESC));
  if (!ksd->keycols || !ksd->generated) return E_NO_MEMORY;
  // The definitions first: a cached answer holds for the definitions it
  // was found in, and a table changed while its keys are looked up
  // differs from them at the next check, never the other way round.
  unsigned char now[16];
  std::vector<bool> temporary;
  const bool read = KS_TablesDefinition(scs, tables, now, &temporary);
  int32_t rc = keep_definitions(scs, now, read, temporary);
  if (rc) return rc;
  if (KS_CachedKeys *hit =
          cache ? static_cast<KS_CachedKeys *>(hash_get(cache, digest)) : nullptr) {
    if (read && hit->defined && memcmp(hit->definition, now, sizeof now) == 0)
      return (hit->keycols->count && !DA_AppendAll(ksd->keycols, hit->keycols)) ||
                     (hit->generated && hit->generated->count &&
                      !DA_AppendAll(ksd->generated, hit->generated))
                 ? E_NO_MEMORY
                 : 0;
    KS_FreeCachedKeys(hit);
    hash_delete(cache, digest);
  }
  int32_t *covered = static_cast<int32_t *>(ut_calloc(tables->count + 1, sizeof(int32_t)));
  if (!covered) return E_NO_MEMORY;
  rc = temporary_keys(scs, tables, covered);
  bool uncovered = false;
  for (uint32_t j = 0; j < tables->count; j++) uncovered = uncovered || !covered[j];
  if (rc == 0 && uncovered) {
    rc = discovery_step(scs, kSpecialColumns, tables, covered);
    if (rc == E_NO_KEY_COLUMNS || rc == E_NOT_CAPABLE) {
      rc = discovery_step(scs, kStatistics, tables, covered);
      if (rc == E_NO_KEY_COLUMNS || rc == E_NOT_CAPABLE)
        rc = discovery_step(scs, kPrimaryKeys, tables, covered);
    }
  }
  if (rc == 0) rc = complete_types(scs);
  free(covered);
  if (rc) return rc;
  for (uint32_t i = 0; i < ksd->keycols->count; i++) {
    SCR_COLDESC *k = static_cast<SCR_COLDESC *>(DA_At(ksd->keycols, i));
    k->orderby = 0;
    // A key whose values the statements cannot match would find no row:
    // the table has no key the cursor can use.
    if (!KS_KeyTypeMatches(k->sqltype)) {
      ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "KS_GetKeyColDescs: key type %d not matched",
                 int(k->sqltype));
      return E_NO_KEY_COLUMNS;
    }
  }
  if (tables->count &&
      (rc = generated_columns(scs, static_cast<const SCR_TABLEREF *>(DA_At(tables, 0)),
                              ksd->generated)) != 0)
    return rc;
  if (cache) {
    KS_CachedKeys *entry = static_cast<KS_CachedKeys *>(ut_calloc(1, sizeof(KS_CachedKeys)));
    if (entry && (entry->keycols = copy_keycols(ksd->keycols)) != nullptr &&
        (entry->generated = copy_keycols(ksd->generated)) != nullptr) {
      memcpy(entry->definition, ksd->definition, sizeof entry->definition);
      entry->defined = ksd->defined;
      if (!hash_put(cache, digest, entry)) KS_FreeCachedKeys(entry);
    } else {
      KS_FreeCachedKeys(entry);
    }
  }
  return 0;
}

int32_t KS_CheckKeyColDescs(ScsRequest *scs, bool *changed) {
  ScsCursorCtx *x = scs_ctx(scs);
  *changed = false;
  if (!x || !x->ksd || !x->ksd->keycols || !x->tables) return E_GENERAL;
  unsigned char now[16];
  const bool read = KS_TablesDefinition(scs, x->tables, now);
  *changed = !read || !x->ksd->defined || memcmp(now, x->ksd->definition, sizeof now) != 0;
  HashTable *cache = *changed ? scs_p_KeyCache(scs->agent_conn) : nullptr;
  if (cache) {
    unsigned char digest[16];
    KS_TablesDigest(x->tables, digest);
    KS_FreeCachedKeys(static_cast<KS_CachedKeys *>(hash_get(cache, digest)));
    hash_delete(cache, digest);
  }
  return 0;
}

int32_t KS_CopyRowsToParams(const Dataset *keys, uint16_t k, int32_t first, int32_t slots,
                            int32_t n, Dataset **out) {
  if (!keys || !out || k == 0 || k > keys->columns || slots <= 0 || n <= 0 || slots < n ||
      first < 0 || first + n > keys->rows)
    return E_GENERAL;
  const uint32_t total = uint32_t(slots) * k;
  if (total > 0xFFFF) return E_GENERAL;
  Dataset *p = static_cast<Dataset *>(ut_calloc(1, sizeof(Dataset)));
  if (!p) return E_NO_MEMORY;
  int32_t rc = ds_init(p, uint16_t(total));
  for (int32_t s = 0; rc == 0 && s < slots; s++) {
    const int32_t row = first + (s < n ? s : n - 1);
    for (uint16_t c = 0; rc == 0 && c < k; c++) {
      const DsColumn &src = keys->column[c];
      DsColumn &dst = p->column[p->columns];
      dst.type = src.type;
      dst.width = src.width;
      if ((rc = ds_col_alloc(&dst, 1)) != 0) break;
      p->columns++;
      p->rows_allocated = 1;
      const char *cell = ds_cell(&src, row);
      dst.indicators[0] = src.indicators[row];
      if (ds_is_long(src.type)) {
        DsLongCell v = ds_long_get(cell);
        void *copy = nullptr;
        const size_t bytes = ds_long_bytes(src.type, v.length);
        if (src.indicators[row] == 0 && v.value) {
          copy = ds_long_alloc(bytes ? bytes : 1);
          if (!copy) {
            rc = E_NO_MEMORY;
            break;
          }
          if (bytes) memcpy(copy, v.value, bytes);
        }
        ds_long_set(dst.data, v.length, copy);
      } else {
        memcpy(dst.data, cell, src.width);
      }
    }
  }
  if (rc) {
    ds_free(&p);
    *out = nullptr;
    return rc;
  }
  p->rows = 1;
  *out = p;
  return 0;
}

uint16_t KS_KeyCount(const ScsCursorCtx *x) {
  return x && x->ksd && x->ksd->keycols ? uint16_t(x->ksd->keycols->count) : 0;
}

const SCR_COLDESC *KS_KeyColumn(const ScsCursorCtx *x, uint32_t i) {
  return static_cast<const SCR_COLDESC *>(DA_At(x->ksd->keycols, i));
}
