// The DTC resource dispenser (see rd_dispenser.h).
//
// COdbcResourceDispenser owns a CImpITransactionResourceAsync, the object
// the coordinator calls; both count their references in the dispenser.
// A successful prepare holds the connection's call lock until the commit,
// the abort or the coordinator's failure releases it, so that no ODBC call
// runs on the connection while its branch is prepared; the coordinator may
// deliver the outcome on another thread.
#include "xa/rd_dispenser.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include "core/connlock.h"
#include "core/setup.h"
#include "drv_mys/m-connstr.h"
#include "platform/dtc.h"
#include "platform/winlib.h"
#include "xa/oti.h"
#include "xa/xa.h"

namespace {

// Branch states.
enum : int32_t { kIdle = 0, kActive = 1, kEnded = 2, kPrepared = 3, kHeuristic = 5 };

// The library that provides DtcGetTransactionManager: BRW_DTCLIBRARY when
// it is set (also empty), else DtcLibrary in the driver's set-up section.
std::string dtc_library() {
  if (const char *env = std::getenv("BRW_DTCLIBRARY")) return env;
  char buf[1024];
  SetupRegGetValue("ODBC", "DtcLibrary", "", buf, int(sizeof buf));
  return buf;
}

// The driver library's own file: the coordinator reopens the resource
// manager through this library's XA switch.
std::string own_library() {
  char path[4096];
  if (!kor_module_file_name(nullptr, reinterpret_cast<const void *>(&RD_Create), path, sizeof path))
    return "";
  return path;
}

class COdbcResourceDispenser;

class CImpITransactionResourceAsync final : public ITransactionResourceAsync {
 public:
  explicit CImpITransactionResourceAsync(COdbcResourceDispenser *owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void **out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT PrepareRequest(BOOL32 retaining, uint32_t rm_flags, BOOL32 want_moniker,
                         BOOL32 single_phase) override;
  HRESULT CommitRequest(uint32_t rm_flags, XACTUOW *new_uow) override;
  HRESULT AbortRequest(BOID *reason, BOOL32 retaining, XACTUOW *new_uow) override;
  HRESULT TMDown() override;
  ~CImpITransactionResourceAsync() = default;

 private:
  COdbcResourceDispenser *owner_;
};

class IOdbcResourceDispenser : public IUnknown {
 public:
  virtual ~IOdbcResourceDispenser() = default;
  virtual HRESULT RMConnect() = 0;
  virtual HRESULT RMEnlist() = 0;
  virtual HRESULT GetHandle(void **out) = 0;
};

// The live dispensers, by handle (a serial number: a handle never names a
// later dispenser).
std::mutex &list_lock() {
  static std::mutex *m = new std::mutex;  // lives with the process
  return *m;
}
std::vector<COdbcResourceDispenser *> &dispensers() {
  static std::vector<COdbcResourceDispenser *> *v = new std::vector<COdbcResourceDispenser *>;
  return *v;
}
uint64_t g_next_serial = 1;  // under the list lock

class COdbcResourceDispenser final : public IOdbcResourceDispenser {
 public:
  COdbcResourceDispenser(ITransaction *transaction, DRV_Handle env, DRV_Handle conn,
                         DRV_OpTableRef *ops, CRITICAL_SECTION *conn_lock, ConnCallLock *call_lock,
                         const char *open)
      : m_pcsConn(conn_lock),
        m_pcsCall(call_lock),
        m_strOpen(open ? open : ""),
        m_hEnv(env),
        m_hConnect(conn),
        m_pAgent(ops),
        m_pTransaction(transaction) {
    std::memset(&m_xid, 0, sizeof m_xid);
    trace("COdbcResourceDispenser::COdbcResourceDispenser()\n");
    m_pResAsync = new CImpITransactionResourceAsync(this);
    InitializeCriticalSection(&m_csObject);
    std::lock_guard<std::mutex> g(list_lock());
    m_serial = g_next_serial++;
    dispensers().push_back(this);
  }

  ~COdbcResourceDispenser() override {
    trace("COdbcResourceDispenser::~COdbcResourceDispenser()\n");
    if (m_state == kActive) xa(OTI_XaEnd, TMFAIL);
    if (m_state == kPrepared) m_pcsCall->Release();
    if (m_fXaOpen) {
      const std::string info = m_strXaInfo.substr(0, 256);
      OTI_XaClose(m_pAgent, m_hConnect, info.c_str(), m_rmid, 0);
    }
    if (m_dwRMCookie && m_pXaHelper) m_pXaHelper->ReleaseRMCookie(m_dwRMCookie, 1);
    m_dwRMCookie = 0;
    if (m_pXaHelper) m_pXaHelper->Release();
    if (m_pEnlistment) m_pEnlistment->Release();
    delete m_pResAsync;
    DeleteCriticalSection(&m_csObject);
    // The open string holds the password.
    std::fill(m_strOpen.begin(), m_strOpen.end(), '\0');
  }

  HRESULT QueryInterface(REFIID iid, void **out) override {
    trace("COdbcResourceDispense::QueryInterface()\n");
    if (!out) return traced(E_INVALIDARG);
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown *>(this);
    } else if (IsEqualGUID(iid, IID_ITransactionResourceAsync)) {
      *out = m_pResAsync;
    } else {
      *out = nullptr;
      return traced(E_NOINTERFACE);
    }
    AddRef();
    return traced(S_OK);
  }

  uint32_t AddRef() override {
    trace("COdbcResourceDispenser::AddRef(), this=%p, m_hConnect=%lX, m_cRef=%d\n",
          static_cast<void *>(this), static_cast<unsigned long>(m_hConnect),
          int(m_cRef.load() + 1));
    const uint32_t n = m_cRef.fetch_add(1) + 1;
    if (OTI_TraceOn()) OTI_TraceHResult(HRESULT(n));
    return n;
  }

  uint32_t Release() override {
    trace("COdbcResourceDispenser::Release(), this=%p, m_hConnect=%lX, m_cRef=%d\n",
          static_cast<void *>(this), static_cast<unsigned long>(m_hConnect),
          int(m_cRef.load() - 1));
    const uint32_t n = Drop();
    return OTI_TraceResult(n);
  }

  // The references the driver takes for itself while it works on the
  // object (a handle's look-up, a request in progress), untraced.
  void Hold() { m_cRef.fetch_add(1); }
  uint32_t Drop() {
    const uint32_t n = m_cRef.fetch_sub(1) - 1;  // the decision rests on this decrement
    if (n == 0) {
      {
        std::lock_guard<std::mutex> g(list_lock());
        auto &v = dispensers();
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
      }
      delete this;
    }
    return n;
  }

  // A reference for a caller that found the dispenser in the list: none
  // once the count has reached 0 (the dispenser is on its way out).
  bool TryAddRef() {
    uint32_t n = m_cRef.load();
    while (n != 0)
      if (m_cRef.compare_exchange_weak(n, n + 1)) return true;
    return false;
  }
  uint32_t RefCount() const { return m_cRef.load(); }
  uint64_t Serial() const { return m_serial; }
  bool SameTransaction(const ITransaction *t) const { return m_pTransaction == t; }
  bool InProgress() const {
    const int32_t s = m_state.load();
    return s == kActive || s == kEnded || s == kPrepared;
  }

  HRESULT GetHandle(void **out) override {
    if (!out) return E_INVALIDARG;
    *out = reinterpret_cast<void *>(static_cast<uintptr_t>(m_serial));
    return S_OK;
  }

  // The data source of the open string.
  std::string GetDsn() const {
    for (const ConnStrPair &p : connstr_split(m_strOpen.c_str(), -1))
      if (connstr_key_equal(p.key.c_str(), "DSN")) return p.value.substr(0, 255);
    return "";
  }

  HRESULT GetXaInfo(char *buf, size_t size) const {
    return xa_get_xainfo(GetDsn().c_str(), buf, size) ? S_OK : E_BRW_XAINFO_FAIL;
  }

  HRESULT RMConnect() override {
    CScopedLock lock(&m_csObject);
    trace("COdbcResourceDispenser::RMConnect()\n");
    IUnknown *tm = nullptr;
    HRESULT hr = DtcGetTransactionManager(dtc_library().c_str(), nullptr, nullptr, IID_IUnknown, 0,
                                          0, nullptr, reinterpret_cast<void **>(&tm));
    if (FAILED(hr) || !tm) return traced(FAILED(hr) ? hr : E_FAIL);
    IDtcToXaHelperSinglePipe *helper = nullptr;
    hr = tm->QueryInterface(IID_IDtcToXaHelperSinglePipe, reinterpret_cast<void **>(&helper));
    if (SUCCEEDED(hr) && !helper) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
      m_rmid = int32_t(clock());
      char xainfo[256];
      hr = GetXaInfo(xainfo, sizeof xainfo);
      if (SUCCEEDED(hr)) {
        m_strXaInfo = xainfo;
        if (OTI_XaOpen(m_pAgent, m_hConnect, 1, xainfo, m_rmid, 0) != XA_OK) {
          hr = E_BRW_XACALL_FAIL;
        } else {
          m_fXaOpen = 1;  // from here on the connection has its worker
          const std::string library = own_library();
          hr = library.empty()
                   ? E_FAIL
                   : helper->XARMCreate(m_strOpen.c_str(), library.c_str(), &m_dwRMCookie);
        }
      }
    }
    if (helper) {
      if (SUCCEEDED(hr))
        m_pXaHelper = helper;
      else
        helper->Release();
    }
    tm->Release();
    return traced(hr);
  }

  HRESULT RMEnlist() override {
    CScopedLock lock(&m_csObject);
    trace("COdbcResourceDispenser::RMEnlist()\n");
    if (!m_pXaHelper) return traced(E_UNEXPECTED);
    HRESULT hr = m_pXaHelper->ConvertTridToXID(m_pTransaction, m_dwRMCookie, &m_xid);
    if (FAILED(hr)) return traced(hr);
    if (OTI_XaStart(m_pAgent, m_hConnect, &m_xid, m_rmid, 0) != XA_OK)
      return traced(E_BRW_XACALL_FAIL);
    m_state = kActive;
    return traced(
        m_pXaHelper->EnlistWithRM(m_dwRMCookie, m_pTransaction, m_pResAsync, &m_pEnlistment));
  }

  // The coordinator's requests. Each holds a reference of its own while
  // it runs, so that a last Release elsewhere cannot end the object under
  // it.
  HRESULT Prepare(BOOL32 single_phase) {
    Hold();
    HRESULT hr;
    {
      CScopedLock lock(&m_csObject);
      trace("CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=%d)\n", int(single_phase));
      int rc = XA_OK;
      bool prepared_tried = false;
      if (m_state == kActive) {
        rc = xa(OTI_XaEnd, TMSUCCESS);
        if (rc == XA_OK) m_state = kEnded;
      }
      if (rc == XA_OK) {
        prepared_tried = true;
        rc = xa(OTI_XaPrepare, TMNOFLAGS);
      }
      if (rc == XA_OK) {
        m_state = kPrepared;
        m_pcsCall->Acquire();  // waits while an ODBC call runs on the connection
      } else if (prepared_tried) {
        m_state = rc == XAER_RMERR ? kEnded : kIdle;
      }
      hr = rc == XA_OK ? S_OK : rc == XA_RDONLY ? XACT_S_READONLY : E_FAIL;
      traced(hr);
      if (m_pEnlistment) m_pEnlistment->PrepareRequestDone(hr, nullptr, nullptr);
    }
    Drop();
    return hr;
  }

  HRESULT Commit() {
    Hold();
    HRESULT hr;
    {
      CScopedLock lock(&m_csObject);
      trace("CImpITransactionResourceAsync::CommitRequest()\n");
      const int rc = xa(OTI_XaCommit, TMNOFLAGS);
      const int32_t before = m_state;
      if (rc == XA_OK) {
        m_state = kIdle;
      } else if (rc == XA_RETRY) {
        // stays as it was: a prepared branch keeps the call lock
      } else if (rc >= XA_HEURMIX && rc <= XA_HEURHAZ) {
        m_state = kHeuristic;
      } else {
        m_state = kIdle;
      }
      if (before == kPrepared && m_state != kPrepared) m_pcsCall->Release();
      hr = traced(rc == XA_OK ? S_OK : E_FAIL);
      if (m_pEnlistment) m_pEnlistment->CommitRequestDone(hr);
    }
    Drop();
    return hr;
  }

  HRESULT Abort() {
    Hold();
    HRESULT hr;
    {
      CScopedLock lock(&m_csObject);
      trace("CImpITransactionResourceAsync::AbortRequest()\n");
      int rc = XA_OK;
      if (m_state == kActive) {
        rc = xa(OTI_XaEnd, TMSUCCESS);
        if (rc == XA_OK) m_state = kEnded;
      }
      if (rc == XA_OK) rc = xa(OTI_XaRollback, TMNOFLAGS);
      if (m_state == kPrepared) m_pcsCall->Release();
      m_state = (rc >= XA_HEURMIX && rc <= XA_HEURHAZ) ? kHeuristic : kIdle;
      hr = traced(rc == XA_OK ? S_OK : E_FAIL);
      if (m_pEnlistment) m_pEnlistment->AbortRequestDone(hr);
    }
    Drop();
    return hr;
  }

  // The coordinator has failed. A branch that is not yet prepared is rolled
  // back; a prepared one has promised to commit and is left in doubt for
  // recovery (rolling it back could undo work the coordinator committed
  // elsewhere). The connection is freed either way: no outcome will come.
  HRESULT Down() {
    Hold();
    HRESULT hr;
    {
      CScopedLock lock(&m_csObject);
      trace("CImpITransactionResourceAsync::TMDown()\n");
      int rc = XA_OK;
      if (m_state == kActive) {
        rc = xa(OTI_XaEnd, TMFAIL);
        if (rc == XA_OK || rc >= XA_RBBASE) m_state = kEnded;
      }
      if (m_state == kEnded) {
        rc = xa(OTI_XaRollback, TMNOFLAGS);
        m_state = kIdle;
      } else if (m_state == kPrepared) {
        m_pcsCall->Release();
        m_state = kIdle;
      }
      hr = traced(rc == XA_OK || rc >= XA_RBBASE ? S_OK : E_FAIL);
    }
    Drop();
    return hr;
  }

 private:
  template <typename... A>
  static void trace(const char *format, A... args) {
    if (!OTI_TraceOn()) return;
    if constexpr (sizeof...(A) == 0)
      OTI_Trace("%s", format);
    else
      OTI_Trace(format, args...);
  }
  static HRESULT traced(HRESULT hr) { return OTI_TraceOn() ? OTI_TraceHResult(hr) : hr; }
  int xa(int32_t (*op)(const DRV_OpTableRef *, DRV_Handle, xid_t *, int32_t, int32_t), long flags) {
    return op(m_pAgent, m_hConnect, &m_xid, m_rmid, int32_t(uint32_t(flags)));
  }

  std::atomic<uint32_t> m_cRef{0};
  CRITICAL_SECTION m_csObject;
  CImpITransactionResourceAsync *m_pResAsync = nullptr;
  [[maybe_unused]] CRITICAL_SECTION *m_pcsConn;  // the connection's own lock, kept and not used
  ConnCallLock *m_pcsCall;
  std::string m_strOpen;
  [[maybe_unused]] DRV_Handle m_hEnv;  // kept, not used
  DRV_Handle m_hConnect;
  DRV_OpTableRef *m_pAgent;
  int32_t m_rmid = 0;
  int32_t m_fXaOpen = 0;
  std::string m_strXaInfo;
  // Written under m_csObject; read without it by InProgress, which an ODBC
  // call on the connection makes while a prepare may hold m_csObject and
  // wait for that call to end.
  std::atomic<int32_t> m_state{kIdle};
  ITransaction *m_pTransaction;  // not counted: the application holds it
  uint32_t m_dwRMCookie = 0;
  XID m_xid;
  IDtcToXaHelperSinglePipe *m_pXaHelper = nullptr;
  ITransactionEnlistmentAsync *m_pEnlistment = nullptr;
  uint64_t m_serial = 0;
};

HRESULT CImpITransactionResourceAsync::QueryInterface(REFIID iid, void **out) {
  return owner_->QueryInterface(iid, out);
}
uint32_t CImpITransactionResourceAsync::AddRef() { return owner_->AddRef(); }
uint32_t CImpITransactionResourceAsync::Release() { return owner_->Release(); }
HRESULT CImpITransactionResourceAsync::PrepareRequest(BOOL32, uint32_t, BOOL32,
                                                      BOOL32 single_phase) {
  return owner_->Prepare(single_phase);
}
HRESULT CImpITransactionResourceAsync::CommitRequest(uint32_t, XACTUOW *) {
  return owner_->Commit();
}
HRESULT CImpITransactionResourceAsync::AbortRequest(BOID *, BOOL32, XACTUOW *) {
  return owner_->Abort();
}
HRESULT CImpITransactionResourceAsync::TMDown() { return owner_->Down(); }

// The live dispenser a handle names, with a reference for the caller.
HRESULT RD_FromHandle(void *handle, COdbcResourceDispenser **out) {
  if (!handle || !out) return E_INVALIDARG;
  const uint64_t serial = reinterpret_cast<uintptr_t>(handle);
  std::lock_guard<std::mutex> g(list_lock());
  for (COdbcResourceDispenser *d : dispensers()) {
    if (d->Serial() == serial && d->TryAddRef()) {
      *out = d;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

}  // namespace

void *RD_Create(ITransaction *transaction, DRV_Handle agent_env, DRV_Handle agent_conn,
                DRV_OpTableRef *ops, CRITICAL_SECTION *conn_lock, ConnCallLock *call_lock,
                const char *open) {
  if (!ops || !call_lock) return nullptr;
  auto *d = new (std::nothrow)
      COdbcResourceDispenser(transaction, agent_env, agent_conn, ops, conn_lock, call_lock, open);
  if (!d) return nullptr;
  d->AddRef();
  void *handle = nullptr;
  d->GetHandle(&handle);
  return handle;
}

int16_t RD_RMConnect(void *handle) {
  COdbcResourceDispenser *d = nullptr;
  if (FAILED(RD_FromHandle(handle, &d))) return -1;
  const HRESULT hr = d->RMConnect();
  d->Drop();
  return FAILED(hr) ? -1 : 0;
}

int16_t RD_RMEnlist(void *handle) {
  COdbcResourceDispenser *d = nullptr;
  if (FAILED(RD_FromHandle(handle, &d))) return -1;
  const HRESULT hr = d->RMEnlist();
  d->Drop();
  return FAILED(hr) ? -1 : 0;
}

int32_t RD_Release(void *handle) {
  COdbcResourceDispenser *d = nullptr;
  if (FAILED(RD_FromHandle(handle, &d))) return -1;
  d->Drop();                     // the look-up's own reference
  return int32_t(d->Release());  // the caller's
}

int32_t RD_RefCount(void *handle) {
  COdbcResourceDispenser *d = nullptr;
  if (FAILED(RD_FromHandle(handle, &d))) return -1;
  const int32_t n = int32_t(d->RefCount()) - 1;
  d->Drop();
  return n;
}

bool RD_SameTransaction(void *handle, const ITransaction *transaction) {
  COdbcResourceDispenser *d = nullptr;
  if (FAILED(RD_FromHandle(handle, &d))) return false;
  const bool same = d->SameTransaction(transaction);
  d->Drop();
  return same;
}

bool RD_InProgress(void *handle) {
  COdbcResourceDispenser *d = nullptr;
  if (FAILED(RD_FromHandle(handle, &d))) return false;
  const bool busy = d->InProgress();
  d->Drop();
  return busy;
}

std::string RD_OpenString(const char *dsn, const char *user, const char *password) {
  std::string out;
  connstr_append(out, "DSN", dsn ? dsn : "", true);
  connstr_append(out, "UID", user ? user : "", true);
  connstr_append(out, "PWD", password ? password : "", true);
  return out;
}
