// Root access to the test server through its socket, for tests that check
// what the driver did from the server's side (general log, tables).
#pragma once

#include <string>

namespace kortest {

// Runs SQL as root (mariadb client, batch mode); the output rows joined by
// newlines, or the client's error text.
std::string root_sql(const std::string &sql);
// Turns the server's general log on (table output).
void enable_general_log();
// The SQL statements the server logged for a session, one per line.
std::string session_queries(const std::string &session_id);
// The newest session of a user, "NULL" when there is none.
std::string newest_session(const std::string &user);

}  // namespace kortest
