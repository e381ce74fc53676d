#include "server_sql.h"

#include <cstdio>
#include <cstdlib>

namespace kortest {

std::string root_sql(const std::string &sql) {
  const char *dir = std::getenv("KOR_TEST_DIR");
  std::string sock = std::string(dir ? dir : KOR_BINARY_DIR "/testdb") + "/mysqld.sock";
  std::string cmd =
      "timeout 60 mariadb --no-defaults -S '" + sock + "' -uroot -N -B -e \"" + sql + "\" 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void enable_general_log() { root_sql("SET GLOBAL general_log=1, log_output='TABLE'"); }

std::string session_queries(const std::string &id) {
  return root_sql("select argument from mysql.general_log where thread_id=" + id +
                  " and command_type='Query' order by event_time");
}

std::string newest_session(const std::string &user) {
  return root_sql("select max(id) from information_schema.processlist where user='" + user + "'");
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
  for (const auto &xid : prepared_xids()) root_sql("XA ROLLBACK " + xid);
}

}  // namespace kortest
