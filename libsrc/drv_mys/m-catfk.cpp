// Catalog: foreign keys, from INFORMATION_SCHEMA (servers from 5.0.1 on)
// or from the CREATE TABLE texts of the tables (see m-cat.h).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "drv_mys/m-cat.h"
#include "drv_mys/m-catlex.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-req.h"
#include "drv_mys/myint.h"
#include "drv_mys/tmpl_expand.h"
#include "util/errcodes.h"
#include "util/mpl.h"
#include "util/ulog.h"

#include <sql.h>
#include <sqlext.h>

namespace {

// Template pieces: a block kept when argument n is not empty, its
// alternative, its end, and argument n itself.
#define IF_NOTEMPTY(n) "\xff\x02\x01\x02" n
#define ELIF_NOTEMPTY(n) "\xff\x03\x01\x02" n
#define ELSE "\xff\x04\x01"
#define END "\xff\x05\x01"
#define ARG(n) "\xff\x01" n

// Arguments: 1 the primary-key database, 2 the primary-key table, 3 the
// foreign-key database, 4 the foreign-key table, 5 "Y" under USEOWNER, 6
// "Y" for servers with REFERENTIAL_CONSTRAINTS (after 5.1.0). A database is
// the body of a string literal; a table is a whole string literal, empty
// when the call names no table on that side: table names are never
// patterns, so a table called "%" (or blanks) is a name like any other,
// which the expander's emptiness test must not take for "not named". A
// side's database without a name is the current one when that side's table
// is named; a side named by neither leaves its database open (a foreign key
// of the named table may refer to a table of any database, and any
// database may hold a foreign key that refers to the named table).
const char kForeignKeyTemplate[] =
    " SELECT " IF_NOTEMPTY("\x05")
    " NULL AS PKTABLE_CAT, A.REFERENCED_TABLE_SCHEMA AS PKTABLE_SCHEM, " ELSE
    " A.REFERENCED_TABLE_SCHEMA AS PKTABLE_CAT, NULL AS PKTABLE_SCHEM, " END
    " A.REFERENCED_TABLE_NAME AS PKTABLE_NAME, A.REFERENCED_COLUMN_NAME AS PKCOLUMN_NAME, "
    IF_NOTEMPTY("\x05") " NULL AS FKTABLE_CAT, A.TABLE_SCHEMA AS FKTABLE_SCHEM, " ELSE
    " A.TABLE_SCHEMA AS FKTABLE_CAT, NULL AS FKTABLE_SCHEM, " END
    " A.TABLE_NAME AS FKTABLE_NAME, A.COLUMN_NAME AS FKCOLUMN_NAME, A.ORDINAL_POSITION AS "
    "KEY_SEQ, " IF_NOTEMPTY("\x06")
    " CASE WHEN R.UPDATE_RULE = 'CASCADE' THEN 0 WHEN R.UPDATE_RULE = 'SET NULL' THEN 2 WHEN "
    "R.UPDATE_RULE = 'SET DEFAULT' THEN 4 WHEN R.UPDATE_RULE = 'RESTRICT' THEN 1 WHEN "
    "R.UPDATE_RULE = 'NO ACTION' THEN 3 ELSE 3 END " ELSE " 1 " END " AS UPDATE_RULE, "
    IF_NOTEMPTY("\x06")
    " CASE WHEN R.DELETE_RULE = 'CASCADE' THEN 0 WHEN R.DELETE_RULE = 'SET NULL' THEN 2 WHEN "
    "R.DELETE_RULE = 'SET DEFAULT' THEN 4 WHEN R.DELETE_RULE = 'RESTRICT' THEN 1 WHEN "
    "R.DELETE_RULE = 'NO ACTION' THEN 3 ELSE 3 END " ELSE " 1 " END
    " AS DELETE_RULE, A.CONSTRAINT_NAME AS FK_NAME, (SELECT CONSTRAINT_NAME FROM "
    "INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = REFERENCED_TABLE_SCHEMA AND "
    "TABLE_NAME = A.REFERENCED_TABLE_NAME AND CONSTRAINT_TYPE IN ('UNIQUE','PRIMARY KEY') LIMIT "
    "1) AS PK_NAME, 7 AS DEFERRABILITY FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE A JOIN "
    "INFORMATION_SCHEMA.TABLE_CONSTRAINTS B USING (TABLE_SCHEMA,TABLE_NAME,CONSTRAINT_NAME) "
    IF_NOTEMPTY("\x06")
    " JOIN INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS R ON (R.CONSTRAINT_NAME = "
    "B.CONSTRAINT_NAME AND R.TABLE_NAME = B.TABLE_NAME AND R.CONSTRAINT_SCHEMA = B.TABLE_SCHEMA) "
    END " WHERE B.CONSTRAINT_TYPE = 'FOREIGN KEY' " IF_NOTEMPTY("\x01")
    " AND A.REFERENCED_TABLE_SCHEMA = '" ARG("\x01") "' " ELIF_NOTEMPTY("\x02")
    " AND A.REFERENCED_TABLE_SCHEMA = DATABASE() " END " " IF_NOTEMPTY("\x02")
    " AND A.REFERENCED_TABLE_NAME = " ARG("\x02") " " END " " IF_NOTEMPTY("\x03")
    " AND A.TABLE_SCHEMA = '" ARG("\x03") "' " ELIF_NOTEMPTY("\x04")
    " AND A.TABLE_SCHEMA = DATABASE() " END
    " " IF_NOTEMPTY("\x04") " AND A.TABLE_NAME = " ARG("\x04") " " END
    " ORDER BY 1,2,3,5,6,7,12,9 ";

}  // namespace
namespace {

using catlex::is_name;
using catlex::is_word;
using catlex::Lexer;
using catlex::Token;

// A parenthesised list of names; false when the text does not hold one.
bool name_list(Lexer &lx, Token &tok, std::vector<std::string> *names) {
  if (tok.kind != Token::kPunct || tok.text != "(") return false;
  for (;;) {
    tok = lx.Next();
    if (!is_name(tok)) return false;
    names->push_back(tok.text);
    tok = lx.Next();
    // A prefix length or an order word after a name is skipped.
    while (tok.kind != Token::kEnd &&
           !(tok.kind == Token::kPunct && (tok.text == "," || tok.text == ")"))) {
      if (tok.kind == Token::kPunct && tok.text == "(") {
        while (tok.kind != Token::kEnd && !(tok.kind == Token::kPunct && tok.text == ")"))
          tok = lx.Next();
      }
      tok = lx.Next();
    }
    if (tok.kind == Token::kEnd) return false;
    if (tok.text == ")") break;
  }
  tok = lx.Next();
  return true;
}

// The rule after ON UPDATE / ON DELETE.
int read_rule(Lexer &lx, Token &tok) {
  int rule = SQL_RESTRICT;
  if (is_word(tok, "CASCADE")) {
    rule = SQL_CASCADE;
  } else if (is_word(tok, "SET")) {
    tok = lx.Next();
    rule = is_word(tok, "NULL") ? SQL_SET_NULL : SQL_SET_DEFAULT;
  } else if (is_word(tok, "NO")) {
    tok = lx.Next();
    rule = SQL_NO_ACTION;
  } else if (is_word(tok, "RESTRICT")) {
    rule = SQL_RESTRICT;
  }
  tok = lx.Next();
  return rule;
}

}  // namespace

int cat_parse_create_table(const std::string &text, bool backslash_escapes,
                           std::vector<CatFkClause> *out) {
  Lexer lx(text, backslash_escapes);
  Token tok = lx.Next();
  while (tok.kind != Token::kEnd) {
    std::string name;
    if (is_word(tok, "CONSTRAINT")) {
      tok = lx.Next();
      if (is_name(tok) && !is_word(tok, "FOREIGN")) {
        name = tok.text;
        tok = lx.Next();
      }
    }
    if (!is_word(tok, "FOREIGN")) {
      tok = lx.Next();
      continue;
    }
    tok = lx.Next();
    if (!is_word(tok, "KEY")) continue;
    tok = lx.Next();
    if (is_name(tok)) tok = lx.Next();  // the index name
    std::vector<std::string> cols, refs;
    if (!name_list(lx, tok, &cols) || !is_word(tok, "REFERENCES")) continue;
    tok = lx.Next();
    if (!is_name(tok)) continue;
    std::string ref_table = tok.text;
    tok = lx.Next();
    if (tok.kind == Token::kPunct && tok.text == ".") {
      tok = lx.Next();
      if (!is_name(tok)) continue;
      ref_table = tok.text;
      tok = lx.Next();
    }
    if (!name_list(lx, tok, &refs)) continue;
    if (cols.size() != refs.size()) {
      ulog_print(ULOG_INFO, "m-cat00", 1268,
                 "Internal error when parsing foreignkey statement metadata");
      return E_GENERAL;
    }
    int update = SQL_RESTRICT, del = SQL_RESTRICT;
    while (is_word(tok, "ON")) {
      tok = lx.Next();
      const bool upd = is_word(tok, "UPDATE");
      if (!upd && !is_word(tok, "DELETE")) break;
      tok = lx.Next();
      (upd ? update : del) = read_rule(lx, tok);
    }
    for (size_t k = 0; k < cols.size(); ++k) {
      CatFkClause c;
      c.name = name;
      c.column = cols[k];
      c.ref_table = ref_table;
      c.ref_column = refs[k];
      c.update_rule = update;
      c.delete_rule = del;
      c.key_seq = int(k + 1);
      out->push_back(std::move(c));
    }
  }
  return 0;
}

namespace {

std::string unescaped_body(const MysConn *c, const std::string &arg) {
  return arg == "%" ? arg : cat_literal_body(c, cat_unescape(arg));
}

// A table argument as the template takes it: the name's whole literal, or
// nothing when the call names no table (a null or empty argument).
std::string table_literal(const MysConn *c, const std::string &arg) {
  return arg.empty() ? arg : cat_literal(c, cat_unescape(arg));
}

CatValue text_cell(const std::vector<CatQueryCell> &row, size_t i) {
  return i < row.size() && !row[i].null ? CatValue::Text(row[i].text) : CatValue::Null();
}
CatValue int_cell(const std::vector<CatQueryCell> &row, size_t i) {
  return i < row.size() && !row[i].null
             ? CatValue::Int(std::strtoll(row[i].text.c_str(), nullptr, 10))
             : CatValue::Null();
}

// Servers before 5.0.1: the FOREIGN KEY clauses of each table's CREATE
// TABLE text.
int32_t fk_from_create_table(MysRequest *r, const std::string &fk_db, const std::string &pk_table,
                             const std::string &fk_table, std::vector<CatRow> *rows) {
  MysConn *c = r->h.conn;
  std::vector<CatTableEntry> tables;
  if (!fk_table.empty()) {
    tables = cat_named_table(r, fk_db, fk_table);
  } else {
    int32_t rc = cat_list_tables(r, fk_db, false, "%", true, 0, &tables);
    if (rc) return rc;
  }
  struct Entry {
    std::string db, table;
    CatFkClause fk;
  };
  std::vector<Entry> all;
  const std::string pk = cat_unescape(pk_table);
  for (const CatTableEntry &t : tables) {
    CatQueryResult q;
    if (cat_query(r, "SHOW CREATE TABLE " + cat_ident(t.db) + "." + cat_ident(t.name), &q, true)) {
      if (!(r->io->flags & IOF_CONNECTED)) return E_GENERAL;
      continue;
    }
    for (const auto &row : q.rows) {
      if (row.size() < 2 || row[1].null) continue;
      std::vector<CatFkClause> fks;
      cat_parse_create_table(row[1].text, !mys_conn_plain_backslash(c), &fks);
      for (CatFkClause &f : fks) {
        if (!pk.empty() && strcasecmp(pk.c_str(), f.ref_table.c_str()) != 0) continue;
        all.push_back({t.db, t.name, std::move(f)});
      }
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const Entry &x, const Entry &y) {
    if (x.db != y.db) return x.db < y.db;
    if (x.fk.ref_table != y.fk.ref_table) return x.fk.ref_table < y.fk.ref_table;
    if (x.table != y.table) return x.table < y.table;
    if (x.fk.name != y.fk.name) return x.fk.name < y.fk.name;
    return x.fk.key_seq < y.fk.key_seq;
  });
  for (const Entry &e : all) {
    CatRow row;
    cat_push_db(row, r, e.db);
    row.push_back(CatValue::Text(e.fk.ref_table));
    row.push_back(CatValue::Text(e.fk.ref_column));
    cat_push_db(row, r, e.db);
    row.push_back(CatValue::Text(e.table));
    row.push_back(CatValue::Text(e.fk.column));
    row.push_back(CatValue::Int(e.fk.key_seq));
    row.push_back(CatValue::Int(e.fk.update_rule));
    row.push_back(CatValue::Int(e.fk.delete_rule));
    row.push_back(CatValue::Text(e.fk.name));
    row.push_back(CatValue::Text("PRIMARY"));
    row.push_back(CatValue::Int(SQL_NOT_DEFERRABLE));
    rows->push_back(std::move(row));
  }
  return 0;
}

}  // namespace

int32_t DRV_DDForeignKeys(DRV_Handle h, const CatalogArgs *a) {
  CatCall call;
  int32_t rc = cat_open(h, a, &call);
  if (rc) return rc;
  MysRequest *r = call.req;
  MysConn *c = r->h.conn;
  const bool owner = call.owner;
  const std::string &pk_db = call.db;
  const std::string fk_db = cat_arg(a, owner ? CAT_ARG_FK_SCHEMA : CAT_ARG_FK_CATALOG);
  const std::string pk_table = cat_arg(a, CAT_ARG_TABLE), fk_table = cat_arg(a, CAT_ARG_FK_TABLE);
  std::vector<CatRow> rows;
  if (r->io->version < 5000001) {
    rc = fk_from_create_table(r, fk_db, pk_table, fk_table, &rows);
    if (rc) return rc;
    return cat_define_result(r, kCatForeignKeysCols, std::move(rows));
  }
  // Every name reaches the query inside a string literal.
  std::string args_text[6] = {unescaped_body(c, pk_db), table_literal(c, pk_table),
                              unescaped_body(c, fk_db), table_literal(c, fk_table),
                              owner ? "Y" : "",         r->io->version > 5001000 ? "Y" : ""};
  char *args[6];
  for (int i = 0; i < 6; ++i) args[i] = &args_text[i][0];
  MplPool pool;
  mpl_init(&pool);
  tmpl_expand(&pool, kForeignKeyTemplate, args, 6);
  const std::string sql = mpl_finish(&pool);
  mpl_free(&pool);
  CatQueryResult q;
  rc = cat_query(r, sql, &q, false);
  if (rc) return rc;
  for (const auto &qr : q.rows) {
    CatRow row;
    for (size_t i = 0; i < 8; ++i) row.push_back(text_cell(qr, i));
    for (size_t i = 8; i < 11; ++i) row.push_back(int_cell(qr, i));
    row.push_back(text_cell(qr, 11));
    row.push_back(text_cell(qr, 12));
    row.push_back(int_cell(qr, 13));
    rows.push_back(std::move(row));
  }
  return cat_define_result(r, kCatForeignKeysCols, std::move(rows));
}
