// SQLDescribeParam (see api_descparam.h).
#include "core/api_descparam.h"

#include "core/errors.h"
#include "util/coldesc.h"

namespace {

constexpr uint32_t kAutoDescribeParams = DRV_OPT_STMT_ATTR + SQL_ATTR_ENABLE_AUTO_IPD;

// Asks the agent to describe the markers and takes its new descriptions;
// any failure keeps the descriptions of the preparation.
void load_param_descs(Stmt *stmt) {
  const DRV_OpTable *ops = DRV_OpsOrNull(stmt->optable);
  if (!AgentHas(ops, &DRV_OpTable::DRV_DescribeParams)) return;
  const int32_t on = 1;
  if (AgentCall(ops, &DRV_OpTable::DRV_SetOption, stmt->agent_stmt, kAutoDescribeParams, &on) != 0)
    return;
  uint16_t count = 0;
  ColDesc *descs = nullptr;
  if (AgentCall(ops, &DRV_OpTable::DRV_DescribeParams, stmt->agent_stmt, &count, &descs) != 0)
    return;
  coldesc_free(stmt->param_descs, stmt->param_count);
  stmt->param_descs = descs;
  stmt->param_count = count;
}

}  // namespace

ColDesc *StmtGetParamDesc(Stmt *stmt, int n) {
  if (n <= 0 || n > stmt->param_count) {
    stmt->error = E_BAD_PARAM_NUMBER;
    return nullptr;
  }
  if (!stmt->params_described && (stmt->flags & STMT_PREPARED) &&
      !(stmt->flags & STMT_RESULT_OPEN)) {
    load_param_descs(stmt);
  }
  stmt->params_described = 1;
  if (n > stmt->param_count || !stmt->param_descs) {
    stmt->error = E_BAD_PARAM_NUMBER;
    return nullptr;
  }
  return &stmt->param_descs[n - 1];
}

SQLRETURN API_DescribeParam(Stmt *stmt, SQLUSMALLINT number, SQLSMALLINT *type, SQLULEN *size,
                            SQLSMALLINT *digits, SQLSMALLINT *nullable) {
  const ColDesc *d = StmtGetParamDesc(stmt, number);
  if (!d) return SQL_ERROR;
  if (type) *type = SQLSMALLINT(d->sql_type);
  if (size) *size = SQLULEN(d->precision);
  if (digits) *digits = d->scale;
  // Only the nullability bits: the rest of the flag word is no ODBC value.
  if (nullable) *nullable = SQLSMALLINT(d->flags & COLDESC_NULLABLE_MASK);
  return SQL_SUCCESS;
}
