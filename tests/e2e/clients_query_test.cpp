// Real ODBC clients query through the driver: unixODBC's isql prints the
// header and the rows of a SELECT; pyodbc fetches rows, reads
// cursor.description and switches autocommit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <ostream>
#include <string>

#include "client_run.h"
#include "odbc_env.h"
#include "server_sql.h"

namespace kortest {
inline void PrintTo(const DriverLib &lib, std::ostream *os) { *os << lib.name; }
}  // namespace kortest

namespace {

using kortest::root_sql;

using kortest::run_client;

class ClientQueries : public ::testing::TestWithParam<kortest::DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  // A table of the test's and the library's own (CTest runs the tests of
  // this program at the same time), with two rows.
  std::string Table(const std::string &tag) {
    const std::string t = "kortest.cq_" + tag + "_" + GetParam().name;
    root_sql("CREATE TABLE IF NOT EXISTS " + t + " (id INT, city VARCHAR(30))");
    root_sql("DELETE FROM " + t);
    root_sql("INSERT INTO " + t + " VALUES (1, 'Lisboa'), (2, 'Zürich')");
    return t;
  }
};

TEST_P(ClientQueries, IsqlPrintsTheHeaderAndTheRows) {
  const std::string t = Table("isql");
  std::string out;
  int rc = run_client("sh -c 'echo \"SELECT id, city AS town FROM " + t +
                          " ORDER BY id\" | isql -v -b " + GetParam().dsn + "'",
                      out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("town"), std::string::npos) << out;
  EXPECT_NE(out.find("Lisboa"), std::string::npos) << out;
  EXPECT_NE(out.find("Zürich"), std::string::npos) << out;
  EXPECT_NE(out.find("2 rows fetched"), std::string::npos) << out;
}

TEST_P(ClientQueries, PyodbcFetchesDescribesAndSwitchesAutocommit) {
  const std::string t = Table("py");
  std::string out;
  std::string script =
      "import pyodbc, subprocess\n"
      "c = pyodbc.connect('DSN=" +
      GetParam().dsn +
      "')\n"
      "cur = c.cursor()\n"
      "cur.execute('SELECT id, city FROM " +
      t +
      " ORDER BY id')\n"
      "print('desc', [d[0] for d in cur.description], cur.description[0][1].__name__, "
      "cur.description[1][1].__name__, cur.description[1][3] >= 30)\n"
      "print('rows', [tuple(r) for r in cur.fetchall()])\n"
      "print('autocommit', c.autocommit)\n"
      "cur.execute(\"INSERT INTO " +
      t +
      " VALUES (3, 'Oslo')\")\n"
      "c.rollback()\n"
      "cur.execute('SELECT COUNT(*) FROM " +
      t +
      "')\n"
      "print('after rollback', cur.fetchone()[0])\n"
      "c.autocommit = True\n"
      "cur.execute(\"INSERT INTO " +
      t +
      " VALUES (4, 'Bergen')\")\n"
      "c.rollback()\n"
      "cur.execute('SELECT COUNT(*) FROM " +
      t +
      "')\n"
      "print('after autocommit', cur.fetchone()[0], c.autocommit)\n"
      "c.close()\n";
  std::string path = std::string(KOR_TEST_TMPDIR) + "/cq-" + GetParam().name + ".py";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  int rc = run_client("/usr/bin/python3 " + path, out);
  std::remove(path.c_str());
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("desc ['id', 'city'] int str True"), std::string::npos) << out;
  EXPECT_NE(out.find("rows [(1, 'Lisboa'), (2, 'Zürich')]"), std::string::npos) << out;
  EXPECT_NE(out.find("autocommit False"), std::string::npos) << out;
  EXPECT_NE(out.find("after rollback 2"), std::string::npos) << out;
  EXPECT_NE(out.find("after autocommit 3 True"), std::string::npos) << out;
  EXPECT_EQ(root_sql("SELECT GROUP_CONCAT(id ORDER BY id) FROM " + t), "1,2,4");
}

std::string lib_name(const ::testing::TestParamInfo<kortest::DriverLib> &info) {
  return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(BothLibraries, ClientQueries, ::testing::ValuesIn(kortest::drivers()),
                         lib_name);

}  // namespace
