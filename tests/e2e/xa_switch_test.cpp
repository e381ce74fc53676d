// The XA switch of both libraries, driven by the tests' own transaction
// manager against the test server: commit in one and two phases, roll
// back, recovery of a prepared branch after its connection is gone, the
// thread associations, the flags the server refuses, the error mapping,
// local transaction control while XA-open, the statements in the server's
// general log, and the XA trace.
#include <gtest/gtest.h>

#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_run.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"
#include "xa_tm.h"

namespace {

using kortest::make_xid;
using kortest::Rm;
using kortest::root_sql;
using kortest::XaLibrary;

std::string gtrid_for(const std::string &lib, const std::string &what) {
  return "kor-" + lib + "-" + what;
}

class XaSwitch : public ::testing::TestWithParam<kortest::DriverLib> {
 protected:
  static void SetUpTestSuite() {
    kortest::enable_general_log();
    kortest::rollback_prepared_xids();
    root_sql("CREATE TABLE IF NOT EXISTS kortest.xa_sw (tag VARCHAR(32), v INT) ENGINE=InnoDB");
  }
  void SetUp() override {
    lib_ = std::make_unique<XaLibrary>(GetParam());
    ASSERT_TRUE(lib_->ok()) << GetParam().path;
    root_sql("DELETE FROM kortest.xa_sw");
  }
  void TearDown() override { kortest::rollback_prepared_xids(); }
  std::unique_ptr<Rm> rm(int rmid) {
    return std::make_unique<Rm>(lib_.get(), lib_->sw(), rmid, lib_->open_string());
  }
  std::string rows(const std::string &tag) {
    return root_sql("select v from kortest.xa_sw where tag='" + tag + "' order by v");
  }
  std::string ins(const std::string &tag, int v) {
    return "insert into kortest.xa_sw values ('" + tag + "'," + std::to_string(v) + ")";
  }

  std::unique_ptr<XaLibrary> lib_;
};

TEST_P(XaSwitch, TheSwitchRecordAndItsExports) {
  xa_switch_t *sw = lib_->sw();
  EXPECT_STREQ(sw->name, "BRANTLOW");
  for (size_t i = std::strlen(sw->name); i < sizeof sw->name; ++i) EXPECT_EQ(sw->name[i], 0);
  EXPECT_EQ(sw->flags, TMNOFLAGS);
  EXPECT_EQ(sw->version, 0);
  for (auto entry :
       {(void *)sw->xa_open_entry, (void *)sw->xa_close_entry, (void *)sw->xa_start_entry,
        (void *)sw->xa_end_entry, (void *)sw->xa_rollback_entry, (void *)sw->xa_prepare_entry,
        (void *)sw->xa_commit_entry, (void *)sw->xa_recover_entry, (void *)sw->xa_forget_entry,
        (void *)sw->xa_complete_entry})
    EXPECT_NE(entry, nullptr);
  auto again = reinterpret_cast<xa_switch_t *(*)()>(lib_->symbol("brw_xa_switch"));
  EXPECT_EQ(again(), sw) << "the same record every call";
  xa_switch_t *dtc = nullptr;
  EXPECT_EQ(lib_->get_xa_switch(&dtc), 0);
  EXPECT_EQ(dtc, sw);
  EXPECT_EQ(lib_->get_xa_switch(nullptr), int32_t(0x80070057u)) << "E_INVALIDARG";
  // Without an association the application gets no handles.
  SQLHENV env = reinterpret_cast<SQLHENV>(1);
  SQLHDBC dbc = reinterpret_cast<SQLHDBC>(1);
  EXPECT_EQ(lib_->get_xa_env(&env), SQL_ERROR);
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(lib_->get_xa_connect(&dbc), SQL_ERROR);
  EXPECT_EQ(dbc, nullptr);
  EXPECT_EQ(lib_->get_xa_env(nullptr), SQL_ERROR);
  EXPECT_EQ(lib_->get_xa_connect(nullptr), SQL_ERROR);
}

TEST_P(XaSwitch, TwoBranchesCommitInTwoPhasesOrNotAtAll) {
  auto a = rm(1), b = rm(2);
  ASSERT_EQ(a->open(), XA_OK);
  ASSERT_EQ(b->open(), XA_OK);
  const std::string tag = GetParam().name + "-2pc";
  // Committed: both branches' work is there.
  std::string g = gtrid_for(GetParam().name, "2pc-commit");
  ASSERT_EQ(kortest::tm_begin({a.get(), b.get()}, g), XA_OK);
  ASSERT_EQ(a->exec(ins(tag, 1)), SQL_SUCCESS);
  ASSERT_EQ(b->exec(ins(tag, 2)), SQL_SUCCESS);
  EXPECT_EQ(rows(tag), "") << "nothing visible before the commit";
  ASSERT_EQ(kortest::tm_commit({a.get(), b.get()}, g), XA_OK);
  EXPECT_EQ(rows(tag), "1\n2");
  // Rolled back after both were prepared: neither branch's work is there.
  g = gtrid_for(GetParam().name, "2pc-rollback");
  ASSERT_EQ(kortest::tm_begin({a.get(), b.get()}, g), XA_OK);
  ASSERT_EQ(a->exec(ins(tag, 3)), SQL_SUCCESS);
  ASSERT_EQ(b->exec(ins(tag, 4)), SQL_SUCCESS);
  XID xa = kortest::branch_xid(*a, g), xb = kortest::branch_xid(*b, g);
  ASSERT_EQ(a->end(&xa), XA_OK);
  ASSERT_EQ(b->end(&xb), XA_OK);
  ASSERT_EQ(a->prepare(&xa), XA_OK);
  ASSERT_EQ(b->prepare(&xb), XA_OK);
  EXPECT_EQ(a->rollback(&xa), XA_OK);
  EXPECT_EQ(b->rollback(&xb), XA_OK);
  EXPECT_EQ(rows(tag), "1\n2");
  EXPECT_EQ(a->close(), XA_OK);
  EXPECT_EQ(b->close(), XA_OK);
}

TEST_P(XaSwitch, OnePhaseCommitAndRollback) {
  auto a = rm(7);
  ASSERT_EQ(a->open(), XA_OK);
  const std::string tag = GetParam().name + "-1pc";
  std::string g = gtrid_for(GetParam().name, "1pc");
  ASSERT_EQ(kortest::tm_begin({a.get()}, g), XA_OK);
  ASSERT_EQ(a->exec(ins(tag, 1)), SQL_SUCCESS);
  ASSERT_EQ(kortest::tm_commit({a.get()}, g), XA_OK);
  g = gtrid_for(GetParam().name, "1pc-rb");
  ASSERT_EQ(kortest::tm_begin({a.get()}, g), XA_OK);
  ASSERT_EQ(a->exec(ins(tag, 2)), SQL_SUCCESS);
  ASSERT_EQ(kortest::tm_rollback({a.get()}, g), XA_OK);
  EXPECT_EQ(rows(tag), "1");
  EXPECT_EQ(a->close(), XA_OK);
}

TEST_P(XaSwitch, APreparedBranchIsRecoveredAfterItsConnectionIsGone) {
  const std::string tag = GetParam().name + "-recover";
  const std::string g = gtrid_for(GetParam().name, "recover");
  {
    auto a = rm(3);
    ASSERT_EQ(a->open(), XA_OK);
    XID x = kortest::branch_xid(*a, g);
    ASSERT_EQ(a->start(&x), XA_OK);
    ASSERT_EQ(a->exec(ins(tag, 5)), SQL_SUCCESS);
    ASSERT_EQ(a->end(&x), XA_OK);
    ASSERT_EQ(a->prepare(&x), XA_OK);
    ASSERT_EQ(a->close(), XA_OK);  // the connection is closed; the branch stays prepared
  }
  EXPECT_EQ(rows(tag), "");
  auto b = rm(3);
  ASSERT_EQ(b->open(), XA_OK);
  const std::vector<XID> found = b->recover(1);  // one XID per call
  XID want = make_xid(g, "3");
  int matches = 0;
  for (const XID &x : found) matches += kortest::same_xid(x, want);
  ASSERT_EQ(matches, 1) << found.size() << " prepared branches";
  XID x = want;
  ASSERT_EQ(b->commit(&x), XA_OK);
  EXPECT_EQ(rows(tag), "5");
  EXPECT_EQ(b->commit(&x), XAER_NOTA) << "committed already";
  for (const XID &left : b->recover()) EXPECT_FALSE(kortest::same_xid(left, want));
  EXPECT_EQ(b->close(), XA_OK);
}

TEST_P(XaSwitch, EachThreadHasItsOwnAssociation) {
  auto a = rm(11), b = rm(12);
  ASSERT_EQ(a->open(), XA_OK);
  ASSERT_EQ(b->open(), XA_OK);
  SQLHDBC da = nullptr, db = nullptr;
  SQLHENV ea = nullptr, eb = nullptr;
  a->thread.run([&] {
    EXPECT_EQ(lib_->get_xa_connect(&da), SQL_SUCCESS);
    EXPECT_EQ(lib_->get_xa_env(&ea), SQL_SUCCESS);
  });
  b->thread.run([&] {
    EXPECT_EQ(lib_->get_xa_connect(&db), SQL_SUCCESS);
    EXPECT_EQ(lib_->get_xa_env(&eb), SQL_SUCCESS);
  });
  EXPECT_NE(da, nullptr);
  EXPECT_NE(da, db) << "a connection per thread";
  EXPECT_EQ(ea, eb) << "one shared environment";
  // The calling thread (the test's) has opened nothing.
  SQLHDBC none = nullptr;
  EXPECT_EQ(lib_->get_xa_connect(&none), SQL_ERROR);
  XID x = make_xid(gtrid_for(GetParam().name, "assoc"), "x");
  EXPECT_EQ(lib_->sw()->xa_start_entry(&x, 11, TMNOFLAGS), XAER_RMERR) << "not this thread's";
  EXPECT_EQ(a->call([&] { return lib_->sw()->xa_start_entry(&x, 12, TMNOFLAGS); }), XAER_RMERR)
      << "another rmid";
  // Closing with another information string leaves the association.
  EXPECT_EQ(a->call([&] {
    std::string other = lib_->open_string() + ";APP=x";
    return lib_->sw()->xa_close_entry(const_cast<char *>(other.c_str()), 11, TMNOFLAGS);
  }),
            XAER_RMERR);
  // A second open of the same resource manager on its thread changes
  // nothing.
  EXPECT_EQ(a->open(), XA_OK);
  SQLHDBC again = nullptr;
  a->thread.run([&] { lib_->get_xa_connect(&again); });
  EXPECT_EQ(again, da);
  EXPECT_EQ(a->close(), XA_OK);
  a->thread.run([&] {
    SQLHDBC gone = reinterpret_cast<SQLHDBC>(1);
    EXPECT_EQ(lib_->get_xa_connect(&gone), SQL_ERROR);
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(lib_->sw()->xa_start_entry(&x, 11, TMNOFLAGS), XAER_RMERR);
  });
  EXPECT_EQ(a->close(), XAER_RMERR) << "closed already";
  EXPECT_EQ(b->close(), XA_OK);
  // The shared environment went with the last connection.
  b->thread.run([&] {
    SQLHENV env = reinterpret_cast<SQLHENV>(1);
    EXPECT_EQ(lib_->get_xa_env(&env), SQL_ERROR);
    EXPECT_EQ(env, nullptr);
  });
}

TEST_P(XaSwitch, TheInformationStringIsReadKeyByKeyAndKeptWhole) {
  // "DSN=" inside another keyword's value is no data source; a string far
  // longer than 256 characters is the same string at close.
  const std::string decoy = "DESCRIPTION={DSN=nowhere};";
  const std::string info =
      decoy + lib_->open_string() + ";DESCRIPTION2={" + std::string(400, 'x') + "}";
  Rm a(lib_.get(), lib_->sw(), 51, info);
  ASSERT_EQ(a.open(), XA_OK);
  const std::string cut = info.substr(0, 255);
  EXPECT_EQ(
      a.call([&] { return lib_->sw()->xa_close_entry(const_cast<char *>(cut.c_str()), 51, 0); }),
      XAER_RMERR)
      << "only the whole string matches";
  EXPECT_EQ(a.close(), XA_OK);
}

TEST_P(XaSwitch, ServerErrorsAndRefusedFlagsMapToXaCodes) {
  auto a = rm(21);
  ASSERT_EQ(a->open(), XA_OK);
  const std::string g = gtrid_for(GetParam().name, "codes");
  XID x = make_xid(g, "1"), y = make_xid(g, "2");
  EXPECT_EQ(a->commit(&y), XAER_NOTA) << "no such branch";
  // The server has no JOIN, RESUME or SUSPEND: refused as invalid.
  EXPECT_EQ(a->start(&x, TMJOIN), XAER_INVAL);
  EXPECT_EQ(a->start(&x, TMRESUME), XAER_INVAL);
  ASSERT_EQ(a->start(&x), XA_OK);
  EXPECT_EQ(a->start(&y), XAER_RMFAIL) << "a branch is active on the connection";
  EXPECT_EQ(a->end(&x, TMSUSPEND), XAER_INVAL);
  EXPECT_EQ(a->commit(&x), XAER_RMFAIL) << "still active";
  ASSERT_EQ(a->end(&x), XA_OK);
  EXPECT_EQ(a->commit(&y), XAER_OUTSIDE) << "another branch is attached to the session";
  EXPECT_EQ(a->start(&x, long(TMASYNC)), XAER_INVAL) << "no asynchronous calls";
  EXPECT_EQ(a->start(&x, 0x100000000L), XAER_INVAL) << "bits beyond the flags word";
  XID bad = make_xid(std::string(65, 'g'), "");
  EXPECT_EQ(a->start(&bad), XAER_INVAL);
  EXPECT_EQ(a->call([&] { return lib_->sw()->xa_forget_entry(&x, 21, TMNOFLAGS); }), XAER_NOTA);
  int handle = 4, ret = 9;
  EXPECT_EQ(a->call([&] { return lib_->sw()->xa_complete_entry(&handle, &ret, 21, TMNOFLAGS); }),
            XAER_INVAL);
  EXPECT_EQ(handle, 4) << "the caller's handle is left as it was";
  EXPECT_EQ(ret, 0);
  ASSERT_EQ(a->rollback(&x), XA_OK);
  // Without "DSN=" in the information string there is nothing to open.
  EXPECT_EQ(a->call([&] {
    char info[] = "UID=kordrv;PWD=secret";
    return lib_->sw()->xa_open_entry(info, 22, TMNOFLAGS);
  }),
            XAER_RMERR);
  EXPECT_EQ(a->close(), XA_OK);
}

TEST_P(XaSwitch, LocalTransactionControlIsRefusedWhileXaOpen) {
  auto a = rm(31);
  ASSERT_EQ(a->open(), XA_OK);
  std::string state;
  SQLRETURN rc = 0;
  a->thread.run([&] {
    SQLHDBC dbc = nullptr;
    lib_->get_xa_connect(&dbc);
    rc = lib_->end_tran(dbc, SQL_COMMIT);
    state = lib_->state(SQL_HANDLE_DBC, dbc);
  });
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(state, "25S01");
  // Work outside a branch commits by itself (the session keeps autocommit).
  const std::string tag = GetParam().name + "-outside";
  EXPECT_EQ(a->exec(ins(tag, 8)), SQL_SUCCESS);
  EXPECT_EQ(rows(tag), "8");
  EXPECT_EQ(a->close(), XA_OK);
}

TEST_P(XaSwitch, TheServerSeesTheBranchStatements) {
  auto a = rm(41);
  ASSERT_EQ(a->open(), XA_OK);
  std::string session;
  a->thread.run([&] {
    SQLHDBC dbc = nullptr;
    lib_->get_xa_connect(&dbc);
    lib_->exec(dbc, "insert into kortest.xa_sw select 'session', connection_id()");
  });
  session = root_sql("select v from kortest.xa_sw where tag='session'");
  XID x = make_xid("log", std::string("\x01\xfe", 2), 0x12345);
  ASSERT_EQ(a->start(&x), XA_OK);
  ASSERT_EQ(a->end(&x), XA_OK);
  ASSERT_EQ(a->commit(&x, TMONEPHASE), XA_OK);
  const std::string q = kortest::session_queries(session);
  for (const char *want :
       {"XA START 0x6C6F67,0x01FE,0x00012345", "XA END 0x6C6F67,0x01FE,0x00012345",
        "XA COMMIT 0x6C6F67,0x01FE,0x00012345 ONE PHASE"})
    EXPECT_NE(q.find(want), std::string::npos) << want << " in\n" << q;
  EXPECT_EQ(a->close(), XA_OK);
}

INSTANTIATE_TEST_SUITE_P(Libs, XaSwitch, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

// --- The XA trace -------------------------------------------------------------
//
// The trace file is chosen when a library is loaded, so the traced run is a
// child process: this program again, running the disabled test below with
// BRW_DEBUGFILE set.

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(XaTraceChild, DISABLED_Run) {
  const char *which = std::getenv("KOR_XA_TRACE_LIB");
  ASSERT_NE(which, nullptr);
  for (const auto &lib : kortest::drivers()) {
    if (lib.name != which) continue;
    XaLibrary l(lib);
    ASSERT_TRUE(l.ok());
    xa_switch_t *sw = nullptr;
    ASSERT_EQ(l.get_xa_switch(&sw), 0);
    std::string info = l.open_string();
    ASSERT_EQ(sw->xa_open_entry(const_cast<char *>(info.c_str()), 5, TMNOFLAGS), XA_OK);
    XID x = make_xid("trace", "b");
    EXPECT_EQ(sw->xa_start_entry(&x, 5, TMNOFLAGS), XA_OK);
    EXPECT_EQ(sw->xa_end_entry(&x, 5, TMSUCCESS), XA_OK);
    EXPECT_EQ(sw->xa_commit_entry(&x, 5, TMONEPHASE), XA_OK);
    EXPECT_EQ(sw->xa_commit_entry(&x, 6, TMNOFLAGS), XAER_RMERR);
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(l.get_xa_connect(&dbc), SQL_SUCCESS);
    EXPECT_EQ(l.get_xa_env(nullptr), SQL_ERROR);
    char no_dsn[] = "UID=kordrv;PWD=hidden-secret";
    EXPECT_EQ(sw->xa_open_entry(no_dsn, 6, TMNOFLAGS), XAER_RMERR);
    // The data source is the DSN keyword's, not a "DSN=" inside a value.
    std::string decoy = "DESCRIPTION={DSN=nowhere};" + info;
    EXPECT_EQ(sw->xa_open_entry(const_cast<char *>(decoy.c_str()), 7, TMNOFLAGS), XA_OK);
    EXPECT_EQ(sw->xa_close_entry(const_cast<char *>(decoy.c_str()), 7, TMNOFLAGS), XA_OK);
    EXPECT_EQ(sw->xa_close_entry(const_cast<char *>(info.c_str()), 5, TMNOFLAGS), XA_OK);
  }
}

// One trace line with its thread prefix removed ("[123] text" -> "text").
std::vector<std::string> trace_lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line[0] == '[') {
      size_t close = line.find("] ");
      if (close != std::string::npos) line = line.substr(close + 2);
    }
    out.push_back(line);
  }
  return out;
}

class XaTrace : public ::testing::TestWithParam<kortest::DriverLib> {};

TEST_P(XaTrace, LinesOfEveryCallAndNoPassword) {
  kortest::setup_odbc_config();
  const std::string base = std::string(KOR_TEST_TMPDIR) + "/xa-trace-" + GetParam().name + "-" +
                           std::to_string(getpid());
  std::string out;
  const std::string cmd =
      "env BRW_DEBUGFILE='" + base + "' KOR_XA_TRACE_LIB=" + GetParam().name + " /proc/" +
      std::to_string(getpid()) +
      "/exe --gtest_also_run_disabled_tests --gtest_filter=XaTraceChild.DISABLED_Run";
  ASSERT_EQ(kortest::run_client(cmd, out), 0) << out;
  const std::string text = read_file(base + "-xa");
  const std::string odbc_text = read_file(base);
  std::remove((base + "-xa").c_str());
  std::remove(base.c_str());
  ASSERT_FALSE(text.empty()) << "no XA trace file";
  for (const std::string *t : {&text, &odbc_text}) {
    EXPECT_EQ(t->find(kortest::server().password), std::string::npos) << "a password in:\n" << *t;
    EXPECT_EQ(t->find("hidden-secret"), std::string::npos) << *t;
  }
  const std::vector<std::string> lines = trace_lines(text);
  auto has = [&](const std::string &want) {
    for (const auto &l : lines)
      if (l == want) return true;
    return false;
  };
  const std::string dsn = GetParam().dsn;
  for (const std::string &want :
       {std::string("** Brantlow OLE Transactions Interface: Trace file **"),
        std::string("GetXaSwitch()"),
        std::string("Call success    : Returned HRESULT: 00000000(S_OK)"),
        "xa_switch_open(" + dsn + ", 5, 0)", std::string("Call returned: XA_OK(0)"),
        std::string("xa_switch_commit(") /* prefix checked below */,
        std::string("Call returned: XAER_RMERR(-3)"), std::string("SQLGetXaEnv((nil))"),
        std::string("xa_switch_open(***, 6, 0)"),
        std::string("xa_switch_open: invalid xaInfo string format"),
        "xa_switch_close(" + dsn + ", 5, 0)", "xa_switch_open(" + dsn + ", 7, 0)"}) {
    if (want == "xa_switch_commit(") continue;
    EXPECT_TRUE(has(want)) << want << "\nin:\n" << text;
  }
  int commits = 0;
  for (const auto &l : lines)
    if (l.rfind("xa_switch_commit(0x", 0) == 0 && l.find(", 5, 40000000)") != std::string::npos)
      ++commits;
  EXPECT_EQ(commits, 1) << text;
  // SQLGetXaEnv(NULL) writes its call line and nothing more.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == "SQLGetXaEnv((nil))") {
      EXPECT_EQ(lines[i + 1].rfind("Call returned", 0), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Libs, XaTrace, ::testing::ValuesIn(kortest::drivers()),
                         kortest::ParamName());

}  // namespace
