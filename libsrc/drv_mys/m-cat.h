// The agent's catalog operations (slots 25 to 34): shared support (results
// the agent builds, catalog queries, quoting of names), tables, columns and
// type names, keys, indexes, special columns, foreign keys and privileges.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "drv_mys/drv_catalog.h"
#include "drv_mys/drv_optable.h"
#include "util/coldesc.h"
#include "util/dataset.h"

struct MysConn;
struct MysRequest;
struct ColDesc;

// One cell of a catalog row: NULL, a number or a text in the driver's
// internal encoding.
struct CatValue {
  enum Kind : uint8_t { kNull, kInt, kText } kind = kNull;
  int64_t num = 0;
  std::string text;
  static CatValue Null() { return CatValue(); }
  static CatValue Int(int64_t v) {
    CatValue c;
    c.kind = kInt;
    c.num = v;
    return c;
  }
  static CatValue Text(std::string v) {
    CatValue c;
    c.kind = kText;
    c.text = std::move(v);
    return c;
  }
  // A text, or NULL for a null pointer.
  static CatValue TextOrNull(const std::string *v) { return v ? Text(*v) : Null(); }
};
typedef std::vector<CatValue> CatRow;

// The rows of a catalog result, built in place: cells added in column
// order, a row ending with its last column; the texts kept in one block,
// each followed by a zero byte. Rows are delivered in the order `order`
// gives (row numbers), or as they were added when it is empty.
class CatTable {
 public:
  // Longest text a cell of a result keeps, in bytes (narrow) or UTF-16
  // units (wide).
  static constexpr int32_t kCellChars = 256;

  explicit CatTable(uint16_t columns) : columns_(columns ? columns : 1), longest_(columns_, 1) {}
  uint16_t columns() const { return columns_; }
  size_t rows() const { return cell_count_ / columns_; }
  void reserve(size_t rows, size_t text_bytes) {
    if (rows * columns_ > cell_room_) grow_cells(rows * columns_ - cell_count_);
    if (text_bytes > text_room_) grow_text(text_bytes - text_size_);
  }

  void Null() { add(CatValue::kNull, 0, 0); }
  void Int(int64_t v) {
    note(20);
    add(CatValue::kInt, v, 0);
  }
  // A number, or NULL for `none`.
  void IntOr(int64_t v, int64_t none) { v == none ? Null() : Int(v); }
  void Text(const char *p, size_t n) {
    note(n);
    if (text_room_ - text_size_ <= n) grow_text(n + 1);
    char *to = text_.get() + text_size_;
    copy_short(to, p, n);
    to[n] = '\0';
    add(CatValue::kText, int64_t(text_size_), uint32_t(n));
    text_size_ += n + 1;
  }
  void Text(const std::string &t) { Text(t.data(), t.size()); }
  void Text(const char *t) { Text(t, std::strlen(t)); }
  void Value(const CatValue &v);
  // Drops the rows after the first `rows` (their texts stay in the block).
  void truncate(size_t rows) {
    if (rows * columns_ < cell_count_) cell_count_ = rows * columns_;
    next_ = 0;
  }

  // A cell: its kind, its number (0 for a text), and its text (a
  // terminated one of `length` bytes; empty for the others).
  CatValue::Kind kind(size_t row, uint16_t col) const { return cell(row, col).kind; }
  int64_t num(size_t row, uint16_t col) const {
    const Cell &c = cell(row, col);
    return c.kind == CatValue::kInt ? c.v : 0;
  }
  const char *text(size_t row, uint16_t col, uint32_t *length) const {
    const Cell &c = cell(row, col);
    *length = c.kind == CatValue::kText ? c.length : 0;
    return c.kind == CatValue::kText ? text_of(c) : "";
  }
  // The longest value of a column in bytes (a number counts 20), at least
  // 1 and at most kCellChars.
  int32_t longest(uint16_t col) const { return longest_[col]; }

  std::vector<uint32_t> order;

  struct Cell {
    CatValue::Kind kind;
    uint32_t length;
    int64_t v;  // the number, or where the text starts
  };
  // A row's cells, one a column, and the text a text cell points at.
  const Cell *row_cells(size_t row) const { return cells_.get() + row * columns_; }
  const char *text_of(const Cell &c) const { return text_.get() + c.v; }

 private:
  const Cell &cell(size_t row, uint16_t col) const { return cells_[row * columns_ + col]; }
  void note(size_t n) {
    int32_t &l = longest_[next_];
    if (int64_t(n) > l) l = n > size_t(kCellChars) ? kCellChars : int32_t(n);
  }
  void add(CatValue::Kind k, int64_t v, uint32_t length) {
    if (cell_count_ == cell_room_) grow_cells(1);
    Cell &c = cells_[cell_count_++];
    c.kind = k;
    c.length = length;
    c.v = v;
    if (++next_ == columns_) next_ = 0;
  }
  // Copies n bytes; a name of up to 16 bytes, the usual one, in two
  // overlapping moves without a library call.
  static void copy_short(char *to, const char *p, size_t n) {
    if (n >= 8 && n <= 16) {
      uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n < 4) {
      for (size_t i = 0; i < n; ++i) to[i] = p[i];
    } else {
      std::memcpy(to, p, n);
    }
  }
  // Room for `more` cells or bytes of text beyond those in use (at least
  // double the room); the cells and texts in use move along.
  // Kept out of line: adding a cell into room already there then saves
  // and restores no registers.
  __attribute__((noinline)) void grow_cells(size_t more);
  __attribute__((noinline)) void grow_text(size_t more);
  uint16_t columns_;
  uint16_t next_ = 0;  // the column the next cell is of
  std::vector<int32_t> longest_;
  // The cells and the texts, each a block with room beyond what is in use:
  // a cell or a text is added without a library call.
  std::unique_ptr<Cell[]> cells_;
  size_t cell_count_ = 0, cell_room_ = 0;
  std::unique_ptr<char[]> text_;
  size_t text_size_ = 0, text_room_ = 0;
};

// One result column of a catalog function: its name and kind ('T' text,
// wide for a Unicode client; 'N' narrow text always; 'S' SQL_SMALLINT;
// 'I' SQL_INTEGER).
struct CatColumnDef {
  const char *name;
  char kind;
};

// The result columns of each catalog function (ended by a null name).
extern const CatColumnDef kCatTablesCols[];
extern const CatColumnDef kCatColumnsCols[];
extern const CatColumnDef kCatStatisticsCols[];
extern const CatColumnDef kCatPrimaryKeysCols[];
extern const CatColumnDef kCatSpecialColumnsCols[];
extern const CatColumnDef kCatForeignKeysCols[];
extern const CatColumnDef kCatTablePrivilegesCols[];
extern const CatColumnDef kCatColumnPrivilegesCols[];
extern const CatColumnDef kCatProceduresCols[];
extern const CatColumnDef kCatProcedureColumnsCols[];

// The rows of a query the agent sent: each cell a text (the server's
// bytes) or absent for NULL.
struct CatQueryCell {
  bool null = true;
  std::string text;
};
struct CatQueryResult {
  std::vector<std::string> names;  // column names
  std::vector<std::vector<CatQueryCell>> rows;
};

// Starts a catalog call on a request: drops its earlier result (draining a
// row stream it holds). 0, or E_CONN_BUSY_RESULTS when another request of
// the connection holds the row stream.
int32_t cat_begin(MysRequest *req);
// Sends a query on the request's connection and reads its whole result
// (a reply without rows gives none). 0, or E_GENERAL when it failed: the
// server's message goes to the request's list, unless `quiet` and the
// connection is still up (the failure of one table among many).
int32_t cat_query(MysRequest *req, const std::string &sql, CatQueryResult *out, bool quiet);
// One row of a catalog query as the server sent it: each value's bytes
// (null for NULL) and their length; valid during the call that hands it
// over only.
struct CatQueryRow {
  const char *const *value;
  const uint32_t *length;
  uint16_t count;
  bool null(size_t i) const { return i >= count || !value[i]; }
  // The value as a text (empty for NULL).
  std::string text(size_t i) const {
    return null(i) ? std::string() : std::string(value[i], length[i]);
  }
};
// As cat_query, handing each row to `each` as it arrives instead of
// keeping it; the column names and descriptions go to `described` when
// given (otherwise the reply's column definitions are read for their count
// and types alone). A reply of other than `columns` columns (when not 0)
// fails with E_GENERAL before any row is handed over.
int32_t cat_query_rows(MysRequest *req, const std::string &sql, bool quiet,
                       const std::function<void(const CatQueryRow &)> &each,
                       CatQueryResult *described = nullptr, uint16_t columns = 0);
// Makes the rows the request's result, with the function's columns (wide
// texts for a Unicode client). 0 or E_CONN_BUSY_RESULTS.
int32_t cat_define_result(MysRequest *req, const CatColumnDef *cols, std::vector<CatRow> rows);
// The same for rows built in place; the table's columns are the function's.
int32_t cat_define_table(MysRequest *req, const CatColumnDef *cols, CatTable rows);

// A name as an identifier: in backquotes, embedded backquotes doubled.
std::string cat_ident(const std::string &name);
// The body of a string literal holding text, without the quotes: ' doubled,
// and \ doubled unless the connection's server runs with
// NO_BACKSLASH_ESCAPES. A LIKE pattern keeps its \ escapes this way.
std::string cat_literal_body(const MysConn *conn, const std::string &text);
// A whole string literal: '...' around cat_literal_body.
std::string cat_literal(const MysConn *conn, const std::string &text);
// A name as a LIKE pattern that matches only itself: \, _ and % escaped.
std::string cat_like_exact(const std::string &name);

// 0 for a plain name, 2 for exactly "%", 1 for a LIKE pattern (a % or _
// that is not escaped by a backslash). Null gives 0.
int cat_pattern_kind(const char *text);
// The name an escaped name stands for: a backslash before _, % or a
// backslash dropped.
std::string cat_unescape(const std::string &name);
// Whether a name matches a LIKE pattern: % any run, _ any character, a
// backslash escaping the next one; with `fold_case`, letter case aside
// (ASCII letters).
bool cat_like_match(const std::string &pattern, const std::string &name, bool fold_case);
// A text argument, null read as empty.
inline std::string cat_arg(const CatalogArgs *args, int i) {
  return args && args->text[i] ? std::string(args->text[i]) : std::string();
}

// Whether the connection uses owners (USEOWNER): a catalog call then names
// its database by the schema argument, else by the catalog argument.
bool cat_use_owner(const MysRequest *req);
// The connection's current database; empty when it has none.
std::string cat_current_database(MysRequest *req);
// The database column pair of a row: {catalog, schema} by USEOWNER.
void cat_push_db(CatRow &row, const MysRequest *req, const std::string &db);

// One table or view found by cat_list_tables.
struct CatTableEntry {
  std::string db, name;
  char kind = 'T';  // 'T' table, 'V' view
};
// Lists the tables of one database or of the databases a pattern matches
// (db empty: the current database), sorted by database, then name (bytes).
// A table name that is not a pattern is matched exactly. type_filter: bit
// 1 tables, bit 2 views, 0 both. The failure of one database's listing
// leaves it out; a failure of the database listing itself is returned
// (E_GENERAL).
int32_t cat_list_tables(MysRequest *req, const std::string &db, bool db_is_pattern,
                        const std::string &table, bool table_is_pattern, unsigned type_filter,
                        std::vector<CatTableEntry> *out);
// The tables of a call whose database and table arguments are plain names
// (SQLPrimaryKeys, SQLStatistics, SQLSpecialColumns): the one table named,
// in the named database or the current one. Empty when there is none.
std::vector<CatTableEntry> cat_named_table(MysRequest *req, const std::string &db,
                                           const std::string &table);

// The opening every catalog operation shares: the request behind the
// handle, the call started on it (cat_begin), and the database its
// arguments name.
struct CatCall {
  MysRequest *req = nullptr;
  const CatalogArgs *args = nullptr;
  bool owner = false;  // USEOWNER (cat_use_owner)
  std::string db;      // the schema argument under USEOWNER, else the catalog argument
  // The one table the database and table arguments name (cat_named_table).
  std::vector<CatTableEntry> named_table() const;
};
// 0; E_INVALID_ARG for a handle the agent does not know or no arguments;
// or cat_begin's failure. `call` is filled on success.
int32_t cat_open(DRV_Handle h, const CatalogArgs *a, CatCall *call);

// A column's type as INFORMATION_SCHEMA gives it (COLUMNS, or PARAMETERS
// for a routine's parameters). Numbers are -1 where the server gives NULL.
struct CatColumnType {
  std::string data_type;      // DATA_TYPE: the type's word ("varchar", "point")
  std::string column_type;    // COLUMN_TYPE: "int(10) unsigned", "time(3)"
  int64_t char_length = -1;   // CHARACTER_MAXIMUM_LENGTH
  int64_t octet_length = -1;  // CHARACTER_OCTET_LENGTH
  int64_t precision = -1;     // NUMERIC_PRECISION
  int64_t scale = -1;         // NUMERIC_SCALE
  bool nullable = true;
  bool auto_increment = false;
};
// The description a result column of that type gets from the server on the
// connection (what SQLDescribeCol reports for it): its SQL type, sizes and
// cells in the connection's character set for results.
ColDesc cat_describe_type(const MysConn *conn, const CatColumnType &type);

// The ODBC description of a column: SQLColumns' and SQLProcedureColumns'
// values. kCatNone marks a value the type does not have (NULL).
constexpr int32_t kCatNone = -10;
struct CatTypeInfo {
  std::string type_name;  // TYPE_NAME
  int32_t sql_type = SQL_VARCHAR;
  int32_t column_size = 0;
  int32_t buffer_length = 0;  // transfer octet length of the default C type
  int32_t decimal_digits = kCatNone;
  int32_t radix = kCatNone;  // NUM_PREC_RADIX
  int32_t sql_data_type = SQL_VARCHAR;
  int32_t datetime_sub = kCatNone;
  int32_t char_octet_length = kCatNone;  // character and binary columns
  uint32_t ds_type = DS_LONGCHAR;
  int32_t display_size = 0;
};
// The values of a description (ODBC 3's date and time codes, or ODBC 2's);
// type_name is left empty.
CatTypeInfo cat_type_info(const ColDesc &desc, bool odbc3);
// The ODBC description of a MySQL column type as SHOW COLUMNS or a
// routine's definition prints it ("int(11) unsigned", "varchar(30)",
// "decimal(10,2)"), with ODBC 3's date and time codes: the same values as
// a column of that type gets. `wide`: for a Unicode client; `conn`, when
// given, says the server and its character set for results.
CatTypeInfo cat_parse_typename(const char *type_text, bool wide, const MysConn *conn = nullptr);
// The description a result column of such a type gets (as
// cat_describe_type).
ColDesc cat_describe_type_text(const char *type_text, bool wide, const MysConn *conn = nullptr);
// COLUMN_DEF of a column as ODBC writes it: a character or date value in
// quotes (inner quotes doubled), a number or an expression as it is, the
// word NULL for a NULL default. From INFORMATION_SCHEMA.COLUMNS'
// COLUMN_DEFAULT (null for NULL) and EXTRA, the column's description, and
// whether the server writes defaults in that form itself (MariaDB from
// 10.2.7 on; otherwise the plain value, where NULL is also "no default").
// False for a column without a default (COLUMN_DEF NULL).
bool cat_column_default(const std::string *server_default, bool nullable, const std::string &extra,
                        const ColDesc &desc, bool server_quotes, std::string *out);
// MariaDB's own version number (major x 1000000 + minor x 1000 + release)
// of the connection's server; 0 for another server.
int32_t cat_mariadb_version(const MysConn *conn);

// The foreign-key clauses of a CREATE TABLE text (SHOW CREATE TABLE), for
// servers without INFORMATION_SCHEMA: one entry per column pair.
struct CatFkClause {
  std::string name, column, ref_table, ref_column;
  int update_rule = 3, delete_rule = 3, key_seq = 1;
};
// Parses the FOREIGN KEY clauses with the statement scanner's rules for
// quoted names and comments. 0, or E_GENERAL when a clause's column lists
// differ in length (the clauses read before it stay in out).
int cat_parse_create_table(const std::string &text, bool backslash_escapes,
                           std::vector<CatFkClause> *out);

// A parameter of a stored routine: its name (empty for a function's
// value), its type as declared and its direction (SQL_PARAM_INPUT,
// SQL_PARAM_INPUT_OUTPUT, SQL_PARAM_OUTPUT, SQL_RETURN_VALUE).
struct CatRoutineParam {
  std::string name, type_text;
  int direction = SQL_PARAM_INPUT;
};
// Reads the parameters of a CREATE PROCEDURE or CREATE FUNCTION text (SHOW
// CREATE ...), a function's value first. 0, or E_GENERAL when the text has
// no parameter list (or a function no RETURNS).
int cat_parse_routine_params(const std::string &text, bool is_function, bool backslash_escapes,
                             std::vector<CatRoutineParam> *out);
// A stored routine with its parameters.
struct CatRoutine {
  std::string db, name;
  bool is_function = false;
  std::vector<CatRoutineParam> params;
};
// The routines a database (a name with \, _ and % escaped by a backslash;
// empty: every database, or the current one for an exact look-up) and a
// name (a LIKE pattern, or with `exact` the routine's own name) give,
// sorted by database and name, with their parameters: from
// INFORMATION_SCHEMA.PARAMETERS where the server has it (the parameters of
// every routine the account may run), else from each routine's definition
// (SHOW CREATE, its definer's only). 0 or E_GENERAL.
int32_t cat_routine_params(MysRequest *req, const std::string &db, const std::string &name,
                           bool exact, std::vector<CatRoutine> *out);

// The slots.
int32_t DRV_DDTables(DRV_Handle req, const CatalogArgs *args);
int32_t DRV_DDColumns(DRV_Handle req, const CatalogArgs *args);
int32_t DRV_DDStatistics(DRV_Handle req, const CatalogArgs *args);
int32_t DRV_DDPrimaryKeys(DRV_Handle req, const CatalogArgs *args);
int32_t DRV_DDSpecialColumns(DRV_Handle req, const CatalogArgs *args);
int32_t DRV_DDForeignKeys(DRV_Handle req, const CatalogArgs *args);
int32_t DRV_DDTablePrivileges(DRV_Handle req, const CatalogArgs *args);
int32_t DRV_DDColumnPrivileges(DRV_Handle req, const CatalogArgs *args);
int32_t DRV_DDProcedures(DRV_Handle req, const CatalogArgs *args);
int32_t DRV_DDProcedureColumns(DRV_Handle req, const CatalogArgs *args);
// Fills the catalog slots of an operation table.
void mys_cat_fill_optable(DRV_OpTable *t);
