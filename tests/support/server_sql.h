// Root access to the test server through its socket, for tests that check
// what the driver did from the server's side (general log, tables).
#pragma once

#include <string>
#include <vector>

namespace kortest {

// Runs SQL as root (mariadb client, batch mode, started without a shell:
// the text goes to the server as written); the output rows joined by
// newlines, or the client's error text.
std::string root_sql(const std::string &sql);
// root_sql, read again for a while (5 s at most) until it answers `want`;
// the last answer. The server writes some log rows after it has answered
// the command (a Prepare's, a Close stmt's that has no answer): a lookup
// of the general log that expects such a row reads through this.
std::string root_sql_until(const std::string &sql, const std::string &want);
// The local date as the server's CURRENT_DATE writes it here
// ("yyyy-mm-dd"): the day a time stored into a date-time column lands on.
std::string local_date();
// Makes the table the driver keeps row versions in (BRWRVC) when it is not
// there; test programs running side by side share it (its rows are kept
// apart by connection).
void make_row_version_table();
// Turns the server's general log on (table output). The log is never
// emptied while tests run: every look reads one session's rows or one
// login's (the test server indexes the log table by both), never the
// statements of the programs running beside it. Only the programs that
// hold the log's lock read it.
void enable_general_log();
// What the general log holds of one session (its thread id): `select`, a
// select list over the log's columns (argument, command_type, COUNT(*),
// GROUP_CONCAT(...)), of the session's rows that meet `cond` (an SQL
// condition; empty: every row), in the order they were logged.
std::string session_log(const std::string &session_id, const std::string &select,
                        const std::string &cond = "");
// session_log, read again for a while (5 s at most) until it answers
// `want`: the server logs a Prepare after its answer, and a command that
// has none (a statement close, a quit) a moment after it was sent.
std::string session_log_until(const std::string &session_id, const std::string &select,
                              const std::string &cond, const std::string &want);
// The same over the sessions from `first` to `last` (thread ids): a
// connection's sessions before and after the server ended one, and those
// other programs opened in between.
std::string sessions_log(const std::string &first, const std::string &last,
                         const std::string &select, const std::string &cond = "");
// The same over every session of a login: its sessions' Connect rows and
// every command they ran (the log's rows of the user `user`).
std::string login_log(const std::string &user, const std::string &select,
                      const std::string &cond = "");
// The SQL statements the server logged for a session, one per line.
std::string session_queries(const std::string &session_id);
// The newest session of a user, "NULL" when there is none.
std::string newest_session(const std::string &user);
// Kills a session and waits (10 s at most) until the server has ended it:
// a killed session finishes its work (the roll-back of its transaction or
// XA branch) on its own thread, after KILL has returned.
void kill_session(const std::string &session_id);
// The server's prepared XA branches as XA statements write them
// ('gtrid','bqual',format or X'...' forms), and their roll-back (test
// hygiene: a prepared branch holds its locks until it is resolved). Test
// programs that use them take the general log's resource lock (XA in tests/e2e).
std::vector<std::string> prepared_xids();
void rollback_prepared_xids();

}  // namespace kortest
