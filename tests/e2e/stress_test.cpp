// Sixteen threads on both libraries through unixODBC for a bounded time
// (KOR_STRESS_SECONDS, default 8): each with its own connections and
// statements runs direct and prepared statements, parameterised inserts and
// parameter arrays, and reads results; meanwhile two threads call SQLCancel
// on the other threads' statements and one thread frees the statements the
// workers are done with (on connections the workers go on using; see
// below). ODBC allows all of these from other threads; what it leaves to the
// application (freeing a handle that another thread still uses) is not
// done: a statement is unpublished before it is handed on.
//
// The cancelling threads call the driver's SQLCancel with the driver's own
// statement handle (SQL_DRIVER_HSTMT): unixODBC's SQLCancel, called while
// the statement's own thread is inside another call on it, frees the
// statement's diagnostic records under that thread (a double free inside
// libodbc, outside the driver).
//
// The statements are freed on another thread, but never while the owner
// runs a call on the same connection: unixODBC (2.3.11) frees a statement
// without taking that connection's lock and its converters and statement
// list are then used by two threads at once (ThreadSanitizer finds a use
// after free inside libodbc, at every Threading level but full
// serialisation). Each worker waits until its statement has been freed.
//
// Every answer must be a success or one of the failures these races
// explain (HY008 cancelled, HY010 the connection busy with another
// thread's call, 24000 a cursor closed by a cancel; while another thread's
// call runs on the connection even the diagnostic calls are refused, so a
// failure may come without a record); the rows that reached
// the server must be between those reported inserted and those attempted.
// Run under ThreadSanitizer and AddressSanitizer in CI.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "deadline.h"
#include "odbc_env.h"
#include "server_sql.h"

namespace {

using kortest::root_sql;

constexpr int kWorkers = 16;
constexpr int kCancellers = 2;

int stress_seconds() {
  const char *v = std::getenv("KOR_STRESS_SECONDS");
  int s = v ? std::atoi(v) : 8;
  return s > 0 ? s : 8;
}

std::string diag_state(SQLSMALLINT type, SQLHANDLE h, std::string *text = nullptr) {
  SQLCHAR st[6] = "", msg[512] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  SQLRETURN rc = SQLGetDiagRec(type, h, 1, st, &native, msg, sizeof msg, &len);
  if (!SQL_SUCCEEDED(rc)) {
    if (text) *text = "(no diagnostic: SQLGetDiagRec answered " + std::to_string(rc) + ")";
    return "";
  }
  if (text) *text = reinterpret_cast<char *>(msg);
  return reinterpret_cast<char *>(st);
}

using CancelFn = SQLRETURN (*)(SQLHSTMT);

struct Slot {
  std::mutex mu;
  SQLHSTMT stmt = nullptr;    // the driver's handle, published for the cancelling threads
  CancelFn cancel = nullptr;  // the driver's SQLCancel
};

struct Shared {
  std::atomic<bool> stop{false};
  Slot slots[kWorkers];
  // Statements handed to the freeing thread, with their owner.
  std::mutex q_mu;
  std::condition_variable q_cv;
  struct Item {
    SQLHSTMT stmt;
    int owner;
    std::chrono::steady_clock::time_point give_up;
  };
  std::deque<Item> queue;
  std::atomic<int> outstanding[kWorkers] = {};
  bool reaper_done = false;

  std::atomic<long> ok_ops{0}, raced{0}, cancels{0}, freed{0};
  std::atomic<long> inserted_ok{0}, inserted_tried{0};

  std::mutex fail_mu;
  std::vector<std::string> failures;
  void fail(const std::string &what) {
    std::lock_guard<std::mutex> g(fail_mu);
    if (failures.size() < 50) failures.push_back(what);
  }
};

class Worker {
 public:
  Worker(Shared &sh, int id, SQLHENV env, const kortest::DriverLib &lib, const std::string &table)
      : sh_(sh), id_(id), env_(env), lib_(lib), table_(table), rng_(unsigned(id) * 7919u) {}

  void run() {
    while (!sh_.stop) {
      if (!connect()) return;
      for (int k = 0; k < 25 && !sh_.stop; ++k) {
        switch (rng_() % 4) {
          case 0: direct_select(); break;
          case 1: prepared_insert(); break;
          case 2: array_insert(); break;
          default: prepared_select(); break;
        }
      }
      disconnect();
    }
  }

 private:
  // True for an outcome the concurrent calls explain; records any other.
  bool acceptable(SQLRETURN rc, SQLHSTMT s, const char *what) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return true;
    std::string text;
    std::string st = s ? diag_state(SQL_HANDLE_STMT, s, &text) : "";
    // An empty state: the diagnostic call itself met the busy connection.
    // 01S05: another thread's SQLCancel closed the idle statement and its
    // record replaced this call's before it was read.
    if (st == "HY008" || st == "HY010" || st == "24000" || st == "S1010" || st == "01S05" ||
        (st.empty() && rc == SQL_ERROR)) {
      ++sh_.raced;
      return false;
    }
    sh_.fail(lib_.name + " worker " + std::to_string(id_) + " " + what + ": rc " +
             std::to_string(rc) + " " + st + " " + text);
    return false;
  }

  // Runs a call again while the connection is busy with another thread's
  // call on it (the freeing thread's).
  template <typename F>
  SQLRETURN retry_busy(SQLSMALLINT type, SQLHANDLE h, F call) {
    SQLRETURN rc = SQL_ERROR;
    for (int i = 0; i < 200; ++i) {
      rc = call();
      if (rc != SQL_ERROR) return rc;
      std::string st = diag_state(type, h);
      if (st != "HY010" && st != "S1010" && !st.empty()) return rc;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return rc;
  }

  bool connect() {
    if (SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_) != SQL_SUCCESS) {
      sh_.fail("alloc dbc");
      return false;
    }
    std::string cs = kortest::connect_string(lib_);
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      std::string text;
      sh_.fail("connect: " + diag_state(SQL_HANDLE_DBC, dbc_, &text) + " " + text);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      return false;
    }
    if (!cancel_) {
      // The library the driver manager loaded for this connection.
      void *lib = dlopen(lib_.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
      if (lib) cancel_ = reinterpret_cast<CancelFn>(dlsym(lib, "SQLCancel"));
      if (lib) dlclose(lib);
      if (!cancel_) sh_.fail("no SQLCancel in " + lib_.path);
    }
    return true;
  }

  void disconnect() {
    // The freeing thread finishes this connection's statements first.
    while (sh_.outstanding[id_] > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (retry_busy(SQL_HANDLE_DBC, dbc_, [&] { return SQLDisconnect(dbc_); }) != SQL_SUCCESS)
      sh_.fail("disconnect: " + diag_state(SQL_HANDLE_DBC, dbc_));
    if (SQLFreeHandle(SQL_HANDLE_DBC, dbc_) != SQL_SUCCESS) sh_.fail("free dbc");
  }

  SQLHSTMT new_stmt() {
    SQLHSTMT s = nullptr;
    SQLRETURN rc =
        retry_busy(SQL_HANDLE_DBC, dbc_, [&] { return SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s); });
    if (rc != SQL_SUCCESS) {
      sh_.fail("alloc stmt: " + diag_state(SQL_HANDLE_DBC, dbc_));
      return nullptr;
    }
    SQLHANDLE drv = s;
    if (SQLGetInfo(dbc_, SQL_DRIVER_HSTMT, &drv, sizeof drv, nullptr) != SQL_SUCCESS || !drv) {
      sh_.fail("SQL_DRIVER_HSTMT");
      return s;
    }
    std::lock_guard<std::mutex> g(sh_.slots[id_].mu);
    sh_.slots[id_].stmt = drv;
    sh_.slots[id_].cancel = cancel_;
    return s;
  }

  // Unpublishes the statement and hands it to the freeing thread.
  void hand_on(SQLHSTMT s) {
    {
      std::lock_guard<std::mutex> g(sh_.slots[id_].mu);
      sh_.slots[id_].stmt = nullptr;
    }
    ++sh_.outstanding[id_];
    {
      std::lock_guard<std::mutex> g(sh_.q_mu);
      sh_.queue.push_back({s, id_, std::chrono::steady_clock::now() + std::chrono::seconds(20)});
    }
    sh_.q_cv.notify_one();
    while (sh_.outstanding[id_] > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }

  // Reads the rows of the open result: all of them, each the right value,
  // unless a cancel ends it early.
  void read_rows(SQLHSTMT s, int expected) {
    int n = 0;
    for (;;) {
      SQLRETURN rc = SQLFetch(s);
      if (rc == SQL_NO_DATA) break;
      if (rc == SQL_ERROR) {
        acceptable(rc, s, "fetch");
        return;
      }
      SQLINTEGER v = 0;
      SQLLEN ind = 0;
      if (!acceptable(SQLGetData(s, 1, SQL_C_SLONG, &v, 0, &ind), s, "get data")) return;
      ++n;
      if (v != n) {
        sh_.fail(lib_.name + ": row " + std::to_string(n) + " read as " + std::to_string(v));
        return;
      }
    }
    if (n != expected)
      sh_.fail(lib_.name + ": " + std::to_string(n) + " rows, not " + std::to_string(expected));
    ++sh_.ok_ops;
  }

  void direct_select() {
    SQLHSTMT s = new_stmt();
    if (!s) return;
    int rows = 1 + int(rng_() % 300);
    std::string sql = "SELECT seq, CONCAT('row', seq) AS t FROM seq_1_to_" + std::to_string(rows);
    SQLRETURN rc = retry_busy(SQL_HANDLE_STMT, s,
                              [&] { return SQLExecDirect(s, (SQLCHAR *)sql.c_str(), SQL_NTS); });
    if (acceptable(rc, s, "select")) {
      SQLSMALLINT cols = 0;
      if (acceptable(SQLNumResultCols(s, &cols), s, "num result cols") && cols != 2)
        sh_.fail("select has " + std::to_string(cols) + " columns");
      read_rows(s, rows);
    }
    hand_on(s);
  }

  void prepared_select() {
    SQLHSTMT s = new_stmt();
    if (!s) return;
    SQLRETURN rc = retry_busy(SQL_HANDLE_STMT, s, [&] {
      return SQLPrepare(s, (SQLCHAR *)"SELECT seq FROM seq_1_to_50 WHERE seq <= ?", SQL_NTS);
    });
    if (acceptable(rc, s, "prepare select")) {
      SQLINTEGER limit = 1 + SQLINTEGER(rng_() % 50);
      SQLLEN ind = 0;
      rc = SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &limit, 0, &ind);
      if (acceptable(rc, s, "bind parameter")) {
        for (int rep = 0; rep < 3; ++rep) {
          rc = retry_busy(SQL_HANDLE_STMT, s, [&] { return SQLExecute(s); });
          if (!acceptable(rc, s, "execute select")) break;
          read_rows(s, limit);
          SQLFreeStmt(s, SQL_CLOSE);
        }
      }
    }
    hand_on(s);
  }

  void prepared_insert() {
    SQLHSTMT s = new_stmt();
    if (!s) return;
    std::string sql = "INSERT INTO " + table_ + " (worker, v, s) VALUES (?, ?, ?)";
    SQLRETURN rc = retry_busy(SQL_HANDLE_STMT, s,
                              [&] { return SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS); });
    SQLINTEGER who = id_, v = 0;
    char text[32];
    SQLLEN ind_text = SQL_NTS, ind = 0;
    if (acceptable(rc, s, "prepare insert") &&
        acceptable(
            SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &who, 0, &ind),
            s, "bind") &&
        acceptable(
            SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &ind), s,
            "bind") &&
        acceptable(SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text,
                                    sizeof text, &ind_text),
                   s, "bind")) {
      for (int rep = 0; rep < 4; ++rep) {
        v = SQLINTEGER(rng_() % 1000);
        std::snprintf(text, sizeof text, "it's %d", int(v));
        ++sh_.inserted_tried;
        rc = retry_busy(SQL_HANDLE_STMT, s, [&] { return SQLExecute(s); });
        if (!acceptable(rc, s, "execute insert")) continue;
        // A cancelling thread may close the idle statement between the
        // execution and this call, which resets its row count to 0; any
        // other count is wrong.
        SQLLEN n = -1;
        if (SQLRowCount(s, &n) == SQL_SUCCESS && n != 1) {
          if (n == 0)
            ++sh_.raced;
          else
            sh_.fail("insert reports " + std::to_string(n) + " rows");
        }
        ++sh_.inserted_ok;
        ++sh_.ok_ops;
      }
    }
    hand_on(s);
  }

  void array_insert() {
    SQLHSTMT s = new_stmt();
    if (!s) return;
    constexpr int kRows = 8;
    SQLRETURN rc = SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(intptr_t)kRows, 0);
    if (rc != SQL_SUCCESS) {
      acceptable(rc, s, "paramset size");
      hand_on(s);
      return;
    }
    std::string sql = "INSERT INTO " + table_ + " (worker, v, s) VALUES (?, ?, 'array')";
    SQLINTEGER who[kRows], vals[kRows];
    SQLLEN ind[kRows] = {};
    for (int r = 0; r < kRows; ++r) {
      who[r] = id_;
      vals[r] = SQLINTEGER(rng_() % 1000);
    }
    rc = retry_busy(SQL_HANDLE_STMT, s,
                    [&] { return SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS); });
    if (acceptable(rc, s, "prepare array insert") &&
        acceptable(
            SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, who, 0, ind), s,
            "bind") &&
        acceptable(
            SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, vals, 0, ind),
            s, "bind")) {
      sh_.inserted_tried += kRows;
      rc = retry_busy(SQL_HANDLE_STMT, s, [&] { return SQLExecute(s); });
      if (acceptable(rc, s, "execute array insert")) {
        sh_.inserted_ok += kRows;
        ++sh_.ok_ops;
      }
    }
    hand_on(s);
  }

  Shared &sh_;
  int id_;
  SQLHENV env_;
  kortest::DriverLib lib_;
  std::string table_;
  std::mt19937 rng_;
  SQLHDBC dbc_ = nullptr;
  CancelFn cancel_ = nullptr;
};

TEST(Stress, SixteenThreadsWithCancelsAndForeignFrees) {
  kortest::setup_odbc_config();
  const int seconds = stress_seconds();
  kortest::Deadline deadline(seconds + 240, "stress test");
  const std::string table = "kortest.stress_" + std::to_string(getpid());
  root_sql("CREATE TABLE " + table + " (worker INT, v INT, s VARCHAR(20)) ENGINE=InnoDB");

  // One environment per library, shared by its workers.
  std::vector<SQLHENV> envs;
  for (size_t i = 0; i < kortest::drivers().size(); ++i) {
    SQLHENV e = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
    envs.push_back(e);
  }

  Shared sh;
  std::vector<std::thread> threads;
  for (int i = 0; i < kWorkers; ++i) {
    size_t lib = size_t(i) % envs.size();
    threads.emplace_back(
        [&, i, lib] { Worker(sh, i, envs[lib], kortest::drivers()[lib], table).run(); });
  }
  std::vector<std::thread> cancellers;
  for (int c = 0; c < kCancellers; ++c) {
    cancellers.emplace_back([&sh, c] {
      std::mt19937 rng(unsigned(c) + 17u);
      while (!sh.stop) {
        Slot &slot = sh.slots[rng() % kWorkers];
        {
          std::lock_guard<std::mutex> g(slot.mu);
          if (slot.stmt && slot.cancel) {
            SQLRETURN rc = slot.cancel(slot.stmt);
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_ERROR)
              sh.fail("SQLCancel: rc " + std::to_string(rc));
            ++sh.cancels;
          }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 2000));
      }
    });
  }
  std::thread reaper([&sh] {
    for (;;) {
      Shared::Item item;
      {
        std::unique_lock<std::mutex> g(sh.q_mu);
        sh.q_cv.wait_for(g, std::chrono::milliseconds(20),
                         [&] { return !sh.queue.empty() || sh.reaper_done; });
        if (sh.queue.empty()) {
          if (sh.reaper_done) return;
          continue;
        }
        item = sh.queue.front();
        sh.queue.pop_front();
      }
      SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_STMT, item.stmt);
      if (rc == SQL_ERROR) {
        // The owner's connection is busy with the owner's own call: again
        // later, but not for ever.
        std::string text;
        std::string st = diag_state(SQL_HANDLE_STMT, item.stmt, &text);
        if ((st == "HY010" || st == "S1010" || st.empty()) &&
            std::chrono::steady_clock::now() < item.give_up) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          std::lock_guard<std::mutex> g(sh.q_mu);
          sh.queue.push_back(item);
          continue;
        }
        sh.fail("foreign SQLFreeHandle: " + st + " " + text);
      } else if (rc != SQL_SUCCESS) {
        sh.fail("foreign SQLFreeHandle: rc " + std::to_string(rc));
      }
      ++sh.freed;
      --sh.outstanding[item.owner];
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  sh.stop = true;
  for (auto &t : threads) t.join();
  for (auto &t : cancellers) t.join();
  {
    std::lock_guard<std::mutex> g(sh.q_mu);
    sh.reaper_done = true;
  }
  sh.q_cv.notify_all();
  reaper.join();
  for (SQLHENV e : envs) EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, e), SQL_SUCCESS);

  for (const auto &f : sh.failures) ADD_FAILURE() << f;
  EXPECT_GT(sh.ok_ops.load(), long(kWorkers));
  EXPECT_GT(sh.cancels.load(), 0);
  EXPECT_GT(sh.freed.load(), long(kWorkers));
  // Every insert reported done reached the server; none appeared from nowhere.
  long rows = std::atol(root_sql("SELECT COUNT(*) FROM " + table).c_str());
  EXPECT_GE(rows, sh.inserted_ok.load());
  EXPECT_LE(rows, sh.inserted_tried.load());
  // Each row carries its own worker's number and a value it could have sent.
  EXPECT_EQ(root_sql("SELECT COUNT(*) FROM " + table + " WHERE worker NOT BETWEEN 0 AND " +
                     std::to_string(kWorkers - 1) +
                     " OR v NOT BETWEEN 0 AND 999 OR "
                     "(s <> 'array' AND s <> CONCAT('it''s ', v))"),
            "0");
  std::printf("stress: %ld operations, %ld raced, %ld cancels, %ld foreign frees, %ld rows\n",
              sh.ok_ops.load(), sh.raced.load(), sh.cancels.load(), sh.freed.load(), rows);
  root_sql("DROP TABLE " + table);
}

}  // namespace
