// The protocol client against the real test server: logins (native, wrong
// password, database, old password, authentication switch), every column
// type through text rows and prepared-statement binary rows, parameters of
// every cell type, several results of a CALL, draining, and reconnecting.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "drv_mys/myint.h"
#include "odbc_env.h"
#include "platform/winsock.h"
#include "platform/wintypes.h"
#include "util/dataset.h"

namespace {

// An owned copy of one reported message. The strings are copied, so a test can still read them
// after the driver call that reported them has returned.
struct Msg {
  int code, syserr;
  std::string text, text2;
};
// The callback ignores which connection reported, so the messages of all connections in a test
// gather here in order. A test clears the list before a step whose message it checks, otherwise
// back() could show an older one.
std::vector<Msg> g_msgs;

// Records one message. A null text is stored as an empty string, because building a std::string
// from a null pointer is undefined.
int capture(io_conn *, int, int code, int syserr, const char *text, const char *text2) {
  g_msgs.push_back({code, syserr, text ? text : "", text2 ? text2 : ""});
  return 0;
}

// The server settings hold the port as text, while io_connect is given a 16-bit number.
uint16_t port() { return static_cast<uint16_t>(std::atoi(kortest::server().port.c_str())); }

// Gives each test a fresh connection object that is not yet logged in, so the login itself can be
// tested. The helpers take the connection as an argument because some tests use a second one.
class ProtoLive : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is global and outlives the fixture, so messages of an earlier test in the same
    // process must go.
    g_msgs.clear();
    io_set_msg_callback(capture);
    io_conn_new(&conn);
  }
  void TearDown() override {
    // The connection is freed while the callback is still installed, so a message reported during
    // the closing is still captured.
    io_conn_free(&conn);
    io_set_msg_callback(nullptr);
  }
  // Only a null db selects the test server's default database. An empty string is passed on as it
  // is, which the tests use for accounts they created without granting them any rights.
  int open(io_conn *c, const std::string &user, const std::string &pw, const char *db = nullptr) {
    const auto &s = kortest::server();
    return io_connect(c, s.host.c_str(), port(), db ? db : s.database.c_str(), user.c_str(),
                      pw.c_str());
  }
  int open_default(io_conn *c) {
    return open(c, kortest::server().user, kortest::server().password);
  }
  // Runs statements that return no rows on the connection.
  void exec(io_conn *c, const std::string &sql) {
    // A fatal assertion in this helper ends only the helper, not the calling test, and googletest
    // allows it only in a function that returns void.
    ASSERT_EQ(io_exec_sql(c, sql.c_str()), 0)
        << sql << ": " << (g_msgs.empty() ? "" : g_msgs.back().text);
    // The reply must be read to its end before the next command can use the connection.
    ASSERT_EQ(io_skip_result(c), 0);
  }
  // Runs a query and returns its first row as texts ("NULL" for NULL).
  std::vector<std::string> row(io_conn *c, const std::string &sql) {
    // On any failure the result stays empty. Callers that read it with at(0) then get an
    // exception, which googletest reports as a failed test, instead of an access past the end.
    std::vector<std::string> out;
    if (io_exec_sql(c, sql.c_str()) != 0) return out;
    Dataset ds{};
    // The dataset has room for one row and takes its column layout from the result that is now
    // open on the connection.
    if (ds_from_coldescs(c->coldescs, static_cast<uint16_t>(c->ncols), 1, &ds) != 0) return out;
    if (io_fetch_row(c, &ds, 0) == 0) {
      for (int i = 0; i < ds.columns; ++i) out.push_back(cell_text(ds, i, 0));
    }
    // Reads what is left after the first row, including the end of the result, so that the
    // connection can take another command.
    io_skip_result(c);
    ds_release(&ds);
    return out;
  }
  // Turns one cell into text, so that values of different C types can be compared with plain
  // string literals. The column type alone decides how the bytes are read.
  static std::string cell_text(const Dataset &ds, int col, int r) {
    const DsColumn &c = ds.column[col];
    // NULL is known only from the indicator, so it is tested before the cell contents are looked
    // at.
    if (c.indicators[r] == DS_NULL_IND) return "NULL";
    const char *cell = ds_cell(&c, r);
    char buf[64];
    switch (c.type) {
      case DS_LONGCHAR:
      case DS_LONGBINARY: {
        // A long cell holds a length and a pointer, not the value itself. The string is built from
        // the length, so zero bytes inside a value are kept.
        DsLongCell l = ds_long_get(cell);
        return std::string(static_cast<const char *>(l.value), static_cast<size_t>(l.length));
      }
      // The cast makes to_string print a number with the right sign: the byte 0x80 gives -128 here
      // and 128 in the unsigned case below.
      case DS_TINYINT: return std::to_string(static_cast<int8_t>(cell[0]));
      case DS_UTINYINT: return std::to_string(static_cast<uint8_t>(cell[0]));
      case DS_BIT: return std::to_string(static_cast<uint8_t>(cell[0]));
      case DS_SMALLINT: {
        int16_t v;
        // The value is copied out with memcpy, so the cell need not be aligned for its type. The
        // wider types below do the same.
        std::memcpy(&v, cell, 2);
        return std::to_string(v);
      }
      case DS_USMALLINT: {
        uint16_t v;
        std::memcpy(&v, cell, 2);
        return std::to_string(v);
      }
      case DS_INTEGER: {
        int32_t v;
        std::memcpy(&v, cell, 4);
        return std::to_string(v);
      }
      case DS_UINTEGER: {
        uint32_t v;
        std::memcpy(&v, cell, 4);
        return std::to_string(v);
      }
      case DS_REAL: {
        float v;
        std::memcpy(&v, cell, 4);
        // %g prints up to six significant digits and drops trailing zeros, so 1.5 and 2.25 come
        // out exactly as the tests write them.
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
      }
      case DS_DOUBLE: {
        double v;
        std::memcpy(&v, cell, 8);
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
      }
      case DS_DATE: {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, cell, sizeof d);
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
        return buf;
      }
      case DS_TIME: {
        SQL_TIME_STRUCT t;
        std::memcpy(&t, cell, sizeof t);
        std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", t.hour, t.minute, t.second);
        return buf;
      }
      case DS_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t;
        std::memcpy(&t, cell, sizeof t);
        // The fraction counts nanoseconds and is padded to nine digits: .123456 seconds is
        // 123456000, and .000250 is 250000, printed as 000250000.
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day,
                      t.hour, t.minute, t.second, t.fraction);
        return buf;
      }
      case DS_LONGWCHAR: {
        DsLongCell l = ds_long_get(cell);
        std::string s;
        const SQLWCHAR *w = static_cast<const SQLWCHAR *>(l.value);
        // The length of a wide cell counts 16-bit units, not bytes. Units outside ASCII become a
        // question mark, so a test of such characters has to look at the units themselves.
        for (int i = 0; i < l.length; ++i) s.push_back(w[i] < 128 ? static_cast<char>(w[i]) : '?');
        return s;
      }
      // A type without a case gives a text that none of the tests expect, so an unexpected column
      // type shows up as a mismatch.
      default: return "?";
    }
  }
  io_conn conn;
};

// The table of every column type, with a row of values, a row of NULLs
// and a row of zero dates and limits.
// (Each test uses its own table: tests may run in parallel.)
const char *kTypesTable =
    "create or replace table %s ("
    " id int primary key, ti tinyint, tiu tinyint unsigned, si smallint, siu smallint unsigned,"
    " mi mediumint, i int, iu int unsigned, bi bigint, biu bigint unsigned,"
    " f float, d double, dec1 decimal(10,2), dt date, tm time, tm3 time(3), dtt datetime(6),"
    " ts timestamp(6) null default null, y year, c char(4), vc varchar(20), tx text, bl blob,"
    " vb varbinary(10), bt bit(1), b8 bit(8), e enum('a','b'), st set('x','y'), g geometry,"
    " js json)";
// The values stand in the column order of the table, since the insert names no columns. The hex
// literals for bl and vb spell the characters 0xABC and 0xAB, so the stored bytes themselves look
// like a hex literal.
const char *kTypesRows =
    "insert into %s values"
    " (1, -128, 255, -32768, 65535, -8388608, -2147483648, 4294967295, -9223372036854775808,"
    "  18446744073709551615, 1.5, 2.25, -12345678.90, '2007-03-04', '838:59:59', '-12:30:01.250',"
    "  '2007-03-04 05:06:07.123456', '2007-03-04 05:06:07.000250', 2024, 'ab', 'héllo',"
    "  'text', 0x3078414243, 0x30784142, b'1', b'10100101', 'b', 'x,y', ST_GeomFromText('POINT(1 "
    "2)'),"
    "  '{\"k\": 1}'),"
    " (2, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null,"
    "  null, null, null, null, null, null, null, null, null, null, null, null, null, null),"
    " (3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0000-00-00', '00:00:00', '00:00:00', "
    "  '0000-00-00 00:00:00', null, 0, '', '', '', '', '', b'0', b'0', 'a', '', null, null)";

// The format must hold exactly one %s, for the table name, and the finished text must stay below
// 4096 bytes, because snprintf cuts off what does not fit.
std::string fill(const char *format, const char *table) {
  char buf[4096];
  std::snprintf(buf, sizeof buf, format, table);
  return buf;
}

}  // namespace

TEST_F(ProtoLive, NativeLoginWithDatabase) {
  ASSERT_EQ(open_default(&conn), 0) << (g_msgs.empty() ? "" : g_msgs.back().text2);
  EXPECT_EQ(conn.version, 5005005);
  EXPECT_NE(conn.server_caps & CLIENT_SECURE_CONNECTION, 0);
  std::vector<std::string> r = row(&conn, "select database(), 1 + 1");
  ASSERT_EQ(r.size(), 2u);
  // The session's current database shows that the name given at login was really selected.
  EXPECT_EQ(r[0], kortest::server().database);
  EXPECT_EQ(r[1], "2");
  // row() has read the whole reply, so the connection must count as idle again.
  EXPECT_NE(conn.flags & IOF_IDLE, 0u);
}

TEST_F(ProtoLive, UnicodeConnectionGetsWideCharacterCells) {
  ASSERT_EQ(open_default(&conn), 0);
  exec(&conn, "set names utf8mb4");
  // Set before the select, because the column descriptions checked below are made when that result
  // is opened.
  conn.unicode = 1;
  exec(&conn, "create or replace table kor_uni (v varchar(10), b varbinary(10))");
  // The text is given as UTF-8 bytes. The binary column gets the two bytes of the accented letter,
  // so both columns hold the same character but only one may be converted.
  exec(&conn, "insert into kor_uni values (_utf8mb4'h\xc3\xa9llo \xe2\x82\xac', x'c3a9')");
  ASSERT_EQ(io_exec_sql(&conn, "select v, b from kor_uni"), 0);
  EXPECT_EQ(conn.coldescs[0].sql_type, SQL_WVARCHAR);
  EXPECT_EQ(conn.coldescs[0].ds_type, DS_LONGWCHAR);
  Dataset ds{};
  ASSERT_EQ(ds_from_coldescs(conn.coldescs, 2, 1, &ds), 0);
  ASSERT_EQ(io_fetch_row(&conn, &ds, 0), 0);
  DsLongCell w = ds_long_get(ds_cell(&ds.column[0], 0));
  // Seven units: five letters, a space and the euro sign. In UTF-8 the same text takes ten bytes,
  // so a length counted in bytes would fail here.
  ASSERT_EQ(w.length, 7);
  const SQLWCHAR *u = static_cast<const SQLWCHAR *>(w.value);
  EXPECT_EQ(u[1], 0xE9);
  EXPECT_EQ(u[6], 0x20AC);
  // A binary string keeps its bytes.
  EXPECT_EQ(cell_text(ds, 1, 0), "\xc3\xa9");
  // A return value of 2 means that there is no further row.
  EXPECT_EQ(io_fetch_row(&conn, &ds, 0), 2);
  ds_release(&ds);
}

TEST_F(ProtoLive, WrongPasswordAndUnknownDatabase) {
  EXPECT_EQ(open(&conn, kortest::server().user, "wrong"), 1);
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_EQ(g_msgs.back().code, 1045);
  // rfind with start position 0 can match only at the beginning, so this tests that the text
  // starts with the SQLSTATE.
  EXPECT_EQ(g_msgs.back().text.rfind("#28000", 0), 0u);
  // A refused login must leave the object unconnected. The same object is then used for the second
  // attempt.
  EXPECT_EQ(conn.flags & IOF_CONNECTED, 0u);
  g_msgs.clear();
  EXPECT_EQ(open(&conn, kortest::server().user, kortest::server().password, "no_such_db_kor"), 1);
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_EQ(g_msgs.back().code, 1049);
}

TEST_F(ProtoLive, OldPasswordAndAuthenticationSwitchLogins) {
  ASSERT_EQ(open_default(&conn), 0);
  // Lets accounts with the old password format log in. It is a setting of the whole server, not of
  // this session, and the end of the test sets it to 1.
  exec(&conn, "set global secure_auth=0");
  // The server picks an account by user name and client host. With the same account under all
  // three hosts, the test does not depend on how the server sees the client's address.
  for (const char *host : {"127.0.0.1", "localhost", "%"}) {
    // An account left by an earlier run would make the create fail.
    exec(&conn, std::string("drop user if exists 'kor_old'@'") + host + "'");
    exec(&conn, std::string("create user 'kor_old'@'") + host +
                    "' identified via mysql_old_password using password('old-pw')");
  }
  io_conn other;
  io_conn_new(&other);
  EXPECT_EQ(open(&other, "kor_old", "old-pw", ""), 0)
      << (g_msgs.empty() ? "" : g_msgs.back().text + " / " + g_msgs.back().text2);
  EXPECT_EQ(row(&other, "select current_user()").size(), 1u);
  io_conn_free(&other);
  g_msgs.clear();
  // The object is used again after io_conn_free without another io_conn_new, so the test relies on
  // a freed connection being able to connect again.
  EXPECT_EQ(open(&other, "kor_old", "bad", ""), 1);
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_EQ(g_msgs.back().code, 1045);
  io_conn_free(&other);

  // An account with two methods: the server switches to the native one.
  io_exec_sql(&conn, "install soname 'auth_ed25519'");
  // Neither of the two results is checked, since the install fails harmlessly when the plugin is
  // already there.
  io_skip_result(&conn);
  // Drops a message the install may have left, so that it cannot be taken for one of the logins
  // below.
  g_msgs.clear();
  for (const char *host : {"127.0.0.1", "localhost", "%"}) {
    exec(&conn, std::string("drop user if exists 'kor_sw'@'") + host + "'");
    exec(&conn, std::string("create user 'kor_sw'@'") + host +
                    "' identified via ed25519 using password('x') or mysql_native_password using "
                    "password('y')");
  }
  // The two methods have different passwords. Only the native one accepts "y", so a successful
  // login proves that the switch took place.
  EXPECT_EQ(open(&other, "kor_sw", "y", ""), 0)
      << (g_msgs.empty() ? "" : g_msgs.back().text + " / " + g_msgs.back().text2);
  EXPECT_EQ(row(&other, "select 7").at(0), "7");
  io_conn_free(&other);
  g_msgs.clear();
  EXPECT_EQ(open(&other, "kor_sw", "x", ""), 1);  // ed25519 is not spoken
  EXPECT_FALSE(g_msgs.empty());
  io_conn_free(&other);

  // An account with only another method is refused, never a hang.
  for (const char *host : {"127.0.0.1", "localhost", "%"}) {
    exec(&conn, std::string("drop user if exists 'kor_ed'@'") + host + "'");
    exec(&conn, std::string("create user 'kor_ed'@'") + host +
                    "' identified via ed25519 using password('z')");
  }
  // Emptied first, so the check after the login proves that the refusal itself was reported.
  g_msgs.clear();
  EXPECT_EQ(open(&other, "kor_ed", "z", ""), 1);
  EXPECT_FALSE(g_msgs.empty());
  io_conn_free(&other);
  exec(&conn, "set global secure_auth=1");
}

TEST_F(ProtoLive, EveryColumnTypeThroughTextRows) {
  ASSERT_EQ(open_default(&conn), 0);
  // Without any mode flags the server accepts the zero dates of the third row.
  exec(&conn, "set sql_mode=''");
  exec(&conn, fill(kTypesTable, "kor_types_t"));
  exec(&conn, fill(kTypesRows, "kor_types_t"));
  // The order makes the row number in the dataset the id minus one: row 0 has the values, row 1
  // the NULLs, row 2 the zeros.
  ASSERT_EQ(io_exec_sql(&conn, "select * from kor_types_t order by id"), 0);
  Dataset ds{};
  ASSERT_EQ(ds_from_coldescs(conn.coldescs, static_cast<uint16_t>(conn.ncols), 3, &ds), 0);
  for (int r = 0; r < 3; ++r) ASSERT_EQ(io_fetch_row(&conn, &ds, r), 0);
  // Row 0 is passed again and its values are checked below, so a fetch that finds the end must
  // leave the row as it was.
  EXPECT_EQ(io_fetch_row(&conn, &ds, 0), 2);
  // Finds a column by name, so the checks do not depend on its position. An unknown name gives a
  // text that matches no expected value.
  auto at = [&](const char *name, int r) {
    for (int i = 0; i < conn.ncols; ++i)
      if (std::strcmp(conn.coldescs[i].name, name) == 0) return cell_text(ds, i, r);
    return std::string("no column");
  };
  EXPECT_EQ(at("tiu", 0), "255");
  EXPECT_EQ(at("biu", 0), "18446744073709551615");
  EXPECT_EQ(at("bi", 0), "-9223372036854775808");
  EXPECT_EQ(at("dec1", 0), "-12345678.90");
  EXPECT_EQ(at("dt", 0), "2007-03-04");
  EXPECT_EQ(at("tm", 0), "838:59:59");
  // The stored value is -12:30:01.250. The time structure has unsigned fields and no fraction, so
  // the sign and the milliseconds do not appear.
  EXPECT_EQ(at("tm3", 0), "12:30:01");
  EXPECT_EQ(at("dtt", 0), "2007-03-04 05:06:07.123456000");
  EXPECT_EQ(at("ts", 0), "2007-03-04 05:06:07.000250000");
  EXPECT_EQ(at("vc", 0), "h\xc3\xa9llo");
  // Bytes that happen to begin with "0x" are the column's bytes.
  EXPECT_EQ(at("bl", 0), "0xABC");
  EXPECT_EQ(at("vb", 0), "0xAB");
  // The bits 10100101 arrive as the single byte 0xA5, not as a number in text form.
  EXPECT_EQ(at("b8", 0), "\xa5");
  EXPECT_EQ(at("st", 0), "x,y");
  EXPECT_EQ(at("js", 0), "{\"k\": 1}");
  // Starts at column 1 because id, the primary key, is never NULL.
  for (int i = 1; i < conn.ncols; ++i)
    EXPECT_EQ(cell_text(ds, i, 1), "NULL") << conn.coldescs[i].name;
  EXPECT_EQ(at("dt", 2), "NULL");   // zero date
  EXPECT_EQ(at("dtt", 2), "NULL");  // zero date and time
  // Midnight is an ordinary time, so it stays a value, unlike the zero dates above.
  EXPECT_EQ(at("tm", 2), "00:00:00");
  ds_release(&ds);
}

TEST_F(ProtoLive, EveryColumnTypeThroughBinaryRows) {
  ASSERT_EQ(open_default(&conn), 0);
  exec(&conn, "set sql_mode=''");
  exec(&conn, fill(kTypesTable, "kor_types_b"));
  exec(&conn, fill(kTypesRows, "kor_types_b"));
  ASSERT_EQ(io_stmt_prepare(&conn, "select * from kor_types_b where id > ? order by id"), 0);
  // Kept because the later execute, fetch and close calls each name the statement by its id.
  uint32_t id = conn.stmt_id;
  int16_t n = 0;
  ColDesc *descs = nullptr;
  // The test holds these descriptions through its own pointer, uses them for both executions and
  // frees them with coldesc_free at the end.
  ASSERT_EQ(io_get_coldescs(&conn, &n, &descs), 0);
  ASSERT_EQ(n, 30);
  // Column 2 is tiu. The unsigned type must survive, or 255 would be read back as -1.
  EXPECT_EQ(descs[2].ds_type, DS_UTINYINT);

  Dataset params{};
  ASSERT_EQ(ds_init(&params, 1), 0);
  params.column[0].type = DS_INTEGER;
  params.column[0].width = 4;
  params.columns = 1;
  // Type and width are set before this call, which is given only the number of rows and must take
  // the cell sizes from the columns.
  ASSERT_EQ(ds_alloc_rows(&params, 1), 0);
  int32_t zero = 0;
  // With 0 as the parameter, the condition id > ? selects all three rows.
  std::memcpy(ds_cell(&params.column[0], 0), &zero, 4);
  // Marks the value as present; a NULL would carry DS_NULL_IND.
  params.column[0].indicators[0] = 0;
  int cursor = 0;
  ASSERT_EQ(io_stmt_execute(&conn, id, &params, 0, &cursor, nullptr), 0)
      << (g_msgs.empty() ? "" : g_msgs.back().text);
  EXPECT_EQ(cursor, 0);
  Dataset ds{};
  // Room for two rows on purpose, one fewer than the result has.
  ASSERT_EQ(ds_from_coldescs(descs, static_cast<uint16_t>(n), 2, &ds), 0);
  uint16_t status = 0;
  // Two rows of three: a second call gets the last one without losing any.
  ASSERT_EQ(io_stmt_fetch(&conn, 2, id, &ds, descs, 0, &status), 0);
  ASSERT_EQ(ds.rows, 2);
  auto at = [&](const char *name, int r) {
    for (int i = 0; i < n; ++i)
      if (std::strcmp(descs[i].name, name) == 0) return cell_text(ds, i, r);
    return std::string("no column");
  };
  EXPECT_EQ(at("ti", 0), "-128");
  EXPECT_EQ(at("tiu", 0), "255");
  EXPECT_EQ(at("siu", 0), "65535");
  EXPECT_EQ(at("mi", 0), "-8388608");
  EXPECT_EQ(at("iu", 0), "4294967295");
  EXPECT_EQ(at("bi", 0), "-9223372036854775808");
  EXPECT_EQ(at("biu", 0), "18446744073709551615");
  EXPECT_EQ(at("f", 0), "1.5");
  EXPECT_EQ(at("d", 0), "2.25");
  EXPECT_EQ(at("dec1", 0), "-12345678.90");
  EXPECT_EQ(at("dt", 0), "2007-03-04");
  EXPECT_EQ(at("tm", 0), "838:59:59");
  EXPECT_EQ(at("tm3", 0), "12:30:01");
  EXPECT_EQ(at("dtt", 0), "2007-03-04 05:06:07.123456000");
  EXPECT_EQ(at("ts", 0), "2007-03-04 05:06:07.000250000");
  EXPECT_EQ(at("y", 0), "2024");
  EXPECT_EQ(at("bl", 0), "0xABC");
  EXPECT_EQ(at("vb", 0), "0xAB");
  EXPECT_EQ(at("e", 0), "b");
  EXPECT_EQ(at("js", 0), "{\"k\": 1}");
  EXPECT_NE(at("g", 0), "NULL");
  for (int i = 1; i < n; ++i) EXPECT_EQ(cell_text(ds, i, 1), "NULL") << descs[i].name;
  // The return value 2 reports the end together with the last row, so the caller must still look
  // at ds.rows. That row, id 3, now stands in row 0 of the dataset.
  ASSERT_EQ(io_stmt_fetch(&conn, 2, id, &ds, descs, 0, &status), 2);
  ASSERT_EQ(ds.rows, 1);
  EXPECT_EQ(at("dt", 0), "NULL");
  EXPECT_EQ(at("dtt", 0), "NULL");
  EXPECT_EQ(at("tm", 0), "00:00:00");
  EXPECT_NE(conn.flags & IOF_IDLE, 0u);

  // The same through a server cursor, one row per fetch.
  cursor = 1;
  // Executes the same prepared statement with the same parameter again. The cursor variable is set
  // to 1 to ask for a server cursor, and the check after the call shows whether one was opened.
  ASSERT_EQ(io_stmt_execute(&conn, id, &params, 0, &cursor, nullptr), 0);
  EXPECT_EQ(cursor, 1);
  int got = 0;
  // Bounds the loop: if the last-row flag never came, the test would end with a wrong count or a
  // failed check instead of hanging.
  for (int guard = 0; guard < 10; ++guard) {
    // Cleared for each fetch, so a flag from the previous round cannot end the loop.
    status = 0;
    int rc = io_stmt_fetch(&conn, 1, id, &ds, descs, 1, &status);
    ASSERT_TRUE(rc == 0 || rc == 2) << rc;
    // Counted before the test for the end, since the last row and the flag can come with the same
    // fetch.
    got += ds.rows;
    if (ds.rows == 0 || (status & SERVER_STATUS_LAST_ROW_SENT)) break;
  }
  EXPECT_EQ(got, 3);
  EXPECT_EQ(io_stmt_close(&conn, id), 0);
  // The server sends no reply to a statement close, so a working query shows that both sides are
  // still in step.
  EXPECT_EQ(row(&conn, "select 5").at(0), "5");
  ds_release(&ds);
  ds_release(&params);
  coldesc_free(descs, static_cast<uint16_t>(n));
}

namespace {
// One parameter and the text the server should make of it. For types that are not long, bytes is
// the raw image of the cell, including any length prefix.
struct Param {
  uint32_t type;
  uint32_t width;
  std::string bytes;  // cell contents (for long types: the value)
  const char *expect;
};

std::string raw(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }
// Spells ASCII text as little-endian 16-bit units and pads it with zero units up to pad_units. For
// "ij" and 4 that gives eight bytes: i, 0, j, 0 and four zeros. Longer text is not cut.
std::string w16(const char *ascii, size_t pad_units = 0) {
  std::string s;
  size_t n = std::strlen(ascii);
  for (size_t i = 0; i < n; ++i) s += std::string(1, ascii[i]) + std::string(1, '\0');
  while (n++ < pad_units) s += std::string(2, '\0');
  return s;
}
}  // namespace

TEST_F(ProtoLive, PreparedStatementWithEveryParameterCellType) {
  ASSERT_EQ(open_default(&conn), 0);
  int8_t ti = -5;
  uint8_t uti = 200;
  int16_t si = -300;
  uint16_t usi = 65535;
  int32_t in = -70000;
  uint32_t uin = 4294967295u;
  float re = 1.5f;
  double db = -2.25;
  SQL_DATE_STRUCT date = {2007, 3, 4};
  // An hour above 23 is a valid value for the server's time type, which holds durations as well.
  SQL_TIME_STRUCT time = {30, 1, 2};
  // The fraction is in nanoseconds, so 123456000 must reach the server as .123456.
  SQL_TIMESTAMP_STRUCT ts = {2007, 3, 4, 5, 6, 7, 123456000};
  // Cells with a length prefix of one, two or four bytes, low byte first, followed by the data. In
  // v1 the 3 covers "abc", and the bytes after it must not be sent.
  uint8_t v1[8] = {3, 'a', 'b', 'c'};
  uint8_t v2[8] = {2, 0, 'd', 'e'};
  uint8_t v4[8] = {1, 0, 0, 0, 'f'};
  // The prefix counts 16-bit units, not bytes: 2 covers the four bytes of "gh".
  uint8_t w4[12] = {2, 0, 0, 0, 'g', 0, 'h', 0};
  std::vector<Param> ps = {
      {DS_BIT, 1, raw("\x01", 1), "1"},
      {DS_TINYINT, 1, raw(&ti, 1), "-5"},
      {DS_SMALLINT, 2, raw(&si, 2), "-300"},
      {DS_INTEGER, 4, raw(&in, 4), "-70000"},
      {DS_UTINYINT, 1, raw(&uti, 1), "200"},
      {DS_USMALLINT, 2, raw(&usi, 2), "65535"},
      {DS_UINTEGER, 4, raw(&uin, 4), "4294967295"},
      {DS_REAL, 4, raw(&re, 4), "1.5"},
      {DS_DOUBLE, 8, raw(&db, 8), "-2.25"},
      {DS_DATE, 6, raw(&date, 6), "2007-03-04"},  // a date, no time of midnight
      {DS_TIME, 6, raw(&time, 6), "30:01:02"},
      {DS_TIMESTAMP, 16, raw(&ts, 16), "2007-03-04 05:06:07.123456"},
      {DS_BINARY, 3, "0xy", "0xy"},
      {DS_LONGBINARY, 16, "0x41", "0x41"},
      {DS_VARBINARY1, 8, raw(v1, 8), "abc"},
      {DS_VARBINARY2, 8, raw(v2, 8), "de"},
      {DS_VARBINARY4, 8, raw(v4, 8), "f"},
      {DS_CHAR, 4, "ab\0\0", "ab"},
      {DS_CHARZ, 5, std::string("wxyz\0", 5), "wxyz"},
      {DS_LONGCHAR, 16, "long text", "long text"},
      {DS_VARCHAR1, 8, raw(v1, 8), "abc"},
      {DS_VARCHAR2, 8, raw(v2, 8), "de"},
      {DS_VARCHAR4, 8, raw(v4, 8), "f"},
      {DS_WCHAR, 8, w16("ij", 4), "ij"},
      {DS_WCHARZ, 8, w16("kl", 4), "kl"},
      {DS_LONGWCHAR, 16, w16("mn"), "mn"},
      {DS_WVARCHAR4, 12, raw(w4, 12), "gh"},
  };
  std::string sql = "select ";
  // concat makes the server return each parameter as a string, so the test sees how the server
  // understood the value, whatever type it was sent as.
  for (size_t i = 0; i < ps.size(); ++i) sql += (i ? ", concat(?)" : "concat(?)");
  sql += ", concat(?)";  // and a NULL
  ASSERT_EQ(io_stmt_prepare(&conn, sql.c_str()), 0) << (g_msgs.empty() ? "" : g_msgs.back().text);
  uint32_t id = conn.stmt_id;
  Dataset params{};
  ASSERT_EQ(ds_init(&params, static_cast<uint16_t>(ps.size() + 1)), 0);
  params.columns = static_cast<uint16_t>(ps.size() + 1);
  for (size_t i = 0; i < ps.size(); ++i) {
    params.column[i].type = ps[i].type;
    params.column[i].width = ps[i].width;
  }
  // The extra column gets no value and no indicator below, so the test relies on ds_alloc_rows
  // starting its rows as NULL.
  params.column[ps.size()].type = DS_INTEGER;
  params.column[ps.size()].width = 4;
  ASSERT_EQ(ds_alloc_rows(&params, 1), 0);
  for (size_t i = 0; i < ps.size(); ++i) {
    char *cell = ds_cell(&params.column[i], 0);
    if (ds_is_long(ps[i].type)) {
      // The cell of a long type takes a pointer, so the value gets a block of its own, handed over
      // by ds_long_set and not freed separately here.
      void *v = malloc(ps[i].bytes.size() + 1);
      std::memcpy(v, ps[i].bytes.data(), ps[i].bytes.size());
      // The length of wide text counts units: "mn" is four bytes but has the length 2.
      int32_t len = static_cast<int32_t>(ps[i].type == DS_LONGWCHAR ? ps[i].bytes.size() / 2
                                                                    : ps[i].bytes.size());
      ds_long_set(cell, len, v);
    } else {
      // Copies no more than the cell holds. A shorter value leaves the rest of the cell as
      // ds_alloc_rows made it; the DS_CHAR entry, for example, supplies only two of its four
      // bytes, because a string built from a literal stops at the first zero.
      std::memcpy(cell, ps[i].bytes.data(), std::min<size_t>(ps[i].bytes.size(), ps[i].width));
    }
    params.column[i].indicators[0] = 0;
  }
  int cursor = 0;
  ASSERT_EQ(io_stmt_execute(&conn, id, &params, 0, &cursor, nullptr), 0)
      << (g_msgs.empty() ? "" : g_msgs.back().text);
  int16_t n = 0;
  ColDesc *descs = nullptr;
  ASSERT_EQ(io_get_coldescs(&conn, &n, &descs), 0);
  Dataset ds{};
  ASSERT_EQ(ds_from_coldescs(descs, static_cast<uint16_t>(n), 1, &ds), 0);
  uint16_t status = 0;
  // The end packet follows the only row: the rows and the end in one call.
  ASSERT_EQ(io_stmt_fetch(&conn, 1, id, &ds, descs, 0, &status), 2);
  ASSERT_EQ(ds.rows, 1);
  for (size_t i = 0; i < ps.size(); ++i)
    EXPECT_EQ(cell_text(ds, static_cast<int>(i), 0), ps[i].expect) << "parameter " << i;
  EXPECT_EQ(cell_text(ds, static_cast<int>(ps.size()), 0), "NULL");
  // Fetching again after the end is allowed: it reports the end once more and sets the row count
  // to zero.
  EXPECT_EQ(io_stmt_fetch(&conn, 1, id, &ds, descs, 0, &status), 2);
  EXPECT_EQ(ds.rows, 0);
  ds_release(&ds);
  ds_release(&params);
  coldesc_free(descs, static_cast<uint16_t>(n));

  // A cell type that cannot be sent: nothing goes out, the connection
  // stays usable.
  Dataset bad{};
  ASSERT_EQ(ds_init(&bad, 1), 0);
  bad.columns = 1;
  bad.column[0].type = DS_NONE;
  bad.column[0].width = 1;
  ASSERT_EQ(ds_alloc_rows(&bad, 1), 0);
  bad.column[0].indicators[0] = 0;
  ASSERT_EQ(io_stmt_prepare(&conn, "select ?"), 0);
  // The refusal gives -1, not the 1 that failed logins and commands give in these tests.
  EXPECT_EQ(io_stmt_execute(&conn, conn.stmt_id, &bad, 0, &cursor, nullptr), -1);
  // If part of a packet had been sent, the server would not understand this query.
  EXPECT_EQ(row(&conn, "select 3").at(0), "3");
  ds_release(&bad);
}

TEST_F(ProtoLive, CallWithTwoResultsAndAPauseBetweenThem) {
  ASSERT_EQ(open_default(&conn), 0);
  // The sleep between the selects delays the second result, so its header has normally not arrived
  // when the first result ends.
  exec(&conn,
       "create or replace procedure kor_two() begin select 1 as a; do sleep(0.3); "
       "select 'two' as b union all select 'three'; end");
  ASSERT_EQ(io_exec_sql(&conn, "call kor_two()"), 0);
  Dataset ds{};
  ASSERT_EQ(ds_from_coldescs(conn.coldescs, 1, 4, &ds), 0);
  ASSERT_EQ(io_fetch_row(&conn, &ds, 0), 0);
  EXPECT_EQ(cell_text(ds, 0, 0), "1");
  EXPECT_EQ(io_fetch_row(&conn, &ds, 1), 2);
  // The rows of the first result are finished, but the reply to the CALL is not, so the connection
  // must not count as idle.
  EXPECT_EQ(conn.flags & IOF_IDLE, 0u);
  ds_release(&ds);
  // Cancelling a result whose rows are already read must not swallow the one that follows; the
  // next call still finds it.
  EXPECT_EQ(io_cancel_result(&conn), 0);
  // Moves on to the second result and puts its columns into conn.coldescs, so the dataset is built
  // anew from them.
  ASSERT_EQ(io_has_result(&conn), 0);
  EXPECT_STREQ(conn.coldescs[0].name, "b");
  ASSERT_EQ(ds_from_coldescs(conn.coldescs, 1, 4, &ds), 0);
  ASSERT_EQ(io_fetch_row(&conn, &ds, 0), 0);
  EXPECT_EQ(cell_text(ds, 0, 0), "two");
  // Asking for more rows must not use one up: the next fetch still delivers "three".
  EXPECT_EQ(io_more_rows(&conn), 1);
  ASSERT_EQ(io_fetch_row(&conn, &ds, 1), 0);
  EXPECT_EQ(cell_text(ds, 0, 1), "three");
  EXPECT_EQ(io_more_rows(&conn), 0);
  // A CALL ends with a status reply after its last result. The value 2 says that no further result
  // exists, and only then is the connection idle.
  EXPECT_EQ(io_has_result(&conn), 2);
  EXPECT_NE(conn.flags & IOF_IDLE, 0u);
  ds_release(&ds);

  // Abandoned in the middle of the first result: the next command still
  // finds the connection in step.
  ASSERT_EQ(io_exec_sql(&conn, "call kor_two()"), 0);
  // One cancel has to get rid of the rest of the first result and the whole second one, although
  // that one comes only after the pause.
  EXPECT_EQ(io_cancel_result(&conn), 0);
  EXPECT_EQ(row(&conn, "select 42").at(0), "42");
}

TEST_F(ProtoLive, DrainingAndCancellingALargeResult) {
  ASSERT_EQ(open_default(&conn), 0);
  // The first round ends the result with io_skip_result, the second with io_cancel_result; both
  // must leave the connection equally usable.
  for (int variant = 0; variant < 2; ++variant) {
    // About 10 MB of rows, so after ten fetches most of the result is still to come.
    ASSERT_EQ(io_exec_sql(&conn, "select seq, repeat('x', 200) from seq_1_to_50000"), 0);
    Dataset ds{};
    ASSERT_EQ(ds_from_coldescs(conn.coldescs, 2, 10, &ds), 0);
    for (int r = 0; r < 10; ++r) ASSERT_EQ(io_fetch_row(&conn, &ds, r), 0);
    EXPECT_EQ(cell_text(ds, 0, 9), "10");
    EXPECT_EQ(io_more_rows(&conn), 1);
    ds_release(&ds);
    EXPECT_EQ(variant ? io_cancel_result(&conn) : io_skip_result(&conn), 0);
    EXPECT_NE(conn.flags & IOF_IDLE, 0u);
    EXPECT_EQ(row(&conn, "select count(*) from seq_1_to_7").at(0), "7");
  }
  // A skip right after the header reads every row.
  ASSERT_EQ(io_exec_sql(&conn, "select seq from seq_1_to_1000"), 0);
  EXPECT_EQ(io_skip_result(&conn), 0);
  EXPECT_EQ(io_skip_result(&conn), 0);  // idle: nothing to read
  EXPECT_EQ(row(&conn, "select 1").at(0), "1");
}

namespace {
// Waits (at most 10 s) until the server has closed the connection's socket.
bool wait_closed(io_conn *c) {
  // 1000 rounds of 10 ms give the limit of 10 seconds.
  for (int i = 0; i < 1000; ++i) {
    // A socket closed by the other side becomes readable. The connection is idle and expects no
    // data, so being readable is taken as the sign of the end.
    if (ws_readable_now(c->in.socket) == 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
}  // namespace

TEST_F(ProtoLive, ReconnectAfterTheSessionIsKilled) {
  ASSERT_EQ(open_default(&conn), 0);
  io_conn killer;
  // A second session is needed to kill the first, so that the tested connection learns of its end
  // only from its own socket.
  io_conn_new(&killer);
  ASSERT_EQ(open_default(&killer), 0);

  // Idle and in autocommit: the command that finds the session ended fails
  // without sending anything; the next one runs in a new session.
  uint32_t before = conn.thread_id;
  exec(&killer, "kill " + std::to_string(before));
  // The kill can return before the socket is closed. Without this wait the next command might
  // still be sent, which is a different case from the one tested here.
  ASSERT_TRUE(wait_closed(&conn));
  g_msgs.clear();
  EXPECT_EQ(io_exec_sql(&conn, "select 10"), 1);
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_NE(g_msgs.back().text2.find("the server ended the session"), std::string::npos);
  EXPECT_EQ(conn.flags & IOF_CONNECTED, 0u);
  EXPECT_EQ(row(&conn, "select 11").at(0), "11");
  // A different thread id proves that the query ran in a new session.
  EXPECT_NE(conn.thread_id, before);

  // With a transaction open the loss is reported, not papered over.
  exec(&conn, "create or replace table kor_rc (i int) engine=innodb");
  exec(&conn, "set autocommit=0");
  // With autocommit off this insert opens a transaction, which the kill then rolls back.
  exec(&conn, "insert into kor_rc values (1)");
  exec(&killer, "kill " + std::to_string(conn.thread_id));
  ASSERT_TRUE(wait_closed(&conn));
  g_msgs.clear();
  EXPECT_EQ(io_exec_sql(&conn, "insert into kor_rc values (2)"), 1);
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_EQ(g_msgs.back().syserr, EPIPE);
  // A statement prepared in the old session is never executed with its id.
  uint32_t id = conn.stmt_id;
  // Statement ids belong to a session, so an execute must fail and, as the next check shows, must
  // not reconnect either.
  EXPECT_EQ(io_stmt_execute(&conn, id, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_EQ(conn.flags & IOF_CONNECTED, 0u);
  // The next command reconnects; nothing of the lost transaction is kept.
  EXPECT_EQ(row(&conn, "select count(*) from kor_rc").at(0), "0");

  // A session lost while its reply is awaited is an error, and the
  // command after it reconnects.
  uint32_t victim = conn.thread_id;
  // The delay lets the main thread get into its long query first. Until the join only this thread
  // uses killer.
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    io_exec_sql(&killer, ("kill " + std::to_string(victim)).c_str());
    io_skip_result(&killer);
  });
  g_msgs.clear();
  EXPECT_EQ(io_exec_sql(&conn, "select sleep(20)"), 1);
  // Joined before the messages are read and killer is used again, since the callback can also run
  // on the other thread.
  t.join();
  EXPECT_FALSE(g_msgs.empty());
  EXPECT_EQ(row(&conn, "select 12").at(0), "12");

  // A session that cannot be restored fails the command.
  io_set_handle(&conn, 0xBBBB7777u);
  exec(&killer, "kill " + std::to_string(conn.thread_id));
  ASSERT_TRUE(wait_closed(&conn));
  EXPECT_EQ(io_exec_sql(&conn, "select 13"), 1);  // finds the session ended
  EXPECT_EQ(io_exec_sql(&conn, "select 13"), 1);  // its reconnection fails
  // With the handle back at 0 the connection can be restored, so the two failures before did not
  // make it unusable for good.
  io_set_handle(&conn, 0);
  EXPECT_EQ(row(&conn, "select 14").at(0), "14");
  // Only conn belongs to the fixture and is freed by TearDown; this one must be freed here.
  io_conn_free(&killer);
}
