#include "server_sql.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kortest {

namespace {

std::string server_socket() {
  const char *dir = std::getenv("KOR_TEST_DIR");
  return std::string(dir ? dir : KOR_BINARY_DIR "/testdb") + "/mysqld.sock";
}

// Starts a program (argv ends with a null) with its output and errors on
// fd `out` and, unless -1, its input on fd `in`; 0 or the error number.
int spawn(const std::vector<const char *> &argv, int in, int out, pid_t *pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
  const int err = posix_spawnp(pid, argv[0], &actions, nullptr,
                               const_cast<char *const *>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  return err;
}

// One client for one text: started for the call, ended with it.
std::string root_sql_once(const std::string &sql) {
  const std::string sock = server_socket();
  // The client runs without a shell: the text reaches it as one argument,
  // whatever quotes, backquotes or dollar signs it holds.
  std::vector<const char *> argv = {"timeout", "60",         "mariadb",   "--no-defaults",
                                    "-S",      sock.c_str(), "-uroot",    "-N",
                                    "-B",      "-e",         sql.c_str(), nullptr};
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  pid_t pid = 0;
  const int err = spawn(argv, -1, out[1], &pid);
  if (err != 0) {
    close(out[0]);
    close(out[1]);
    return "cannot run the mariadb client: " + std::to_string(err);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A client kept running between calls, which saves starting one for every
// text (most of a short call's time). Each text runs in a session of its
// own: after it the client reconnects, which ends that session as the end
// of a one-off client would, and a marker row tells where its output
// ends. The client stops at a text's first error, as a one-off client
// does; the next call starts another.
class KeptClient {
 public:
  ~KeptClient() { Stop(); }

  // False when the kept client cannot serve the call (then the caller
  // runs a one-off client).
  bool Run(const std::string &sql, std::string *out) {
    if (pid_ > 0 && owner_ != getpid()) return false;  // a forked child's copy
    if (pid_ <= 0 && !Start()) return false;
    const std::string marker = "kor-root-sql-done-" + std::to_string(++calls_);
    // The text may end without a terminator: the lone ';' ends its last
    // statement (or is an empty one, which the client skips).
    const std::string input = sql + "\n;\nconnect;\nSELECT '" + marker + "';\n";
    const std::string end = marker + "\n";
    std::string text;
    size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool finished = false;
    for (;;) {
      if (text.size() >= end.size() &&
          text.compare(text.size() - end.size(), end.size(), end) == 0 &&
          (text.size() == end.size() || text[text.size() - end.size() - 1] == '\n')) {
        text.resize(text.size() - end.size());
        finished = true;
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, short(POLLIN | (sent < input.size() ? POLLOUT : 0)), 0};
      const int n = poll(&p, 1, int(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (p.revents & POLLIN) {
        char buf[4096];
        const ssize_t got = recv(fd_, buf, sizeof buf, 0);
        if (got > 0) {
          text.append(buf, size_t(got));
          continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // the client ended: an error stopped it
      }
      if (p.revents & POLLOUT) {
        const ssize_t put =
            send(fd_, input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
          sent += size_t(put);
          continue;
        }
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;
      }
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    }
    if (!finished) Stop();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    *out = text;
    return true;
  }

 private:
  bool Start() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    const std::string sock = server_socket();
    // -n: unbuffered, so the marker row arrives as soon as it is selected.
    std::vector<const char *> argv = {
        "mariadb", "--no-defaults", "-S", sock.c_str(), "-uroot", "-N", "-B", "-n", nullptr};
    pid_t pid = 0;
    const int err = spawn(argv, sv[1], sv[1], &pid);
    close(sv[1]);
    if (err != 0) {
      close(sv[0]);
      return false;
    }
    pid_ = pid;
    fd_ = sv[0];
    owner_ = getpid();
    return true;
  }

  void Stop() {
    if (pid_ <= 0 || owner_ != getpid()) return;
    close(fd_);
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    fd_ = -1;
  }

  pid_t pid_ = 0;
  pid_t owner_ = 0;
  int fd_ = -1;
  unsigned long calls_ = 0;
};

// A text with a command of the client's own (DELIMITER, USE, ...) would
// leave the kept client changed for the texts after it: such a text runs
// in a one-off client. A statement of that name inside a string only costs
// the one-off start.
bool has_client_command(const std::string &sql) {
  static const char *const kCommands[] = {"delimiter", "use", "source", "connect", "charset"};
  bool at_start = true;
  for (size_t i = 0; i < sql.size(); i++) {
    const char c = sql[i];
    if (c == ';' || c == '\n') {
      at_start = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (at_start) {
      if (c == '\\') return true;
      for (const char *command : kCommands) {
        const size_t n = std::strlen(command);
        if (sql.size() - i >= n && strncasecmp(sql.c_str() + i, command, n) == 0 &&
            (i + n == sql.size() || !std::isalnum(static_cast<unsigned char>(sql[i + n]))))
          return true;
      }
    }
    at_start = false;
  }
  return false;
}

std::mutex kept_mutex;
KeptClient kept_client;

}  // namespace

std::string root_sql(const std::string &sql) {
  // A call made while another thread's call runs (it may be waiting for a
  // lock this thread's statement holds) gets a client of its own.
  std::unique_lock<std::mutex> lock(kept_mutex, std::defer_lock);
  if (!has_client_command(sql) && lock.try_lock()) {
    std::string out;
    if (kept_client.Run(sql, &out)) return out;
  }
  return root_sql_once(sql);
}

std::string root_sql_until(const std::string &sql, const std::string &want) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string got = root_sql(sql);
  while (got != want && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got = root_sql(sql);
  }
  return got;
}

void make_row_version_table() {
  root_sql(
      "CREATE TABLE IF NOT EXISTS kortest.BRWRVC (HCONN CHAR(8), HCURS CHAR(8), "
      "KEYVER CHAR(32), ROWVER CHAR(32), PRIMARY KEY (HCONN, HCURS, KEYVER))");
}

void enable_general_log() { root_sql("SET GLOBAL general_log=1, log_output='TABLE'"); }

namespace {

// A LIKE pattern that matches `text` exactly where it stands.
std::string like_literal(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_') out += '\\';
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

std::string log_select(const std::string &rows, const std::string &select,
                       const std::string &cond) {
  return "select " + select + " from mysql.general_log where (" + rows + ")" +
         (cond.empty() ? "" : " and (" + cond + ")") + " order by event_time";
}

std::string session_rows(const std::string &id) {
  // A session id the caller could not read (an empty answer) names none.
  return "thread_id = " + (id.empty() ? std::string("0") : id);
}

}  // namespace

std::string session_log(const std::string &id, const std::string &select, const std::string &cond) {
  return root_sql(log_select(session_rows(id), select, cond));
}

std::string session_log_until(const std::string &id, const std::string &select,
                              const std::string &cond, const std::string &want) {
  return root_sql_until(log_select(session_rows(id), select, cond), want);
}

std::string sessions_log(const std::string &first, const std::string &last,
                         const std::string &select, const std::string &cond) {
  return root_sql(log_select(
      "thread_id between " + (first.empty() ? "0" : first) + " and " + (last.empty() ? "0" : last),
      select, cond));
}

std::string login_log(const std::string &user, const std::string &select, const std::string &cond) {
  // A session's commands name it "user[user] @ host [address]", its
  // Connect row "[user] @ host [address]": two ranges of the index.
  const std::string u = like_literal(user);
  return root_sql(
      log_select("user_host like '" + u + "[%' or user_host like '[" + u + "] @%'", select, cond));
}

std::string session_queries(const std::string &id) {
  return session_log(id, "argument", "command_type='Query'");
}

std::string newest_session(const std::string &user) {
  return root_sql("select max(id) from information_schema.processlist where user='" + user + "'");
}

void kill_session(const std::string &session_id) {
  root_sql("KILL CONNECTION " + session_id);
  const std::string gone =
      "select count(*) from information_schema.processlist where id=" + session_id;
  for (int i = 0; i < 1000 && root_sql(gone) != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::vector<std::string> prepared_xids() {
  std::vector<std::string> out;
  const std::string rows = root_sql("XA RECOVER FORMAT='SQL'");
  size_t start = 0;
  while (start < rows.size()) {
    size_t end = rows.find('\n', start);
    if (end == std::string::npos) end = rows.size();
    const std::string line = rows.substr(start, end - start);
    start = end + 1;
    // formatID, gtrid_length, bqual_length, data
    size_t tab = 0;
    for (int i = 0; i < 3 && tab != std::string::npos; ++i) tab = line.find('\t', tab + 1);
    if (tab != std::string::npos) out.push_back(line.substr(tab + 1));
  }
  return out;
}

void rollback_prepared_xids() {
  // A branch prepared in a session that has just ended is the session's
  // until the server has finished ending it (its rollback answers "unknown
  // XID" until then): tried again for a while, so that no branch is left
  // holding its locks into the next test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const std::vector<std::string> left = prepared_xids();
    if (left.empty() || std::chrono::steady_clock::now() > until) return;
    for (const auto &xid : left) root_sql("XA ROLLBACK " + xid);
    if (prepared_xids().empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string local_date() {
  const time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday);
  return buf;
}

}  // namespace kortest
