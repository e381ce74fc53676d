// The catalog calls (see api_catalog.h).
#include "core/api_catalog.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <sqlext.h>

#include "core/errors.h"
#include "core/stmt.h"
#include "core/trace.h"
#include "dataxchg/stmtdx.h"
#include "drv_mys/drv_catalog.h"
#include "util/strutil.h"

namespace {

// What differs between the catalog functions.
struct CatalogSpec {
  int ntext;             // name arguments
  int required;          // index of the argument that must not be null, -1 none
  unsigned pct_default;  // bit i: a null argument i stands for "%"
  DRV_FnCatalog DRV_OpTable::*slot;
  const char *trace;  // trace line of the copied arguments, null for none
};

const CatalogSpec kSpecs[] = {
    /* TABLES */ {4, -1, 0x6, &DRV_OpTable::DRV_DDTables,
                  "Qualifier='%s' Owner='%s' Name='%s' Type='%s'\n"},
    /* COLUMNS */
    {4, -1, 0xE, &DRV_OpTable::DRV_DDColumns, "Qualifier='%s' Owner='%s' Name='%s' Column='%s'\n"},
    /* STATISTICS */ {3, 2, 0, &DRV_OpTable::DRV_DDStatistics, nullptr},
    /* PRIMARY_KEYS */
    {3, 2, 0, &DRV_OpTable::DRV_DDPrimaryKeys, "Qualifier='%s' Owner='%s' Name='%s'\n"},
    /* SPECIAL_COLUMNS */
    {3, 2, 0, &DRV_OpTable::DRV_DDSpecialColumns, "Qualifier='%s' Owner='%s' Name='%s'\n"},
    /* FOREIGN_KEYS */ {6, -1, 0, &DRV_OpTable::DRV_DDForeignKeys, nullptr},
    /* TABLE_PRIVILEGES */
    {3, -1, 0x6, &DRV_OpTable::DRV_DDTablePrivileges, "Qualifier='%s' Owner='%s' Name='%s'\n"},
    /* COLUMN_PRIVILEGES */
    {4, 2, 0x8, &DRV_OpTable::DRV_DDColumnPrivileges,
     "Qualifier='%s' Owner='%s' Name='%s' Column='%s'\n"},
    /* PROCEDURES */ {3, -1, 0x6, &DRV_OpTable::DRV_DDProcedures, nullptr},
    /* PROCEDURE_COLUMNS */ {4, -1, 0xE, &DRV_OpTable::DRV_DDProcedureColumns, nullptr},
};

// The heap copies of one call's arguments.
struct Copies {
  char *text[6] = {};
  ~Copies() {
    for (char *t : text) std::free(t);
  }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// SQLTables: the type list as the agent gets it, after the connection's
// switches.
char *table_types(const Conn *conn, char *list) {
  char *quoted = TableTypeQuote(list);
  std::free(list);
  if (!quoted) return nullptr;
  if ((conn->flags & CONN_INCLUDE_VIEWS) && TableTypeFind(quoted, "'TABLE'") &&
      !TableTypeFind(quoted, "'VIEW'")) {
    size_t n = std::strlen(quoted);
    char *grown = static_cast<char *>(std::realloc(quoted, n + 8));
    if (grown) {
      std::memcpy(grown + n, ",'VIEW'", 8);
      quoted = grown;
    }
  }
  if (conn->flags & CONN_INCLUDE_ALL) quoted[0] = 0;
  return quoted;
}

SQLRETURN run_catalog(Stmt *s, CatalogFn fn, const SQLCHAR *const *texts, const SQLSMALLINT *lens,
                      const uint16_t *options, int noptions) {
  const CatalogSpec &spec = kSpecs[fn];
  StmtUnprepare(s);
  StmtFreeResults(s);
  for (int i = 0; i < spec.ntext; ++i) {
    // A negative length other than SQL_NTS is refused, the table type list
    // of SQLTables included (ODBC's HY090).
    if (lens[i] < 0 && lens[i] != SQL_NTS) {
      s->error = E_INVALID_LENGTH;
      return SQL_ERROR;
    }
  }
  if (spec.required >= 0 && !texts[spec.required]) {
    s->error = E_INVALID_ARG;
    return SQL_ERROR;
  }
  if (fn == CATFN_STATISTICS) {
    if (options[0] != SQL_INDEX_UNIQUE && options[0] != SQL_INDEX_ALL) {
      s->error = E_BAD_UNIQUE;
      return SQL_ERROR;
    }
    if (options[1] != SQL_QUICK && options[1] != SQL_ENSURE) {
      s->error = E_BAD_ACCURACY;
      return SQL_ERROR;
    }
  } else if (fn == CATFN_SPECIAL_COLUMNS) {
    if (options[0] != SQL_BEST_ROWID && options[0] != SQL_ROWVER) {
      s->error = E_BAD_COLUMN_TYPE;
      return SQL_ERROR;
    }
    if (options[1] > SQL_SCOPE_SESSION) {
      s->error = E_BAD_SCOPE;
      return SQL_ERROR;
    }
    if (options[2] != SQL_NO_NULLS && options[2] != SQL_NULLABLE) {
      s->error = E_BAD_NULLABLE;
      return SQL_ERROR;
    }
  }
  Copies copies;
  for (int i = 0; i < spec.ntext; ++i) {
    const char *t = reinterpret_cast<const char *>(texts[i]);
    const bool type_list = fn == CATFN_TABLES && i == CAT_ARG_COLUMN;
    if (!t && (spec.pct_default & (1u << i)))
      str_ndup(&copies.text[i], "%", SQL_NTS);
    else if (type_list)
      str_ndup(&copies.text[i], t, lens[i]);
    else
      str_ndup_unquote(&copies.text[i], t, lens[i]);
    if (!copies.text[i]) {
      s->error = E_NO_MEMORY;
      return SQL_ERROR;
    }
  }
  if (TraceLevel && spec.trace) {
    const char *const *t = copies.text;
    TraceLog(spec.trace, t[0], t[1], t[2], spec.ntext > 3 ? t[3] : "");
  }
  if (TraceLevel && fn == CATFN_STATISTICS)
    TraceLog("Qualifier='%s' Owner='%s' Name='%s' Unique=%u Accuracy=%u\n", copies.text[0],
             copies.text[1], copies.text[2], options[0], options[1]);
  if (fn == CATFN_TABLES) {
    copies.text[CAT_ARG_COLUMN] = table_types(s->conn, copies.text[CAT_ARG_COLUMN]);
    if (!copies.text[CAT_ARG_COLUMN]) {
      s->error = E_NO_MEMORY;
      return SQL_ERROR;
    }
  }
  CatalogArgs args = {};
  for (int i = 0; i < spec.ntext; ++i) args.text[i] = copies.text[i];
  for (int i = 0; i < noptions && i < 3; ++i) args.option[i] = options[i];
  const int32_t rc = AgentCall(s->optable, spec.slot, s->agent_stmt, &args);
  if (rc != 0) {
    StmtGetServerErrors(s);
    s->error = rc;
    return SQL_ERROR;
  }
  s->state = STMT_ACTIVE;
  s->flags |= STMT_RESULT_OPEN;
  s->row_number = 0;
  return StmtCatalogResult(s);
}

}  // namespace

char *TableTypeQuote(const char *list) {
  if (!list) return nullptr;
  if (!*list) return strdup("");
  if (list[0] == '%') return strdup("%");
  size_t commas = 0, n = std::strlen(list);
  for (size_t i = 0; i < n; ++i) commas += list[i] == ',';
  char *out = static_cast<char *>(std::malloc(n + 2 * commas + 3));
  if (!out) return nullptr;
  size_t o = 0;
  out[o++] = '\'';
  bool item_start = true;
  for (size_t i = 0; i < n; ++i) {
    const char ch = list[i];
    if (item_start && is_space(ch)) continue;
    item_start = false;
    if (ch == '\'' || ch == '"') continue;
    if (ch == ',') {
      while (o > 1 && is_space(out[o - 1])) --o;
      out[o++] = '\'';
      out[o++] = ',';
      out[o++] = '\'';
      item_start = true;
      continue;
    }
    out[o++] = ch;
  }
  while (o > 1 && is_space(out[o - 1])) --o;
  out[o++] = '\'';
  out[o] = 0;
  return out;
}

int TableTypeFind(const char *list, const char *item) {
  if (!list || !item) return 0;
  const size_t len = std::strlen(item);
  int pos = 1;
  const char *p = list;
  for (;;) {
    while (is_space(*p)) ++p;
    if (std::strncmp(p, item, len) == 0 && (p[len] == ',' || p[len] == 0)) return pos;
    const char *comma = std::strchr(p, ',');
    if (!comma) return 0;
    p = comma + 1;
    ++pos;
  }
}

SQLRETURN API_Tables(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl, CatText t,
                     SQLSMALLINT tl, CatText ty, SQLSMALLINT tyl) {
  const SQLCHAR *texts[] = {c, sc, t, ty};
  const SQLSMALLINT lens[] = {cl, sl, tl, tyl};
  return run_catalog(s, CATFN_TABLES, texts, lens, nullptr, 0);
}

SQLRETURN API_Columns(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl, CatText t,
                      SQLSMALLINT tl, CatText col, SQLSMALLINT coll) {
  const SQLCHAR *texts[] = {c, sc, t, col};
  const SQLSMALLINT lens[] = {cl, sl, tl, coll};
  return run_catalog(s, CATFN_COLUMNS, texts, lens, nullptr, 0);
}

SQLRETURN API_ColumnPrivileges(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl,
                               CatText t, SQLSMALLINT tl, CatText col, SQLSMALLINT coll) {
  const SQLCHAR *texts[] = {c, sc, t, col};
  const SQLSMALLINT lens[] = {cl, sl, tl, coll};
  return run_catalog(s, CATFN_COLUMN_PRIVILEGES, texts, lens, nullptr, 0);
}

SQLRETURN API_TablePrivileges(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl,
                              CatText t, SQLSMALLINT tl) {
  const SQLCHAR *texts[] = {c, sc, t};
  const SQLSMALLINT lens[] = {cl, sl, tl};
  return run_catalog(s, CATFN_TABLE_PRIVILEGES, texts, lens, nullptr, 0);
}

SQLRETURN API_PrimaryKeys(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl, CatText t,
                          SQLSMALLINT tl) {
  const SQLCHAR *texts[] = {c, sc, t};
  const SQLSMALLINT lens[] = {cl, sl, tl};
  return run_catalog(s, CATFN_PRIMARY_KEYS, texts, lens, nullptr, 0);
}

SQLRETURN API_Statistics(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl, CatText t,
                         SQLSMALLINT tl, SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  const SQLCHAR *texts[] = {c, sc, t};
  const SQLSMALLINT lens[] = {cl, sl, tl};
  const uint16_t options[] = {unique, accuracy};
  return run_catalog(s, CATFN_STATISTICS, texts, lens, options, 2);
}

SQLRETURN API_SpecialColumns(Stmt *s, SQLUSMALLINT type, CatText c, SQLSMALLINT cl, CatText sc,
                             SQLSMALLINT sl, CatText t, SQLSMALLINT tl, SQLUSMALLINT scope,
                             SQLUSMALLINT nullable) {
  const SQLCHAR *texts[] = {c, sc, t};
  const SQLSMALLINT lens[] = {cl, sl, tl};
  const uint16_t options[] = {type, scope, nullable};
  return run_catalog(s, CATFN_SPECIAL_COLUMNS, texts, lens, options, 3);
}

SQLRETURN API_ForeignKeys(Stmt *s, CatText pc, SQLSMALLINT pcl, CatText ps, SQLSMALLINT psl,
                          CatText pt, SQLSMALLINT ptl, CatText fc, SQLSMALLINT fcl, CatText fs,
                          SQLSMALLINT fsl, CatText ft, SQLSMALLINT ftl) {
  const SQLCHAR *texts[] = {pc, ps, pt, fc, fs, ft};
  const SQLSMALLINT lens[] = {pcl, psl, ptl, fcl, fsl, ftl};
  // ODBC: at least one of the two table names.
  if (!pt && !ft) {
    StmtClose(s);
    s->error = E_INVALID_ARG;
    return SQL_ERROR;
  }
  return run_catalog(s, CATFN_FOREIGN_KEYS, texts, lens, nullptr, 0);
}

SQLRETURN API_Procedures(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl, CatText p,
                         SQLSMALLINT pl) {
  const SQLCHAR *texts[] = {c, sc, p};
  const SQLSMALLINT lens[] = {cl, sl, pl};
  return run_catalog(s, CATFN_PROCEDURES, texts, lens, nullptr, 0);
}

SQLRETURN API_ProcedureColumns(Stmt *s, CatText c, SQLSMALLINT cl, CatText sc, SQLSMALLINT sl,
                               CatText p, SQLSMALLINT pl, CatText col, SQLSMALLINT coll) {
  const SQLCHAR *texts[] = {c, sc, p, col};
  const SQLSMALLINT lens[] = {cl, sl, pl, coll};
  return run_catalog(s, CATFN_PROCEDURE_COLUMNS, texts, lens, nullptr, 0);
}
