// Optimistic concurrency by values (SQL_CONCUR_VALUES): which columns of
// the updated table a change compares, how each is compared, and the values
// the cursor holds each of its rows to.
//
// Every rowset fetch reads the compared columns of the updated table again
// by the rowset's keys (on the second auxiliary request) into the context's
// values (conc_vals, one row per rowset row found, conc_place mapping
// rowset rows to them). A positioned UPDATE or DELETE then requires each
// compared column to hold the value read (or to be NULL) in its WHERE
// clause, so a row another user changed meanwhile is not touched. The
// values read must be those the application was shown: the read that shows
// a row and the read of its values are two statements, and under
// autocommit (or at READ COMMITTED) another user's change may be committed
// between them; a row whose values read differ from those shown keeps none,
// and a change of it is in conflict until the row is shown again. A static
// cursor, which shows its rows as its result held them at execution, holds
// each row to what it showed however the cursor came back to it. Bulk
// operations use the same values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drv_mys/drv_optable.h"

struct Dataset;
struct DRV_ParamInfo;
struct ScsRequest;
struct ScsCursorCtx;
struct ScsRowsetKeys;

// The compared columns of the updated table, from the table columns the
// preparation read, or with column-description mode 2 from the statement's
// select columns: every column but the key columns (the key condition
// compares them by value; a text key column is compared here too, byte for
// byte), whatever its type. Each is compared with the value the
// application was shown as the server stores it: a text byte for byte as
// the connection's character set holds it (a change of letter case,
// accents or trailing blanks is a change), a long text or binary value by
// the digest the server computes of its bytes (MD5, read in place of the
// value), a single-precision number exactly where it was read in binary
// form and by the server's own text of it where it was read as text, any
// other value as the server compares the column's values.
int32_t scs_p_OptConcColumns(ScsRequest *scs);

// Reads the concurrency values of the rows of the rowset just fetched
// (`rows` its size). Under concurrency by values each row is held to the
// values the application last saw of it: `shown` are the rows the fetch
// gave it (null when the values are read for another reason); a row
// changed since it was shown keeps no values, so a change through the
// cursor finds it in conflict.
int32_t scs_p_GetOptConcColVals(ScsRequest *scs, int32_t rows, const Dataset *shown = nullptr);
// Reads them again for the rowset rows in `which` only, keeping the others
// as read before: after the rows were updated through the cursor (the
// values it wrote), or after they were read again and shown to the
// application (`shown`, rowset row q at its row q - first): a row read
// here with values other than those shown changed in between and keeps
// none.
int32_t scs_p_RefreshOptConcVals(ScsRequest *scs, const std::vector<int32_t> &which,
                                 const Dataset *shown = nullptr, int32_t first = 0);
// Drops the concurrency values.
void scs_p_FreeOptConcVals(ScsCursorCtx *x);

// The compared values of the rows a change names: row place[q] of vals
// (keys behind) holds those of row q, -1 for a row without them.
struct ScsConcRows {
  const Dataset *vals;
  const int32_t *place;
  int32_t n;
};
// The condition that row q still holds its compared values: " AND ..." for
// each value as scs_p_OptConcColumns says, " AND col IS NULL" for each
// NULL; the values in a one-row parameter Dataset (*params, null when
// none) and their descriptions appended to *info. E_ROW_ERROR when the row
// has no values (it was gone when they were read, or changed since it was
// shown). With no column to compare (the key is every column) there is
// none: the key alone names the row.
int32_t scs_p_ConcCondition(const ScsCursorCtx *x, const ScsConcRows &c, int32_t q,
                            std::string *cond, Dataset **params, std::vector<DRV_ParamInfo> *info);
// Reads the compared values of the rows whose keys rk holds into *got /
// place (place[q]: the row of *got for key row q, -1 for a row gone). With
// no column to compare there is nothing to read (*got stays null): the key
// alone names a row.
int32_t scs_p_ReadConcValues(ScsRequest *scs, const ScsRowsetKeys &rk, Dataset **got,
                             std::vector<int32_t> *place);

// The select list that reads the compared values (as scs_p_ReadConcValues
// reads them: empty when there is none), for a statement that reads them
// beside others, and the number of columns it reads.
std::string scs_p_ComparedList(const ScsCursorCtx *x);
uint16_t scs_p_ComparedWidth(const ScsCursorCtx *x);
// Remembers values read by that list (in the first columns of `vals`) as
// those the cursor last read the rows with: row rows[q] of vals for the
// row of bookmarks[q] (-1: none).
void scs_p_RememberValues(ScsRequest *scs, const int32_t *bookmarks, const Dataset *vals,
                          const std::vector<int32_t> &rows);

// Under concurrency by values a cursor whose rows have numbers (static,
// keyset-driven over the whole result) also keeps, per row it read, a
// digest of the compared values it read them with, so that a change by
// bookmark of a row outside the current rowset can tell whether another
// user changed it since. Forgotten with the result.
void scs_p_ForgetSeenValues(ScsCursorCtx *x);
// Whether row `row` of vals holds the values the cursor last read the row
// of the bookmark with (a row it never read has nothing to differ from).
bool scs_p_SameAsSeen(const ScsCursorCtx *x, int32_t bookmark, const Dataset *vals, int32_t row);
// Reads the compared values of the rows whose keys rk holds again and
// remembers them as read (bookmarks[q]: the bookmark of key row q), after
// the rows were fetched by bookmark (`shown`: the rows the fetch read, row
// q that of key row q; one whose values read differ changed in between and
// is remembered so: a change of it by bookmark is in conflict).
void scs_p_RememberRows(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                        const Dataset *shown);
// How the cursor learns what its own change of a row left, which its next
// change of the row made without a fetch compares with (under concurrency
// by values the values of the compared columns, under row versions the
// row's version): the row read again where nobody else can have changed it
// since the change, else nothing the change left is taken for the row's.
enum class ScsKeepChanged : uint8_t {
  // Nothing is kept of the row (a deletion; no value compared, no version).
  kNothing,
  // The rows are read after the call's changes, inside the application's
  // transaction, which holds their locks.
  kRead,
  // Under autocommit the call's changes and the reading of them after the
  // last run in a transaction of the call's own (SCS_BeginOwnTransaction),
  // committed when the call ends.
  kReadInOwnTransaction,
  // The table's engine has no transactions (MyISAM, Aria, MEMORY), or is
  // not known (a view, a server without the engines list): another
  // connection may change the row between the change and any reading of
  // it. Each row is read back by its key right after its change, and what
  // was read is taken for what the change left only where every column the
  // change wrote holds the value it wrote, as the column stores it
  // (scs_p_KeepWritten); else the row keeps nothing (its next change is a
  // conflict until the application reads it again).
  kReadBack,
};
// How the changes (`del`: deletions) of the call to come are kept (*out).
// 0, or the failure of the question about the table's engine when the
// connection went with it (its messages then `req`'s).
int32_t scs_p_HowChangesAreKept(ScsRequest *scs, bool del, DRV_Handle req, ScsKeepChanged *out);
// After the rows `rows` of rk were updated through the cursor (named by
// bookmark: bookmarks[q] of key row q; else rowset rows): their values and
// versions as read now (`forget`: none) are the ones the cursor compares
// with next, by bookmark and in its rowset's values. Those rows alone are
// read, by their keys, in one statement. 0, or the failure of the reading
// or of the versions' store.
int32_t scs_p_KeepChanged(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                          const std::vector<int32_t> &rows, bool forget);
// The keys of rows `rows` of rk alone, row i of *out that of rows[i] (the
// caller's to free).
int32_t scs_p_KeysOfRows(const ScsRowsetKeys &rk, const std::vector<int32_t> &rows, Dataset **out);

// What an UPDATE through the cursor wrote to one row: each value (cell
// `cell` of row `row` of `values`, in the form data exchange made of the
// application's buffer or of the statement's text) and the result column
// of the cursor (0-based) its column is read in. `complete` false: the
// change wrote something else besides that cannot be told from the row
// read back (an expression, a column the cursor does not read).
struct ScsWritten {
  struct Value {
    const Dataset *values;
    int32_t row;
    uint16_t cell;
    uint16_t column;
  };
  std::vector<Value> values;
  bool complete = true;
};
// After rows of rk were updated through the cursor (each row q named by
// bookmark: bookmarks[q]; else a rowset row; what it wrote beside it) where
// nothing keeps another connection out of them between the change and a
// reading (ScsKeepChanged::kReadBack): reads the rows back by their keys in
// one statement after the call's changes (scs_p_ReadRowsBack) and takes
// each for what its change left only when every value written is
// held exactly as its column stores it (SCS_HoldsWritten: another
// connection's change of such a column in between, letter case or
// trailing blanks alone included, is not taken for the cursor's own). The
// row is then held, at its next change without a fetch, to the values read
// for the columns the change wrote and, for every other column, to the
// value it held when the change ran (`before`: the compared values the
// change's condition held row q to; `rows_before`, under row versions: the
// rows as the versions' check read them, row q that of key row q): a
// change another connection made to a column the change did not write,
// even between the change and the reading, is a conflict at the next
// change, which therefore never overwrites it (so is a value the server
// set itself, ON UPDATE CURRENT_TIMESTAMP: the application reads the row
// again). What is left is a change another connection makes between the
// change and the reading (back to back on one connection) to a column the
// change wrote, of a value the column stores exactly as the cursor's: taken
// for the cursor's own, and nothing is lost by it. A row whose values are
// not held, or that is not found, keeps nothing (its next change is a
// conflict until it is read again). 0, or the failure of the versions'
// store (a failure of the reading is no failure of the change's).
struct ScsWrittenRow {
  int32_t q;
  ScsWritten written;
};
int32_t scs_p_KeepWritten(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                          const std::vector<ScsWrittenRow> &rows, const ScsConcRows &before,
                          const Dataset *rows_before);
