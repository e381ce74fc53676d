// Real ODBC clients connect through the driver: pyodbc (Debian's
// python3-pyodbc) and unixODBC's isql.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <ostream>
#include <string>

#include "client_run.h"
#include "odbc_env.h"
#include "session.h"

namespace {

using kortest::run_client;

// Each test runs once per driver library, launches a real client on that library's DSN, and judges
// it by exit code and captured output.
class Clients : public ::testing::TestWithParam<kortest::DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
};

TEST_P(Clients, PyodbcConnectsAndDisconnectsThroughADsn) {
  std::string out;
  // The script travels inside double quotes, so its Python strings use single quotes.
  std::string script =
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=" +
      GetParam().dsn +
      "')\n"
      "c.close()\n"
      "print('closed')\n";
  int rc = run_client("/usr/bin/python3 -c \"" + script + "\"", out);
  EXPECT_EQ(rc, 0) << out;
  // The word is printed after close() returns, so finding it covers the disconnect too.
  EXPECT_NE(out.find("closed"), std::string::npos) << out;
}

TEST_P(Clients, IsqlConnects) {
  std::string out;
  // The piped quit ends isql's prompt.
  int rc = run_client("sh -c 'echo quit | isql -v " + GetParam().dsn + "'", out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("Connected!"), std::string::npos) << out;
}

// isql logs in with SQLConnect; the driver's trace shows the connect but
// never the password, whichever way it was given.
TEST_P(Clients, TraceNeverShowsThePassword) {
  std::string trace = std::string(KOR_TEST_TMPDIR) + "/kor-trace-" + GetParam().name + ".log";
  // A trace left by an earlier run must not stand in for this one's.
  std::remove(trace.c_str());
  std::string out;
  int rc = run_client("sh -c 'echo quit | BRW_DEBUGFILE=" + trace + " isql -v " + GetParam().dsn +
                          " " + kortest::server().user + " " + kortest::server().password + "'",
                      out);
  ASSERT_EQ(rc, 0) << out;
  FILE *f = std::fopen(trace.c_str(), "r");
  ASSERT_NE(f, nullptr) << "no trace written to " << trace;
  std::string text;
  // Each read takes at most 511 characters; appending rejoins longer lines, so a password split
  // between reads is still found.
  char buf[512];
  while (fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  std::remove(trace.c_str());
  // The masked password and the connect entry must be present, because an empty trace would also
  // pass the last check.
  EXPECT_NE(text.find("PWD=***"), std::string::npos) << text;
  EXPECT_NE(text.find("connStr=[DSN]"), std::string::npos) << text;
  EXPECT_EQ(text.find(kortest::server().password), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Clients, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
