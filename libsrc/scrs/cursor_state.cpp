// The cursor state and its position arithmetic (see cursor_state.h).
#include "scrs/cursor_state.h"
#include "util/errcodes.h"

#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "scrs/request_view.h"
#include "util/colattr.h"

namespace {

constexpr int16_t kRowNoRow = SQL_ROW_NOROW;
constexpr int16_t kRowError = SQL_ROW_ERROR;

// Fetch orientations.
constexpr uint16_t kNext = SQL_FETCH_NEXT, kFirst = SQL_FETCH_FIRST, kLast = SQL_FETCH_LAST,
                   kPrior = SQL_FETCH_PRIOR, kAbsolute = SQL_FETCH_ABSOLUTE,
                   kRelative = SQL_FETCH_RELATIVE, kBookmark = SQL_FETCH_BOOKMARK;

bool dynamic_or_mixed(const SCS *s) {
  return s->cursor_type == SCS_DYNAMIC || (s->cursor_type == SCS_KEYSET && s->keyset_size > 0);
}

// Keyset-driven over the whole result, or static: the cursors whose rows
// have absolute numbers.
bool numbered(const SCS *s) {
  return (s->cursor_type == SCS_KEYSET && s->keyset_size == 0) || s->cursor_type == SCS_STATIC;
}

bool positioned(const SCS *s) {
  return s->position != SCS_POS_BEFORE && s->position != SCS_POS_AFTER &&
         s->position != SCS_POS_ALL;
}

// The attributes a statement's and a request's record start from.
template <typename Cursor>
void init_attributes(Cursor *c, uint32_t agent_stmt, uint32_t agent_conn, DRV_OpTableRef *optable) {
  c->rowset_size = 1;
  c->keyset_size = 0;
  c->row_count = -1;
  c->cursor_type = SCS_FORWARD_ONLY;
  c->concurrency = SQL_CONCUR_READ_ONLY;
  c->simulate_cursor = SQL_SC_NON_UNIQUE;
  c->use_bookmarks = SQL_UB_OFF;
  c->retrieve_data = SQL_RD_ON;
  c->coldesc_mode = KOR_COLDESC_TABLE;
  c->base_columns = 0;
  c->base_columns_keys = 0;
  c->position = SCS_POS_BEFORE;
  c->first_row = 0;
  c->agent_stmt = agent_stmt;
  c->agent_conn = agent_conn;
  c->optable = optable;
}

// The position rules, the same on both records.
template <typename Cursor>
int set_position(Cursor *c, int32_t n) {
  if (n == SCS_POS_BEFORE || n == SCS_POS_AFTER) {
    c->first_row = n;
    c->position = n;
    return 0;
  }
  if (n == SCS_POS_ALL) {
    c->position = n;
    return 0;
  }
  if (n < 0) return E_BAD_ROW;
  if (c->row_count != -1 && n > c->row_count) return E_BAD_ROW;
  c->position = n;
  return 0;
}

}  // namespace

int SCS_InitCursorState(SCS *scs, uint32_t agent_stmt, uint32_t agent_conn,
                        DRV_OpTableRef *optable) {
  init_attributes(scs, agent_stmt, agent_conn, optable);
  return 0;
}

int SCS_InitRequest(ScsRequest *r, uint32_t agent_stmt, uint32_t agent_conn,
                    DRV_OpTableRef *optable) {
  init_attributes(r, agent_stmt, agent_conn, optable);
  r->row_versions = 0;
  return 0;
}

int SCS_InitFromDefaults(SCS *scs, uint32_t agent_stmt, uint32_t agent_conn,
                         DRV_OpTableRef *optable, const SCS *defaults) {
  SCS_InitCursorState(scs, agent_stmt, agent_conn, optable);
  scs->fetch_dir_mask = 0;
  scs->rowset = nullptr;
  scs->row_status = nullptr;
  if (defaults) {
    scs->concurrency = defaults->concurrency;
    scs->cursor_type = defaults->cursor_type;
    scs->keyset_size = defaults->keyset_size;
    scs->retrieve_data = defaults->retrieve_data;
    scs->rowset_size = defaults->rowset_size;
    scs->simulate_cursor = defaults->simulate_cursor;
    scs->use_bookmarks = defaults->use_bookmarks;
  }
  return 0;
}

int SCS_SetPosition(SCS *scs, int32_t n) { return set_position(scs, n); }
int SCS_SetPosition(ScsRequest *r, int32_t n) { return set_position(r, n); }

int SCS_ResetPosition(SCS *scs) {
  scs->row_count = -1;
  return SCS_SetPosition(scs, SCS_POS_BEFORE);
}

int SCS_ResetPosition(ScsRequest *r) {
  r->row_count = -1;
  return SCS_SetPosition(r, SCS_POS_BEFORE);
}

void SCS_FreeRowBlock(SCS *scs) { RowBlockFree(&scs->rowset); }

int32_t SCS_RowsetRows(const SCS *scs) {
  return scs->rowset && scs->rowset->status ? scs->rowset->n : 0;
}

int16_t SCS_RowStatusGet(const RowBlock *rb, int32_t i) {
  if (!rb || !rb->status || i < 1) return kRowError;
  if (i > rb->n) return kRowNoRow;
  return rb->status[i - 1];
}

void SCS_RowStatusSet(RowBlock *rb, int32_t i, int16_t status) {
  if (!rb || !rb->status || i < 1 || i > rb->n) return;
  rb->status[i - 1] = status;
}

namespace {

// The number of row i (0-based) of the rowset: the bookmark of a row of a
// cursor whose rows have numbers.
int row_of(const SCS *scs, uint32_t i, int32_t *out) {
  if (i > static_cast<uint32_t>(scs->rowset_size - 1)) return E_INVALID_ARG;
  // A row beyond the rowset the last fetch made is no row of it, even when
  // the rowset size has been raised since.
  if (scs->rowset && static_cast<int64_t>(i) >= scs->rowset->n) return E_INVALID_ARG;
  if (!positioned(scs)) return E_CURSOR_STATE;
  if (SCS_RowStatusGet(scs->rowset, static_cast<int32_t>(i) + 1) == kRowError)
    return E_CURSOR_POSITION;
  *out = scs->first_row + static_cast<int32_t>(i);
  return 0;
}

}  // namespace

int SCS_RowNumberGet(const SCS *scs, uint32_t i, int32_t *out) {
  if (!out) return E_INVALID_ARG;
  *out = 0;
  if (!numbered(scs)) return 0;
  int rc = row_of(scs, i, out);
  // A row added is no row of the result: its number there is unknown.
  if (rc == 0 && scs->row_count >= 0 && *out > scs->row_count) *out = 0;
  return rc;
}

int SCS_BookmarkGet(const SCS *scs, uint32_t i, int32_t *out) {
  if (!out || i > static_cast<uint32_t>(scs->rowset_size - 1)) return E_INVALID_ARG;
  *out = 0;
  if (!positioned(scs)) return E_CURSOR_STATE;
  if (numbered(scs)) return row_of(scs, i, out);
  return E_NOT_CAPABLE;
}

int SCS_PlaceRowset(int32_t cur_first, int32_t target, int32_t rowset_size, int32_t row_count) {
  if (row_count == -1 && target > cur_first) return SCS_PLACE_UNKNOWN_END;
  if (row_count != -1 && target > row_count) return SCS_PLACE_AFTER;
  // The start is tested before the end: a rowset that overlaps both (a
  // result smaller than a rowset) is read as the first rowset, never from a
  // row number below 1.
  if (static_cast<int64_t>(target) <= 1 - static_cast<int64_t>(rowset_size))
    return SCS_PLACE_BEFORE;
  if (target < 1) return SCS_PLACE_OVER_START;
  if (row_count != -1 &&
      static_cast<int64_t>(target) > static_cast<int64_t>(row_count) - rowset_size + 1)
    return SCS_PLACE_OVER_END;
  return SCS_PLACE_INSIDE;
}

int32_t SCS_RowsetStart(int32_t start, int32_t count, int32_t size, int32_t *first) {
  if (size < 1) size = 1;
  int64_t s;
  if (start > 0)
    s = int64_t(start) - 1;
  else if (start == 0)
    s = int64_t(count) - size > 0 ? int64_t(count) - size : 0;
  else
    s = int64_t(count) + start;
  *first = int32_t(s + 1);
  if (s < 0) return E_BEFORE_START;
  if (s > int64_t(count) - 1) return E_AFTER_END;
  return 0;
}

int SCS_ComputeFirstRow(uint16_t orientation, int32_t offset, int32_t first_row, int32_t row_count,
                        int32_t rowset_size, int32_t saved_rowset_size, int32_t *target) {
  if (first_row == SCS_POS_AFTER) first_row = row_count + 1;
  int32_t t = 0;
  int r = SCS_PLACE_UNKNOWN_END;
  switch (orientation) {
    case kNext:
      t = first_row + saved_rowset_size;
      r = SCS_PlaceRowset(first_row, t, rowset_size, row_count);
      break;
    case kFirst:
      t = 1;
      r = SCS_PLACE_INSIDE;
      break;
    case kLast:
      // The last rowset (0 while the end is not known).
      if (row_count == -1)
        t = 0;
      else
        SCS_RowsetStart(0, row_count, rowset_size, &t);
      r = SCS_PLACE_INSIDE;
      break;
    case kPrior:
      t = first_row - rowset_size;
      r = SCS_PlaceRowset(first_row, t, rowset_size, row_count);
      break;
    case kAbsolute:
      if (offset == 0) {
        t = 0;
        r = SCS_PLACE_BEFORE;
      } else if (offset < 0 && row_count == -1) {
        t = offset;
        r = SCS_PLACE_UNKNOWN_END;
      } else if (offset < 0) {
        t = row_count + offset + 1;
        r = SCS_PlaceRowset(first_row, t, rowset_size, row_count);
        if (r == SCS_PLACE_OVER_START && -static_cast<int64_t>(offset) > rowset_size)
          r = SCS_PLACE_BEFORE;
      } else {
        t = offset;
        r = SCS_PlaceRowset(first_row, t, rowset_size, row_count);
      }
      break;
    case kRelative:
      t = first_row + offset;
      r = SCS_PlaceRowset(first_row, t, rowset_size, row_count);
      // A step back past row 1 leaves the result from the first rowset, or
      // when it is longer than a rowset; a shorter one from a later rowset
      // gives the first rowset.
      if (offset < 0 && (r == SCS_PLACE_BEFORE || r == SCS_PLACE_OVER_START))
        r = first_row == 1 || -static_cast<int64_t>(offset) > rowset_size ? SCS_PLACE_BEFORE
                                                                          : SCS_PLACE_OVER_START;
      break;
    default:
      t = 0;
      r = SCS_PLACE_UNKNOWN_END;
      break;
  }
  *target = t;
  return r;
}

ScsScrollPlan SCS_PlanScroll(SCS *scs, uint16_t orientation, int32_t offset) {
  ScsScrollPlan plan{0, orientation, 0, 0};
  if (scs->cursor_type == SCS_FORWARD_ONLY && orientation != kNext) {
    plan.rc = E_BAD_FETCH_TYPE;
    return plan;
  }
  // SQL_FETCH_NEXT (1) .. SQL_FETCH_BOOKMARK (8): bit n - 1 of the mask each.
  if (orientation < SQL_FETCH_NEXT || orientation > SQL_FETCH_BOOKMARK ||
      !(scs->fetch_dir_mask & (1u << (orientation - 1)))) {
    plan.rc = E_BAD_FETCH_TYPE;
    return plan;
  }
  if (scs->first_row == SCS_FIRST_UNKNOWN && numbered(scs) && orientation != kFirst &&
      orientation != kLast && orientation != kAbsolute && orientation != kBookmark) {
    plan.rc = E_BAD_FETCH_TYPE;
    return plan;
  }

  bool dynmix = dynamic_or_mixed(scs);
  uint16_t o = orientation;
  if (o == kNext && scs->position == SCS_POS_BEFORE) o = kFirst;
  // PRIOR from after the end is the last rowset; when the whole result is
  // shorter than a rowset, that is the first rowset in place of one that
  // would begin before it.
  if (o == kPrior && scs->position == SCS_POS_AFTER) {
    o = kLast;
    if (!dynmix && scs->row_count >= 1 && scs->row_count < scs->rowset_size)
      plan.warning = E_BEFORE_FIRST_ROWSET;
  }
  if (o == kRelative) {
    bool after = scs->position == SCS_POS_AFTER;
    bool before = scs->position == SCS_POS_BEFORE;
    if ((after && offset < 0) || (before && offset > 0)) {
      if (dynmix) {
        plan.rc = E_BAD_FETCH_TYPE;
        return plan;
      }
      o = kAbsolute;
    } else if (after || before) {
      // No step leaves either end towards the result but into it: from
      // before the start (0 included) the cursor stays there, from after
      // the end likewise.
      plan.rc = E_NO_DATA_FOUND;
      return plan;
    }
  }
  if (o == kBookmark) {
    if (dynmix) {
      plan.rc = E_BAD_FETCH_TYPE;
      return plan;
    }
    // The bookmark's row plus the offset: before row 1 the cursor stands
    // before the start.
    if (offset <= 0) {
      SCS_SetPosition(scs, SCS_POS_BEFORE);
      plan.rc = E_NO_DATA_FOUND;
      return plan;
    }
    // Past the result's rows: a row SQLBulkOperations(SQL_ADD) added, and
    // the rowset of added rows from it, or none. No placement in the
    // result reaches them: the fetch, which keeps the rows added, tells.
    if (scs->row_count >= 0 && offset > scs->row_count) {
      plan.orientation = kAbsolute;
      plan.row = offset;
      return plan;
    }
    o = kAbsolute;
  }
  if (o == kAbsolute) {
    if (dynmix) {
      plan.rc = E_BAD_FETCH_TYPE;
      return plan;
    }
    if (offset == 0) {
      SCS_SetPosition(scs, SCS_POS_BEFORE);
      plan.rc = E_NO_DATA_FOUND;
      return plan;
    }
  }

  plan.orientation = o;
  if (scs->cursor_type == SCS_FORWARD_ONLY) {
    plan.row = scs->first_row + scs->saved_rowset_size;
  } else if (dynmix) {
    plan.row = offset;
  } else {
    int32_t target = 0;
    int r = SCS_ComputeFirstRow(o, offset, scs->first_row, scs->row_count, scs->rowset_size,
                                scs->saved_rowset_size, &target);
    if (r == SCS_PLACE_BEFORE) {
      SCS_SetPosition(scs, SCS_POS_BEFORE);
      plan.rc = E_NO_DATA_FOUND;
    } else if (r == SCS_PLACE_AFTER) {
      SCS_SetPosition(scs, SCS_POS_AFTER);
      plan.rc = E_NO_DATA_FOUND;
    } else if (r == SCS_PLACE_OVER_START) {
      plan.orientation = kFirst;
      plan.row = 1;
      // A step back that would begin before row 1 says so (01S06); an
      // absolute one from the end does not.
      if (o == kPrior || o == kRelative) plan.warning = E_BEFORE_FIRST_ROWSET;
    } else {
      plan.row = target;
    }
  }
  return plan;
}
