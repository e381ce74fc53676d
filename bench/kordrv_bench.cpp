// The driver's benchmark: measures the driver through unixODBC's libodbc
// (the ODBC API only) on the test server, each figure as the median of
// several runs, beside a reference measured in the same run on the same
// rows: the MariaDB C client library (ref_mariadb, built beside this
// program) and the `mariadb --quick` command-line client. Every fetch checks
// the checksum of what it read against the rows' generator formula.
//
//   kordrv_bench [--connect "DRIVER=...;HOST=...;PORT=...;UID=...;PWD=...;DATABASE=..."]
//                [--rows N] [--runs R] [--json FILE] [--only a,b,...]
//
// The connect string may come from KOR_BENCH_CONNECT instead (which keeps
// the password off the command line). Prints one line per figure and, with
// --json, one JSON object per figure.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_common.h"

extern char **environ;

namespace {

// ---------------------------------------------------------------------------
// Settings and small helpers

struct Settings {
  std::string connect;  // connect string of the Unicode driver
  std::string host = "127.0.0.1", port = "3306", user, password, database;
  long long rows = 1000000;
  int runs = 5;
  int connect_cycles = 200;
  int point_count = 20000;
  long long insert_rows = 100000;
  int insert_batch = 1000;
  int rowset = 1000;
  std::string json_path;
  std::string ref_path;
  std::string mariadb = "mariadb";
  std::vector<std::string> only;
  // The cursor figures' tables (see --cursor-rows) and positionings.
  long long cursor_small = 100000, cursor_large = 1000000;
  long long jumps = 2000, rowset_jumps = 200, keyset_jumps = 1000;
};

Settings g;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string upper(std::string s) {
  for (char &c : s) c = char(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Splits a connect string into its keys (upper case) and values, braces
// around a value removed.
std::map<std::string, std::string> parse_connect(const std::string &cs) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < cs.size()) {
    size_t eq = cs.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = upper(cs.substr(i, eq - i));
    while (!key.empty() && key.front() == ' ') key.erase(0, 1);
    std::string value;
    size_t j = eq + 1;
    if (j < cs.size() && cs[j] == '{') {
      size_t close = cs.find('}', j);
      value = cs.substr(j + 1, close == std::string::npos ? std::string::npos : close - j - 1);
      j = close == std::string::npos ? cs.size() : close + 1;
      j = cs.find(';', j);
    } else {
      size_t semi = cs.find(';', j);
      value = cs.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
      j = semi;
    }
    out[key] = value;
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return out;
}

std::string self_dir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p(buf);
  return p.substr(0, p.rfind('/'));
}

bool selected(const std::string &figure) {
  if (g.only.empty()) return true;
  return std::find(g.only.begin(), g.only.end(), figure) != g.only.end();
}

// Any of the cursor library's figures.
bool any_cursor() {
  for (const char *f :
       {"cursor", "cursor-forward", "cursor-jumps", "cursor-keyset", "cursor-reexec",
        "cursor-setpos", "cursor-setpos-shapes", "cursor-add", "cursor-values-fetch"})
    if (selected(f)) return true;
  return false;
}

// Runs a program with the password in MYSQL_PWD (never on the command
// line); its standard output, and its exit status and peak memory.
struct ChildResult {
  std::string out;
  int status = -1;
  long maxrss_kb = 0;
};

ChildResult run_child(const std::vector<std::string> &args, const std::string &input = "",
                      const std::string &extra_env = "") {
  int out_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) throw Failure("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    if (strncmp(*e, "MYSQL_PWD=", 10) != 0 && strncmp(*e, "KOR_BENCH_CONNECT=", 18) != 0)
      env.emplace_back(*e);
  }
  env.push_back("MYSQL_PWD=" + g.password);
  if (!extra_env.empty()) env.push_back(extra_env);
  std::vector<char *> argv, envp;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(in_pipe[0]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(in_pipe[1]);
    throw Failure("cannot start " + args[0]);
  }
  if (!input.empty()) {
    ssize_t w = write(in_pipe[1], input.data(), input.size());
    (void)w;
  }
  close(in_pipe[1]);
  ChildResult r;
  char buf[65536];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
  close(out_pipe[0]);
  int status = 0;
  struct rusage ru;
  std::memset(&ru, 0, sizeof ru);
  wait4(pid, &status, 0, &ru);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.maxrss_kb = ru.ru_maxrss;
  return r;
}

std::vector<std::string> mariadb_args() {
  return {g.mariadb, "--no-defaults", "-h", g.host, "-P", g.port, "-u", g.user, g.database};
}

// Runs SQL through the server's own client (table set-up and checks).
std::string client_sql(const std::string &sql) {
  auto args = mariadb_args();
  args.insert(args.end(), {"-N", "-B", "-e", sql});
  ChildResult r = run_child(args);
  if (r.status != 0) throw Failure("mariadb client failed on: " + sql);
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
  return r.out;
}

// ---------------------------------------------------------------------------
// ODBC

std::string diag(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = "", msg[512] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len)))
    return "no diagnostic";
  return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(msg);
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what) {
  if (!SQL_SUCCEEDED(rc)) throw Failure(std::string(what) + ": " + diag(type, h));
}

// The process's environment, allocated once as applications do (the driver
// manager keeps the driver loaded while it lives).
SQLHENV shared_env() {
  static SQLHENV env = [] {
    SQLHENV e = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e);
    SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return e;
  }();
  return env;
}

struct Odbc {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  explicit Odbc(const std::string &extra = "", bool wide = false,
                const std::string *whole = nullptr) {
    env = shared_env();
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = whole ? *whole : g.connect + (extra.empty() ? "" : ";" + extra);
    SQLRETURN rc;
    if (wide) {
      std::vector<SQLWCHAR> w(cs.begin(), cs.end());
      w.push_back(0);
      rc = SQLDriverConnectW(dbc, nullptr, w.data(), SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT);
    } else {
      rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                            SQL_DRIVER_NOPROMPT);
    }
    if (!SQL_SUCCEEDED(rc)) {
      std::string d = diag(SQL_HANDLE_DBC, dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      throw Failure("connect: " + d);
    }
  }
  ~Odbc() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  Odbc(const Odbc &) = delete;
  Odbc &operator=(const Odbc &) = delete;
};

struct Stmt {
  SQLHSTMT h = nullptr;
  explicit Stmt(const Odbc &c) {
    check(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &h), SQL_HANDLE_DBC, c.dbc, "alloc stmt");
  }
  ~Stmt() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
  void exec(const std::string &sql) {
    check(SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, h, sql.c_str());
  }
  void ok(SQLRETURN rc, const char *what) { check(rc, SQL_HANDLE_STMT, h, what); }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
};

int64_t ts_epoch(const SQL_TIMESTAMP_STRUCT &t) {
  return bench_epoch(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

const char kSelect[] = "SELECT i, b, d, v, t FROM ";
// The SQLSetPos figures' own copy of the first rows of the small cursor
// table.
const char kSetPosTable[] = "bench_setpos";
// The same rows in a table without transactions.
const char kSetPosMyIsamTable[] = "bench_setpos_myisam";
constexpr long long kSetPosRows = 100;

// ---------------------------------------------------------------------------
// Measurements

struct Run {
  double seconds = 0;
  long long rows = 0;
  bool ok = false;
  long maxrss_kb = 0;
};

// The median of the runs' rates (rows or operations per second).
struct Figure {
  bool available = false;
  std::string why;  // why not available
  std::vector<double> rates;
  bool checksum_ok = true;
  long maxrss_kb = 0;
  double median() const {
    if (rates.empty()) return 0;
    std::vector<double> r = rates;
    std::sort(r.begin(), r.end());
    size_t n = r.size();
    return n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
  }
};

Figure measure(int runs, const std::function<Run()> &once) {
  Figure f;
  try {
    for (int i = 0; i < runs; ++i) {
      Run r = once();
      f.rates.push_back(r.seconds > 0 ? double(r.rows) / r.seconds : 0);
      f.checksum_ok = f.checksum_ok && r.ok;
      f.maxrss_kb = std::max(f.maxrss_kb, r.maxrss_kb);
    }
    f.available = true;
  } catch (const std::exception &e) {
    f.available = false;
    f.why = e.what();
  }
  return f;
}

// Several measurements taken in turns (driver, reference, driver, ...), so
// that a change in the machine's load falls on all of them alike.
std::vector<Figure> measure_in_turns(int runs, const std::vector<std::function<Run()>> &each) {
  std::vector<Figure> figs(each.size());
  for (auto &f : figs) f.available = true;
  for (int i = 0; i < runs; ++i) {
    for (size_t k = 0; k < each.size(); ++k) {
      Figure &f = figs[k];
      if (!f.available) continue;
      try {
        Run r = each[k]();
        f.rates.push_back(r.seconds > 0 ? double(r.rows) / r.seconds : 0);
        f.checksum_ok = f.checksum_ok && r.ok;
        f.maxrss_kb = std::max(f.maxrss_kb, r.maxrss_kb);
      } catch (const std::exception &e) {
        f.available = false;
        f.why = e.what();
      }
    }
  }
  return figs;
}

// Reference program runs: "seconds=S rows=R checksum_ok=C maxrss_kb=K".
Run ref_run(const std::vector<std::string> &mode_args) {
  std::vector<std::string> args = {g.ref_path, g.host, g.port, g.user, g.database};
  args.insert(args.end(), mode_args.begin(), mode_args.end());
  ChildResult c = run_child(args);
  if (c.status != 0) throw Failure("reference program failed");
  Run r;
  int ok = 0;
  long long rows = 0;
  long rss = 0;
  if (sscanf(c.out.c_str(), "seconds=%lf rows=%lld checksum_ok=%d maxrss_kb=%ld", &r.seconds, &rows,
             &ok, &rss) != 4)
    throw Failure("reference program output: " + c.out);
  r.rows = rows;
  r.ok = ok != 0;
  r.maxrss_kb = rss;
  return r;
}

// The command-line client reading the same rows (--quick: row by row); its
// output is checked with the same checksum.
Run mariadb_quick_run(const std::string &table, long long rows) {
  auto args = mariadb_args();
  args.insert(args.end(), {"--quick", "-N", "-B", "-e", std::string(kSelect) + table});
  double t0 = now();
  ChildResult c = run_child(args);
  Run r;
  r.seconds = now() - t0;
  if (c.status != 0) throw Failure("mariadb --quick failed");
  uint64_t sum = 0;
  long long n = 0;
  const char *p = c.out.c_str();
  const char *end = p + c.out.size();
  while (p < end) {
    const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
    if (!nl) nl = end;
    const char *f[5];
    size_t len[5];
    const char *q = p;
    int k = 0;
    for (; k < 5 && q <= nl; ++k) {
      const char *tab = static_cast<const char *>(memchr(q, '\t', size_t(nl - q)));
      if (!tab || k == 4) tab = nl;
      f[k] = q;
      len[k] = size_t(tab - q);
      q = tab + 1;
    }
    if (k == 5 && len[4] >= 19) {
      auto num = [](const char *s, int w) {
        int v = 0;
        for (int i = 0; i < w; ++i) v = v * 10 + (s[i] - '0');
        return v;
      };
      const char *t = f[4];
      sum += bench_row_sum(atoll(f[0]), atoll(f[1]), strtod(f[2], nullptr),
                           reinterpret_cast<const unsigned char *>(f[3]), len[3],
                           bench_epoch(num(t, 4), num(t + 5, 2), num(t + 8, 2), num(t + 11, 2),
                                       num(t + 14, 2), num(t + 17, 2)));
      ++n;
    }
    p = nl + 1;
  }
  r.rows = n;
  r.ok = n == rows && sum == bench_expected_sum(rows);
  return r;
}

// Bound fetch: every column bound, one row per SQLFetch (or a rowset).
enum class FetchKind { Bound, GetData, Rowset, WideBound, StaticRowset, StaticAbsolute };

Run driver_fetch(const std::string &table, long long rows, FetchKind kind,
                 const std::string &extra) {
  const bool wide = kind == FetchKind::WideBound;
  Odbc c(extra, wide);
  Stmt s(c);
  const std::string sql = std::string(kSelect) + table;
  Run r;
  uint64_t sum = 0;
  long long n = 0;
  double t0 = now();
  const bool scroll = kind == FetchKind::StaticRowset || kind == FetchKind::StaticAbsolute;
  if (kind == FetchKind::Rowset || scroll) {
    const SQLULEN size = SQLULEN(g.rowset);
    std::vector<SQLINTEGER> iv(size);
    std::vector<SQLBIGINT> bv(size);
    std::vector<double> dv(size);
    std::vector<SQLCHAR> vv(size * 33);
    std::vector<SQL_TIMESTAMP_STRUCT> tv(size);
    std::vector<SQLLEN> ii(size), bi(size), di(size), vi(size), ti(size);
    SQLULEN fetched = 0;
    s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0), "column-wise binding");
    s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0),
         "row array size");
    s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched pointer");
    if (scroll)
      s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_CURSOR_TYPE,
                          reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
           "static cursor");
    s.exec(sql);
    s.ok(SQLBindCol(s.h, 1, SQL_C_SLONG, iv.data(), 0, ii.data()), "bind i");
    s.ok(SQLBindCol(s.h, 2, SQL_C_SBIGINT, bv.data(), 0, bi.data()), "bind b");
    s.ok(SQLBindCol(s.h, 3, SQL_C_DOUBLE, dv.data(), 0, di.data()), "bind d");
    s.ok(SQLBindCol(s.h, 4, SQL_C_CHAR, vv.data(), 33, vi.data()), "bind v");
    s.ok(SQLBindCol(s.h, 5, SQL_C_TYPE_TIMESTAMP, tv.data(), 0, ti.data()), "bind t");
    auto rowset_sum = [&] {
      uint64_t part = 0;
      for (SQLULEN k = 0; k < fetched; ++k)
        part += bench_row_sum(iv[k], bv[k], dv[k], &vv[k * 33], size_t(vi[k]), ts_epoch(tv[k]));
      return part;
    };
    SQLRETURN rc;
    if (kind == FetchKind::StaticAbsolute) {
      // Rowsets at random positions of the cached result: the time of the
      // scrolling alone (the execution that filled the cache is not
      // counted), every rowset checked against the rows it must hold.
      t0 = now();
      uint64_t state = 0x9E3779B97F4A7C15ULL, want = 0;
      const long long positions = std::max<long long>(rows / (long long)size, 1);
      bool ok = true;
      for (long long p = 0; p < positions; ++p) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const long long at = 1 + (long long)((state >> 33) % (uint64_t)rows);
        s.ok(SQLFetchScroll(s.h, SQL_FETCH_ABSOLUTE, SQLLEN(at)), "fetch absolute");
        const long long got = std::min<long long>((long long)size, rows - at + 1);
        ok = ok && fetched == SQLULEN(got) && iv[0] == at;
        for (long long k = at; k < at + got; ++k) want += bench_expected_row(k);
        sum += rowset_sum();
        n += (long long)fetched;
      }
      r.seconds = now() - t0;
      r.rows = n;
      r.ok = ok && sum == want;
      return r;
    }
    while ((rc = scroll ? SQLFetchScroll(s.h, SQL_FETCH_NEXT, 0) : SQLFetch(s.h)) != SQL_NO_DATA) {
      s.ok(rc, "fetch");
      sum += rowset_sum();
      n += (long long)fetched;
    }
  } else {
    SQLINTEGER i = 0;
    SQLBIGINT b = 0;
    double d = 0;
    SQLCHAR v[33];
    SQLWCHAR wv[33];
    SQL_TIMESTAMP_STRUCT t;
    std::memset(&t, 0, sizeof t);
    SQLLEN ii = 0, bi = 0, di = 0, vi = 0, ti = 0;
    s.exec(sql);
    if (kind != FetchKind::GetData) {
      s.ok(SQLBindCol(s.h, 1, SQL_C_SLONG, &i, 0, &ii), "bind i");
      s.ok(SQLBindCol(s.h, 2, SQL_C_SBIGINT, &b, 0, &bi), "bind b");
      s.ok(SQLBindCol(s.h, 3, SQL_C_DOUBLE, &d, 0, &di), "bind d");
      if (wide)
        s.ok(SQLBindCol(s.h, 4, SQL_C_WCHAR, wv, sizeof wv, &vi), "bind v");
      else
        s.ok(SQLBindCol(s.h, 4, SQL_C_CHAR, v, sizeof v, &vi), "bind v");
      s.ok(SQLBindCol(s.h, 5, SQL_C_TYPE_TIMESTAMP, &t, 0, &ti), "bind t");
    }
    SQLRETURN rc;
    while ((rc = SQLFetch(s.h)) != SQL_NO_DATA) {
      s.ok(rc, "fetch");
      if (kind == FetchKind::GetData) {
        s.ok(SQLGetData(s.h, 1, SQL_C_SLONG, &i, 0, &ii), "get i");
        s.ok(SQLGetData(s.h, 2, SQL_C_SBIGINT, &b, 0, &bi), "get b");
        s.ok(SQLGetData(s.h, 3, SQL_C_DOUBLE, &d, 0, &di), "get d");
        s.ok(SQLGetData(s.h, 4, SQL_C_CHAR, v, sizeof v, &vi), "get v");
        s.ok(SQLGetData(s.h, 5, SQL_C_TYPE_TIMESTAMP, &t, 0, &ti), "get t");
      }
      size_t vlen = size_t(vi < 0 ? 0 : vi);
      if (wide) {
        // The values are ASCII: one byte per 16-bit unit.
        vlen /= sizeof(SQLWCHAR);
        for (size_t k = 0; k < vlen && k < 32; ++k) v[k] = SQLCHAR(wv[k] < 128 ? wv[k] : '?');
      }
      sum += bench_row_sum(i, b, d, v, vlen, ts_epoch(t));
      ++n;
    }
  }
  r.seconds = now() - t0;
  r.rows = n;
  r.ok = n == rows && sum == bench_expected_sum(rows);
  return r;
}

// The cursor library's shapes: a static or keyset-driven cursor read
// forward by rowsets of `size` (the execution timed too), or `jumps`
// rowsets of `size` at random SQL_FETCH_ABSOLUTE positions (the execution
// that reads the result or its keys not timed; "rows" then counts the
// positionings). Every rowset is checked against the rows it must hold.
struct CursorShape {
  SQLULEN type;     // SQL_CURSOR_STATIC or SQL_CURSOR_KEYSET_DRIVEN
  long long size;   // rows per rowset
  long long jumps;  // 0: read forward
};

// A rowset of `size` rows with the benchmark table's five columns bound
// column-wise (with `statuses`, the rows' statuses too), and the checksum
// of the rows fetched into it.
struct BoundRowset {
  BoundRowset(Stmt &s, long long size, bool statuses = false)
      : iv(size_t(size)),
        bv(size_t(size)),
        dv(size_t(size)),
        vv(size_t(size) * 33),
        tv(size_t(size)),
        ii(size_t(size)),
        bi(size_t(size)),
        di(size_t(size)),
        vi(size_t(size)),
        ti(size_t(size)),
        status(size_t(size)) {
    s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0), "column-wise binding");
    s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0),
         "row array size");
    s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched pointer");
    if (statuses)
      s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), "row status pointer");
    s.ok(SQLBindCol(s.h, 1, SQL_C_SLONG, iv.data(), 0, ii.data()), "bind i");
    s.ok(SQLBindCol(s.h, 2, SQL_C_SBIGINT, bv.data(), 0, bi.data()), "bind b");
    s.ok(SQLBindCol(s.h, 3, SQL_C_DOUBLE, dv.data(), 0, di.data()), "bind d");
    s.ok(SQLBindCol(s.h, 4, SQL_C_CHAR, vv.data(), 33, vi.data()), "bind v");
    s.ok(SQLBindCol(s.h, 5, SQL_C_TYPE_TIMESTAMP, tv.data(), 0, ti.data()), "bind t");
  }
  uint64_t sum() const {
    uint64_t part = 0;
    for (SQLULEN k = 0; k < fetched; ++k)
      part += bench_row_sum(iv[k], bv[k], dv[k], &vv[k * 33], size_t(vi[k]), ts_epoch(tv[k]));
    return part;
  }
  std::vector<SQLINTEGER> iv;
  std::vector<SQLBIGINT> bv;
  std::vector<double> dv;
  std::vector<SQLCHAR> vv;
  std::vector<SQL_TIMESTAMP_STRUCT> tv;
  std::vector<SQLLEN> ii, bi, di, vi, ti;
  std::vector<SQLUSMALLINT> status;
  SQLULEN fetched = 0;
};

Run driver_cursor(const std::string &table, long long rows, const CursorShape &shape,
                  const std::string &extra) {
  Odbc c(extra);
  Stmt s(c);
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(shape.type), 0),
       "cursor type");
  BoundRowset b(s, shape.size);
  Run r;
  uint64_t sum = 0;
  long long n = 0;
  double t0 = now();
  s.exec(std::string(kSelect) + table);
  if (shape.jumps > 0) {
    t0 = now();
    uint64_t state = BENCH_POSITION_SEED, want = 0;
    bool ok = true;
    for (long long p = 0; p < shape.jumps; ++p) {
      const long long at = bench_next_position(&state, rows);
      s.ok(SQLFetchScroll(s.h, SQL_FETCH_ABSOLUTE, SQLLEN(at)), "fetch absolute");
      const long long got = std::min<long long>(shape.size, rows - at + 1);
      ok = ok && b.fetched == SQLULEN(got) && b.iv[0] == at;
      for (long long k = at; k < at + got; ++k) want += bench_expected_row(k);
      sum += b.sum();
    }
    r.seconds = now() - t0;
    r.rows = shape.jumps;
    r.ok = ok && sum == want;
    return r;
  }
  SQLRETURN rc;
  while ((rc = SQLFetchScroll(s.h, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA) {
    s.ok(rc, "fetch");
    sum += b.sum();
    n += (long long)b.fetched;
  }
  r.seconds = now() - t0;
  r.rows = n;
  r.ok = n == rows && sum == bench_expected_sum(rows);
  return r;
}

// A small keyed cursor run again and again: a keyset-driven cursor over
// the first `rows` rows of the table, executed `count` times with
// SQLExecDirect (prepared and executed each time, as most applications
// run their statements), its one rowset read whole and its cursor closed.
// "rows" counts the executions.
Run driver_keyed_reexec(const std::string &table, long long rows, int count,
                        const std::string &extra) {
  Odbc c(extra);
  Stmt s(c);
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_CURSOR_TYPE,
                      reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
       "cursor type");
  BoundRowset b(s, rows);
  const std::string sql = std::string(kSelect) + table + " WHERE i <= " + std::to_string(rows);
  Run r;
  bool ok = true;
  double t0 = now();
  for (int k = 0; k < count; ++k) {
    s.exec(sql);
    s.ok(SQLFetchScroll(s.h, SQL_FETCH_NEXT, 0), "fetch");
    ok = ok && b.fetched == SQLULEN(rows) && b.sum() == bench_expected_sum(rows);
    s.ok(SQLCloseCursor(s.h), "close");
  }
  r.seconds = now() - t0;
  r.rows = count;
  r.ok = ok;
  return r;
}

// SQLSetPos(0, SQL_UPDATE) over a whole rowset: a cursor of the type with
// concurrency by values on the table's `size` rows (the benchmark's own
// copy), the rowset fetched once, then `count` calls (an even number),
// each setting every row's b one up and back again by turns; under manual
// commit the calls' changes are committed at the end (SQLEndTran, timed;
// a commit closes the cursor). Every row must come back SQL_ROW_UPDATED,
// and the rows read again at the end must be the table's own. "rows"
// counts the rows updated. `row_by_row`: each call's rows are changed by
// SQLSetPos(row) one by one instead.
Run driver_setpos(const std::string &table, SQLULEN type, long long size, int count, bool manual,
                  const std::string &extra, bool row_by_row = false) {
  Odbc c(extra);
  if (manual)
    check(SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
          SQL_HANDLE_DBC, c.dbc, "manual commit");
  Stmt s(c);
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0),
       "cursor type");
  s.ok(
      SQLSetStmtAttr(s.h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
      "concurrency");
  BoundRowset b(s, size, true);
  s.exec(std::string(kSelect) + table + " ORDER BY i");
  s.ok(SQLFetchScroll(s.h, SQL_FETCH_NEXT, 0), "fetch");
  bool ok = b.fetched == SQLULEN(size) && b.sum() == bench_expected_sum(size);
  Run r;
  double t0 = now();
  for (int k = 0; k < count; ++k) {
    for (long long j = 0; j < size; ++j) b.bv[size_t(j)] += k % 2 ? -1 : 1;
    if (row_by_row) {
      for (long long j = 0; j < size; ++j)
        s.ok(SQLSetPos(s.h, SQLSETPOSIROW(j + 1), SQL_UPDATE, SQL_LOCK_NO_CHANGE), "setpos row");
    } else {
      s.ok(SQLSetPos(s.h, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "setpos update");
    }
    for (long long j = 0; j < size; ++j) ok = ok && b.status[size_t(j)] == SQL_ROW_UPDATED;
  }
  if (manual) check(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_HANDLE_DBC, c.dbc, "commit");
  r.seconds = now() - t0;
  SQLFreeStmt(s.h, SQL_CLOSE);
  s.exec(std::string(kSelect) + table + " ORDER BY i");
  s.ok(SQLFetchScroll(s.h, SQL_FETCH_NEXT, 0), "fetch again");
  r.rows = (long long)count * size;
  r.ok = ok && b.fetched == SQLULEN(size) && b.sum() == bench_expected_sum(size);
  return r;
}

// The tables of the values-fetch figure: i, a short text s and a TEXT x
// of 70 bytes or of 4 KB a row.
const char kValuesText70[] = "bench_values_text70";
const char kValuesText4k[] = "bench_values_text4k";
constexpr long long kValuesRows = 2000;
constexpr size_t kValuesTextMax = 4096;

// The TEXT of row k of a values-fetch table (`len` bytes).
std::string values_text(long long k, size_t len) {
  std::string t = "text-" + std::to_string(k) + "-";
  while (t.size() < len) t += char('a' + (t.size() + size_t(k)) % 26);
  t.resize(len);
  return t;
}

// The TEXTs of every row of a values-fetch table, made once (row k at k -
// 1), so that checking what a fetch read costs the figure little.
const std::vector<std::string> &values_texts(size_t len) {
  static std::map<size_t, std::vector<std::string>> made;
  std::vector<std::string> &t = made[len];
  if (t.empty())
    for (long long k = 1; k <= kValuesRows; ++k) t.push_back(values_text(k, len));
  return t;
}

void ensure_values_table(const std::string &table, size_t len) {
  const std::string exists = client_sql(
      "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
      "table_name = '" +
      table + "'");
  if (exists == "1" && client_sql("SELECT COUNT(*), COALESCE(MAX(LENGTH(x)), 0) FROM " + table) ==
                           std::to_string(kValuesRows) + "\t" + std::to_string(len))
    return;
  fprintf(stderr, "setting up %s with %lld rows...\n", table.c_str(), kValuesRows);
  Odbc c;
  Stmt s(c);
  s.exec("DROP TABLE IF EXISTS " + table);
  s.exec("CREATE TABLE " + table + " (i INT NOT NULL PRIMARY KEY, s VARCHAR(40), x TEXT)");
  for (long long k0 = 1; k0 <= kValuesRows; k0 += 100) {
    std::string sql = "INSERT INTO " + table + " VALUES ";
    for (long long k = k0; k < k0 + 100 && k <= kValuesRows; ++k)
      sql += (k > k0 ? ",(" : "(") + std::to_string(k) + ", 'short-" + std::to_string(k) + "', '" +
             values_text(k, len) + "')";
    s.exec(sql);
  }
}

// A forward fetch through a values-fetch table, rowsets of 100 with i, s
// and x bound, on a cursor of the type under the concurrency, through the
// connection string `cs` (each driver library its own). Every row must
// come back as the table holds it. "rows" counts the rows fetched.
Run driver_values_fetch(const std::string &cs, const std::string &table, size_t len, SQLULEN type,
                        SQLULEN concurrency) {
  Odbc c("", false, &cs);
  Stmt s(c);
  const SQLULEN size = 100;
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0),
       "cursor type");
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0),
       "concurrency");
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0),
       "row array size");
  SQLULEN fetched = 0;
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched pointer");
  std::vector<SQLINTEGER> iv(size);
  std::vector<SQLCHAR> sv(size * 41), xv(size * (kValuesTextMax + 1));
  std::vector<SQLLEN> ii(size), si(size), xi(size);
  s.ok(SQLBindCol(s.h, 1, SQL_C_SLONG, iv.data(), 0, ii.data()), "bind i");
  s.ok(SQLBindCol(s.h, 2, SQL_C_CHAR, sv.data(), 41, si.data()), "bind s");
  s.ok(SQLBindCol(s.h, 3, SQL_C_CHAR, xv.data(), kValuesTextMax + 1, xi.data()), "bind x");
  const std::vector<std::string> &texts = values_texts(len);
  Run r;
  bool ok = true;
  long long n = 0;
  const double t0 = now();
  s.exec("SELECT i, s, x FROM " + table + " ORDER BY i");
  SQLRETURN rc;
  while ((rc = SQLFetchScroll(s.h, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA) {
    s.ok(rc, "fetch");
    for (SQLULEN k = 0; k < fetched; ++k) {
      const long long want = n + 1 + (long long)k;
      ok = ok && iv[k] == want && want <= kValuesRows && xi[k] == SQLLEN(len) &&
           memcmp(&xv[k * (kValuesTextMax + 1)], texts[size_t(want - 1)].data(), len) == 0;
    }
    n += (long long)fetched;
  }
  r.seconds = now() - t0;
  r.rows = n;
  r.ok = ok && n == kValuesRows;
  return r;
}

// SQLBulkOperations(SQL_ADD), with the bookmark column bound or (for
// comparison) without: a cursor of the type with concurrency by values over
// the table's `size` rows (the benchmark's own copy), executed once, then
// `count` calls each adding `rows` new rows (keys past the table's); under
// manual commit the rows are committed at the end (SQLEndTran, timed).
// Every row must come back SQL_ROW_ADDED, with bookmarks each with the
// bookmark that names it (past the result's rows, in order); the rows
// added are deleted afterwards, untimed. "rows" counts the rows added.
Run driver_add(const std::string &table, SQLULEN type, long long size, long long rows, int count,
               bool bookmarks, bool manual, const std::string &extra) {
  Odbc c(extra);
  if (manual)
    check(SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
          SQL_HANDLE_DBC, c.dbc, "manual commit");
  Run r;
  bool ok = true;
  {
    Stmt s(c);
    s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0),
         "cursor type");
    s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES),
                        0),
         "concurrency");
    s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE),
                        0),
         "bookmarks");
    BoundRowset b(s, rows, true);
    std::vector<long long> marks(static_cast<size_t>(rows));
    std::vector<SQLLEN> mark_lens(static_cast<size_t>(rows));
    if (bookmarks)
      s.ok(SQLBindCol(s.h, 0, SQL_C_VARBOOKMARK, marks.data(), sizeof(long long), mark_lens.data()),
           "bind bookmarks");
    s.exec(std::string(kSelect) + table + " ORDER BY i");
    long long next = size + 1, named = size;
    double t0 = now();
    for (int k = 0; k < count; ++k) {
      for (long long j = 0; j < rows; ++j, ++next) {
        const size_t at = size_t(j);
        b.iv[at] = SQLINTEGER(next);
        b.bv[at] = next * 1000003LL;
        b.dv[at] = double(next) * 0.5;
        const int n = snprintf(reinterpret_cast<char *>(&b.vv[at * 33]), 33, "added %lld", next);
        b.vi[at] = n;
        b.tv[at] = SQL_TIMESTAMP_STRUCT{2020, 1, 2, 3, 4, 5, 0};
        b.ii[at] = b.bi[at] = b.di[at] = b.ti[at] = 0;
      }
      s.ok(SQLBulkOperations(s.h, SQL_ADD), "add");
      for (long long j = 0; j < rows; ++j)
        ok = ok && b.status[size_t(j)] == SQL_ROW_ADDED &&
             (!bookmarks || marks[size_t(j)] == ++named);
    }
    if (manual)
      check(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_HANDLE_DBC, c.dbc, "commit");
    r.seconds = now() - t0;
  }
  Stmt s(c);
  s.exec("DELETE FROM " + table + " WHERE i > " + std::to_string(size));
  if (manual) check(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_HANDLE_DBC, c.dbc, "commit");
  r.rows = (long long)count * rows;
  r.ok = ok;
  return r;
}

Run driver_connect(int cycles) {
  Run r;
  double t0 = now();
  for (int k = 0; k < cycles; ++k) Odbc c;
  r.seconds = now() - t0;
  r.rows = cycles;
  r.ok = true;
  return r;
}

Run driver_point(const std::string &table, long long rows, int count, const std::string &extra) {
  Odbc c(extra);
  Stmt s(c);
  const std::string sql = std::string(kSelect) + table + " WHERE i = ?";
  s.ok(SQLPrepare(s.h, (SQLCHAR *)sql.c_str(), SQL_NTS), "prepare");
  SQLINTEGER key = 0, i = 0;
  SQLBIGINT b = 0;
  double d = 0;
  SQLCHAR v[33];
  SQL_TIMESTAMP_STRUCT t;
  std::memset(&t, 0, sizeof t);
  SQLLEN ki = 0, ii = 0, bi = 0, di = 0, vi = 0, ti = 0;
  s.ok(SQLBindParameter(s.h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &ki),
       "bind parameter");
  s.ok(SQLBindCol(s.h, 1, SQL_C_SLONG, &i, 0, &ii), "bind i");
  s.ok(SQLBindCol(s.h, 2, SQL_C_SBIGINT, &b, 0, &bi), "bind b");
  s.ok(SQLBindCol(s.h, 3, SQL_C_DOUBLE, &d, 0, &di), "bind d");
  s.ok(SQLBindCol(s.h, 4, SQL_C_CHAR, v, sizeof v, &vi), "bind v");
  s.ok(SQLBindCol(s.h, 5, SQL_C_TYPE_TIMESTAMP, &t, 0, &ti), "bind t");
  uint64_t sum = 0, want = 0;
  Run r;
  double t0 = now();
  for (int j = 0; j < count; ++j) {
    key = SQLINTEGER(int64_t(j) * 7919 % rows) + 1;
    want += bench_expected_row(key);
    s.ok(SQLExecute(s.h), "execute");
    s.ok(SQLFetch(s.h), "fetch");
    sum += bench_row_sum(i, b, d, v, size_t(vi < 0 ? 0 : vi), ts_epoch(t));
    s.ok(SQLFreeStmt(s.h, SQL_CLOSE), "close");
  }
  r.seconds = now() - t0;
  r.rows = count;
  r.ok = sum == want;
  return r;
}

// Inserts rows 1 .. n with parameter arrays (column-wise) in one
// transaction, then checks what the table holds through the server's client.
Run driver_insert(const std::string &table, long long n, int batch, const std::string &extra) {
  Odbc c(extra);
  Run r;
  {
    Stmt s(c);
    s.exec("TRUNCATE TABLE " + table);
  }
  const SQLULEN size = SQLULEN(batch);
  std::vector<SQLINTEGER> iv(size);
  std::vector<SQLBIGINT> bv(size);
  std::vector<double> dv(size);
  std::vector<SQLCHAR> vv(size * 33);
  std::vector<SQL_TIMESTAMP_STRUCT> tv(size);
  std::vector<SQLLEN> ii(size, 0), bi(size, 0), di(size, 0), vi(size), ti(size, 0);
  std::vector<SQLUSMALLINT> status(size);
  SQLULEN processed = 0;
  double t0 = now();
  check(SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, c.dbc, "autocommit off");
  Stmt s(c);
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0),
       "bind by column");
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(size), 0),
       "paramset size");
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), "param status");
  s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), "params processed");
  const std::string sql = "INSERT INTO " + table + " (i, b, d, v, t) VALUES (?, ?, ?, ?, ?)";
  s.ok(SQLPrepare(s.h, (SQLCHAR *)sql.c_str(), SQL_NTS), "prepare");
  s.ok(SQLBindParameter(s.h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, iv.data(), 0,
                        ii.data()),
       "bind i");
  s.ok(SQLBindParameter(s.h, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, bv.data(), 0,
                        bi.data()),
       "bind b");
  s.ok(SQLBindParameter(s.h, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, dv.data(), 0,
                        di.data()),
       "bind d");
  s.ok(SQLBindParameter(s.h, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 32, 0, vv.data(), 33,
                        vi.data()),
       "bind v");
  s.ok(SQLBindParameter(s.h, 5, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                        tv.data(), 0, ti.data()),
       "bind t");
  for (long long k0 = 1; k0 <= n; k0 += batch) {
    const long long m = std::min<long long>(batch, n - k0 + 1);
    for (long long j = 0; j < m; ++j) {
      const long long k = k0 + j;
      iv[j] = SQLINTEGER(k);
      bv[j] = k * 1000003LL;
      dv[j] = double(k) * 0.5;
      vi[j] = SQLLEN(bench_vtext(k, reinterpret_cast<char *>(&vv[j * 33]), 33));
      int y, mo, d, h, mi, sec;
      bench_civil(BENCH_EPOCH_2020 + k, &y, &mo, &d, &h, &mi, &sec);
      tv[j] = SQL_TIMESTAMP_STRUCT{SQLSMALLINT(y),
                                   SQLUSMALLINT(mo),
                                   SQLUSMALLINT(d),
                                   SQLUSMALLINT(h),
                                   SQLUSMALLINT(mi),
                                   SQLUSMALLINT(sec),
                                   0};
    }
    if (SQLULEN(m) != size)
      s.ok(SQLSetStmtAttr(s.h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(m)), 0),
           "paramset size");
    s.ok(SQLExecute(s.h), "execute");
  }
  check(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_HANDLE_DBC, c.dbc, "commit");
  r.seconds = now() - t0;
  r.rows = n;
  // What arrived: count and sums the generator formula predicts.
  std::string got = client_sql(
      "SELECT COUNT(*), SUM(i), SUM(b), SUM(d * 2), SUM(LENGTH(v)), "
      "SUM(TIMESTAMPDIFF(SECOND, '2020-01-01', t)) FROM " +
      table);
  long long len_sum = 0;
  for (long long k = 1; k <= n; ++k) {
    char buf[64];
    len_sum += (long long)bench_vtext(k, buf, sizeof buf);
  }
  const long long s1 = n * (n + 1) / 2;
  std::ostringstream want;
  want << n << '\t' << s1 << '\t' << s1 * 1000003LL << '\t' << s1 << '\t' << len_sum << '\t' << s1;
  r.ok = got == want.str();
  return r;
}

// Peak resident memory of a bound fetch, in a process of its own.
Run driver_fetch_memory(const std::string &table, long long rows) {
  // The connect string (with its password) goes by the environment, never
  // on a command line.
  ChildResult c =
      run_child({self_dir() + "/kordrv_bench", "--child-fetch", table, std::to_string(rows)}, "",
                "KOR_BENCH_CONNECT=" + g.connect);
  while (!c.out.empty() && c.out.back() == '\n') c.out.pop_back();
  if (c.status != 0) throw Failure("fetch process failed: " + c.out);
  Run r;
  r.rows = rows;
  r.ok = c.out.find("checksum_ok=1") != std::string::npos;
  // The child's own peak (see ref_mariadb.c: the resource usage of a
  // spawned process also counts its parent's pages).
  size_t at = c.out.find("vmhwm_kb=");
  r.maxrss_kb = at == std::string::npos ? 0 : std::atol(c.out.c_str() + at + 9);
  r.seconds = 1;
  return r;
}

// ---------------------------------------------------------------------------
// Catalog functions

// A database of 300 tables of 20 columns of assorted types, each with a
// primary key, a unique and a two-column index, every table but the first
// referring to the first by a foreign key; one procedure of 8 parameters.
const char kCatDb[] = "kor_bench_cat";
constexpr int kCatTables = 300, kCatColumns = 20, kCatParams = 8;

std::string cat_table(int k) {
  char name[16];
  snprintf(name, sizeof name, "t%03d", k);
  return name;
}

// What the catalog database holds: its columns, foreign keys and
// procedure parameters, one count a line.
std::string catalog_counts() {
  const std::string db = kCatDb;
  return client_sql(
      "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + db +
      "' UNION ALL SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
      "CONSTRAINT_SCHEMA = '" +
      db +
      "' UNION ALL SELECT COUNT(*) FROM information_schema.PARAMETERS WHERE SPECIFIC_SCHEMA = '" +
      db + "'");
}

void ensure_catalog() {
  const std::string want = std::to_string(kCatTables * kCatColumns) + "\n" +
                           std::to_string(kCatTables - 1) + "\n" + std::to_string(kCatParams);
  if (catalog_counts() == want) return;
  fprintf(stderr, "setting up %s with %d tables...\n", kCatDb, kCatTables);
  const std::string cols =
      "id INT NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL DEFAULT 'x', code CHAR(8), "
      "price DECIMAL(12,2), qty SMALLINT UNSIGNED, big BIGINT, ratio DOUBLE, f FLOAT, "
      "born DATE, seen DATETIME(3), at TIME, ts TIMESTAMP NULL, note TEXT, blob_ BLOB, "
      "flag BIT(1), bits BIT(12), kind ENUM('a','b','c'), vb VARBINARY(16), y YEAR, "
      "label VARCHAR(200) DEFAULT NULL, UNIQUE KEY uq_big (big), KEY ix_name (name, code)";
  client_sql(std::string("DROP DATABASE IF EXISTS ") + kCatDb + "; CREATE DATABASE " + kCatDb +
             " CHARACTER SET utf8mb4");
  // The client takes the statements as one argument: 50 tables at a time
  // keep it well below the system's limit for one argument.
  const std::string use = std::string("USE ") + kCatDb + ";";
  std::string sql = use;
  for (int k = 0; k < kCatTables; ++k) {
    sql += " CREATE TABLE " + cat_table(k) + " (" + cols +
           (k ? ", CONSTRAINT fk_" + cat_table(k) + " FOREIGN KEY (id) REFERENCES t000 (id)"
              : std::string()) +
           ") ENGINE=InnoDB;";
    if (k % 50 == 49) {
      client_sql(sql);
      sql = use;
    }
  }
  sql +=
      " CREATE PROCEDURE p_cat(IN a INT, OUT b VARCHAR(40), INOUT c DECIMAL(12,2), IN d "
      "DATETIME(3), IN e TEXT, OUT f DOUBLE, IN g BIT(12), IN h BIGINT UNSIGNED) SELECT "
      "CONCAT('x', a), 1e0 INTO b, f;";
  client_sql(sql);
  if (catalog_counts() != want) throw Failure("the catalog database was not made");
}

// The connect string of the ANSI library: the Unicode one's with the other
// library named.
std::string ansi_connect() {
  std::string cs = g.connect;
  const std::string w = "libkordrvw.so";
  const size_t at = cs.find(w);
  if (at == std::string::npos) throw Failure("the connect string names no libkordrvw.so");
  return cs.replace(at, w.size(), "libkordrv.so");
}

enum class CatCall {
  Columns,      // SQLColumns of every table
  ColumnsOne,   // SQLColumns of one table
  Tables,       // SQLTables of the database
  Statistics,   // SQLStatistics(SQL_INDEX_ALL) of one table
  PrimaryKeys,  // SQLPrimaryKeys of one table
  ForeignKeys,  // SQLForeignKeys of one referring table
  Referring,    // SQLForeignKeys of the referred table: every table that refers to it
  ProcColumns,  // SQLProcedureColumns of one procedure
};

// One catalog shape: its name, its calls per run, the rows each call
// gives, and the one INFORMATION_SCHEMA query that reads the same
// information (the least any driver must ask the server).
struct CatShape {
  CatCall call;
  const char *key;  // the name --child-catalog takes
  const char *name;
  int calls;
  long long rows;
  std::string ref_sql;
  double target = 0;  // the least ratio to the reference, if any
};

std::vector<CatShape> catalog_shapes() {
  const std::string db = std::string("'") + kCatDb + "'", one = "'" + cat_table(7) + "'";
  const std::string columns =
      "SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_DEFAULT, "
      "IS_NULLABLE, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH, "
      "NUMERIC_PRECISION, NUMERIC_SCALE, CHARACTER_SET_NAME, COLUMN_TYPE, COLUMN_KEY, EXTRA, "
      "COLUMN_COMMENT FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = " +
      db;
  const std::string keys =
      "SELECT k.REFERENCED_TABLE_SCHEMA, k.REFERENCED_TABLE_NAME, k.REFERENCED_COLUMN_NAME, "
      "k.TABLE_SCHEMA, k.TABLE_NAME, k.COLUMN_NAME, k.ORDINAL_POSITION, r.UPDATE_RULE, "
      "r.DELETE_RULE, k.CONSTRAINT_NAME, r.UNIQUE_CONSTRAINT_NAME FROM "
      "INFORMATION_SCHEMA.KEY_COLUMN_USAGE k JOIN INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS r "
      "ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND r.TABLE_NAME = k.TABLE_NAME AND "
      "r.CONSTRAINT_NAME = k.CONSTRAINT_NAME WHERE k.REFERENCED_TABLE_NAME IS NOT NULL AND ";
  return {
      {CatCall::Columns, "columns", "SQLColumns, 300 tables x 20 columns", 10,
       kCatTables * kCatColumns, columns, 1.0},
      {CatCall::ColumnsOne, "one", "SQLColumns, one table of 20 columns", 300, kCatColumns,
       columns + " AND TABLE_NAME = " + one, 1.0},
      {CatCall::Tables, "tables", "SQLTables, a database of 300 tables", 300, kCatTables,
       "SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES WHERE "
       "TABLE_SCHEMA = " +
           db,
       1.0},
      {CatCall::Statistics, "statistics", "SQLStatistics, one table of 3 indexes", 300, 4,
       "SELECT TABLE_SCHEMA, TABLE_NAME, NON_UNIQUE, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, "
       "COLLATION, CARDINALITY FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = " +
           db + " AND TABLE_NAME = " + one},
      {CatCall::PrimaryKeys, "primarykeys", "SQLPrimaryKeys, one table", 300, 1,
       "SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, CONSTRAINT_NAME FROM "
       "INFORMATION_SCHEMA.KEY_COLUMN_USAGE WHERE CONSTRAINT_NAME = 'PRIMARY' AND "
       "TABLE_SCHEMA = " +
           db + " AND TABLE_NAME = " + one},
      {CatCall::ForeignKeys, "foreignkeys", "SQLForeignKeys, the keys of one table", 300, 1,
       keys + "k.TABLE_SCHEMA = " + db + " AND k.TABLE_NAME = " + one},
      {CatCall::Referring, "referring", "SQLForeignKeys, 299 tables referring to one", 5,
       kCatTables - 1,
       keys + "k.REFERENCED_TABLE_SCHEMA = " + db + " AND k.REFERENCED_TABLE_NAME = 't000'"},
      {CatCall::ProcColumns, "proccolumns", "SQLProcedureColumns, one procedure of 8", 300,
       kCatParams,
       "SELECT SPECIFIC_SCHEMA, SPECIFIC_NAME, PARAMETER_NAME, PARAMETER_MODE, "
       "ORDINAL_POSITION, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH, "
       "NUMERIC_PRECISION, NUMERIC_SCALE, DTD_IDENTIFIER FROM INFORMATION_SCHEMA.PARAMETERS "
       "WHERE SPECIFIC_SCHEMA = " +
           db + " AND SPECIFIC_NAME = 'p_cat'"},
  };
}

// The names a catalog call passes, as the narrow or wide text of the
// library's entry points.
struct CatArgs {
  std::vector<std::string> text;
  std::vector<std::vector<SQLWCHAR>> wide;
  explicit CatArgs(std::initializer_list<const char *> names) {
    for (const char *n : names) {
      text.push_back(n ? n : "");
      std::vector<SQLWCHAR> w(text.back().begin(), text.back().end());
      w.push_back(0);
      wide.push_back(std::move(w));
    }
  }
  SQLCHAR *a(size_t i) { return (SQLCHAR *)text[i].c_str(); }
  SQLWCHAR *w(size_t i) { return wide[i].data(); }
};

SQLRETURN call_catalog(CatCall call, SQLHSTMT h, bool ansi, CatArgs &x) {
  // x: database, table, "%", procedure, referred table.
  const SQLSMALLINT n = SQL_NTS;
  switch (call) {
    case CatCall::Columns:
    case CatCall::ColumnsOne: {
      const size_t t = call == CatCall::Columns ? 2 : 1;
      return ansi ? SQLColumns(h, x.a(0), n, nullptr, 0, x.a(t), n, x.a(2), n)
                  : SQLColumnsW(h, x.w(0), n, nullptr, 0, x.w(t), n, x.w(2), n);
    }
    case CatCall::Tables:
      return ansi ? SQLTables(h, x.a(0), n, nullptr, 0, x.a(2), n, nullptr, 0)
                  : SQLTablesW(h, x.w(0), n, nullptr, 0, x.w(2), n, nullptr, 0);
    case CatCall::Statistics:
      return ansi ? SQLStatistics(h, x.a(0), n, nullptr, 0, x.a(1), n, SQL_INDEX_ALL, SQL_QUICK)
                  : SQLStatisticsW(h, x.w(0), n, nullptr, 0, x.w(1), n, SQL_INDEX_ALL, SQL_QUICK);
    case CatCall::PrimaryKeys:
      return ansi ? SQLPrimaryKeys(h, x.a(0), n, nullptr, 0, x.a(1), n)
                  : SQLPrimaryKeysW(h, x.w(0), n, nullptr, 0, x.w(1), n);
    case CatCall::ForeignKeys:
      // Both databases named: a null one is the current database.
      return ansi ? SQLForeignKeys(h, x.a(0), n, nullptr, 0, nullptr, 0, x.a(0), n, nullptr, 0,
                                   x.a(1), n)
                  : SQLForeignKeysW(h, x.w(0), n, nullptr, 0, nullptr, 0, x.w(0), n, nullptr, 0,
                                    x.w(1), n);
    case CatCall::Referring:
      return ansi ? SQLForeignKeys(h, x.a(0), n, nullptr, 0, x.a(4), n, x.a(0), n, nullptr, 0,
                                   nullptr, 0)
                  : SQLForeignKeysW(h, x.w(0), n, nullptr, 0, x.w(4), n, x.w(0), n, nullptr, 0,
                                    nullptr, 0);
    case CatCall::ProcColumns:
      return ansi ? SQLProcedureColumns(h, x.a(0), n, nullptr, 0, x.a(3), n, nullptr, 0)
                  : SQLProcedureColumnsW(h, x.w(0), n, nullptr, 0, x.w(3), n, nullptr, 0);
  }
  return SQL_ERROR;
}

// The shape's calls, each result read whole, every column bound as an
// application reads it (numbers as numbers, text as wide text through the
// W entry points for the Unicode library); every call must give its rows.
Run driver_catalog(const CatShape &shape, bool ansi) {
  const std::string saved = g.connect;
  if (ansi) g.connect = ansi_connect();
  Odbc c("", !ansi);
  g.connect = saved;
  Stmt s(c);
  const std::string one = cat_table(7);
  CatArgs args({kCatDb, one.c_str(), "%", "p_cat", "t000"});
  std::vector<std::vector<char>> bufs;
  std::vector<SQLLEN> ind;
  bool ok = true;
  Run r;
  double t0 = now();
  for (int i = 0; i < shape.calls; ++i) {
    SQLRETURN rc = call_catalog(shape.call, s.h, ansi, args);
    s.ok(rc, "catalog call");
    if (bufs.empty()) {
      // Bound once, after the first call has described its columns.
      SQLSMALLINT ncols = 0;
      s.ok(SQLNumResultCols(s.h, &ncols), "columns");
      bufs.assign(size_t(ncols), std::vector<char>(512));
      ind.assign(size_t(ncols), 0);
      for (SQLUSMALLINT k = 1; k <= SQLUSMALLINT(ncols); ++k) {
        SQLSMALLINT type = 0;
        s.ok(SQLDescribeCol(s.h, k, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
             "describe");
        const bool number = type == SQL_SMALLINT || type == SQL_INTEGER;
        s.ok(SQLBindCol(s.h, k,
                        number ? SQL_C_SLONG
                        : ansi ? SQL_C_CHAR
                               : SQL_C_WCHAR,
                        bufs[k - 1u].data(), 512, &ind[k - 1u]),
             "bind");
      }
    }
    long long got = 0;
    while ((rc = SQLFetch(s.h)) != SQL_NO_DATA) {
      s.ok(rc, "fetch");
      ++got;
    }
    s.ok(SQLFreeStmt(s.h, SQL_CLOSE), "close");
    ok = ok && got == shape.rows;
  }
  r.seconds = now() - t0;
  r.rows = shape.calls;
  r.ok = ok;
  return r;
}

// The reference: the shape's one query per call, read whole by libmariadb.
Run ref_catalog(const CatShape &shape) {
  return ref_run({"query", std::to_string(shape.calls), std::to_string(shape.rows), shape.ref_sql});
}

// ---------------------------------------------------------------------------
// Table set-up

void ensure_table(const std::string &table, long long rows) {
  const std::string exists = client_sql(
      "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
      "table_name = '" +
      table + "'");
  if (exists == "1" && client_sql("SELECT COUNT(*), COALESCE(MAX(i), 0) FROM " + table) ==
                           std::to_string(rows) + "\t" + std::to_string(rows))
    return;
  fprintf(stderr, "setting up %s with %lld rows...\n", table.c_str(), rows);
  Odbc c;
  Stmt s(c);
  s.exec("DROP TABLE IF EXISTS " + table);
  s.exec("CREATE TABLE " + table +
         " (i INT NOT NULL PRIMARY KEY, b BIGINT, d DOUBLE, v VARCHAR(32), t DATETIME)");
  // The server's sequence engine fills the table in slices.
  const long long slice = 1000000;
  for (long long k0 = 1; k0 <= rows; k0 += slice) {
    const long long k1 = std::min(rows, k0 + slice - 1);
    s.exec("INSERT INTO " + table +
           " SELECT seq, seq * 1000003, seq * 0.5, CONCAT('value-', seq, '" + BENCH_VSUFFIX +
           "'), TIMESTAMP'2020-01-01 00:00:00' + INTERVAL seq SECOND FROM seq_" +
           std::to_string(k0) + "_to_" + std::to_string(k1));
  }
}

// The rows of the SQLSetPos figures: a copy of the first `rows` rows of
// `from`, made anew (the figures leave them as they found them).
void ensure_copy_table(const std::string &table, const std::string &from, long long rows) {
  Odbc c;
  Stmt s(c);
  s.exec("DROP TABLE IF EXISTS " + table);
  s.exec("CREATE TABLE " + table + " LIKE " + from);
  s.exec("INSERT INTO " + table + " SELECT * FROM " + from + " WHERE i <= " + std::to_string(rows));
}

void ensure_insert_table(const std::string &table) {
  Odbc c;
  Stmt s(c);
  s.exec("CREATE TABLE IF NOT EXISTS " + table +
         " (i INT NOT NULL PRIMARY KEY, b BIGINT, d DOUBLE, v VARCHAR(32), t DATETIME)");
}

// ---------------------------------------------------------------------------
// Report

FILE *g_json = nullptr;

std::string rate_text(const Figure &f, const char *unit) {
  if (!f.available) return "n/a";
  char buf[64];
  snprintf(buf, sizeof buf, "%.0f %s%s", f.median(), unit, f.checksum_ok ? "" : " (WRONG RESULT)");
  return buf;
}

std::string json_escape(const std::string &s) {
  std::string o;
  for (char ch : s) {
    if (ch == '"' || ch == '\\') o += '\\';
    if (static_cast<unsigned char>(ch) < 0x20) continue;
    o += ch;
  }
  return o;
}

void json_figure(std::ostringstream &o, const char *key, const Figure &f) {
  o << ",\"" << key << "\":";
  if (!f.available) {
    o << "{\"available\":false,\"reason\":\"" << json_escape(f.why) << "\"}";
    return;
  }
  o << "{\"available\":true,\"median\":" << f.median()
    << ",\"checksum_ok\":" << (f.checksum_ok ? "true" : "false") << ",\"runs\":[";
  for (size_t i = 0; i < f.rates.size(); ++i) o << (i ? "," : "") << f.rates[i];
  o << "]";
  if (f.maxrss_kb) o << ",\"maxrss_kb\":" << f.maxrss_kb;
  o << "}";
}

// One line per figure: the driver's rate, the reference's, their ratio
// against the target.
void report(const std::string &name, const char *unit, const Figure &driver, const char *ref_name,
            const Figure &ref, double target, const Figure *cli = nullptr) {
  std::string line = name;
  line.resize(std::max<size_t>(line.size() + 1, 40), ' ');
  line += "driver " + rate_text(driver, unit) + "   " + ref_name + " " + rate_text(ref, unit);
  std::string verdict;
  double ratio = 0;
  if (driver.available && ref.available && ref.median() > 0) {
    ratio = driver.median() / ref.median();
    char buf[96];
    if (target > 0)
      snprintf(buf, sizeof buf, "   ratio %.2f (target >= %.2f: %s)", ratio, target,
               ratio >= target && driver.checksum_ok ? "met" : "MISSED");
    else
      snprintf(buf, sizeof buf, "   ratio %.2f%s", ratio,
               driver.checksum_ok ? "" : " (WRONG RESULT)");
    line += buf;
  } else if (!driver.available) {
    line += "   [" + driver.why + "]";
  } else if (!ref.available) {
    line += "   [reference: " + ref.why + "]";
  }
  if (cli) line += "   mariadb --quick " + rate_text(*cli, unit);
  printf("%s\n", line.c_str());
  fflush(stdout);
  if (g_json) {
    std::ostringstream o;
    o << "{\"figure\":\"" << json_escape(name) << "\",\"unit\":\"" << unit
      << "\",\"target\":" << target;
    if (ratio > 0) o << ",\"ratio\":" << ratio;
    json_figure(o, "driver", driver);
    json_figure(o, ref_name, ref);
    if (cli) json_figure(o, "mariadb_quick", *cli);
    o << "}\n";
    fputs(o.str().c_str(), g_json);
    fflush(g_json);
  }
}

// One line per cursor figure: the driver in both prepare modes beside the
// reference, each mode's ratio against the target (0: none).
void report_cursor(const std::string &name, const char *unit, const Figure &dflt,
                   const Figure &full, const Figure &ref, double target_default,
                   double target_full) {
  std::string line = name;
  line.resize(std::max<size_t>(line.size() + 1, 58), ' ');
  line += "default " + rate_text(dflt, unit) + ", Full " + rate_text(full, unit) +
          "   libmariadb " + rate_text(ref, unit);
  double ratios[2] = {0, 0};
  const Figure *modes[2] = {&dflt, &full};
  for (int m = 0; m < 2; ++m) {
    const Figure &d = *modes[m];
    if (!d.available) {
      line += std::string("   [") + (m ? "Full" : "default") + ": " + d.why + "]";
      continue;
    }
    if (!ref.available || ref.median() <= 0) continue;
    ratios[m] = d.median() / ref.median();
  }
  if (!ref.available) line += "   [reference: " + ref.why + "]";
  if (ratios[0] > 0 || ratios[1] > 0) {
    char buf[128];
    snprintf(buf, sizeof buf, "   ratios %.2f / %.2f", ratios[0], ratios[1]);
    line += buf;
    if (target_default > 0 || target_full > 0) {
      snprintf(buf, sizeof buf, " (targets >= %.2f / %.2f: %s / %s)", target_default, target_full,
               ratios[0] >= target_default && dflt.checksum_ok ? "met" : "MISSED",
               ratios[1] >= target_full && full.checksum_ok ? "met" : "MISSED");
      line += buf;
    }
  }
  printf("%s\n", line.c_str());
  fflush(stdout);
  if (g_json) {
    std::ostringstream o;
    o << "{\"figure\":\"" << json_escape(name) << "\",\"unit\":\"" << unit
      << "\",\"target_default\":" << target_default << ",\"target_full\":" << target_full;
    if (ratios[0] > 0) o << ",\"ratio_default\":" << ratios[0];
    if (ratios[1] > 0) o << ",\"ratio_full\":" << ratios[1];
    json_figure(o, "driver_default", dflt);
    json_figure(o, "driver_full", full);
    json_figure(o, "libmariadb", ref);
    o << "}\n";
    fputs(o.str().c_str(), g_json);
    fflush(g_json);
  }
}

void report_memory(const Figure &small, const Figure &large, const Figure &ref, long long rows) {
  std::string line = "peak memory, bound fetch";
  line.resize(40, ' ');
  char buf[256];
  if (small.available && large.available) {
    const double ratio = double(large.maxrss_kb) / double(small.maxrss_kb ? small.maxrss_kb : 1);
    snprintf(buf, sizeof buf,
             "%lld rows %ld KiB, %lld rows %ld KiB   ratio %.2f (target <= 1.10: %s)%s", rows,
             small.maxrss_kb, 4 * rows, large.maxrss_kb, ratio, ratio <= 1.10 ? "met" : "MISSED",
             small.checksum_ok && large.checksum_ok ? "" : " (WRONG RESULT)");
    line += buf;
  } else {
    line += "n/a   [" + (small.available ? large.why : small.why) + "]";
  }
  if (ref.available) {
    snprintf(buf, sizeof buf, "   libmariadb (text, %lld rows) %ld KiB", 4 * rows, ref.maxrss_kb);
    line += buf;
  }
  printf("%s\n", line.c_str());
  fflush(stdout);
  if (g_json) {
    std::ostringstream o;
    o << "{\"figure\":\"peak memory, bound fetch\",\"unit\":\"KiB\",\"target\":1.10,\"rows\":"
      << rows;
    json_figure(o, "driver_rows", small);
    json_figure(o, "driver_4x_rows", large);
    json_figure(o, "libmariadb_4x_rows", ref);
    o << "}\n";
    fputs(o.str().c_str(), g_json);
    fflush(g_json);
  }
}

int usage() {
  fprintf(stderr,
          "usage: kordrv_bench [--connect CONNECT-STRING] [--rows N] [--runs R] [--json FILE]\n"
          "                    [--ref PATH] [--mariadb PATH] [--only FIGURE,...]\n"
          "                    [--cursor-rows SMALL,LARGE] [--jumps N]\n"
          "figures: connect fetch getdata rowset wchar insert point memory static cursor catalog\n"
          "         (cursor is cursor-forward, cursor-jumps, cursor-keyset, cursor-reexec,\n"
          "         cursor-setpos and cursor-add; cursor-setpos-shapes and\n"
          "         cursor-values-fetch alone)\n"
          "profiling: --child-catalog columns|one|tables|statistics|primarykeys|foreignkeys|\n"
          "                           referring|proccolumns CALLS [--child-ansi]\n"
          "           --child-fetch TABLE ROWS [--child-static|--child-keyset|--child-getdata]\n"
          "                           [--child-extra ATTRS]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string child_table, child_extra;
  long long child_rows = 0;
  FetchKind child_kind = FetchKind::Bound;
  bool child_keyset = false;
  std::string child_catalog;
  bool child_ansi = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
      return argv[++i];
    };
    try {
      if (a == "--connect")
        g.connect = next();
      else if (a == "--rows")
        g.rows = std::stoll(next());
      else if (a == "--runs")
        g.runs = std::stoi(next());
      else if (a == "--json")
        g.json_path = next();
      else if (a == "--ref")
        g.ref_path = next();
      else if (a == "--mariadb")
        g.mariadb = next();
      else if (a == "--cursor-rows") {
        const std::string v = next();
        const size_t comma = v.find(',');
        g.cursor_small = std::stoll(v.substr(0, comma));
        g.cursor_large =
            comma == std::string::npos ? g.cursor_small : std::stoll(v.substr(comma + 1));
      } else if (a == "--jumps")
        g.jumps = std::stoll(next());
      else if (a == "--only") {
        std::stringstream ss(next());
        std::string item;
        while (std::getline(ss, item, ',')) g.only.push_back(item);
      } else if (a == "--child-fetch") {
        child_table = next();
        child_rows = std::stoll(next());
      } else if (a == "--child-extra") {
        child_extra = next();  // for profiling one fetch: "PREPAREMODE=Full", ...
      } else if (a == "--child-getdata") {
        child_kind = FetchKind::GetData;
      } else if (a == "--child-static") {
        child_kind = FetchKind::StaticRowset;  // with --child-extra NRSSL=YES
      } else if (a == "--child-keyset") {
        child_keyset = true;  // keyset-driven, read forward by rowsets of 1000
      } else if (a == "--child-catalog") {
        // For counting one catalog figure's instructions: its key (see
        // catalog_shapes) and the number of calls; --child-ansi for the
        // ANSI library.
        child_catalog = next();
        child_rows = std::stoll(next());
      } else if (a == "--child-ansi") {
        child_ansi = true;
      } else {
        return usage();
      }
    } catch (const std::exception &e) {
      fprintf(stderr, "kordrv_bench: %s\n", e.what());
      return usage();
    }
  }
  if (g.connect.empty() && getenv("KOR_BENCH_CONNECT")) g.connect = getenv("KOR_BENCH_CONNECT");
  if (g.connect.empty() || g.rows < 1 || g.runs < 1 || g.cursor_small < 1 || g.cursor_large < 1 ||
      g.jumps < 1)
    return usage();
  auto keys = parse_connect(g.connect);
  auto key = [&](std::initializer_list<const char *> names, const std::string &dflt) {
    for (const char *n : names) {
      auto it = keys.find(n);
      if (it != keys.end() && !it->second.empty()) return it->second;
    }
    return dflt;
  };
  g.host = key({"HOST", "SERVER"}, g.host);
  g.port = key({"PORT"}, g.port);
  g.user = key({"UID", "USER"}, "");
  g.password = key({"PWD", "PASSWORD"}, "");
  g.database = key({"DATABASE", "DB"}, "");
  if (g.ref_path.empty()) g.ref_path = self_dir() + "/ref_mariadb";

  if (!child_catalog.empty()) {
    // One catalog figure's calls, for profiling (the database must exist).
    try {
      CatShape shape{};
      for (const CatShape &k : catalog_shapes())
        if (child_catalog == k.key) shape = k;
      if (!shape.name) {
        printf("no catalog figure named %s\n", child_catalog.c_str());
        return 2;
      }
      if (child_rows > 0) shape.calls = int(child_rows);
      Run r = driver_catalog(shape, child_ansi);
      printf("ok=%d calls_per_s=%.1f\n", r.ok ? 1 : 0, r.seconds > 0 ? r.rows / r.seconds : 0.0);
      return r.ok ? 0 : 1;
    } catch (const std::exception &e) {
      printf("%s\n", e.what());
      return 1;
    }
  }
  if (!child_table.empty()) {
    // The memory figure's own process: one bound fetch.
    try {
      Run r = child_keyset ? driver_cursor(child_table, child_rows,
                                           {SQL_CURSOR_KEYSET_DRIVEN, 1000, 0}, child_extra)
                           : driver_fetch(child_table, child_rows, child_kind, child_extra);
      long kb = 0;
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) kb = std::atol(line.c_str() + 6);
      printf("checksum_ok=%d vmhwm_kb=%ld rows_per_s=%.0f\n", r.ok ? 1 : 0, kb,
             r.seconds > 0 ? double(r.rows) / r.seconds : 0.0);
      return 0;
    } catch (const std::exception &e) {
      printf("%s\n", e.what());
      return 1;
    }
  }

  if (!g.json_path.empty()) {
    g_json = fopen(g.json_path.c_str(), "w");
    if (!g_json) {
      fprintf(stderr, "kordrv_bench: cannot write %s\n", g.json_path.c_str());
      return 2;
    }
  }
  // The insert and point figures scale with the table when it is smaller.
  g.insert_rows = std::min<long long>(g.insert_rows, std::max<long long>(g.rows / 10, 1000));
  g.point_count = int(std::min<long long>(g.point_count, std::max<long long>(g.rows / 50, 1000)));

  const std::string table = "bench_rows_" + std::to_string(g.rows);
  const std::string table4 = "bench_rows_" + std::to_string(4 * g.rows);
  const std::string ins = "bench_insert";
  try {
    // The catalog figures need no rows.
    if (!(g.only.size() == 1 && g.only[0] == "catalog")) ensure_table(table, g.rows);
    if (selected("memory")) ensure_table(table4, 4 * g.rows);
    if (selected("insert")) ensure_insert_table(ins);
    if (any_cursor()) ensure_table("bench_rows_" + std::to_string(g.cursor_small), g.cursor_small);
    if (selected("cursor") || selected("cursor-forward") || selected("cursor-jumps"))
      ensure_table("bench_rows_" + std::to_string(g.cursor_large), g.cursor_large);
    if (selected("cursor") || selected("cursor-setpos") || selected("cursor-setpos-shapes") ||
        selected("cursor-add"))
      ensure_copy_table(kSetPosTable, "bench_rows_" + std::to_string(g.cursor_small), kSetPosRows);
    if (selected("cursor-values-fetch")) {
      ensure_values_table(kValuesText70, 70);
      ensure_values_table(kValuesText4k, kValuesTextMax);
    }
    if (selected("cursor-setpos-shapes")) {
      ensure_copy_table(kSetPosMyIsamTable, "bench_rows_" + std::to_string(g.cursor_small),
                        kSetPosRows);
      Odbc c;
      Stmt s(c);
      s.exec(std::string("ALTER TABLE ") + kSetPosMyIsamTable + " ENGINE=MyISAM");
    }
  } catch (const std::exception &e) {
    fprintf(stderr, "kordrv_bench: set-up failed: %s\n", e.what());
    return 1;
  }
  printf("kordrv benchmark: %lld rows, median of %d runs\n", g.rows, g.runs);
  const long long R = g.rows;
  const int runs = g.runs;

  if (selected("connect")) {
    auto f =
        measure_in_turns(runs, {[] { return driver_connect(g.connect_cycles); },
                                [] {
                                  return ref_run({"connect", std::to_string(g.connect_cycles)});
                                }});
    const Figure &d = f[0], &r = f[1];
    report("connect + disconnect (" + std::to_string(g.connect_cycles) + ")", "conn/s", d,
           "libmariadb", r, 0.5);
  }
  if (selected("fetch")) {
    auto f = measure_in_turns(runs, {[&] { return driver_fetch(table, R, FetchKind::Bound, ""); },
                                     [&] {
                                       return ref_run({"text", table, std::to_string(R)});
                                     },
                                     [&] { return mariadb_quick_run(table, R); }});
    const Figure &d = f[0], &r = f[1], &cli = f[2];
    report("bound fetch, text rows", "rows/s", d, "libmariadb", r, 0.9, &cli);
  }
  if (selected("fetch")) {
    auto f = measure_in_turns(
        runs, {[&] { return driver_fetch(table, R, FetchKind::Bound, "PREPAREMODE=Full"); },
               [&] {
                 return ref_run({"binary", table, std::to_string(R)});
               }});
    const Figure &d = f[0], &r = f[1];
    report("bound fetch, binary rows (Full)", "rows/s", d, "libmariadb", r, 0.9);
  }
  if (selected("getdata")) {
    auto f = measure_in_turns(runs, {[&] { return driver_fetch(table, R, FetchKind::GetData, ""); },
                                     [&] { return driver_fetch(table, R, FetchKind::Bound, ""); }});
    report("SQLGetData fetch vs bound fetch", "rows/s", f[0], "bound", f[1], 0.8);
  }
  if (selected("rowset")) {
    auto f = measure_in_turns(runs, {[&] { return driver_fetch(table, R, FetchKind::Rowset, ""); },
                                     [&] {
                                       return ref_run({"text", table, std::to_string(R)});
                                     }});
    const Figure &d = f[0], &r = f[1];
    report("rowset of " + std::to_string(g.rowset) + ", column-wise", "rows/s", d, "libmariadb", r,
           0.9);
  }
  if (selected("static")) {
    // A static cursor reads its whole result into the cache at execution:
    // forward through it by rowsets, against the forward-only rowset fetch
    // of the same size; then rowsets at random positions.
    const std::string nrssl = "NRSSL=YES";
    auto f = measure_in_turns(
        runs, {[&] { return driver_fetch(table, R, FetchKind::StaticRowset, nrssl); },
               [&] { return driver_fetch(table, R, FetchKind::Rowset, nrssl); },
               [&] { return driver_fetch(table, R, FetchKind::StaticAbsolute, nrssl); }});
    report("static cursor, rowsets of " + std::to_string(g.rowset) + " forward", "rows/s", f[0],
           "forward-only", f[1], 0.0);
    report("static cursor, random ABSOLUTE rowsets", "rows/s", f[2], "forward-only", f[1], 0.0);
    ChildResult c = run_child({self_dir() + "/kordrv_bench", "--child-fetch", table,
                               std::to_string(R), "--child-static", "--child-extra", nrssl},
                              "", "KOR_BENCH_CONNECT=" + g.connect);
    printf("peak memory, static cursor of %lld rows: %s", R, c.out.c_str());
    fflush(stdout);
  }
  if (any_cursor()) {
    // The cursor library's shapes, each in both prepare modes beside an
    // in-memory static cursor of the MariaDB C client library on the same
    // rows (mysql_store_result, then mysql_data_seek and mysql_fetch_row):
    // the reference of the static shapes and of the keyset-driven ones.
    const std::string dflt = "NRSSL=YES", full = "NRSSL=YES;PREPAREMODE=Full";
    const long long small = g.cursor_small, large = g.cursor_large;
    const std::string ts = "bench_rows_" + std::to_string(small);
    const std::string tl = "bench_rows_" + std::to_string(large);
    auto in_turns = [&](const CursorShape &shape, const std::string &table, long long rows,
                        const std::vector<std::string> &ref_args) {
      return measure_in_turns(runs, {[&] { return driver_cursor(table, rows, shape, dflt); },
                                     [&] { return driver_cursor(table, rows, shape, full); },
                                     [&] { return ref_run(ref_args); }});
    };
    auto num = [](long long v) { return std::to_string(v); };
    const bool all = selected("cursor");
    if (all || selected("cursor-forward")) {
      auto f = in_turns({SQL_CURSOR_STATIC, 1000, 0}, tl, large, {"store", tl, num(large)});
      report_cursor("static, " + num(large) + " rows forward, rowsets of 1000", "rows/s", f[0],
                    f[1], f[2], 0.8, 1.0);
      // Peak memory of the same read, each in a process of its own.
      std::string line = "peak memory of that read (VmHWM)";
      line.resize(58, ' ');
      for (const auto &m : {std::make_pair(small, dflt), std::make_pair(large, dflt),
                            std::make_pair(large, full)}) {
        ChildResult c =
            run_child({self_dir() + "/kordrv_bench", "--child-fetch", "bench_rows_" + num(m.first),
                       num(m.first), "--child-static", "--child-extra", m.second},
                      "", "KOR_BENCH_CONNECT=" + g.connect);
        const size_t at = c.out.find("vmhwm_kb=");
        const bool ok = c.status == 0 && c.out.find("checksum_ok=1") != std::string::npos;
        line += (m.second == full ? "Full " : "default ") + num(m.first) + " rows " +
                (at == std::string::npos ? std::string("n/a")
                                         : num(std::atol(c.out.c_str() + at + 9)) + " KiB") +
                (ok ? "" : " (FAILED)") + ", ";
      }
      line += "libmariadb " + num(large) + " rows " + num(f[2].maxrss_kb) + " KiB";
      printf("%s\n", line.c_str());
      fflush(stdout);
    }
    for (long long rows : {small, large}) {
      if (!all && !selected("cursor-jumps")) break;
      const std::string &t = rows == small ? ts : tl;
      auto f = in_turns({SQL_CURSOR_STATIC, 1, g.jumps}, t, rows,
                        {"seek", t, num(rows), "1", num(g.jumps)});
      report_cursor("static, 1-row ABSOLUTE jumps over " + num(rows), "fetch/s", f[0], f[1], f[2],
                    1.0, 1.0);
      f = in_turns({SQL_CURSOR_STATIC, 1000, g.rowset_jumps}, t, rows,
                   {"seek", t, num(rows), "1000", num(g.rowset_jumps)});
      report_cursor("static, 1000-row ABSOLUTE jumps over " + num(rows), "rowsets/s", f[0], f[1],
                    f[2], 0, 0);
      if (small == large) break;
    }
    for (long long size : {1000LL, 100LL}) {
      if (!all && !selected("cursor-keyset")) break;
      auto f = in_turns({SQL_CURSOR_KEYSET_DRIVEN, size, 0}, ts, small, {"store", ts, num(small)});
      report_cursor("keyset, " + num(small) + " rows forward, rowsets of " + num(size), "rows/s",
                    f[0], f[1], f[2], size == 1000 ? 0.5 : 0, size == 1000 ? 0.5 : 0);
    }
    if (all || selected("cursor-keyset")) {
      auto f = in_turns({SQL_CURSOR_KEYSET_DRIVEN, 1, g.keyset_jumps}, ts, small,
                        {"seek", ts, num(small), "1", num(g.keyset_jumps)});
      report_cursor("keyset, 1-row ABSOLUTE jumps over " + num(small), "fetch/s", f[0], f[1], f[2],
                    0.5, 0.5);
    }
    if (all || selected("cursor-reexec")) {
      // A 10-row keyset-driven cursor executed again and again, beside the
      // same query run as often by libmariadb (its result stored and read).
      const int count = 1000;
      const std::string sql = std::string(kSelect) + ts + " WHERE i <= 10";
      auto f = measure_in_turns(runs, {[&] { return driver_keyed_reexec(ts, 10, count, dflt); },
                                       [&] { return driver_keyed_reexec(ts, 10, count, full); },
                                       [&] {
                                         return ref_run({"query", num(count), "10", sql});
                                       }});
      report_cursor("keyset, 10 rows, executed " + num(count) + " times", "exec/s", f[0], f[1],
                    f[2], 0, 0);
    }
    if (all || selected("cursor-setpos")) {
      // SQLSetPos(0, SQL_UPDATE) over a rowset of 100 rows, 10 calls a run;
      // libmariadb has no positioned update to compare with.
      Figure none;
      none.why = "none";
      for (SQLULEN type : {SQLULEN(SQL_CURSOR_KEYSET_DRIVEN), SQLULEN(SQL_CURSOR_STATIC)}) {
        for (bool manual : {false, true}) {
          auto once = [&, type, manual](const std::string &extra) {
            return [&, type, manual, extra] {
              return driver_setpos(kSetPosTable, type, kSetPosRows, 10, manual, extra);
            };
          };
          auto f = measure_in_turns(runs, {once(dflt), once(full)});
          report_cursor(std::string(type == SQL_CURSOR_STATIC ? "static" : "keyset") +
                            ", SQLSetPos(0, SQL_UPDATE) of " + num(kSetPosRows) + " rows, " +
                            (manual ? "manual commit" : "autocommit"),
                        "rows/s", f[0], f[1], none, 0, 0);
        }
      }
    }
    if (selected("cursor-setpos-shapes")) {
      // A keyset-driven cursor under concurrency by values: SQLSetPos(0,
      // SQL_UPDATE) over 100 rows and the same rows changed one by one by
      // SQLSetPos(row), 10 calls (1,000 rows) a run, on InnoDB and MyISAM,
      // under autocommit and manual commit.
      Figure none;
      none.why = "none";
      for (const char *t : {kSetPosTable, kSetPosMyIsamTable}) {
        for (bool one : {false, true}) {
          for (bool manual : {false, true}) {
            auto once = [&, t, one, manual](const std::string &extra) {
              return [&, t, one, manual, extra] {
                return driver_setpos(t, SQL_CURSOR_KEYSET_DRIVEN, kSetPosRows, 10, manual, extra,
                                     one);
              };
            };
            auto f = measure_in_turns(runs, {once(dflt), once(full)});
            report_cursor(std::string(t == kSetPosTable ? "InnoDB" : "MyISAM") +
                              (one ? ", SQLSetPos(row) of each of " : ", SQLSetPos(0) of ") +
                              num(kSetPosRows) + " rows, " +
                              (manual ? "manual commit" : "autocommit"),
                          "rows/s", f[0], f[1], none, 0, 0);
          }
        }
      }
    }
    if (selected("cursor-values-fetch")) {
      // A forward fetch (rowsets of 100) of a table with a TEXT column of 4
      // KB and of 70 bytes a row, keyset-driven and static, under
      // concurrency by values beside read-only, by each driver library
      // named in KOR_BENCH_DRIVERS ("name=path,name=path,...", the library
      // of --connect alone when unset), all measured in turns.
      std::vector<std::pair<std::string, std::string>> drivers;
      if (const char *d = getenv("KOR_BENCH_DRIVERS")) {
        std::string list = d;
        for (size_t i = 0; i < list.size();) {
          size_t comma = list.find(',', i);
          if (comma == std::string::npos) comma = list.size();
          const std::string item = list.substr(i, comma - i);
          const size_t eq = item.find('=');
          if (eq != std::string::npos) drivers.push_back({item.substr(0, eq), item.substr(eq + 1)});
          i = comma + 1;
        }
      }
      std::vector<std::string> cs;
      if (drivers.empty()) {
        drivers.push_back({"driver", ""});
        cs.push_back(g.connect);
      } else {
        for (const auto &d : drivers) {
          std::string c = g.connect;
          const size_t at = c.find("DRIVER=");
          const size_t end = at == std::string::npos ? at : c.find(';', at);
          if (at != std::string::npos)
            c = c.substr(0, at) + "DRIVER=" + d.second +
                (end == std::string::npos ? "" : c.substr(end));
          else
            c = "DRIVER=" + d.second + ";" + c;
          cs.push_back(c);
        }
      }
      for (const auto &shape : {std::pair<const char *, size_t>{kValuesText4k, kValuesTextMax},
                                std::pair<const char *, size_t>{kValuesText70, 70}}) {
        // (Named copies: a lambda may not capture a structured binding.)
        const char *const t = shape.first;
        const size_t len = shape.second;
        for (SQLULEN type : {SQLULEN(SQL_CURSOR_KEYSET_DRIVEN), SQLULEN(SQL_CURSOR_STATIC)}) {
          std::vector<std::function<Run()>> each;
          for (const std::string &c : cs)
            for (SQLULEN conc : {SQLULEN(SQL_CONCUR_VALUES), SQLULEN(SQL_CONCUR_READ_ONLY)})
              each.push_back(
                  [c, t, len, type, conc] { return driver_values_fetch(c, t, len, type, conc); });
          const std::vector<Figure> f = measure_in_turns(runs, each);
          std::string line = std::string(type == SQL_CURSOR_STATIC ? "static" : "keyset") + ", " +
                             num(kValuesRows) + " rows forward, " +
                             (len == 70 ? "70-byte" : "4 KB") + " TEXT:";
          for (size_t k = 0; k < drivers.size(); ++k) {
            const Figure &v = f[2 * k], &ro = f[2 * k + 1];
            line += "  " + drivers[k].first + " values " + rate_text(v, "rows/s") + ", read-only " +
                    rate_text(ro, "rows/s");
            if (k > 0 && v.available && f[0].available && f[0].median() > 0) {
              char buf[64];
              snprintf(buf, sizeof buf, " (values %.2fx %s)", v.median() / f[0].median(),
                       drivers[0].first.c_str());
              line += buf;
            }
          }
          printf("%s\n", line.c_str());
          fflush(stdout);
        }
      }
    }
    if (all || selected("cursor-add")) {
      // SQLBulkOperations(SQL_ADD) of 1 row (200 calls a run) and of 100
      // rows (10 calls a run) with the bookmark column bound, beside the
      // same adds without it, under autocommit and manual commit;
      // libmariadb has nothing to compare with.
      Figure none;
      none.why = "none";
      for (SQLULEN type : {SQLULEN(SQL_CURSOR_KEYSET_DRIVEN), SQLULEN(SQL_CURSOR_STATIC)}) {
        for (bool manual : {false, true}) {
          for (long long rows : {1LL, 100LL}) {
            for (bool bookmarks : {true, false}) {
              const int count = rows == 1 ? 200 : 10;
              auto once = [&, type, rows, count, bookmarks, manual](const std::string &extra) {
                return [&, type, rows, count, bookmarks, manual, extra] {
                  return driver_add(kSetPosTable, type, kSetPosRows, rows, count, bookmarks, manual,
                                    extra);
                };
              };
              auto f = measure_in_turns(runs, {once(dflt), once(full)});
              report_cursor(std::string(type == SQL_CURSOR_STATIC ? "static" : "keyset") +
                                ", SQL_ADD of " + num(rows) + (rows == 1 ? " row" : " rows") +
                                (bookmarks ? ", bookmarks" : ", none") +
                                (manual ? ", manual" : ", autocommit"),
                            "rows/s", f[0], f[1], none, 0, 0);
            }
          }
        }
      }
    }
  }
  if (selected("wchar")) {
    auto f =
        measure_in_turns(runs, {[&] { return driver_fetch(table, R, FetchKind::WideBound, ""); },
                                [&] { return driver_fetch(table, R, FetchKind::Bound, ""); }});
    report("VARCHAR as SQL_C_WCHAR vs SQL_C_CHAR", "rows/s", f[0], "char", f[1], 0.8);
  }
  if (selected("insert")) {
    const long long n = g.insert_rows;
    auto f = measure_in_turns(
        runs, {[&] { return driver_insert(ins, n, g.insert_batch, ""); },
               [&] {
                 return ref_run({"insert", ins, std::to_string(n), std::to_string(g.insert_batch)});
               }});
    const Figure &d = f[0], &r = f[1];
    report("insert " + std::to_string(n) + ", arrays of " + std::to_string(g.insert_batch),
           "rows/s", d, "libmariadb", r, 0.0);
  }
  if (selected("point")) {
    const int n = g.point_count;
    auto f = measure_in_turns(
        runs, {[&] { return driver_point(table, R, n, ""); },
               [&] {
                 return ref_run({"point", table, std::to_string(R), std::to_string(n)});
               }});
    const Figure &d = f[0], &r = f[1];
    report("prepared point select (" + std::to_string(n) + ")", "exec/s", d, "libmariadb", r, 0.9);
  }
  if (selected("catalog")) {
    // Each catalog function of the catalog database in both libraries,
    // beside the one query that gives the same rows; SQLColumns and
    // SQLTables have a target.
    try {
      ensure_catalog();
    } catch (const std::exception &e) {
      fprintf(stderr, "kordrv_bench: catalog set-up failed: %s\n", e.what());
    }
    for (const CatShape &k : catalog_shapes()) {
      auto f = measure_in_turns(
          runs, {[&] { return driver_catalog(k, false); }, [&] { return driver_catalog(k, true); },
                 [&] { return ref_catalog(k); }});
      report(std::string(k.name) + ", Unicode", "calls/s", f[0], "libmariadb", f[2], k.target);
      report(std::string(k.name) + ", ANSI", "calls/s", f[1], "libmariadb", f[2], k.target);
    }
  }
  if (selected("memory")) {
    Figure small = measure(1, [&] { return driver_fetch_memory(table, R); });
    Figure large = measure(1, [&] { return driver_fetch_memory(table4, 4 * R); });
    Figure ref = measure(1, [&] { return ref_run({"text", table4, std::to_string(4 * R)}); });
    report_memory(small, large, ref, R);
  }
  if (g_json) fclose(g_json);
  return 0;
}
