// A small X/Open transaction manager for the tests: it loads a driver
// library as a transaction manager loads a resource manager (dlopen, then
// brw_xa_switch or GetXaSwitch), drives the switch, and runs each resource
// manager on a thread of its own, since the switch associates an open
// resource manager with the thread that opened it.
#pragma once

#include <sql.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "odbc_env.h"
#include "xa/xa.h"

namespace kortest {

// A driver library opened with dlopen, with the exports a transaction
// manager and an application under it use.
class XaLibrary {
 public:
  explicit XaLibrary(const DriverLib &lib);
  bool ok() const { return handle_ && sw_; }
  const DriverLib &lib() const { return lib_; }
  // brw_xa_switch() (the switch record; the same every call).
  xa_switch_t *sw() const { return sw_; }
  // GetXaSwitch(0, &out): its HRESULT.
  int32_t get_xa_switch(xa_switch_t **out) const;
  void *symbol(const char *name) const;
  // The information string of the library's test data source, with the
  // server's user and password.
  std::string open_string() const;

  // The application's side, on the calling thread's association.
  SQLRETURN get_xa_env(SQLHENV *out) const;
  SQLRETURN get_xa_connect(SQLHDBC *out) const;
  // Runs SQL on a connection of the driver (through its own entry points):
  // the return code of SQLExecDirect (W form in the Unicode library); with
  // diag, the statement's first diagnostic as "SQLSTATE native text"
  // ("none" when it has none).
  SQLRETURN exec(SQLHDBC dbc, const std::string &sql, std::string *diag = nullptr) const;
  // SQLEndTran of a connection.
  SQLRETURN end_tran(SQLHDBC dbc, SQLSMALLINT completion) const;
  // The SQLSTATE of the first diagnostic record of a handle ("none" when
  // there is none); with record, the whole record as "SQLSTATE native text".
  std::string state(SQLSMALLINT type, SQLHANDLE h, std::string *record = nullptr) const;

 private:
  DriverLib lib_;
  void *handle_ = nullptr;
  xa_switch_t *sw_ = nullptr;
};

// An XID of the tests' format: gtrid and bqual as given.
XID make_xid(const std::string &gtrid, const std::string &bqual, long format = 0x4B4F52);
bool same_xid(const XID &a, const XID &b);

// A thread that runs what it is given, one job at a time, and waits for
// each: a resource manager's thread of the transaction manager.
class RmThread {
 public:
  RmThread();
  ~RmThread();
  void run(const std::function<void()> &job);
  std::thread::id id() const { return thread_.get_id(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false, quit_ = false;
  std::thread thread_;
};

// One resource manager of a global transaction as one thread sees it: a
// switch, its rmid and information string, and the thread that opens it
// (its own, or one it shares with the thread's other resource managers).
struct Rm {
  const XaLibrary *lib;
  xa_switch_t *sw;
  int rmid;
  std::string info;
  std::shared_ptr<RmThread> runner;
  RmThread &thread;
  Rm(const XaLibrary *l, xa_switch_t *s, int id, std::string i,
     std::shared_ptr<RmThread> on = nullptr)
      : lib(l),
        sw(s),
        rmid(id),
        info(std::move(i)),
        runner(on ? std::move(on) : std::make_shared<RmThread>()),
        thread(*runner) {}
  // Runs fn on the resource manager's thread and answers its result.
  int call(const std::function<int()> &fn) {
    int rc = 0;
    thread.run([&] { rc = fn(); });
    return rc;
  }
  int open(long flags = TMNOFLAGS);
  int close(long flags = TMNOFLAGS);
  int start(XID *xid, long flags = TMNOFLAGS);
  int end(XID *xid, long flags = TMSUCCESS);
  int prepare(XID *xid);
  int commit(XID *xid, long flags = TMNOFLAGS);
  int rollback(XID *xid);
  int forget(XID *xid);
  // Runs SQL on the resource manager's connection: SQLExecDirect's return
  // code (diag as for XaLibrary::exec). The connection is the one
  // SQLGetXaConnect gave on the thread right after the open (a thread's
  // newest resource manager's).
  SQLRETURN exec(const std::string &sql, std::string *diag = nullptr);
  SQLHDBC dbc = nullptr;
  // Every prepared branch the resource manager reports, in portions of
  // `portion` XIDs (TMSTARTRSCAN first, TMENDRSCAN last).
  std::vector<XID> recover(int portion = 8);
};

// The transaction manager's two outcomes for a global transaction with one
// branch per resource manager (bqual: the resource manager's rmid as
// text): every branch is ended; one branch commits in one phase, several in
// two (a branch that answers XA_RDONLY at prepare is left out of phase 2,
// and any other failed vote rolls every branch back). Answers XA_OK, or the
// first failure.
int tm_commit(std::vector<Rm *> rms, const std::string &gtrid);
int tm_rollback(std::vector<Rm *> rms, const std::string &gtrid);
// Starts the branch of each resource manager.
int tm_begin(std::vector<Rm *> rms, const std::string &gtrid);
// The two phases apart, as a transaction manager runs them when another of
// its threads (with its own associations, given here) delivers the
// outcome: phase 1 ends and prepares every branch; phase 2 commits, rolls
// back or forgets each. XA_OK, or the first failure.
int tm_prepare(std::vector<Rm *> rms, const std::string &gtrid);
int tm_commit_prepared(std::vector<Rm *> rms, const std::string &gtrid);
int tm_rollback_prepared(std::vector<Rm *> rms, const std::string &gtrid);
int tm_forget(std::vector<Rm *> rms, const std::string &gtrid);
XID branch_xid(const Rm &rm, const std::string &gtrid);

}  // namespace kortest
