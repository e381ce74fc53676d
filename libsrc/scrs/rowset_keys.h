// What the changes through a cursor name their rows by: the table they
// change and the key rows of the cursor's current rowset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Dataset;
struct ScsRequest;
struct ScsCursorCtx;

// The table a generated UPDATE, DELETE or INSERT changes: the first table
// of the cursor's statement, its database in front when the statement named
// one, each name quoted with the connection's quote character (bulk.cpp).
std::string scs_p_TargetTable(const ScsCursorCtx *x);

// The key rows of the current rowset: the rowset's row q has key row
// first + q of `keys` (q < n); `status` (null for dynamic cursors, which
// keep none) holds the key status of rowset row q at status[q].
struct ScsRowsetKeys {
  const Dataset *keys;
  int32_t first;
  int32_t n;
  int16_t *status;
};
// The key rows of the cursor's current rowset (implemented with the
// changes, positioned.cpp); `rows` is the size of the rowset fetched.
// False when the cursor has no keyed rowset.
bool scs_p_RowsetKeys(ScsRequest *scs, int32_t rows, ScsRowsetKeys *out);
// The keys of rows `rows` of rk alone, row i of *out that of rows[i] (the
// caller's to free; implemented with what a change left, change_left.cpp).
int32_t scs_p_KeysOfRows(const ScsRowsetKeys &rk, const std::vector<int32_t> &rows, Dataset **out);
