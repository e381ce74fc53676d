// Catalog: procedures and their parameters (see m-cat.h).
#include <algorithm>
#include <cstring>

#include "drv_mys/m-cat.h"
#include "drv_mys/m-catlex.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-req.h"
#include "drv_mys/myint.h"
#include "util/errcodes.h"
#include "util/ulog.h"

#include <sql.h>
#include <sqlext.h>

using catlex::is_name;
using catlex::is_word;
using catlex::Lexer;
using catlex::Token;

namespace {

bool is_punct(const Token &t, const char *p) { return t.kind == Token::kPunct && t.text == p; }

// Words that may follow a type's name inside its declaration.
bool type_word(const Token &t) {
  static const char *const kWords[] = {"UNSIGNED",  "SIGNED",  "ZEROFILL",  "CHARSET",
                                       "CHARACTER", "SET",     "COLLATE",   "BINARY",
                                       "ASCII",     "UNICODE", "PRECISION", "VARYING"};
  for (const char *w : kWords)
    if (is_word(t, w)) return true;
  return false;
}

// Reads a type from the current token: its name, parenthesised parts and
// the words of a type; *text gets the declaration as written.
void read_type(const std::string &src, Lexer &lx, Token &tok, std::string *text, bool stop_comma) {
  size_t start = tok.start, end = tok.start;
  bool first = true, takes_name = false;
  while (tok.kind != Token::kEnd) {
    if (is_punct(tok, "(")) {
      int depth = 0;
      do {
        if (is_punct(tok, "(")) ++depth;
        if (is_punct(tok, ")")) --depth;
        end = tok.end;
        tok = lx.Next();
      } while (depth > 0 && tok.kind != Token::kEnd);
      continue;
    }
    if (stop_comma && (is_punct(tok, ",") || is_punct(tok, ")"))) break;
    if (!(first || takes_name || type_word(tok))) break;
    takes_name = is_word(tok, "CHARSET") || is_word(tok, "SET") || is_word(tok, "COLLATE");
    first = false;
    end = tok.end;
    tok = lx.Next();
  }
  *text = end > start ? src.substr(start, end - start) : std::string();
}

}  // namespace

int cat_parse_routine_params(const std::string &text, bool is_function, bool backslash_escapes,
                             std::vector<CatRoutineParam> *out) {
  Lexer lx(text, backslash_escapes);
  Token tok = lx.Next();
  while (tok.kind != Token::kEnd && !is_word(tok, "PROCEDURE") && !is_word(tok, "FUNCTION"))
    tok = lx.Next();
  while (tok.kind != Token::kEnd && !is_punct(tok, "(")) tok = lx.Next();
  if (tok.kind == Token::kEnd) {
    ulog_print(ULOG_ERROR, "m-cat00", 939,
               "Internal error when parsing callable statement metadata");
    return E_GENERAL;
  }
  std::vector<CatRoutineParam> params;
  tok = lx.Next();
  while (tok.kind != Token::kEnd && !is_punct(tok, ")")) {
    CatRoutineParam p;
    p.direction = SQL_PARAM_INPUT;
    if (tok.kind == Token::kWord) {
      if (is_word(tok, "IN")) {
        tok = lx.Next();
      } else if (is_word(tok, "OUT")) {
        p.direction = SQL_PARAM_OUTPUT;
        tok = lx.Next();
      } else if (is_word(tok, "INOUT")) {
        p.direction = SQL_PARAM_INPUT_OUTPUT;
        tok = lx.Next();
      }
    }
    if (!is_name(tok)) break;
    p.name = tok.text;
    tok = lx.Next();
    read_type(text, lx, tok, &p.type_text, true);
    params.push_back(std::move(p));
    // Anything else up to the next parameter is passed over.
    while (tok.kind != Token::kEnd && !is_punct(tok, ",") && !is_punct(tok, ")")) tok = lx.Next();
    if (is_punct(tok, ",")) tok = lx.Next();
  }
  if (!is_punct(tok, ")")) {
    ulog_print(ULOG_ERROR, "m-cat00", 939,
               "Internal error when parsing callable statement metadata");
    return E_GENERAL;
  }
  if (is_function) {
    tok = lx.Next();
    if (!is_word(tok, "RETURNS")) {
      ulog_print(ULOG_ERROR, "m-cat00", 999,
                 "Driver requires declaration of procedure to either contain a '\\nbegin' or '\\n' "
                 "to follow argument declaration, or SELECT privilege on mysql.proc to parse "
                 "column types.");
      return E_GENERAL;
    }
    tok = lx.Next();
    CatRoutineParam r;
    r.name = "RETURN";
    r.direction = SQL_RETURN_VALUE;
    read_type(text, lx, tok, &r.type_text, false);
    out->push_back(std::move(r));
  }
  for (CatRoutineParam &p : params) out->push_back(std::move(p));
  return 0;
}

namespace {

// The literal of a name pattern for LIKE, with its escape character.
std::string like_clause(const MysConn *c, const std::string &pattern) {
  return " LIKE " + cat_literal(c, pattern) + " ESCAPE " + cat_literal(c, "\\");
}

// The condition on a routine's database: one named database, or the
// current one when the argument is empty or "%".
std::string schema_condition(const MysConn *c, const std::string &db) {
  if (db.empty() || db == "%") return "ROUTINE_SCHEMA = DATABASE()";
  return "ROUTINE_SCHEMA = " + cat_literal(c, cat_unescape(db));
}

std::string name_condition(const MysConn *c, const std::string &name, bool exact) {
  if (exact) return " AND ROUTINE_NAME = " + cat_literal(c, name);
  if (name.empty() || name == "%") return "";
  return " AND ROUTINE_NAME" + like_clause(c, name);
}

CatValue text_or_null(const std::vector<CatQueryCell> &row, size_t i) {
  return i < row.size() && !row[i].null ? CatValue::Text(row[i].text) : CatValue::Null();
}

}  // namespace

int32_t DRV_DDProcedures(DRV_Handle h, const CatalogArgs *a) {
  MysRequest *r = mys_req_lookup(h);
  if (!r || !a) return E_INVALID_ARG;
  int32_t rc = cat_begin(r);
  if (rc) return rc;
  MysConn *c = r->h.conn;
  const bool owner = cat_use_owner(r);
  const std::string db = cat_arg(a, owner ? CAT_ARG_SCHEMA : CAT_ARG_CATALOG);
  const std::string sql =
      "SELECT ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_COMMENT, ROUTINE_TYPE FROM "
      "INFORMATION_SCHEMA.ROUTINES WHERE " +
      schema_condition(c, db) + name_condition(c, cat_arg(a, CAT_ARG_TABLE), false) +
      " ORDER BY ROUTINE_SCHEMA, ROUTINE_NAME";
  CatQueryResult q;
  rc = cat_query(r, sql, &q, false);
  if (rc) return rc;
  std::vector<CatRow> rows;
  for (const auto &qr : q.rows) {
    if (qr.size() < 4 || qr[0].null || qr[1].null) continue;
    CatRow row;
    cat_push_db(row, r, qr[0].text);
    row.push_back(CatValue::Text(qr[1].text));
    row.push_back(CatValue::Int(-1));
    row.push_back(CatValue::Int(-1));
    row.push_back(CatValue::Int(-1));
    row.push_back(text_or_null(qr, 2));
    const std::string &type = qr[3].null ? std::string() : qr[3].text;
    row.push_back(CatValue::Int(type == "FUNCTION"    ? SQL_PT_FUNCTION
                                : type == "PROCEDURE" ? SQL_PT_PROCEDURE
                                                      : SQL_PT_UNKNOWN));
    rows.push_back(std::move(row));
  }
  return cat_define_result(r, kCatProceduresCols, std::move(rows));
}

int32_t cat_routine_params(MysRequest *r, const std::string &db, const std::string &name,
                           bool exact, std::vector<CatRoutine> *out) {
  MysConn *c = r->h.conn;
  // Without a database: the routines of every database (exact look-ups
  // use the current one).
  std::string where;
  if (!db.empty() && db != "%")
    where = "ROUTINE_SCHEMA = " + cat_literal(c, cat_unescape(db));
  else if (exact)
    where = "ROUTINE_SCHEMA = DATABASE()";
  else
    where = "1";
  const std::string sql =
      "SELECT ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_TYPE FROM INFORMATION_SCHEMA.ROUTINES WHERE " +
      where + name_condition(c, name, exact) + " ORDER BY ROUTINE_SCHEMA, ROUTINE_NAME";
  CatQueryResult q;
  int32_t rc = cat_query(r, sql, &q, false);
  if (rc) return rc;
  for (const auto &qr : q.rows) {
    if (qr.size() < 3 || qr[0].null || qr[1].null) continue;
    CatRoutine routine;
    routine.db = qr[0].text;
    routine.name = qr[1].text;
    routine.is_function = !qr[2].null && qr[2].text == "FUNCTION";
    // Each routine is read in its own database.
    CatQueryResult def;
    const std::string show = std::string("SHOW CREATE ") +
                             (routine.is_function ? "FUNCTION " : "PROCEDURE ") +
                             cat_ident(routine.db) + "." + cat_ident(routine.name);
    rc = cat_query(r, show, &def, false);
    if (rc) return rc;
    if (!def.rows.empty() && def.rows[0].size() >= 3 && !def.rows[0][2].null)
      cat_parse_routine_params(def.rows[0][2].text, routine.is_function,
                               !mys_conn_plain_backslash(c), &routine.params);
    out->push_back(std::move(routine));
  }
  return 0;
}

int32_t DRV_DDProcedureColumns(DRV_Handle h, const CatalogArgs *a) {
  MysRequest *r = mys_req_lookup(h);
  if (!r || !a) return E_INVALID_ARG;
  int32_t rc = cat_begin(r);
  if (rc) return rc;
  const bool owner = cat_use_owner(r);
  std::vector<CatRoutine> routines;
  rc = cat_routine_params(r, cat_arg(a, owner ? CAT_ARG_SCHEMA : CAT_ARG_CATALOG),
                          cat_arg(a, CAT_ARG_TABLE), false, &routines);
  if (rc) return rc;
  const bool wide = r->h.conn->unicode_client != 0;
  const bool odbc3 = r->h.conn->odbc_version >= 3;
  std::vector<CatRow> rows;
  for (const CatRoutine &routine : routines) {
    int32_t ordinal = 0;
    for (const CatRoutineParam &p : routine.params) {
      CatTypeInfo t = cat_parse_typename(p.type_text.c_str(), wide);
      if (!odbc3 && t.sql_type >= SQL_TYPE_DATE && t.sql_type <= SQL_TYPE_TIMESTAMP) {
        t.sql_type -= SQL_TYPE_DATE - SQL_DATE;
        t.sql_data_type = t.sql_type;
        t.datetime_sub = kCatNone;
      }
      // The return value is position 0, the parameters count from 1.
      if (p.direction != SQL_RETURN_VALUE) ++ordinal;
      CatRow row;
      cat_push_db(row, r, routine.db);
      row.push_back(CatValue::Text(routine.name));
      row.push_back(CatValue::Text(p.name));
      row.push_back(CatValue::Int(p.direction));
      row.push_back(CatValue::Int(t.sql_type));
      row.push_back(CatValue::Text(t.type_name));
      row.push_back(CatValue::Int(t.column_size));
      row.push_back(CatValue::Int(t.buffer_length));
      row.push_back(t.decimal_digits == kCatNone ? CatValue::Null()
                                                 : CatValue::Int(t.decimal_digits));
      row.push_back(CatValue::Int(10));
      row.push_back(CatValue::Int(SQL_NO_NULLS));
      row.push_back(CatValue::Null());
      row.push_back(CatValue::Text("NULL"));
      row.push_back(CatValue::Int(t.sql_data_type));
      row.push_back(t.datetime_sub == kCatNone ? CatValue::Null() : CatValue::Int(t.datetime_sub));
      row.push_back(CatValue::Null());
      row.push_back(CatValue::Int(p.direction == SQL_RETURN_VALUE ? 0 : ordinal));
      row.push_back(CatValue::Text("NO"));
      rows.push_back(std::move(row));
    }
  }
  return cat_define_result(r, kCatProcedureColumnsCols, std::move(rows));
}
