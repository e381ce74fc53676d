// The core's statement and descriptor objects and statement calls over a
// scripted agent operation table: what reaches the agent, in which order,
// and what the application sees.
#include <gtest/gtest.h>

#include <sqlext.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/descr.h"
#include "core/entry.h"
#include "core/stmt.h"
#include "core_handles.h"
#include "scripted_agent.h"
#include "util/coldesc.h"
#include "util/strutil.h"

namespace {

using namespace std::chrono_literals;

// The fixture gives a test an environment and a connection whose agent is a scripted operation
// table, so ODBC calls run through the core and end in the lambdas of Script. A test calls Connect
// before it allocates statements, changes a field such as prepare_rc_ or more_rc_ to steer a later
// answer, and then compares return codes, diagnostics, the fields of Stmt and Descr, and the
// recorded calls.
class CoreStmt : public ::testing::Test {
 protected:
  // A fatal failure inside a helper only leaves that helper, so ASSERT_NO_FATAL_FAILURE is what
  // passes it on. gtest then skips the test body but still runs TearDown, which is why TearDown
  // checks its pointers for null.
  void SetUp() override {
    Script();
    ASSERT_NO_FATAL_FAILURE(kortest::OpenDriverConnection(&env_, &dbc_, &conn_));
  }
  // Makes the connection look connected to the scripted agent.
  void Connect() {
    // The connected look comes from writing the fields directly, with no connect call. Without it
    // a statement allocation ends in 08003. The agent handle 0xBBBB0001 lies apart from the
    // request handles, so messages queued for the connection and for a request cannot mix.
    conn_->optable = agent_.Ref();
    conn_->agent_conn = 0xBBBB0001;
    conn_->cn_hasMoreRes = 1;
    conn_->state = 2;
  }
  void TearDown() override {
    // Disconnecting would reach DRV_Disconnect: only statements and
    // descriptors are closed here.
    if (conn_ && conn_->state == 2) {
      // The state goes back to 1 before anything is released, so the environment freed at the end
      // does not hold a connection still marked as connected.
      conn_->state = 1;
      // The loop takes the head of the list each time and relies on StmtFree to unlink it; a
      // statement left in the list would keep the loop from ending.
      while (conn_->stmts) {
        Stmt *s = conn_->stmts;
        StmtClose(s);
        StmtFree(s);
      }
      ConnClose(conn_);
    }
    // env_ is still null when SetUp failed before it had an environment.
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // The scripted agent: request handles 0xCCCC0001 on, a result of three
  // columns (the second a hidden parameter column), the parameter
  // descriptions of param_names_.
  void Script() {
    using T = DRV_OpTable;
    // The handler counts up and does not reuse a value, so two statements of one test can be told
    // apart at the agent by their request handles.
    agent_.On(&T::DRV_AllocStmt, [this](DRV_Handle, DRV_Handle *req) {
      *req = next_req_++;
      return 0;
    });
    // Fixed success answers. A test that needs another behaviour installs its own handler over
    // them, as the downgrade test does for DRV_Execute.
    agent_.Answer(&T::DRV_FreeStmt, 0).Answer(&T::DRV_CloseCursor, 0).Answer(&T::DRV_Execute, 0);
    // prepare_rc_ is read when the call arrives, not when the script is set up, so a test can
    // change it between two preparations.
    agent_.On(&T::DRV_Prepare, [this](DRV_Handle, const char *) { return prepare_rc_; });
    // The array comes from coldesc_alloc and is handed over through descs. The scripted agent
    // keeps no pointer to it, so releasing it is left to the caller.
    agent_.On(&T::DRV_DescribeParams, [this](DRV_Handle, uint16_t *count, ColDesc **descs) {
      *count = uint16_t(param_names_.size());
      *descs = nullptr;
      // Without parameter names the answer is a count of 0 and a null array, which is what tests
      // get unless they fill param_names_.
      if (*count) {
        *descs = coldesc_alloc(*count);
        for (uint16_t i = 0; i < *count; ++i)
          std::snprintf((*descs)[i].name, sizeof(*descs)[i].name, "%s", param_names_[i].c_str());
      }
      return 0;
    });
    // The answer does not depend on the prepared text: an UPDATE gets three columns as well. With
    // the "*O" column left out, an application should count 2.
    agent_.On(&T::DRV_DescribeColumns, [](DRV_Handle, uint16_t *count, ColDesc **descs) {
      *count = 3;
      *descs = coldesc_alloc(3);
      std::strcpy((*descs)[0].name, "a");
      std::strcpy((*descs)[1].name, "*O");  // hidden parameter column
      std::strcpy((*descs)[2].name, "b");
      return 0;
    });
    agent_.UseErrors();
    // The reported length is that of the whole text, however small the buffer, and the copy is
    // skipped for a null buffer or a size of 0. NativeSize later reads the size this call was
    // given.
    agent_.On(&T::DRV_NativeSql,
              [](DRV_Handle, const char *sql, char *buf, int32_t size, int32_t *len) {
                *len = int32_t(std::strlen(sql));
                if (buf && size > 0) std::snprintf(buf, size_t(size), "%s", sql);
                return 0;
              });
    // A nonzero result of the copy is turned into 19, the agent's answer for a cut name. "CN1234"
    // in a buffer of 4 bytes leaves "CN1", a length of 6 and the answer 19, which the application
    // sees as 01004.
    agent_.On(&T::DRV_GetCursorName, [this](DRV_Handle, char *buf, uint16_t size, uint16_t *len) {
      return str_copy_out_len(cursor_name_.c_str(), buf, size, len) ? 19 : 0;
    });
    // The name is kept in the field that DRV_GetCursorName reads, so a test can set a name and
    // read it back through the agent.
    agent_.On(&T::DRV_SetCursorName, [this](DRV_Handle, const char *name) {
      cursor_name_ = name;
      return 0;
    });
    // An answer of 0 announces another result, and 73 says that there is none.
    agent_.On(&T::DRV_MoreResults, [this](DRV_Handle) { return more_rc_; });
  }
  // The statement operations the agent was asked for, in order ("Prepare"
  // with its text).
  std::vector<std::string> Trail() const {
    // Calls outside these names, such as the descriptions of columns and parameters, are left out,
    // so a comparison does not depend on when the core asks for them.
    std::vector<std::string> out;
    for (const auto &c : agent_.Calls()) {
      const std::string name = kortest::AgentSlotName(c.slot);
      if (name == "Prepare")
        out.push_back("Prepare " + c.texts.at(0));
      else if (name == "AllocStmt" || name == "FreeStmt" || name == "CloseCursor" ||
               name == "Execute" || name == "MoreResults")
        out.push_back(name);
    }
    return out;
  }
  // The output size of the last DRV_NativeSql.
  int64_t NativeSize() const {
    // A result of -1 means that no DRV_NativeSql was recorded, which keeps it apart from a call
    // with an output size of 0.
    auto calls = agent_.Calls(&DRV_OpTable::DRV_NativeSql);
    return calls.empty() ? -1 : calls.back().numbers.at(0);
  }
  // Turns the application's handle into the 32-bit value the core files it under and looks that
  // up. The pointer is good only until the statement is freed, so tests look it up again or stop
  // using it after a drop.
  Stmt *StmtOf(SQLHSTMT h) {
    uint32_t v = 0;
    HandleFromApi(h, &v);
    return static_cast<Stmt *>(htab_lookup(&StmtTable, v));
  }
  // An explicit descriptor of the connection: *hd its handle, *v the
  // handle's value in the descriptor table; its record.
  Descr *NewUserDescr(SQLHDESC *hd, uint32_t *v) {
    // This is EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value; callers check the returned pointer for null instead.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, hd), SQL_SUCCESS);
    HandleFromApi(*hd, v);
    return static_cast<Descr *>(htab_lookup(&DescrTable, *v));
  }
  // Gives the SQLSTATE of diagnostic record rec, counted from 1, or "none" when there is no such
  // record. SQL_SUCCESS_WITH_INFO is accepted too, since it only means that the message was cut to
  // 300 bytes while the five characters of the state are complete.
  std::string State(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1) {
    SQLCHAR state[6] = "", msg[300] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h, rec, state, &native, msg, sizeof msg, &len);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return "none";
    return reinterpret_cast<char *>(state);
  }
  // The return code is not looked at: both buffers start empty, so a record that does not exist
  // reads as an empty message.
  std::string Message(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec) {
    SQLCHAR state[6] = "", msg[300] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, rec, state, &native, msg, sizeof msg, &len);
    return reinterpret_cast<char *>(msg);
  }

  kortest::ScriptedAgent agent_;
  // The value the next DRV_AllocStmt hands out. gtest builds a new fixture for each test, so the
  // first statement of a test has 0xCCCC0001.
  uint32_t next_req_ = 0xCCCC0001;
  int32_t prepare_rc_ = 0;
  std::vector<std::string> param_names_;
  std::string cursor_name_ = "CN1234";
  // The default is the "no more results" answer, so a test has to set 0 to be given a further
  // result.
  int32_t more_rc_ = 73;
  SQLHANDLE env_ = nullptr, dbc_ = nullptr;
  Conn *conn_ = nullptr;
};

// Connect is left out on purpose. The handles start with the made-up value 0x1234, so the null
// checks show that a failed allocation clears the output instead of leaving it as it was. The
// empty trail shows that the refusal comes before the agent is asked.
TEST_F(CoreStmt, AllocationNeedsAConnectedConnection) {
  SQLHANDLE stmt = reinterpret_cast<SQLHANDLE>(0x1234);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_ERROR);
  EXPECT_EQ(stmt, nullptr);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "08003");
  SQLHANDLE desc = reinterpret_cast<SQLHANDLE>(0x1234);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &desc), SQL_ERROR);
  EXPECT_EQ(desc, nullptr);
  EXPECT_TRUE(Trail().empty());
}

TEST_F(CoreStmt, NewStatementHasFourImplicitDescriptorsAndConnectionDefaults) {
  Connect();
  // Both connection values are set before the allocation because the new statement takes them over
  // when it is made.
  conn_->cursor_defaults.rowset_size = 7;
  conn_->cn_needbind = 1;
  SQLHSTMT h = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
  Stmt *s = StmtOf(h);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->agent_stmt, 0xCCCC0001u);
  EXPECT_EQ(s->scs.rowset_size, 7);
  EXPECT_TRUE(s->flags & STMT_NEEDS_BIND);
  EXPECT_EQ(s->ard, s->imp_ard);
  EXPECT_EQ(s->apd, s->imp_apd);
  // Only the ARD and APD have an imp_ twin, since an application may replace those two by a
  // descriptor of its own, while the IRD and IPD stay with the statement.
  Descr *d[4] = {s->imp_ard, s->imp_apd, s->ird, s->ipd};
  const int16_t types[4] = {DESC_ARD, DESC_APD, DESC_IRD, DESC_IPD};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(d[i], nullptr);
    EXPECT_EQ(d[i]->type, types[i]);
    EXPECT_EQ(d[i]->alloc, DESC_ALLOC_AUTO);
    EXPECT_EQ(d[i]->count, 0);
    EXPECT_EQ(d[i]->array_size, 1u);
    // Implicit descriptors are filed in the descriptor table too, which is what lets their handles
    // be passed to the API below.
    EXPECT_EQ(htab_lookup(&DescrTable, d[i]->handle), d[i]);
  }
  // An implicit descriptor cannot be freed; the statement keeps working.
  SQLHDESC ard = HandleToApi(s->imp_ard->handle);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DESC, ard), "HY017");
  EXPECT_EQ(SQLPrepare(h, (SQLCHAR *)"select 1", SQL_NTS), SQL_SUCCESS);
  // Dropping makes the handle and its descriptors invalid at once.
  uint32_t ard_handle = s->imp_ard->handle;
  // The descriptor's handle was copied out beforehand, because s and its descriptors are gone
  // after this call.
  EXPECT_EQ(SQLFreeStmt(h, SQL_DROP), SQL_SUCCESS);
  // The null count pointer plays no part here: the stale handle is refused first.
  EXPECT_EQ(SQLNumParams(h, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(htab_lookup(&DescrTable, ard_handle), nullptr);
  EXPECT_EQ(Trail().back(), "FreeStmt");
}

TEST_F(CoreStmt, DescriptorRecordsTakeTheDefaultsOfTheirKind) {
  Connect();
  SQLHSTMT h = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
  Stmt *s = StmtOf(h);
  // Record numbers of columns start at 1 and record 0 is the bookmark's. Extending to 3 therefore
  // makes 0 to 3 readable and leaves 4 null, and only records 1 to 3 take SQL_C_DEFAULT as their
  // type.
  ASSERT_EQ(DescrExtendRecs(s->imp_ard, 3), 0);
  EXPECT_EQ(s->imp_ard->count, 3);
  EXPECT_EQ(DescrRecCount(s->imp_ard), 3);
  EXPECT_EQ(DescrGetRec(s->imp_ard, 0)->type, 0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(DescrGetRec(s->imp_ard, i)->type, SQL_C_DEFAULT);
  EXPECT_EQ(DescrGetRec(s->imp_ard, 4), nullptr);
  ASSERT_EQ(DescrExtendRecs(s->ipd, 1), 0);
  EXPECT_EQ(DescrGetRec(s->ipd, 1)->parameter_type, SQL_PARAM_INPUT);

  SQLHDESC hd = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &hd), SQL_SUCCESS);
  uint32_t v = 0;
  HandleFromApi(hd, &v);
  Descr *user = static_cast<Descr *>(htab_lookup(&DescrTable, v));
  ASSERT_EQ(DescrExtendRecs(user, 2), 0);
  // An explicit descriptor has no fixed part until a statement uses it, so its records start with
  // type 0 and not with SQL_C_DEFAULT, although it already counts as an application descriptor.
  EXPECT_EQ(DescrGetRec(user, 2)->type, 0);
  EXPECT_STREQ(DescrTraceName(user), "USER");
  EXPECT_TRUE(DescrIsApp(user));
  EXPECT_FALSE(DescrIsApp(s->ird));

  // Truncating frees the records behind the kept ones.
  DescrGetRec(s->imp_ard, 2)->name = strdup("name");
  // The argument is the number of records to keep. Record 2 owns the name given to it by strdup,
  // so the name has to go with the record.
  DescrTruncateRecs(s->imp_ard, 1);
  // The test sets the field itself so that it agrees with the one record left.
  s->imp_ard->count = 1;
  EXPECT_EQ(DescrRecCount(s->imp_ard), 1);
}

TEST_F(CoreStmt, FreeingAnExplicitDescriptorGivesStatementsTheirImplicitOnesBack) {
  Connect();
  SQLHSTMT h1 = nullptr, h2 = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h1), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h2), SQL_SUCCESS);
  SQLHDESC hd = nullptr;
  uint32_t v = 0;
  Descr *user = NewUserDescr(&hd, &v);
  ASSERT_NE(user, nullptr);
  Stmt *s1 = StmtOf(h1), *s2 = StmtOf(h2);
  // The pointers are written directly, without SQLSetStmtAttr, so this test covers only the link
  // between statement and descriptor and not the bindings.
  s1->ard = user;
  s2->ard = user;
  // Freeing a statement that uses it keeps the explicit descriptor.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h2), SQL_SUCCESS);
  EXPECT_EQ(htab_lookup(&DescrTable, v), user);
  // h2 is already freed, so this call must find s1 as the one user left and must not touch the
  // other statement.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, hd), SQL_SUCCESS);
  EXPECT_EQ(s1->ard, s1->imp_ard);
  EXPECT_EQ(htab_lookup(&DescrTable, v), nullptr);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, hd), SQL_INVALID_HANDLE);
}

// A write on an explicit descriptor reaches each statement by the part it
// plays there (the row binding of the one whose ARD it is, the parameter
// array of the one whose APD it is) and no other statement; freeing it
// gives each statement its own descriptor of that part back.
TEST_F(CoreStmt, AnExplicitDescriptorReachesItsStatementsAsTheirArdOrApd) {
  Connect();
  conn_->cn_hasParamOp = 1;  // the agent takes arrays of parameters
  SQLHSTMT rows = nullptr, params = nullptr, apart = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &rows), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &params), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &apart), SQL_SUCCESS);
  SQLHDESC hd = nullptr;
  uint32_t v = 0;
  Descr *user = NewUserDescr(&hd, &v);
  ASSERT_NE(user, nullptr);
  Stmt *r = StmtOf(rows), *p = StmtOf(params), *a = StmtOf(apart);
  // One descriptor has two parts here: ARD of the first statement and APD of the second. The third
  // statement uses it for nothing and serves as the control.
  r->ard = user;
  p->apd = user;

  // A bind type of 24 stands for row-wise binding with rows of 24 bytes. The number travels in the
  // pointer argument itself and is not an address.
  ASSERT_EQ(SQLSetDescField(hd, 0, SQL_DESC_BIND_TYPE, reinterpret_cast<SQLPOINTER>(24), 0),
            SQL_SUCCESS);
  EXPECT_EQ(r->bind_type, 24);
  EXPECT_EQ(p->bind_type, 0) << "not its ARD";
  EXPECT_EQ(a->bind_type, 0);
  // A rowset size would go on to the agent; a parameter array alone stays
  // with the core.
  r->ard = r->imp_ard;
  ASSERT_EQ(SQLSetDescField(hd, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4), 0),
            SQL_SUCCESS);
  // The array size of an APD is the number of parameter sets, so 4 arrives here, while the two
  // statements without this APD keep their 1.
  EXPECT_EQ(p->paramset_size, 4u);
  EXPECT_EQ(r->paramset_size, 1u) << "not its APD";
  EXPECT_EQ(a->paramset_size, 1u);

  // The ARD link is restored so that the free meets the descriptor in both parts at once and has
  // to undo both.
  r->ard = user;
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, hd), SQL_SUCCESS);
  EXPECT_EQ(r->ard, r->imp_ard);
  EXPECT_EQ(r->apd, r->imp_apd);
  EXPECT_EQ(p->ard, p->imp_ard);
  EXPECT_EQ(p->apd, p->imp_apd);
  for (SQLHSTMT h : {rows, params, apart})
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h), SQL_SUCCESS);
}

TEST_F(CoreStmt, PrepareCountsParameterKindsAndTheSelectFlag) {
  Connect();
  SQLHSTMT h = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
  Stmt *s = StmtOf(h);
  // The expected flags follow the first letters of the text in either case: "selec" is enough,
  // while leading blanks or a WITH in front give 0. The texts are prepared one after the other on
  // the same statement, so the flag also has to go back from 1 to 0.
  struct Case {
    const char *text;
    int select;
  } cases[] = {{"select 1", 1},   {"SELECT 1", 1},
               {"  select 1", 0}, {"WITH x AS (select 1) select * from x", 0},
               {"selec", 1},      {"UPDATE t SET a=1", 0}};
  for (const Case &c : cases) {
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)c.text, SQL_NTS), SQL_SUCCESS) << c.text;
    EXPECT_EQ(s->is_select, c.select) << c.text;
    EXPECT_EQ(s->state, 2);
  }
  // For these three names one input, no output and the unknown flag are expected. SQLNumParams
  // still reports all three parameters, whatever their kind.
  param_names_ = {"*I", "*U", "*O"};
  ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)"{call p(?,?,?)}", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(s->n_in_params, 1);
  EXPECT_EQ(s->n_out_params, 0);
  EXPECT_EQ(s->param_kind_unknown, 1);
  SQLSMALLINT n = 0;
  EXPECT_EQ(SQLNumParams(h, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 3);
  // Hidden parameter columns are not counted as result columns.
  EXPECT_EQ(SQLNumResultCols(h, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 2);
}

TEST_F(CoreStmt, ArgumentsAreCheckedBeforeTheAgentIsAsked) {
  Connect();
  SQLHSTMT h = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
  // The allocation has left an AllocStmt in the record; without this the empty trail at the end
  // could not hold.
  agent_.ForgetCalls();
  EXPECT_EQ(SQLPrepare(h, nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY090");
  // A negative length other than SQL_NTS, which is -3, is no valid length, so -7 is refused.
  EXPECT_EQ(SQLExecDirect(h, (SQLCHAR *)"select 1", -7), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY090");
  EXPECT_EQ(SQLFreeStmt(h, 9), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY092");
  // Not prepared: sequence errors, and no more results.
  SQLSMALLINT n = 0;
  EXPECT_EQ(SQLNumResultCols(h, &n), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY010");
  EXPECT_EQ(SQLExecute(h), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY010");
  // Asking for more results on an unprepared statement is no error, unlike the two calls before
  // it. It answers SQL_NO_DATA without reaching the agent.
  EXPECT_EQ(SQLMoreResults(h), SQL_NO_DATA);
  EXPECT_EQ(SQLCloseCursor(h), SQL_ERROR);
  EXPECT_EQ(StmtOf(h)->error, 64);  // 24000 (an ODBC 3 environment maps it)
  EXPECT_TRUE(Trail().empty());
}

TEST_F(CoreStmt, ExecDirectPassesTheWholeCountedText) {
  Connect();
  SQLHSTMT h = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
  // The frame "select '" has 8 characters and the closing quote 1, so 39991 times x makes 40000 in
  // all. That is more than a signed 16-bit length can hold.
  std::string text = "select '" + std::string(40000 - 9, 'x') + "'";
  ASSERT_EQ(text.size(), 40000u);
  // The text goes on behind the counted length, so a core that looked for the terminator instead
  // of using the count would pass on too much.
  std::string longer = text + "garbage after the counted length";
  agent_.ForgetCalls();
  ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)longer.data(), 40000), SQL_SUCCESS);
  ASSERT_EQ(Trail().size(), 2u);
  // A plain comparison inside EXPECT_TRUE prints only the size on failure, where EXPECT_EQ would
  // print both texts of 40000 characters.
  EXPECT_TRUE(Trail()[0] == "Prepare " + text) << Trail()[0].size();
  EXPECT_EQ(Trail()[1], "Execute");
  // The open result is closed by SQLCloseCursor, once.
  EXPECT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
  EXPECT_EQ(Trail().back(), "CloseCursor");
  // The first close left no open cursor, so the second is refused with the core's error 64.
  EXPECT_EQ(SQLCloseCursor(h), SQL_ERROR);
  EXPECT_EQ(StmtOf(h)->error, 64);
}

TEST_F(CoreStmt, FailedPrepareListsRequestThenConnectionMessages) {
  Connect();
  SQLHSTMT h = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
  prepare_rc_ = 68;
  // Messages wait under two handles, the request's and the connection's. The core has to read both
  // and list the request's first; the SQLSTATE at the end of each text becomes the state of its
  // record.
  agent_.QueueErrors(StmtOf(h)->agent_stmt, {"[MySQL Server]request text[SQLSTATE:42S02]"}, 1146);
  agent_.QueueErrors(conn_->agent_conn, {"[MySQL Server]connection text[SQLSTATE:08S01]"}, 1146);
  EXPECT_EQ(SQLPrepare(h, (SQLCHAR *)"select * from nowhere", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, h, 1), "42S02");
  EXPECT_NE(Message(SQL_HANDLE_STMT, h, 1).find("request text"), std::string::npos);
  EXPECT_EQ(State(SQL_HANDLE_STMT, h, 2), "08S01");
  // A failed preparation leaves the statement in state 1, not in the prepared state 2.
  EXPECT_EQ(StmtOf(h)->state, 1);
}

TEST_F(CoreStmt, NativeSqlClampsLargeOutputSizes) {
  Connect();
  std::vector<char> out(70000);
  SQLINTEGER len = 0;
  // 65536 is the first size that no longer fits in 16 bits. Cutting off the high bits would leave
  // 0, and 70000 would become 4464, so both have to be clamped to 65535.
  ASSERT_EQ(SQLNativeSql(dbc_, (SQLCHAR *)"select 1", SQL_NTS, (SQLCHAR *)out.data(), 65536, &len),
            SQL_SUCCESS);
  EXPECT_EQ(NativeSize(), 65535);
  EXPECT_STREQ(out.data(), "select 1");
  EXPECT_EQ(len, 8);
  ASSERT_EQ(SQLNativeSql(dbc_, (SQLCHAR *)"select 2", SQL_NTS, (SQLCHAR *)out.data(), 70000, &len),
            SQL_SUCCESS);
  EXPECT_EQ(NativeSize(), 65535);
  EXPECT_STREQ(out.data(), "select 2");
  EXPECT_EQ(SQLNativeSql(dbc_, nullptr, SQL_NTS, (SQLCHAR *)out.data(), 10, &len), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "HY090");
}

TEST_F(CoreStmt, CursorNamesGoThroughTheRequest) {
  Connect();
  SQLHSTMT h = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
  SQLCHAR buf[4];
  SQLSMALLINT len = 0;
  // The buffer holds three characters and the terminator, while the length reports all 6 of
  // "CN1234", so the application can tell how much it missed.
  EXPECT_EQ(SQLGetCursorName(h, buf, sizeof buf, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ((char *)buf, "CN1");
  EXPECT_EQ(len, 6);
  EXPECT_EQ(State(SQL_HANDLE_STMT, h), "01004");
  // The count of 8 ends the name before "XYZ", and the agent must receive the cut name with a
  // terminator of its own.
  EXPECT_EQ(SQLSetCursorName(h, (SQLCHAR *)"mycursorXYZ", 8), SQL_SUCCESS);
  SQLCHAR full[32];
  EXPECT_EQ(SQLGetCursorName(h, full, sizeof full, &len), SQL_SUCCESS);
  EXPECT_STREQ((char *)full, "mycursor");
  EXPECT_EQ(SQLSetCursorName(h, nullptr, SQL_NTS), SQL_ERROR);
}

TEST_F(CoreStmt, CancelOfAnIdleStatementClosesItsCursor) {
  Connect();
  SQLHSTMT h = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)"select 1", SQL_NTS), SQL_SUCCESS);
  agent_.ForgetCalls();
  // With no call running, the cancel acts as a close of the open cursor and says so with 01S05.
  EXPECT_EQ(SQLCancel(h), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_STMT, h), "01S05");
  EXPECT_EQ(Trail(), std::vector<std::string>{"CloseCursor"});
  EXPECT_EQ(StmtOf(h)->state, 1);
  // The close inside the cancel is a call on the connection, so the connection must not stay
  // marked as busy afterwards.
  EXPECT_EQ(conn_->BusyMarker, nullptr);
  // A statement in state 1 is closed without the agent.
  agent_.ForgetCalls();
  EXPECT_EQ(SQLCancel(h), SQL_SUCCESS_WITH_INFO);
  EXPECT_TRUE(Trail().empty());
  EXPECT_EQ(SQLCancel(reinterpret_cast<SQLHSTMT>(0x30001)), SQL_INVALID_HANDLE);
}

TEST_F(CoreStmt, MoreResultsEndsWithNoDataAndKeepsDiagnosticsClean) {
  Connect();
  SQLHSTMT h = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)"select 1", SQL_NTS), SQL_SUCCESS);
  more_rc_ = 0;
  EXPECT_EQ(SQLMoreResults(h), SQL_SUCCESS);
  more_rc_ = 73;
  EXPECT_EQ(SQLMoreResults(h), SQL_NO_DATA);
  // The end of the results is told by the return code alone and leaves no diagnostic record.
  EXPECT_EQ(State(SQL_HANDLE_STMT, h), "none");
}

TEST_F(CoreStmt, HundredStatementsAllocatedAndFreed) {
  Connect();
  std::vector<SQLHSTMT> hs(100);
  for (auto &h : hs) ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
  // Freeing every second statement first takes entries out of the middle of the connection's list;
  // the rest then go by the other route, SQL_DROP. A wrong link would show up as a list that is
  // not empty at the end.
  for (size_t i = 0; i < hs.size(); i += 2)
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, hs[i]), SQL_SUCCESS);
  for (size_t i = 1; i < hs.size(); i += 2) ASSERT_EQ(SQLFreeStmt(hs[i], SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(conn_->stmts, nullptr);
}

TEST_F(CoreStmt, FreeWhileAnotherThreadCancels) {
  Connect();
  // The outcome depends on how the two threads interleave, so the race is run 50 times.
  for (int round = 0; round < 50; ++round) {
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)"select 1", SQL_NTS), SQL_SUCCESS);
    // The lambda copies the handle and cancels until the handle is invalid, so it comes to an end
    // only through the free in the main thread.
    auto canceller = std::async(std::launch::async, [h] {
      SQLRETURN rc;
      do rc = SQLCancel(h);
      while (rc != SQL_INVALID_HANDLE);
      return rc;
    });
    SQLRETURN rc;
    // The free may meet the cancel's close running as a call of its own.
    do rc = SQLFreeHandle(SQL_HANDLE_STMT, h);
    while (rc == SQL_STILL_EXECUTING);
    EXPECT_EQ(rc, SQL_SUCCESS);
    // Once the free has succeeded, the canceller's next call should end it. The limit of 20
    // seconds turns a hang into a failed check.
    ASSERT_EQ(canceller.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(canceller.get(), SQL_INVALID_HANDLE);
  }
}

}  // namespace

// A cursor the layers below put in force in place of the one asked for (a
// downgrade): the statement tells the application when the call succeeded
// (01S02, the attribute reads the cursor in force), and at its next
// preparation offers the asked cursor again, also after a call that made
// the downgrade and then failed.
TEST_F(CoreStmt, TheAskedCursorIsOfferedAgainAfterADowngrade) {
  using T = DRV_OpTable;
  // The agent numbers statement attributes from DRV_OPT_STMT_ATTR on, so these ids are what the
  // core should use when it reads or sets the cursor.
  constexpr DRV_OptionId kType = DRV_OPT_STMT_ATTR + SQL_ATTR_CURSOR_TYPE;
  constexpr DRV_OptionId kConcurrency = DRV_OPT_STMT_ATTR + SQL_ATTR_CONCURRENCY;
  // In these cases the asked cursor is offered again exactly where the agent had downgraded it,
  // whether or not the call succeeded. The statement's own cursor type turns static only where the
  // downgrading call succeeded.
  struct Case {
    const char *what;
    bool at_execute;     // the downgrade comes with the execution, else the preparation
    bool downgrade;      // the agent ends static and read-only
    int32_t rc;          // the agent's answer to that call
    SQLRETURN expected;  // what the application sees
    const char *state;
    int32_t type_after;  // the statement's cursor type afterwards
    bool offered_again;  // the next preparation offers the asked cursor
  } cases[] = {
      {"prepared, downgraded", false, true, 0, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CURSOR_STATIC,
       true},
      {"prepared as asked", false, false, 0, SQL_SUCCESS, "none", SQL_CURSOR_KEYSET_DRIVEN, false},
      {"downgraded, then the preparation failed", false, true, 68, SQL_ERROR, "42000",
       SQL_CURSOR_KEYSET_DRIVEN, true},
      {"the preparation failed", false, false, 68, SQL_ERROR, "42000", SQL_CURSOR_KEYSET_DRIVEN,
       false},
      {"downgraded, then the execution failed", true, true, 68, SQL_ERROR, "42000",
       SQL_CURSOR_KEYSET_DRIVEN, true},
      {"the execution failed", true, false, 68, SQL_ERROR, "42000", SQL_CURSOR_KEYSET_DRIVEN,
       false},
  };
  Connect();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The map plays the agent's option store for one case. The handlers hold it and the variables
    // below by reference, so each round installs new handlers and frees its statement before the
    // round ends.
    std::map<DRV_OptionId, int32_t> in_force;
    std::vector<std::pair<DRV_OptionId, int32_t>> offered;
    bool downgrade_now = false;
    int32_t rc_now = 0;
    agent_.On(&T::DRV_GetOption,
              [&](DRV_Handle, DRV_OptionId id, void *buf, uint16_t, uint16_t *len) {
                // An option that was not set before reads as 0, because the map creates the entry
                // on first access.
                const int32_t v = in_force[id];
                std::memcpy(buf, &v, 4);
                if (len) *len = 4;
                return 0;
              });
    agent_.On(&T::DRV_SetOption, [&](DRV_Handle, DRV_OptionId id, const void *value) {
      int32_t v = 0;
      std::memcpy(&v, value, 4);
      in_force[id] = v;
      offered.push_back({id, v});
      return 0;
    });
    // The options change before the answer is returned, so a downgrade stays in force at the agent
    // even when the call reports an error.
    auto run = [&]() {
      if (downgrade_now) {
        in_force[kType] = SQL_CURSOR_STATIC;
        in_force[kConcurrency] = SQL_CONCUR_READ_ONLY;
      }
      return rc_now;
    };
    // Only one of the two calls plays the case; the other answers 0, so a case for the execution
    // gets through its preparation.
    agent_.On(&T::DRV_Prepare, [&](DRV_Handle, const char *) { return c.at_execute ? 0 : run(); });
    agent_.On(&T::DRV_Execute, [&](DRV_Handle) { return c.at_execute ? run() : 0; });

    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
    Stmt *s = StmtOf(h);
    // Writing the asked and the current values directly, together with the agent's store, makes it
    // look as if the cursor had been requested and granted, without adding entries to offered.
    s->scs.cursor_type = SQL_CURSOR_KEYSET_DRIVEN;
    s->scs.concurrency = SQL_CONCUR_VALUES;
    s->scs.req_cursor_type = SQL_CURSOR_KEYSET_DRIVEN;
    s->scs.req_concurrency = SQL_CONCUR_VALUES;
    in_force[kType] = SQL_CURSOR_KEYSET_DRIVEN;
    in_force[kConcurrency] = SQL_CONCUR_VALUES;

    downgrade_now = c.downgrade;
    rc_now = c.rc;
    SQLRETURN ret = SQLPrepare(h, (SQLCHAR *)"select a from t", SQL_NTS);
    if (c.at_execute) {
      ASSERT_EQ(ret, SQL_SUCCESS);
      ret = SQLExecute(h);
    }
    EXPECT_EQ(ret, c.expected);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), c.state);
    EXPECT_EQ(s->scs.cursor_type, c.type_after);
    SQLFreeStmt(h, SQL_CLOSE);

    // The next statement can have the cursor asked for.
    downgrade_now = false;
    rc_now = 0;
    // What was set during the first round of calls must not count, only what the next preparation
    // sends.
    offered.clear();
    EXPECT_EQ(SQLPrepare(h, (SQLCHAR *)"select b from t", SQL_NTS), SQL_SUCCESS);
    // The comparison covers the order as well: the type is offered before the concurrency.
    const std::vector<std::pair<DRV_OptionId, int32_t>> again = {{kType, SQL_CURSOR_KEYSET_DRIVEN},
                                                                 {kConcurrency, SQL_CONCUR_VALUES}};
    EXPECT_EQ(offered, c.offered_again ? again : decltype(again){});
    EXPECT_EQ(s->scs.cursor_type, SQL_CURSOR_KEYSET_DRIVEN);
    EXPECT_EQ(s->scs.concurrency, SQL_CONCUR_VALUES);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h), SQL_SUCCESS);
  }
}
