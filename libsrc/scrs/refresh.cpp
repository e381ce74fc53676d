// Rows read again from the server (see refresh.h).
#include "scrs/refresh.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "scrs/conc_values.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/positioned.h"
#include "scrs/row_versions.h"
#include "util/dataset.h"
#include "util/utalloc.h"

// The values a keyset-driven or mixed cursor delivered: per row of the
// keyset (keyset-driven), or per key (mixed), a digest of the row's values
// (row_digest); 0 for a row not delivered yet.
struct ScsSeenRows {
  std::vector<uint64_t> by_row;
  std::unordered_map<uint64_t, uint64_t> by_key;
};

namespace {

// A mixed cursor keeps the values of this many windows' rows before it
// forgets the rows outside its current window.
constexpr size_t kWindowsKept = 4;

bool keyed(const ScsRequest *s) {
  const ScsCursorCtx *x = s->cursor;
  return x && x->sql.type == SCS_KIND_SELECT && x->ksd && x->ksd->keycols &&
         x->ksd->keycols->count > 0;
}

uint64_t first_bytes(const unsigned char d[16]) {
  uint64_t v;
  memcpy(&v, d, sizeof v);
  return v | 1;  // never 0, which stands for "not delivered"
}

// A 64-bit digest of the values of row `row` (each cell NULL or its
// bytes with their length), never 0. Only compared with the digests of the
// same row read again, in this process: no checksum that outlives it, so a
// fast mix of 8 bytes at a time.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 32);
}

uint64_t row_digest(const Dataset *rows, int32_t row) {
  uint64_t h = 0x243F6A8885A308D3ull;
  for (uint16_t c = 0; c < rows->columns; c++) {
    const void *value = nullptr;
    size_t len = 0;
    if (ds_cell_view(rows, row, c, &value, &len) != 0) continue;
    const bool null = rows->column[c].indicators[row] == DS_NULL_IND;
    h = mix(h, null ? 0 : (uint64_t(len) << 1) | 1);
    const unsigned char *p = static_cast<const unsigned char *>(value);
    for (; len >= 8; p += 8, len -= 8) {
      uint64_t w;
      memcpy(&w, p, 8);
      h = mix(h, w);
    }
    if (len) {
      uint64_t w = 0;
      memcpy(&w, p, len);
      h = mix(h, w);
    }
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h | 1;  // never 0, which stands for "not delivered"
}

// The digest of key row `row` of `keys`.
uint64_t key_digest(const ScsRequest *scs, const Dataset *keys, int32_t row) {
  unsigned char d[16] = {};
  RVC_KeyDigest(scs, keys, row, d);
  return first_bytes(d);
}

bool mixed(const ScsRequest *s) { return s->cursor_type == SCS_KEYSET && s->keyset_size > 0; }

// Keeps the values of the current window's rows only.
void prune(const ScsRequest *scs, ScsSeenRows *seen) {
  const Dataset *win = scs->cursor->dyn_keys;
  std::unordered_set<uint64_t> in_window;
  for (int32_t r = 0; win && r < win->rows; r++) in_window.insert(key_digest(scs, win, r));
  for (auto it = seen->by_key.begin(); it != seen->by_key.end();)
    it = in_window.count(it->first) ? std::next(it) : seen->by_key.erase(it);
}

uint16_t *new_statuses(int32_t n) {
  uint16_t *s = static_cast<uint16_t *>(ut_calloc(size_t(n > 0 ? n : 1), sizeof(uint16_t)));
  for (int32_t i = 0; s && i < n; i++) s[i] = SQL_ROW_NOROW;
  return s;
}

bool ignored(const Dataset *flags, int32_t row) {
  return flags && flags->columns > 0 && row < flags->rows &&
         flags->column[0].indicators[row] == DS_IGNORE_IND;
}

}  // namespace

bool scs_p_TellsChanges(const ScsRequest *scs) {
  const ScsCursorCtx *x = scs ? scs->cursor : nullptr;
  if (!x || scs->cursor_type != SCS_KEYSET || !keyed(scs)) return false;
  // Row versions tell the changes themselves.
  return !(scs_p_KeepsVersions(scs) && x->rvc);
}

int32_t scs_p_CheckChanges(ScsRequest *scs, const ScsRowsetKeys &rk, int32_t q0,
                           const Dataset *rows, int16_t *status, int32_t n) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!x || !rows || !status || !scs_p_TellsChanges(scs)) return 0;
  if (!x->seen) {
    x->seen = new (std::nothrow) ScsSeenRows;
    if (!x->seen) return E_NO_MEMORY;
  }
  ScsSeenRows *seen = x->seen;
  const bool by_key = mixed(scs);
  try {
    if (!by_key && seen->by_row.size() < size_t(x->ksd->nstatus))
      seen->by_row.resize(size_t(x->ksd->nstatus), 0);
    if (by_key) seen->by_key.reserve(seen->by_key.size() + size_t(n > 0 ? n : 0));
  } catch (const std::bad_alloc &) {
    return E_NO_MEMORY;
  }
  for (int32_t j = 0; j < n && j < rows->rows; j++) {
    if (status[j] != SQL_ROW_SUCCESS && status[j] != SQL_ROW_UPDATED) continue;
    const int32_t q = q0 + j;
    if (q < 0 || q >= rk.n) continue;
    const uint64_t now = row_digest(rows, j);
    uint64_t *kept = nullptr;
    if (by_key) {
      kept = &seen->by_key[key_digest(scs, rk.keys, rk.first + q)];
    } else {
      const int64_t index = int64_t(scs->first_row) - 1 + q;
      if (index < 0 || size_t(index) >= seen->by_row.size()) continue;
      kept = &seen->by_row[size_t(index)];
    }
    if (*kept && *kept != now && status[j] == SQL_ROW_SUCCESS) status[j] = SQL_ROW_UPDATED;
    *kept = now;
  }
  const size_t window = size_t(scs->keyset_size > 0 ? scs->keyset_size : 1);
  if (by_key && seen->by_key.size() > kWindowsKept * window) prune(scs, seen);
  return 0;
}

void scs_p_ForgetChanges(ScsCursorCtx *x) {
  if (!x) return;
  delete x->seen;
  x->seen = nullptr;
}

int32_t scs_p_RefreshRows(ScsRequest *scs, int32_t row, uint16_t **statuses, int32_t *count,
                          Dataset *rows) {
  ScsCursorCtx *x = scs_ctx(scs);
  if (!statuses || !count || !rows) return E_INVALID_ARG;
  *statuses = nullptr;
  *count = 0;
  if (!x || !keyed(scs) || (scs->cursor_type != SCS_KEYSET && scs->cursor_type != SCS_DYNAMIC))
    return E_NOT_CAPABLE;
  ScsRowsetKeys rk{};
  if (!scs_p_RowsetKeys(scs, x->fetched_rows, &rk)) return E_CURSOR_STATE;
  const bool all = row == SCS_POS_ALL;
  if (!all && (row < 1 || row > rk.n)) return E_BAD_ROW;
  const int32_t q0 = all ? 0 : row - 1;
  const int32_t n = all ? rk.n : 1;
  const int32_t len = all ? (x->fetched_rows > n ? x->fetched_rows : n) : 1;
  RowBlock *fresh = nullptr;
  int32_t rc = RowBlockNew(&fresh, n);
  int32_t found = 0;
  if (rc == 0)
    rc = KS_ReadRowsByKeys(scs, rk.keys, KS_KeyCount(x), rk.first + q0, n, fresh, &found);
  uint16_t *st = rc == 0 ? new_statuses(len) : nullptr;
  if (rc == 0 && !st) rc = E_NO_MEMORY;
  std::vector<int32_t> present;
  for (int32_t j = 0; rc == 0 && j < n; j++) {
    const int32_t q = q0 + j;
    int16_t *kst = rk.status ? &rk.status[q] : nullptr;
    if (ignored(rows, all ? q : 0)) {
      // Left alone: its status as it was, nothing kept changes.
      fresh->status[j] = SQL_ROW_NOROW;
      st[all ? q : 0] = uint16_t(kst ? *kst : SQL_ROW_SUCCESS);
      continue;
    }
    // A row the cursor knew deleted stays so.
    if (kst && *kst == SQL_ROW_DELETED) fresh->status[j] = SQL_ROW_DELETED;
    if (fresh->status[j] == SQL_ROW_DELETED) {
      if (kst) *kst = SQL_ROW_DELETED;
      continue;
    }
    // Read again: what it was updated or failed with is told no more.
    if (kst) *kst = SQL_ROW_SUCCESS;
    present.push_back(q);
  }
  // The versions and values kept for the rows read.
  if (rc == 0 && scs_p_KeepsVersions(scs) && x->rvc)
    rc = RVC_CheckVersions(scs, rk.keys, rk.first + q0, fresh->rows, fresh->status, n);
  if (rc == 0) rc = scs_p_CheckChanges(scs, rk, q0, fresh->rows, fresh->status, n);
  if (rc == 0 && !present.empty() && scs->concurrency == SQL_CONCUR_VALUES && x->tblcols)
    rc = scs_p_RefreshOptConcVals(scs, present, fresh->rows, q0);
  if (rc == 0) {
    for (int32_t j = 0; j < n; j++)
      if (fresh->status[j] != SQL_ROW_NOROW) st[all ? q0 + j : 0] = uint16_t(fresh->status[j]);
    ds_release(rows);
    *rows = *fresh->rows;
    *fresh->rows = Dataset{};
    *statuses = st;
    *count = len;
    st = nullptr;
  }
  free(st);
  RowBlockFree(&fresh);
  if (rc) scs_p_CollectErrors(scs);
  return rc;
}
