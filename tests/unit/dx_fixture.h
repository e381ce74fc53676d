// A statement on a scripted agent for the data-exchange tests: the agent
// describes a result of the test's columns, hands out its rows in blocks
// and answers the bookmark and fetch-direction questions; the statement is
// reached through the driver's own exported functions.
#pragma once

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/descr.h"
#include "core/entry.h"
#include "core/stmt.h"
#include "core_handles.h"
#include "dataxchg/bindings.h"
#include "dataxchg/fetch.h"
#include "dataxchg/rowblock.h"
#include "dataxchg/stmtdx.h"
#include "scripted_agent.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/strutil.h"

namespace dxtest {

// One result column: name, cell type and width, and the rows' values as
// text (nullptr for NULL). Integer cells take the text's number.
struct Column {
  std::string name;
  uint32_t type;
  uint32_t width;
  std::vector<const char *> values;
};

// The scripted agent with the result it hands out. DxStmt scripts its
// slots; a test adds or replaces scripts with On() and reads the record.
struct Agent : kortest::ScriptedAgent {
  std::vector<Column> cols;
  int32_t rows = 0;
  int32_t next = 0;  // next row to hand out
  uint32_t next_request = 0xCCCC0001;

  // Hands out the next (at most) n rows into ds, as DRV_FetchBlock does.
  int32_t FetchInto(uint16_t n, Dataset *ds);
  // The row counts the block fetches asked for, in order.
  std::vector<uint16_t> Asked() const {
    std::vector<uint16_t> out;
    for (const auto &c : Calls(&DRV_OpTable::DRV_FetchBlock)) out.push_back(uint16_t(c.numbers[0]));
    return out;
  }
};

// The agent's answers to the bookmark and fetch-direction questions.
constexpr DRV_OptionId kBookmarkPersistence = DRV_OPT_INFO_INT + SQL_BOOKMARK_PERSISTENCE;
constexpr DRV_OptionId kFetchDirection = DRV_OPT_INFO_INT + SQL_FETCH_DIRECTION;

inline void put_cell(DsColumn *c, int32_t row, const char *v) {
  char *cell = ds_cell(c, row);
  switch (c->type) {
    case DS_INTEGER: {
      int32_t x = std::atoi(v);
      std::memcpy(cell, &x, 4);
      break;
    }
    case DS_SMALLINT: {
      int16_t x = int16_t(std::atoi(v));
      std::memcpy(cell, &x, 2);
      break;
    }
    case DS_DOUBLE: {
      double x = std::atof(v);
      std::memcpy(cell, &x, 8);
      break;
    }
    case DS_LONGCHAR: {
      size_t n = std::strlen(v);
      char *p = static_cast<char *>(std::malloc(n + 1));
      std::memcpy(p, v, n + 1);
      ds_long_set(cell, int32_t(n), p);
      break;
    }
    case DS_VARCHAR4: {
      uint32_t n = uint32_t(std::strlen(v));
      if (n > c->width - 4) n = c->width - 4;
      std::memcpy(cell, &n, 4);
      std::memcpy(cell + 4, v, n);
      break;
    }
    default: std::memcpy(cell, v, std::min<size_t>(std::strlen(v), c->width)); break;
  }
}
inline int32_t Agent::FetchInto(uint16_t n, Dataset *ds) {
  ds_release(ds);
  int32_t take = std::min<int32_t>(n, rows - next);
  if (take <= 0) return ds_init(ds, 0);
  if (int rc = ds_init(ds, uint16_t(cols.size()))) return rc;
  ds->columns = uint16_t(cols.size());
  for (size_t c = 0; c < cols.size(); ++c) {
    ds->column[c].type = cols[c].type;
    ds->column[c].width = cols[c].width;
  }
  if (int rc = ds_alloc_rows(ds, take)) return rc;
  for (int32_t r = 0; r < take; ++r)
    for (size_t c = 0; c < cols.size(); ++c) {
      const char *v = cols[c].values[size_t(next + r)];
      ds->column[c].indicators[r] = v ? 0 : DS_NULL_IND;
      if (v) put_cell(&ds->column[c], r, v);
    }
  ds->rows = take;
  next += take;
  return 0;
}

class DxStmt : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptAgent();
    ASSERT_NO_FATAL_FAILURE(kortest::OpenDriverConnection(&env_, &dbc_, &conn_, OdbcVersion()));
    conn_->optable = agent_.Ref(DRV_OPTABLE_THREAD_SAFE);
    conn_->agent_conn = 0xBBBB0001;
    conn_->cn_hasScrlCurs = 1;
    conn_->cn_hasParamOp = 1;
    conn_->cn_fetchSize = 60;
    conn_->state = 2;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &hstmt_), SQL_SUCCESS);
    stmt_ = StmtOf(hstmt_);
    ASSERT_NE(stmt_, nullptr);
  }
  virtual intptr_t OdbcVersion() { return SQL_OV_ODBC3; }
  void TearDown() override {
    if (conn_ && conn_->state == 2) {
      conn_->state = 1;
      while (conn_->stmts) {
        Stmt *s = conn_->stmts;
        StmtClose(s);
        StmtFree(s);
      }
      ConnClose(conn_);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // The agent's slots: statements come and go, a prepared or executed
  // statement describes the result, block fetches hand out its rows; only
  // the bookmark and fetch-direction questions have answers (any other
  // option: E_BAD_OPTION); no messages.
  void ScriptAgent() {
    agent_.On(&DRV_OpTable::DRV_AllocStmt, [this](DRV_Handle, DRV_Handle *req) {
      *req = agent_.next_request++;
      return 0;
    });
    agent_.Answer(&DRV_OpTable::DRV_FreeStmt, 0)
        .Answer(&DRV_OpTable::DRV_CloseCursor, 0)
        .Answer(&DRV_OpTable::DRV_Prepare, 0)
        .Answer(&DRV_OpTable::DRV_Execute, 0);
    agent_.On(&DRV_OpTable::DRV_DescribeColumns,
              [this](DRV_Handle, uint16_t *count, ColDesc **descs) {
                *count = uint16_t(agent_.cols.size());
                *descs = coldesc_alloc(*count);
                for (uint16_t i = 0; i < *count; ++i) {
                  ColDesc &d = (*descs)[i];
                  std::snprintf(d.name, sizeof d.name, "%s", agent_.cols[i].name.c_str());
                  d.ds_type = agent_.cols[i].type;
                  d.ds_size = agent_.cols[i].width;
                  d.sql_type = SQL_VARCHAR;
                }
                return 0;
              });
    agent_.On(&DRV_OpTable::DRV_FetchBlock,
              [this](DRV_Handle, uint16_t n, Dataset *ds) { return agent_.FetchInto(n, ds); });
    agent_.Option(kBookmarkPersistence, SQL_BP_DELETE).Option(kFetchDirection, 0xBF);
    agent_.unknown_option_rc = E_BAD_OPTION;
    agent_.UseErrors();
  }
  static Stmt *StmtOf(SQLHSTMT h) {
    uint32_t v = 0;
    HandleFromApi(h, &v);
    return static_cast<Stmt *>(htab_lookup(&StmtTable, v));
  }
  std::string State(SQLHANDLE h = nullptr, SQLSMALLINT type = SQL_HANDLE_STMT) {
    SQLCHAR state[6] = "", msg[300] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h ? h : hstmt_, 1, state, &native, msg, sizeof msg, &len);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return "none";
    return reinterpret_cast<char *>(state);
  }
  // Columns in bound-list order.
  std::vector<int> BoundOrder() const {
    std::vector<int> v;
    for (BoundCol *n = stmt_->bound_cols; n; n = n->next) v.push_back(n->b.column);
    return v;
  }
  // Opens the scripted result on the statement.
  void Execute() {
    agent_.next = 0;
    ASSERT_EQ(SQLExecDirect(hstmt_, (SQLCHAR *)"SELECT", SQL_NTS), SQL_SUCCESS) << State();
  }

  Agent agent_;
  SQLHANDLE env_ = nullptr, dbc_ = nullptr, hstmt_ = nullptr;
  Conn *conn_ = nullptr;
  Stmt *stmt_ = nullptr;
};

}  // namespace dxtest
