// The catalog calls (see api_catalog.h).
#include "core/api_catalog.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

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
  // Per argument, how ODBC reads it while SQL_ATTR_METADATA_ID is false:
  // 'P' a pattern value, 'O' an ordinary argument (the name itself), 'L' a
  // value list. With SQL_ATTR_METADATA_ID true, P and O are identifiers.
  const char *kinds;
  DRV_FnCatalog DRV_OpTable::*slot;
  const char *trace;  // trace line of the copied arguments, null for none
};

const CatalogSpec kSpecs[] = {
    /* TABLES */ {4, -1, 0x6, "PPPL", &DRV_OpTable::DRV_DDTables,
                  "Qualifier='%s' Owner='%s' Name='%s' Type='%s'\n"},
    /* COLUMNS */
    {4, -1, 0xE, "OPPP", &DRV_OpTable::DRV_DDColumns,
     "Qualifier='%s' Owner='%s' Name='%s' Column='%s'\n"},
    /* STATISTICS */ {3, 2, 0, "OOO", &DRV_OpTable::DRV_DDStatistics, nullptr},
    /* PRIMARY_KEYS */
    {3, 2, 0, "OOO", &DRV_OpTable::DRV_DDPrimaryKeys, "Qualifier='%s' Owner='%s' Name='%s'\n"},
    /* SPECIAL_COLUMNS */
    {3, 2, 0, "OOO", &DRV_OpTable::DRV_DDSpecialColumns, "Qualifier='%s' Owner='%s' Name='%s'\n"},
    /* FOREIGN_KEYS */ {6, -1, 0, "OOOOOO", &DRV_OpTable::DRV_DDForeignKeys, nullptr},
    /* TABLE_PRIVILEGES */
    {3, -1, 0x6, "OPP", &DRV_OpTable::DRV_DDTablePrivileges,
     "Qualifier='%s' Owner='%s' Name='%s'\n"},
    /* COLUMN_PRIVILEGES */
    {4, 2, 0x8, "OOOP", &DRV_OpTable::DRV_DDColumnPrivileges,
     "Qualifier='%s' Owner='%s' Name='%s' Column='%s'\n"},
    /* PROCEDURES */ {3, -1, 0x6, "OPP", &DRV_OpTable::DRV_DDProcedures, nullptr},
    /* PROCEDURE_COLUMNS */ {4, -1, 0xE, "OPPP", &DRV_OpTable::DRV_DDProcedureColumns, nullptr},
};

// The heap copies of one call's arguments.
struct Copies {
  char *text[6] = {};
  ~Copies() {
    for (char *t : text) std::free(t);
  }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An argument's text for its length (SQL_NTS: up to its terminator).
std::string arg_text(const SQLCHAR *t, SQLSMALLINT len) {
  const char *p = reinterpret_cast<const char *>(t);
  return len == SQL_NTS ? std::string(p) : std::string(p, size_t(len));
}

// A name as the agent's slots read it: a pattern that matches the name
// alone (\, _ and % escaped by a backslash). Frees the name.
char *exact_name(char *name) {
  if (!name) return nullptr;
  std::string out;
  for (const char *p = name; *p; ++p) {
    if (*p == '\\' || *p == '_' || *p == '%') out += '\\';
    out += *p;
  }
  std::free(name);
  return strdup(out.c_str());
}

// An identifier argument (SQL_ATTR_METADATA_ID true): blanks around it
// dropped; in backquotes or double quotes the name between them exactly
// (a doubled quote stands for one), else the name as written, which the
// server compares by its own rules. Never a pattern.
char *identifier_name(const SQLCHAR *t, SQLSMALLINT len) {
  std::string text = arg_text(t, len);
  size_t a = 0, b = text.size();
  while (a < b && is_space(text[a])) ++a;
  while (b > a && is_space(text[b - 1])) --b;
  text = text.substr(a, b - a);
  if (text.size() >= 2 && (text[0] == '`' || text[0] == '"') && text.back() == text[0]) {
    const char q = text[0];
    std::string inner;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      inner += text[i];
      if (text[i] == q && text[i + 1] == q && i + 2 < text.size()) ++i;
    }
    text = inner;
  }
  return exact_name(strdup(text.c_str()));
}

// Whether an argument is exactly the text.
bool arg_is(const SQLCHAR *t, SQLSMALLINT len, const char *text) {
  return t && arg_text(t, len) == text;
}

// SQLTables' enumerations of catalogs, schemas and table types, which
// keep their "%" whatever SQL_ATTR_METADATA_ID says.
bool tables_enumeration(const SQLCHAR *const *t, const SQLSMALLINT *l) {
  const bool c = arg_is(t[0], l[0], ""), s = arg_is(t[1], l[1], ""), n = arg_is(t[2], l[2], "");
  return (arg_is(t[0], l[0], "%") && s && n) || (c && arg_is(t[1], l[1], "%") && n) ||
         (c && s && n && arg_is(t[3], l[3], "%"));
}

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
  // Identifiers: a name must be given, a catalog or schema (the driver has
  // one of them) may be left out.
  const bool identifiers =
      s->metadata_id == SQL_TRUE && !(fn == CATFN_TABLES && tables_enumeration(texts, lens));
  for (int i = 0; identifiers && i < spec.ntext; ++i) {
    if (!texts[i] && spec.kinds[i] != 'L' && (spec.pct_default & (1u << i)) &&
        i != CAT_ARG_SCHEMA) {
      s->error = E_INVALID_ARG;
      return SQL_ERROR;
    }
  }
  Copies copies;
  for (int i = 0; i < spec.ntext; ++i) {
    const char *t = reinterpret_cast<const char *>(texts[i]);
    const char kind = spec.kinds[i];
    if (kind == 'L') {
      str_ndup(&copies.text[i], t, lens[i]);
    } else if (!t && (spec.pct_default & (1u << i))) {
      str_ndup(&copies.text[i], "%", SQL_NTS);
    } else if (identifiers && t) {
      copies.text[i] = identifier_name(texts[i], lens[i]);
    } else {
      // A pattern, or a name in one pair of quotes or none (two quotes
      // alone are the empty name); a name that is not a pattern is taken
      // as written.
      str_ndup_unquote(&copies.text[i], t, lens[i]);
      if (kind == 'O' || identifiers) copies.text[i] = exact_name(copies.text[i]);
    }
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
