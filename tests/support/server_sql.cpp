#include "server_sql.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kortest {

std::string root_sql(const std::string &sql) {
  const char *dir = std::getenv("KOR_TEST_DIR");
  const std::string sock = std::string(dir ? dir : KOR_BINARY_DIR "/testdb") + "/mysqld.sock";
  // The client runs without a shell: the text reaches it as one argument,
  // whatever quotes, backquotes or dollar signs it holds.
  std::vector<const char *> argv = {"timeout", "60",         "mariadb",   "--no-defaults",
                                    "-S",      sock.c_str(), "-uroot",    "-N",
                                    "-B",      "-e",         sql.c_str(), nullptr};
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr,
                               const_cast<char *const *>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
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

void enable_general_log() { root_sql("SET GLOBAL general_log=1, log_output='TABLE'"); }

std::string session_queries(const std::string &id) {
  return root_sql("select argument from mysql.general_log where thread_id=" + id +
                  " and command_type='Query' order by event_time");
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

}  // namespace kortest
