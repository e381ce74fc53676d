// The protocol client against a scripted peer: handshakes and login
// exchanges a real server would not produce, malformed and truncated
// packets, and connections that end in the middle of a reply. Each case
// must end in an error, never in a crash, a hang or a wrong success.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "drv_mys/myint.h"
#include "fake_server.h"
#include "util/dataset.h"

using kortest::FakeServer;
using kortest::kFakeScramble;

namespace {

struct Msg {
  int code, syserr;
  std::string text, text2;
};
std::vector<Msg> g_msgs;

int capture(io_conn *, int, int code, int syserr, const char *text, const char *text2) {
  g_msgs.push_back({code, syserr, text ? text : "", text2 ? text2 : ""});
  return 0;
}

constexpr uint16_t kCaps = CLIENT_LONG_FLAG | CLIENT_CONNECT_WITH_DB | CLIENT_PROTOCOL_41 |
                           CLIENT_TRANSACTIONS | CLIENT_SECURE_CONNECTION;

class ProtoConn : public ::testing::Test {
 protected:
  void SetUp() override {
    g_msgs.clear();
    io_set_msg_callback(capture);
    io_conn_new(&conn);
  }
  void TearDown() override {
    io_conn_free(&conn);
    io_set_msg_callback(nullptr);
  }
  int connect(FakeServer &s, const char *db = nullptr, const char *password = "pw") {
    s.start();
    return io_connect(&conn, "127.0.0.1", s.port(), db, "user", password);
  }
  // A modern handshake, the login packet, and OK.
  static void login(FakeServer &s) {
    s.packet(0, FakeServer::handshake("5.5.5-10.11.6-MariaDB", kCaps, kFakeScramble))
        .expect()
        .packet(2, FakeServer::ok());
  }
  // A case of its own: the messages and the connection of the case before
  // dropped, and `s` scripted to log in and take one statement.
  void next_case(FakeServer &s) {
    g_msgs.clear();
    io_conn_free(&conn);
    login(s);
    s.expect();
  }
  bool lost_reported() const {
    for (const Msg &m : g_msgs)
      if (m.syserr == EPIPE && m.text == "connection terminated or invalid response from backend")
        return true;
    return false;
  }
  io_conn conn;
};

// The fields of a 4.1 login packet.
struct Login {
  uint32_t flags;
  std::string user, auth, db;
};
Login parse_login(const std::string &p) {
  Login l;
  l.flags = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8) |
            (static_cast<unsigned char>(p[2]) << 16) |
            (static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24);
  size_t pos = 32;
  size_t z = p.find('\0', pos);
  l.user = p.substr(pos, z - pos);
  pos = z + 1;
  size_t n = static_cast<unsigned char>(p[pos]);
  if (n == 20) {
    l.auth = p.substr(pos + 1, 20);
    pos += 21;
  } else {
    z = p.find('\0', pos);
    l.auth = p.substr(pos, z - pos);
    pos = z + 1;
  }
  if (pos < p.size()) l.db = p.substr(pos, p.find('\0', pos) - pos);
  return l;
}

}  // namespace

TEST_F(ProtoConn, LoginSendsTheTokenAndTheDatabase) {
  FakeServer s;
  login(s);
  ASSERT_EQ(connect(s, std::string(100, 'd').c_str()), 0);
  ASSERT_TRUE(s.wait());
  ASSERT_EQ(s.received().size(), 1u);
  Login l = parse_login(s.received()[0]);
  EXPECT_EQ(s.received_seq()[0], 1);
  EXPECT_EQ(l.flags & (CLIENT_LOCAL_FILES | CLIENT_MULTI_STATEMENTS | CLIENT_COMPRESS), 0u);
  EXPECT_NE(l.flags & CLIENT_PROTOCOL_41, 0u);
  EXPECT_NE(l.flags & CLIENT_CONNECT_WITH_DB, 0u);
  EXPECT_NE(l.flags & CLIENT_MULTI_RESULTS, 0u);
  EXPECT_EQ(l.user, "user");
  unsigned char token[20];
  io_scramble_sha1(token, reinterpret_cast<const unsigned char *>(kFakeScramble), "pw");
  EXPECT_EQ(l.auth, std::string(reinterpret_cast<char *>(token), 20));
  EXPECT_EQ(l.db, std::string(63, 'd'));
  EXPECT_EQ(conn.version, 5005005);
  EXPECT_EQ(conn.flags & (IOF_CONNECTED | IOF_IDLE), IOF_CONNECTED | IOF_IDLE);
}

TEST_F(ProtoConn, DatabaseFollowsWhenTheServerCannotTakeItInTheLogin) {
  FakeServer s;
  s.packet(0, FakeServer::handshake("5.0.45", kCaps & ~CLIENT_CONNECT_WITH_DB, kFakeScramble))
      .expect()
      .packet(2, FakeServer::ok())
      .expect()
      .packet(1, FakeServer::ok());
  ASSERT_EQ(connect(s, "sales"), 0);
  ASSERT_TRUE(s.wait());
  ASSERT_EQ(s.received().size(), 2u);
  EXPECT_EQ(s.received()[1], std::string("\x02sales\0", 7));
  EXPECT_EQ(parse_login(s.received()[0]).flags & CLIENT_CONNECT_WITH_DB, 0u);
}

TEST_F(ProtoConn, ProtocolNineHandshakeUsesTheOldestScramble) {
  FakeServer s;
  s.packet(0, FakeServer::handshake("3.22.32", 0, kFakeScramble, 9))
      .expect()
      .packet(2, FakeServer::ok());
  ASSERT_EQ(connect(s), 0);
  ASSERT_TRUE(s.wait());
  std::string p = s.received()[0];
  uint16_t flags = static_cast<uint16_t>(static_cast<unsigned char>(p[0]) |
                                         (static_cast<unsigned char>(p[1]) << 8));
  EXPECT_EQ(flags & CLIENT_LONG_PASSWORD, 0);
  EXPECT_EQ(flags & CLIENT_PROTOCOL_41, 0);
  EXPECT_EQ(p.substr(5, 5), std::string("user\0", 5));
  char want[9];
  io_scramble_old(want, std::string(kFakeScramble, 8).c_str(), "pw", 1);
  EXPECT_EQ(p.substr(10), std::string(want) + std::string(1, '\0'));
}

TEST_F(ProtoConn, ShortHandshakeKeepsItsCapabilities) {
  // No extended part, but the secure-connection bit (0x8000) announced:
  // the token is computed over the 8 bytes received followed by zeros.
  std::string hs = FakeServer::handshake("5.0.45", kCaps, kFakeScramble, 9);
  hs[0] = 10;
  FakeServer s;
  s.packet(0, hs).expect().packet(2, FakeServer::ok());
  ASSERT_EQ(connect(s), 0);
  ASSERT_TRUE(s.wait());
  EXPECT_EQ(conn.server_caps, kCaps);
  unsigned char scramble[21] = {0};
  std::memcpy(scramble, kFakeScramble, 8);
  unsigned char token[20];
  io_scramble_sha1(token, scramble, "pw");
  EXPECT_EQ(parse_login(s.received()[0]).auth, std::string(reinterpret_cast<char *>(token), 20));
}

TEST_F(ProtoConn, OldServerWithoutSecureConnectionGetsTheOldScramble) {
  FakeServer s;
  s.packet(0, FakeServer::handshake("4.1.22", kCaps & ~CLIENT_SECURE_CONNECTION, kFakeScramble))
      .expect()
      .packet(2, FakeServer::ok());
  ASSERT_EQ(connect(s), 0);
  ASSERT_TRUE(s.wait());
  Login l = parse_login(s.received()[0]);
  EXPECT_NE(l.flags & CLIENT_SECURE_CONNECTION, 0u);  // still announced by a late 4.1 client
  char want[9];
  io_scramble_old(want, std::string(kFakeScramble, 8).c_str(), "pw", 0);
  EXPECT_EQ(l.auth, want);
}

TEST_F(ProtoConn, OldScrambleSwitchAndAuthenticationSwitch) {
  FakeServer s;
  s.packet(0, FakeServer::handshake("5.5.5-10.11.6-MariaDB", kCaps, kFakeScramble))
      .expect()
      .packet(2, std::string(1, '\xFE'))
      .expect()
      .packet(4, FakeServer::ok());
  ASSERT_EQ(connect(s), 0);
  ASSERT_TRUE(s.wait());
  ASSERT_EQ(s.received().size(), 2u);
  char want[9];
  io_scramble_old(want, std::string(kFakeScramble, 8).c_str(), "pw", 0);
  EXPECT_EQ(s.received()[1], std::string(want) + std::string(1, '\0'));
  EXPECT_EQ(s.received_seq()[1], 3);
  io_conn_free(&conn);

  const char fresh[] = "ZYXWVUTSRQPONMLKJIHG";
  FakeServer s2;
  s2.packet(0, FakeServer::handshake("5.5.5-10.11.6-MariaDB", kCaps, kFakeScramble))
      .expect()
      .packet(2, std::string("\xFEmysql_native_password\0", 23) + fresh + std::string(1, '\0'))
      .expect()
      .packet(4, FakeServer::ok());
  ASSERT_EQ(connect(s2), 0);
  ASSERT_TRUE(s2.wait());
  unsigned char token[20];
  io_scramble_sha1(token, reinterpret_cast<const unsigned char *>(fresh), "pw");
  ASSERT_EQ(s2.received().size(), 2u);
  EXPECT_EQ(s2.received()[1], std::string(reinterpret_cast<char *>(token), 20));
  io_conn_free(&conn);

  // A switch that names the old method gets the pre-4.1 scramble of the
  // new data.
  FakeServer s3;
  s3.packet(0, FakeServer::handshake("5.5.5-10.11.6-MariaDB", kCaps, kFakeScramble))
      .expect()
      .packet(2, std::string("\xFEmysql_old_password\0", 20) + std::string(fresh, 8) +
                     std::string(1, '\0'))
      .expect()
      .packet(4, FakeServer::ok());
  ASSERT_EQ(connect(s3), 0);
  ASSERT_TRUE(s3.wait());
  io_scramble_old(want, std::string(fresh, 8).c_str(), "pw", 0);
  ASSERT_EQ(s3.received().size(), 2u);
  EXPECT_EQ(s3.received()[1], std::string(want) + std::string(1, '\0'));
}

TEST_F(ProtoConn, UnsupportedAuthenticationMethodIsRefused) {
  FakeServer s;
  s.packet(0, FakeServer::handshake("5.5.5-10.11.6-MariaDB", kCaps, kFakeScramble))
      .expect()
      .packet(2, std::string("\xFE"
                             "client_ed25519\0",
                             16) +
                     kFakeScramble + std::string(1, '\0'))
      .expect();
  EXPECT_EQ(connect(s), 1);
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_EQ(g_msgs.back().code, 2059);
  EXPECT_NE(g_msgs.back().text.find("client_ed25519"), std::string::npos);
  EXPECT_EQ(conn.flags & IOF_CONNECTED, 0u);
  s.wait();
}

TEST_F(ProtoConn, ServerErrorInsteadOfHandshakeOrLogin) {
  {
    FakeServer s;
    s.packet(0, FakeServer::err(1040, "Too many connections"));
    EXPECT_EQ(connect(s), 1);
    ASSERT_FALSE(g_msgs.empty());
    EXPECT_EQ(g_msgs.back().code, 1040);
    EXPECT_EQ(g_msgs.back().text, "Too many connections");
    s.wait();
  }
  g_msgs.clear();
  FakeServer s;
  s.packet(0, FakeServer::handshake("5.5.5-10.11.6-MariaDB", kCaps, kFakeScramble))
      .expect()
      .packet(2, FakeServer::err(1045, "#28000Access denied"));
  EXPECT_EQ(connect(s), 1);
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_EQ(g_msgs.back().code, 1045);
  EXPECT_EQ(g_msgs.back().text, "#28000Access denied");
  EXPECT_EQ(conn.last_error, 1045u);
  s.wait();
}

TEST_F(ProtoConn, MalformedHandshakesAndLoginRepliesFail) {
  std::vector<std::string> bad_first = {
      std::string("\x0a"
                  "5.5.5",
                  6),  // version not terminated
      std::string("\x0a"
                  "5.5.5\0\x01\x02",
                  9),  // thread id cut
      std::string("\x0a"
                  "5.5.5\0\x01\x00\x00\x00"
                  "abc",
                  13),  // scramble cut
  };
  for (const std::string &p : bad_first) {
    g_msgs.clear();
    io_conn_free(&conn);
    FakeServer s;
    s.packet(0, p).expect();
    EXPECT_EQ(connect(s), 1);
    EXPECT_TRUE(lost_reported());
    s.wait();
  }
  // A login reply with a wrong sequence number, and one that is not a
  // login reply at all.
  for (int variant = 0; variant < 2; ++variant) {
    g_msgs.clear();
    io_conn_free(&conn);
    FakeServer s;
    s.packet(0, FakeServer::handshake("5.5.5-10.11.6-MariaDB", kCaps, kFakeScramble)).expect();
    if (variant == 0)
      s.packet(7, FakeServer::ok());
    else
      s.packet(2, FakeServer::lenc(3));
    EXPECT_EQ(connect(s), 1);
    EXPECT_TRUE(lost_reported());
    s.wait();
  }
}

namespace {
// A result of one VARCHAR column "c".
void one_column_header(FakeServer &s, uint8_t &seq) {
  s.packet(seq++, FakeServer::lenc(1));
  s.packet(seq++, FakeServer::column("c", MYSQL_TYPE_VAR_STRING, 0, 40, 0, 33));
  s.packet(seq++, FakeServer::eof());
}
}  // namespace

TEST_F(ProtoConn, StatementPairRepliesAreReadInOrder) {
  // Both statements go out before either reply is read; the replies come
  // back in one write or one by one, and a failure names the statement.
  struct Case {
    const char *name;
    std::string first_reply, second_reply;
    bool together;
    int rc_zero, failed;
  } cases[] = {
      {"both succeed, one write", FakeServer::ok(), FakeServer::ok(), true, 1, 0},
      {"both succeed, two writes", FakeServer::ok(), FakeServer::ok(), false, 1, 0},
      {"first fails", FakeServer::err(1193, "Unknown system variable"), FakeServer::ok(), true, 0,
       1},
      {"second fails", FakeServer::ok(), FakeServer::err(1115, "Unknown character set"), false, 0,
       2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    g_msgs.clear();
    io_conn_free(&conn);
    io_conn_new(&conn);
    FakeServer s;
    login(s);
    s.expect().expect();
    if (c.together) {
      auto frame = [](uint8_t seq, const std::string &p) {
        std::string f(4, '\0');
        f[0] = char(p.size() & 0xFF), f[1] = char((p.size() >> 8) & 0xFF);
        f[2] = char((p.size() >> 16) & 0xFF), f[3] = char(seq);
        return f + p;
      };
      s.raw(frame(1, c.first_reply) + frame(1, c.second_reply));
    } else {
      s.packet(1, c.first_reply).packet(1, c.second_reply);
    }
    // After the pair the connection takes an ordinary statement.
    s.expect().packet(1, FakeServer::ok());
    ASSERT_EQ(connect(s), 0);
    int failed = -1;
    const int rc = io_exec_sql_pair(&conn, "set autocommit=1", "set names 'utf8mb4'", &failed);
    EXPECT_EQ(rc == 0, c.rc_zero == 1);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(io_exec_sql(&conn, "select 1"), 0);
    ASSERT_TRUE(s.wait());
    auto got = s.received();
    ASSERT_EQ(got.size(), 4u);
    // The statement text is the rest of the packet: no terminating zero.
    EXPECT_EQ(got[1], std::string("\x03set autocommit=1", 17));
    EXPECT_EQ(got[2], std::string("\x03set names 'utf8mb4'"));
    auto seqs = s.received_seq();
    EXPECT_EQ(seqs[1], 0);
    EXPECT_EQ(seqs[2], 0);
  }
}

TEST_F(ProtoConn, StatementPairOnALostConnectionFails) {
  FakeServer s;
  login(s);
  s.expect().expect().packet(1, FakeServer::ok()).close();
  ASSERT_EQ(connect(s), 0);
  int failed = -1;
  EXPECT_NE(io_exec_sql_pair(&conn, "set autocommit=1", "set names 'utf8mb4'", &failed), 0);
  EXPECT_EQ(failed, 2);
  EXPECT_TRUE(lost_reported());
}

TEST_F(ProtoConn, HugeColumnCountIsAnErrorNotAHang) {
  FakeServer s;
  login(s);
  s.expect().packet(1, std::string("\xFD\xFF\xFF\xFF", 4)).packet(2, FakeServer::column("a", 3));
  ASSERT_EQ(connect(s), 0);
  EXPECT_EQ(io_exec_sql(&conn, "select"), 1);
  EXPECT_TRUE(lost_reported());
  EXPECT_EQ(conn.flags & IOF_CONNECTED, 0u);
  s.wait();
}

TEST_F(ProtoConn, ManyColumnsKeepAtMost4096Descriptions) {
  FakeServer s;
  login(s);
  s.expect().packet(1, FakeServer::lenc(5000));
  uint8_t seq = 2;
  for (int i = 0; i < 5000; ++i) s.packet(seq++, FakeServer::column("c" + std::to_string(i), 3));
  s.packet(seq++, FakeServer::eof());
  s.packet(seq++, FakeServer::eof());
  ASSERT_EQ(connect(s), 0);
  ASSERT_EQ(io_exec_sql(&conn, "select"), 0);
  EXPECT_EQ(conn.ncols, 4096);
  EXPECT_STREQ(conn.coldescs[4095].name, "c4095");
  EXPECT_EQ(io_fetch_row(&conn, nullptr, 0), 2);
  EXPECT_NE(conn.flags & IOF_IDLE, 0u);
  s.wait();
}

// Column definitions read for their count and types alone (a catalog
// query that reads its rows by position): no names or texts kept, the
// same types and character set as a full reading of the same reply, and
// the rows intact. The flag concerns the reply it is set for.
TEST_F(ProtoConn, BriefColumnDefinitionsKeepCountTypesAndRows) {
  FakeServer s;
  login(s);
  for (int k = 0; k < 2; ++k) {
    s.expect()
        .packet(1, FakeServer::lenc(5))
        .packet(2, FakeServer::column("COLUMN_NAME", 253, 0, 256, 0, 45, "COLUMNS"))
        .packet(3, FakeServer::column("ORDINAL_POSITION", 8, MYF_UNSIGNED, 21, 0, 45, "COLUMNS"))
        // Decimals, flags of both bytes, a four-byte length and a
        // character set past 255; a name of 251 bytes and more.
        .packet(4, FakeServer::column("AMOUNT", 246, MYF_NOT_NULL | MYF_AUTO_INCREMENT, 12, 2, 63))
        .packet(5, FakeServer::column("BODY", 251, 0, 0xFFFFFFFFu, 0, 576))
        .packet(6, FakeServer::column(std::string(300, 'n'), 3, MYF_UNSIGNED, 10, 0, 45))
        .packet(7, FakeServer::eof())
        .packet(8, FakeServer::lenc_str("abc") + FakeServer::lenc_str("7") +
                       FakeServer::lenc_str("1.50") + FakeServer::lenc_str("b") +
                       FakeServer::lenc_str("9"))
        .packet(9, FakeServer::eof());
  }
  ASSERT_EQ(connect(s), 0);
  constexpr int kCols = 5;
  ColDesc brief[kCols], full[kCols];
  for (int k = 0; k < 2; ++k) {
    if (k == 0) conn.flags |= IOF_BRIEF_COLDEFS;
    ASSERT_EQ(io_exec_sql(&conn, "select"), 0) << k;
    conn.flags &= ~uint32_t(IOF_BRIEF_COLDEFS);
    ASSERT_EQ(conn.ncols, kCols) << k;
    EXPECT_EQ(conn.results_charset, 45) << k;
    for (int i = 0; i < kCols; ++i) (k ? full : brief)[i] = conn.coldescs[i];
    if (k == 0) {
      for (int i = 0; i < kCols; ++i) {
        EXPECT_STREQ(conn.coldescs[i].name, "") << i;
        EXPECT_EQ(conn.coldescs[i].label, nullptr) << i;
        EXPECT_EQ(conn.coldescs[i].table, nullptr) << i;
        EXPECT_EQ(conn.coldescs[i].base_column, nullptr) << i;
      }
    } else {
      EXPECT_STREQ(conn.coldescs[0].name, "COLUMN_NAME");
      EXPECT_STREQ(conn.coldescs[1].label, "ORDINAL_POSITION");
    }
    const char *values[kCols];
    uint32_t lengths[kCols];
    ASSERT_EQ(io_fetch_row_texts(&conn, values, lengths, kCols), 0) << k;
    EXPECT_EQ(std::string(values[0], lengths[0]), "abc");
    EXPECT_EQ(std::string(values[1], lengths[1]), "7");
    EXPECT_EQ(std::string(values[4], lengths[4]), "9");
    EXPECT_EQ(io_fetch_row_texts(&conn, values, lengths, kCols), IO_NO_MORE) << k;
  }
  for (int i = 0; i < kCols; ++i) {
    EXPECT_EQ(brief[i].native_type, full[i].native_type) << i;
    EXPECT_EQ(brief[i].sql_type, full[i].sql_type) << i;
    EXPECT_EQ(brief[i].ds_type, full[i].ds_type) << i;
    EXPECT_EQ(brief[i].precision, full[i].precision) << i;
    EXPECT_EQ(brief[i].scale, full[i].scale) << i;
    EXPECT_EQ(brief[i].display_size, full[i].display_size) << i;
    EXPECT_EQ(brief[i].flags, full[i].flags) << i;
    EXPECT_EQ(brief[i].octet_length, full[i].octet_length) << i;
  }
  // The values themselves, not only their agreement.
  EXPECT_EQ(full[2].native_type, 246);
  EXPECT_EQ(full[2].scale, 2);
  EXPECT_NE(full[2].flags & COLDESC_AUTO_INCREMENT, 0u);
  EXPECT_EQ(full[2].flags & 3u, 0u);  // not nullable
  EXPECT_EQ(full[3].native_type, 251);
  EXPECT_EQ(full[3].precision, 0xFFFFFFFFu / 3);  // characters of 3 bytes
  EXPECT_EQ(full[4].native_type, 3);
  EXPECT_NE(full[4].flags & COLDESC_UNSIGNED, 0u);
  s.wait();
}

// A row read as its values' bytes (the catalog's reading): short values,
// NULLs, values of 251 bytes and more, and a row that ends early, in every
// order; a value that runs past its packet loses the connection.
TEST_F(ProtoConn, RowTextsReadEveryLengthAndNull) {
  const std::string null(1, '\xFB'), v250(250, 'x'), v251(251, 'y'), v300(300, 'z');
  const auto lenc = FakeServer::lenc_str;
  const char *kNull = "<null>";
  struct Case {
    const char *what;
    std::string row;                // the row's payload (three columns)
    std::vector<std::string> want;  // the three values, kNull for NULL
    bool lost;
  } cases[] = {
      {"short values", lenc("a") + lenc("") + lenc("ccc"), {"a", "", "ccc"}, false},
      {"NULLs around a value", null + lenc("b") + null, {kNull, "b", kNull}, false},
      {"the longest one-byte length", lenc(v250) + lenc("q") + null, {v250, "q", kNull}, false},
      {"a long value first", lenc(v251) + lenc("q") + null, {v251, "q", kNull}, false},
      {"a long value between", lenc("p") + lenc(v300) + lenc("r"), {"p", v300, "r"}, false},
      {"a row that ends early", lenc("p"), {"p", kNull, kNull}, false},
      {"a value past the packet",
       lenc("p") + std::string("\x05"
                               "ab",
                               3),
       {},
       true},
      {"a value one byte past the packet",
       lenc("p") + std::string("\x02"
                               "a",
                               2),
       {},
       true},
      {"a truncated long length", std::string("\xFC\x01", 2), {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer s;
    next_case(s);
    uint8_t seq = 1;
    s.packet(seq++, FakeServer::lenc(3));
    for (const char *name : {"a", "b", "c"})
      s.packet(seq++, FakeServer::column(name, MYSQL_TYPE_VAR_STRING, 0, 1200, 0, 33));
    s.packet(seq++, FakeServer::eof());
    s.packet(seq++, c.row);
    if (!c.lost) s.packet(seq++, FakeServer::eof());
    ASSERT_EQ(connect(s), 0);
    ASSERT_EQ(io_exec_sql(&conn, "select a, b, c"), 0);
    // A fourth slot beyond the reply's columns stays NULL.
    const char *values[4] = {"?", "?", "?", "?"};
    uint32_t lengths[4] = {9, 9, 9, 9};
    const int rc = io_fetch_row_texts(&conn, values, lengths, 4);
    if (c.lost) {
      EXPECT_EQ(rc, 1);
      EXPECT_TRUE(lost_reported());
    } else {
      ASSERT_EQ(rc, 0);
      for (size_t i = 0; i < 3; ++i) {
        if (c.want[i] == kNull) {
          EXPECT_EQ(values[i], nullptr) << i;
          EXPECT_EQ(lengths[i], 0u) << i;
        } else {
          ASSERT_NE(values[i], nullptr) << i;
          EXPECT_EQ(std::string(values[i], lengths[i]), c.want[i]) << i;
        }
      }
      EXPECT_EQ(values[3], nullptr);
      EXPECT_EQ(lengths[3], 0u);
      EXPECT_EQ(io_fetch_row_texts(&conn, values, lengths, 3), IO_NO_MORE);
    }
    s.wait();
  }
}

TEST_F(ProtoConn, RowFaultsGiveErrors) {
  struct Case {
    const char *what;
    std::string row;  // payload of the packet in place of the first row
    bool close_after;
    bool lost;        // reported as a lost connection
    int server_code;  // or a server error
  } cases[] = {
      {"value longer than the packet",
       std::string("\x05"
                   "ab",
                   3),
       false, true, 0},
      {"truncated length", std::string("\xFC\x01", 2), false, true, 0},
      {"error packet instead of a row",
       FakeServer::err(1317, "#70100Query execution was interrupted"), false, false, 1317},
      {"close in the middle of a row", "", true, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer s;
    next_case(s);
    uint8_t seq = 1;
    one_column_header(s, seq);
    if (c.close_after)
      s.raw(std::string("\x10\x00\x00", 3) + std::string(1, static_cast<char>(seq)) +
            "\x0e"
            "abc")
          .close();
    else
      s.packet(seq++, c.row);
    ASSERT_EQ(connect(s), 0);
    ASSERT_EQ(io_exec_sql(&conn, "select c"), 0);
    Dataset ds{};
    ASSERT_EQ(ds_from_coldescs(conn.coldescs, static_cast<uint16_t>(conn.ncols), 4, &ds), 0);
    EXPECT_EQ(io_fetch_row(&conn, &ds, 0), 1);
    EXPECT_EQ(lost_reported(), c.lost);
    if (c.server_code) {
      ASSERT_FALSE(g_msgs.empty());
      EXPECT_EQ(g_msgs.back().code, c.server_code);
      EXPECT_NE(conn.flags & IOF_IDLE, 0u);
    }
    ds_release(&ds);
    s.wait();
  }
}

TEST_F(ProtoConn, LostConnectionAtABlockBoundaryIsNotTheEndOfRows) {
  FakeServer s;
  login(s);
  s.expect();
  uint8_t seq = 1;
  one_column_header(s, seq);
  s.packet(seq++, FakeServer::lenc_str("r1")).close();
  ASSERT_EQ(connect(s), 0);
  ASSERT_EQ(io_exec_sql(&conn, "select c"), 0);
  Dataset ds{};
  ASSERT_EQ(ds_from_coldescs(conn.coldescs, 1, 1, &ds), 0);
  ASSERT_EQ(io_fetch_row(&conn, &ds, 0), 0);
  s.wait();
  // The look-ahead fails: more rows are claimed, and the next fetch
  // reports the lost connection instead of an end of rows.
  EXPECT_EQ(io_more_rows(&conn), 1);
  EXPECT_EQ(io_fetch_row(&conn, &ds, 0), 1);
  EXPECT_TRUE(lost_reported());
  ds_release(&ds);
}

TEST_F(ProtoConn, LocalInfileRequestIsAnsweredWithNoData) {
  FakeServer s;
  login(s);
  s.expect()
      .packet(1, std::string("\xFB/etc/passwd", 12))
      .expect()
      .packet(3, FakeServer::ok())
      .expect()
      .packet(1, FakeServer::ok(1));
  ASSERT_EQ(connect(s), 0);
  EXPECT_EQ(io_exec_sql(&conn, "load data local infile '/etc/passwd' into table t"), 1);
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_EQ(g_msgs.back().text, "file upload request ignored");
  EXPECT_NE(conn.flags & IOF_IDLE, 0u);
  EXPECT_EQ(io_exec_sql(&conn, "delete from t"), 0);
  EXPECT_EQ(conn.affected_rows, 1);
  s.wait();
  ASSERT_EQ(s.received().size(), 4u);
  EXPECT_EQ(s.received()[2], "");  // the empty file
  EXPECT_EQ(s.received_seq()[2], 2);
}

TEST_F(ProtoConn, CommandsWhileRowsAreOpenAndLongCommands) {
  FakeServer s;
  login(s);
  s.expect();
  uint8_t seq = 1;
  one_column_header(s, seq);
  s.packet(seq++, FakeServer::lenc_str("r1"));
  s.packet(seq++, FakeServer::eof());
  // A command of exactly one frame's size, then an empty frame; the reply
  // follows the last frame's sequence number.
  s.expect().expect().packet(2, FakeServer::ok());
  s.expect().packet(1, FakeServer::ok());
  ASSERT_EQ(connect(s), 0);
  ASSERT_EQ(io_exec_sql(&conn, "select c"), 0);
  EXPECT_EQ(io_exec_sql(&conn, "select 2"), 1);
  EXPECT_EQ(g_msgs.back().text, "invalid state");
  EXPECT_EQ(io_skip_result(&conn), 0);
  EXPECT_NE(conn.flags & IOF_IDLE, 0u);

  std::string huge(IO_MAX_FRAME - 1, 'x');  // and the command byte
  EXPECT_EQ(io_exec_sql(&conn, huge.c_str()), 0);
  EXPECT_EQ(io_exec_sql(&conn, "do 1"), 0);
  s.wait();
  const std::vector<std::string> got = s.received();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[2].size(), size_t(IO_MAX_FRAME));
  EXPECT_TRUE(got[2] == "\x03" + huge);
  EXPECT_EQ(got[3], "");
  EXPECT_EQ(s.received_seq()[3], 1);
  EXPECT_EQ(got[4], std::string("\x03") + "do 1");
}

// A server refuses a packet above its max_allowed_packet after the first
// frame and closes while the client still sends: the client reports the
// server's error, not a lost connection, and does not send it again.
TEST_F(ProtoConn, CommandRefusedPartWayGetsTheServersError) {
  FakeServer s;
  login(s);
  s.expect()
      .packet(1, FakeServer::err(1153, "Got a packet bigger than 'max_allowed_packet' bytes"))
      .close();
  ASSERT_EQ(connect(s), 0);
  std::string huge(2 * size_t(IO_MAX_FRAME) + 10, 'x');
  EXPECT_EQ(io_exec_sql(&conn, huge.c_str()), 1);
  s.wait();
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_EQ(g_msgs.back().code, 1153);
  EXPECT_NE(g_msgs.back().text.find("max_allowed_packet"), std::string::npos) << g_msgs.back().text;
  EXPECT_FALSE(lost_reported());
  EXPECT_EQ(conn.flags & IOF_CONNECTED, 0u);  // the server ended the session
  EXPECT_EQ(s.received().size(), 2u);         // the login and one frame: no second attempt
}

TEST_F(ProtoConn, MoreResultsAreReadOneAfterTheOther) {
  FakeServer s;
  login(s);
  s.expect();
  uint8_t seq = 1;
  one_column_header(s, seq);
  for (const std::string &p :
       {FakeServer::lenc_str("a"), FakeServer::eof(2 | SERVER_MORE_RESULTS_EXISTS),
        FakeServer::lenc(1), FakeServer::column("d", MYSQL_TYPE_VAR_STRING, 0, 40, 0, 33),
        FakeServer::eof(), FakeServer::lenc_str("b"),
        FakeServer::eof(2 | SERVER_MORE_RESULTS_EXISTS), FakeServer::ok(0, 0, 2)})
    s.packet(seq++, p);
  s.expect().packet(1, FakeServer::ok());
  ASSERT_EQ(connect(s), 0);
  ASSERT_EQ(io_exec_sql(&conn, "call p()"), 0);
  EXPECT_EQ(io_fetch_row(&conn, nullptr, 0), 0);
  EXPECT_EQ(io_fetch_row(&conn, nullptr, 0), 2);
  EXPECT_EQ(conn.flags & IOF_IDLE, 0u);  // the server has more to send
  EXPECT_EQ(io_cancel_result(&conn), 0);
  EXPECT_EQ(io_has_result(&conn), 0);
  EXPECT_STREQ(conn.coldescs[0].name, "d");
  EXPECT_EQ(io_fetch_row(&conn, nullptr, 0), 0);
  EXPECT_EQ(io_more_rows(&conn), 0);
  EXPECT_EQ(io_has_result(&conn), 2);
  EXPECT_NE(conn.flags & IOF_IDLE, 0u);
  EXPECT_EQ(io_exec_sql(&conn, "do 1"), 0);
  s.wait();
}

// Ending a session: an idle connection says COM_QUIT (one byte, a command
// of its own: sequence 0) before its socket closes; one whose reply is
// still coming sends nothing more (the server would read no command before
// it has sent the whole reply), and a closed one has nothing to say.
TEST_F(ProtoConn, QuitEndsAnIdleSessionOnly) {
  struct Case {
    const char *name;
    bool query_unread;  // a query is sent and its reply left unread
    bool closed_first;  // the connection was closed before
    size_t frames;      // frames the server receives after the login
  };
  const Case cases[] = {
      {"idle", false, false, 1},
      {"reply unread", true, false, 1},
      {"already closed", false, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer s;
    login(s);
    s.expect().expect();
    ASSERT_EQ(connect(s), 0);
    if (c.query_unread) {
      io_set_query(&conn, "select 1");
      ASSERT_EQ(io_send_query(&conn), 0);
    }
    if (c.closed_first) io_conn_close(&conn);
    EXPECT_EQ(io_quit(&conn), 0);
    EXPECT_EQ(conn.flags & IOF_CONNECTED, 0u);
    EXPECT_EQ(conn.in.socket, -1);
    ASSERT_TRUE(s.wait());
    const std::vector<std::string> got = s.received();
    ASSERT_EQ(got.size(), 1 + c.frames);
    const std::string last = got.back();
    if (c.query_unread) {
      EXPECT_EQ(last, std::string("\x03") + "select 1") << "and no quit after it";
    } else if (c.frames) {
      EXPECT_EQ(last, "\x01");
      EXPECT_EQ(s.received_seq().back(), 0);
    }
    io_conn_free(&conn);
    io_conn_new(&conn);
  }
}

// A date parameter goes as a DATE (year, month, day), a time of day as a
// TIME and a timestamp as a DATETIME: the server types a result and text
// from what it is told, so a date sent as a DATETIME would come back as a
// timestamp of midnight.
TEST_F(ProtoConn, ExecuteSendsEachDateTimeValueAsItsOwnType) {
  FakeServer s;
  login(s);
  s.expect().packet(1, FakeServer::ok());
  ASSERT_EQ(connect(s), 0);
  const DATE_STRUCT date{2020, 1, 2};
  const TIME_STRUCT time{3, 4, 5};
  const TIMESTAMP_STRUCT stamp{2020, 1, 2, 3, 4, 5, 7000000};
  struct Param {
    uint32_t type, width;
    const void *value;
  } params[] = {{DS_DATE, sizeof date, &date},
                {DS_TIME, sizeof time, &time},
                {DS_TIMESTAMP, sizeof stamp, &stamp}};
  Dataset ds{};
  ASSERT_EQ(ds_init(&ds, 3), 0);
  ds.columns = 3;
  for (int i = 0; i < 3; ++i) {
    ds.column[i].type = params[i].type;
    ds.column[i].width = params[i].width;
  }
  ASSERT_EQ(ds_alloc_rows(&ds, 1), 0);
  ds.rows = 1;
  for (int i = 0; i < 3; ++i) {
    std::memcpy(ds_cell(&ds.column[i], 0), params[i].value, params[i].width);
    ds.column[i].indicators[0] = 0;
  }
  EXPECT_EQ(io_stmt_execute(&conn, 7, &ds, 0, nullptr, nullptr), 0);
  ds_release(&ds);
  ASSERT_TRUE(s.wait());
  ASSERT_EQ(s.received().size(), 2u);
  const std::string head(
      "\x17\x07\0\0\0\0\x01\0\0\0"  // statement 7, no cursor, once
      "\0\x01",                     // no NULL; the types follow
      12);
  const std::string types("\x0a\0\x0b\0\x0c\0", 6);  // DATE, TIME, DATETIME
  const std::string values(
      "\x04\xe4\x07\x01\x02"                           // 2020-01-02
      "\x08\0\0\0\0\0\x03\x04\x05"                     // 03:04:05, no days, no sign
      "\x0b\xe4\x07\x01\x02\x03\x04\x05\x58\x1b\0\0",  // ... .007000
      5 + 9 + 12);
  EXPECT_EQ(s.received()[1], head + types + values);
}

// A failure to reach the server is reported with the system error while
// the client is still reaching it (the state the agent gives such
// failures depends on it): only for the first connect, not a reconnect.
TEST_F(ProtoConn, UnreachableServerIsReportedWhileReachingIt) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), len), 0);  // bound, not listening
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
  std::vector<int> first_connect;
  static std::vector<int> *seen;
  seen = &first_connect;
  io_set_msg_callback([](io_conn *c, int, int, int syserr, const char *, const char *) {
    if (syserr) seen->push_back(io_first_connect_failed(c));
    return 0;
  });
  EXPECT_EQ(io_connect(&conn, "127.0.0.1", ntohs(a.sin_port), nullptr, "u", "p"), 1);
  EXPECT_EQ(io_first_connect_failed(&conn), 0) << "only while the failure is reported";
  EXPECT_EQ(io_reconnect(&conn), 1);
  ::close(fd);
  EXPECT_EQ(first_connect, (std::vector<int>{1, 0}));
}
