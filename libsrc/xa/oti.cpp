// Support shared by the DTC resource dispenser and the XA switch (see
// oti.h).
#include "xa/oti.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/trace.h"
#include "xa/xa.h"

namespace {

// Turns true only after the trace and the XA switch are set up. The release store pairs with the
// acquire load in OTI_Initialize, so a thread that reads true without the lock also sees the
// filled switch.
std::atomic<bool> g_initialised{false};
// Raised by OTI_TraceOpen once the XA trace stream has a file, and not lowered again here.
std::atomic<bool> g_trace_on{false};
std::mutex g_init;

}  // namespace

// Double-checked set-up: later calls return on the first atomic load without touching the mutex.
// Threads that arrive during the first call wait on g_init and then leave at the second check, so
// the work runs once.
int32_t OTI_Initialize() {
  if (g_initialised.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> g(g_init);
  // A relaxed load is enough here, because g_init already orders this read after the store of the
  // thread that did the set-up.
  if (g_initialised.load(std::memory_order_relaxed)) return 0;
  // COM's task allocator has no use here: there is no COM runtime to
  // check, so the set-up cannot fail.
  OTI_TraceOpen();
  // Must come before the store below, or a caller on the fast path could use a switch that is not
  // yet filled.
  xa_switch_fill();
  g_initialised.store(true, std::memory_order_release);
  return 0;
}

// Reuses a trace file that is already open and otherwise tries to open one; the second look at the
// stream tells whether that worked. Each successful call writes the heading again, so it is the
// guard in OTI_Initialize that keeps it to one per process.
void OTI_TraceOpen() {
  if (!TraceStreamFile(TRACE_XA)) TraceOpen(TRACE_XA);
  if (!TraceStreamFile(TRACE_XA)) return;  // no trace file configured
  g_trace_on.store(true, std::memory_order_release);
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char started[200];
  strftime(started, sizeof started, "** Started on %a %b %d, %H:%M **\n\n", &tmv);
  TraceWriteXA("** Brantlow OLE Transactions Interface: Trace file **\n");
  TraceWriteXA(started);
}

bool OTI_TraceOn() { return g_trace_on.load(std::memory_order_acquire); }

void OTI_Trace(const char *format, ...) {
  if (!OTI_TraceOn()) return;
  char text[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);  // cut to 2047 and terminated
  va_end(ap);
  // The extra 32 bytes hold the prefix: a 64-bit thread id takes at most 20 characters, plus 3 for
  // the brackets and the space. With 2047 characters of text and the terminator that makes 2071 of
  // 2080, so this step cuts nothing.
  char line[2048 + 32];
  // The zero-width empty string prints nothing, so thread 1234 gives "[1234] " followed directly
  // by the text.
  std::snprintf(line, sizeof line, "[%ld] %*s%s", long(GetCurrentThreadId()), 0, "", text);
  // Written whole under the trace stream's own lock.
  TraceWriteXA(line);
}

HRESULT OTI_TraceHResult(HRESULT hr) {
  if (OTI_TraceOn()) {
    // The sign bit of an HRESULT marks failure, so 0x8004D019 is negative and is written as
    // "0x8004d019(XACT_E_ABORTED)" on a failure line. Going through uint32_t first stops sign
    // extension to 16 digits where long has 64 bits. Zero gets no "0x" from the # flag and appears
    // as "00000000(S_OK)".
    OTI_Trace(hr < 0 ? "Call failure >>>: Returned HRESULT: %#.8lx(%s)\n"
                     : "Call success    : Returned HRESULT: %#.8lx(%s)\n",
              static_cast<unsigned long>(static_cast<uint32_t>(hr)), OTI_HResultName(hr));
  }
  return hr;
}

uint32_t OTI_TraceResult(uint32_t value) {
  if (OTI_TraceOn()) OTI_Trace("Call returned: %lu\n", static_cast<unsigned long>(value));
  return value;
}

const char *OTI_HResultName(HRESULT hr) {
  // Compared as unsigned because the failure codes, from 0x80000000 up, do not fit a signed 32-bit
  // label.
  switch (static_cast<uint32_t>(hr)) {
    case 0x00000000u: return "S_OK";
    case 0x0004D000u: return "XACT_S_ASYNC";
    case 0x0004D002u: return "XACT_S_READONLY";
    case 0x0004D008u: return "XACT_S_ABORTING";
    case 0x0004D009u: return "XACT_S_SINGLEPHASE";
    case 0x80004001u: return "E_NOTIMPL";
    case 0x80004002u: return "E_NOINTERFACE";
    case 0x80004004u: return "E_ABORT";
    case 0x80004005u: return "E_FAIL";
    case 0x8000FFFFu: return "E_UNEXPECTED";
    case 0x80044002u: return "E_BRW_DSN2HNDL_FAIL";
    case 0x8004D001u: return "XACT_E_CANTRETAIN";
    case 0x8004D002u: return "XACT_E_COMMITFAILED";
    case 0x8004D008u: return "XACT_E_ISOLATIONLEVEL";
    case 0x8004D00Bu: return "XACT_E_NOISORETAIN";
    case 0x8004D00Eu: return "XACT_E_NOTRANSACTION";
    case 0x8004D00Fu: return "XACT_E_NOTSUPPORTED";
    case 0x8004D013u: return "XACT_E_XTIONEXISTS";
    case 0x8004D016u: return "XACT_E_INDOUBT";
    case 0x8004D017u: return "XACT_E_NOTIMEOUT";
    case 0x8004D018u: return "XACT_E_ALREADYINPROGRESS";
    case 0x8004D019u: return "XACT_E_ABORTED";
    case 0x8004D01Au: return "XACT_E_LOGFULL";
    case 0x8004D01Bu: return "XACT_E_TMNOTAVAILABLE";
    case 0x8004D01Cu: return "XACT_E_CONNECTION_DOWN";
    case 0x8004D01Du: return "XACT_E_CONNECTION_DENIED";
    case 0x8004D103u: return "XACT_E_NOTSINGLEPHASE";
    case 0x8007000Eu: return "E_OUTOFMEMORY";
    case 0x80070057u: return "E_INVALIDARG";
    default: return "Unknown!";
  }
}

const char *xa_ret_name(int code) {
  switch (code) {
    case XA_OK: return "XA_OK";
    case XA_RDONLY: return "XA_RDONLY";
    case XA_RETRY: return "XA_RETRY";
    case XA_HEURMIX: return "XA_HEURMIX";
    case XA_HEURRB: return "XA_HEURRB";
    case XA_HEURCOM: return "XA_HEURCOM";
    case XA_HEURHAZ: return "XA_HEURHAZ";
    case XA_NOMIGRATE: return "XA_NOMIGRATE";
    case XA_RBROLLBACK: return "XA_RBROLLBACK";
    case XA_RBCOMMFAIL: return "XA_RBCOMMFAIL";
    case XA_RBDEADLOCK: return "XA_RBDEADLOCK";
    case XA_RBINTEGRITY: return "XA_RBINTEGRITY";
    case XA_RBPROTO: return "XA_RBPROTO";
    case XA_RBTIMEOUT: return "XA_RBTIMEOUT";
    case XA_RBTRANSIENT: return "XA_RBTRANSIENT";
    case XAER_ASYNC: return "XAER_ASYNC";
    case XAER_RMERR: return "XAER_RMERR";
    case XAER_NOTA: return "XAER_NOTA";
    case XAER_INVAL: return "XAER_INVAL";
    case XAER_PROTO: return "XAER_PROTO";
    case XAER_RMFAIL: return "XAER_RMFAIL";
    case XAER_DUPID: return "XAER_DUPID";
    case XAER_OUTSIDE: return "XAER_OUTSIDE";
    default: return "Unknown";
  }
}

// Like its siblings below, names its slot by member pointer and leaves the call to AgentXaCall,
// with XAER_RMERR as the fallback result.
int32_t OTI_XaOpen(const DRV_OpTableRef *ops, DRV_Handle conn, int32_t enable, const char *info,
                   int32_t rmid, int32_t flags) {
  return AgentXaCall(XAER_RMERR, ops, &DRV_OpTable::DRV_XaOpen, conn, enable, info, rmid, flags);
}

int32_t OTI_XaClose(const DRV_OpTableRef *ops, DRV_Handle conn, const char *info, int32_t rmid,
                    int32_t flags) {
  return AgentXaCall(XAER_RMERR, ops, &DRV_OpTable::DRV_XaClose, conn, info, rmid, flags);
}

// Start, end, prepare, commit, rollback and forget share one signature. The dispenser's xa()
// helper takes such a function as a pointer, so a changed parameter list here has to be matched
// there.
int32_t OTI_XaStart(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                    int32_t flags) {
  return AgentXaCall(XAER_RMERR, ops, &DRV_OpTable::DRV_XaStart, conn, xid, rmid, flags);
}

int32_t OTI_XaEnd(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                  int32_t flags) {
  return AgentXaCall(XAER_RMERR, ops, &DRV_OpTable::DRV_XaEnd, conn, xid, rmid, flags);
}

// XA_RDONLY is a good outcome as well as XA_OK: the branch changed nothing and needs no commit.
// The dispenser reports it as XACT_S_READONLY.
int32_t OTI_XaPrepare(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                      int32_t flags) {
  return AgentXaCall(XAER_RMERR, ops, &DRV_OpTable::DRV_XaPrepare, conn, xid, rmid, flags);
}

int32_t OTI_XaCommit(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                     int32_t flags) {
  return AgentXaCall(XAER_RMERR, ops, &DRV_OpTable::DRV_XaCommit, conn, xid, rmid, flags);
}

int32_t OTI_XaRollback(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                       int32_t flags) {
  return AgentXaCall(XAER_RMERR, ops, &DRV_OpTable::DRV_XaRollback, conn, xid, rmid, flags);
}

int32_t OTI_XaForget(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xid, int32_t rmid,
                     int32_t flags) {
  return AgentXaCall(XAER_RMERR, ops, &DRV_OpTable::DRV_XaForget, conn, xid, rmid, flags);
}

// Under X/Open XA a result of zero or more is the number of xids stored in the caller's array, at
// most count; negative values are errors.
int32_t OTI_XaRecover(const DRV_OpTableRef *ops, DRV_Handle conn, xid_t *xids, int32_t count,
                      int32_t rmid, int32_t flags) {
  return AgentXaCall(XAER_RMERR, ops, &DRV_OpTable::DRV_XaRecover, conn, xids, count, rmid, flags);
}

int32_t OTI_XaComplete(const DRV_OpTableRef *ops, DRV_Handle conn, int32_t *handle, int32_t *retval,
                       int32_t rmid, int32_t flags) {
  // A null handle is passed on as 0, so the slot is given a valid address in either case.
  int32_t h = handle ? *handle : 0;
  // Preset so that retval receives 0 when no slot runs to fill it in; the return code then carries
  // the failure.
  int32_t result = 0;
  const int32_t rc =
      AgentXaCall(XAER_RMERR, ops, &DRV_OpTable::DRV_XaComplete, conn, &h, &result, rmid, flags);
  if (retval) *retval = result;
  return rc;
}
