// Support shared by the DTC resource dispenser and the XA switch: one-time
// set-up, the DTC trace (lines in the driver's XA trace file), names of
// HRESULTs and X/Open XA codes for the traces, the agent's ten XA
// operations called through a connection's operation table, and locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drv_mys/drv_optable.h"
#include "platform/winbase.h"
#include "platform/wincom.h"

struct xid_t;

// The module's own HRESULTs.
constexpr HRESULT E_BRW_XACALL_FAIL = HRESULT(0x80044001u);    // an agent XA open or start failed
constexpr HRESULT E_BRW_DSN2HNDL_FAIL = HRESULT(0x80044002u);  // (named only)
constexpr HRESULT E_BRW_XAINFO_FAIL = HRESULT(0x80044006u);    // XaInfo did not fit

// Once per process: opens the DTC trace and fills the XA switch. 0; later
// calls answer 0 at once.
int32_t OTI_Initialize();

// Trace. OTI_Trace writes one printf-style line (the text carries its own
// line end) behind "[thread id] ", cut to 2047 characters; nothing while the
// trace is off. OTI_TraceOn tells callers whether to format at all.
void OTI_TraceOpen();
bool OTI_TraceOn();
void OTI_Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Trace the result and answer it unchanged.
HRESULT OTI_TraceHResult(HRESULT hr);
uint32_t OTI_TraceResult(uint32_t value);
const char *OTI_HResultName(HRESULT hr);
const char *xa_ret_name(int code);

// The agent's XA operations through the holder's table (and so through
// the worker routing); X/Open results unchanged, XAER_RMERR for an empty
// slot.
int32_t OTI_XaOpen(const DRV_OpTableRef *ops, DRV_Handle conn, int32_t enable, const char *info,
                   int32_t rmid, int32_t flags);
int32_t OTI_XaClose(const DRV_OpTableRef *ops, DRV_Handle conn, const char *info, int32_t rmid,
                    int32_t flags);
int32_t OTI_XaStart(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                    int32_t flags);
int32_t OTI_XaEnd(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                  int32_t flags);
int32_t OTI_XaPrepare(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                      int32_t flags);
int32_t OTI_XaCommit(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                     int32_t flags);
int32_t OTI_XaRollback(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                       int32_t flags);
int32_t OTI_XaForget(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                     int32_t flags);
int32_t OTI_XaRecover(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xids, int32_t count,
                      int32_t rmid, int32_t flags);
// Passes the slot a copy of *handle and stores the slot's result value
// through retval; the caller's handle is left as it was.
int32_t OTI_XaComplete(const DRV_OpTableRef *ops, DRV_Handle conn, int32_t *handle, int32_t *retval,
                       int32_t rmid, int32_t flags);

// A critical section held for a scope.
class CScopedLock {
 public:
  explicit CScopedLock(CRITICAL_SECTION *cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~CScopedLock() { LeaveCriticalSection(cs_); }
  CScopedLock(const CScopedLock &) = delete;
  CScopedLock &operator=(const CScopedLock &) = delete;

 private:
  CRITICAL_SECTION *cs_;
};

// Fills the XA switch record (xa_switch.cpp): 1.
int xa_switch_fill();
// The data source's XaInfo value from odbc.ini into out (size bytes,
// cleared first): true, or false when the value does not fit. A data source
// without one gives an empty text.
bool xa_get_xainfo(const char *dsn, char *out, size_t size);
