// The cursor library's own slots over a scripted agent: the option query and
// connection bookkeeping it keeps for every agent connection, and the
// operations that combine its statement operations (batches, execution
// with descriptions, allocation with preparation), serve long values
// piecewise, move to further results and make catalog results static.
//
// The agent's scripts keep their own request and connection records, answer
// the library's view of a request from them (the library reads nothing
// else of the agent) and log the calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "drv_mys/drv_connparams.h"
#include "scripted_agent.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/layer.h"
#include "scrs/request_view.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/errcodes.h"

namespace {

// --- The scripted agent's state ------------------------------------------------

// The scripted agent's messages: the driver codes filed, in order. The
// library sees them as the agent's message lists (ErrList, never read by
// the library itself).
struct Messages {
  std::vector<int32_t> codes;
  int32_t keep = 0;
};

Messages *messages_of(ErrList *l) { return reinterpret_cast<Messages *>(l); }
const Messages *messages_of(const ErrList *l) { return reinterpret_cast<const Messages *>(l); }
ErrList *as_list(Messages *m) { return reinterpret_cast<ErrList *>(m); }

const ScsErrorOps kMessageOps = {
    [](ErrList *l) {
      if (l) messages_of(l)->codes.clear();
    },
    [](ErrList *l, int32_t code) {
      if (l) messages_of(l)->codes.push_back(code);
    },
    [](ErrList *to, ErrList *from) {
      if (!to || !from) return;
      std::vector<int32_t> &f = messages_of(from)->codes;
      messages_of(to)->codes.insert(messages_of(to)->codes.end(), f.begin(), f.end());
      f.clear();
    },
    [](ErrList *l, int32_t keep) {
      if (!l) return int32_t(0);
      const int32_t old = messages_of(l)->keep;
      messages_of(l)->keep = keep;
      return old;
    },
    [](const ErrList *l) { return l && !messages_of(l)->codes.empty(); },
    [](const ErrList *, int32_t) { return false; },
    [](const ErrList *, const char *) { return false; },
    [](ErrList *, int32_t) {},
    [](ErrList *, int32_t, int32_t) {},
};

struct FakeConn {
  Messages messages;
};

struct FakeRequest {
  DRV_Handle conn = 0;
  ScsRequest scs{};
  Messages messages;
  bool prepared = false;
  std::string text;
};

struct AgentState {
  std::vector<std::string> log;
  std::map<DRV_Handle, FakeConn *> conns;
  std::map<DRV_Handle, FakeRequest *> reqs;
  DRV_Handle next_conn = 0x20000100u, next_req = 0x30000100u;
  std::vector<std::string> hosts_connected;  // host of every DRV_Connect
  int32_t disconnect_rc = 0;
  int views = 0;  // the views of requests the library asked for
  // Statements.
  int executions = 0;
  int fail_execution = -1;           // 0-based execution that fails
  std::vector<int32_t> row_counts;   // per execution; a missing entry fails
  std::vector<std::string> columns;  // names DRV_DescribeColumns answers
  Dataset *result = nullptr;         // rows the next block fetches deliver
  bool delivered = false;
};

std::string h(DRV_Handle x) { return std::to_string(x); }

// A result of one long text column and one integer column whose long
// values have the given lengths.
Dataset *long_result(const std::vector<int32_t> &lengths) {
  Dataset *ds = static_cast<Dataset *>(calloc(1, sizeof(Dataset)));
  EXPECT_EQ(ds_init(ds, 2), 0);
  ds->column[0].type = DS_LONGCHAR;
  ds->column[0].width = ds_cell_width(DS_LONGCHAR, 0);
  ds->column[1].type = DS_INTEGER;
  ds->column[1].width = ds_cell_width(DS_INTEGER, 4);
  ds->columns = 2;
  EXPECT_EQ(ds_alloc_rows(ds, int32_t(lengths.size())), 0);
  ds->rows = int32_t(lengths.size());
  for (int32_t r = 0; r < ds->rows; r++) {
    const int32_t n = lengths[size_t(r)];
    char *v = static_cast<char *>(malloc(size_t(n)));
    for (int32_t i = 0; i < n; i++) v[i] = char('a' + (i / 1000) % 26);
    ds_long_set(ds_cell(&ds->column[0], r), n, v);
    ds->column[0].indicators[r] = 0;
    memcpy(ds_cell(&ds->column[1], r), &r, 4);
    ds->column[1].indicators[r] = 0;
  }
  return ds;
}

// --- The fixture --------------------------------------------------------------

class LibraryOps : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptAgent();
    // The library installs itself over the first table it is given (once
    // per process) and then reaches the agent through its saved holder;
    // the slots it passes through keep the first table's stand-ins, which
    // reach the agent alive.
    static DRV_OpTable first = agent_.ops;
    static DRV_OpTableRef holder{2, 0, &first};
    SCS_Install(&holder);
    ASSERT_NE(SCS_Layer(), nullptr);
    saved_ = *scs_agent_ref();
    scs_agent_ref()->table = &agent_.ops;
    ops_ = &SCS_Layer()->ops;
    ASSERT_EQ(ops_->DRV_Connect(0, &params_, &conn_), 0);
  }
  void TearDown() override {
    while (!state_.reqs.empty()) {
      FakeRequest *r = state_.reqs.begin()->second;
      scs_p_CtxFree(&r->scs);
      FreeStmt(state_.reqs.begin()->first);
    }
    while (!state_.conns.empty()) ops_->DRV_Disconnect(state_.conns.begin()->first);
    if (state_.result) {
      ds_release(state_.result);
      free(state_.result);
    }
    *scs_agent_ref() = saved_;
  }

  FakeRequest *req_of(DRV_Handle r) {
    auto it = state_.reqs.find(r);
    return it == state_.reqs.end() ? nullptr : it->second;
  }

  // The agent's slots.
  void ScriptAgent() {
    agent_.On(&DRV_OpTable::DRV_Connect,
              [this](DRV_Handle, const DRV_ConnectParams *p, DRV_Handle *out) {
                const DRV_Handle hc = state_.next_conn++;
                state_.conns[hc] = new FakeConn();
                state_.hosts_connected.push_back(p->host ? p->host : "");
                *out = hc;
                return 0;
              });
    agent_.On(&DRV_OpTable::DRV_Disconnect, [this](DRV_Handle conn) {
      state_.log.push_back("Disconnect " + h(conn));
      auto it = state_.conns.find(conn);
      if (it == state_.conns.end()) return int32_t(E_INVALID_ARG);
      delete it->second;
      state_.conns.erase(it);
      return state_.disconnect_rc;
    });
    agent_.On(&DRV_OpTable::DRV_AllocStmt, [this](DRV_Handle conn, DRV_Handle *out) {
      FakeRequest *r = new FakeRequest();
      r->conn = conn;
      const DRV_Handle hr = state_.next_req++;
      SCS_InitRequest(&r->scs, hr, conn, nullptr);
      state_.reqs[hr] = r;
      *out = hr;
      state_.log.push_back("AllocStmt " + h(conn));
      return 0;
    });
    agent_.On(&DRV_OpTable::DRV_FreeStmt, [this](DRV_Handle req) { return FreeStmt(req); });
    // A text holding "bad" does not prepare; the agent files its message.
    agent_.On(&DRV_OpTable::DRV_Prepare, [this](DRV_Handle req, const char *text) {
      state_.log.push_back("Prepare " + h(req) + " " + text);
      FakeRequest *r = req_of(req);
      if (strstr(text, "bad")) {
        r->messages.codes.push_back(E_SYNTAX);
        return int32_t(E_SYNTAX);
      }
      r->prepared = true;
      r->text = text;
      return 0;
    });
    agent_.On(&DRV_OpTable::DRV_SetParams, [this](DRV_Handle req, Dataset *ds) {
      state_.log.push_back("SetParams " + h(req));
      if (ds) {
        ds_release(ds);
        free(ds);
      }
      return 0;
    });
    agent_.On(&DRV_OpTable::DRV_SetParamInfo,
              [this](DRV_Handle req, uint16_t count, const DRV_ParamInfo *) {
                state_.log.push_back("SetParamInfo " + h(req) + " " + std::to_string(count));
                return 0;
              });
    agent_.On(&DRV_OpTable::DRV_Execute, [this](DRV_Handle req) {
      state_.log.push_back("Execute " + h(req));
      const int n = state_.executions++;
      state_.delivered = false;
      return n == state_.fail_execution ? int32_t(E_GENERAL) : 0;
    });
    // Options: the row count of the last execution, what the agent takes
    // of a rowset size, the capability mask and the single options.
    agent_.On(&DRV_OpTable::DRV_GetOption,
              [this](DRV_Handle hnd, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
                if (id == DRV_OPT_CURSOR_VIEW) {
                  ++state_.views;
                  FakeRequest *r = req_of(hnd);
                  if (!r || size < sizeof(ScsRequestView)) return int32_t(E_INVALID_ARG);
                  FakeConn *c = state_.conns.count(r->conn) ? state_.conns[r->conn] : nullptr;
                  ScsRequestView v{};
                  v.req = hnd;
                  v.conn = r->conn;
                  v.scs = &r->scs;
                  v.flags = r->prepared ? uint32_t(SCS_REQ_PREPARED) : 0u;
                  v.text = r->prepared ? r->text.c_str() : nullptr;
                  v.errors = as_list(&r->messages);
                  v.conn_errors = c ? as_list(&c->messages) : nullptr;
                  v.err = &kMessageOps;
                  memcpy(buf, &v, sizeof v);
                  *len = uint16_t(sizeof v);
                  return 0;
                }
                if (id == DRV_OPT_ROW_COUNT) {
                  const size_t n = size_t(state_.executions - 1);
                  if (state_.executions < 1 || n >= state_.row_counts.size())
                    return int32_t(E_GENERAL);
                  agent_.Option(DRV_OPT_ROW_COUNT, state_.row_counts[n]);
                }
                return agent_.AnswerOption(id, buf, size, len);
              });
    agent_.Option(DRV_OPT_STMT_ATTR + 9, 20)
        .Option(DRV_OPT_CAPS, 0x349F)
        .Option(DRV_OPT_INFO_INT + SQL_CURSOR_COMMIT_BEHAVIOR, 1)
        .Option(DRV_OPT_CAPTEXT_FLAG14, 1)
        .Option(DRV_OPT_SCROLL, 1)
        .Option(DRV_OPT_PARAM_ARRAYS, 1)
        .Option(DRV_OPT_HAS_EXECUTE2, 0)
        .Option(DRV_OPT_DYN_MIXED, 0)
        .Option(DRV_OPT_DEFER_OUT_FETCH, 0);
    agent_.unknown_option_rc = E_NOT_SUPPORTED;
    // Setting options: logged; the rowset size is changed; a request's
    // cursor type and concurrency go into its record.
    agent_.On(&DRV_OpTable::DRV_SetOption,
              [this](DRV_Handle hnd, DRV_OptionId id, const void *value) {
                int32_t v = 0;
                memcpy(&v, value, 4);
                state_.log.push_back("SetOption " + h(hnd) + " " + std::to_string(id & 0xFFFF) +
                                     "=" + std::to_string(v));
                if (id == DRV_OPT_STMT_ATTR + 9) return int32_t(E_OPTION_CHANGED);
                if (FakeRequest *r = DRV_OPTION_CLASS(id) == 3 ? req_of(hnd) : nullptr) {
                  if (id == DRV_OPT_STMT_ATTR + 6) r->scs.cursor_type = v;
                  if (id == DRV_OPT_STMT_ATTR + 7) r->scs.concurrency = v;
                }
                return 0;
              });
    agent_.On(&DRV_OpTable::DRV_DescribeColumns, [this](DRV_Handle req, uint16_t *count,
                                                        ColDesc **descs) {
      state_.log.push_back("DescribeColumns " + h(req));
      *count = uint16_t(state_.columns.size());
      *descs = nullptr;
      if (state_.columns.empty()) return 0;
      *descs = coldesc_alloc(*count);
      for (size_t i = 0; i < state_.columns.size(); i++)
        snprintf((*descs)[i].name, sizeof(*descs)[i].name, "%s", state_.columns[i].c_str());
      return 0;
    });
    agent_.On(&DRV_OpTable::DRV_DescribeParams,
              [this](DRV_Handle req, uint16_t *count, ColDesc **descs) {
                state_.log.push_back("DescribeParams " + h(req));
                *count = 0;
                *descs = nullptr;
                return 0;
              });
    // The result's rows once per execution; a request for 0 rows hands the
    // block held since execution over without using it up.
    agent_.On(&DRV_OpTable::DRV_FetchBlock, [this](DRV_Handle, uint16_t rows, Dataset *ds) {
      if (!state_.result || (state_.delivered && rows > 0)) return 0;
      Dataset *copy = nullptr;
      if (ds_clone(&copy, state_.result) != 0) return int32_t(E_NO_MEMORY);
      ds_release(ds);
      *ds = *copy;
      free(copy);
      if (rows > 0) state_.delivered = true;
      return 0;
    });
    agent_.Answer(&DRV_OpTable::DRV_CloseCursor, 0);
    agent_.On(&DRV_OpTable::DRV_MoreResults, [this](DRV_Handle req) {
      state_.log.push_back("MoreResults " + h(req));
      return 0;
    });
    agent_.On(&DRV_OpTable::DRV_DDTables, [this](DRV_Handle req, const CatalogArgs *) {
      state_.log.push_back("DDTables " + h(req));
      return 0;
    });
    agent_.On(&DRV_OpTable::DRV_GetTypeInfo, [this](DRV_Handle req, int16_t type) {
      state_.log.push_back("GetTypeInfo " + h(req) + " " + std::to_string(type));
      return 0;
    });
  }
  int32_t FreeStmt(DRV_Handle req) {
    state_.log.push_back("FreeStmt " + h(req));
    auto it = state_.reqs.find(req);
    if (it == state_.reqs.end()) return E_INVALID_ARG;
    delete it->second;
    state_.reqs.erase(it);
    return 0;
  }

  // A request made through the library (its cursor record included).
  DRV_Handle request(int32_t cursor_type = SCS_FORWARD_ONLY, int32_t concurrency = 1) {
    DRV_Handle r = 0;
    EXPECT_EQ(ops_->DRV_AllocStmt(conn_, &r), 0);
    req_of(r)->scs.cursor_type = cursor_type;
    req_of(r)->scs.concurrency = concurrency;
    return r;
  }
  std::vector<std::string> calls(const std::string &prefix) const {
    std::vector<std::string> out;
    for (const std::string &s : state_.log)
      if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
    return out;
  }

  AgentState state_;
  kortest::ScriptedAgent agent_;
  DRV_Handle conn_ = 0;
  DRV_OpTableRef saved_{};
  const DRV_OpTable *ops_ = nullptr;
  DRV_ConnectParams params_{"host-a", "",  nullptr, "db",    "dsn", nullptr, 0,
                            "u",      "p", 0,       nullptr, 0,     nullptr};
};

// --- Option query and connections ----------------------------------------------

TEST_F(LibraryOps, RowCountOfAScrollableSelectIsTheLastPositionedOperationsOrTheCursors) {
  const DRV_Handle r = request(SCS_STATIC);
  ScsRequest &s = req_of(r)->scs;
  s.cursor->sql.type = SCS_KIND_SELECT;
  s.row_count = 12;
  state_.executions = 1;
  state_.row_counts = {99};
  int32_t n = 0;
  uint16_t len = 0;
  EXPECT_EQ(ops_->DRV_GetOption(r, DRV_OPT_ROW_COUNT, &n, 4, &len), 0);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(len, 4);
  s.cursor->positioned_rows = 3;
  EXPECT_EQ(ops_->DRV_GetOption(r, DRV_OPT_ROW_COUNT, &n, 4, &len), 0);
  EXPECT_EQ(n, 3);
  // A forward-only statement (or one that is no SELECT) asks the agent.
  s.cursor_type = SCS_FORWARD_ONLY;
  EXPECT_EQ(ops_->DRV_GetOption(r, DRV_OPT_ROW_COUNT, &n, 4, &len), 0);
  EXPECT_EQ(n, 99);
  s.cursor_type = SCS_STATIC;
  s.cursor->sql.type = SCS_KIND_OTHER;
  EXPECT_EQ(ops_->DRV_GetOption(r, DRV_OPT_ROW_COUNT, &n, 4, &len), 0);
  EXPECT_EQ(n, 99);
  // Unknown handles of either class.
  EXPECT_EQ(ops_->DRV_GetOption(0x30000077u, DRV_OPT_ROW_COUNT, &n, 4, &len), E_INVALID_ARG);
  EXPECT_EQ(ops_->DRV_GetOption(0x20000077u, DRV_OPT_CURSOR_CAPS, &n, 4, &len), E_INVALID_ARG);
}

// The library finds the records of the requests it made by their handles
// itself (a rowset fetch, SQLSetPos and a cursor close do not ask the agent
// for the request's view); a freed request's handle finds nothing, and a
// request the library did not make is found through its view.
TEST_F(LibraryOps, TheLibraryFindsItsOwnRequestsWithoutAskingTheAgent) {
  const DRV_Handle a = request(SCS_STATIC), b = request(SCS_STATIC);
  const int views = state_.views;
  EXPECT_EQ(scs_record(a), &req_of(a)->scs);
  EXPECT_EQ(scs_record(b), &req_of(b)->scs);
  EXPECT_EQ(ops_->DRV_CloseCursor(a), 0);
  EXPECT_TRUE(req_of(a)->scs.flags & SCS_F_CLOSED);
  EXPECT_FALSE(req_of(b)->scs.flags & SCS_F_CLOSED);
  EXPECT_EQ(state_.views, views);

  EXPECT_EQ(ops_->DRV_FreeStmt(a), 0);
  EXPECT_EQ(scs_record(a), nullptr);
  EXPECT_EQ(ops_->DRV_CloseCursor(a), E_INVALID_ARG);
  EXPECT_EQ(scs_record(b), &req_of(b)->scs);

  DRV_Handle plain = 0;
  ASSERT_EQ(agent_.ops.DRV_AllocStmt(conn_, &plain), 0);
  ASSERT_NE(req_of(plain), nullptr);
  EXPECT_EQ(scs_record(plain), &req_of(plain)->scs);
  EXPECT_EQ(req_of(plain)->scs.cursor, nullptr);
  EXPECT_GT(state_.views, views);
}

TEST_F(LibraryOps, CursorCapabilityText) {
  struct Case {
    bool caps_fail;
    uint16_t size;
    const char *text;
  } cases[] = {
      // The capability mask: scrollable, Execute2, parameter arrays,
      // dynamic and mixed, deferred output, 1, commit behaviour, the two
      // extra options, described-columns-ex, DTC, failover.
      {false, 64, "001.005:111101110110"},
      // Cut to the buffer, still success.
      {false, 10, "001.005:1"},
      // Without the mask: the five single options, the last three 0.
      {true, 64, "001.005:101001110000"},
  };
  for (const Case &c : cases) {
    if (c.caps_fail)
      agent_.OptionFails(DRV_OPT_CAPS, E_NOT_SUPPORTED);
    else
      agent_.option_get_rc.erase(DRV_OPT_CAPS);
    char text[64];
    memset(text, 'x', sizeof text);
    uint16_t len = 0;
    EXPECT_EQ(ops_->DRV_GetOption(conn_, DRV_OPT_CURSOR_CAPS, text, c.size, &len), 0);
    EXPECT_STREQ(text, c.text);
  }
  // The agent was told the ODBC version first.
  EXPECT_EQ(calls("SetOption " + h(conn_)).at(0), "SetOption " + h(conn_) + " 12=3");
}

TEST_F(LibraryOps, ConnectionEntriesKeepTheirOrderWhenOneInTheMiddleGoes) {
  DRV_ConnectParams b = params_, c = params_;
  b.host = "host-b";
  c.host = "host-c";
  DRV_Handle hb = 0, hc = 0;
  ASSERT_EQ(ops_->DRV_Connect(0, &b, &hb), 0);
  ASSERT_EQ(ops_->DRV_Connect(0, &c, &hc), 0);
  EXPECT_NE(scs_p_KeyCache(hb), nullptr);
  state_.hosts_connected.clear();
  state_.disconnect_rc = E_GENERAL;
  EXPECT_EQ(ops_->DRV_Disconnect(hb), E_GENERAL) << "the agent's answer comes back";
  state_.disconnect_rc = 0;
  // The others are still found with the parameters they were opened with;
  // the one that went is not.
  DRV_Handle aux = 0;
  EXPECT_EQ(scs_p_AuxConnect(conn_, &aux), 0);
  EXPECT_EQ(scs_p_AuxConnect(hc, &aux), 0);
  EXPECT_EQ(state_.hosts_connected, (std::vector<std::string>{"host-a", "host-c"}));
  EXPECT_EQ(scs_p_AuxConnect(hb, &aux), E_GENERAL);
  EXPECT_EQ(scs_p_KeyCache(hb), nullptr) << "its key-column cache went with it";
  EXPECT_EQ(ops_->DRV_Disconnect(0x20000077u), E_INVALID_ARG);
  // The last entry and the only one go as well.
  EXPECT_EQ(ops_->DRV_Disconnect(hc), 0);
  EXPECT_EQ(ops_->DRV_Disconnect(conn_), 0);
  state_.hosts_connected.clear();
  EXPECT_EQ(scs_p_AuxConnect(conn_, &aux), E_GENERAL);
  EXPECT_TRUE(state_.hosts_connected.empty());
}

// --- Catalog operations and further results ------------------------------------

TEST_F(LibraryOps, CatalogResultsAreStaticAndReadOnly) {
  struct Case {
    int32_t type, concurrency, want_type, want_concurrency;
  } cases[] = {
      {SCS_KEYSET, SQL_CONCUR_LOCK, SCS_STATIC, 1},
      {SCS_DYNAMIC, SQL_CONCUR_VALUES, SCS_STATIC, 1},
      {SCS_STATIC, SQL_CONCUR_VALUES, SCS_STATIC, SQL_CONCUR_VALUES},
      {SCS_FORWARD_ONLY, 1, SCS_FORWARD_ONLY, 1},
  };
  for (const Case &c : cases) {
    for (int type_info = 0; type_info < 2; type_info++) {
      const DRV_Handle r = request(c.type, c.concurrency);
      CatalogArgs args{};
      state_.log.clear();
      EXPECT_EQ(type_info ? ops_->DRV_GetTypeInfo(r, SQL_VARCHAR) : ops_->DRV_DDTables(r, &args),
                0);
      EXPECT_EQ(state_.log.at(0), (type_info ? "GetTypeInfo " + h(r) + " 12" : "DDTables " + h(r)));
      EXPECT_EQ(req_of(r)->scs.cursor_type, c.want_type);
      EXPECT_EQ(req_of(r)->scs.concurrency, c.want_concurrency);
      EXPECT_TRUE(calls("SetOption").empty()) << "changed in the record, not through options";
    }
  }
  CatalogArgs args{};
  EXPECT_EQ(ops_->DRV_DDTables(0x30000077u, &args), E_INVALID_ARG);
}

// Lock concurrency of a scrollable cursor while the connection is in
// autocommit mode: no lock would outlast the statement that took it, so the
// cursor compares values instead (put in force through the request's
// options, for the statement to read back). Nothing else changes.
TEST_F(LibraryOps, LockConcurrencyUnderAutocommitBecomesValues) {
  struct Case {
    int32_t type, concurrency, autocommit, want;
  } cases[] = {
      {SCS_KEYSET, SQL_CONCUR_LOCK, 1, SQL_CONCUR_VALUES},
      {SCS_DYNAMIC, SQL_CONCUR_LOCK, 1, SQL_CONCUR_VALUES},
      {SCS_STATIC, SQL_CONCUR_LOCK, 1, SQL_CONCUR_VALUES},
      {SCS_KEYSET, SQL_CONCUR_LOCK, 0, SQL_CONCUR_LOCK},
      {SCS_STATIC, SQL_CONCUR_LOCK, 0, SQL_CONCUR_LOCK},
      {SCS_KEYSET, SQL_CONCUR_ROWVER, 1, SQL_CONCUR_ROWVER},
      {SCS_DYNAMIC, SQL_CONCUR_VALUES, 1, SQL_CONCUR_VALUES},
      {SCS_FORWARD_ONLY, SQL_CONCUR_LOCK, 1, SQL_CONCUR_LOCK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.concurrency) + " autocommit " +
                 std::to_string(c.autocommit));
    agent_.Option(DRV_OPT_AUTOCOMMIT, c.autocommit);
    const DRV_Handle r = request(c.type, c.concurrency);
    state_.log.clear();
    EXPECT_EQ(scs_p_LockUnderAutocommit(&req_of(r)->scs), 0);
    EXPECT_EQ(req_of(r)->scs.concurrency, c.want);
    EXPECT_EQ(calls("SetOption").size(), c.want != c.concurrency ? 1u : 0u);
  }
}

TEST_F(LibraryOps, FurtherResultsOnlyForReadOnlyForwardOrStaticCursors) {
  struct Case {
    int32_t type, concurrency;
    bool cached;
    int32_t kind;
    bool allowed;
  } cases[] = {
      {SCS_FORWARD_ONLY, 1, false, SCS_KIND_NONE, true},
      {SCS_STATIC, 1, false, SCS_KIND_SELECT, true},
      // A cached SELECT has nothing more; an unclassified statement kept
      // its result open for more.
      {SCS_STATIC, 1, true, SCS_KIND_SELECT, false},
      {SCS_STATIC, 1, true, SCS_KIND_OTHER, true},
      {SCS_STATIC, SQL_CONCUR_LOCK, false, SCS_KIND_SELECT, false},
      {SCS_DYNAMIC, 1, false, SCS_KIND_SELECT, false},
      {SCS_KEYSET, 1, false, SCS_KIND_SELECT, false},
  };
  for (const Case &c : cases) {
    const DRV_Handle r = request(c.type, c.concurrency);
    ScsRequest &s = req_of(r)->scs;
    s.cursor->sql.type = c.kind;
    if (c.cached) s.flags |= SCS_F_RESULT_CACHED;
    s.row_count = 10;
    s.position = 1;
    s.first_row = 4;
    state_.log.clear();
    EXPECT_EQ(ops_->DRV_MoreResults(r), c.allowed ? 0 : E_NO_MORE_RESULTS);
    EXPECT_EQ(calls("MoreResults").size(), c.allowed ? 1u : 0u);
    // Whatever the answer, the cursor is before the start of an unknown
    // result and holds no cache.
    EXPECT_EQ(s.position, SCS_POS_BEFORE);
    EXPECT_EQ(s.first_row, 0);
    EXPECT_EQ(s.row_count, -1);
    EXPECT_FALSE(s.flags & SCS_F_RESULT_CACHED);
  }
}

// --- Batches --------------------------------------------------------------------

TEST_F(LibraryOps, BatchEndsAtASelectAndReportsTheStatementsRunBeforeIt) {
  const DRV_Handle r = request();
  state_.row_counts = {3, -1, 7};
  const DRV_BatchItem items[] = {
      {"INSERT INTO t VALUES (1)", 0, nullptr, nullptr},
      {"DELETE FROM t", 0, nullptr, nullptr},
      {" \t( SELECT 1 )", 0, nullptr, nullptr},
      {"UPDATE t SET a = 1", 0, nullptr, nullptr},
  };
  uint16_t ran = 99;
  int32_t *counts = nullptr;
  EXPECT_EQ(ops_->DRV_ExecBatch(r, 4, items, &ran, &counts), E_ONLY_DDL_DML);
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 0) << "a negative row count reads 0";
  EXPECT_EQ(calls("Execute").size(), 2u);
  free(counts);
}

TEST_F(LibraryOps, BatchRowCountsFailuresAndCalls) {
  struct Case {
    const char *name;
    std::vector<const char *> texts;
    std::vector<std::string> columns;  // what a CALL describes
    int fail_execution;
    int32_t rc;
    uint16_t ran;
    std::vector<int32_t> counts;
  } cases[] = {
      // A row count that cannot be read is -2; the batch goes on.
      {"unread count", {"INSERT 1", "INSERT 2"}, {}, -1, 0, 2, {5, -2}},
      {"failed item", {"INSERT 1", "INSERT 2", "INSERT 3"}, {}, 1, E_GENERAL, 1, {5}},
      {"bad text", {"INSERT 1", "bad one"}, {}, -1, E_SYNTAX, 1, {5}},
      // A CALL may bring output parameters only, not a result.
      {"call", {"{ ? = call p(?)}", "INSERT 2"}, {"*O1"}, -1, 0, 2, {5, -2}},
      {"call result", {"call p()", "INSERT 2"}, {"name"}, -1, E_ONLY_DDL_DML, 0, {5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const DRV_Handle r = request();
    state_.executions = 0;
    state_.fail_execution = c.fail_execution;
    state_.row_counts = {5};
    state_.columns = c.columns;
    std::vector<DRV_BatchItem> items;
    for (const char *t : c.texts) items.push_back({t, 0, nullptr, nullptr});
    uint16_t ran = 99;
    int32_t *counts = nullptr;
    EXPECT_EQ(ops_->DRV_ExecBatch(r, uint16_t(items.size()), items.data(), &ran, &counts), c.rc);
    EXPECT_EQ(ran, c.ran);
    ASSERT_NE(counts, nullptr);
    for (size_t i = 0; i < c.counts.size(); i++) EXPECT_EQ(counts[i], c.counts[i]) << i;
    free(counts);
  }
}

// --- Execution with descriptions and allocation with preparation --------------

TEST_F(LibraryOps, ExecuteWithDescriptionsReportsTheRowsetSizeTheAgentTook) {
  const DRV_Handle r = request(SCS_STATIC);
  state_.columns = {"a", "b"};
  state_.row_counts = {-1};
  uint32_t rowset = 50;
  uint16_t ncols = 0, nparams = 9;
  ColDesc *cols = nullptr, *pdescs = nullptr;
  int32_t rows = 7;
  EXPECT_EQ(ops_->DRV_Execute2(r, "SELECT a, b FROM t", nullptr, 0, nullptr, &rowset, &ncols, &cols,
                               &nparams, &pdescs, &rows),
            0);
  EXPECT_EQ(rowset, 20u);
  EXPECT_EQ(ncols, 2);
  ASSERT_NE(cols, nullptr);
  EXPECT_STREQ(cols[1].name, "b");
  EXPECT_EQ(nparams, 0);
  EXPECT_EQ(rows, 0) << "an unknown row count reads 0";
  coldesc_free(cols, ncols);
  // A forward-only statement leaves the rowset size alone.
  const DRV_Handle f = request();
  rowset = 50;
  state_.log.clear();
  EXPECT_EQ(ops_->DRV_Execute2(f, "INSERT INTO t VALUES (1)", nullptr, 0, nullptr, &rowset, &ncols,
                               &cols, &nparams, &pdescs, &rows),
            0);
  EXPECT_EQ(rowset, 50u);
  EXPECT_TRUE(calls("SetOption").empty());
  coldesc_free(cols, ncols);
}

TEST_F(LibraryOps, AllocateAndPrepareLeavesNoRequestBehindOnFailure) {
  DRV_Handle r = 0;
  EXPECT_EQ(ops_->DRV_AllocPrepare(conn_, "SELECT a FROM t", SQL_CONCUR_READ_ONLY, SCS_STATIC, &r),
            0);
  ASSERT_NE(req_of(r), nullptr);
  EXPECT_EQ(calls("SetOption " + h(r)),
            (std::vector<std::string>{"SetOption " + h(r) + " 6=3", "SetOption " + h(r) + " 7=1"}));
  EXPECT_EQ(calls("Prepare " + h(r)).size(), 1u);
  // The preparation's message ends on the connection, the request is gone.
  Messages &on_conn = state_.conns.at(conn_)->messages;
  on_conn.codes = {E_GENERAL};
  const size_t before = state_.reqs.size();
  DRV_Handle bad = 0;
  EXPECT_EQ(ops_->DRV_AllocPrepare(conn_, "bad text", 1, SCS_FORWARD_ONLY, &bad), E_SYNTAX);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(state_.reqs.size(), before);
  EXPECT_EQ(on_conn.codes, std::vector<int32_t>{E_SYNTAX}) << "the connection's old messages went";
}

TEST_F(LibraryOps, ColumnTypesOfTheBlockHeldSinceExecution) {
  const DRV_Handle r = request();
  Dataset *ds = static_cast<Dataset *>(calloc(1, sizeof(Dataset)));
  ASSERT_EQ(ds_init(ds, 3), 0);
  const uint32_t types[3] = {DS_WCHAR, DS_WVARCHAR4, DS_INTEGER};
  const int32_t sizes[3] = {10, 10, 4};
  for (uint16_t i = 0; i < 3; i++) {
    ds->column[i].type = types[i];
    ds->column[i].width = ds_cell_width(types[i], sizes[i]);
  }
  ds->columns = 3;
  ASSERT_EQ(ds_alloc_rows(ds, 1), 0);
  ds->rows = 1;
  state_.result = ds;
  Dataset got{};
  uint16_t n = 0;
  ColDesc *d = nullptr;
  ASSERT_EQ(ops_->DRV_DescribeColumnTypes(r, &n, &d, &got), 0);
  ASSERT_EQ(n, 3);
  ASSERT_NE(d, nullptr);
  for (uint16_t i = 0; i < 3; i++) EXPECT_EQ(d[i].ds_type, types[i]);
  EXPECT_EQ(uint32_t(d[0].ds_size), ds->column[0].width / 2);
  EXPECT_EQ(uint32_t(d[1].ds_size), (ds->column[1].width - 4) / 2);
  EXPECT_EQ(uint32_t(d[2].ds_size), ds->column[2].width);
  coldesc_free(d, n);
  ds_release(&got);
}

// --- Long values ----------------------------------------------------------------

TEST_F(LibraryOps, LongValuesAboveSixtyThousandBytesAreServedInPieces) {
  // A static cursor: its rows come from the cache filled at execution.
  const DRV_Handle r = request(SCS_STATIC);
  state_.columns = {"txt", "n"};
  state_.result = long_result({100000, 60000});
  req_of(r)->scs.rowset_size = 2;
  ASSERT_EQ(ops_->DRV_ExecDirect(r, "SELECT txt, n FROM t", nullptr, 0, nullptr), 0);
  RowBlock *rb = nullptr;
  uint32_t rows = 0;
  int32_t count = 0;
  ASSERT_EQ(ops_->DRV_FetchRowsetLong(r, &rb, 1, &rows, &count, SQL_FETCH_NEXT), 0);
  ASSERT_NE(rb, nullptr);
  ASSERT_EQ(rows, 2u);
  // The long value left the rowset (-3); one of exactly 60000 bytes stays.
  EXPECT_EQ(rb->rows->column[0].indicators[0], -3);
  EXPECT_EQ(rb->rows->column[0].indicators[1], 0);
  EXPECT_EQ(ds_long_get(ds_cell(&rb->rows->column[0], 1)).length, 60000);
  RowBlockFree(&rb);

  struct Piece {
    int32_t remaining;
    uint32_t length;
  } want[] = {{100000, 40000}, {60000, 40000}, {20000, 20000}, {0, 0}};
  std::string whole;
  for (const Piece &p : want) {
    void *piece = reinterpret_cast<void *>(1);
    uint32_t len = 99, type = 0;
    int32_t remaining = -1;
    ASSERT_EQ(ops_->DRV_GetLongData(r, 1, 1, 40000, &piece, &len, &type, &remaining), 0);
    EXPECT_EQ(remaining, p.remaining);
    EXPECT_EQ(len, p.length);
    if (p.length) {
      ASSERT_NE(piece, nullptr);
      EXPECT_EQ(type, uint32_t(DS_CHAR));
      whole.append(static_cast<char *>(piece), len);
    } else {
      EXPECT_EQ(piece, nullptr);
    }
    free(piece);
  }
  const DsLongCell v = ds_long_get(ds_cell(&state_.result->column[0], 0));
  EXPECT_EQ(whole, std::string(static_cast<char *>(v.value), size_t(v.length)));

  // A value that stayed, a column without long values and cells beyond
  // the rowset.
  void *piece = nullptr;
  uint32_t len = 0, type = 0;
  int32_t remaining = 0;
  EXPECT_EQ(ops_->DRV_GetLongData(r, 1, 2, 40000, &piece, &len, &type, &remaining),
            E_NO_DATA_FOUND);
  EXPECT_EQ(remaining, -4);
  EXPECT_EQ(ops_->DRV_GetLongData(r, 2, 1, 40000, &piece, &len, &type, &remaining),
            E_NO_DATA_FOUND);
  EXPECT_EQ(ops_->DRV_GetLongData(r, 3, 1, 40000, &piece, &len, &type, &remaining), E_INVALID_ARG);
  EXPECT_EQ(ops_->DRV_GetLongData(r, 1, 3, 40000, &piece, &len, &type, &remaining), E_INVALID_ARG);
  EXPECT_EQ(ops_->DRV_GetLongData(r, 0, 1, 40000, &piece, &len, &type, &remaining), E_INVALID_ARG);
  // A forward-only statement asks the agent, which has no such slot.
  const DRV_Handle f = request();
  EXPECT_EQ(ops_->DRV_GetLongData(f, 1, 1, 40000, &piece, &len, &type, &remaining), E_NOT_CAPABLE);
}

TEST_F(LibraryOps, NamedParameterDescriptionsAreKeptAndPassedOn) {
  const DRV_Handle r = request();
  DRV_NamedParamInfo named[2]{};
  named[0].info.sql_type = SQL_INTEGER;
  named[1].info.sql_type = SQL_VARCHAR;
  // The agent has no such slot: its answer comes back, the copy is kept.
  EXPECT_EQ(ops_->DRV_SetParamInfoNamed(r, 2, named), E_NOT_CAPABLE);
  ScsCursorCtx *x = req_of(r)->scs.cursor;
  ASSERT_EQ(x->kept_pinfo_count, 2);
  EXPECT_EQ(x->kept_pinfo[1].sql_type, SQL_VARCHAR);
  EXPECT_EQ(ops_->DRV_SetParamInfoNamed(r, 0, nullptr), E_NOT_CAPABLE);
  EXPECT_EQ(x->kept_pinfo_count, 0);
  EXPECT_EQ(ops_->DRV_SetParamInfoNamed(0x30000077u, 0, nullptr), E_INVALID_ARG);
}

// --- Key batches ----------------------------------------------------------------

TEST(KeyBatches, AsManyKeyGroupsAsTheMarkersAllowBesideTheStatementsOwn) {
  struct Case {
    int keys, own_params, own_descriptions, max_params, rows;
    int32_t statements, last, batch;
  } cases[] = {
      {1, 0, 0, 255, 600, 3, 90, 255},
      {2, 2, 0, 255, 300, 3, 48, 126},
      {2, 0, 2, 255, 300, 3, 48, 126},  // described parameters count as well
      {1, 0, 0, 255, 255, 1, 255, 255},
      {1, 0, 0, 255, 10, 1, 10, 10},
      {3, 1, 2, 255, 100, 2, 16, 84},
      // More own parameters than markers: still one key per statement.
      {1, 300, 0, 255, 5, 5, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.keys << " keys, " << c.rows << " rows");
    ScsRequest scs{};
    ASSERT_EQ(scs_p_CtxInit(&scs, 1, 2), 0);
    ScsCursorCtx *x = scs.cursor;
    x->max_params = c.max_params;
    ASSERT_EQ(KS_Alloc(&x->ksd), 0);
    int32_t s = 0, l = 0, b = 0;
    EXPECT_EQ(scs_p_KeyBatchSizes(&scs, c.rows, &s, &l, &b), E_GENERAL) << "no key columns";
    x->ksd->keycols = DA_Create(sizeof(SCR_COLDESC));
    SCR_COLDESC key{};
    for (int k = 0; k < c.keys; k++) DA_Append(x->ksd->keycols, &key);
    if (c.own_params) {
      x->kept_params = static_cast<Dataset *>(calloc(1, sizeof(Dataset)));
      ASSERT_EQ(ds_init(x->kept_params, uint16_t(c.own_params)), 0);
      x->kept_params->columns = uint16_t(c.own_params);
    }
    std::vector<DRV_ParamInfo> pinfo(size_t(c.own_descriptions));
    scs_p_KeepParamInfo(x, uint16_t(c.own_descriptions), pinfo.data(), sizeof(DRV_ParamInfo));
    ASSERT_EQ(scs_p_KeyBatchSizes(&scs, c.rows, &s, &l, &b), 0);
    EXPECT_EQ(s, c.statements);
    EXPECT_EQ(l, c.last);
    EXPECT_EQ(b, c.batch);
    scs_p_CtxFree(&scs);
  }
}

}  // namespace
