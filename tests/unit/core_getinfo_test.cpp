// SQLGetInfo over a scripted agent: the answers given without a connection,
// the computed conversion masks, the three caches, text writers in both
// forms, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/api_getinfo.h"
#include "core/entry.h"
#include "core_handles.h"
#include "scripted_agent.h"

namespace {

// A SQL-type table in the agent's row form {SQL type, word, flags}.
std::vector<DRV_ConvRow> g_types;

// Fixture with an environment, a connection that has not been opened, and a scripted agent that
// records each call. A test that skips Open() shows what SQLGetInfo answers without the agent;
// after Open(), the answers come from the agent's option maps, and Asked() tells a cached answer
// from a fresh one.
class GetInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rows are global to the file, so those of an earlier test have to go before the next one
    // starts.
    g_types.clear();
    // Answers by option identifier; integers are asked in 4 bytes, texts
    // in the core's 4096-byte buffer.
    agent_.On(&DRV_OpTable::DRV_GetOption,
              [this](DRV_Handle, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
                // Checked on every ask, whichever test is running: kind 2 is an integer option and
                // must come with 4 bytes, any other kind with 4096.
                EXPECT_EQ(size, DRV_OPTION_KIND(id) == 2 ? 4 : 4096) << std::hex << id;
                // A failing agent returns before it touches the buffer or the length, so the core
                // has only the code to go by.
                if (fail_code_) return fail_code_;
                return agent_.AnswerOption(id, buf, size, len);
              });
    ASSERT_NO_FATAL_FAILURE(kortest::OpenDriverConnection(&env_, &dbc_, &conn_, 3));
  }
  void TearDown() override {
    // State 1 is that of a new connection. The agent's table and the type rows are detached before
    // the handles are freed, because the connection only borrows them from agent_ and g_types. The
    // connection goes before its environment.
    conn_->state = 1;
    conn_->optable.table = nullptr;
    conn_->type_table = DRV_OpTableRef{0, 0, nullptr};
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Opens the connection as far as SQLGetInfo looks.
  void Open() {
    conn_->state = 2;
    conn_->optable = agent_.Ref(2);
    conn_->agent_conn = 7;
  }
  // Call it again after each change to g_types: the reference keeps a raw pointer and a row count,
  // and assigning the vector may move its storage or change its size.
  void UseTypes() {
    conn_->type_table = DRV_OpTableRef{1, int32_t(g_types.size()), g_types.data()};
  }
  // How often the agent was asked for option `id`.
  int Asked(DRV_OptionId id) {
    // The comparison adds 1 for each recorded call whose first number is the option. The count
    // runs from the start of the test, so later expectations include earlier asks.
    int n = 0;
    for (const auto &c : agent_.Calls(&DRV_OpTable::DRV_GetOption)) n += c.numbers[0] == id;
    return n;
  }
  // Reads only the first diagnostic record of the connection, and gives "none" when there is no
  // record to read.
  std::string State() {
    SQLCHAR state[6] = "";
    SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, nullptr, nullptr, 0, nullptr);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return "none";
    return reinterpret_cast<char *>(state);
  }
  uint32_t Int(SQLUSMALLINT type, bool wide = false) {
    // The filler exposes a short write: if only two bytes were stored, half of 0xDEADBEEF would
    // remain. The buffer length passed is 0, since integer answers do not depend on it.
    uint32_t v = 0xDEADBEEF;
    SQLSMALLINT len = -1;
    SQLRETURN rc =
        wide ? SQLGetInfoW(dbc_, type, &v, 0, &len) : SQLGetInfo(dbc_, type, &v, 0, &len);
    EXPECT_EQ(rc, SQL_SUCCESS) << "type " << type;
    EXPECT_EQ(len, 4) << "type " << type;
    return v;
  }

  kortest::ScriptedAgent agent_;
  int32_t fail_code_ = 0;  // every option answers this code when set
  SQLHANDLE env_ = nullptr, dbc_ = nullptr;
  Conn *conn_ = nullptr;
};

TEST_F(GetInfo, AnswersWithoutAConnectionAndRefusesTheRest) {
  char text[32];
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DRIVER_ODBC_VER, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_STREQ(text, "03.50");
  EXPECT_EQ(len, 5);
  EXPECT_EQ(Int(SQL_DTC_TRANSITION_COST),
            uint32_t(SQL_DTC_ENLIST_EXPENSIVE | SQL_DTC_UNENLIST_EXPENSIVE));
  // Exactly two bytes wide, as this answer is a 16-bit one; the reported length of 2 confirms it.
  uint16_t s = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_ODBC_API_CONFORMANCE, &s, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(s, SQL_OAC_LEVEL1);
  EXPECT_EQ(len, 2);
  // No DSN yet: an empty text.
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DATA_SOURCE_NAME, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(len, 0);

  // One text, one 16-bit and one 32-bit type, so each kind of answer is seen to need an open
  // connection.
  for (SQLUSMALLINT type : {SQL_DBMS_NAME, SQL_TXN_CAPABLE, SQL_SCROLL_OPTIONS}) {
    EXPECT_EQ(SQLGetInfo(dbc_, type, text, sizeof text, &len), SQL_ERROR) << type;
    EXPECT_EQ(State(), "08003") << type;
  }
  EXPECT_TRUE(agent_.Calls().empty());
  // An unknown type is out of range whatever the state.
  for (SQLUSMALLINT type : {SQLUSMALLINT(SQL_DM_VER), SQLUSMALLINT(173), SQLUSMALLINT(999)}) {
    // HY096 rather than 08003 shows that the type is checked before the connection state.
    EXPECT_EQ(SQLGetInfo(dbc_, type, text, sizeof text, &len), SQL_ERROR);
    EXPECT_EQ(State(), "HY096");
  }
  Open();
  // SQL_DM_VER is answered by the driver manager, so the driver refuses it on an open connection
  // too, without asking the agent.
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DM_VER, text, sizeof text, &len), SQL_ERROR);
  EXPECT_EQ(State(), "HY096");
  EXPECT_TRUE(agent_.Calls().empty());
}

TEST_F(GetInfo, DataSourceNameInBothForms) {
  conn_->dsn = strdup("Käse");  // ANSI code page here is UTF-8
  char text[32];
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DATA_SOURCE_NAME, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_STREQ(text, "Käse");
  // Bytes, not characters: the ä takes two in UTF-8, which makes 1 + 2 + 1 + 1 = 5.
  EXPECT_EQ(len, 5);
  SQLWCHAR w[16];
  EXPECT_EQ(SQLGetInfoW(dbc_, SQL_DATA_SOURCE_NAME, w, sizeof w, &len), SQL_SUCCESS);
  // The wide form also counts bytes: four 2-byte units make 8, without the terminator.
  EXPECT_EQ(len, 8);
  EXPECT_EQ(w[1], 0xE4);
  EXPECT_EQ(w[4], 0);
}

TEST_F(GetInfo, ComputedConversionMasks) {
  struct Case {
    SQLUSMALLINT type;
    std::vector<DRV_ConvRow> rows;
    int odbc_version;
    // The mask SQLGetInfo must return; the one for SQLGetInfoW is derived from it in the loop.
    uint32_t narrow;
  };
  const Case cases[] = {
      {SQL_CONVERT_CHAR, {}, 3, 0x73FF},
      {SQL_CONVERT_BIGINT, {}, 2, 0x73FF},
      {SQL_CONVERT_WVARCHAR, {}, 3, 0x73FF},
      {SQL_CONVERT_BINARY, {}, 3, 0},
      {SQL_CONVERT_VARBINARY, {{SQL_BINARY, 0, 0x1}}, 3, 0x40F01},
      // Dates: the row must carry the type's flag, under the version's number.
      {SQL_CONVERT_DATE, {{SQL_TYPE_DATE, 0, 0x200}}, 3, 0x28301},
      {SQL_CONVERT_DATE, {{SQL_DATE, 0, 0x200}}, 3, 0},
      {SQL_CONVERT_DATE, {{SQL_DATE, 0, 0x200}}, 2, 0x28301},
      {SQL_CONVERT_DATE, {{SQL_TYPE_DATE, 0, 0x400}}, 3, 0},
      {SQL_CONVERT_TIME, {{SQL_TYPE_TIME, 0, 0x400}}, 3, 0x30301},
      {SQL_CONVERT_TIMESTAMP, {{SQL_TYPE_TIMESTAMP, 0, 0x800}}, 3, 0x38301},
      // The first row of a type decides.
      {SQL_CONVERT_TIMESTAMP, {{SQL_TYPE_TIMESTAMP, 0, 0}, {SQL_TYPE_TIMESTAMP, 0, 0x800}}, 3, 0},
  };
  for (const Case &c : cases) {
    g_types = c.rows;
    UseTypes();
    // The version picks the number under which a date type is looked up. A SQL_DATE row gives
    // 0x28301 under version 2 but 0 under version 3, where only a SQL_TYPE_DATE row counts.
    conn_->envr->odbc_version = c.odbc_version;
    SCOPED_TRACE(testing::Message() << "type " << c.type << " odbc " << c.odbc_version);
    EXPECT_EQ(Int(c.type), c.narrow);
    // The wide call adds three more bits, but only to a mask that is not empty: 0x73FF becomes
    // 0xE073FF, while 0 stays 0.
    EXPECT_EQ(Int(c.type, true), c.narrow ? c.narrow | 0xE00000u : 0u);
  }
  EXPECT_TRUE(agent_.Calls().empty());  // computed, never asked
}

TEST_F(GetInfo, AgentAnswersConversionsWhenItSaysSo) {
  Open();
  // With this flag set the agent's mask replaces the computed one, and no type rows are needed.
  conn_->cn_hasConvInfo = 1;
  agent_.option_values[DRV_OPT_INFO_INT + SQL_CONVERT_CHAR] = 0x1234;
  EXPECT_EQ(Int(SQL_CONVERT_CHAR), 0x1234u);
  // Passed on as it is, without the bits added to a computed mask. It also comes from the cache,
  // as the single ask below shows.
  EXPECT_EQ(Int(SQL_CONVERT_CHAR, true), 0x1234u);
  EXPECT_EQ(Asked(DRV_OPT_INFO_INT + SQL_CONVERT_CHAR), 1);
}

TEST_F(GetInfo, NumbersAreAskedOnceAndKeptWhole) {
  Open();
  // The top bit is set, so the value is negative as a signed 32-bit number. It must still come
  // back whole and count as cached, because only -1 marks an empty slot.
  agent_.option_values[DRV_OPT_INFO_INT + SQL_SCROLL_OPTIONS] = 0x8000001F;
  agent_.option_values[DRV_OPT_INFO_INT + SQL_TXN_CAPABLE] = SQL_TC_DDL_COMMIT;
  agent_.option_values[DRV_OPT_INFO_INT + SQL_OJ_CAPABILITIES] = 0x7F;
  // The second pass has to be served from the caches; the counts after the loop prove it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Int(SQL_SCROLL_OPTIONS), 0x8000001Fu);
    uint16_t s = 0;
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetInfo(dbc_, SQL_TXN_CAPABLE, &s, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(s, SQL_TC_DDL_COMMIT);
    EXPECT_EQ(len, 2);
  }
  EXPECT_EQ(Asked(DRV_OPT_INFO_INT + SQL_SCROLL_OPTIONS), 1);
  EXPECT_EQ(Asked(DRV_OPT_INFO_INT + SQL_TXN_CAPABLE), 1);
  // The ODBC 2.01 number of the outer-join answer shares its slot.
  EXPECT_EQ(Int(SQL_OJ_CAPABILITIES), 0x7Fu);
  EXPECT_EQ(Int(65003), 0x7Fu);
  EXPECT_EQ(Asked(DRV_OPT_INFO_INT + SQL_OJ_CAPABILITIES), 1);
  EXPECT_EQ(Asked(DRV_OPT_INFO_INT + 65003), 0);
  // An answer equal to the empty marker is asked again.
  agent_.option_values[DRV_OPT_INFO_INT + SQL_MAX_ROW_SIZE] = 0xFFFFFFFF;
  // Both answers match the value a new connection's cache slots hold, -1 in 32 bits and 0xFFFF in
  // 16, so the slot still looks empty after the store. The caller gets the right number, at the
  // price of one ask per call.
  agent_.option_values[DRV_OPT_INFO_INT + SQL_MAX_COLUMN_NAME_LEN] = 0xFFFF;
  Int(SQL_MAX_ROW_SIZE);
  Int(SQL_MAX_ROW_SIZE);
  uint16_t s = 0;
  SQLGetInfo(dbc_, SQL_MAX_COLUMN_NAME_LEN, &s, 0, nullptr);
  SQLGetInfo(dbc_, SQL_MAX_COLUMN_NAME_LEN, &s, 0, nullptr);
  EXPECT_EQ(s, 0xFFFF);
  EXPECT_EQ(Asked(DRV_OPT_INFO_INT + SQL_MAX_ROW_SIZE), 2);
  EXPECT_EQ(Asked(DRV_OPT_INFO_INT + SQL_MAX_COLUMN_NAME_LEN), 2);
  // A null value pointer still gets the length.
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_SCROLL_OPTIONS, nullptr, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 4);
}

TEST_F(GetInfo, TextsAreCachedButTheDatabaseName) {
  Open();
  agent_.option_texts[DRV_OPT_INFO_TEXT + SQL_DBMS_NAME] = "MySQL";
  agent_.option_texts[DRV_OPT_INFO_TEXT + SQL_DATABASE_NAME] = "test";
  char text[32];
  SQLSMALLINT len = 0;
  // Three rounds separate the two texts: one ask in total for the DBMS name, one per round for the
  // database name, which can change while the connection is open.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(SQLGetInfo(dbc_, SQL_DBMS_NAME, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_STREQ(text, "MySQL");
    EXPECT_EQ(SQLGetInfo(dbc_, SQL_DATABASE_NAME, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_STREQ(text, "test");
  }
  EXPECT_EQ(Asked(DRV_OPT_INFO_TEXT + SQL_DBMS_NAME), 1);
  EXPECT_EQ(Asked(DRV_OPT_INFO_TEXT + SQL_DATABASE_NAME), 3);
  agent_.option_texts[DRV_OPT_INFO_TEXT + SQL_DATABASE_NAME] = "other";
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DATABASE_NAME, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_STREQ(text, "other");
}

TEST_F(GetInfo, TextTruncationAndBufferLengths) {
  Open();
  agent_.option_texts[DRV_OPT_INFO_TEXT + SQL_DBMS_VER] = "10.11.6abc";  // 10 characters
  SQLWCHAR w[8];
  // The filler shows where writing stops.
  std::fill(std::begin(w), std::end(w), SQLWCHAR(0x7777));
  SQLSMALLINT len = 0;
  // Six bytes hold three units: two characters and the terminator. The length is that of the whole
  // text, 10 characters of 2 bytes, so the caller can size a new buffer from it.
  EXPECT_EQ(SQLGetInfoW(dbc_, SQL_DBMS_VER, w, 6, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01004");
  EXPECT_EQ(len, 20);
  EXPECT_EQ(w[0], '1');
  EXPECT_EQ(w[1], '0');
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[3], 0x7777);
  // Cut once, kept whole: the next call with room answers the whole text.
  SQLWCHAR big[32];
  EXPECT_EQ(SQLGetInfoW(dbc_, SQL_DBMS_VER, big, sizeof big, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 20);
  EXPECT_EQ(big[9], 'c');
  EXPECT_EQ(big[10], 0);
  char text[4] = {'x', 'x', 'x', 'x'};
  // Four bytes leave room for three characters and the terminator. Here the full length is 10, one
  // byte per character.
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DBMS_VER, text, sizeof text, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(text, "10.");
  EXPECT_EQ(len, 10);
  // One ask served the wide and the narrow calls alike, so both forms are written from the same
  // cached text.
  EXPECT_EQ(Asked(DRV_OPT_INFO_TEXT + SQL_DBMS_VER), 1);

  // Length 0: nothing written, the full length reported.
  for (bool wide : {false, true}) {
    // Filled again because the call above left "10." in the buffer.
    std::memset(text, 'x', sizeof text);
    len = 0;
    SQLRETURN rc = wide ? SQLGetInfoW(dbc_, SQL_DBMS_VER, text, 0, &len)
                        : SQLGetInfo(dbc_, SQL_DBMS_VER, text, 0, &len);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, wide ? 20 : 10);
    EXPECT_EQ(std::string(text, 4), "xxxx");
    // Negative: refused.
    rc = wide ? SQLGetInfoW(dbc_, SQL_DBMS_VER, text, -1, &len)
              : SQLGetInfo(dbc_, SQL_DBMS_VER, text, -1, &len);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    // The same refusal for a text the driver answers itself, so the length check does not depend
    // on where the text comes from.
    rc = wide ? SQLGetInfoW(dbc_, SQL_DRIVER_ODBC_VER, text, -2, &len)
              : SQLGetInfo(dbc_, SQL_DRIVER_ODBC_VER, text, -2, &len);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
  }
  // Null buffer: only the length.
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DBMS_VER, nullptr, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 10);
}

TEST_F(GetInfo, AgentFailureIsTheAgentsErrorAndNothingIsCached) {
  Open();
  fail_code_ = E_GENERAL;
  char text[16];
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DBMS_NAME, text, sizeof text, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "HY000");
  uint32_t v = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_SCROLL_OPTIONS, &v, 0, nullptr), SQL_ERROR);
  fail_code_ = 0;
  agent_.option_values[DRV_OPT_INFO_INT + SQL_SCROLL_OPTIONS] = 5;
  EXPECT_EQ(Int(SQL_SCROLL_OPTIONS), 5u);
  // The failed ask and the repeated one make two: the failure left the slot empty, so the next
  // call went back to the agent and got 5.
  EXPECT_EQ(Asked(DRV_OPT_INFO_INT + SQL_SCROLL_OPTIONS), 2);
}

TEST_F(GetInfo, CloseEmptiesTheCaches) {
  Open();
  agent_.option_values[DRV_OPT_INFO_INT + SQL_SCROLL_OPTIONS] = 5;
  agent_.option_texts[DRV_OPT_INFO_TEXT + SQL_DBMS_NAME] = "MySQL";
  char text[16];
  EXPECT_EQ(Int(SQL_SCROLL_OPTIONS), 5u);
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DBMS_NAME, text, sizeof text, nullptr), SQL_SUCCESS);
  // The agent's answers change after the close, so a value that survived in the integer or the
  // text cache would show up below as 5 or "MySQL".
  EXPECT_EQ(ConnClose(conn_), 0);
  Open();
  agent_.option_values[DRV_OPT_INFO_INT + SQL_SCROLL_OPTIONS] = 9;
  agent_.option_texts[DRV_OPT_INFO_TEXT + SQL_DBMS_NAME] = "Other";
  EXPECT_EQ(Int(SQL_SCROLL_OPTIONS), 9u);
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DBMS_NAME, text, sizeof text, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(text, "Other");
}

}  // namespace
