// The tests' in-process transaction coordinator (see test_dtc.h).
#include "test_dtc.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xa/xa.h"

// Plays a two-phase-commit coordinator inside the process, so that tests can drive a resource
// manager and look at what it did. DtcGetTransactionManager hands out a Manager or a Helper; the
// Helper issues cookies, builds XIDs and enlists resources in a Transaction made by kdtc_begin.
// The Transaction then calls its resources one after another, each on a fresh thread, and reads
// the answers they left in their Enlistment. The mutex guards the enlistment lists, the cookies
// and the recorded strings. The exported functions carry unmangled C names and default visibility,
// so they can be looked up by name.
#define KDTC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mu;
std::atomic<int> g_available{1};
// One-shot failure switch: 1 makes the next XARMCreate fail, 2 the next EnlistWithRM. The call
// that fails sets it back to 0.
std::atomic<int> g_fail_next{0};
std::string g_last_open, g_last_client;
uint32_t g_next_cookie = 1;
int g_cookies_live = 0;
std::atomic<int> g_next_txn{1};
// Counts up from 1, so a recorded thread number of 0 means that no such request has been made.
std::atomic<int> g_thread_serial{0};

// Runs fn on a thread of its own and waits for it: the number of that
// thread.
int on_new_thread(const std::function<void()> &fn) {
  int no = 0;
  std::thread t([&] {
    no = ++g_thread_serial;
    fn();
  });
  // The join makes reading `no`, and whatever fn wrote, free of races: the thread has finished
  // with both.
  t.join();
  return no;
}

// One resource's enlistment: what it reported.
class Enlistment final : public ITransactionEnlistmentAsync {
 public:
  // Takes over the reference EnlistWithRM has added to the resource; it adds none itself.
  explicit Enlistment(ITransactionResourceAsync *r) : resource(r) {}
  HRESULT QueryInterface(REFIID, void **out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override {
    const uint32_t n = --refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT PrepareRequestDone(HRESULT hr, IUnknown *, BOID *) override {
    prepared = hr;
    return S_OK;
  }
  HRESULT CommitRequestDone(HRESULT hr) override {
    outcome = hr;
    return S_OK;
  }
  HRESULT AbortRequestDone(HRESULT hr) override {
    outcome = hr;
    return S_OK;
  }

  std::atomic<uint32_t> refs{1};
  ITransactionResourceAsync *resource;  // one reference, until forgotten
  // Both start as S_OK, so a resource that reports nothing counts as having succeeded.
  HRESULT prepared = S_OK, outcome = S_OK;
};

// Holds one reference to each Enlistment and, through it, one to each resource, until forget()
// drops them.
class Transaction final : public ITransaction {
 public:
  Transaction() : id(g_next_txn++) {}
  HRESULT QueryInterface(REFIID iid, void **out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown *>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override {
    const uint32_t n = --refs;
    if (n == 0) {
      forget();
      delete this;
    }
    return n;
  }
  HRESULT Commit(BOOL32, uint32_t, uint32_t) override {
    HRESULT hr = prepare();
    if (FAILED(hr)) {
      // One failed vote rolls back every enlistment, those that prepared well included.
      abort();
      return XACT_E_ABORTED;
    }
    hr = commit_phase();
    forget();
    return hr;
  }
  HRESULT Abort(BOID *, BOOL32, BOOL32) override {
    const HRESULT hr = abort();
    forget();
    return hr;
  }

  // Returns a copy, so the resources are called without g_mu held; a resource that calls back into
  // the Helper could otherwise deadlock on it.
  std::vector<Enlistment *> list() {
    std::lock_guard<std::mutex> g(g_mu);
    return enlistments;
  }
  HRESULT prepare() {
    HRESULT first = S_OK;
    bool all_readonly = true;
    for (Enlistment *e : list()) {
      // The vote is read right after the join, so a resource has to call PrepareRequestDone before
      // its PrepareRequest returns for the vote to count.
      prepare_thread = on_new_thread([e] { e->resource->PrepareRequest(0, 0, 0, 0); });
      if (e->prepared != XACT_S_READONLY) all_readonly = false;
      // Keeps the first failure but goes on asking the rest. Votes of S_OK, E_FAIL, S_OK reach all
      // three resources and give E_FAIL.
      if (FAILED(e->prepared) && SUCCEEDED(first)) first = e->prepared;
    }
    if (FAILED(first)) return first;
    // Read-only only when every resource said so; a transaction without enlistments answers S_OK.
    return all_readonly && !list().empty() ? XACT_S_READONLY : S_OK;
  }
  HRESULT commit_phase() {
    HRESULT first = S_OK;
    for (Enlistment *e : list()) {
      // A resource that voted read-only has no second phase and is left out.
      if (e->prepared == XACT_S_READONLY) continue;
      outcome_thread = on_new_thread([e] { e->resource->CommitRequest(0, nullptr); });
      if (FAILED(e->outcome) && SUCCEEDED(first)) first = e->outcome;
    }
    return first;
  }
  HRESULT abort() {
    HRESULT first = S_OK;
    for (Enlistment *e : list()) {
      // Unlike commit_phase, this goes to every enlistment whatever its vote was.
      outcome_thread = on_new_thread([e] { e->resource->AbortRequest(nullptr, 0, nullptr); });
      if (FAILED(e->outcome) && SUCCEEDED(first)) first = e->outcome;
    }
    return first;
  }
  HRESULT tm_down() {
    HRESULT first = S_OK;
    for (Enlistment *e : list()) {
      HRESULT hr = S_OK;
      on_new_thread([&] { hr = e->resource->TMDown(); });
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    forget();
    return first;
  }
  void forget() {
    std::vector<Enlistment *> gone;
    {
      std::lock_guard<std::mutex> g(g_mu);
      // Swapped out under the lock and released after it: a resource's last Release may call
      // ReleaseRMCookie, which takes g_mu itself. A second forget() finds an empty list and does
      // nothing.
      gone.swap(enlistments);
    }
    for (Enlistment *e : gone) {
      e->resource->Release();
      e->Release();
    }
  }

  std::atomic<uint32_t> refs{1};
  int id;
  std::vector<Enlistment *> enlistments;  // under g_mu
  XID first_xid{};
  int prepare_thread = 0, outcome_thread = 0;
};

class Helper final : public IDtcToXaHelperSinglePipe {
 public:
  HRESULT QueryInterface(REFIID iid, void **out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IDtcToXaHelperSinglePipe))
      return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override {
    const uint32_t n = --refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT XARMCreate(const char *open, const char *client, uint32_t *cookie) override {
    if (!open || !client || !cookie) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(g_mu);
    // Checked before anything is recorded, so a forced failure leaves the last strings and the
    // live cookie count as they were.
    if (g_fail_next == 1) {
      g_fail_next = 0;
      return E_FAIL;
    }
    g_last_open = open;
    g_last_client = client;
    *cookie = g_next_cookie++;
    ++g_cookies_live;
    return S_OK;
  }
  HRESULT ConvertTridToXID(ITransaction *t, uint32_t cookie, xid_t *xid) override {
    if (!t || !xid) return E_INVALIDARG;
    // The pid keeps the ids of programs running side by side apart. With pid 1234, transaction 1
    // and cookie 2, gtrid is "kdtc-1234-1" (11 bytes) and bqual "rm2" (3 bytes), stored back to
    // back in data without a terminator.
    const std::string gtrid = "kdtc-" + std::to_string(getpid()) + "-" +
                              std::to_string(static_cast<Transaction *>(t)->id);
    const std::string bqual = "rm" + std::to_string(cookie);
    std::memset(xid, 0, sizeof *xid);
    xid->formatID = 0x4B44;
    xid->gtrid_length = long(gtrid.size());
    xid->bqual_length = long(bqual.size());
    std::memcpy(xid->data, gtrid.data(), gtrid.size());
    std::memcpy(xid->data + gtrid.size(), bqual.data(), bqual.size());
    return S_OK;
  }
  HRESULT EnlistWithRM(uint32_t cookie, ITransaction *t, ITransactionResourceAsync *resource,
                       ITransactionEnlistmentAsync **out) override {
    if (!t || !resource || !out) return E_INVALIDARG;
    if (g_fail_next == 2) {
      g_fail_next = 0;
      return E_FAIL;
    }
    // The cast is unchecked: the transaction must be one that kdtc_begin made.
    auto *tx = static_cast<Transaction *>(t);
    resource->AddRef();
    // Born with one reference, which belongs to the transaction's list.
    auto *e = new Enlistment(resource);
    e->AddRef();  // the caller's
    *out = e;
    std::lock_guard<std::mutex> g(g_mu);
    // Only the first enlistment sets first_xid; later ones have other branch qualifiers when their
    // cookies differ.
    if (tx->enlistments.empty()) ConvertTridToXID(t, cookie, &tx->first_xid);
    tx->enlistments.push_back(e);
    return S_OK;
  }
  void ReleaseRMCookie(uint32_t, BOOL32) override {
    std::lock_guard<std::mutex> g(g_mu);
    --g_cookies_live;
  }
  std::atomic<uint32_t> refs{1};
};

// The coordinator itself: it answers for the helper.
class Manager final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void **out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IDtcToXaHelperSinglePipe)) {
      *out = new Helper;
      // The new Helper's initial reference is the caller's, so no AddRef is needed, and it
      // outlives the Manager.
      return S_OK;
    }
    if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override {
    const uint32_t n = --refs;
    if (n == 0) delete this;
    return n;
  }
  std::atomic<uint32_t> refs{1};
};

Transaction *tx(ITransaction *t) { return static_cast<Transaction *>(t); }

}  // namespace

KDTC_EXPORT HRESULT DtcGetTransactionManager(const char *, const char *, REFIID iid, uint32_t,
                                             uint16_t, void *, void **out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!g_available) return XACT_E_TMNOTAVAILABLE;
  Manager *m = new Manager;
  const HRESULT hr = m->QueryInterface(iid, out);
  // Drops the creation reference. The Manager lives on only if the caller asked for IUnknown;
  // otherwise it is deleted here.
  m->Release();
  return hr;
}

KDTC_EXPORT ITransaction *kdtc_begin() { return new Transaction; }
// The single phases keep the enlistments, so a test can run prepare and the outcome apart and
// inspect the state in between.
KDTC_EXPORT HRESULT kdtc_prepare(ITransaction *t) { return tx(t)->prepare(); }
KDTC_EXPORT HRESULT kdtc_commit_phase(ITransaction *t) { return tx(t)->commit_phase(); }
KDTC_EXPORT HRESULT kdtc_abort(ITransaction *t) { return tx(t)->abort(); }
KDTC_EXPORT HRESULT kdtc_tm_down(ITransaction *t) { return tx(t)->tm_down(); }
KDTC_EXPORT void kdtc_forget(ITransaction *t) { tx(t)->forget(); }
KDTC_EXPORT int kdtc_enlisted(ITransaction *t) { return int(tx(t)->list().size()); }
// The pointer is borrowed, with no reference added; an index out of range gives null.
KDTC_EXPORT ITransactionResourceAsync *kdtc_resource(ITransaction *t, int i) {
  const auto l = tx(t)->list();
  return i >= 0 && size_t(i) < l.size() ? l[size_t(i)]->resource : nullptr;
}
// All zero until a resource has enlisted.
KDTC_EXPORT void kdtc_xid(ITransaction *t, xid_t *out) {
  std::lock_guard<std::mutex> g(g_mu);
  *out = tx(t)->first_xid;
}
// The thread of the last resource asked, when there are several.
KDTC_EXPORT int kdtc_prepare_thread(ITransaction *t) { return tx(t)->prepare_thread; }
KDTC_EXPORT int kdtc_outcome_thread(ITransaction *t) { return tx(t)->outcome_thread; }
KDTC_EXPORT void kdtc_set_available(int available) { g_available = available; }
KDTC_EXPORT void kdtc_fail_next(int which) { g_fail_next = which; }
// Points into the recorded string, so it holds only until the next successful XARMCreate; copy it
// to keep it.
KDTC_EXPORT const char *kdtc_last_open() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_last_open.c_str();
}
KDTC_EXPORT const char *kdtc_last_client() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_last_client.c_str();
}
KDTC_EXPORT int kdtc_cookies_live() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_cookies_live;
}
