// XA recovery against a scripted peer, for what a real server does not
// send: XA RECOVER rows whose lengths break the XA limits or do not match
// their data, and a row stream that ends in the middle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-xa.h"
#include "drv_mys/myint.h"
#include "fake_server.h"
#include "xa/xa.h"

using kortest::FakeServer;
using kortest::kFakeScramble;

namespace {

constexpr uint16_t kCaps = CLIENT_LONG_FLAG | CLIENT_CONNECT_WITH_DB | CLIENT_PROTOCOL_41 |
                           CLIENT_TRANSACTIONS | CLIENT_SECURE_CONNECTION;

std::string row(std::initializer_list<std::string> cells) {
  std::string p;
  for (const auto &c : cells) p += FakeServer::lenc_str(c);
  return p;
}

class XaRecoverScripted : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DRV_AllocEnv(nullptr, &env_), 0); }
  void TearDown() override {
    if (handle_) {
      htab_free(&mys_conn_table, handle_);
      mys_conn_free(conn_);
    }
    DRV_FreeEnv(env_);
  }
  // Logs in to the scripted peer and registers an agent connection on it.
  void connect(FakeServer &s) {
    s.start();
    conn_ = static_cast<MysConn *>(std::calloc(1, sizeof(MysConn)));
    conn_->io = io_conn_new(nullptr);
    io_set_owner(conn_->io, &conn_->errors);
    ASSERT_EQ(io_connect(conn_->io, "127.0.0.1", s.port(), nullptr, "user", "pw"), 0);
    ASSERT_EQ(htab_alloc(&mys_conn_table, &handle_, conn_), 0);
    conn_->handle = handle_;
  }
  // The reply header of XA RECOVER: four columns as the server describes
  // them.
  static void header(FakeServer &s) {
    s.packet(1, FakeServer::lenc(4))
        .packet(2, FakeServer::column("formatID", 8, 0, 11, 0, 63, ""))
        .packet(3, FakeServer::column("gtrid_length", 8, 0, 11, 0, 63, ""))
        .packet(4, FakeServer::column("bqual_length", 8, 0, 11, 0, 63, ""))
        .packet(5, FakeServer::column("data", 253, 0, 128, 0, 63, ""))
        .packet(6, FakeServer::eof());
  }

  DRV_Handle env_ = 0;
  uint32_t handle_ = 0;
  MysConn *conn_ = nullptr;
};

TEST_F(XaRecoverScripted, RowsOutsideTheXaLimitsAreSkipped) {
  FakeServer s;
  s.packet(0, FakeServer::handshake("5.5.5-10.11.6-MariaDB", kCaps, kFakeScramble))
      .expect()
      .packet(2, FakeServer::ok())
      .expect();  // XA RECOVER
  header(s);
  s.packet(7, row({"1", "2", "1", "abc"}))
      .packet(8, row({"1", "65", "0", std::string(65, 'g')}))  // gtrid too long
      .packet(9, row({"1", "3", "3", "ab"}))                   // data shorter than its lengths
      .packet(10, row({"-1", "1", "0", "q"}))                  // the null XID
      .packet(11, row({"1", "0", "1", "b"}))                   // no gtrid
      .packet(12, row({"7", "1", "0", std::string("z\0", 2)}))
      .packet(13, FakeServer::eof());
  connect(s);
  xid_t list[8];
  EXPECT_EQ(DRV_XaRecover(handle_, list, 8, 0, int32_t(TMSTARTRSCAN | TMENDRSCAN)), 2);
  ASSERT_TRUE(s.wait());
  EXPECT_EQ(s.received().back().substr(0, 11), "\x03XA RECOVER");
  EXPECT_EQ(list[0].formatID, 1);
  EXPECT_EQ(list[0].gtrid_length, 2);
  EXPECT_EQ(list[0].bqual_length, 1);
  EXPECT_EQ(std::string(list[0].data, 3), "abc");
  EXPECT_EQ(list[1].formatID, 7);
  EXPECT_EQ(list[1].gtrid_length, 1);
  EXPECT_EQ(list[1].bqual_length, 0);
  EXPECT_EQ(list[1].data[0], 'z');
  EXPECT_EQ(list[1].data[1], 0) << "the rest of the data is cleared";
}

TEST_F(XaRecoverScripted, AListCutShortIsAFailureNotAShortList) {
  FakeServer s;
  s.packet(0, FakeServer::handshake("5.5.5-10.11.6-MariaDB", kCaps, kFakeScramble))
      .expect()
      .packet(2, FakeServer::ok())
      .expect();
  header(s);
  s.packet(7, row({"1", "2", "1", "abc"})).close();  // no end of rows
  connect(s);
  xid_t list[8];
  EXPECT_EQ(DRV_XaRecover(handle_, list, 8, 0, int32_t(TMSTARTRSCAN)), XAER_RMFAIL);
  EXPECT_EQ(DRV_XaRecover(handle_, list, 8, 0, 0), XAER_INVAL) << "no list was kept";
  EXPECT_EQ(conn_->errors.head, nullptr) << "no messages are filed";
}

}  // namespace
