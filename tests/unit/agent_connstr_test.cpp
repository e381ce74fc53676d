// Connect-string splitting and quoting, the option table with its odbc.ini
// and "Default" fall-backs, the installer access and the login-dialog hook.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drv_mys/m-charset.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-connopt.h"
#include "drv_mys/m-connstr.h"
#include "drv_mys/m-inst.h"
#include "temp_dir.h"
#include "util/ulog.h"

namespace {

struct SplitCase {
  const char *text;
  std::vector<std::pair<std::string, std::string>> pairs;
};

TEST(ConnStrSplit, Table) {
  const SplitCase cases[] = {
      {"", {}},
      {"DSN=a;UID=b;PWD=c", {{"DSN", "a"}, {"UID", "b"}, {"PWD", "c"}}},
      {"dsn=a;;noequals;UID=", {{"dsn", "a"}, {"UID", ""}}},
      {"A=x=y;B= spaced ", {{"A", "x=y"}, {"B", " spaced "}}},
      {"PWD={a;b}};c};HOST=h", {{"PWD", "a;b};c"}, {"HOST", "h"}}},
      {"DRIVER={My Driver};X=1;", {{"DRIVER", "My Driver"}, {"X", "1"}}},
      // Text after the closing brace up to ';' is dropped.
      {"PWD={ab}cd;HOST=h", {{"PWD", "ab"}, {"HOST", "h"}}},
      // An unclosed brace takes the rest: no keyword can hide in it.
      {"PWD={x;HOST=evil", {{"PWD", "x;HOST=evil"}}},
      {"PWD={}", {{"PWD", ""}}},
  };
  for (const auto &c : cases) {
    auto got = connstr_split(c.text, -1);
    ASSERT_EQ(got.size(), c.pairs.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, c.pairs[i].first) << c.text;
      EXPECT_EQ(got[i].value, c.pairs[i].second) << c.text;
    }
  }
}

TEST(ConnStrSplit, LengthBoundsTheText) {
  auto got = connstr_split("DSN=abc;UID=u", 7);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value, "abc");
}

TEST(ConnStrQuote, RoundTripsEveryAwkwardValue) {
  const char *values[] = {"plain", "", "a;b", "}", "}}{", "{x}", " lead", "trail ", "p;HOST=evil"};
  for (const char *v : values) {
    std::string cs;
    connstr_append(cs, "PWD", v);
    connstr_append(cs, "HOST", "h");
    auto got = connstr_split(cs.c_str(), -1);
    ASSERT_EQ(got.size(), 2u) << cs;
    EXPECT_EQ(got[0].value, v) << cs;
    EXPECT_EQ(got[1].key, "HOST") << cs;
  }
  EXPECT_EQ(connstr_quote("plain"), "plain");
  EXPECT_EQ(connstr_quote("a}b"), "{a}}b}");
  EXPECT_EQ(connstr_quote("x", true), "{x}");
}

TEST(Charset, NamesMapToCurrentServerNames) {
  const std::pair<const char *, const char *> cases[] = {
      {"utf-8", "utf8"},         {"UTF-8", "utf8"},        {"ISO-8859-1", "latin1"},
      {"iso-8859-2", "latin2"},  {"LATIN2", "latin2"},     {"CP852", "cp852"},
      {"ISO-8859-13", "latin7"}, {"CP1250", "cp1250"},     {"cp1251", "cp1251"},
      {"US-ASCII", "ascii"},     {"EUC-KR", "euckr"},      {"KOI8-R", "koi8r"},
      {"CP850", "cp850"},        {"MacRoman", "macroman"},
  };
  for (const auto &c : cases) {
    const char *got = mys_iconv_to_charset(c.first);
    ASSERT_NE(got, nullptr) << c.first;
    EXPECT_STREQ(got, c.second) << c.first;
  }
  EXPECT_EQ(mys_iconv_to_charset("latin1"), nullptr);  // a MySQL name, not a converter name
  EXPECT_EQ(mys_iconv_to_charset("UNICODEBIG"), nullptr);
  EXPECT_EQ(mys_iconv_to_charset(nullptr), nullptr);
}

TEST(OptCut, KeepsWholeUtf8Sequences) {
  std::string s = "ab\xC3\xA9z";  // "abéz"
  opt_cut(s, 4);                  // room for 3 bytes: the é would be split
  EXPECT_EQ(s, "ab");
  s = "abc";
  opt_cut(s, 4);
  EXPECT_EQ(s, "abc");
  s = "abcd";
  opt_cut(s, 4);
  EXPECT_EQ(s, "abc");
}

// A private odbc.ini (system and user) for the profile reads. The installer
// library keeps what it read of its configuration for the life of the
// process, and the driver reads it while the program starts; so the
// program writes the files and starts itself again with the settings in
// its environment.
std::string write_file(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (f) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  return path;
}

// The directory goes when the process that made it ends (the same process
// after it started itself again; not a death test's child, which shares the
// directory with its parent).
std::string g_owned_dir;
void remove_owned_dir() { kortest::remove_temp_dir(g_owned_dir); }

const struct PrivateOdbcIni {
  PrivateOdbcIni() {
    if (const char *d = std::getenv("KOR_OPT_TEST_DIR")) {
      const char *owner = std::getenv("KOR_OPT_TEST_OWNER");
      if (owner && std::to_string(getpid()) == owner) {
        g_owned_dir = d;
        std::atexit(remove_owned_dir);
      }
      return;
    }
    std::string dir = kortest::make_temp_dir("kor-opt");
    if (dir.empty()) return;
    write_file(dir + "/odbcinst.ini", "[Kor]\nDriver = /nonexistent.so\n");
    write_file(dir + "/odbc.ini",
               "[ODBC Data Sources]\nsysdsn = Kor\n\n"
               "[sysdsn]\nDriver = Kor\nMySQLHost = dbhost\nMySQLPort = 3307\nUID = sysuser\n"
               "PWD = syspw\nMySQLDatabase = " +
                   std::string(200, 'd') +
                   "\nNoAutoCommit = Yes\n\n"
                   "[lastuser]\nDriver = Kor\nLastUser = remembered\n\n"
                   "[Default]\nMySQLHost = defhost\nUID = defuser\nFetchBufferSize = 99\n");
    write_file(dir + "/user.ini",
               "[ODBC Data Sources]\nuserdsn = Kor User\n\n[userdsn]\nUID = u1\n");
    write_file(dir + "/my.dsn", "[ODBC]\nHOST=filehost\nUID=fileuser\nPORT=3400\n");
    setenv("KOR_OPT_TEST_DIR", dir.c_str(), 1);
    setenv("KOR_OPT_TEST_OWNER", std::to_string(getpid()).c_str(), 1);
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);
    // Start again with the same arguments.
    std::vector<std::string> args;
    FILE *f = std::fopen("/proc/self/cmdline", "r");
    std::string cur;
    for (int c; f && (c = std::fgetc(f)) != EOF;) {
      if (c == 0) {
        args.push_back(cur);
        cur.clear();
      } else {
        cur += char(c);
      }
    }
    if (f) std::fclose(f);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    kortest::remove_temp_dir(dir);  // not started again: nothing uses it
  }
} private_odbc_ini;

class OptTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = std::getenv("KOR_OPT_TEST_DIR"); }
  static void TearDownTestSuite() { opt_clear(); }
  static std::string dir_;
};
std::string OptTable::dir_;

TEST_F(OptTable, ConnectStringWinsAndDsnFillsTheRest) {
  opt_parse_connstr("dsn=sysdsn;uid=given;Unknown=1;HOST", 'A');
  EXPECT_STREQ(opt_value(OPT_DSN), "sysdsn");
  EXPECT_STREQ(opt_value(OPT_UID), "given");
  EXPECT_TRUE(opt_table[OPT_UID].supplied);
  EXPECT_STREQ(opt_value(OPT_HOST), "dbhost");  // "HOST" without '=' was ignored
  EXPECT_FALSE(opt_table[OPT_HOST].supplied);
  EXPECT_STREQ(opt_value(OPT_PORT), "3307");
  EXPECT_STREQ(opt_value(OPT_PWD), "syspw");
  EXPECT_TRUE(opt_is_set(OPT_NOAC));
  // A profile value is cut to the keyword's limit (81 bytes with terminator).
  EXPECT_EQ(std::string(opt_value(OPT_DATABASE)), std::string(80, 'd'));
  EXPECT_STREQ(opt_value(OPT_FBS), "");  // not in the section, not taken from Default
}

TEST_F(OptTable, FirstPairOfAKeyCountsAndBracesKeepSemicolons) {
  opt_parse_connstr("DSN=sysdsn;PWD={se;cond};pwd=second;PWD=third;HOST={h};host=other", 'A');
  EXPECT_STREQ(opt_value(OPT_PWD), "se;cond");
  EXPECT_TRUE(opt_table[OPT_PWD].braced);
  EXPECT_STREQ(opt_value(OPT_HOST), "h");
  // A later plain value does not take the earlier one's braced mark.
  opt_parse_connstr("DSN=sysdsn;PWD=plain;PWD={x}", 'A');
  EXPECT_STREQ(opt_value(OPT_PWD), "plain");
  EXPECT_FALSE(opt_table[OPT_PWD].braced);
}

TEST_F(OptTable, UidFallsBackToLastUser) {
  opt_parse_connstr("DSN=lastuser", 'A');
  EXPECT_STREQ(opt_value(OPT_UID), "remembered");
}

TEST_F(OptTable, NoDsnReadsDefaultSection) {
  opt_parse_connstr("PWD=x", 'W');
  EXPECT_STREQ(opt_value(OPT_HOST), "defhost");
  EXPECT_STREQ(opt_value(OPT_UID), "defuser");
  EXPECT_STREQ(opt_value(OPT_FBS), "99");
  EXPECT_STREQ(opt_value(OPT_PWD), "x");
}

TEST_F(OptTable, FileDsnReadsKeywordsOfOdbcSection) {
  opt_parse_connstr(("FILEDSN=" + dir_ + "/my.dsn").c_str(), 'A');
  EXPECT_STREQ(opt_value(OPT_HOST), "filehost");
  EXPECT_STREQ(opt_value(OPT_UID), "fileuser");
  EXPECT_STREQ(opt_value(OPT_PORT), "3400");
  EXPECT_STREQ(opt_value(OPT_DATABASE), "");
}

TEST_F(OptTable, NullStringClearsEverything) {
  opt_parse_connstr("DSN=sysdsn", 'A');
  opt_parse_connstr(nullptr, 'A');
  for (const auto &row : opt_table) {
    EXPECT_EQ(row.value, nullptr) << row.keyword;
    EXPECT_EQ(row.supplied, 0) << row.keyword;
  }
}

TEST_F(OptTable, YesNoValues) {
  // Words in any letter case, or a number: any but 0 sets the keyword.
  const std::pair<const char *, bool> cases[] = {
      {"yes", true}, {"TRUE", true},   {"True", true}, {"1", true},   {"-1", true},
      {"no", false}, {"false", false}, {"0", false},   {"00", false}, {"", false},
      {"1x", false}, {"-", false},     {" 1", false},  {"on", false}};
  for (const auto &c : cases) {
    opt_parse_connstr((std::string("DSN=lastuser;NOAC=") + c.first).c_str(), 'A');
    EXPECT_EQ(opt_is_set(OPT_NOAC), c.second) << c.first;
  }
}

TEST_F(OptTable, DsnDriverFromDataSourceLists) {
  opt_parse_connstr("DSN=userdsn", 'A');
  EXPECT_EQ(opt_dsn_driver(), "Kor User");
  opt_parse_connstr("DSN=sysdsn", 'A');
  EXPECT_EQ(opt_dsn_driver(), "Kor");
  opt_parse_connstr("DSN=nosuch", 'A');
  EXPECT_EQ(opt_dsn_driver(), "");
}

TEST(Installer, MissingLibraryOrFunctionReadsNothing) {
  inst_set_library_name("libkor-no-such-installer.so");
  char buf[8] = "keep";
  EXPECT_EQ(inst_GetPrivateProfileString("s", "e", "", buf, sizeof buf, "odbc.ini"), 0);
  EXPECT_STREQ(buf, "keep");
  inst_set_library_name(nullptr);
  EXPECT_NE(inst_get_proc("SQLGetPrivateProfileString"), nullptr);
  // The notice names the function and the library, in the driver's log;
  // the application's standard error gets nothing.
  static std::string logged;
  logged.clear();
  LogChannel *ch = ulog_open_callback([](LogChannel *, int, const char *text) { logged += text; },
                                      nullptr, 7, 0xFFFFFFFFu, 0);
  ASSERT_NE(ch, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(inst_get_proc("SQLNoSuchInstallerFunction"), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  ulog_close(ch);
  std::free(ch);
  EXPECT_EQ(err, "");
  EXPECT_NE(logged.find("SQLNoSuchInstallerFunction"), std::string::npos) << logged;
  EXPECT_NE(logged.find("libodbcinst"), std::string::npos) << logged;
}

TEST(LoginDialog, MissingLibraryIsACancel) {
  opt_set_login_library("/nonexistent/libbrwsetup.so");
  std::string out = "old";
  EXPECT_NE(opt_login_dialog("drv", "DSN=x", 'A', out), 1);
  EXPECT_EQ(out, "");
  opt_set_login_library(nullptr);
}

TEST(LoginDialog, TestLibraryCompletesTheString) {
  opt_set_login_library(KOR_TEST_LOGIN_LIB);
  std::string out;
  setenv("KOR_TEST_LOGIN_ANSWER", "1", 1);
  ASSERT_EQ(opt_login_dialog("My Driver", "DSN=x", 'A', out), 1);
  EXPECT_EQ(out, "DSN=x;UID=dialog;PWD={p;w};DRIVERNAME=My Driver");
  setenv("KOR_TEST_LOGIN_ANSWER", "0", 1);
  EXPECT_NE(opt_login_dialog("My Driver", "DSN=x", 'A', out), 1);
  EXPECT_EQ(out, "");
  unsetenv("KOR_TEST_LOGIN_ANSWER");
  opt_set_login_library(nullptr);
}

}  // namespace

#include <dlfcn.h>
#include <sys/wait.h>

namespace {

// The real login library, in a process without a controlling terminal,
// behaves as a cancelled dialog instead of waiting for input.
TEST(LoginLibrary, WithoutTerminalItIsACancel) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(20);  // never hang the test run
    setsid();   // no controlling terminal from here on
    void *lib = dlopen(KOR_BRWSETUP_LIB, RTLD_NOW);
    if (!lib) _exit(10);
    typedef int (*LoginFn)(void *, const char *, const char *, char **, int);
    LoginFn login = reinterpret_cast<LoginFn>(dlsym(lib, "BrwLOGIN"));
    if (!login || !dlsym(lib, "BrwLOGIN_Free")) _exit(11);
    char *out = reinterpret_cast<char *>(1);
    int rc = login(nullptr, "drv", "DSN=x", &out, 'A');
    _exit(rc == 1 ? 12 : out != nullptr ? 13 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

// The option text handed to the agent and the out connection string.
TEST_F(OptTable, SwitchTextQuotesValuesAndRefusesOverlongOnes) {
  opt_parse_connstr("DSN=lastuser;HOST={db host};PORT=3307;NOTRANSACT=yes;CHARSET=UTF-8", 'A');
  std::string sw;
  ASSERT_TRUE(opt_build_switches(sw));
  EXPECT_EQ(sw, " -H \"db host\" -P \"3307\" -T -C \"UTF-8\"");
  opt_parse_connstr(("DSN=lastuser;HOST=" + std::string(2000, 'h')).c_str(), 'A');
  EXPECT_FALSE(opt_build_switches(sw));
}

TEST_F(OptTable, OutStringShortAndLongForms) {
  opt_parse_connstr("DSN=lastuser;UID=u;PWD=a;b", 'A');
  // "b" after the ';' is a pair without '=': the password is "a".
  EXPECT_EQ(opt_build_out_string("lastuser", "u", "p;w", 60, 0, 0, ""),
            "DSN=lastuser;UID=u;PWD={p;w};FBS=60");
  opt_parse_connstr("DRIVER={My Driver};HOST=h;NOAC=yes;CHARSET=UTF-8", 'A');
  std::string s = opt_build_out_string("Default", "u", "pw", 60, 5, 2, "db");
  EXPECT_EQ(s.rfind("DRIVER={My Driver};UID=u;PWD=pw;FBS=60;READONLY=;NLB=;MAXROWS=5;NOAC=TRUE;"
                    "DATABASE=db;NRSSL=FALSE;DYN_CURS_SENSITIVITY=DISABLED;HOST=h;",
                    0),
            0u)
      << s;
  EXPECT_NE(s.find(";CHARSET=UTF-8;PREPAREMODE=;IV=;IA=;"), std::string::npos) << s;
}

}  // namespace

namespace {

// The connect step over its connect record: what the open hook was handed
// (it takes the texts over, as the core does) and what the step answers.
struct Opened {
  int calls = 0;
  bool succeed = true;
  std::string dsn, uid, pwd, dbpath, dbopts, app_name;
  bool readonly = false, want_execute2 = false, include_views = false, include_all = false;
  int32_t fetch_size = 0;
  int32_t no_autocommit = -1;  // the connect defaults as the open saw them
};
Opened opened;

std::string take(char *&text) {
  std::string s = text ? text : "<null>";
  std::free(text);
  text = nullptr;
  return s;
}

bool record_open(DrvConnectRecord *rec, char) {
  ++opened.calls;
  opened.dsn = take(rec->dsn);
  opened.uid = take(rec->uid);
  opened.pwd = take(rec->pwd);
  opened.dbpath = take(rec->dbpath);
  opened.dbopts = take(rec->dbopts);
  opened.app_name = take(rec->app_name);
  opened.readonly = rec->readonly;
  opened.want_execute2 = rec->want_execute2;
  opened.include_views = rec->include_views;
  opened.include_all = rec->include_all;
  opened.fetch_size = rec->fetch_size;
  opened.no_autocommit = mys_connect_defaults.no_autocommit;
  return opened.succeed;
}

class ConnectRecord : public OptTable {
 protected:
  void SetUp() override {
    opened = Opened{};
    rec_ = DrvConnectRecord{};
    rec_.open = record_open;
  }
  int connect(const std::string &cs, int16_t out_size = sizeof out_) {
    out_len_ = -1;
    return drv_connect_opts(&rec_, nullptr, cs.c_str(), SQL_NTS, out_, out_size, &out_len_,
                            SQL_DRIVER_NOPROMPT, 'A');
  }
  DrvConnectRecord rec_{};
  char out_[512] = {};
  int16_t out_len_ = 0;
};

TEST_F(ConnectRecord, TheSettingsReachTheOpenHookWhole) {
  ASSERT_EQ(connect("DSN=lastuser;UID=u;PWD=p;DATABASE=db;DBOPTIONS=-x;HOST=h;READONLY=yes;"
                    "MASE=yes;IV=yes;FBS=250"),
            SQL_SUCCESS);
  EXPECT_EQ(opened.calls, 1);
  EXPECT_EQ(opened.dsn, "lastuser");
  EXPECT_EQ(opened.uid, "u");
  EXPECT_EQ(opened.pwd, "p");
  EXPECT_EQ(opened.dbpath, "db");
  EXPECT_EQ(opened.dbopts, "-x -H \"h\"");
  EXPECT_TRUE(opened.readonly);
  EXPECT_TRUE(opened.want_execute2);
  EXPECT_TRUE(opened.include_views);
  EXPECT_FALSE(opened.include_all);
  EXPECT_EQ(opened.fetch_size, 250);
  EXPECT_NE(opened.app_name, "<null>") << "a connection without a name takes the program's";
  EXPECT_STREQ(out_, "DSN=lastuser;UID=u;PWD=p;FBS=250");
  EXPECT_EQ(rec_.error, 0);
  EXPECT_EQ(rec_.message, nullptr);
}

TEST_F(ConnectRecord, WhatTheConnectionAlreadyHasDecides) {
  struct Case {
    const char *name;
    bool has_app_name, autocommit_set, autocommit;
    const char *connstr;
    int32_t no_autocommit;
    int32_t fetch_size;
  } cases[] = {
      {"NOAC holds without an application setting", false, false, false, "DSN=lastuser;NOAC=yes", 1,
       60},
      {"autocommit set on wins over NOAC", true, true, true, "DSN=lastuser;NOAC=yes", 0, 60},
      {"autocommit set off wins over no NOAC", true, true, false, "DSN=lastuser;FBS=100000", 1, 60},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    rec_.has_app_name = c.has_app_name;
    rec_.autocommit_set = c.autocommit_set;
    rec_.autocommit = c.autocommit;
    ASSERT_EQ(connect(c.connstr), SQL_SUCCESS);
    EXPECT_EQ(opened.no_autocommit, c.no_autocommit);
    EXPECT_EQ(opened.fetch_size, c.fetch_size);
    EXPECT_EQ(opened.app_name == "<null>", c.has_app_name);
  }
}

TEST_F(ConnectRecord, RefusalsNeverOpenAndFailuresCarryTheirCode) {
  rec_.connected = true;
  EXPECT_EQ(connect("DSN=lastuser"), SQL_ERROR);
  EXPECT_EQ(rec_.error, E_CONN_IN_USE);
  EXPECT_EQ(opened.calls, 0);

  SetUp();
  EXPECT_EQ(connect("DSN=lastuser;HOST=" + std::string(2000, 'h')), SQL_ERROR);
  EXPECT_EQ(rec_.error, E_INVALID_LENGTH);
  ASSERT_NE(rec_.message, nullptr);
  EXPECT_NE(std::string(rec_.message).find("S1090"), std::string::npos);
  EXPECT_EQ(opened.calls, 0);
  EXPECT_EQ(rec_.dsn, nullptr) << "nothing is handed over without an open";

  SetUp();
  opened.succeed = false;
  EXPECT_EQ(connect("DSN=lastuser"), SQL_ERROR);
  EXPECT_EQ(opened.calls, 1);
  EXPECT_EQ(rec_.error, 0) << "the connection reports its own failure";

  // Connected, with an out buffer too small: cut, 01004, the full length.
  SetUp();
  EXPECT_EQ(connect("DSN=lastuser;UID=u", 10), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(rec_.error, E_TRUNCATED);
  EXPECT_STREQ(out_, "DSN=lastu");
  EXPECT_EQ(out_len_, int16_t(strlen("DSN=lastuser;UID=u;PWD=;FBS=60")));
}

}  // namespace
