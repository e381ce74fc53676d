// The agent's error lists, environment and handle tables, operation table
// services and option answers, without a server.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "drv_mys/m-conn.h"
#include "drv_mys/m-error.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-option.h"
#include "drv_mys/myint.h"
#include "scripted_agent.h"
#include "scrs/layer.h"
#include "scrs/request_view.h"
#include "util/errcodes.h"
#include "xa/tp_layer.h"

namespace {

std::string state_of(const ErrList &l) { return l.head ? l.head->sqlstate : ""; }

TEST(ErrList, KeepFlagDecidesWhetherMessagesAccumulate) {
  ErrList l{0, nullptr};
  err_list_add(&l, 15);
  err_list_add(&l, 16);
  ASSERT_NE(l.head, nullptr);
  EXPECT_EQ(l.head->next, nullptr);
  EXPECT_STREQ(l.head->sqlstate, "S1001");
  EXPECT_STREQ(l.head->text, "Memory allocation failure");
  l.keep = 1;
  err_list_add(&l, 43);
  ASSERT_NE(l.head->next, nullptr);
  EXPECT_STREQ(l.head->next->sqlstate, "S1C00");
  err_list_clear(&l);
  EXPECT_EQ(l.head, nullptr);
  err_list_add(nullptr, 15);  // harmless
  err_list_append(nullptr, nullptr);
}

TEST(ErrList, LongTextIsCutTo2047) {
  std::string big(3000, 'x');
  ErrNode *n = err_node_new(big.c_str(), 7, "HY000");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(std::strlen(n->text), 2047u);
  EXPECT_EQ(n->code, 7);
  std::free(n);
  ErrList l{0, nullptr};
  err_list_add_server(&l, big.c_str(), 1146);
  EXPECT_EQ(std::strlen(l.head->text), 2047u);
  err_list_clear(&l);
}

struct ServerCase {
  const char *text;
  int32_t code;
  const char *want_text;
  const char *want_state;
};

TEST(ErrList, ServerErrorsKeepTheirOwnSqlstateUnlessMapped) {
  // The state marker in front of a server's text decides the state where
  // the map has none, and never stays in the message.
  const ServerCase cases[] = {
      // Mapped numbers keep the map's states.
      {"#42S02Table 't' doesn't exist", 1146, "Table 't' doesn't exist (1146)", "42S02"},
      {"#28000Access denied", 1045, "Access denied (1045)", "28000"},
      {"#42000You have an error", 1064, "You have an error (1064)", "37000"},
      // Unmapped numbers take the state the server sent.
      {"#23000Duplicate entry '1' for key 'PRIMARY'", 1062,
       "Duplicate entry '1' for key 'PRIMARY' (1062)", "23000"},
      {"#40001Deadlock found", 1213, "Deadlock found (1213)", "40001"},
      {"#HY000", 1105, " (1105)", "HY000"},
      // No state in the text (or a malformed one): the general error, the
      // text as it came.
      {"Something odd", 1105, "Something odd (1105)", "S1000"},
      {"#4x001bad", 1105, "#4x001bad (1105)", "S1000"},
      {"#42", 1105, "#42 (1105)", "S1000"},
      {"plain", 0, "plain", "S1000"},
  };
  for (const auto &c : cases) {
    ErrList l{0, nullptr};
    err_list_add_server(&l, c.text, c.code);
    ASSERT_NE(l.head, nullptr) << c.text;
    EXPECT_STREQ(l.head->text, c.want_text);
    EXPECT_EQ(state_of(l), c.want_state) << c.text;
    EXPECT_EQ(l.head->code, c.code);
    EXPECT_EQ(l.head->from_server, 1);
    // Only a state taken from the server's text is marked as its own.
    const bool own = c.want_state != std::string("S1000") && c.text[0] == '#' &&
                     mys_errno_to_index(c.code, 0) == 0;
    EXPECT_EQ(l.head->state_odbc3, own ? 1 : 0) << c.text;
    err_list_clear(&l);
  }
}

TEST(ErrList, SystemErrorsAreTheDriversOwnWithoutFiguresInTheText) {
  const ServerCase cases[] = {
      // A broken connection is a communication failure.
      {"server closed the connection", 32, "server closed the connection", "08S01"},
      {"Connection refused", 111, "Connection refused", "S1000"},
  };
  for (const auto &c : cases) {
    ErrList l{0, nullptr};
    err_list_add_system(&l, c.text, c.code);
    ASSERT_NE(l.head, nullptr) << c.text;
    EXPECT_STREQ(l.head->text, c.want_text);
    EXPECT_EQ(state_of(l), c.want_state) << c.text;
    EXPECT_EQ(l.head->code, c.code);
    EXPECT_EQ(l.head->from_server, 0);
    EXPECT_EQ(l.head->state_odbc3, 0);
    err_list_clear(&l);
  }
}

TEST(ErrorMap, NumbersToDriverCodes) {
  const std::pair<int32_t, int> cases[] = {{0, 0},     {32, 54},   {1045, 66},        {1050, 9},
                                           {1054, 14}, {1060, 13}, {1061, 11},        {1064, 68},
                                           {1146, 10}, {1062, 99}, {65536 + 1045, 66}};
  for (const auto &c : cases) EXPECT_EQ(mys_errno_to_index(c.first, 99), c.second) << c.first;
  EXPECT_STREQ(mys_errno_sqlstate(1062), "S1000");
  EXPECT_STREQ(mys_errno_sqlstate(1054), "42S22");
}

TEST(ErrList, TakeBuildsTextsInOrderAndEmptiesTheList) {
  ErrList l{1, nullptr};
  err_list_add_server(&l, "#42S02first", 1146);
  err_list_append(&l, err_node_new("", 0, "S1000"));  // an empty text leaves a null slot
  err_list_add_text(&l, "third", 15);
  err_list_add_server(&l, "#22003Out of range value", 1264);
  err_list_add_system(&l, "server closed the connection", 32);
  DRV_ErrorSet set{-5, 0, nullptr, nullptr};
  ASSERT_EQ(err_list_take(&l, &set), 0);
  EXPECT_EQ(l.head, nullptr);
  ASSERT_EQ(set.count, 5u);
  EXPECT_EQ(set.native, 1146);
  // The map's state for a number it names is the driver's (mapped later).
  EXPECT_STREQ(set.texts[0], "[MySQL Server]first (1146)[SQLSTATE:42S02]");
  EXPECT_EQ(set.texts[1], nullptr);
  // The driver's own messages are not the server's.
  EXPECT_STREQ(set.texts[2], "[Driver]third[SQLSTATE:S1000]");
  // The server's own state is marked as an ODBC 3 state.
  EXPECT_STREQ(set.texts[3], "[MySQL Server]Out of range value (1264)[SQLSTATE3:22003]");
  EXPECT_STREQ(set.texts[4], "[Driver]server closed the connection[SQLSTATE:08S01]");
  // Every message has its own native code, not the first one's.
  ASSERT_NE(set.details, nullptr);
  const int32_t natives[] = {1146, 0, 0, 1264, 32};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(set.details[i].native, natives[i]) << i;
    EXPECT_EQ(set.details[i].row, 0) << i;
    EXPECT_EQ(set.details[i].column, 0) << i;
  }
  strvec_free(&set);
  DRV_ErrorSet empty{-5, 9, nullptr, nullptr};
  ASSERT_EQ(err_list_take(&l, &empty), 0);
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.native, -5);  // untouched for an empty list
}

// The cursor library names the row (and the column) of the messages a
// row's change filed: the messages that name no row yet take the row, the
// last one a row and a column; the names go with the messages when they
// move and into the error set.
TEST(ErrList, RowsAndColumnsNamedByTheCursorLibrary) {
  ErrList l{1, nullptr}, owner{1, nullptr};
  err_list_add_server(&l, "#23000Duplicate entry '1' for key 'PRIMARY'", 1062);
  mys_error_ops.name_rows(&l, 2);
  err_list_add_server(&l, "#HY000Lock wait timeout exceeded", 1205);
  mys_error_ops.append_code(&l, E_CAST_VALUE);
  mys_error_ops.name_last(&l, 4, 7);
  mys_error_ops.name_rows(&l, 3);
  mys_error_ops.name_rows(&l, 9);  // every message names its row already
  mys_error_ops.append_code(&owner, E_ROW_ERROR);
  mys_error_ops.name_last(&owner, 2, -1);
  mys_error_ops.move(&owner, &l);
  DRV_ErrorSet set{0, 0, nullptr, nullptr};
  ASSERT_EQ(err_list_take(&owner, &set), 0);
  ASSERT_EQ(set.count, 4u);
  ASSERT_NE(set.details, nullptr);
  const DRV_ErrorDetail want[] = {{0, 2, -1}, {1062, 2, 0}, {1205, 3, 0}, {0, 4, 7}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(set.details[i].native, want[i].native) << i;
    EXPECT_EQ(set.details[i].row, want[i].row) << i;
    EXPECT_EQ(set.details[i].column, want[i].column) << i;
  }
  strvec_free(&set);
  mys_error_ops.name_rows(nullptr, 1);  // no list: nothing happens
  mys_error_ops.name_last(&l, 1, 1);    // an empty list: nothing to name
  EXPECT_EQ(l.head, nullptr);
}

TEST(MsgCallback, FilesServerAndSystemErrorsOnTheOwnersList) {
  io_conn *io = io_conn_new(nullptr);
  ASSERT_NE(io, nullptr);
  ErrList l{0, nullptr};
  io_set_owner(io, &l);
  mys_msg_callback(io, 3, 1146, 0, "#42S02no table", nullptr);
  EXPECT_STREQ(l.head->text, "no table (1146)");
  EXPECT_STREQ(l.head->sqlstate, "42S02");
  mys_msg_callback(io, 3, 0, 32, "unable to send", "Broken pipe");
  EXPECT_STREQ(l.head->text, "Broken pipe");
  EXPECT_STREQ(l.head->sqlstate, "08S01");
  EXPECT_EQ(l.head->code, 32);
  EXPECT_EQ(l.head->from_server, 0);
  mys_msg_callback(io, 3, 0, 0, "invalid state", nullptr);  // not filed
  EXPECT_STREQ(l.head->text, "Broken pipe");
  EXPECT_EQ(l.head->next, nullptr);
  mys_msg_callback(nullptr, 3, 1146, 0, "x", nullptr);  // no owner: nothing
  err_list_clear(&l);
  io_conn_free(io);
}

// A failure of the connection that comes with a system error is a
// communication link failure (08S01) whatever the error number, except a
// server that could not be reached on the first connect (08001) and memory
// that ran out (S1001); the text is the system's, the number the native
// code.
TEST(MsgCallback, SystemErrorsOfTheConnectionAreLinkFailures) {
  struct Case {
    const char *name;
    uint32_t flags;  // of the protocol connection while it reports
    int syserr;
    const char *state;
  };
  const Case cases[] = {
      {"broken pipe", IOF_CONNECTED, EPIPE, "08S01"},
      {"reset by the peer", 0, ECONNRESET, "08S01"},
      {"timed out", IOF_CONNECTED, ETIMEDOUT, "08S01"},
      {"refused on reconnect", IOF_OPENING | IOF_RECONNECT, ECONNREFUSED, "08S01"},
      {"refused on the first connect", IOF_OPENING, ECONNREFUSED, "08001"},
      {"no route on the first connect", IOF_OPENING, EHOSTUNREACH, "08001"},
      {"lost during the first login", 0, EPIPE, "08S01"},
      {"no memory", IOF_CONNECTED, ENOMEM, "S1001"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    io_conn *io = io_conn_new(nullptr);
    ASSERT_NE(io, nullptr);
    ErrList l{0, nullptr};
    io_set_owner(io, &l);
    io->flags = c.flags;
    mys_msg_callback(io, 3, 0, c.syserr, "what the client was doing", strerror(c.syserr));
    ASSERT_NE(l.head, nullptr);
    EXPECT_STREQ(l.head->sqlstate, c.state);
    EXPECT_STREQ(l.head->text, strerror(c.syserr));
    EXPECT_EQ(l.head->code, c.syserr);
    err_list_clear(&l);
    io_conn_free(io);
  }
}

// A connection record in the agent's table, as DRV_Connect leaves it, but
// without a server.
MysConn *fake_conn(DRV_Handle *h) {
  MysConn *c = static_cast<MysConn *>(std::calloc(1, sizeof(MysConn)));
  c->autocommit = 1;
  EXPECT_EQ(htab_alloc(&mys_conn_table, h, c), 0);
  c->handle = *h;
  return c;
}

void drop_conn(MysConn *c) {
  htab_free(&mys_conn_table, c->handle);
  err_list_clear(&c->errors);
  std::free(c->database);
  std::free(c);
}

TEST(AgentEnv, ReferenceCountedAndRebuiltAfterLastRelease) {
  DRV_Handle e1 = 0, e2 = 0;
  ASSERT_EQ(DRV_AllocEnv(nullptr, &e1), 0);
  ASSERT_EQ(DRV_AllocEnv(nullptr, &e2), 0);
  EXPECT_EQ(e1, e2);
  EXPECT_EQ(e1 >> 16, 0xAAAAu);
  DRV_Handle ch = 0;
  MysConn *c = fake_conn(&ch);
  EXPECT_EQ(ch >> 16, 0xBBBBu);
  EXPECT_EQ(DRV_FreeEnv(ch), 21);  // a connection handle is no environment
  EXPECT_EQ(DRV_FreeEnv(e1), 0);
  EXPECT_NE(htab_lookup(&mys_env_table, e1), nullptr);
  htab_free(&mys_conn_table, ch);
  std::free(c);
  EXPECT_EQ(DRV_FreeEnv(e2), 0);
  EXPECT_EQ(htab_lookup(&mys_env_table, e1), nullptr);
  EXPECT_EQ(DRV_FreeEnv(e1), 21);
  ASSERT_EQ(DRV_AllocEnv(nullptr, &e1), 0);
  EXPECT_EQ(mys_conn_lookup(ch), nullptr);  // fresh tables
  EXPECT_EQ(DRV_FreeEnv(e1), 0);
}

TEST(AgentEnv, GetErrorsReadsTheHandlesList) {
  DRV_Handle e = 0, ch = 0;
  ASSERT_EQ(DRV_AllocEnv(nullptr, &e), 0);
  MysConn *c = fake_conn(&ch);
  err_list_add(&c->errors, 124);
  DRV_ErrorSet set{0, 0, nullptr, nullptr};
  ASSERT_EQ(DRV_GetErrors(ch, &set), 0);
  ASSERT_EQ(set.count, 1u);
  EXPECT_STREQ(set.texts[0], "[Driver]Transaction state[SQLSTATE:25S01]");
  strvec_free(&set);
  MysEnv *env = static_cast<MysEnv *>(htab_lookup(&mys_env_table, e));
  err_list_add_text(&env->errors, "Can connect only to MySQL server version 5.x.x ", 15);
  ASSERT_EQ(DRV_GetErrors(e, &set), 0);
  ASSERT_EQ(set.count, 1u);
  EXPECT_STREQ(set.texts[0],
               "[Driver]Can connect only to MySQL server version 5.x.x [SQLSTATE:S1000]");
  strvec_free(&set);
  EXPECT_EQ(DRV_GetErrors(0x12340001u, &set), 21);
  drop_conn(c);
  DRV_FreeEnv(e);
}

TEST(OpTable, RegistrationAndConversionTable) {
  DRV_OpTableRef ref{0, 0, nullptr};
  EXPECT_EQ(DRV_InitOpTable(&ref), 0);
  EXPECT_EQ(ref.type, 2);
  DRV_OpTable *ops = DRV_Ops(&ref);
  ASSERT_NE(ops, nullptr);
  EXPECT_NE(ops->DRV_Connect, nullptr);
  EXPECT_EQ(ops->DRV_Reserved14, nullptr);
  // The cursor library's layer fills the rowset slots the agent leaves empty.
  EXPECT_NE(ops->DRV_FetchRowset, nullptr);
  EXPECT_NE(ops->DRV_FetchRowsetScroll, nullptr);
  EXPECT_EQ(ops->DRV_GetData, nullptr);
  DRV_Handle e = 0, ch = 0;
  ASSERT_EQ(DRV_AllocEnv(nullptr, &e), 0);
  MysConn *c = fake_conn(&ch);
  DRV_OpTableRef conv{2, 0, nullptr};
  EXPECT_EQ(ops->GetOpTable(ch, &conv), 43);
  EXPECT_EQ(conv.table, nullptr);
  conv.type = 1;
  EXPECT_EQ(ops->GetOpTable(0x12345678u, &conv), 21);
  ASSERT_EQ(ops->GetOpTable(ch, &conv), 0);
  ASSERT_EQ(conv.count, 14);
  const DRV_ConvRow *rows = static_cast<const DRV_ConvRow *>(conv.table);
  EXPECT_EQ(rows[0].cvt_mask, 0x2A31FE);
  EXPECT_EQ(rows[8].c_type, 11);
  // Dates, times and timestamps convert under the numbers of both ODBC
  // versions, each with the flag the core tests for it.
  const std::pair<int32_t, int32_t> dated[] = {{9, 0x200},  {10, 0x400}, {11, 0x800},
                                               {91, 0x200}, {92, 0x400}, {93, 0x800}};
  for (const auto &[type, flag] : dated) {
    const DRV_ConvRow *row = nullptr;
    for (int32_t i = 0; i < conv.count && !row; ++i)
      if (rows[i].c_type == type) row = &rows[i];
    ASSERT_NE(row, nullptr) << type;
    EXPECT_EQ(row->cvt_mask & flag, flag) << type;
  }
  drop_conn(c);
  DRV_FreeEnv(e);
  DRV_OpTableRef zero{0, 0, nullptr};
  EXPECT_EQ(TP_Init(&zero), 43);
}

TEST(OpTable, SensitivityNamesAndScrollOptions) {
  EXPECT_EQ(mys_sensitivity_parse("disabled"), 2);
  EXPECT_EQ(mys_sensitivity_parse("High"), 1);
  EXPECT_EQ(mys_sensitivity_parse(""), 0);
  EXPECT_EQ(mys_sensitivity_parse(nullptr), 0);
  EXPECT_STREQ(mys_sensitivity_name(1), "HIGH");
  EXPECT_STREQ(mys_sensitivity_name(2), "DISABLED");
  EXPECT_STREQ(mys_sensitivity_name(7), "LOW");
  EXPECT_EQ(mys_scroll_options_for(2), 17);
  EXPECT_EQ(mys_scroll_options_for(0), 31);
}

// A scripted agent answering SQL_SCROLL_CONCURRENCY and SQL_SCROLL_OPTIONS
// (the only items the negotiation asks) with the masks of a test.
constexpr DRV_OptionId kConcurrencyMask = 0x22040000u + 43, kScrollMask = 0x22040000u + 44;

TEST(OpTable, NegotiationDowngradesToSupportedValues) {
  kortest::ScriptedAgent agent;
  agent.Option(kConcurrencyMask, 11);
  agent.unknown_option_rc = E_GENERAL;
  DRV_OpTableRef holder = agent.Ref(2);
  struct Case {
    uint32_t scroll;
    int option;
    int32_t asked, want;
    int32_t rc;
  } cases[] = {
      {31, 7, 3, 4, 75},                       // row versions become values
      {31, 7, 2, 2, 0},                        // lock is supported
      {31, 7, 1, 1, 0},    {31, 6, 0, 0, 0},   // forward-only always
      {31, 6, 3, 3, 0},    {17, 6, 1, 3, 75},  // keyset-driven becomes static
      {17, 6, 2, 3, 75},                       // dynamic too
      {31, 6, 9, 9, 0},                        // a value outside the table is accepted
      {31, 5, 4, 4, 0},                        // no rule for this option
      {0, 6, 1, -999, 43},
  };
  for (const auto &c : cases) {
    agent.Option(kScrollMask, c.scroll);
    int32_t v = c.asked;
    EXPECT_EQ(mys_negotiate_option(&holder, 1, c.option, &v), c.rc) << c.option << "/" << c.asked;
    EXPECT_EQ(v, c.rc == 43 ? c.asked : c.want) << c.option << "/" << c.asked;
  }
}

// Concurrency falls back to read-only when none of lock, row versions and
// values is offered.
TEST(OpTable, NegotiationEndsAtReadOnlyConcurrency) {
  kortest::ScriptedAgent agent;
  agent.Option(kConcurrencyMask, 1).Option(kScrollMask, 31);
  agent.unknown_option_rc = E_GENERAL;
  DRV_OpTableRef holder = agent.Ref(2);
  for (int32_t asked : {2, 3, 4}) {
    int32_t v = asked;
    EXPECT_EQ(mys_negotiate_option(&holder, 1, 7, &v), 75) << asked;
    EXPECT_EQ(v, 1) << asked;
  }
  EXPECT_EQ(agent.Count(&DRV_OpTable::DRV_GetOption), 3);
}

TEST(Options, ConnectionAnswersByKind) {
  DRV_Handle e = 0, ch = 0;
  ASSERT_EQ(DRV_AllocEnv(nullptr, &e), 0);
  MysConn *c = fake_conn(&ch);
  char buf[64];
  uint16_t len = 0;
  int32_t v = -1;
  ASSERT_EQ(DRV_GetOption(ch, 0x21040000u + 6, buf, sizeof buf, &len), 0);
#ifdef UNICODE
  EXPECT_STREQ(buf, "libkordrvw.so");
#endif
  EXPECT_EQ(len, std::strlen(buf));
  ASSERT_EQ(DRV_GetOption(ch, 0x22040000u + 6, &v, 4, &len), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(DRV_GetOption(ch, 0x23040000u + 6, buf, sizeof buf, &len), 1);
  ASSERT_EQ(DRV_GetOption(ch, 0x21040000u + 6, buf, 4, &len), 0);  // cut, not reported
  EXPECT_STREQ(buf, "lib");
  // Capability mask follows autocommit; asking it allows dynamic cursors.
  ASSERT_EQ(DRV_GetOption(ch, DRV_OPT_CAPS, &v, 4, &len), 0);
  EXPECT_EQ(v, 0x359F);
  EXPECT_EQ(c->dyn_cursors_allowed, 1);
  c->autocommit = 0;
  ASSERT_EQ(DRV_GetOption(ch, DRV_OPT_CAPS, &v, 4, &len), 0);
  EXPECT_EQ(v, 0x349F);
  // SQL_DATABASE_NAME falls back to $USER.
  setenv("USER", "someone", 1);
  ASSERT_EQ(DRV_GetOption(ch, 0x21040000u + 16, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "someone");
  unsetenv("USER");
  ASSERT_EQ(DRV_GetOption(ch, 0x21040000u + 16, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "");
  // The scrolling answers (43, 44) are the cursor library's, registered as
  // it installs.
  DRV_RegisterCursorInfo(SCS_CursorInfo);
  struct IntCase {
    uint32_t id;
    int32_t rc, value;
  } ints[] = {
      {0x22040000u + 43, 0, 15},    {0x22040000u + 44, 0, 31},     {0x22040000u + 46, 0, 2},
      {0x22040000u + 115, 0, 123},  {0x22040000u + 65003, 0, 123}, {0x22040000u + 49, 0, 0xFFFFFF},
      {0x22040000u + 171, 1, -7},   {0x22040000u + 200, 1, -7},    {0x22040000u + 10005, 0, 64},
      {0x22040000u + 10100, 1, -7}, {0x22010009u, 0, 255},         {0x2201000Cu, 1, -7},
      {0x22030001u, 0, 0},
  };
  for (const auto &ic : ints) {
    v = -7;
    EXPECT_EQ(DRV_GetOption(ch, ic.id, &v, 4, &len), ic.rc) << std::hex << ic.id;
    EXPECT_EQ(v, ic.value) << std::hex << ic.id;
  }
  // Isolation: what was set through the driver, else what was read from
  // the server (the reads themselves need a server).
  c->session_isolation = 4;
  c->default_isolation = 4;
  c->isolation = 8;
  ASSERT_EQ(DRV_GetOption(ch, DRV_OPT_TXN_ISOLATION, &v, 4, &len), 0);
  EXPECT_EQ(v, 8);
  ASSERT_EQ(DRV_GetOption(ch, 0x22040000u + 26, &v, 4, &len), 0);
  EXPECT_EQ(v, 4);
  c->isolation = MYS_ISOLATION_UNKNOWN;
  ASSERT_EQ(DRV_GetOption(ch, DRV_OPT_TXN_ISOLATION, &v, 4, &len), 0);
  EXPECT_EQ(v, 4);
  // Environment class: only the agent type, on the environment's handle.
  ASSERT_EQ(DRV_GetOption(e, 0x11010000u, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "mysql5");
  EXPECT_EQ(DRV_GetOption(ch, 0x11010000u, buf, sizeof buf, &len), 21);
  EXPECT_EQ(DRV_GetOption(0x77770001u, 0x22040000u + 43, &v, 4, &len), 21);
  // Writes.
  int32_t one = 1;
  EXPECT_EQ(DRV_SetOption(e, 0x11030000u, &one), 43);
  EXPECT_EQ(DRV_SetOption(ch, 0x22039999u, &one), 43);
  EXPECT_EQ(DRV_SetOption(ch, DRV_OPT_ODBC_VERSION, &one), 0);
  EXPECT_EQ(c->odbc_version, 1);
  EXPECT_EQ(DRV_SetOption(ch, 0x22030001u, &one), 0);
  EXPECT_EQ(c->readonly_access, 1);
  int32_t bad = 16;
  EXPECT_EQ(DRV_SetOption(ch, DRV_OPT_TXN_ISOLATION, &bad), 43);
  EXPECT_EQ(DRV_SetOption(ch, 0x2103006Du, nullptr), 21);
  drop_conn(c);
  DRV_FreeEnv(e);
}

// The agent's cursor answers are those of the function the cursor layer
// registered, told whether the connection has keysets.
TEST(Options, CursorAnswersComeFromTheRegisteredLayer) {
  DRV_Handle e = 0, ch = 0;
  ASSERT_EQ(DRV_AllocEnv(nullptr, &e), 0);
  MysConn *c = fake_conn(&ch);
  DRV_RegisterCursorInfo([](int item, bool keysets, int32_t *value) {
    if (item != SQL_SCROLL_OPTIONS) return false;
    *value = keysets ? 1 : 2;
    return true;
  });
  int32_t v = -1;
  uint16_t len = 0;
  ASSERT_EQ(DRV_GetOption(ch, DRV_OPT_INFO_INT + SQL_SCROLL_OPTIONS, &v, 4, &len), 0);
  EXPECT_EQ(v, 1);
  c->defaults.sensitivity = MYS_SENSITIVITY_DISABLED;
  ASSERT_EQ(DRV_GetOption(ch, DRV_OPT_INFO_INT + SQL_SCROLL_OPTIONS, &v, 4, &len), 0);
  EXPECT_EQ(v, 2);
  // SQL_ROW_UPDATES is the library's "Y" or "N" when it answers.
  DRV_RegisterCursorInfo(SCS_CursorInfo);
  char text[4] = {};
  ASSERT_EQ(DRV_GetOption(ch, DRV_OPT_INFO_TEXT + SQL_ROW_UPDATES, text, sizeof text, &len), 0);
  EXPECT_STREQ(text, "N");
  c->defaults.sensitivity = MYS_SENSITIVITY_LOW;
  ASSERT_EQ(DRV_GetOption(ch, DRV_OPT_INFO_TEXT + SQL_ROW_UPDATES, text, sizeof text, &len), 0);
  EXPECT_STREQ(text, "Y");
  drop_conn(c);
  DRV_FreeEnv(e);
}

TEST(Options, VersionTextsInOdbcForm) {
  const struct {
    const char *text, *odbc;
  } cases[] = {
      {"5.1.73-log", "05.01.0073"},
      {"5.5.5-10.11.19-MariaDB-0+deb12u1", "10.11.0019"},
      {"5.5.5", "05.05.0005"},  // a real 5.5.5 without a further version
      {"5.0.45-community-nt", "05.00.0045"},
      {"8.0.36", "08.00.0036"},
      {"5.7", "05.07.0000"},
      {"1.8", "01.08.0000"},
      {"123.4567.123456", "99.99.9999"},
      {"", "00.00.0000"},
      {nullptr, "00.00.0000"},
      {"mysql", "00.00.0000"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(mys_odbc_version(c.text), c.odbc) << (c.text ? c.text : "(null)");
}

TEST(Transactions, NothingIsSentWhenThereIsNothingToDo) {
  MysConn c;
  std::memset(&c, 0, sizeof c);  // no protocol connection: any send would crash
  c.autocommit = 1;
  c.work_pending = 1;
  EXPECT_EQ(mys_txn_control(&c, 4), 0);  // autocommit on: commit is a no-op
  EXPECT_EQ(c.work_pending, 0);
  c.autocommit = 0;
  EXPECT_EQ(mys_txn_control(&c, 5), 0);  // no pending work
  EXPECT_EQ(mys_txn_control(&c, 2), 0);  // already off
  EXPECT_EQ(mys_txn_control(&c, 3), 0);
  EXPECT_EQ(mys_txn_control(&c, 9), 15);
  c.readonly_ds = 1;
  c.work_pending = 1;
  EXPECT_EQ(mys_txn_control(&c, 1), 0);
  EXPECT_EQ(c.autocommit, 0);
  EXPECT_EQ(mys_set_isolation(&c, 0), 0);  // same as recorded (unknown)
  EXPECT_EQ(mys_set_isolation(&c, 16), 43);
  // During a global transaction local control is refused with 124 (the
  // transaction layer's mark, asked under the connection's handle).
  c.handle = 0xBBBB0007u;
  static const DRV_TxnLayerHooks kOpen = {
      [](DRV_Handle conn) { return int32_t(conn == 0xBBBB0007u); },
      [](DRV_Handle, int32_t) { return int32_t(0); }, [] {}};
  DRV_RegisterTxnLayer(&kOpen);
  for (int op : {1, 2, 3, 4, 5}) {
    EXPECT_EQ(mys_txn_control(&c, op), 124);
    ASSERT_NE(c.errors.head, nullptr);
    EXPECT_STREQ(c.errors.head->sqlstate, "25S01");
  }
  DRV_RegisterTxnLayer(&TP_AgentHooks);
  err_list_clear(&c.errors);
}

// The agent's side of its seam with the transaction layer: the layer's
// questions about handles are answered through the option slot, the marks
// are the layer's (asked and set under the connection's handle through the
// hooks it registered), and the layer's shutdown runs with the last
// environment.
std::map<DRV_Handle, int32_t> g_marks;
int g_terms = 0;
const DRV_TxnLayerHooks kRecordingLayer = {[](DRV_Handle conn) {
                                             auto it = g_marks.find(conn);
                                             return it == g_marks.end() ? 0 : it->second;
                                           },
                                           [](DRV_Handle conn, int32_t flag) {
                                             g_marks[conn] = flag;
                                             return int32_t(0);
                                           },
                                           [] { ++g_terms; }};

TEST(TxnLayer, HandlesMarksAndShutdownGoThroughTheSeam) {
  DRV_RegisterTxnLayer(&kRecordingLayer);
  g_marks.clear();
  g_terms = 0;
  DRV_Handle e1 = 0, e2 = 0, ch = 0, other = 0, rh = 0;
  ASSERT_EQ(DRV_AllocEnv(nullptr, &e1), 0);
  ASSERT_EQ(DRV_AllocEnv(nullptr, &e2), 0);
  MysConn *c = fake_conn(&ch);
  MysConn *o = fake_conn(&other);
  MysRequestHead *r = static_cast<MysRequestHead *>(std::calloc(1, sizeof(MysRequestHead)));
  r->conn = o;
  ASSERT_EQ(htab_alloc(&mys_req_table, &rh, r), 0);

  // Which handles are connections, and whose is a request.
  DRV_Handle v = 0;
  uint16_t len = 0;
  ASSERT_EQ(DRV_GetOption(ch, DRV_OPT_CONN_HANDLE, &v, 4, &len), 0);
  EXPECT_EQ(v, ch);
  EXPECT_EQ(len, 4);
  ASSERT_EQ(DRV_GetOption(rh, DRV_OPT_REQUEST_CONN, &v, 4, &len), 0);
  EXPECT_EQ(v, other);
  EXPECT_EQ(DRV_GetOption(rh, DRV_OPT_CONN_HANDLE, &v, 4, &len), 21)
      << "a request is no connection";
  EXPECT_EQ(DRV_GetOption(ch, DRV_OPT_REQUEST_CONN, &v, 4, &len), 21)
      << "nor a connection a request";
  EXPECT_EQ(DRV_GetOption(0xBBBB4321u, DRV_OPT_CONN_HANDLE, &v, 4, &len), 21);

  // The marks, each under its own connection's handle.
  EXPECT_EQ(mys_conn_xa_open(c), 0);
  mys_conn_set_xa_open(c, 1);
  EXPECT_EQ(g_marks, (std::map<DRV_Handle, int32_t>{{ch, 1}}));
  EXPECT_EQ(mys_conn_xa_open(c), 1);
  EXPECT_EQ(mys_conn_xa_open(o), 0);
  EXPECT_EQ(DRV_Savepoint(ch, DRV_SAVEPOINT_SET, "s"), 124) << "no local control while XA-open";
  mys_conn_set_xa_open(c, 0);
  EXPECT_EQ(mys_conn_xa_open(c), 0);

  htab_free(&mys_req_table, rh);
  std::free(r);
  drop_conn(o);
  drop_conn(c);
  // The shutdown runs once, when the last environment goes.
  ASSERT_EQ(DRV_FreeEnv(e2), 0);
  EXPECT_EQ(g_terms, 0);
  ASSERT_EQ(DRV_FreeEnv(e1), 0);
  EXPECT_EQ(g_terms, 1);

  // Without a layer no connection is XA-open, and nothing is called.
  DRV_RegisterTxnLayer(nullptr);
  MysConn bare;
  std::memset(&bare, 0, sizeof bare);
  bare.handle = ch;
  EXPECT_EQ(mys_conn_xa_open(&bare), 0);
  mys_conn_set_xa_open(&bare, 1);
  EXPECT_EQ(mys_conn_xa_open(&bare), 0);
  ASSERT_EQ(DRV_AllocEnv(nullptr, &e1), 0);
  ASSERT_EQ(DRV_FreeEnv(e1), 0);
  EXPECT_EQ(g_terms, 1);
  EXPECT_EQ(g_marks[ch], 0);
  DRV_RegisterTxnLayer(&TP_AgentHooks);
}

std::vector<std::string> split(const char *text, bool plain_backslash = false) {
  std::vector<std::string> out;
  mys_split_statements(
      text,
      [](const char *s, void *ctx) { static_cast<std::vector<std::string> *>(ctx)->push_back(s); },
      &out, plain_backslash);
  return out;
}

TEST(InitSql, StatementsAreSplitOutsideQuotesAndComments) {
  struct Case {
    const char *text;
    std::vector<std::string> want;
  } cases[] = {
      {"set @a=1;\nset @b=2;\n", {"set @a=1", "set @b=2"}},
      {"  ;; select 1 ", {"select 1"}},
      {"insert into t values ('a;b', \"c;d\", `e;f`)",
       {"insert into t values ('a;b', \"c;d\", `e;f`)"}},
      {"select 'it''s;' ; select 'x\\';y'", {"select 'it''s;'", "select 'x\\';y'"}},
      {"-- note; here\nselect 1; # more; text\nselect 2", {"select 1", "select 2"}},
      {"select /* a;b */ 1; select 2", {"select   1", "select 2"}},
      {"select 1 -1;", {"select 1 -1"}},
      {"", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(split(c.text), c.want) << c.text;
}

// Under NO_BACKSLASH_ESCAPES a backslash in a quoted text is an ordinary
// character, as the statement scanner reads it: a literal ending in one
// closes there. Executable comments are statement text in both modes.
TEST(InitSql, BackslashFollowsTheSessionsEscapeRule) {
  struct Case {
    const char *text;
    std::vector<std::string> escapes, plain;
  } cases[] = {
      {"insert into t values ('C:\\'); select 2",
       {"insert into t values ('C:\\'); select 2"},
       {"insert into t values ('C:\\')", "select 2"}},
      {"select \"a\\\"; select 'b'",
       {"select \"a\\\"; select 'b'"},
       {"select \"a\\\"", "select 'b'"}},
      {"select 'a\\\\'; select 2", {"select 'a\\\\'", "select 2"}, {"select 'a\\\\'", "select 2"}},
      {"select `x\\`; select 2", {"select `x\\`", "select 2"}, {"select `x\\`", "select 2"}},
      {"/*M! set @a=1 */; /*! set @b=2 */; /* c; */ select 3",
       {"/*M! set @a=1 */", "/*! set @b=2 */", "select 3"},
       {"/*M! set @a=1 */", "/*! set @b=2 */", "select 3"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(split(c.text, false), c.escapes) << c.text;
    EXPECT_EQ(split(c.text, true), c.plain) << c.text;
  }
  // The rule may change between statements (the first one sets the mode):
  // each statement is cut under the rule in force when it is reached.
  const char *text = "set sql_mode='NO_BACKSLASH_ESCAPES'; select 'C:\\'; select 3";
  std::string stmt;
  const char *p = mys_next_statement(text, &stmt, false);
  EXPECT_EQ(stmt, "set sql_mode='NO_BACKSLASH_ESCAPES'");
  p = mys_next_statement(p, &stmt, true);
  EXPECT_EQ(stmt, "select 'C:\\'");
  p = mys_next_statement(p, &stmt, true);
  EXPECT_EQ(stmt, "select 3");
  EXPECT_EQ(*p, 0);
}

}  // namespace
