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

// Answers the catalog requests for stored procedures and functions and for their parameters. Both
// request handlers open the call with cat_open, query INFORMATION_SCHEMA and hand rows built cell
// by cell to cat_define_result. For parameters, cat_routine_params first lists the matching
// routines, then fills in their parameters from one query on servers from 5.5.3 on, or by parsing
// SHOW CREATE texts on older ones. The parser and its type reader share one lexer and one current
// token, so where one stops the other goes on. A failed query ends the call with its code.
bool is_punct(const Token &t, const char *p) { return t.kind == Token::kPunct && t.text == p; }

// Words that may follow a type's name inside its declaration.
bool type_word(const Token &t) {
  // Entries must be in upper case: is_word raises only the token's letters before comparing, so a
  // lower-case entry would never match.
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
  // On return tok is the first token outside the type, and the caller goes on from there. *text is
  // cut from the source rather than joined from tokens, so inner blanks and quotes survive. For "a
  // int(10) unsigned, b ..." read from "int", it becomes "int(10) unsigned".
  size_t start = tok.start, end = tok.start;
  bool first = true, takes_name = false;
  while (tok.kind != Token::kEnd) {
    // A parenthesised part is taken whole, nested ones included, before the comma test below. The
    // commas of enum('x','y') or decimal(10,2) therefore do not end the type.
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
    // The first token is taken whatever it is, since it names the type. After that only the listed
    // words go on, or the name owed to the word before: in "CHARACTER SET latin1 DETERMINISTIC",
    // SET lets latin1 in and DETERMINISTIC stops the loop.
    if (!(first || takes_name || type_word(tok))) break;
    takes_name = is_word(tok, "CHARSET") || is_word(tok, "SET") || is_word(tok, "COLLATE");
    first = false;
    end = tok.end;
    tok = lx.Next();
  }
  *text = end > start ? src.substr(start, end - start) : std::string();
}

}  // namespace

// Appends to *out only once the whole declaration has been read, a function's return value first
// and then the parameters in order. On E_GENERAL *out is as it was.
int cat_parse_routine_params(const std::string &text, bool is_function, bool backslash_escapes,
                             std::vector<CatRoutineParam> *out) {
  Lexer lx(text, backslash_escapes);
  Token tok = lx.Next();
  // Passes over what stands before the kind of routine, such as a DEFINER clause, and then the
  // routine's name. Quoted names are single kIdent tokens, so a "(" or the word PROCEDURE inside
  // one is not mistaken for syntax.
  while (tok.kind != Token::kEnd && !is_word(tok, "PROCEDURE") && !is_word(tok, "FUNCTION"))
    tok = lx.Next();
  while (tok.kind != Token::kEnd && !is_punct(tok, "(")) tok = lx.Next();
  if (tok.kind == Token::kEnd) {
    ulog_print(ULOG_INFO, "m-cat00", 939,
               "Internal error when parsing callable statement metadata");
    return E_GENERAL;
  }
  std::vector<CatRoutineParam> params;
  tok = lx.Next();
  while (tok.kind != Token::kEnd && !is_punct(tok, ")")) {
    CatRoutineParam p;
    // A parameter written without a mode is an input parameter.
    p.direction = SQL_PARAM_INPUT;
    // Only a bare word can be a mode. A parameter named `out` in backquotes arrives as kIdent and
    // is kept as a name.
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
  // The text ended inside the list, or something other than a name stood where a parameter should
  // begin.
  if (!is_punct(tok, ")")) {
    ulog_print(ULOG_INFO, "m-cat00", 939,
               "Internal error when parsing callable statement metadata");
    return E_GENERAL;
  }
  if (is_function) {
    tok = lx.Next();
    if (!is_word(tok, "RETURNS")) {
      ulog_print(ULOG_INFO, "m-cat00", 999,
                 "Driver requires declaration of procedure to either contain a '\\nbegin' or '\\n' "
                 "to follow argument declaration, or SELECT privilege on mysql.proc to parse "
                 "column types.");
      return E_GENERAL;
    }
    tok = lx.Next();
    CatRoutineParam r;
    r.direction = SQL_RETURN_VALUE;  // unnamed
    // No list surrounds the return type, so it ends at the first word that cannot belong to a
    // type, such as DETERMINISTIC or BEGIN.
    read_type(text, lx, tok, &r.type_text, false);
    out->push_back(std::move(r));
  }
  for (CatRoutineParam &p : params) out->push_back(std::move(p));
  return 0;
}

namespace {

// The literal of a name pattern for LIKE, with its escape character.
std::string like_clause(const MysConn *c, const std::string &pattern) {
  // The escape character is named because LIKE has no default one in a session with
  // NO_BACKSLASH_ESCAPES, where \_ and \% would otherwise stop being escapes.
  return " LIKE " + cat_literal(c, pattern) + " ESCAPE " + cat_literal(c, "\\");
}

// The condition on a routine's database: one named database, or the
// current one when the argument is empty or "%".
std::string schema_condition(const MysConn *c, const std::string &db) {
  if (db.empty() || db == "%") return "ROUTINE_SCHEMA = DATABASE()";
  // Compared with "=", so a % inside a longer argument is not a wildcard here.
  return "ROUTINE_SCHEMA = " + cat_literal(c, cat_unescape(db));
}

// The condition starts with " AND", so it must follow another one. With exact set, % and _ in the
// name are ordinary characters.
std::string name_condition(const MysConn *c, const std::string &name, bool exact) {
  if (exact) return " AND ROUTINE_NAME = " + cat_literal(c, name);
  // An empty pattern matches the empty name only: no routine.
  if (name == "%") return "";
  return " AND ROUTINE_NAME" + like_clause(c, name);
}

CatValue num_or_null(int32_t v) { return v == kCatNone ? CatValue::Null() : CatValue::Int(v); }

// A row too short to have cell i counts as null too.
CatValue text_or_null(const std::vector<CatQueryCell> &row, size_t i) {
  return i < row.size() && !row[i].null ? CatValue::Text(row[i].text) : CatValue::Null();
}

}  // namespace

int32_t DRV_DDProcedures(DRV_Handle h, const CatalogArgs *a) {
  CatCall call;
  int32_t rc = cat_open(h, a, &call);
  if (rc) return rc;
  MysRequest *r = call.req;
  MysConn *c = r->h.conn;
  const std::string &db = call.db;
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
    // Database and name are required; the comment and the type may be null and are handled below.
    if (qr.size() < 4 || qr[0].null || qr[1].null) continue;
    CatRow row;
    // Cells are matched to kCatProceduresCols by position, so the order of these pushes must
    // follow that layout.
    cat_push_db(row, r, qr[0].text);
    row.push_back(CatValue::Text(qr[1].text));
    // ODBC's counts of input parameters, output parameters and result sets, which the query does
    // not supply.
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

namespace {

// INFORMATION_SCHEMA.PARAMETERS lists a routine's parameters to every
// account that may run the routine; SHOW CREATE shows the definition (and
// with it the parameter list) to its definer alone. Servers from 5.5.3 on
// have the table.
constexpr int32_t kParametersTable = 5005003;

// The routine of a parameter row, by database, name and kind.
CatRoutine *find_routine(std::vector<CatRoutine> &routines, const std::string &db,
                         const std::string &name, bool is_function) {
  // A procedure and a function of one database may share a name, so the kind must match too. The
  // pointer goes into the vector and is good only while the vector does not grow.
  for (CatRoutine &r : routines)
    if (r.db == db && r.name == name && r.is_function == is_function) return &r;
  return nullptr;
}

// The parameters of the routines from INFORMATION_SCHEMA.PARAMETERS
// (`where` names them by SPECIFIC_SCHEMA and SPECIFIC_NAME): a function's
// value at position 0, then the parameters in their order.
int32_t parameters_from_table(MysRequest *r, const std::string &where,
                              std::vector<CatRoutine> *routines) {
  // Rows are appended as they come, so ORDINAL_POSITION in the sort is what puts the parameters in
  // order.
  const std::string sql =
      "SELECT SPECIFIC_SCHEMA, SPECIFIC_NAME, ROUTINE_TYPE, PARAMETER_MODE, PARAMETER_NAME, "
      "DTD_IDENTIFIER FROM INFORMATION_SCHEMA.PARAMETERS WHERE " +
      where + " ORDER BY SPECIFIC_SCHEMA, SPECIFIC_NAME, ROUTINE_TYPE, ORDINAL_POSITION";
  CatQueryResult q;
  int32_t rc = cat_query(r, sql, &q, false);
  if (rc) return rc;
  for (const auto &qr : q.rows) {
    if (qr.size() < 6 || qr[0].null || qr[1].null) continue;
    CatRoutine *routine =
        find_routine(*routines, qr[0].text, qr[1].text, !qr[2].null && qr[2].text == "FUNCTION");
    if (!routine) continue;  // created after the routines were listed
    CatRoutineParam p;
    const std::string mode = qr[3].null ? std::string() : qr[3].text;
    // The server gives no mode for a function's return value, and that null is what identifies it.
    // Its name is null as well and stays empty.
    p.direction = qr[3].null        ? SQL_RETURN_VALUE
                  : mode == "OUT"   ? SQL_PARAM_OUTPUT
                  : mode == "INOUT" ? SQL_PARAM_INPUT_OUTPUT
                                    : SQL_PARAM_INPUT;
    if (!qr[4].null) p.name = qr[4].text;
    if (!qr[5].null) p.type_text = qr[5].text;
    routine->params.push_back(std::move(p));
  }
  return 0;
}

}  // namespace

// Appends the matching routines to *out and leaves entries already there alone. Finding none is a
// success.
int32_t cat_routine_params(MysRequest *r, const std::string &db, const std::string &name,
                           bool exact, std::vector<CatRoutine> *out) {
  MysConn *c = r->h.conn;
  // Without a database: the routines of every database (exact look-ups
  // use the current one).
  std::string schema;
  if (!db.empty() && db != "%")
    schema = " = " + cat_literal(c, cat_unescape(db));
  else if (exact)
    schema = " = DATABASE()";
  std::string named;
  if (exact)
    named = " = " + cat_literal(c, name);
  else if (name != "%")
    named = like_clause(c, name);
  // The two tables name these columns differently, so the condition is built once for each. The
  // "1" stands in for a missing database condition and gives " AND " something to follow: "1 AND
  // ROUTINE_NAME LIKE ...".
  auto where = [&](const char *schema_col, const char *name_col) {
    std::string w = schema.empty() ? std::string("1") : schema_col + schema;
    if (!named.empty()) w += std::string(" AND ") + name_col + named;
    return w;
  };
  const std::string sql =
      "SELECT ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_TYPE FROM INFORMATION_SCHEMA.ROUTINES WHERE " +
      where("ROUTINE_SCHEMA", "ROUTINE_NAME") + " ORDER BY ROUTINE_SCHEMA, ROUTINE_NAME";
  CatQueryResult q;
  int32_t rc = cat_query(r, sql, &q, false);
  if (rc) return rc;
  const size_t first = out->size();
  for (const auto &qr : q.rows) {
    if (qr.size() < 3 || qr[0].null || qr[1].null) continue;
    CatRoutine routine;
    routine.db = qr[0].text;
    routine.name = qr[1].text;
    routine.is_function = !qr[2].null && qr[2].text == "FUNCTION";
    out->push_back(std::move(routine));
  }
  if (out->size() == first) return 0;
  if (r->io->version >= kParametersTable) {
    // The new routines move to a list of their own, so that find_routine cannot add parameters to
    // an entry the caller already had.
    std::vector<CatRoutine> found(std::make_move_iterator(out->begin() + long(first)),
                                  std::make_move_iterator(out->end()));
    out->resize(first);
    rc = parameters_from_table(r, where("SPECIFIC_SCHEMA", "SPECIFIC_NAME"), &found);
    // They go back even when the query failed, then without parameters.
    for (CatRoutine &routine : found) out->push_back(std::move(routine));
    return rc;
  }
  // Older servers: each routine's definition, read in its own database.
  for (size_t i = first; i < out->size(); ++i) {
    CatRoutine &routine = (*out)[i];
    CatQueryResult def;
    const std::string show = std::string("SHOW CREATE ") +
                             (routine.is_function ? "FUNCTION " : "PROCEDURE ") +
                             cat_ident(routine.db) + "." + cat_ident(routine.name);
    rc = cat_query(r, show, &def, false);
    if (rc) return rc;
    // The third column holds the definition, and it is null when the account may not see it. A
    // routine with a null or unreadable definition stays listed without parameters.
    if (!def.rows.empty() && def.rows[0].size() >= 3 && !def.rows[0][2].null)
      cat_parse_routine_params(def.rows[0][2].text, routine.is_function,
                               !mys_conn_plain_backslash(c), &routine.params);
  }
  return 0;
}

int32_t DRV_DDProcedureColumns(DRV_Handle h, const CatalogArgs *a) {
  CatCall call;
  int32_t rc = cat_open(h, a, &call);
  if (rc) return rc;
  MysRequest *r = call.req;
  std::vector<CatRoutine> routines;
  rc = cat_routine_params(r, call.db, cat_arg(a, CAT_ARG_TABLE), false, &routines);
  if (rc) return rc;
  const std::string column = cat_arg(a, CAT_ARG_COLUMN);
  MysConn *c = r->h.conn;
  const bool wide = c->unicode_client != 0;
  const bool odbc3 = c->odbc_version >= 3;
  std::vector<CatRow> rows;
  for (const CatRoutine &routine : routines) {
    int32_t ordinal = 0;
    for (const CatRoutineParam &p : routine.params) {
      // The value of a function is position 0, the parameters count from 1.
      if (p.direction != SQL_RETURN_VALUE) ++ordinal;
      // The position was counted before this test, so a parameter keeps it when others are
      // filtered out: for (a, b) and the pattern "b", the one row says 2.
      if (!cat_like_match(column, p.name, true)) continue;
      // Described as SQLColumns describes a column of the same type. A
      // parameter takes NULL and has no default.
      CatTypeInfo t = cat_type_info(cat_describe_type_text(p.type_text.c_str(), wide, c), odbc3);
      t.type_name = cat_parse_typename(p.type_text.c_str(), wide, c).type_name;
      // The cells follow the column order of ODBC's SQLProcedureColumns, and
      // kCatProcedureColumnsCols is matched to them by position.
      CatRow row;
      cat_push_db(row, r, routine.db);
      row.push_back(CatValue::Text(routine.name));
      row.push_back(CatValue::Text(p.name));
      row.push_back(CatValue::Int(p.direction));
      row.push_back(CatValue::Int(t.sql_type));
      row.push_back(CatValue::Text(t.type_name));
      row.push_back(CatValue::Int(t.column_size));
      row.push_back(CatValue::Int(t.buffer_length));
      row.push_back(num_or_null(t.decimal_digits));
      row.push_back(num_or_null(t.radix));
      row.push_back(CatValue::Int(SQL_NULLABLE));
      // The remarks and the default value.
      row.push_back(CatValue::Null());
      row.push_back(CatValue::Null());
      row.push_back(CatValue::Int(t.sql_data_type));
      row.push_back(num_or_null(t.datetime_sub));
      row.push_back(num_or_null(t.char_octet_length));
      row.push_back(CatValue::Int(p.direction == SQL_RETURN_VALUE ? 0 : ordinal));
      row.push_back(CatValue::Text("YES"));
      rows.push_back(std::move(row));
    }
  }
  return cat_define_result(r, kCatProcedureColumnsCols, std::move(rows));
}
