// Bookmarks of the rows SQL_ADD adds through a keyset-driven or static
// cursor, when the application asks for them (SQLBulkOperations with the
// bookmark column bound, DRV_OPT_NAME_ADDED_ROWS). The rows named are
// numbered past the result's rows, in the order they are named (the first
// of a result's has bookmark row count + 1), and each bookmark names its
// row by its key: in later operations by bookmark, in SQL_FETCH_BOOKMARK,
// and in the positioned operations of a rowset fetched so. The cursor does
// not scroll to them otherwise: its row count, its last rowset and the
// row numbers of its result stay the result's (the SQLGetInfo answers
// tell no additions).
//
// A row is named by its key as stored, looked up after the add with the
// cursor's own statement, which places a row only when the key read back
// compares equal to the key sought and the cursor's statement selects it:
// a key column the server generates (AUTO_INCREMENT) by the insert id the
// server reported for the row (the value it stored there, generated or
// given), any other by the value the application gave (its text as read
// back), and that only where the server says the table stores the key
// values an INSERT gives: no trigger runs before an insert on it (which may
// set any value of the row, its key among them), no key column is one the
// server computes, and it is no view. An INSERT that succeeded then holds
// its row at that key, and the row found there is the row added, whatever
// the server made of its other values (converted, rounded, spelled its own
// way). Asked once per result (information_schema.TRIGGERS and COLUMNS); a
// table that has such a trigger, or that the server does not answer
// about, names its added rows by the insert id alone. A row the lookup
// does not find so (its key stored otherwise than given: converted, cut,
// padded; no key among the values; a row the statement does not select),
// a row of a table that keeps no given key and has no insert id, and a
// row whose add failed, have bookmark 0,
// which names no row. The rows of a call are read back by one lookup (one
// per kind of key, when some rows' keys are the server's insert ids and
// others given), on a request of the cursor's own where it stays prepared
// (again only for another number of rows, or another statement): the
// cursor's select list, under concurrency by values the compared values,
// and the keys. The cursor remembers each row named as it read it back:
// under concurrency by values its compared values, under row versions its
// version, a static cursor the row itself (its rows never change), so that
// a later change by its bookmark finds a row another connection changed or
// deleted meanwhile in conflict or gone.
#pragma once

#include <cstdint>
#include <vector>

struct Dataset;
struct DRV_AddedBookmarks;
struct RowBlock;
struct ScsRequest;
struct ScsCursorCtx;
struct ScsRowsetKeys;

// Whether the request's SQL_ADDs name their rows (DRV_OPT_NAME_ADDED_ROWS,
// set before each).
void scs_p_NameAdds(ScsRequest *scs, bool on);
bool scs_p_NamesAdds(const ScsRequest *scs);

// Names the rows of the SQL_ADD just made: `values` and `columns` its
// values (row l of the call in row l), st[l] each row's status
// (SQL_ROW_ADDED for a row added, SQL_ROW_NOROW for one not sent), ids[l]
// the insert id the server answered for row l. Each row's bookmark (0 for
// none, -1 for a row not sent) is kept for scs_p_AddedBookmarks. Reading
// the rows back is part of the call's work but not of its answer: a
// failure of it leaves the rows without bookmarks (0) and no message; with
// `read` false (the call ended with the transaction or the connection)
// nothing is read and no row has one.
void scs_p_NameAddedRows(ScsRequest *scs, const Dataset *values, const uint16_t *columns,
                         uint16_t ncols, const uint16_t *st, int32_t n,
                         const std::vector<uint64_t> &ids, bool read);
// The bookmarks the request's last SQL_ADD gave its rows (none when it
// named none).
void scs_p_AddedBookmarks(ScsRequest *scs, DRV_AddedBookmarks *out);
// Forgets the rows added: with the result (kRows; the look-up that reads
// them back stays prepared for the cursor), with the statement (kStatement:
// the look-up is prepared anew), or all of it with the cursor (kAll: its
// request freed).
enum class AddedForget { kRows, kStatement, kAll };
void scs_p_ForgetAddedRows(ScsCursorCtx *x, AddedForget what = AddedForget::kRows);

// Reads rows back by their keys (rows first .. first + n - 1 of `keys`,
// the cursor's key columns first) in one look-up on the request of the
// cursor's own that reads added rows back, prepared there once for that
// many rows: the cursor's select list, under concurrency by values the
// compared values (scs_p_ComparedList), then the keys; the columns of *got
// in that order, place[j] the row of *got that holds key j (-1: none),
// *found the keys found. Also the reading of what an UPDATE through the
// cursor wrote where nothing keeps another connection's change out of the
// row (conc_values.h, scs_p_KeepWritten). The look-up answers nothing of
// the call it runs for: its messages go. 0, or its failure.
int32_t scs_p_ReadRowsBack(ScsRequest *scs, const Dataset *keys, int32_t first, int32_t n,
                           Dataset *got, std::vector<int32_t> *place, int32_t *found);

// Whether bookmark b names an added row.
bool scs_p_NamesAddedRow(const ScsRequest *scs, int32_t b);
// The key status of an added row of a keyset-driven cursor, null for a
// bookmark that names none.
int16_t *scs_p_AddedStatus(ScsRequest *scs, int32_t b);
// Puts the key row of added row b (keyset-driven) or the row itself
// (static, as read back after its add) into row `at` of *out (the rows
// before it in place); *out, when null, is made first in the shape of
// those rows for `rows` rows (none in them yet; with `at` -1 that alone).
// E_BAD_BOOKMARK for a bookmark that names no added row.
int32_t scs_p_AddedRow(ScsRequest *scs, int32_t b, Dataset **out, int32_t at, int32_t rows);

// The rowset of added rows from bookmark `start` (as many as follow, up to
// the rowset size): a keyset-driven cursor reads them by their keys, a
// static one takes them as they were read back. E_AFTER_END when `start`
// names no added row.
int32_t scs_p_FetchAdded(ScsRequest *scs, RowBlock *rb, int32_t start);
// The key rows of a keyset-driven cursor's rowset of added rows (`rows`
// its size); false when the rowset is none.
bool scs_p_AddedRowsetKeys(ScsRequest *scs, int32_t rows, ScsRowsetKeys *out);
