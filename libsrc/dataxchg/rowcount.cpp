/*
 * Fetches the row count through the statement's operation table as a 32-bit option value; without
 * a table it fails before calling the agent.
 */
#include "dataxchg/rowcount.h"

#include "core/errors.h"
#include "core/objects.h"

int32_t StmtGetRowCount(Stmt *stmt, SQLLEN *out) {
  if (!stmt || !DRV_OpsOrNull(stmt->optable)) return E_GENERAL;
  int32_t value = 0;
  uint16_t len = 0;
  int32_t rc = AgentCall(stmt->optable, &DRV_OpTable::DRV_GetOption, stmt->agent_stmt,
                         DRV_OPT_ROW_COUNT, &value, sizeof value, &len);
  if (rc != 0) return rc;
  if (out) *out = value;
  return 0;
}
