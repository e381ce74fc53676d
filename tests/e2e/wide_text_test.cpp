// UTF-16 that is not well-formed (a surrogate that is not half of a pair)
// through unixODBC: the driver refuses it with 22018 wherever it takes
// 16-bit text, never sending the server a lone surrogate, which no UTF-8
// can carry. The W entry points of the Unicode library (statement text,
// names, connect strings, connection and descriptor texts), and W parameter
// data of both libraries in both prepare modes, bound and sent at
// execution. Well-formed pairs, also split between two pieces, arrive
// whole.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "diag.h"
#include "odbc_env.h"
#include "server_sql.h"
#include "session.h"

namespace {

using kortest::DriverLib;
using kortest::state_of;

using U16 = std::vector<SQLWCHAR>;

// ASCII text with the given units spliced in at '#', terminated.
U16 Wide(const std::string &ascii, const U16 &splice = {}) {
  U16 w;
  for (char c : ascii) {
    if (c == '#')
      w.insert(w.end(), splice.begin(), splice.end());
    else
      w.push_back(SQLWCHAR(static_cast<unsigned char>(c)));
  }
  w.push_back(0);
  return w;
}

const U16 kLoneHigh = {0xD83D};
const U16 kLoneLow = {0xDE00};
const U16 kPair = {0xD83D, 0xDE00};  // U+1F600

// The first column of the statement's first row as 16-bit units.
U16 FirstValue(SQLHSTMT s) {
  U16 out;
  if (SQLFetch(s) != SQL_SUCCESS) return {0xFFFF};
  SQLWCHAR buf[64] = {};
  SQLLEN len = 0;
  if (SQLGetData(s, 1, SQL_C_WCHAR, buf, sizeof buf, &len) != SQL_SUCCESS || len < 0)
    return {0xFFFE};
  out.assign(buf, buf + len / SQLLEN(sizeof(SQLWCHAR)));
  return out;
}

class WideEntryPoints : public ::testing::TestWithParam<DriverLib> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override { ASSERT_EQ(db_.Open(GetParam()), ""); }
  kortest::Session db_;
};

// Every W argument the driver converts is checked: the call fails with
// 22018 on its handle and nothing reaches the server; the handle serves
// the next call.
TEST_P(WideEntryPoints, LoneSurrogatesAreRefusedWith22018) {
  SQLHSTMT s = db_.stmt;
  SQLHDBC c = db_.dbc;
  struct Case {
    const char *what;
    SQLSMALLINT type;  // of the handle that carries the diagnostic
    std::function<SQLHANDLE()> handle;
    std::function<SQLRETURN()> call;
  };
  const auto stmt = [s] { return SQLHANDLE(s); };
  const auto dbc = [c] { return SQLHANDLE(c); };
  U16 a = Wide("SELECT '#'", kLoneHigh), b = Wide("SELECT 'x#y'", kLoneLow),
      d = Wide("SELECT ? /* # */", {0xDBFF, 0x41}), name = Wide("cur#", kLoneLow),
      table = Wide("t#", kLoneHigh), native = Wide("SELECT '#'", {0xDC00, 0xD800}),
      catalog = Wide("kortest#", kLoneHigh), param = Wide("p#", kLoneHigh),
      conn = Wide(kortest::connect_string(GetParam(), "") + ";APP=#", kLoneLow);
  std::vector<Case> cases = {
      {"SQLExecDirectW, high surrogate", SQL_HANDLE_STMT, stmt,
       [&] { return SQLExecDirectW(s, a.data(), SQL_NTS); }},
      {"SQLExecDirectW, low surrogate, counted", SQL_HANDLE_STMT, stmt,
       [&] { return SQLExecDirectW(s, b.data(), SQLINTEGER(b.size() - 1)); }},
      {"SQLPrepareW", SQL_HANDLE_STMT, stmt, [&] { return SQLPrepareW(s, d.data(), SQL_NTS); }},
      {"SQLSetCursorNameW", SQL_HANDLE_STMT, stmt,
       [&] { return SQLSetCursorNameW(s, name.data(), SQL_NTS); }},
      {"SQLTablesW", SQL_HANDLE_STMT, stmt,
       [&] { return SQLTablesW(s, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0); }},
      {"SQLColumnsW", SQL_HANDLE_STMT, stmt,
       [&] { return SQLColumnsW(s, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0); }},
      {"SQLNativeSqlW", SQL_HANDLE_DBC, dbc,
       [&] {
         SQLWCHAR out[64];
         SQLINTEGER len = 0;
         return SQLNativeSqlW(c, native.data(), SQL_NTS, out, 64, &len);
       }},
      {"SQLSetConnectAttrW current catalog", SQL_HANDLE_DBC, dbc,
       [&] { return SQLSetConnectAttrW(c, SQL_ATTR_CURRENT_CATALOG, catalog.data(), SQL_NTS); }},
      {"SQLSetDescFieldW name", SQL_HANDLE_DESC,
       [s] {
         SQLHDESC ipd = nullptr;
         SQLGetStmtAttr(s, SQL_ATTR_IMP_PARAM_DESC, &ipd, SQL_IS_POINTER, nullptr);
         return SQLHANDLE(ipd);
       },
       [&] {
         SQLHDESC ipd = nullptr;
         SQLGetStmtAttr(s, SQL_ATTR_IMP_PARAM_DESC, &ipd, SQL_IS_POINTER, nullptr);
         return SQLSetDescFieldW(ipd, 1, SQL_DESC_NAME, param.data(), SQL_NTS);
       }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.call(), SQL_ERROR);
    EXPECT_EQ(state_of(k.type, k.handle()), "22018");
    SQLFreeStmt(s, SQL_CLOSE);
  }
  // The current database is still the one connected to.
  EXPECT_EQ(db_.Value("SELECT DATABASE()"), "kortest");

  // A connect string: refused before the driver connects.
  SQLHDBC other = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, db_.env, &other), SQL_SUCCESS);
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLDriverConnectW(other, nullptr, conn.data(), SQL_NTS, nullptr, 0, &len,
                              SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  EXPECT_EQ(state_of(SQL_HANDLE_DBC, other), "22018");
  SQLFreeHandle(SQL_HANDLE_DBC, other);

  // Well-formed pairs pass, and come back as they went.
  U16 ok = Wide("SELECT '#'", kPair);
  ASSERT_EQ(SQLExecDirectW(s, ok.data(), SQL_NTS), SQL_SUCCESS) << db_.Diag();
  EXPECT_EQ(FirstValue(s), kPair);
  SQLFreeStmt(s, SQL_CLOSE);
}

// Only the Unicode library has W entry points of its own.
INSTANTIATE_TEST_SUITE_P(UnicodeLibrary, WideEntryPoints,
                         ::testing::ValuesIn(kortest::drivers_of(true)), kortest::ParamName());

using Mode = kortest::ProtocolMode;
const Mode kModes[] = {{"prepared", ""}, {"text", "PREPAREMODE=None"}};

class WideParameters : public ::testing::TestWithParam<kortest::LibMode> {
 protected:
  static void SetUpTestSuite() { kortest::setup_odbc_config(); }
  void SetUp() override {
    ASSERT_EQ(db_.Open(std::get<0>(GetParam()), std::get<1>(GetParam()).extra), "");
    ASSERT_EQ(SQLPrepare(db_.stmt, (SQLCHAR *)"SELECT ?", SQL_NTS), SQL_SUCCESS) << db_.Diag();
  }
  bool Unicode() const { return std::get<0>(GetParam()).unicode; }
  kortest::Session db_;
};

// SQL_C_WCHAR values, bound whole: a lone surrogate anywhere is 22018 at
// execution; a pair is a character.
TEST_P(WideParameters, BoundValuesMustBeWellFormed) {
  SQLHSTMT s = db_.stmt;
  const struct {
    const char *what;
    U16 value;
    bool ok;
  } cases[] = {
      {"lone high at the end", Wide("ab#", kLoneHigh), false},
      {"lone low first", Wide("#ab", kLoneLow), false},
      {"high before a letter", Wide("a#b", {0xD800, 0x41}), false},
      {"two highs and a low", Wide("#", {0xD83D, 0xD83D, 0xDE00}), false},
      {"a pair", Wide("a#b", kPair), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    U16 v = c.value;
    SQLLEN ind = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, v.data(),
                               SQLLEN(v.size() * sizeof(SQLWCHAR)), &ind),
              SQL_SUCCESS);
    SQLRETURN rc = SQLExecute(s);
    if (c.ok) {
      ASSERT_EQ(rc, SQL_SUCCESS) << db_.Diag();
      // The ANSI library sends the text in its own character set; the
      // Unicode library's round trip is exact.
      if (Unicode()) {
        EXPECT_EQ(FirstValue(s), U16(v.begin(), v.end() - 1));
      }
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(db_.State(), "22018");
    }
    SQLFreeStmt(s, SQL_CLOSE);
  }
}

// Sent at execution: the pieces are one value, checked whole. A pair split
// between two pieces is a character; a value ending in half a pair is
// 22018 at the SQLParamData that executes.
TEST_P(WideParameters, ValuesSentAtExecutionAreCheckedWhole) {
  SQLHSTMT s = db_.stmt;
  const struct {
    const char *what;
    std::vector<U16> pieces;
    bool ok;
  } cases[] = {
      {"a pair split between pieces", {{0x61, 0xD83D}, {0xDE00, 0x62}}, true},
      {"a high surrogate last", {{0x61, 0x62}, {0x63, 0xD83D}}, false},
      {"a low surrogate first", {{0xDE00, 0x61}, {0x62}}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SQLLEN ind = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0,
                               reinterpret_cast<SQLPOINTER>(1), 0, &ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s, &token), SQL_NEED_DATA);
    U16 whole;
    for (const U16 &p : c.pieces) {
      U16 piece = p;
      whole.insert(whole.end(), p.begin(), p.end());
      ASSERT_EQ(SQLPutData(s, piece.data(), SQLLEN(piece.size() * sizeof(SQLWCHAR))), SQL_SUCCESS);
    }
    SQLRETURN rc = SQLParamData(s, &token);
    if (c.ok) {
      ASSERT_EQ(rc, SQL_SUCCESS) << db_.Diag();
      if (Unicode()) {
        EXPECT_EQ(FirstValue(s), whole);
      }
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(db_.State(), "22018");
    }
    SQLFreeStmt(s, SQL_CLOSE);
  }
}

// 16-bit text comes in whole units: an octet length that is odd would cut
// the last one in two (HY090), bound or sent at execution, where the
// pieces make one value and only its whole length counts.
TEST_P(WideParameters, AnOddOctetLengthIsRefused) {
  SQLHSTMT s = db_.stmt;
  U16 ab = Wide("ab");
  for (SQLLEN len : {SQLLEN(3), SQLLEN(1), SQLLEN(4)}) {
    SCOPED_TRACE(len);
    SQLLEN ind = len;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, ab.data(),
                               0, &ind),
              SQL_SUCCESS);
    SQLRETURN rc = SQLExecute(s);
    if (len % 2 == 0) {
      ASSERT_EQ(rc, SQL_SUCCESS) << db_.Diag();
      EXPECT_EQ(FirstValue(s), U16({'a', 'b'}));
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(db_.State(), "HY090");
    }
    SQLFreeStmt(s, SQL_CLOSE);
  }
  const struct {
    std::vector<SQLLEN> pieces;  // octets of "ab" taken in turn
    bool ok;
  } sent[] = {{{3, 1}, true}, {{2, 1}, false}, {{1}, false}};
  for (const auto &c : sent) {
    SCOPED_TRACE(testing::Message() << c.pieces.size() << " pieces, the first of " << c.pieces[0]);
    SQLLEN ind = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0,
                               reinterpret_cast<SQLPOINTER>(1), 0, &ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(s, &token), SQL_NEED_DATA);
    const char *at = reinterpret_cast<const char *>(ab.data());
    for (SQLLEN n : c.pieces) {
      ASSERT_EQ(SQLPutData(s, const_cast<char *>(at), n), SQL_SUCCESS);
      at += n;
    }
    SQLRETURN rc = SQLParamData(s, &token);
    if (c.ok) {
      ASSERT_EQ(rc, SQL_SUCCESS) << db_.Diag();
      EXPECT_EQ(FirstValue(s), U16({'a', 'b'}));
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(db_.State(), "HY090");
    }
    SQLFreeStmt(s, SQL_CLOSE);
  }
}

// SQL_C_CHAR data is text in the application's code page, UTF-8 here. The
// Unicode library converts it for the server: bytes that are no UTF-8 (a
// byte that starts nothing, a sequence cut short, an overlong form, an
// encoded surrogate, a code above U+10FFFF) are 22018 and nothing is sent,
// bound or sent at execution (pieces make one value: a character may be
// split between two). The ANSI library sends its text to a session of the
// code page's own character set as it stands; the server judges it.
TEST_P(WideParameters, NarrowTextMustBeUtf8InTheUnicodeLibrary) {
  const std::string t = "kortest.wt_utf8_" + std::get<0>(GetParam()).name + "_" +
                        std::get<1>(GetParam()).name + "_" + std::to_string(getpid());
  kortest::root_sql("DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
                    " (id INT, v VARCHAR(40) CHARACTER SET utf8mb4)");
  SQLHSTMT s = db_.stmt;
  ASSERT_EQ(SQLPrepare(s, (SQLCHAR *)("INSERT INTO " + t + " VALUES (?, ?)").c_str(), SQL_NTS),
            SQL_SUCCESS)
      << db_.Diag();
  const struct {
    const char *what;
    std::vector<std::string> pieces;  // one: bound whole; more: sent at execution
    bool utf8;
  } cases[] = {
      {"no UTF-8 at all", {"\xff\xfe"}, false},
      {"an encoded surrogate", {"a\xed\xa0\x80"}, false},
      {"a sequence cut short", {"ab\xc3"}, false},
      {"an overlong slash", {"\xc0\xaf"}, false},
      {"above U+10FFFF", {"\xf4\x90\x80\x80"}, false},
      {"a continuation byte alone",
       {"a\x80"
        "b"},
       false},
      {"two to four bytes",
       {"Gr\xc3\xb6\xc3\x9f"
        "e \xe2\x82\xac \xf0\x9f\x98\x80"},
       true},
      {"a character split between pieces",
       {"Gr\xc3",
        "\xb6\xc3\x9f"
        "e"},
       true},
      {"no UTF-8 in the last piece", {"ab", "\xff"}, false},
  };
  SQLINTEGER id = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    ASSERT_EQ(
        SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
        SQL_SUCCESS);
    std::string whole;
    for (const std::string &p : c.pieces) whole += p;
    std::string bound = whole;
    SQLLEN ind = c.pieces.size() == 1 ? SQL_NTS : SQL_DATA_AT_EXEC;
    ASSERT_EQ(
        SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, &bound[0], 0, &ind),
        SQL_SUCCESS);
    SQLRETURN rc = SQLExecute(s);
    if (c.pieces.size() > 1) {
      ASSERT_EQ(rc, SQL_NEED_DATA) << db_.Diag();
      SQLPOINTER token = nullptr;
      ASSERT_EQ(SQLParamData(s, &token), SQL_NEED_DATA);
      for (const std::string &p : c.pieces) {
        std::string piece = p;
        ASSERT_EQ(SQLPutData(s, &piece[0], SQLLEN(piece.size())), SQL_SUCCESS);
      }
      rc = SQLParamData(s, &token);
    }
    const std::string stored =
        db_.Value("SELECT COUNT(*) FROM " + t + " WHERE id = " + std::to_string(id));
    if (!Unicode()) {
      // Whatever the server made of it, the driver did not refuse it.
      EXPECT_NE(db_.State(), "22018");
      continue;
    }
    if (c.utf8) {
      ASSERT_EQ(rc, SQL_SUCCESS) << db_.Diag();
      EXPECT_EQ(stored, "1");
      std::string hex;
      for (unsigned char ch : whole) {
        hex += "0123456789ABCDEF"[ch >> 4];
        hex += "0123456789ABCDEF"[ch & 15];
      }
      EXPECT_EQ(db_.Value("SELECT HEX(v) FROM " + t + " WHERE id = " + std::to_string(id)), hex);
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(db_.State(), "22018");
      EXPECT_EQ(stored, "0");
    }
  }
  kortest::root_sql("DROP TABLE IF EXISTS " + t);
}

INSTANTIATE_TEST_SUITE_P(BothLibrariesBothModes, WideParameters,
                         ::testing::Combine(::testing::ValuesIn(kortest::drivers()),
                                            ::testing::ValuesIn(kModes)),
                         kortest::ParamName());

}  // namespace
