// The agent's XA branch operations (slots 55 to 64): a MySQL connection
// driven as an X/Open XA resource manager through MySQL's XA statements.
// Results are X/Open XA codes; no diagnostic messages are filed.
#pragma once

#include <cstdint>
#include <string>

#include "drv_mys/drv_optable.h"

struct xid_t;

int32_t DRV_XaClose(DRV_Handle conn, const char *info, int32_t rmid, int32_t flags);
int32_t DRV_XaCommit(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags);
int32_t DRV_XaComplete(DRV_Handle conn, int32_t *handle, int32_t *retval, int32_t rmid,
                       int32_t flags);
int32_t DRV_XaEnd(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags);
int32_t DRV_XaForget(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags);
int32_t DRV_XaOpen(DRV_Handle conn, int32_t enable, const char *info, int32_t rmid, int32_t flags);
int32_t DRV_XaPrepare(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags);
int32_t DRV_XaRecover(DRV_Handle conn, xid_t *xids, int32_t count, int32_t rmid, int32_t flags);
int32_t DRV_XaRollback(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags);
int32_t DRV_XaStart(DRV_Handle conn, xid_t *xid, int32_t rmid, int32_t flags);

// Fills the ten XA slots of the agent's table.
void mys_xa_fill_optable(DRV_OpTable *t);

// True for an XID the server takes: gtrid of 1 to 64 bytes, bqual of 0 to
// 64, a format id from 0 to 2^31-1 (-1, the null XID, included out).
bool mys_xid_valid(const xid_t *xid);
// The XID as the XA statements write it: gtrid and bqual as hexadecimal
// literals ('' for an empty bqual) and the format id in eight hexadecimal
// digits, e.g. "0x6162,0x63,0x00000001". Empty for an invalid XID.
std::string mys_xid_to_sql(const xid_t *xid);
// The XA statement of a slot with its XID and flag suffix ("XA START
// 0x61,'',0x00000001 JOIN"); empty for an invalid XID.
enum MysXaVerb { MYS_XA_START, MYS_XA_END, MYS_XA_PREPARE, MYS_XA_COMMIT, MYS_XA_ROLLBACK };
std::string mys_xa_statement(MysXaVerb verb, const xid_t *xid, int32_t flags);
// The XA code of a server error number.
int32_t mys_xa_error(uint32_t server_error);
