// Diagnostic records: the error-code table, the record builder in pop and
// record mode, the ODBC 2 to 3 SQLSTATE rewrite and the failover probe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/errmsg.h"
#include "core/errors.h"
#include "core/objects.h"
#include "util/strutil.h"

namespace {

// A detached environment and connection (not in the handle tables).
struct Fixture {
  Envr env{};
  Conn conn{};
  Stmt stmt{};
  Descr desc{};
  // The pointers run from descriptor to statement to connection to environment, so a record asked
  // for on one of the lower objects can find the ODBC version that decides its SQLSTATE.
  explicit Fixture(int version) {
    env.magic = ENVR_MAGIC;
    env.odbc_version = version;
    conn.magic = CONN_MAGIC;
    conn.envr = &env;
    stmt.magic = STMT_MAGIC;
    stmt.conn = &conn;
    desc.magic = DESCR_MAGIC;
    desc.owner_stmt = &stmt;
    // Record numbers start at 1, so a fresh fixture reads the first message.
    env.DiagRecNo = conn.DiagRecNo = stmt.DiagRecNo = desc.DiagRecNo = 1;
  }
  ~Fixture() {
    ErrMsgListFree(&env.msgs);
    ErrMsgListFree(&conn.msgs);
    ErrMsgListFree(&stmt.msgs);
  }
};

struct Record {
  int16_t rc;
  std::string state, text;
  int32_t native, len;
};

// Runs one statement read and gathers its outputs. buflen is what the builder is told; the buffer
// behind it has 1024 bytes, so a larger value must not be passed.
Record stmt_record(Fixture &f, int32_t buflen = 512, int mode = ERRREC_RECORD) {
  char state[6] = "?????";
  char text[1024];
  // With no terminator in the fill, the text read back ends where the builder ended it.
  std::memset(text, 'x', sizeof text);
  Record r{};
  r.rc = GetErrorRecord(nullptr, nullptr, &f.stmt, nullptr, state, &r.native, text, buflen, &r.len,
                        mode);
  r.state = state;
  // With length 0 nothing is written, so text has no terminator and must not be read as a string.
  r.text = buflen > 0 ? text : "";
  return r;
}

TEST(ErrorCodeTable, RowsAndReservedCodes) {
  struct Row {
    int code;
    const char *state, *text;
  } rows[] = {{1, "IM001", "Driver does not support this function"},
              {16, "S1001", "Memory allocation failure"},
              {22, "S1010", "Function sequence error"},
              {43, "S1C00", "Driver not capable"},
              {170, "IM932", "Enlistment in DTC transaction failed "},
              {155, "S1007", "Associated statement is not prepared"},
              {173, "S1105", "Invalid parameter type"},
              {184, "IM501", "Failover aborted."}};
  for (const Row &r : rows) {
    const ErrorCodeEntry *e = ErrorCodeLookup(r.code);
    ASSERT_NE(e, nullptr) << r.code;
    EXPECT_STREQ(e->sqlstate, r.state);
    EXPECT_STREQ(e->text, r.text);
  }
  // Gaps and codes such as 0 and -1 give a null pointer, so a caller must test the result before
  // it reads a state.
  for (int code : {0, 78, 154, 168, 182, 185, -1})
    EXPECT_EQ(ErrorCodeLookup(code), nullptr) << code;
  int defined = 0;
  for (int i = 1; i <= kErrorCodeMax; ++i) {
    if (!ErrorCodeTable[i].sqlstate) continue;
    ++defined;
    EXPECT_EQ(std::strlen(ErrorCodeTable[i].sqlstate), 5u) << i;
  }
  // With 173 "S1105" for a parameter type out of range and 155 "S1007" for
  // the IRD of a statement that is not prepared.
  EXPECT_EQ(defined, 167);
}

TEST(MapSqlStateV3, RulesInOrder) {
  // Exact matches must be tried before the prefixes: S1002 gives 07009, while S1C00 takes the
  // general S1 rule to HYC00. S0002 becomes 42S02 by its prefix S0, and a state that no rule
  // covers stays as it is, such as 08S01.
  const char *cases[][2] = {{"S1002", "07009"}, {"S1093", "07009"}, {"01S03", "01001"},
                            {"01S04", "01001"}, {"22003", "22003"}, {"22008", "22008"},
                            {"22005", "22018"}, {"24000", "24000"}, {"37000", "42000"},
                            {"70100", "HY018"}, {"S1000", "HY000"}, {"S1C00", "HYC00"},
                            {"S0002", "42S02"}, {"S0022", "42S22"}, {"42S02", "42S02"},
                            {"01004", "01004"}, {"IM001", "IM001"}, {"08S01", "08S01"}};
  for (auto &c : cases) {
    char s[6];
    std::memcpy(s, c[0], 6);
    MapSqlStateV3(s);
    EXPECT_STREQ(s, c[1]) << c[0];
  }
}

// The marker in a message carries its SQLSTATE, its keyword in either letter case. It is cut off
// with whatever follows it, leading blanks are dropped and the prefix is put in front. "bad
// thing[sqlstate:S1000]" thus gives "bad thing" after the prefix, with S1000 for ODBC 2 and HY000
// for ODBC 3; without a marker the state starts as S1000.
TEST(GetErrorRecord, MessageTextsAndTheirSqlstate) {
  struct Case {
    const char *text;
    int version;
    const char *state, *message;
  } cases[] = {
      {"[MySQL Server]no such table[SQLSTATE:42S02]", 2, "42S02",
       "[Brantlow][ODBC][MySQL Server]no such table"},
      {"[MySQL Server]no such table[SQLSTATE:42S02]", 3, "42S02",
       "[Brantlow][ODBC][MySQL Server]no such table"},
      {"bad thing[sqlstate:S1000]", 2, "S1000", "[Brantlow][ODBC]bad thing"},
      {"bad thing[sqlstate:S1000]", 3, "HY000", "[Brantlow][ODBC]bad thing"},
      {"   leading blanks", 2, "S1000", "[Brantlow][ODBC]leading blanks"},
      {"no marker", 3, "HY000", "[Brantlow][ODBC]no marker"},
      // The server echoes user text: only the last marker is the driver's.
      {"[MySQL Server]bad 'x[SQLSTATE:08S01]'[SQLSTATE:37000]", 3, "42000",
       "[Brantlow][ODBC][MySQL Server]bad 'x[SQLSTATE:08S01]'"},
      {"trailing[SQLSTATE:23000] more", 2, "23000", "[Brantlow][ODBC]trailing"},
      // A state the server sent is an ODBC 3 state already: no rule applies
      // to it, in either version; the driver's own states are still mapped.
      {"[MySQL Server]interrupted (1317)[SQLSTATE3:70100]", 3, "70100",
       "[Brantlow][ODBC][MySQL Server]interrupted (1317)"},
      {"[MySQL Server]interrupted (1317)[SQLSTATE3:70100]", 2, "70100",
       "[Brantlow][ODBC][MySQL Server]interrupted (1317)"},
      {"[MySQL Server]odd[sqlstate3:S1000]", 3, "S1000", "[Brantlow][ODBC][MySQL Server]odd"},
      {"[Driver]cancelled[SQLSTATE:70100]", 3, "HY018", "[Brantlow][ODBC][Driver]cancelled"},
      // The last marker counts, whichever form it has.
      {"[MySQL Server]x[SQLSTATE3:22003] y[SQLSTATE:37000]", 3, "42000",
       "[Brantlow][ODBC][MySQL Server]x[SQLSTATE3:22003] y"},
      {"[MySQL Server]x[SQLSTATE:37000] y[SQLSTATE3:37000]", 3, "37000",
       "[Brantlow][ODBC][MySQL Server]x[SQLSTATE:37000] y"},
  };
  for (const Case &c : cases) {
    // A new fixture is made for each case, since record mode leaves the message in the list and
    // the next read would find it again.
    Fixture f(c.version);
    ErrMsgAppend(&f.stmt.msgs, c.text, 1146);
    Record r = stmt_record(f);
    EXPECT_EQ(r.rc, SQL_SUCCESS) << c.text;
    EXPECT_EQ(r.state, c.state) << c.text;
    EXPECT_EQ(r.text, c.message) << c.text;
    EXPECT_EQ(r.len, int32_t(std::strlen(c.message)));
    EXPECT_EQ(r.native, 1146);
  }
}

// With no message queued, the record is built from the error word: the table gives state and text,
// the state is mapped for ODBC 3 and the native code is 0. A code with no row still yields a
// record, 78 becoming HY000 with the number in its text.
TEST(GetErrorRecord, ErrorWordRecords) {
  struct Case {
    int32_t code;
    int version;
    const char *state, *message;
  } cases[] = {
      {22, 2, "S1010", "[Brantlow][ODBC][Driver]Function sequence error"},
      {22, 3, "HY010", "[Brantlow][ODBC][Driver]Function sequence error"},
      {185, 2, "S1000",
       "[Brantlow][ODBC][Driver]Undefined errorcode (185).\nPlease install a newer client."},
      {78, 3, "HY000",
       "[Brantlow][ODBC][Driver]Undefined errorcode (78).\nPlease install a newer client."},
      {183, 3, "IM500", "[Brantlow][ODBC][Driver]Failover completed."},
  };
  for (const Case &c : cases) {
    Fixture f(c.version);
    f.stmt.error = c.code;
    Record r = stmt_record(f);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.state, c.state) << c.code;
    EXPECT_EQ(r.text, c.message);
    EXPECT_EQ(r.native, 0);
    EXPECT_EQ(f.stmt.error, c.code) << "record mode keeps the error word";
  }
}

// The outputs are written even when there is no record: the helper filled them with question marks
// and x, and they come back as 00000 and an empty text.
TEST(GetErrorRecord, NoRecord) {
  Fixture f(3);
  Record r = stmt_record(f);
  EXPECT_EQ(r.rc, SQL_NO_DATA);
  EXPECT_EQ(r.state, "00000");
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.len, 0);
}

// The terminator needs a byte of its own, so the 40 characters are cut to 39 at a length of 40 and
// first fit at 41. A length of 1 takes the terminator alone, which still counts as a cut.
TEST(GetErrorRecord, TruncationLengths) {
  // "[Brantlow][ODBC]" (16) + 24 characters = 40.
  const char *text = "abcdefghijklmnopqrstuvwx";
  struct Case {
    int32_t buflen;
    int16_t rc;
    size_t written;
  } cases[] = {{10, SQL_SUCCESS_WITH_INFO, 9},
               {40, SQL_SUCCESS_WITH_INFO, 39},
               {41, SQL_SUCCESS, 40},
               {1, SQL_SUCCESS_WITH_INFO, 0}};
  for (const Case &c : cases) {
    Fixture f(2);
    ErrMsgAppend(&f.stmt.msgs, text, 0);
    Record r = stmt_record(f, c.buflen);
    EXPECT_EQ(r.rc, c.rc) << c.buflen;
    EXPECT_EQ(r.len, 40) << "full length also after a cut";
    EXPECT_EQ(r.text.size(), c.written) << c.buflen;
    EXPECT_EQ(r.text, std::string("[Brantlow][ODBC]abcdefghijklmnopqrstuvwx").substr(0, c.written));
  }
  // Buffer length 0 writes nothing; a null buffer reports the length.
  Fixture f(2);
  ErrMsgAppend(&f.stmt.msgs, text, 0);
  char buf[4] = "zz";
  int32_t len = 0;
  EXPECT_EQ(GetErrorRecord(nullptr, nullptr, &f.stmt, nullptr, nullptr, nullptr, buf, 0, &len,
                           ERRREC_RECORD),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "zz");
  // A null buffer is treated as a cut, so a caller can ask for the length first and then allocate
  // 41 bytes.
  EXPECT_EQ(GetErrorRecord(nullptr, nullptr, &f.stmt, nullptr, nullptr, nullptr, nullptr, 5, &len,
                           ERRREC_RECORD),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, 40);
}

// Messages are delivered before the error word, and the first read already clears that word. Two
// messages and code 22 therefore give two records and then SQL_NO_DATA; no record for 22 follows.
TEST(GetErrorRecord, PopModeConsumesMessagesThenTheWordIsGone) {
  Fixture f(2);
  ErrMsgAppend(&f.conn.msgs, "first", 1);
  ErrMsgAppend(&f.conn.msgs, "second", 2);
  f.conn.error = 22;
  char text[100];
  char state[6];
  int32_t native = -1, len = 0;
  ASSERT_EQ(GetErrorRecord(nullptr, &f.conn, nullptr, nullptr, state, &native, text, 100, &len,
                           ERRREC_POP),
            SQL_SUCCESS);
  EXPECT_STREQ(text, "[Brantlow][ODBC]first");
  EXPECT_EQ(native, 1);
  EXPECT_EQ(f.conn.error, 0) << "pop mode clears the error word";
  ASSERT_EQ(GetErrorRecord(nullptr, &f.conn, nullptr, nullptr, state, &native, text, 100, &len,
                           ERRREC_POP),
            SQL_SUCCESS);
  EXPECT_STREQ(text, "[Brantlow][ODBC]second");
  EXPECT_EQ(GetErrorRecord(nullptr, &f.conn, nullptr, nullptr, state, &native, text, 100, &len,
                           ERRREC_POP),
            SQL_NO_DATA);
  EXPECT_STREQ(state, "00000");
}

TEST(GetErrorRecord, RecordModeReadsTheNumberedMessage) {
  Fixture f(3);
  ErrMsgAppend(&f.stmt.msgs, "one[SQLSTATE:01000]", 0);
  ErrMsgAppend(&f.stmt.msgs, "two[SQLSTATE:S1T00]", 0);
  // DiagRecNo selects the message in record mode; the caller has to advance it, as the second read
  // below shows by returning the same text.
  f.stmt.DiagRecNo = 2;
  Record r = stmt_record(f);
  EXPECT_EQ(r.text, "[Brantlow][ODBC]two");
  EXPECT_EQ(r.state, "HYT00");
  r = stmt_record(f);
  EXPECT_EQ(r.text, "[Brantlow][ODBC]two") << "record mode leaves the list alone";
  EXPECT_EQ(ErrMsgCount(f.stmt.msgs), 2);
}

TEST(GetErrorRecord, DescriptorReadsItsWordInEveryMode) {
  for (int version : {2, 3}) {
    Fixture f(version);
    f.desc.error = 26;
    char state[6];
    // Pop mode clears the word of a connection but not that of a descriptor, so both modes give
    // the same record and 26 remains.
    for (int mode : {ERRREC_POP, ERRREC_RECORD}) {
      EXPECT_EQ(GetErrorRecord(nullptr, nullptr, nullptr, &f.desc, state, nullptr, nullptr, 0,
                               nullptr, mode),
                SQL_SUCCESS_WITH_INFO);
      EXPECT_STREQ(state, version == 3 ? "HY091" : "S1091");
      EXPECT_EQ(f.desc.error, 26);
    }
  }
  // A descriptor with no owner counts as ODBC 3.
  Descr lone{};
  // A zeroed descriptor has no statement to lead to an environment, so the S1010 of code 22 comes
  // out mapped.
  lone.error = 22;
  char state[6];
  GetErrorRecord(nullptr, nullptr, nullptr, &lone, state, nullptr, nullptr, 0, nullptr,
                 ERRREC_RECORD);
  EXPECT_STREQ(state, "HY010");
}

TEST(ErrMsgList, NullTextsOfAnAgentSetAreSkipped) {
  ErrMsg *head = nullptr;
  char a[] = "a", c[] = "c";
  char *texts[] = {a, nullptr, c};
  // The result is the number of messages added, 2 of 3, and they are numbered without a gap: "c"
  // is the second.
  EXPECT_EQ(ErrMsgAppendTexts(&head, texts, 3, 77), 2);
  int32_t native = 0;
  EXPECT_STREQ(ErrMsgGetNth(head, 2, &native), "c");
  EXPECT_EQ(native, 77);
  EXPECT_EQ(DiagRecCount(head), 2);
  ErrMsgListFree(&head);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(DiagRecCount(head), 1) << "room for the error-word record";
  EXPECT_EQ(ErrMsgGetNth(nullptr, 1, nullptr), nullptr);
}

// Each text of an agent set keeps its own native code, row and column,
// also past a null text (the details stay aligned with the texts).
TEST(ErrMsgList, AnAgentSetsDetailsGoWithTheirTexts) {
  ErrMsg *head = nullptr;
  char a[] = "01S01", c[] = "23000", d[] = "HY000";
  char *texts[] = {a, nullptr, c, d};
  // Entry i belongs to texts[i]. The nines stand beside the null text and must not show up; a
  // shift by one would give them to "23000".
  const DRV_ErrorDetail details[] = {{0, 2, -1}, {9, 9, 9}, {1062, 2, 0}, {1205, 3, 0}};
  // The 5 is the native code passed for the whole set; the details override it, so none of the
  // rows below has it.
  EXPECT_EQ(ErrMsgAppendTexts(&head, texts, 4, 5, details), 3);
  struct {
    const char *text;
    int32_t native;
    int64_t row;
    int32_t column;
  } want[] = {{"01S01", 0, 2, -1}, {"23000", 1062, 2, 0}, {"HY000", 1205, 3, 0}};
  for (int n = 1; n <= 3; ++n) {
    const ErrMsg *m = ErrMsgNth(head, n);
    ASSERT_NE(m, nullptr) << n;
    EXPECT_STREQ(m->text, want[n - 1].text);
    EXPECT_EQ(m->native, want[n - 1].native) << n;
    EXPECT_EQ(m->row, want[n - 1].row) << n;
    EXPECT_EQ(m->column, want[n - 1].column) << n;
  }
  EXPECT_EQ(ErrMsgNth(head, 4), nullptr);
  ErrMsgListFree(&head);
}

TEST(FindFailoverText, FirstMatchingMessage) {
  ErrMsg *head = nullptr;
  EXPECT_EQ(FindFailoverText(head), 0);
  ErrMsgAppend(&head, "nothing here", 0);
  EXPECT_EQ(FindFailoverText(head), 0);
  // The phrase may stand anywhere in a message, and a first message without it does not end the
  // search.
  ErrMsgAppend(&head, "x Failover aborted. y", 0);
  EXPECT_EQ(FindFailoverText(head), E_FAILOVER_ABORTED);
  ErrMsg *both = nullptr;
  ErrMsgAppend(&both, "Failover aborted. then Failover completed.", 0);
  // The order of the tests decides, not the position in the text, where the aborted phrase comes
  // first.
  EXPECT_EQ(FindFailoverText(both), E_FAILOVER_DONE) << "completed is tested first";
  ErrMsg *lower = nullptr;
  ErrMsgAppend(&lower, "failover completed.", 0);
  EXPECT_EQ(FindFailoverText(lower), 0) << "case-sensitive";
  ErrMsgListFree(&head);
  ErrMsgListFree(&both);
  ErrMsgListFree(&lower);
}

}  // namespace
