/*
 * Calls a driver library through pointers looked up with dlsym and plays the transaction manager
 * over its XA switch. XaLibrary holds the library handle, the switch and the ODBC calls; RmThread
 * runs queued jobs one at a time; Rm wraps each switch entry in such a job, so a resource
 * manager's open, work and close happen on one thread. The tm_ functions walk a list of Rm
 * pointers and derive each branch's XID anew from the gtrid and the rmid. An Rm has to be open
 * before its branch is started, and a branch is ended before it is prepared.
 */
#include "xa_tm.h"

#include <dlfcn.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>

namespace kortest {
namespace {

std::basic_string<SQLWCHAR> widen(const std::string &s) {
  std::basic_string<SQLWCHAR> w;
  for (unsigned char c : s) w += SQLWCHAR(c);  // the tests' SQL is ASCII
  return w;
}

}  // namespace

// The ODBC configuration is set up before the library is loaded. On a failed dlopen both handle_
// and sw_ stay null, which ok() reports.
XaLibrary::XaLibrary(const DriverLib &lib) : lib_(lib) {
  setup_odbc_config();
  handle_ = dlopen(lib.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) return;
  auto get = reinterpret_cast<xa_switch_t *(*)()>(symbol("brw_xa_switch"));
  sw_ = get ? get() : nullptr;
}

void *XaLibrary::symbol(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

int32_t XaLibrary::get_xa_switch(xa_switch_t **out) const {
  auto fn = reinterpret_cast<int32_t (*)(uint32_t, xa_switch_t **)>(symbol("GetXaSwitch"));
  return fn ? fn(0, out) : -1;
}

std::string XaLibrary::open_string() const {
  const auto &s = server();
  return "DSN=" + lib_.dsn + ";UID=" + s.user + ";PWD={" + s.password + "}";
}

// -2 is the value of SQL_INVALID_HANDLE, so a missing export reads as a failed call.
SQLRETURN XaLibrary::get_xa_env(SQLHENV *out) const {
  auto fn = reinterpret_cast<SQLRETURN (*)(SQLHENV *)>(symbol("SQLGetXaEnv"));
  return fn ? fn(out) : SQLRETURN(-2);
}

SQLRETURN XaLibrary::get_xa_connect(SQLHDBC *out) const {
  auto fn = reinterpret_cast<SQLRETURN (*)(SQLHDBC *)>(symbol("SQLGetXaConnect"));
  return fn ? fn(out) : SQLRETURN(-2);
}

SQLRETURN XaLibrary::exec(SQLHDBC dbc, const std::string &sql, std::string *diag) const {
  auto alloc = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *)>(
      symbol("SQLAllocHandle"));
  auto free_handle =
      reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>(symbol("SQLFreeHandle"));
  SQLHSTMT stmt = nullptr;
  SQLRETURN rc = alloc(SQL_HANDLE_STMT, dbc, &stmt);
  if (!SQL_SUCCEEDED(rc)) return rc;
  if (lib_.unicode) {
    auto fn =
        reinterpret_cast<SQLRETURN (*)(SQLHSTMT, SQLWCHAR *, SQLINTEGER)>(symbol("SQLExecDirectW"));
    std::basic_string<SQLWCHAR> w = widen(sql);
    // The length is in SQLWCHAR units, not bytes; the narrow branch passes SQL_NTS instead.
    rc = fn(stmt, w.data(), SQLINTEGER(w.size()));
  } else {
    auto fn =
        reinterpret_cast<SQLRETURN (*)(SQLHSTMT, SQLCHAR *, SQLINTEGER)>(symbol("SQLExecDirect"));
    rc = fn(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
  }
  // The diagnostics belong to the statement, so they are read before it is freed.
  if (diag) state(SQL_HANDLE_STMT, stmt, diag);
  free_handle(SQL_HANDLE_STMT, stmt);
  return rc;
}

SQLRETURN XaLibrary::end_tran(SQLHDBC dbc, SQLSMALLINT completion) const {
  auto fn =
      reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT)>(symbol("SQLEndTran"));
  return fn(SQL_HANDLE_DBC, dbc, completion);
}

// Reads record 1 only. When the driver has none, or the call fails, st stays empty and becomes
// "none".
std::string XaLibrary::state(SQLSMALLINT type, SQLHANDLE h, std::string *record) const {
  std::string st, text;
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (lib_.unicode) {
    auto fn = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR *,
                                             SQLINTEGER *, SQLWCHAR *, SQLSMALLINT, SQLSMALLINT *)>(
        symbol("SQLGetDiagRecW"));
    SQLWCHAR st16[6] = {0}, msg[512] = {0};
    if (SQL_SUCCEEDED(fn(type, h, 1, st16, &native, msg, 512, &len))) {
      for (int i = 0; i < 5 && st16[i]; ++i) st += char(st16[i]);
      // A character outside ASCII becomes '?', so the text keeps one char per UTF-16 unit.
      for (int i = 0; i < 511 && msg[i]; ++i) text += msg[i] < 0x80 ? char(msg[i]) : '?';
    }
  } else {
    auto fn = reinterpret_cast<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR *,
                                             SQLINTEGER *, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *)>(
        symbol("SQLGetDiagRec"));
    SQLCHAR st8[6] = "", msg[512] = "";
    if (SQL_SUCCEEDED(fn(type, h, 1, st8, &native, msg, 512, &len))) {
      st = reinterpret_cast<char *>(st8);
      text = reinterpret_cast<char *>(msg);
    }
  }
  if (st.empty()) st = "none";
  if (record) *record = st == "none" ? st : st + " " + std::to_string(native) + " " + text;
  return st;
}

// data holds the gtrid with the bqual right behind it, so the two together must fit there. Zeroing
// first gives the unused tail a fixed content.
XID make_xid(const std::string &gtrid, const std::string &bqual, long format) {
  XID x;
  std::memset(&x, 0, sizeof x);
  x.formatID = format;
  x.gtrid_length = long(gtrid.size());
  x.bqual_length = long(bqual.size());
  std::memcpy(x.data, gtrid.data(), gtrid.size());
  std::memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
  return x;
}

// The lengths are compared first, so memcmp covers the same range in both, and bytes behind the
// used part do not count.
bool same_xid(const XID &a, const XID &b) {
  return a.formatID == b.formatID && a.gtrid_length == b.gtrid_length &&
         a.bqual_length == b.bqual_length &&
         std::memcmp(a.data, b.data, size_t(a.gtrid_length + a.bqual_length)) == 0;
}

// --- RmThread -----------------------------------------------------------------

RmThread::RmThread() {
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
      cv_.wait(g, [this] { return quit_ || !jobs_.empty(); });
      // Reached with an empty queue only when quit_ is set, so a job queued before the destructor
      // still runs.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is released while the job runs, so other callers can reach their wait in run().
      g.unlock();
      job();
      g.lock();
      busy_ = false;
      cv_.notify_all();
    }
  });
}

RmThread::~RmThread() {
  {
    std::lock_guard<std::mutex> g(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

// busy_ is claimed under the lock before the job is queued, so callers that share the thread take
// turns. A job must not call run() on its own thread: it would wait for a busy_ that only its own
// return clears.
void RmThread::run(const std::function<void()> &job) {
  std::unique_lock<std::mutex> g(mu_);
  cv_.wait(g, [this] { return !busy_; });
  busy_ = true;
  jobs_.push_back(job);
  cv_.notify_all();
  cv_.wait(g, [this] { return !busy_ && jobs_.empty(); });
}

// --- Rm -----------------------------------------------------------------------

int Rm::open(long flags) {
  return call([&] {
    const int rc = sw->xa_open_entry(const_cast<char *>(info.c_str()), rmid, flags);
    // Asked for inside the same job, because the answer depends on the calling thread's
    // association.
    if (rc == XA_OK && !dbc && lib) lib->get_xa_connect(&dbc);
    return rc;
  });
}
int Rm::close(long flags) {
  return call([&] {
    const int rc = sw->xa_close_entry(const_cast<char *>(info.c_str()), rmid, flags);
    // The next open then fetches a new connection.
    if (rc == XA_OK) dbc = nullptr;
    return rc;
  });
}
int Rm::start(XID *xid, long flags) {
  return call([&] { return sw->xa_start_entry(xid, rmid, flags); });
}
int Rm::end(XID *xid, long flags) {
  return call([&] { return sw->xa_end_entry(xid, rmid, flags); });
}
int Rm::prepare(XID *xid) {
  return call([&] { return sw->xa_prepare_entry(xid, rmid, TMNOFLAGS); });
}
int Rm::commit(XID *xid, long flags) {
  return call([&] { return sw->xa_commit_entry(xid, rmid, flags); });
}
int Rm::rollback(XID *xid) {
  return call([&] { return sw->xa_rollback_entry(xid, rmid, TMNOFLAGS); });
}
int Rm::forget(XID *xid) {
  return call([&] { return sw->xa_forget_entry(xid, rmid, TMNOFLAGS); });
}

SQLRETURN Rm::exec(const std::string &sql, std::string *diag) {
  return SQLRETURN(call([&] {
    SQLHDBC on = dbc;
    // The fallback connection serves this one call and is not kept in dbc.
    if (!on && lib->get_xa_connect(&on) != SQL_SUCCESS) return int(SQL_INVALID_HANDLE);
    return int(lib->exec(on, sql, diag));
  }));
}

// With portions of 8, 20 branches arrive as 8, 8 and 4, and 16 as 8, 8 and 0; a short portion ends
// the loop. portion must be at least 1. After a negative answer the XIDs read so far are returned.
std::vector<XID> Rm::recover(int portion) {
  std::vector<XID> out;
  call([&] {
    std::vector<XID> buf(static_cast<size_t>(portion));
    long flags = TMSTARTRSCAN;
    for (;;) {
      const int n = sw->xa_recover_entry(buf.data(), portion, rmid, flags);
      if (n < 0) return n;
      out.insert(out.end(), buf.begin(), buf.begin() + n);
      flags = TMNOFLAGS;
      if (n < portion) break;
    }
    return sw->xa_recover_entry(nullptr, 0, rmid, TMENDRSCAN);
  });
  return out;
}

// --- The transaction manager ------------------------------------------------

XID branch_xid(const Rm &rm, const std::string &gtrid) {
  return make_xid(gtrid, std::to_string(rm.rmid));
}

// Stops at the first failure; branches started before it stay active for the caller to roll back.
int tm_begin(std::vector<Rm *> rms, const std::string &gtrid) {
  for (Rm *rm : rms) {
    XID x = branch_xid(*rm, gtrid);
    if (int rc = rm->start(&x)) return rc;
  }
  return XA_OK;
}

int tm_prepare(std::vector<Rm *> rms, const std::string &gtrid) {
  for (Rm *rm : rms) {
    XID x = branch_xid(*rm, gtrid);
    if (int rc = rm->end(&x)) return rc;
    // Any nonzero vote stops the walk, XA_RDONLY included, and later branches are then not ended
    // yet.
    if (int rc = rm->prepare(&x)) return rc;
  }
  return XA_OK;
}

namespace {
// Visits every branch even after a failure and keeps the first one.
int each_branch(std::vector<Rm *> rms, const std::string &gtrid, int (Rm::*op)(XID *)) {
  int first = XA_OK;
  for (Rm *rm : rms) {
    XID x = branch_xid(*rm, gtrid);
    const int rc = (rm->*op)(&x);
    if (rc != XA_OK && first == XA_OK) first = rc;
  }
  return first;
}
}  // namespace

// Has its own loop because Rm::commit takes flags, so its member pointer does not fit each_branch.
int tm_commit_prepared(std::vector<Rm *> rms, const std::string &gtrid) {
  int first = XA_OK;
  for (Rm *rm : rms) {
    XID x = branch_xid(*rm, gtrid);
    const int rc = rm->commit(&x);
    if (rc != XA_OK && first == XA_OK) first = rc;
  }
  return first;
}

int tm_rollback_prepared(std::vector<Rm *> rms, const std::string &gtrid) {
  return each_branch(rms, gtrid, &Rm::rollback);
}

int tm_forget(std::vector<Rm *> rms, const std::string &gtrid) {
  return each_branch(rms, gtrid, &Rm::forget);
}

int tm_rollback(std::vector<Rm *> rms, const std::string &gtrid) {
  int first = XA_OK;
  for (Rm *rm : rms) {
    XID x = branch_xid(*rm, gtrid);
    rm->end(&x, TMFAIL);  // an ended or unknown branch answers an error here
    const int rc = rm->rollback(&x);
    if (rc != XA_OK && first == XA_OK) first = rc;
  }
  return first;
}

int tm_commit(std::vector<Rm *> rms, const std::string &gtrid) {
  for (Rm *rm : rms) {
    XID x = branch_xid(*rm, gtrid);
    if (int rc = rm->end(&x)) {
      // Ends the branches again with TMFAIL, which also covers those this loop has not reached.
      tm_rollback(rms, gtrid);
      return rc;
    }
  }
  if (rms.size() == 1) {
    XID x = branch_xid(*rms[0], gtrid);
    return rms[0]->commit(&x, TMONEPHASE);
  }
  std::vector<Rm *> voters;
  for (Rm *rm : rms) {
    XID x = branch_xid(*rm, gtrid);
    const int vote = rm->prepare(&x);
    if (vote == XA_RDONLY) continue;
    if (vote != XA_OK) {
      // If the second of three votes no, the first is prepared and the third only ended; all three
      // are rolled back. The answers are dropped, since the vote is what the caller needs.
      for (Rm *other : rms) {
        XID y = branch_xid(*other, gtrid);
        other->rollback(&y);
      }
      return vote;
    }
    voters.push_back(rm);
  }
  // The decision is made here, so a failed commit does not keep the other voters from theirs.
  int first = XA_OK;
  for (Rm *rm : voters) {
    XID x = branch_xid(*rm, gtrid);
    const int rc = rm->commit(&x);
    if (rc != XA_OK && first == XA_OK) first = rc;
  }
  return first;
}

}  // namespace kortest
