// Catalog support: results the agent builds from rows it gathered, the
// queries it sends for them, quoting of names, and the table listing with
// SQLTables and the privilege functions (see m-cat.h).
#include "drv_mys/m-cat.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string_view>

#include "drv_mys/m-conn.h"
#include "drv_mys/m-error.h"
#include "drv_mys/m-req.h"
#include "drv_mys/m-subst.h"
#include "drv_mys/myint.h"
#include "platform/wintypes.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/errcodes.h"
#include "util/utf.h"

#include <sql.h>
#include <sqlext.h>

// Each column table is a name and a kind letter per column, closed by a null name.
// cat_define_table reads the letters: 'S' gives a 16-bit integer, 'I' a 32-bit one, 'T' text that
// may be wide, any other letter narrow text. The order here is the order of the cells that row
// builders must supply, such as RowSink::add for this table.
constexpr CatColumnDef kCatTablesCols[] = {{"TABLE_CAT", 'T'},  {"TABLE_SCHEM", 'T'},
                                           {"TABLE_NAME", 'T'}, {"TABLE_TYPE", 'T'},
                                           {"REMARKS", 'T'},    {nullptr, 0}};
constexpr CatColumnDef kCatColumnsCols[] = {{"TABLE_CAT", 'T'},
                                            {"TABLE_SCHEM", 'T'},
                                            {"TABLE_NAME", 'T'},
                                            {"COLUMN_NAME", 'T'},
                                            {"DATA_TYPE", 'S'},
                                            {"TYPE_NAME", 'T'},
                                            {"COLUMN_SIZE", 'I'},
                                            {"BUFFER_LENGTH", 'I'},
                                            {"DECIMAL_DIGITS", 'S'},
                                            {"NUM_PREC_RADIX", 'S'},
                                            {"NULLABLE", 'S'},
                                            {"REMARKS", 'T'},
                                            {"COLUMN_DEF", 'T'},
                                            {"SQL_DATA_TYPE", 'S'},
                                            {"SQL_DATETIME_SUB", 'S'},
                                            {"CHAR_OCTET_LENGTH", 'I'},
                                            {"ORDINAL_POSITION", 'I'},
                                            {"IS_NULLABLE", 'T'},
                                            {nullptr, 0}};
// ASC_OR_DESC is the one column of kind 'N': its cells stay narrow even for a Unicode client,
// where the 'T' columns beside it may turn into wide text.
constexpr CatColumnDef kCatStatisticsCols[] = {{"TABLE_CAT", 'T'},
                                               {"TABLE_SCHEM", 'T'},
                                               {"TABLE_NAME", 'T'},
                                               {"NON_UNIQUE", 'S'},
                                               {"INDEX_QUALIFIER", 'T'},
                                               {"INDEX_NAME", 'T'},
                                               {"TYPE", 'S'},
                                               {"ORDINAL_POSITION", 'S'},
                                               {"COLUMN_NAME", 'T'},
                                               {"ASC_OR_DESC", 'N'},
                                               {"CARDINALITY", 'I'},
                                               {"PAGES", 'I'},
                                               {"FILTER_CONDITION", 'T'},
                                               {nullptr, 0}};
constexpr CatColumnDef kCatPrimaryKeysCols[] = {
    {"TABLE_CAT", 'T'}, {"TABLE_SCHEM", 'T'}, {"TABLE_NAME", 'T'}, {"COLUMN_NAME", 'T'},
    {"KEY_SEQ", 'S'},   {"PK_NAME", 'T'},     {nullptr, 0}};
constexpr CatColumnDef kCatSpecialColumnsCols[] = {
    {"SCOPE", 'S'},          {"COLUMN_NAME", 'T'},   {"DATA_TYPE", 'S'},
    {"TYPE_NAME", 'T'},      {"COLUMN_SIZE", 'I'},   {"BUFFER_LENGTH", 'I'},
    {"DECIMAL_DIGITS", 'S'}, {"PSEUDO_COLUMN", 'S'}, {nullptr, 0}};
// The positions drv_catalog.h names for the layers that read these
// results are the positions of the columns above.
namespace {
// Pairs a position constant with the column name expected there, so that the assertions below can
// compare it with a column table.
struct CatPosition {
  uint16_t at;
  const char *name;
};
// Written out because std::strcmp cannot be used portably in a constant expression. The loop stops
// at the first difference or at the end of a; the last comparison is true only when both texts
// ended together, so "TYPE" and "TYPE_NAME" differ.
constexpr bool same_text(const char *a, const char *b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
// True when each listed position holds the column of that name. It runs at compile time, where
// reading past the table or through the null name of its last entry is itself a compile error, so
// a constant that is too large cannot slip through.
constexpr bool positions_hold(const CatColumnDef *cols, std::initializer_list<CatPosition> list) {
  for (const CatPosition &p : list)
    if (!same_text(cols[p.at].name, p.name)) return false;
  return true;
}
}  // namespace
// Moving, adding or removing a column in the table without changing its CAT_TAB_ constant stops
// the build here, instead of making readers of the result take the wrong column.
static_assert(positions_hold(kCatTablesCols, {{CAT_TAB_TABLE_CAT, "TABLE_CAT"},
                                              {CAT_TAB_TABLE_SCHEM, "TABLE_SCHEM"},
                                              {CAT_TAB_TABLE_NAME, "TABLE_NAME"},
                                              {CAT_TAB_TABLE_TYPE, "TABLE_TYPE"},
                                              {CAT_TAB_REMARKS, "REMARKS"}}),
              "SQLTables result columns");
static_assert(positions_hold(kCatColumnsCols, {{CAT_COL_TABLE_CAT, "TABLE_CAT"},
                                               {CAT_COL_TABLE_SCHEM, "TABLE_SCHEM"},
                                               {CAT_COL_TABLE_NAME, "TABLE_NAME"},
                                               {CAT_COL_COLUMN_NAME, "COLUMN_NAME"},
                                               {CAT_COL_DATA_TYPE, "DATA_TYPE"},
                                               {CAT_COL_TYPE_NAME, "TYPE_NAME"},
                                               {CAT_COL_COLUMN_SIZE, "COLUMN_SIZE"},
                                               {CAT_COL_BUFFER_LENGTH, "BUFFER_LENGTH"},
                                               {CAT_COL_DECIMAL_DIGITS, "DECIMAL_DIGITS"},
                                               {CAT_COL_NUM_PREC_RADIX, "NUM_PREC_RADIX"},
                                               {CAT_COL_NULLABLE, "NULLABLE"},
                                               {CAT_COL_REMARKS, "REMARKS"},
                                               {CAT_COL_COLUMN_DEF, "COLUMN_DEF"},
                                               {CAT_COL_SQL_DATA_TYPE, "SQL_DATA_TYPE"},
                                               {CAT_COL_SQL_DATETIME_SUB, "SQL_DATETIME_SUB"},
                                               {CAT_COL_CHAR_OCTET_LENGTH, "CHAR_OCTET_LENGTH"},
                                               {CAT_COL_ORDINAL_POSITION, "ORDINAL_POSITION"},
                                               {CAT_COL_IS_NULLABLE, "IS_NULLABLE"}}),
              "SQLColumns result columns");
static_assert(positions_hold(kCatStatisticsCols, {{CAT_STAT_TABLE_CAT, "TABLE_CAT"},
                                                  {CAT_STAT_TABLE_SCHEM, "TABLE_SCHEM"},
                                                  {CAT_STAT_TABLE_NAME, "TABLE_NAME"},
                                                  {CAT_STAT_NON_UNIQUE, "NON_UNIQUE"},
                                                  {CAT_STAT_INDEX_QUALIFIER, "INDEX_QUALIFIER"},
                                                  {CAT_STAT_INDEX_NAME, "INDEX_NAME"},
                                                  {CAT_STAT_TYPE, "TYPE"},
                                                  {CAT_STAT_ORDINAL_POSITION, "ORDINAL_POSITION"},
                                                  {CAT_STAT_COLUMN_NAME, "COLUMN_NAME"},
                                                  {CAT_STAT_ASC_OR_DESC, "ASC_OR_DESC"},
                                                  {CAT_STAT_CARDINALITY, "CARDINALITY"},
                                                  {CAT_STAT_PAGES, "PAGES"},
                                                  {CAT_STAT_FILTER_CONDITION, "FILTER_CONDITION"}}),
              "SQLStatistics result columns");
static_assert(positions_hold(kCatPrimaryKeysCols, {{CAT_PK_TABLE_CAT, "TABLE_CAT"},
                                                   {CAT_PK_TABLE_SCHEM, "TABLE_SCHEM"},
                                                   {CAT_PK_TABLE_NAME, "TABLE_NAME"},
                                                   {CAT_PK_COLUMN_NAME, "COLUMN_NAME"},
                                                   {CAT_PK_KEY_SEQ, "KEY_SEQ"},
                                                   {CAT_PK_PK_NAME, "PK_NAME"}}),
              "SQLPrimaryKeys result columns");
static_assert(positions_hold(kCatSpecialColumnsCols, {{CAT_SPC_SCOPE, "SCOPE"},
                                                      {CAT_SPC_COLUMN_NAME, "COLUMN_NAME"},
                                                      {CAT_SPC_DATA_TYPE, "DATA_TYPE"},
                                                      {CAT_SPC_TYPE_NAME, "TYPE_NAME"},
                                                      {CAT_SPC_COLUMN_SIZE, "COLUMN_SIZE"},
                                                      {CAT_SPC_BUFFER_LENGTH, "BUFFER_LENGTH"},
                                                      {CAT_SPC_DECIMAL_DIGITS, "DECIMAL_DIGITS"},
                                                      {CAT_SPC_PSEUDO_COLUMN, "PSEUDO_COLUMN"}}),
              "SQLSpecialColumns result columns");
// No assertion ties the positions of this table and the ones after it to constants, so reordering
// their columns has to be matched by hand wherever the rows are built.
const CatColumnDef kCatForeignKeysCols[] = {
    {"PKTABLE_CAT", 'T'}, {"PKTABLE_SCHEM", 'T'}, {"PKTABLE_NAME", 'T'}, {"PKCOLUMN_NAME", 'T'},
    {"FKTABLE_CAT", 'T'}, {"FKTABLE_SCHEM", 'T'}, {"FKTABLE_NAME", 'T'}, {"FKCOLUMN_NAME", 'T'},
    {"KEY_SEQ", 'S'},     {"UPDATE_RULE", 'S'},   {"DELETE_RULE", 'S'},  {"FK_NAME", 'T'},
    {"PK_NAME", 'T'},     {"DEFERRABILITY", 'S'}, {nullptr, 0}};
// privilege_rows pushes its cells in exactly this order: two for the database, then table,
// grantor, grantee, privilege and grantable, seven in all. The column privileges table has the
// same layout with COLUMN_NAME inserted after the table name.
const CatColumnDef kCatTablePrivilegesCols[] = {
    {"TABLE_CAT", 'T'}, {"TABLE_SCHEM", 'T'}, {"TABLE_NAME", 'T'},   {"GRANTOR", 'T'},
    {"GRANTEE", 'T'},   {"PRIVILEGE", 'T'},   {"IS_GRANTABLE", 'T'}, {nullptr, 0}};
const CatColumnDef kCatColumnPrivilegesCols[] = {
    {"TABLE_CAT", 'T'},   {"TABLE_SCHEM", 'T'},  {"TABLE_NAME", 'T'},
    {"COLUMN_NAME", 'T'}, {"GRANTOR", 'T'},      {"GRANTEE", 'T'},
    {"PRIVILEGE", 'T'},   {"IS_GRANTABLE", 'T'}, {nullptr, 0}};
const CatColumnDef kCatProceduresCols[] = {
    {"PROCEDURE_CAT", 'T'},    {"PROCEDURE_SCHEM", 'T'},   {"PROCEDURE_NAME", 'T'},
    {"NUM_INPUT_PARAMS", 'S'}, {"NUM_OUTPUT_PARAMS", 'S'}, {"NUM_RESULT_SETS", 'S'},
    {"REMARKS", 'T'},          {"PROCEDURE_TYPE", 'S'},    {nullptr, 0}};
const CatColumnDef kCatProcedureColumnsCols[] = {
    {"PROCEDURE_CAT", 'T'},     {"PROCEDURE_SCHEM", 'T'},
    {"PROCEDURE_NAME", 'T'},    {"COLUMN_NAME", 'T'},
    {"COLUMN_TYPE", 'S'},       {"DATA_TYPE", 'S'},
    {"TYPE_NAME", 'T'},         {"COLUMN_SIZE", 'I'},
    {"BUFFER_LENGTH", 'I'},     {"DECIMAL_DIGITS", 'S'},
    {"NUM_PREC_RADIX", 'S'},    {"NULLABLE", 'S'},
    {"REMARKS", 'T'},           {"COLUMN_DEF", 'T'},
    {"SQL_DATA_TYPE", 'S'},     {"SQL_DATETIME_SUB", 'S'},
    {"CHAR_OCTET_LENGTH", 'I'}, {"ORDINAL_POSITION", 'I'},
    {"IS_NULLABLE", 'T'},       {nullptr, 0}};

namespace {

// The rows of a catalog result, delivered block by block.
struct CatRowSource : MysRowSource {
  // Takes the table over by move, so the rows live as long as the source and can be delivered
  // after the catalog function has returned.
  explicit CatRowSource(CatTable t) : table(std::move(t)) {}
  CatTable table;
  size_t next = 0;  // the next row to deliver (never wraps)
  int32_t Fill(MysRequest *, Dataset *ds, int32_t n) override;
  // Rows not yet delivered. Fill never moves next beyond table.rows(), so the unsigned subtraction
  // cannot wrap.
  int32_t Left() const override { return int32_t(table.rows() - next); }
};

// Cuts a narrow text to at most `max` bytes without splitting a UTF-8
// sequence (in the ANSI library the text is in the code page: cut by bytes).
size_t narrow_cut(const char *t, size_t n, size_t max) {
  // Text that fits is returned whole. This also guarantees that t[max] below is still a byte of
  // the text.
  if (n <= max) return n;
#ifdef UNICODE
  // Steps back while the first byte left out is a UTF-8 continuation byte (10xxxxxx). For "aé" (3
  // bytes) with max 2, t[2] is the second byte of é, so n drops to 1, where t[1] starts the
  // sequence, and only "a" is kept.
  n = max;
  while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
  return n;
#else
  (void)t;
  return max;
#endif
}

// A text cell's value (a number in a text column is its digits) into a
// DS_WCHARZ or DS_CHARZ cell.
void put_text(const DsColumn *col, char *cell, const CatTable &t, const CatTable::Cell &v) {
  // Large enough for any 64-bit value: at most 19 digits, a sign and the terminator.
  char digits[24];
  const char *text;
  size_t len;
  if (v.kind == CatValue::kInt) {
    const int w = std::snprintf(digits, sizeof digits, "%lld", (long long)v.v);
    text = digits;
    len = size_t(w > 0 ? w : 0);
  } else {
    text = t.text_of(v);
    len = v.length;
  }
  if (col->type == DS_WCHARZ) {
    // The width of a wide cell is in bytes, so a width of 20 holds 10 units including the
    // terminating zero.
    const size_t units = col->width / 2;
    SQLWCHAR *out = reinterpret_cast<SQLWCHAR *>(cell);
    // Plain ASCII, the usual name, widens unit by unit.
    size_t i = 0;
    // Only tried when the text and its terminator are sure to fit: an ASCII byte becomes exactly
    // one unit, so len < units is enough.
    if (len < units) {
      while (i < len && static_cast<unsigned char>(text[i]) < 0x80) {
        out[i] = SQLWCHAR(static_cast<unsigned char>(text[i]));
        ++i;
      }
    }
    // The fast path counts only if it reached the end of the text. On a non-ASCII byte, or when
    // the text may be too long, the conversion starts again from the first byte and overwrites the
    // units already written.
    if (i == len && len < units) {
      out[len] = 0;
    } else {
      uint16_t n = 0;
      utf8_to_wide_into(text, out, uint16_t(units), &n);
    }
  } else {
    // One byte of the width is kept for the terminator. The width must therefore be at least 1,
    // which cat_define_table meets for generated columns by using 1 where it has no longest value.
    const size_t n = narrow_cut(text, len, col->width - 1);
    std::memcpy(cell, text, n);
    cell[n] = 0;
  }
}

// Rows [first, first + count) of a block's column `c`, from the table's
// rows `rows` (count of them): a column at a time, its type decided once
// for all its cells.
void put_column(const DsColumn *col, int32_t first, int32_t count, const CatTable &t, uint16_t c,
                const uint32_t *rows) {
  // The indicators are offset once here, while ds_cell below takes the absolute row. Both must
  // address the same row, first + i.
  int16_t *ind = col->indicators + first;
  const uint32_t type = col->type;
  for (int32_t i = 0; i < count; ++i) {
    const CatTable::Cell &v = t.row_cells(rows[i])[c];
    if (v.kind == CatValue::kNull) {
      // A null is marked in the indicator only; the cell's bytes are left as they were, so a
      // reader has to check the indicator first.
      ind[i] = DS_NULL_IND;
      continue;
    }
    char *cell = ds_cell(col, first + i);
    // A text value that lands in a numeric column is delivered as 0, not parsed.
    const int64_t num = v.kind == CatValue::kInt ? v.v : 0;
    if (type == DS_SMALLINT) {
      const int16_t x = int16_t(num);
      // Copied with memcpy because a cell inside a block need not be aligned for its type.
      std::memcpy(cell, &x, sizeof x);
    } else if (type == DS_INTEGER) {
      // Values beyond 32 bits are clamped, not wrapped: a cardinality of 5000000000 is delivered
      // as 2147483647.
      const int32_t x = int32_t(num > INT32_MAX ? INT32_MAX : num < INT32_MIN ? INT32_MIN : num);
      std::memcpy(cell, &x, sizeof x);
    } else {  // DS_WCHARZ, DS_CHARZ
      put_text(col, cell, t, v);
    }
    ind[i] = 0;
  }
}

// Appends rows to the block until it holds n rows or the table is exhausted. n is the row count to
// reach, not the number to add: with 3 rows in the block, n = 10 and 5 table rows left, count is
// min(7, 5) = 5 and the block ends with 8. Having nothing to add is success with ds->rows
// unchanged.
int32_t CatRowSource::Fill(MysRequest *, Dataset *ds, int32_t n) {
  // Takes the smaller column count, so a block or a table with fewer columns is never indexed
  // beyond its end.
  const uint16_t cols = std::min<uint16_t>(ds->columns, table.columns());
  const size_t total = table.rows();
  if (ds->rows >= n || next >= total) return 0;
  const int32_t count = int32_t(std::min<size_t>(size_t(n - ds->rows), total - next));
  // The table's rows the block takes, in the result's order.
  std::vector<uint32_t> own;
  const uint32_t *rows;
  // An empty order means the rows go out as stored, and the row numbers are generated for this
  // block. Otherwise order must have one entry for each table row, because it is indexed with the
  // same next and count.
  if (table.order.empty()) {
    own.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) own[size_t(i)] = uint32_t(next + size_t(i));
    rows = own.data();
  } else {
    rows = table.order.data() + next;
  }
  for (uint16_t c = 0; c < cols; ++c) put_column(&ds->column[c], ds->rows, count, table, c, rows);
  // Advanced only after all columns are written, since each column reads the same span of rows
  // starting at next and at ds->rows.
  next += size_t(count);
  ds->rows += count;
  return 0;
}

// Moves the error nodes over without copying them and leaves the source list empty. Each node is
// unlinked before it is appended, so it does not drag the rest of the old chain into the other
// list.
void move_errors(ErrList *from, ErrList *to) {
  while (ErrNode *n = from->head) {
    from->head = n->next;
    n->next = nullptr;
    err_list_append(to, n);
  }
}

}  // namespace

// Clears the way for a catalog function. The connection has one row stream: if it is busy for
// another request, the call is refused; if it is busy with this request's own open result,
// mys_stmt_reset below may go ahead. The check has to come before the reset, so that a refused
// request keeps its present state.
int32_t cat_begin(MysRequest *r) {
  MysConn *c = r->h.conn;
  const bool mine = (r->h.flags & MYSREQ_RESULT_OPEN) && (r->h.flags & MYSREQ_HOLDS_STREAM);
  if ((c->busy & MYSCONN_BUSY_STREAM) && !mine) {
    err_list_add(&r->h.errors, E_CONN_BUSY_RESULTS);
    return E_CONN_BUSY_RESULTS;
  }
  mys_stmt_reset(r);
  return 0;
}

// Sends one statement and passes each row to `each` without storing it. Errors are gathered in a
// local list and reach the request unless `quiet` is set; a lost connection is reported even then.
// The return value tells of failure in both cases. A statement that yields no result set succeeds
// with no rows. A nonzero `columns` demands exactly that many columns, and a different number is
// an error.
int32_t cat_query_rows(MysRequest *r, const std::string &sql, bool quiet,
                       const std::function<void(const CatQueryRow &)> &each,
                       CatQueryResult *described, uint16_t columns) {
  io_conn *io = r->io;
  ErrList errors = {0, nullptr};
  void *old_owner = io_get_owner(io);
  // While the local list owns the connection's errors, nothing lands on the request directly. The
  // old owner must be put back on each path, which is why the failures below set rc instead of
  // returning.
  io_set_owner(io, &errors);
  int32_t rc = 0;
  // Rows read by position need no column names.
  if (!described) io->flags |= IOF_BRIEF_COLDEFS;
  const int sent = io_exec_sql(io, sql.c_str());
  // Cleared straight after sending, whether or not that worked, so the brief form does not carry
  // over to the application's next statement on this connection.
  io->flags &= ~uint32_t(IOF_BRIEF_COLDEFS);
  if (sent != 0) {
    rc = E_GENERAL;
  } else {
    const int hr = io_has_result(io);
    if (hr == IO_FAILED) {
      rc = E_GENERAL;
    } else if (hr == 0) {
      // The connection's own descriptions of the result, read in place:
      // only their count and, when asked, their names are needed.
      const int16_t n = (io->flags & IOF_COLDESCS) && io->coldescs ? io->ncols : int16_t(0);
      if (n <= 0 || (columns && n != columns)) {
        // The rows are still waiting on the connection; without dropping them the next statement
        // could not be sent.
        io_cancel_result(io);
        rc = E_GENERAL;
      } else {
        // Every value is the server's text, read straight from its row.
        if (described) {
          for (int16_t i = 0; i < n; ++i) {
            const ColDesc &d = io->coldescs[i];
            // The label, which is the alias if the query gave one, is preferred; the plain name is
            // used when the label is missing or empty.
            described->names.push_back(d.label && *d.label ? d.label : d.name);
          }
        }
        std::vector<const char *> value(size_t(n), nullptr);
        std::vector<uint32_t> length(size_t(n), 0);
        // The row is a view over the two vectors, which each fetch refills. A callback that wants
        // to keep a value has to copy it before returning.
        const CatQueryRow row{value.data(), length.data(), uint16_t(n)};
        for (;;) {
          const int st = io_fetch_row_texts(io, value.data(), length.data(), n);
          if (st == IO_NO_MORE) break;
          if (st != 0) {
            rc = E_GENERAL;
            break;
          }
          each(row);
        }
      }
    }
  }
  io_set_owner(io, old_owner);
  if (rc != 0 && (!quiet || !(io->flags & IOF_CONNECTED))) {
    // Makes sure a reported failure has at least one error behind it, for instance when the column
    // count was wrong and the connection itself recorded nothing.
    if (!errors.head) err_list_add(&errors, rc);
    move_errors(&errors, &r->h.errors);
  }
  err_list_clear(&errors);
  return rc;
}

// Collects the whole result in memory by copying each cell inside the callback. `out` is emptied
// first; after a failure it may hold the rows that arrived before the error, so callers must look
// at the return code before using it.
int32_t cat_query(MysRequest *r, const std::string &sql, CatQueryResult *out, bool quiet) {
  out->rows.clear();
  out->names.clear();
  return cat_query_rows(
      r, sql, quiet,
      [out](const CatQueryRow &row) {
        std::vector<CatQueryCell> cells(row.count);
        for (uint16_t i = 0; i < row.count; ++i) {
          cells[i].null = row.null(i);
          if (!cells[i].null) cells[i].text.assign(row.value[i], row.length[i]);
        }
        out->rows.push_back(std::move(cells));
      },
      out);
}

// Room grows to the largest of double the present room, what is needed now, and 16 rows. A
// five-column table that needs 5 cells starts with 80, and the next growth gives 160. Doubling
// keeps the cost of adding many rows linear. Cells are moved with memcpy, so Cell must stay
// trivially copyable, and pointers to cells are invalid afterwards.
void CatTable::grow_cells(size_t more) {
  const size_t room = std::max({cell_room_ * 2, cell_count_ + more, size_t(columns_) * 16});
  std::unique_ptr<Cell[]> moved(new Cell[room]);
  if (cell_count_) std::memcpy(moved.get(), cells_.get(), cell_count_ * sizeof(Cell));
  cells_ = std::move(moved);
  cell_room_ = room;
}

// Grows like the cells, with a minimum of 256 bytes. The old buffer is freed, so a pointer
// obtained from text() or text_of() must not be kept while text is added.
void CatTable::grow_text(size_t more) {
  const size_t room = std::max({text_room_ * 2, text_size_ + more, size_t(256)});
  std::unique_ptr<char[]> moved(new char[room]);
  if (text_size_) std::memcpy(moved.get(), text_.get(), text_size_);
  text_ = std::move(moved);
  text_room_ = room;
}

void CatTable::Value(const CatValue &v) {
  switch (v.kind) {
    case CatValue::kNull: Null(); break;
    case CatValue::kInt: Int(v.num); break;
    case CatValue::kText: Text(v.text); break;
  }
}

// Turns rows of separate values into a CatTable and hands it to cat_define_table. A row shorter
// than the column list is filled up with nulls, and values beyond it are dropped, so each table
// row has exactly n cells.
int32_t cat_define_result(MysRequest *r, const CatColumnDef *cols, std::vector<CatRow> rows) {
  uint16_t n = 0;
  while (cols[n].name) ++n;
  CatTable t(n);
  // Adds up the text sizes beforehand, with one spare byte per value, so that the table reserves
  // its space once instead of growing repeatedly.
  size_t bytes = 0;
  for (const CatRow &row : rows)
    for (const CatValue &v : row) bytes += v.text.size() + 1;
  t.reserve(rows.size(), bytes);
  for (const CatRow &row : rows)
    for (uint16_t i = 0; i < n; ++i) i < row.size() ? t.Value(row[i]) : t.Null();
  return cat_define_table(r, cols, std::move(t));
}

// Describes the columns of a generated result from their kind letters and makes the table the
// request's result. The table must be complete at this point, since the text widths are taken from
// the values in it. The descriptions and the row source are passed on to mys_define_result and not
// freed here.
int32_t cat_define_table(MysRequest *r, const CatColumnDef *cols, CatTable rows) {
  uint16_t n = 0;
  while (cols[n].name) ++n;
  ColDesc *d = coldesc_alloc(n);
  if (!d) return E_NO_MEMORY;
  const bool wide = r->h.conn->unicode_client != 0;
  for (uint16_t i = 0; i < n; ++i) {
    ColDesc &c = d[i];
    std::strncpy(c.name, cols[i].name, COLDESC_NAME_MAX);
    c.native_type = COLDESC_NATIVE_GENERATED;
    c.flags = SQL_NULLABLE_UNKNOWN;
    c.scale = 0;
    switch (cols[i].kind) {
      case 'S':
        c.sql_type = SQL_SMALLINT;
        c.ds_type = DS_SMALLINT;
        c.ds_size = 2;
        c.precision = 5;
        c.display_size = 6;
        break;
      case 'I':
        c.sql_type = SQL_INTEGER;
        c.ds_type = DS_INTEGER;
        c.ds_size = 4;
        c.precision = 10;
        c.display_size = 11;
        break;
      default: {
#ifdef UNICODE
        // Wide text needs both a Unicode build and a Unicode client. An 'N' column fails the
        // second test and stays narrow.
        const bool w = wide && cols[i].kind == 'T';
#else
        const bool w = false;
        (void)wide;
#endif
        c.sql_type = w ? SQL_WVARCHAR : SQL_VARCHAR;
        c.ds_type = w ? DS_WCHARZ : DS_CHARZ;
        // A text column's cells are as wide as its longest value needs
        // (UTF-8 bytes bound its UTF-16 units), not the full 256
        // characters: a block's cells are allocated whole.
        c.ds_size = i < rows.columns() ? rows.longest(i) : 1;
        c.precision = 255;
        c.display_size = 255;
        break;
      }
    }
  }
  return mys_define_result(r, d, n, new CatRowSource(std::move(rows)));
}

// Quotes a name for use as an identifier and doubles any backquote inside it: a`b becomes `a``b`.
// The name must already be free of pattern escapes, because a backslash is copied as it stands.
std::string cat_ident(const std::string &name) {
  std::string out = "`";
  for (char ch : name) {
    if (ch == '`') out += '`';
    out += ch;
  }
  out += '`';
  return out;
}

namespace {

// Whether a text is its own literal body: printable ASCII without a quote
// or a backslash, which no character set or escape mode changes.
bool plain_literal(const std::string &text) {
  // Bytes of 0x80 and above fail whichever way char is signed: as negative values they are below
  // 0x20, as positive ones above 0x7E. They take the slower way through the literal writer.
  for (const char ch : text)
    if (ch < 0x20 || ch > 0x7E || ch == '\'' || ch == '\\') return false;
  return true;
}

}  // namespace

// Gives the text between the quotes of a string literal. Plain text is returned at once; anything
// else goes through the writer used for parameter values, so that backslashes and multi-byte
// characters follow the connection's settings.
std::string cat_literal_body(const MysConn *c, const std::string &text) {
  if (plain_literal(text)) return text;
  // The literal writer of parameter values knows the connection's
  // multi-byte character set; it writes the quotes around the body.
  MysLiteralOpts opts = mys_conn_literal_opts(c);
  opts.unicode_client = false;  // the text is already in the connection's encoding
  std::string lit;
  mys_param_literal(lit, DS_CHARZ, uint32_t(text.size() + 1),
                    reinterpret_cast<const unsigned char *>(text.c_str()), false, false, 0, opts);
  // Strips the opening and closing quote the writer added. Output too short to hold both gives an
  // empty body.
  return lit.size() >= 2 ? lit.substr(1, lit.size() - 2) : std::string();
}

std::string cat_literal(const MysConn *c, const std::string &text) {
  return "'" + cat_literal_body(c, text) + "'";
}

// Escapes a name so that LIKE matches just that name: my_db becomes my\_db. The result is a
// pattern and still needs cat_literal before it goes into a statement, which deals with
// backslashes a second time at the level of the string literal.
std::string cat_like_exact(const std::string &name) {
  std::string out;
  for (char ch : name) {
    if (ch == '\\' || ch == '_' || ch == '%') out += '\\';
    out += ch;
  }
  return out;
}

// Classifies a pattern argument: 2 for exactly "%", 1 for text with an active wildcard, 0 for a
// plain name, null or empty text. An escaped character is skipped, so my\_db gives 0 and my_db
// gives 1. "%%" gives 1, as only the single "%" has a kind of its own.
int cat_pattern_kind(const char *text) {
  if (!text) return 0;
  if (std::strcmp(text, "%") == 0) return 2;
  for (const char *p = text; *p; ++p) {
    if (*p == '\\' && p[1]) {
      ++p;
      continue;
    }
    if (*p == '%' || *p == '_') return 1;
  }
  return 0;
}

// Turns an escaped argument back into the name it stands for. Only a backslash before _, % or
// another backslash is removed: my\_db becomes my_db, while a\b keeps its backslash. Jumping over
// the escaped character means \\_ becomes \_ and is not unescaped twice.
std::string cat_unescape(const std::string &name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char next = i + 1 < name.size() ? name[i + 1] : 0;
    if (name[i] == '\\' && (next == '_' || next == '%' || next == '\\')) ++i;
    out += name[i];
  }
  return out;
}

// The version number of a MariaDB server, or 0 for other servers and when no version text is
// known. "5.5.5-10.6.12-MariaDB" is parsed from "10.6.12" on; parsing the whole text would give
// the made-up 5.5.5.
int32_t cat_mariadb_version(const MysConn *c) {
  const char *v = c && c->io ? c->io->server_version : nullptr;
  if (!v || !std::strstr(v, "MariaDB")) return 0;
  // "5.5.5-" stands in front of the real version for older clients.
  if (std::strncmp(v, "5.5.5-", 6) == 0) v += 6;
  return io_parse_version(v);
}

namespace {

// Folds ASCII letters only, so bytes of multi-byte characters pass through unchanged.
char fold(char ch, bool fold_case) {
  return fold_case && ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch;
}

}  // namespace

// Matches a whole name against a LIKE pattern on the client side, with backslash as the escape. It
// serves for database grants, whose names are patterns. A backslash at the very end of the pattern
// stands for itself.
bool cat_like_match(const std::string &pattern, const std::string &name, bool fold_case) {
  // The pattern as items: -1 any run, -2 any character, else a character.
  std::vector<int> items;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    if (ch == '%') {
      // Neighbouring % signs collapse into one run, as they match the same names.
      if (items.empty() || items.back() != -1) items.push_back(-1);
    } else if (ch == '_') {
      items.push_back(-2);
    } else {
      if (ch == '\\' && i + 1 < pattern.size()) ++i;
      // Stored as unsigned values, so a character of the pattern can never equal the markers -1
      // and -2.
      items.push_back(static_cast<unsigned char>(fold(pattern[i], fold_case)));
    }
  }
  // Greedy with one way back: the last run restarts one character later.
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < name.size()) {
    const int c = static_cast<unsigned char>(fold(name[t], fold_case));
    if (p < items.size() && (items[p] == -2 || items[p] == c)) {
#ifdef UNICODE
      // Any character: its whole UTF-8 sequence.
      if (items[p] == -2 && c >= 0xC0)
        while (t + 1 < name.size() && (static_cast<unsigned char>(name[t + 1]) & 0xC0) == 0x80) ++t;
#endif
      ++p;
      ++t;
    } else if (p < items.size() && items[p] == -1) {
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < items.size() && items[p] == -1) ++p;
  // With the name used up, only runs may remain in the pattern, since they match nothing at all;
  // any other leftover item means the name was too short.
  return p == items.size();
}

bool cat_use_owner(const MysRequest *r) { return r->h.conn->defaults.use_owner != 0; }

// The database known to the connection is used without a round trip; otherwise the server is asked
// quietly. An empty string means that no database is selected or the question failed, and callers
// treat that as naming no table.
std::string cat_current_database(MysRequest *r) {
  MysConn *c = r->h.conn;
  if (c->database && *c->database) return c->database;
  CatQueryResult q;
  if (cat_query(r, "SELECT DATABASE()", &q, true) == 0 && !q.rows.empty() && !q.rows[0].empty() &&
      !q.rows[0][0].null)
    return q.rows[0][0].text;
  return std::string();
}

// Adds the first two cells of a catalog row, catalog then schema. Exactly one of them holds the
// database and the other is null, so it must be called on an empty row.
void cat_push_db(CatRow &row, const MysRequest *r, const std::string &db) {
  if (cat_use_owner(r)) {
    row.push_back(CatValue::Null());
    row.push_back(CatValue::Text(db));
  } else {
    row.push_back(CatValue::Text(db));
    row.push_back(CatValue::Null());
  }
}

namespace {

// The tables of one database or of the databases a pattern matches (see
// cat_list_tables), handed to `sink` as the server lists them: its add(db,
// name, length, kind) takes one, size() counts those taken, and
// truncate(n) drops those after the first n (a database whose listing
// failed).
template <typename Sink>
int32_t list_tables(MysRequest *r, const std::string &db, bool db_is_pattern,
                    const std::string &table, bool table_is_pattern, unsigned type_filter,
                    Sink &sink) {
  MysConn *c = r->h.conn;
  // An empty pattern matches the empty name only: no table has it.
  if (table_is_pattern && table.empty()) return 0;
  std::vector<std::string> dbs;
  // Only a real pattern costs a SHOW DATABASES. A name without active wildcards is unescaped and
  // used directly, and an empty one means the current database.
  if (db_is_pattern && cat_pattern_kind(db.c_str()) != 0) {
    CatQueryResult q;
    std::string sql = "SHOW DATABASES";
    if (db != "%") sql += " LIKE " + cat_literal(c, db);
    int32_t rc = cat_query(r, sql, &q, false);
    if (rc) return rc;
    for (auto &row : q.rows)
      if (!row.empty() && !row[0].null) dbs.push_back(row[0].text);
  } else {
    std::string name = db.empty() ? cat_current_database(r) : cat_unescape(db);
    if (name.empty()) return 0;
    dbs.push_back(name);
  }
  std::string like;
  if (table_is_pattern) {
    if (table != "%") like = " LIKE " + cat_literal(c, table);
  } else {
    // A table given by name is unescaped first and then fully escaped again. Both my_tab and
    // my\_tab thus become my\_tab, which matches that one table and not myxtab.
    like = " LIKE " + cat_literal(c, cat_like_exact(cat_unescape(table)));
  }
  const bool full = r->io->version >= 5000002;
  for (const std::string &d : dbs) {
    const std::string sql =
        std::string("SHOW ") + (full ? "FULL " : "") + "TABLES FROM " + cat_ident(d) + like;
    // Remembers how many rows were there before this database, so that a listing that fails
    // halfway can be taken out again as a whole.
    const size_t before = sink.size();
    const int32_t rc = cat_query_rows(r, sql, true, [&](const CatQueryRow &row) {
      if (row.null(0)) return;
      // Without the type column of SHOW FULL TABLES each entry counts as a table. With it, only
      // the first letter is looked at: VIEW and SYSTEM VIEW differ there, and the latter is kept
      // as 'T'.
      char kind = 'T';
      if (full && !row.null(1) && row.length[1] > 0 &&
          (row.value[1][0] == 'V' || row.value[1][0] == 'v'))
        kind = 'V';
      if (type_filter &&
          !((kind == 'T' && (type_filter & 1)) || (kind == 'V' && (type_filter & 2))))
        return;
      sink.add(d, row.value[0], row.length[0], kind);
    });
    if (rc != 0) {
      sink.truncate(before);
      // One database that cannot be listed, perhaps for lack of rights, is left out and the rest
      // go on. Only a lost connection ends the listing, as each further query would fail too.
      if (!(r->io->flags & IOF_CONNECTED)) return E_GENERAL;
    }
  }
  return 0;
}

// Lets list_tables fill a plain vector of entries. It copies the name, whose bytes belong to the
// row being read.
struct EntrySink {
  std::vector<CatTableEntry> *out;
  size_t size() const { return out->size(); }
  void truncate(size_t n) { out->resize(n); }
  void add(const std::string &db, const char *name, uint32_t length, char kind) {
    out->push_back({db, std::string(name, length), kind});
  }
};

}  // namespace

int32_t cat_list_tables(MysRequest *r, const std::string &db, bool db_is_pattern,
                        const std::string &table, bool table_is_pattern, unsigned type_filter,
                        std::vector<CatTableEntry> *out) {
  out->clear();
  EntrySink sink{out};
  const int32_t rc = list_tables(r, db, db_is_pattern, table, table_is_pattern, type_filter, sink);
  if (rc) return rc;
  // The server lists a database's tables in order already, mostly.
  auto before = [](const CatTableEntry &a, const CatTableEntry &b) {
    const int d = a.db.compare(b.db);
    return d ? d < 0 : a.name < b.name;
  };
  if (!std::is_sorted(out->begin(), out->end(), before))
    std::stable_sort(out->begin(), out->end(), before);
  return 0;
}

// Resolves arguments that name a single table, without asking the server whether it exists or is a
// view: the kind is 'T' in any case. The vector has one entry, or none when the table name or the
// database is empty.
std::vector<CatTableEntry> cat_named_table(MysRequest *r, const std::string &db,
                                           const std::string &table) {
  std::vector<CatTableEntry> out;
  std::string d = db.empty() ? cat_current_database(r) : cat_unescape(db);
  std::string t = cat_unescape(table);
  if (!d.empty() && !t.empty()) out.push_back({d, t, 'T'});
  return out;
}

// The common start of the catalog functions. It fills `call` only on success, so callers must
// return on an error before touching it. The database comes from the schema argument under
// USEOWNER and from the catalog argument otherwise.
int32_t cat_open(DRV_Handle h, const CatalogArgs *a, CatCall *call) {
  MysRequest *r = mys_req_lookup(h);
  if (!r || !a) return E_INVALID_ARG;
  int32_t rc = cat_begin(r);
  if (rc) return rc;
  call->req = r;
  call->args = a;
  call->owner = cat_use_owner(r);
  call->db = cat_arg(a, call->owner ? CAT_ARG_SCHEMA : CAT_ARG_CATALOG);
  return 0;
}

std::vector<CatTableEntry> CatCall::named_table() const {
  return cat_named_table(req, db, cat_arg(args, CAT_ARG_TABLE));
}

namespace {

// The table types a SQLTables type list names ('TABLE','VIEW': each item
// in quotes or not, letter case aside): bit 1 TABLE, bit 2 VIEW. Other
// types ('SYSTEM TABLE', 'ALIAS', ...) name no table of the server.
unsigned type_filter(const std::string &list) {
  // For 'TABLE', view the first item loses its quotes and the second is upper-cased and trimmed,
  // which gives bits 1 | 2 = 3. An empty list runs the loop once with an empty item and gives 0.
  unsigned bits = 0;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item;
    for (size_t i = at; i < end; ++i) {
      const char ch = list[i];
      if (ch == '\'' || ch == '"') continue;
      item += char(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    }
    const size_t a = item.find_first_not_of(" \t\r\n");
    const size_t b = item.find_last_not_of(" \t\r\n");
    item = a == std::string::npos ? std::string() : item.substr(a, b - a + 1);
    if (item == "TABLE") bits |= 1;
    if (item == "VIEW") bits |= 2;
    at = end + 1;
  }
  return bits;
}

// SQLTables' rows, made as list_tables hands the tables over; in_order
// stays true while each row's database and name follow the last row's.
struct RowSink {
  CatTable *t;
  uint16_t db_col;  // TABLE_CAT, or TABLE_SCHEM under USEOWNER
  bool in_order = true;
  size_t size() const { return t->rows(); }
  void truncate(size_t n) {
    t->truncate(n);
    // Recomputed because the row that broke the order may be among those just dropped; keeping the
    // old value would force a needless sort.
    in_order = in_order_from_start();
  }
  void add(const std::string &db, const char *name, uint32_t length, char kind) {
    // Compared with the last row before the new one is added. Once false it is not tested again,
    // and equal rows count as in order.
    if (in_order && t->rows() > 0) in_order = !after(t->rows() - 1, db, name, length);
    // db_col is 0 or 1, so exactly one of this null and the one below is written, and the name
    // lands in column 2 either way. after() and table_order rely on that position.
    if (db_col) t->Null();
    t->Text(db);
    if (!db_col) t->Null();
    t->Text(name, length);
    if (kind == 'V')
      t->Text("VIEW", 4);
    else
      t->Text("TABLE", 5);
    t->Null();
  }
  // Whether row `row` comes after the table (db, name) in the catalog's
  // order.
  bool after(size_t row, const std::string &db, const char *name, uint32_t length) const {
    uint32_t dl = 0, nl = 0;
    const char *d = t->text(row, db_col, &dl);
    const char *n = t->text(row, 2, &nl);
    const int cmp = std::string_view(d, dl).compare(db);
    return cmp ? cmp > 0 : std::string_view(n, nl).compare(std::string_view(name, length)) > 0;
  }
  bool in_order_from_start() const {
    for (size_t i = 1; i < t->rows(); ++i) {
      uint32_t dl = 0, nl = 0;
      const char *d = t->text(i, db_col, &dl);
      const char *n = t->text(i, 2, &nl);
      if (after(i - 1, std::string(d, dl), n, nl)) return false;
    }
    return true;
  }
};

// The rows of a SQLTables table in the catalog's order: by database, then
// name (bytes), rows of equal names as they came.
std::vector<uint32_t> table_order(const CatTable &t, uint16_t db_col) {
  std::vector<uint32_t> order(t.rows());
  for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
  auto key = [&t](uint32_t row, uint16_t col) {
    uint32_t n = 0;
    const char *p = t.text(row, col, &n);
    return std::string_view(p, n);
  };
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    const int d = key(x, db_col).compare(key(y, db_col));
    return d ? d < 0 : key(x, 2) < key(y, 2);
  });
  return order;
}

// Bits of the special enumerations of SQLTables: 1 all catalogs, 2 all
// schemas, 8 all table types. The argument of the level the databases are
// not (the schema, or under USEOWNER the catalog) names nothing and is
// passed over: an application that knows the driver has no schemas leaves
// that argument null.
unsigned tables_special(const CatalogArgs *a, bool owner) {
  unsigned present = 0, pct = 0;
  const int idx[4] = {CAT_ARG_CATALOG, CAT_ARG_SCHEMA, CAT_ARG_TABLE, CAT_ARG_COLUMN};
  // Index into idx of the level that is passed over. It is skipped before both masks, so a value
  // there neither asks for an enumeration nor prevents one.
  const int unused = owner ? 0 : 1;
  for (int i = 0; i < 4; ++i) {
    const char *t = a->text[idx[i]];
    if (i == unused) continue;
    if (t && *t) present |= 1u << i;
    if (t && std::strcmp(t, "%") == 0) pct |= 1u << i;
  }
  const unsigned cat = 1, sch = 2, tab = 4, typ = 8;
  // An enumeration requires the other name arguments to be empty: catalog "%" alone gives 1, but
  // together with table "t" it gives 0 and the call becomes an ordinary listing.
  if ((pct & cat) && (present & (sch | tab))) pct = 0;
  if ((pct & sch) && (present & (cat | tab))) pct = 0;
  if ((pct & typ) && (present & (cat | sch | tab))) pct = 0;
  return pct & (cat | sch | typ);
}

}  // namespace

// Answers SQLTables in one of three ways: the list of databases, the list of table types, or the
// tables that match the arguments. The first two build a few CatRows; the last can be large and is
// written directly into a CatTable.
int32_t DRV_DDTables(DRV_Handle h, const CatalogArgs *a) {
  CatCall call;
  int32_t rc = cat_open(h, a, &call);
  if (rc) return rc;
  MysRequest *r = call.req;
  const bool owner = call.owner;
  const std::string &db = call.db;
  const unsigned special = tables_special(a, owner);
  std::vector<CatRow> rows;
  if (special & (1 | 2)) {
    // Every catalog (or, under USEOWNER, every schema): the databases.
    CatQueryResult q;
    rc = cat_query(r, "SHOW DATABASES", &q, false);
    if (rc) return rc;
    std::vector<std::string> names;
    for (auto &row : q.rows)
      if (!row.empty() && !row[0].null) names.push_back(row[0].text);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
      CatRow row;
      cat_push_db(row, r, n);
      // Fills the row up to the five columns of the result, as only the first two are set here.
      row.resize(5);
      rows.push_back(std::move(row));
    }
  } else if (special & 8) {
    CatRow row(5);
    row[3] = CatValue::Text("TABLE");
    rows.push_back(row);
    row[3] = CatValue::Text("VIEW");
    rows.push_back(row);
  } else {
    const std::string types = cat_arg(a, CAT_ARG_COLUMN);
    const bool any_type = types.empty() || types == "%";
    const unsigned filter = any_type ? 0 : type_filter(types);
    // A list that names only types the server does not have must give an empty result. Passed on,
    // its filter of 0 would mean no filter at all and would list everything.
    if (!any_type && !filter) return cat_define_result(r, kCatTablesCols, {});
    // The rows are built as the server lists the tables, then ordered by
    // database and name where the server's order is not that already.
    CatTable t(5);
    t.reserve(64, 64 * 32);
    RowSink sink{&t, owner ? uint16_t(1) : uint16_t(0)};
    rc = list_tables(r, db, true, cat_arg(a, CAT_ARG_TABLE), true, filter, sink);
    if (rc) return rc;
    // The order is made before the table is moved into the result; afterwards t may no longer be
    // read.
    if (!sink.in_order) t.order = table_order(t, sink.db_col);
    return cat_define_table(r, kCatTablesCols, std::move(t));
  }
  return cat_define_result(r, kCatTablesCols, std::move(rows));
}

namespace {

// The privileges a grant on a table or database or a global one gives
// on a table, and on a column.
const char *const kTablePrivileges[] = {
    "SELECT", "INSERT", "UPDATE",      "DELETE",    "CREATE",  "DROP",          "REFERENCES",
    "INDEX",  "ALTER",  "CREATE VIEW", "SHOW VIEW", "TRIGGER", "DELETE HISTORY"};
const char *const kColumnPrivileges[] = {"SELECT", "INSERT", "UPDATE", "REFERENCES"};

// The list length is deduced from the array, so the privilege lists can change size without a
// separate count to maintain.
template <size_t N>
bool one_of(const std::string &privilege, const char *const (&list)[N]) {
  for (const char *p : list)
    if (privilege == p) return true;
  return false;
}

// One grant as the server lists it: the object it names (database pattern,
// table, column, each empty where the level has none), grantee,
// privilege, grantable.
struct CatGrant {
  std::string db, table, column, grantee, privilege;
  bool grantable = false;
};

// Reads a cell as text; a null cell and one beyond the row's end both become empty text, so short
// rows need no checks in read_grants.
std::string text_of(const std::vector<CatQueryCell> &row, size_t i) {
  return i < row.size() && !row[i].null ? row[i].text : std::string();
}

// Reads a privileges table of INFORMATION_SCHEMA: `cols` the columns that
// name the object (up to three: schema, table, column), then GRANTEE,
// PRIVILEGE_TYPE and IS_GRANTABLE.
int32_t read_grants(MysRequest *r, const std::string &table, const std::vector<const char *> &cols,
                    const std::string &where, std::vector<CatGrant> *out) {
  std::string sql = "SELECT ";
  for (const char *c : cols) sql += std::string(c) + ", ";
  sql += "GRANTEE, PRIVILEGE_TYPE, IS_GRANTABLE FROM INFORMATION_SCHEMA." + table + where;
  CatQueryResult q;
  int32_t rc = cat_query(r, sql, &q, false);
  if (rc) return rc;
  // The three fixed columns follow the object's columns, so their position depends on n. For table
  // grants n is 2, and grantee, privilege and grantable are cells 2, 3 and 4; for global grants n
  // is 0 and they start at cell 0.
  const size_t n = cols.size();
  for (const auto &row : q.rows) {
    CatGrant g;
    if (n > 0) g.db = text_of(row, 0);
    if (n > 1) g.table = text_of(row, 1);
    if (n > 2) g.column = text_of(row, 2);
    g.grantee = text_of(row, n);
    g.privilege = text_of(row, n + 1);
    g.grantable = text_of(row, n + 2) == "YES";
    out->push_back(std::move(g));
  }
  return 0;
}

// The grants that may reach the tables of some databases: those of the
// tables, of their columns, of databases (whose names in a grant may be
// LIKE patterns) and the global ones.
struct CatPrivileges {
  std::vector<CatGrant> tables, columns, databases, global;
};

// `dbs` must not be empty, since it becomes the list of an SQL IN; both callers make sure they
// have a table first. Reading stops at the first failing query.
int32_t read_privileges(MysRequest *r, const std::vector<std::string> &dbs, bool with_columns,
                        CatPrivileges *out) {
  MysConn *c = r->h.conn;
  std::string in;
  for (const std::string &d : dbs) in += (in.empty() ? "" : ", ") + cat_literal(c, d);
  const std::string where = " WHERE TABLE_SCHEMA IN (" + in + ")";
  int32_t rc =
      read_grants(r, "TABLE_PRIVILEGES", {"TABLE_SCHEMA", "TABLE_NAME"}, where, &out->tables);
  if (!rc && with_columns)
    rc = read_grants(r, "COLUMN_PRIVILEGES", {"TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"}, where,
                     &out->columns);
  // Read without a database condition: the names in these grants may be patterns such as app\_%,
  // which an IN list of real names would miss. inherited() does the matching afterwards.
  if (!rc) rc = read_grants(r, "SCHEMA_PRIVILEGES", {"TABLE_SCHEMA"}, "", &out->databases);
  if (!rc) rc = read_grants(r, "USER_PRIVILEGES", {}, "", &out->global);
  return rc;
}

// The privileges that reach one object: each grantee's privilege once,
// grantable when one of the grants that give it is. Keyed by (privilege,
// grantee), the order of the rows.
typedef std::map<std::pair<std::string, std::string>, bool> CatGranted;

// A new entry starts as false and can only turn true. If one grant gives SELECT without the grant
// option and another gives it with the option, the result is one grantable row, whatever the order
// of the two.
void grant(CatGranted &to, const CatGrant &g) {
  bool &grantable = to[{g.privilege, g.grantee}];
  grantable = grantable || g.grantable;
}

// What the database and global grants give on every table (or column) of
// a database.
template <size_t N>
CatGranted inherited(const CatPrivileges &p, const std::string &db, const char *const (&kinds)[N]) {
  CatGranted out;
  for (const CatGrant &g : p.databases)
    if (one_of(g.privilege, kinds) && cat_like_match(g.db, db, false)) grant(out, g);
  for (const CatGrant &g : p.global)
    if (one_of(g.privilege, kinds)) grant(out, g);
  return out;
}

// Writes one row per entry in the map's order, by privilege and then grantee. A non-null `column`
// adds the COLUMN_NAME cell and gives the eight-column layout; null gives the seven columns of
// table privileges. An object without grants adds no rows.
void privilege_rows(MysRequest *r, const CatTableEntry &t, const std::string *column,
                    const CatGranted &granted, std::vector<CatRow> *rows) {
  for (const auto &kv : granted) {
    CatRow row;
    cat_push_db(row, r, t.db);
    row.push_back(CatValue::Text(t.name));
    if (column) row.push_back(CatValue::Text(*column));
    row.push_back(CatValue::Null());  // GRANTOR: the server does not list it
    row.push_back(CatValue::Text(kv.first.second));
    row.push_back(CatValue::Text(kv.first.first));
    row.push_back(CatValue::Text(kv.second ? "YES" : "NO"));
    rows->push_back(std::move(row));
  }
}

// Each database once, in the order first seen, so that it appears only once in the IN list of
// read_privileges.
std::vector<std::string> databases_of(const std::vector<CatTableEntry> &tables) {
  std::vector<std::string> dbs;
  for (const CatTableEntry &t : tables)
    if (std::find(dbs.begin(), dbs.end(), t.db) == dbs.end()) dbs.push_back(t.db);
  return dbs;
}

}  // namespace

// Lists the matching tables, reads all grants that may concern them in one go, and combines the
// two in memory. The number of grant queries therefore does not rise with the number of tables.
int32_t DRV_DDTablePrivileges(DRV_Handle h, const CatalogArgs *a) {
  CatCall call;
  int32_t rc = cat_open(h, a, &call);
  if (rc) return rc;
  MysRequest *r = call.req;
  // The tables the arguments name: the catalog is a name, the schema
  // (USEOWNER) and the table patterns.
  std::vector<CatTableEntry> tables;
  rc = cat_list_tables(r, call.db, call.owner, cat_arg(a, CAT_ARG_TABLE), true, 0, &tables);
  if (rc) return rc;
  std::vector<CatRow> rows;
  if (!tables.empty()) {
    CatPrivileges p;
    if ((rc = read_privileges(r, databases_of(tables), false, &p)) != 0) return rc;
    for (const CatTableEntry &t : tables) {
      CatGranted granted = inherited(p, t.db, kTablePrivileges);
      for (const CatGrant &g : p.tables)
        if (g.db == t.db && g.table == t.name) grant(granted, g);
      privilege_rows(r, t, nullptr, granted, &rows);
    }
  }
  return cat_define_result(r, kCatTablePrivilegesCols, std::move(rows));
}

// Works on a single named table, with a pattern for its columns. A column has the privileges
// granted on all databases, its database, its table and the column itself, merged so that each
// grantee's privilege appears once.
int32_t DRV_DDColumnPrivileges(DRV_Handle h, const CatalogArgs *a) {
  CatCall call;
  int32_t rc = cat_open(h, a, &call);
  if (rc) return rc;
  MysRequest *r = call.req;
  MysConn *c = r->h.conn;
  std::vector<CatRow> rows;
  const std::vector<CatTableEntry> tables = call.named_table();
  if (!tables.empty()) {
    const CatTableEntry &t = tables[0];
    // The table's columns the pattern names, in their order.
    std::string sql = "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = " +
                      cat_literal(c, t.db) + " AND TABLE_NAME = " + cat_literal(c, t.name);
    const std::string pattern = cat_arg(a, CAT_ARG_COLUMN);
    // The escape character is itself written with cat_literal, so the backslash comes out right
    // whether or not the connection treats it as special inside literals.
    if (pattern != "%")
      sql += " AND COLUMN_NAME LIKE " + cat_literal(c, pattern) + " ESCAPE " + cat_literal(c, "\\");
    CatQueryResult q;
    if ((rc = cat_query(r, sql + " ORDER BY COLUMN_NAME", &q, false)) != 0) return rc;
    // With no matching column, which includes a table that does not exist, the grant queries are
    // skipped and the result is empty.
    if (!q.rows.empty()) {
      CatPrivileges p;
      if ((rc = read_privileges(r, {t.db}, true, &p)) != 0) return rc;
      CatGranted table_wide = inherited(p, t.db, kColumnPrivileges);
      for (const CatGrant &g : p.tables)
        if (g.db == t.db && g.table == t.name && one_of(g.privilege, kColumnPrivileges))
          grant(table_wide, g);
      for (const auto &qr : q.rows) {
        const std::string column = text_of(qr, 0);
        // Starts from a copy for each column, so that a grant on one column does not show up on
        // the next.
        CatGranted granted = table_wide;
        for (const CatGrant &g : p.columns)
          if (g.db == t.db && g.table == t.name &&
              strcasecmp(g.column.c_str(), column.c_str()) == 0)
            grant(granted, g);
        privilege_rows(r, t, &column, granted, &rows);
      }
    }
  }
  return cat_define_result(r, kCatColumnPrivilegesCols, std::move(rows));
}

// Sets only the catalog entries of the driver's function table and leaves the others as they are,
// so it can be combined with code that fills in the rest.
void mys_cat_fill_optable(DRV_OpTable *t) {
  t->DRV_DDTables = DRV_DDTables;
  t->DRV_DDColumns = DRV_DDColumns;
  t->DRV_DDStatistics = DRV_DDStatistics;
  t->DRV_DDPrimaryKeys = DRV_DDPrimaryKeys;
  t->DRV_DDSpecialColumns = DRV_DDSpecialColumns;
  t->DRV_DDForeignKeys = DRV_DDForeignKeys;
  t->DRV_DDTablePrivileges = DRV_DDTablePrivileges;
  t->DRV_DDColumnPrivileges = DRV_DDColumnPrivileges;
  t->DRV_DDProcedures = DRV_DDProcedures;
  t->DRV_DDProcedureColumns = DRV_DDProcedureColumns;
}
