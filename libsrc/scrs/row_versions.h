// Concurrency by row versions (SQL_CONCUR_ROWVER). The cursor library
// keeps the version of every row it delivered in the server table BRWRVC,
// which the driver never creates:
//   HCONN   the server's connection id of the user's connection, 8
//           upper-case hexadecimal digits
//   HCURS   the user's agent statement handle, 8 such digits
//   KEYVER  the MD5 digest of the row's key values, 32 such digits
//   ROWVER  the MD5 digest of the row's values, 32 such digits
// (for example CHAR(8), CHAR(8), CHAR(32), CHAR(32)). Keyed by the server's
// connection id, two connections or processes never share rows, even with
// equal handle values. The statements on it run on an auxiliary connection
// of the cursor's own, so they neither wait for nor join the user's
// transaction; their values travel as parameters.
//
// Every rowset fetch stores the versions of the rows it delivers (a row
// whose version changed since the cursor last delivered it comes back
// SQL_ROW_UPDATED). A positioned or bulk UPDATE or DELETE reads each row
// again first and changes only rows whose version is still the one
// delivered: a row another user changed meanwhile is refused.
#pragma once

#include <cstdint>
#include <vector>

struct Dataset;
struct ScsRequest;
struct ScsRowsetKeys;

// The cursor's auxiliary connection and its statement.
struct RVC {
  uint32_t conn;  // agent connection handle, 0 when none is open
  uint32_t stmt;  // agent statement on it
  char hconn[9];  // HCONN of the cursor's rows
  char hcurs[9];  // HCURS of the cursor's rows
};

// The digest of row `row` of a Dataset over its first `columns` columns:
// every cell takes part, NULL or not, text and long cells included; each
// value is preceded by its length so that no two different rows meet.
// E_GENERAL for a row or column outside the Dataset.
int32_t RVC_RowDigest(const Dataset *ds, int32_t row, uint16_t columns, unsigned char digest[16]);
// The digest of the key in row `row` of `keys` (the cursor's key columns
// first): each value in one form whichever way it travelled (a result read
// as text holds numbers as their digits, one read in binary form as
// numbers; a cursor that seeks its rows reads its keys both ways), by the
// key column's SQL type. E_GENERAL for a row outside the Dataset.
int32_t RVC_KeyDigest(const ScsRequest *scs, const Dataset *keys, int32_t row,
                      unsigned char digest[16]);
// The digest as 32 upper-case hexadecimal digits and a terminator; a text
// of fewer than 33 bytes takes the whole bytes that fit (2 digits each).
// The number of digits written.
int32_t RVC_HexEncode(const unsigned char *bytes, int32_t n, char *text, int32_t size);

// Opens the cursor's auxiliary connection (once per statement) and deletes
// the rows an earlier cursor of the same statement left in BRWRVC. Called
// at the preparation of a cursor with row-version concurrency; a missing
// table fails it with E_ROW_VERSION_TABLE (IM926), the server's message in
// front. With `no_table` given, a server without the table (or without a
// database to hold it) sets *no_table, closes the auxiliary connection
// again and leaves no message: the caller does without row versions.
int32_t RVC_Prepare(ScsRequest *scs, bool *no_table = nullptr);
// Deletes the cursor's rows and closes the auxiliary connection.
void RVC_Free(ScsRequest *scs);

// Stores the versions of the rows of a fetched rowset: row j of `rows`
// has the key in the first k columns of row first + j of `keys`. A row
// whose version changed since it was last delivered gets SQL_ROW_UPDATED
// in status[j]; rows whose status is neither SQL_ROW_SUCCESS nor
// SQL_ROW_UPDATED are left alone.
int32_t RVC_CheckVersions(ScsRequest *scs, const Dataset *keys, int32_t first, const Dataset *rows,
                          int16_t *status, int32_t n);

// Reads the current rowset's rows again and tells for each (same[q]) whether
// its version is still the one delivered (false for a row gone or never
// delivered); `rows`, when given, receives the rows read (row q that of key
// row q; a row gone is an empty row), the caller's to free.
int32_t RVC_Unchanged(ScsRequest *scs, const ScsRowsetKeys &rk, std::vector<bool> *same,
                      Dataset **rows = nullptr);
// Reads the rowset rows `rows` again after the cursor changed them and
// stores their new versions.
int32_t RVC_StoreRows(ScsRequest *scs, const ScsRowsetKeys &rk, const std::vector<int32_t> &rows);
// Stores as the version of the row whose key is row key_row of `keys` the
// version of row `row` of `rows` (the row as the cursor's statement selects
// it), a row the cursor changed and did not read again itself.
int32_t RVC_StoreVersion(ScsRequest *scs, const Dataset *keys, int32_t key_row, const Dataset *rows,
                         int32_t row);
