// The agent's parameter describer (see m-descparam.h).
#include "drv_mys/m-descparam.h"

#include <cstdlib>

#include "drv_mys/m-conn.h"
#include "drv_mys/m-req.h"
#include "scrs/sql_params.h"
#include "util/coldesc.h"
#include "util/errcodes.h"
#include "util/ulog.h"

namespace {

// Copies what a parameter takes from a probe column; the parameter keeps
// its own name and strings.
void copy_description(ColDesc *param, const ColDesc *col) {
  param->native_type = col->native_type;
  param->sql_type = col->sql_type;
  param->display_size = col->display_size;
  param->ds_type = col->ds_type;
  param->ds_size = col->ds_size;
  param->precision = col->precision;
  param->scale = col->scale;
  param->octet_length = col->octet_length;
  param->flags = (param->flags & ~COLDESC_NULLABLE_MASK) | (col->flags & COLDESC_NULLABLE_MASK);
}

// Runs the probes on a temporary request and copies their columns into the
// request's parameter descriptions.
int32_t run_probes(MysRequest *r, const SCR_PARAMINFO &info) {
  DRV_Handle tmp = 0;
  int32_t rc = DRV_AllocStmt(r->scs.agent_conn, &tmp);
  if (rc) return rc;
  if (MysRequest *t = mys_req_lookup(tmp)) t->internal = 1;
  uint16_t p = 0;
  for (int32_t i = 0; i < info.probe_count && !rc; ++i) {
    rc = DRV_Prepare(tmp, info.probes[i]);
    uint16_t n = 0;
    ColDesc *cols = nullptr;
    if (!rc) rc = DRV_DescribeColumns(tmp, &n, &cols);
    if (rc) break;
    for (uint16_t c = 0; c < n && p < r->nparams; ++c) {
      if (info.value_map) {
        // One map character per probe column; columns past the map (a
        // table wider than the VALUES list) describe nothing.
        size_t len = 0;
        while (info.value_map[len]) ++len;
        if (c >= len || info.value_map[c] != '?') continue;
      }
      copy_description(&r->pdescs[p++], &cols[c]);
    }
    coldesc_free(cols, n);
  }
  DRV_FreeStmt(tmp);
  return rc;
}

}  // namespace

int32_t mys_describe_params(MysRequest *r) {
  if (!(r->h.flags & MYSREQ_PREPARED)) {
    ulog_print(ULOG_WARNING, __FILE__, __LINE__, "execute without prior prepare");
    return E_SEQUENCE;
  }
  if (r->h.flags & MYSREQ_RESULT_OPEN) {
    ulog_print(ULOG_WARNING, __FILE__, __LINE__, "Describe params work only before Execute");
    return 0;
  }
  if (!r->nparams || !r->pdescs) return 0;
  SCR_PARAMINFO info;
  SCR_ParamInfoInit(&info, "NULL");
  int32_t rc = 0;
  if (SCR_AnalyseParams(&info, r->ps.source ? r->ps.source : "") == 0 &&
      (info.value_map || info.item_total == int32_t(r->nparams))) {
    rc = run_probes(r, info);
  }
  SCR_ParamInfoFree(&info);
  if (!rc) r->params_described = 1;
  return rc;
}
