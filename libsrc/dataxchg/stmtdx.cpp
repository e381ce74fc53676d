// The statement bookkeeping of data exchange (see stmtdx.h).
#include "dataxchg/stmtdx.h"

#include <cstdlib>
#include <cstring>

#include "core/api_stmtattr.h"
#include "core/descr.h"
#include "core/errors.h"
#include "core/objects.h"
#include "core/stmt.h"
#include "dataxchg/describe.h"
#include "dataxchg/fetch.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/htab.h"
#include "util/paramkind.h"

namespace {

// Hidden parameter columns of a procedure call's result.
bool hidden_column(const ColDesc &d) { return coldesc_param_kind(&d) != PARAM_KIND_NONE; }

// The pointer is cleared with the table, so a later drop or keep_attrs never sees a freed one.
void drop_attrs(Stmt *stmt) {
  attr_table_free(stmt->attrs);
  stmt->attrs = nullptr;
}

// Takes the agent's attribute list into the statement's table; 0 or 16.
int32_t keep_attrs(Stmt *stmt, uint16_t count, AttrValue *list) {
  // The old table goes first, even when the agent sends no list: attributes of an earlier result
  // must not stay beside new descriptions.
  drop_attrs(stmt);
  if (!list) return 0;
  stmt->attrs = attr_table_take(list, count);
  return stmt->attrs ? 0 : E_NO_MEMORY;
}

}  // namespace

int32_t StmtFreeRowBlock(Stmt *stmt) {
  ds_release(&stmt->rows);
  stmt->next_row = 0;
  SCS_FreeRowBlock(&stmt->scs);
  // A value read in pieces ends with its rows.
  LongDataClear(&stmt->gds);
  GetDataStateReset(&stmt->gds);
  return 0;
}

// Each description array is freed with its count before both are reset, as coldesc_free needs the
// length. The null col_descs is also what makes the next StmtDescribeCols ask the agent again.
int32_t StmtFreeResults(Stmt *stmt) {
  StmtFreeRowBlock(stmt);
  coldesc_free(stmt->col_descs, stmt->col_count);
  stmt->col_descs = nullptr;
  stmt->col_count = 0;
  coldesc_free(stmt->param_descs, stmt->param_count);
  stmt->param_descs = nullptr;
  stmt->param_count = 0;
  stmt->params_described = 0;
  std::free(stmt->param_set_of);
  stmt->param_set_of = nullptr;
  stmt->param_set_rows = stmt->param_set_next = 0;
  stmt->param_refused = {};
  return 0;
}

ColDesc *StmtDescribeCols(Stmt *stmt) {
  // Only a result with columns is kept. After a failure or a count of 0 col_descs stays null, so
  // the next call asks the agent anew.
  if (stmt->col_descs) return stmt->col_descs;
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  if (!ops) {
    stmt->error = E_GENERAL;
    return nullptr;
  }
  uint16_t count = 0;
  ColDesc *descs = nullptr;
  int32_t rc;
  if (stmt->conn->cn_hasDescribeEx && AgentHas(ops, &DRV_OpTable::DRV_DescribeColumnsEx)) {
    uint16_t nattr = 0;
    void *attrs = nullptr;
    rc = AgentCall(ops, &DRV_OpTable::DRV_DescribeColumnsEx, stmt->agent_stmt, &count, &nattr,
                   &descs, &attrs);
    if (rc == 0) {
      rc = keep_attrs(stmt, nattr, static_cast<AttrValue *>(attrs));
      if (rc) {
        // The descriptions are not on the statement yet, so StmtFreeResults would not find them
        // and they are freed here.
        coldesc_free(descs, count);
        stmt->error = rc;
        return nullptr;
      }
    }
  } else {
    rc = AgentCall(ops, &DRV_OpTable::DRV_DescribeColumns, stmt->agent_stmt, &count, &descs);
  }
  if (rc != 0) {
    StmtGetServerErrors(stmt);
    // Set after the messages are gathered, so the agent's code is what the error word ends with.
    stmt->error = rc;
    return nullptr;
  }
  // No columns is not an error: the error word is left as it was, so a caller that tells the two
  // apart clears it first, as StmtNumResultCols does.
  if (count == 0) {
    coldesc_free(descs, 0);
    return nullptr;
  }
  stmt->col_descs = descs;
  stmt->col_count = count;
  // Rows per block: the cells of a block stay near 64 KiB, bounded by the
  // connection's fetch-block size (FBS), and never below one row.
  int32_t fbs = stmt->conn->cn_fetchSize;
  // A negative fetch size is passed as 0, since the cast alone would turn -1 into 4294967295.
  stmt->block_rows = BlockRowCount(RowsPerBlock(descs, count), fbs < 0 ? 0 : uint32_t(fbs));
  return descs;
}

ColDesc *StmtGetColDesc(Stmt *stmt, int n) {
  ColDesc *d = StmtDescribeCols(stmt);
  // With 3 columns, n = 3 answers d[2] and n = 4 falls through to the error.
  if (n >= 1 && d && n <= stmt->col_count) return &d[n - 1];
  if (n == 0 && stmt->scs.use_bookmarks) {
    // One record per thread, rewritten by the next request for column 0 on that thread; the caller
    // must not free it.
    static thread_local ColDesc bookmark;
    std::memset(&bookmark, 0, sizeof bookmark);
    std::strcpy(bookmark.name, "BOOKMARK");
    bookmark.sql_type = SQL_CHAR;
    bookmark.precision = 8;
    bookmark.display_size = 8;
    return &bookmark;
  }
  stmt->error = E_BAD_COLUMN_NUMBER;
  return nullptr;
}

int32_t StmtNumParams(Stmt *stmt, SQLSMALLINT *count) {
  if (stmt->state != STMT_ACTIVE) return E_SEQUENCE;
  if (count) *count = SQLSMALLINT(stmt->param_count);
  return 0;
}

int32_t StmtNumResultCols(Stmt *stmt, SQLSMALLINT *count) {
  if (stmt->state != STMT_ACTIVE) return E_SEQUENCE;
  if (!count) return 0;
  // Cleared so that a null answer with 0 still here means a result without columns, which is a
  // success with count 0.
  stmt->error = 0;
  ColDesc *d = StmtDescribeCols(stmt);
  if (!d) {
    *count = 0;
    return stmt->error;
  }
  int n = 0;
  // Hidden columns are left out of the count but keep their place in col_descs: 5 descriptions
  // with 2 hidden answer 3, while StmtGetColDesc still takes n up to 5.
  for (uint16_t i = 0; i < stmt->col_count; ++i)
    if (!hidden_column(d[i])) ++n;
  *count = SQLSMALLINT(n);
  return 0;
}

int32_t StmtSetParamsetSize(Stmt *stmt, uint64_t size, SQLULEN *processed) {
  if (!stmt->conn->cn_hasParamOp) return size == 1 ? 0 : E_NOT_SUPPORTED;
  if (size == 0) return E_BAD_ROW;
  // Checked on the 64-bit value, before the cast below could turn 4294967297 into 1. A refused
  // size leaves the earlier size and pointer in force.
  if (size > kStmtValueMax) return E_BAD_ATTR_VALUE;
  stmt->paramset_size = uint32_t(size);
  stmt->params_processed = processed;
  return 0;
}
