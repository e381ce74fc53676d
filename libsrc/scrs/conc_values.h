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
// Where every compared column is shown (and no change by bookmark needs
// what each row was read with) a fetch reads nothing: the rowset keeps a
// copy of the rows shown, and its rows' values are pending
// (kScsValuesPending) until a change needs them (scs_p_SettleValues), so a
// fetch that changes nothing pays nothing for the comparison.
int32_t scs_p_GetOptConcColVals(ScsRequest *scs, int32_t rows, const Dataset *shown = nullptr);
// The place of a rowset row whose values are pending.
constexpr int32_t kScsValuesPending = -2;
// Before a change of rowset rows q0 .. q0 + n - 1: the values of those
// whose values are pending are read (by their keys, in one statement) and
// held to the rows the rowset showed, as a fetch that read them would have
// (a row changed since it was shown keeps none). Where each statement is a
// transaction of its own (autocommit, no transaction open) every pending
// row of the rowset is read with them (a plain reading then locks
// nothing), so that changes of the rows one at a time read once; inside a
// transaction only those rows are (a reading there may lock). 0, or the
// failure of the reading.
int32_t scs_p_SettleValues(ScsRequest *scs, int32_t q0, int32_t n);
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
// of the bookmark with (a row it never read has nothing to differ from; a
// row of the result fetched while bookmarks were off, whose values were
// never read, is taken as changed).
// (`added`: the bookmark names a row SQL_ADD added, no row of the result.)
bool scs_p_SameAsSeen(const ScsCursorCtx *x, int32_t bookmark, bool added, const Dataset *vals,
                      int32_t row);
// Reads the compared values of the rows whose keys rk holds again and
// remembers them as read (bookmarks[q]: the bookmark of key row q), after
// the rows were fetched by bookmark (`shown`: the rows the fetch read, row
// q that of key row q; one whose values read differ changed in between and
// is remembered so: a change of it by bookmark is in conflict).
void scs_p_RememberRows(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                        const Dataset *shown);
// For what a change left (change_left.h): whether the cursor's changes
// compare values (concurrency by values, with a column to compare); row
// r of `got` (-1: the row is gone) becomes the values change row q (named
// by bookmark: bookmarks[q]; else a rowset row) is held to next, by
// bookmark and in the rowset; row q keeps no values (its next change is in
// conflict until it is read again, by bookmark too); the column of the
// values read that the condition of compared column i compares.
bool scs_p_ComparesValues(const ScsRequest *scs);
int32_t scs_p_TakeChangedValues(ScsRequest *scs, const int32_t *bookmarks, int32_t q, Dataset *got,
                                int32_t r);
void scs_p_ForgetValues(ScsRequest *scs, const int32_t *bookmarks, int32_t q);
uint16_t scs_p_ConditionColumn(const ScsCursorCtx *x, uint32_t i);
