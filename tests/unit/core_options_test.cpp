// Connection and statement options over a scripted agent: what is kept
// before connecting, what the agent decides while connected, values the
// agent changed (01S02), text attributes in both forms, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/api_connattr.h"
#include "core/api_stmtattr.h"
#include "core/dllmain.h"
#include "core/entry.h"
#include "core_handles.h"
#include "scripted_agent.h"

namespace {

std::u16string U(const SQLWCHAR *w) {
  std::u16string s;
  while (*w) s.push_back(char16_t(*w++));
  return s;
}

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_.UseOptions();
    ASSERT_NO_FATAL_FAILURE(kortest::OpenDriverConnection(&env_, &dbc_, &conn_));
    conn_->optable = agent_.Ref(2);
  }
  void TearDown() override {
    for (Stmt *s : stmts_) {
      ErrMsgListFree(&s->msgs);
      htab_free(&StmtTable, s->handle);
      std::free(s);
    }
    conn_->stmts = nullptr;
    conn_->state = 1;
    conn_->optable.table = nullptr;
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    MessageOwnerWindow = kNoOwnerWindow;
  }
  void SetVersion(int v) {
    ASSERT_EQ(
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(intptr_t(v)), 0),
        SQL_SUCCESS);
  }
  void Open() {
    conn_->state = 2;
    conn_->agent_conn = 5;
  }
  // A statement of the connection, made by hand: only its options matter.
  SQLHANDLE AddStmt() {
    Stmt *s = static_cast<Stmt *>(std::calloc(1, sizeof(Stmt)));
    s->magic = STMT_MAGIC;
    s->conn = conn_;
    s->state = 1;
    s->agent_stmt = 9;
    SCS_InitCursorState(&s->scs, 9, 5, &conn_->optable);
    s->scs.rowset_size = 1;
    EXPECT_EQ(htab_alloc(&StmtTable, &s->handle, s), 0);
    s->next = conn_->stmts;
    conn_->stmts = s;
    stmts_.push_back(s);
    return HandleToApi(s->handle);
  }
  std::string State(SQLSMALLINT type, SQLHANDLE h) {
    SQLCHAR state[6] = "";
    SQLRETURN rc = SQLGetDiagRec(type, h, 1, state, nullptr, nullptr, 0, nullptr);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return "none";
    return reinterpret_cast<char *>(state);
  }
  std::string ConnState() { return State(SQL_HANDLE_DBC, dbc_); }
  SQLRETURN SetA(SQLINTEGER attr, SQLULEN v) {
    return SQLSetConnectAttr(dbc_, attr, reinterpret_cast<SQLPOINTER>(v), 0);
  }
  uint32_t GetInt(SQLINTEGER attr) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, attr, &v, 0, nullptr), SQL_SUCCESS) << attr;
    return v;
  }

  // What DRV_SetOption was handed: (identifier, integer value; 0 for a
  // text) and the texts, in order.
  std::vector<std::pair<uint32_t, int64_t>> SetCalls() const {
    std::vector<std::pair<uint32_t, int64_t>> out;
    for (const auto &set : agent_.option_sets) out.push_back({set.id, set.value});
    return out;
  }
  std::vector<std::string> SetTexts() const {
    std::vector<std::string> out;
    for (const auto &set : agent_.option_sets)
      if (DRV_OPTION_KIND(set.id) == 1) out.push_back(set.text);
    return out;
  }

  kortest::ScriptedAgent agent_;
  SQLHANDLE env_ = nullptr, dbc_ = nullptr;
  Conn *conn_ = nullptr;
  std::vector<Stmt *> stmts_;
};

TEST_F(Options, BeforeConnectingValuesAreKeptWithoutTheAgent) {
  EXPECT_EQ(SetA(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS);
  EXPECT_EQ(SetA(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_EQ(SetA(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS);
  EXPECT_EQ(SetA(SQL_ATTR_LOGIN_TIMEOUT, 7), SQL_SUCCESS);
  EXPECT_EQ(SetA(SQL_ATTR_PACKET_SIZE, 65536), SQL_SUCCESS);
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "other", SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(SetA(1201, 3), SQL_ERROR);  // driver options only through the ODBC 2 form
  EXPECT_EQ(ConnState(), "HY092");
  EXPECT_EQ(SQLSetConnectOption(dbc_, 1201, 3), SQL_SUCCESS);
  EXPECT_TRUE(SetCalls().empty());
  EXPECT_TRUE(conn_->flags & CONN_READONLY);
  EXPECT_EQ(conn_->cn_dbpath, nullptr);

  EXPECT_EQ(GetInt(SQL_ATTR_ACCESS_MODE), uint32_t(SQL_MODE_READ_ONLY));
  EXPECT_EQ(GetInt(SQL_ATTR_AUTOCOMMIT), uint32_t(SQL_AUTOCOMMIT_OFF));
  EXPECT_EQ(GetInt(SQL_ATTR_TXN_ISOLATION), uint32_t(SQL_TXN_SERIALIZABLE));
  EXPECT_EQ(GetInt(SQL_ATTR_LOGIN_TIMEOUT), 7u);
  EXPECT_EQ(GetInt(SQL_ATTR_PACKET_SIZE), 4096u);
  EXPECT_EQ(GetInt(SQL_ATTR_CONNECTION_DEAD), 0u);
  // Access mode 2 is neither mode: the bit stays.
  EXPECT_EQ(SetA(SQL_ATTR_ACCESS_MODE, 2), SQL_SUCCESS);
  EXPECT_EQ(GetInt(SQL_ATTR_ACCESS_MODE), uint32_t(SQL_MODE_READ_ONLY));
}

TEST_F(Options, WhileConnectedTheAgentDecidesFirst) {
  Open();
  EXPECT_EQ(SetA(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  ASSERT_EQ(SetCalls().size(), 1u);
  EXPECT_EQ(SetCalls()[0], std::make_pair(uint32_t(DRV_OPT_AUTOCOMMIT), int64_t(0)));
  EXPECT_EQ(GetInt(SQL_ATTR_AUTOCOMMIT), 0u);
  // Refused: the kept value stays.
  agent_.option_set_rc[DRV_OPT_AUTOCOMMIT] = E_GENERAL;
  EXPECT_EQ(SetA(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_ERROR);
  EXPECT_EQ(ConnState(), "HY000");
  EXPECT_EQ(GetInt(SQL_ATTR_AUTOCOMMIT), 0u);
  agent_.option_set_rc[DRV_OPT_READONLY] = E_GENERAL;
  EXPECT_EQ(SetA(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_ERROR);
  EXPECT_EQ(GetInt(SQL_ATTR_ACCESS_MODE), uint32_t(SQL_MODE_READ_WRITE));
  EXPECT_EQ(SetA(SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_SUCCESS);
  EXPECT_EQ(SetCalls().back(),
            std::make_pair(uint32_t(DRV_OPT_TXN_ISOLATION), int64_t(SQL_TXN_READ_COMMITTED)));
  // The application name travels at connect time only.
  EXPECT_EQ(SQLSetConnectOption(dbc_, 1051, reinterpret_cast<SQLULEN>("app")), SQL_ERROR);
  EXPECT_EQ(ConnState(), "HY010");
  // Driver options the agent does not know are out of range.
  agent_.option_set_rc[DRV_OPT_CONN_ATTR + 1201] = E_NOT_CAPABLE;
  EXPECT_EQ(SQLSetConnectOption(dbc_, 1201, 1), SQL_ERROR);
  EXPECT_EQ(ConnState(), "HY092");
  agent_.option_get_rc[DRV_OPT_CONN_ATTR + 1201] = E_NOT_SUPPORTED;
  uint32_t v = 0;
  EXPECT_EQ(SQLGetConnectOption(dbc_, 1201, &v), SQL_ERROR);
  EXPECT_EQ(ConnState(), "HY092");
}

TEST_F(Options, CurrentCatalog) {
  Open();
  SQLHANDLE st = AddStmt();
  stmts_[0]->flags |= STMT_RESULT_OPEN;
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "db2", SQL_NTS),
            SQL_ERROR);
  EXPECT_EQ(conn_->error, 64);  // invalid cursor state
  EXPECT_TRUE(SetCalls().empty());
  stmts_[0]->flags = 0;
  (void)st;
  // A counted text: only its length counts.
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "db2xyz", 3),
            SQL_SUCCESS);
  ASSERT_EQ(SetTexts().size(), 1u);
  EXPECT_EQ(SetTexts()[0], "db2");
  EXPECT_EQ(SetCalls()[0].first, uint32_t(DRV_OPT_SET_DATABASE));
  EXPECT_STREQ(conn_->cn_dbpath, "db2");
  // Through the W form: UTF-16 in, UTF-8 to the agent.
  const SQLWCHAR wname[] = {'d', 0xE9, 'j', 0xE0, 0};
  EXPECT_EQ(SQLSetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)wname, SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(SetTexts().back(), "d\xC3\xA9j\xC3\xA0");
  // Refused: the kept name stays.
  agent_.option_set_rc[DRV_OPT_SET_DATABASE] = E_GENERAL;
  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "nope", SQL_NTS),
            SQL_ERROR);
  EXPECT_STREQ(conn_->cn_dbpath, "d\xC3\xA9j\xC3\xA0");

  // Reading asks the agent; the W form gets UTF-16 and byte lengths.
  agent_.option_texts[DRV_OPT_DATABASE] = "d\xC3\xA9jeuner";  // 8 characters
  char narrow[64];
  SQLINTEGER len = 0;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, narrow, sizeof narrow, &len),
            SQL_SUCCESS);
  EXPECT_STREQ(narrow, "d\xC3\xA9jeuner");
  EXPECT_EQ(len, 9);
  SQLWCHAR w[4] = {0x7777, 0x7777, 0x7777, 0x7777};
  EXPECT_EQ(SQLGetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, w, 8, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ConnState(), "01004");
  EXPECT_EQ(U(w), u"d\u00e9j");
  EXPECT_EQ(len, 16);
  // Length 0: nothing written, the full length reported; negative: refused.
  std::memset(narrow, 'x', 4);
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, narrow, 0, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(narrow, 4), "xxxx");
  EXPECT_EQ(len, 9);
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, narrow, -1, &len), SQL_ERROR);
  EXPECT_EQ(ConnState(), "HY090");
  agent_.option_get_rc[DRV_OPT_DATABASE] = E_GENERAL;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, narrow, sizeof narrow, &len),
            SQL_ERROR);
}

TEST_F(Options, TranslateLibraryAndQuietMode) {
  char name[300];
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_TRANSLATE_DLL, name), SQL_NO_DATA);
  SQLINTEGER len = 0;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TRANSLATE_LIB, name, sizeof name, &len), SQL_NO_DATA);
  const SQLWCHAR wlib[] = {'x', 'l', 'a', 't', 0};
  EXPECT_EQ(SQLSetConnectOptionW(dbc_, SQL_TRANSLATE_DLL, reinterpret_cast<SQLULEN>(wlib)),
            SQL_SUCCESS);
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_TRANSLATE_DLL, name), SQL_SUCCESS);
  EXPECT_STREQ(name, "xlat");
  SQLWCHAR w[300];
  EXPECT_EQ(SQLGetConnectOptionW(dbc_, SQL_TRANSLATE_DLL, w), SQL_SUCCESS);
  EXPECT_EQ(U(w), u"xlat");
  // A long name comes back as an option string: 255 characters.
  std::string longname(400, 'n');
  EXPECT_EQ(
      SQLSetConnectOption(dbc_, SQL_TRANSLATE_DLL, reinterpret_cast<SQLULEN>(longname.c_str())),
      SQL_SUCCESS);
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_TRANSLATE_DLL, name), SQL_SUCCESS);
  EXPECT_EQ(std::strlen(name), 255u);

  SQLULEN owner = 99;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_QUIET_MODE, &owner, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(owner, 0u);
  EXPECT_EQ(SetA(SQL_ATTR_QUIET_MODE, 0), SQL_SUCCESS);
  EXPECT_EQ(MessageOwnerWindow, nullptr);
}

TEST_F(Options, UnsupportedAndOutOfRange) {
  struct Case {
    bool set;
    SQLINTEGER attr;
    const char *state;
  };
  const Case cases[] = {
      {true, SQL_ATTR_AUTO_IPD, "IM001"},
      {true, 9, "HY092"},
      {true, 13, "HY092"},
      {true, 14, "HY092"},
      {false, 1051, "HY092"},
      {false, SQL_ATTR_ENLIST_IN_DTC, "HY092"},
      {true, 4711, "HY092"},
      {false, 4711, "HY092"},
      {false, 0, "IM001"},  // query timeout default, ODBC 3
  };
  for (const Case &c : cases) {
    uint32_t v = 0;
    SQLRETURN rc = c.set ? SetA(c.attr, 1) : SQLGetConnectAttr(dbc_, c.attr, &v, 0, nullptr);
    EXPECT_EQ(rc, SQL_ERROR) << c.attr;
    EXPECT_EQ(ConnState(), c.state) << c.attr;
  }
  // SQL_ATTR_METADATA_ID: SQL_FALSE or SQL_TRUE only.
  EXPECT_EQ(GetInt(SQL_ATTR_METADATA_ID), uint32_t(SQL_FALSE));
  EXPECT_EQ(SetA(SQL_ATTR_METADATA_ID, SQL_TRUE), SQL_SUCCESS);
  EXPECT_EQ(SetA(SQL_ATTR_METADATA_ID, 2), SQL_ERROR);
  EXPECT_EQ(ConnState(), "HY024");
  EXPECT_EQ(GetInt(SQL_ATTR_METADATA_ID), uint32_t(SQL_TRUE));
  EXPECT_EQ(GetInt(SQL_ATTR_AUTO_IPD), 0u);
  EXPECT_EQ(GetInt(SQL_ATTR_CONNECTION_TIMEOUT), 0u);
  EXPECT_EQ(SetA(SQL_ATTR_CONNECTION_TIMEOUT, 0), SQL_SUCCESS);
  // Requests have no time limit: another value is replaced by 0.
  EXPECT_EQ(SetA(SQL_ATTR_CONNECTION_TIMEOUT, 1), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ConnState(), "01S02");
  EXPECT_EQ(GetInt(SQL_ATTR_CONNECTION_TIMEOUT), 0u);
}

TEST_F(Options, DistributedTransactionEnlistment) {
  // Refused without the agent's support, then before connecting.
  EXPECT_EQ(SetA(SQL_ATTR_ENLIST_IN_DTC, 0), SQL_ERROR);
  EXPECT_EQ(ConnState(), "IM001");
  conn_->cn_hasDTC = 1;
  EXPECT_EQ(SetA(SQL_ATTR_ENLIST_IN_DTC, 0), SQL_ERROR);
  EXPECT_EQ(ConnState(), "08003");
  Open();
  EXPECT_EQ(SetA(SQL_ATTR_ENLIST_IN_DTC, 0), SQL_ERROR);
  EXPECT_EQ(ConnState(), "25000") << "unenlisting a connection that is not enlisted";
  // Without a coordinator (none configured, a library that cannot be
  // loaded, one without the entry point) the enlistment fails before the
  // agent is asked for anything, and the connection is left as it was.
  const char *was = std::getenv("BRW_DTCLIBRARY");
  const std::string saved = was ? was : "";
  const bool had = was != nullptr;
  for (const char *library : {"", "/nonexistent/libdtc.so", "libc.so.6"}) {
    setenv("BRW_DTCLIBRARY", library, 1);
    int transaction = 0;
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_ENLIST_IN_DTC, &transaction, 0), SQL_ERROR)
        << library;
    EXPECT_EQ(ConnState(), "IM932") << library;
    EXPECT_EQ(conn_->DtcEnlisted, 0);
    EXPECT_EQ(conn_->DtcDispenser, nullptr);
  }
  if (had)
    setenv("BRW_DTCLIBRARY", saved.c_str(), 1);
  else
    unsetenv("BRW_DTCLIBRARY");
}

TEST_F(Options, StatementDefaultsOfAnOdbc2Connection) {
  SetVersion(3);
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_MAX_ROWS, 10), SQL_ERROR);
  EXPECT_EQ(ConnState(), "IM001");
  SetVersion(2);
  Open();
  AddStmt();
  AddStmt();
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_MAX_ROWS, 10), SQL_SUCCESS);
  EXPECT_EQ(conn_->def_max_rows, 10);
  for (Stmt *s : stmts_) EXPECT_EQ(s->max_rows, 10);
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_ROWSET_SIZE, 4), SQL_SUCCESS);
  EXPECT_EQ(conn_->cursor_defaults.rowset_size, 4);
  for (Stmt *s : stmts_) EXPECT_EQ(s->scs.rowset_size, 4);
  // The first statement (newest) refuses: the older one keeps its value.
  agent_.option_set_rc[DRV_OPT_STMT_INT + SQL_NOSCAN] = E_GENERAL;
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_NOSCAN, 1), SQL_ERROR);
  EXPECT_EQ(stmts_[0]->noscan, 0);
  EXPECT_EQ(conn_->def_noscan, 1);
  // ODBC 2 applications read the default query timeout as attribute 0.
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_QUERY_TIMEOUT, 12), SQL_SUCCESS);
  EXPECT_EQ(GetInt(0), 12u);
  // Asynchronous default of the ODBC 3 form reaches every statement.
  EXPECT_EQ(SetA(SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS);
  for (Stmt *s : stmts_) EXPECT_EQ(s->async, 1);
  SQLULEN a = 0xFFFFFFFFFFFFFFFFull;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_ASYNC_ENABLE, &a, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(a, 1u);  // the whole 64-bit word
  // Defaults beyond what a statement holds: a size is refused (HY024, S1024
  // in ODBC 2) and the default stays; a limit is lowered to the largest one
  // held (01S02), on the connection and on every statement.
  const SQLULEN big = SQLULEN(1) << 40;
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_ROWSET_SIZE, big), SQL_ERROR);
  EXPECT_EQ(ConnState(), "S1024");
  EXPECT_EQ(conn_->cursor_defaults.rowset_size, 4);
  for (Stmt *s : stmts_) EXPECT_EQ(s->scs.rowset_size, 4);
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_MAX_ROWS, big + 10), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ConnState(), "01S02");
  EXPECT_EQ(conn_->def_max_rows, 2147483647);
  for (Stmt *s : stmts_) EXPECT_EQ(s->max_rows, 2147483647);
  EXPECT_EQ(SetCalls().back().second, 2147483647);
}

// Statement options.
class StmtOptions : public Options {
 protected:
  void SetUp() override {
    Options::SetUp();
    Open();
    st_ = AddStmt();
    s_ = stmts_[0];
  }
  SQLRETURN Set(SQLUSMALLINT o, SQLULEN v) { return SQLSetStmtOption(st_, o, v); }
  int64_t Get64(SQLUSMALLINT o) {
    int64_t v = 0x7777777777777777;
    EXPECT_EQ(SQLGetStmtOption(st_, o, &v), SQL_SUCCESS) << o;
    return v;
  }
  int32_t Get32(SQLUSMALLINT o) {
    int32_t v = 0x77777777;
    EXPECT_EQ(SQLGetStmtOption(st_, o, &v), SQL_SUCCESS) << o;
    return v;
  }
  std::string St() { return State(SQL_HANDLE_STMT, st_); }
  SQLHANDLE st_ = nullptr;
  Stmt *s_ = nullptr;
};

TEST_F(StmtOptions, QueryTimeoutTheAgentCannotKeep) {
  EXPECT_EQ(Set(SQL_QUERY_TIMEOUT, 30), SQL_SUCCESS);
  EXPECT_EQ(Get32(SQL_QUERY_TIMEOUT), 30);
  for (int32_t answer : {int32_t(E_NOT_CAPABLE), int32_t(E_OPTION_CHANGED)}) {
    agent_.option_set_rc[DRV_OPT_STMT_INT + SQL_QUERY_TIMEOUT] = answer;
    EXPECT_EQ(Set(SQL_QUERY_TIMEOUT, 30), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(St(), "01S02");
    EXPECT_EQ(Get32(SQL_QUERY_TIMEOUT), 0);
  }
  agent_.option_set_rc[DRV_OPT_STMT_INT + SQL_QUERY_TIMEOUT] = 0;
  // A negative timeout is none.
  EXPECT_EQ(Set(SQL_QUERY_TIMEOUT, SQLULEN(-5)), SQL_SUCCESS);
  EXPECT_EQ(SetCalls().back().second, 0);
  agent_.option_set_rc[DRV_OPT_STMT_INT + SQL_QUERY_TIMEOUT] = E_GENERAL;
  EXPECT_EQ(Set(SQL_QUERY_TIMEOUT, 5), SQL_ERROR);
  EXPECT_EQ(St(), "HY000");
}

TEST_F(StmtOptions, MaxLength) {
  // Without the capability nothing reaches the agent.
  EXPECT_EQ(Set(SQL_MAX_LENGTH, 0), SQL_SUCCESS);
  EXPECT_EQ(Set(SQL_MAX_LENGTH, 100), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(St(), "01S02");
  EXPECT_EQ(Get64(SQL_MAX_LENGTH), 0);
  EXPECT_TRUE(SetCalls().empty());
  conn_->cn_hasMaxLength = 1;
  EXPECT_EQ(Set(SQL_MAX_LENGTH, 100), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(Get64(SQL_MAX_LENGTH), 8192);
  EXPECT_EQ(Set(SQL_MAX_LENGTH, 0), SQL_SUCCESS);
  EXPECT_EQ(Set(SQL_MAX_LENGTH, 100000), SQL_SUCCESS);
  EXPECT_EQ(Get64(SQL_MAX_LENGTH), 100000);
  s_->state = 2;
  EXPECT_EQ(Set(SQL_MAX_LENGTH, 100), SQL_ERROR);
  EXPECT_EQ(St(), "HY011");
}

TEST_F(StmtOptions, RowsetSizeAndCursorOptions) {
  EXPECT_EQ(Set(SQL_ROWSET_SIZE, 0), SQL_SUCCESS);
  EXPECT_EQ(Get64(SQL_ROWSET_SIZE), 1);  // SQLULEN on 64-bit platforms
  EXPECT_EQ(Set(SQL_ROWSET_SIZE, 20), SQL_SUCCESS);
  EXPECT_EQ(s_->scs.saved_rowset_size, 1);
  EXPECT_TRUE(s_->scs.flags & SCS_F_ROWSET_CHANGED);
  EXPECT_EQ(Get64(SQL_ATTR_ROW_ARRAY_SIZE), 20);
  // The agent lowers it: the lowered value is kept and reported.
  agent_.option_set_rc[DRV_OPT_STMT_INT + SQL_ROWSET_SIZE] = E_OPTION_CHANGED;
  agent_.option_values[DRV_OPT_STMT_INT + SQL_ROWSET_SIZE] = 50;
  EXPECT_EQ(Set(SQL_ROWSET_SIZE, 100000), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(St(), "01S02");
  EXPECT_EQ(Get64(SQL_ROWSET_SIZE), 50);
  // Cursor type: accepted, changed, refused.
  EXPECT_EQ(Set(SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  EXPECT_EQ(Get32(SQL_CURSOR_TYPE), SQL_CURSOR_STATIC);
  agent_.option_set_rc[DRV_OPT_STMT_INT + SQL_CURSOR_TYPE] = E_OPTION_CHANGED;
  agent_.option_values[DRV_OPT_STMT_INT + SQL_CURSOR_TYPE] = SQL_CURSOR_FORWARD_ONLY;
  EXPECT_EQ(Set(SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(Get32(SQL_CURSOR_TYPE), SQL_CURSOR_FORWARD_ONLY);
  agent_.option_set_rc[DRV_OPT_STMT_INT + SQL_CONCURRENCY] = E_GENERAL;
  EXPECT_EQ(Set(SQL_CONCURRENCY, SQL_CONCUR_LOCK), SQL_ERROR);
  EXPECT_EQ(St(), "HY092");
  // Retrieve data: a changed value is a refusal.
  agent_.option_set_rc[DRV_OPT_STMT_INT + SQL_RETRIEVE_DATA] = E_OPTION_CHANGED;
  EXPECT_EQ(Set(SQL_RETRIEVE_DATA, SQL_RD_OFF), SQL_ERROR);
  // Core-only options never reach the agent.
  size_t calls = SetCalls().size();
  EXPECT_EQ(Set(SQL_ASYNC_ENABLE, 5), SQL_SUCCESS);
  EXPECT_EQ(Set(SQL_BIND_TYPE, 48), SQL_SUCCESS);
  EXPECT_EQ(SetCalls().size(), calls);
  EXPECT_EQ(Get32(SQL_ASYNC_ENABLE), 1);
  EXPECT_EQ(Get32(SQL_BIND_TYPE), 48);
  // Bookmarks are the core's; the agent's cursor library learns them as
  // on or off, and its refusal changes nothing.
  agent_.option_set_rc[DRV_OPT_STMT_INT + SQL_USE_BOOKMARKS] = E_GENERAL;
  EXPECT_EQ(Set(SQL_USE_BOOKMARKS, 7), SQL_SUCCESS);
  ASSERT_EQ(SetCalls().size(), calls + 1);
  EXPECT_EQ(SetCalls().back(),
            std::make_pair(uint32_t(DRV_OPT_STMT_INT + SQL_USE_BOOKMARKS), int64_t(1)));
  EXPECT_EQ(Get32(SQL_USE_BOOKMARKS), 1);
}

// A value the statement cannot hold never reaches the agent cut to its low
// 32 bits: sizes and codes are refused (HY024) and leave the value in
// force, limits reach it as the largest one held (01S02).
TEST_F(StmtOptions, ValuesAboveWhatAStatementHolds) {
  const SQLULEN big = (SQLULEN(1) << 32) + 3;
  EXPECT_EQ(Set(SQL_ROWSET_SIZE, 20), SQL_SUCCESS);
  const size_t calls = SetCalls().size();
  for (SQLUSMALLINT o : {SQLUSMALLINT(SQL_ROWSET_SIZE), SQLUSMALLINT(SQL_BIND_TYPE),
                         SQLUSMALLINT(SQL_CURSOR_TYPE), SQLUSMALLINT(SQL_CONCURRENCY),
                         SQLUSMALLINT(SQL_SIMULATE_CURSOR), SQLUSMALLINT(SQL_RETRIEVE_DATA)}) {
    EXPECT_EQ(Set(o, big), SQL_ERROR) << o;
    EXPECT_EQ(St(), "HY024") << o;
  }
  EXPECT_EQ(SetCalls().size(), calls);
  EXPECT_EQ(Get64(SQL_ROWSET_SIZE), 20);
  EXPECT_EQ(Get32(SQL_BIND_TYPE), 0);
  for (SQLUSMALLINT o : {SQLUSMALLINT(SQL_MAX_ROWS), SQLUSMALLINT(SQL_KEYSET_SIZE)}) {
    EXPECT_EQ(Set(o, big), SQL_SUCCESS_WITH_INFO) << o;
    EXPECT_EQ(St(), "01S02") << o;
    EXPECT_EQ(SetCalls().back().second, 2147483647) << o;
  }
  EXPECT_EQ(s_->max_rows, 2147483647);
  EXPECT_EQ(s_->scs.keyset_size, 2147483647);
  // The largest value itself is held as it is.
  EXPECT_EQ(Set(SQL_MAX_ROWS, 2147483647), SQL_SUCCESS);
  EXPECT_EQ(Set(SQL_ROWSET_SIZE, 2147483647), SQL_SUCCESS);
  EXPECT_EQ(Get64(SQL_ROWSET_SIZE), 2147483647);
}

TEST_F(StmtOptions, ValuesReadFromTheAgentAndRefusals) {
  agent_.option_values[DRV_OPT_STMT_INT + SQL_MAX_ROWS] = int64_t(1) << 40;
  EXPECT_EQ(Get64(SQL_MAX_ROWS), int64_t(1) << 40);
  agent_.option_values[DRV_OPT_STMT_INT + 1225] = 17;
  EXPECT_EQ(Get32(1225), 17);
  agent_.option_get_rc[DRV_OPT_STMT_INT + 1225] = E_NOT_SUPPORTED;
  int32_t v = 0;
  EXPECT_EQ(SQLGetStmtOption(st_, 1225, &v), SQL_ERROR);
  EXPECT_EQ(St(), "HY092");
  agent_.option_get_rc[DRV_OPT_STMT_INT + SQL_NOSCAN] = E_GENERAL;
  EXPECT_EQ(SQLGetStmtOption(st_, SQL_NOSCAN, &v), SQL_ERROR);
  EXPECT_EQ(St(), "HY092");
  EXPECT_EQ(SQLGetStmtOption(st_, SQL_QUERY_TIMEOUT, nullptr), SQL_ERROR);
  EXPECT_EQ(St(), "HY009");
  for (SQLUSMALLINT o : {SQLUSMALLINT(SQL_GET_BOOKMARK), SQLUSMALLINT(SQL_ROW_NUMBER)}) {
    EXPECT_EQ(SQLGetStmtOption(st_, o, &v), SQL_ERROR);
    EXPECT_EQ(s_->error, 64);  // invalid cursor state
  }
  for (SQLUSMALLINT o :
       {SQLUSMALLINT(15), SQLUSMALLINT(21), SQLUSMALLINT(1047), SQLUSMALLINT(4000)}) {
    EXPECT_EQ(SQLGetStmtOption(st_, o, &v), SQL_ERROR) << o;
    EXPECT_EQ(St(), "HY092");
  }
  for (SQLUSMALLINT o :
       {SQLUSMALLINT(13), SQLUSMALLINT(14), SQLUSMALLINT(1051), SQLUSMALLINT(4000)}) {
    EXPECT_EQ(Set(o, 1), SQL_ERROR) << o;
    EXPECT_EQ(St(), "HY092");
  }
  // Pass-through options the agent does not know.
  agent_.option_set_rc[DRV_OPT_STMT_INT + 1227] = E_NOT_CAPABLE;
  EXPECT_EQ(Set(1227, 1), SQL_ERROR);
  EXPECT_EQ(St(), "HY092");
  EXPECT_EQ(Set(1052, 3), SQL_SUCCESS);
  EXPECT_EQ(Get32(1052), 3);
}

}  // namespace
