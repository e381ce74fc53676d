// A statement on a scripted agent for the data-exchange tests: the agent
// describes a result of the test's columns, hands out its rows in blocks
// and answers the bookmark question; the statement is reached through the
// driver's own exported functions.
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

struct Agent {
  std::vector<Column> cols;
  int32_t rows = 0;
  int32_t next = 0;             // next row to hand out
  std::vector<uint16_t> asked;  // row counts of the block fetches
  uint32_t bookmark_persistence = 0x2;
  int32_t fetch_rc = 0;  // a failure code the next block fetch answers
};
inline Agent *g_agent = nullptr;

inline int32_t f_alloc(DRV_Handle, DRV_Handle *req) {
  static uint32_t n = 0xCCCC0001;
  *req = n++;
  return 0;
}
inline int32_t f_ok(DRV_Handle) { return 0; }
inline int32_t f_prepare(DRV_Handle, const char *) { return 0; }
inline int32_t f_cols(DRV_Handle, uint16_t *count, ColDesc **descs) {
  *count = uint16_t(g_agent->cols.size());
  *descs = coldesc_alloc(*count);
  for (uint16_t i = 0; i < *count; ++i) {
    ColDesc &d = (*descs)[i];
    std::snprintf(d.name, sizeof d.name, "%s", g_agent->cols[i].name.c_str());
    d.ds_type = g_agent->cols[i].type;
    d.ds_size = g_agent->cols[i].width;
    d.sql_type = SQL_VARCHAR;
  }
  return 0;
}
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
inline int32_t f_fetch(DRV_Handle, uint16_t n, Dataset *ds) {
  Agent &a = *g_agent;
  a.asked.push_back(n);
  if (a.fetch_rc) {
    int32_t rc = a.fetch_rc;
    a.fetch_rc = 0;
    return rc;
  }
  ds_release(ds);
  int32_t take = std::min<int32_t>(n, a.rows - a.next);
  if (take <= 0) return ds_init(ds, 0);
  if (int rc = ds_init(ds, uint16_t(a.cols.size()))) return rc;
  ds->columns = uint16_t(a.cols.size());
  for (size_t c = 0; c < a.cols.size(); ++c) {
    ds->column[c].type = a.cols[c].type;
    ds->column[c].width = a.cols[c].width;
  }
  if (int rc = ds_alloc_rows(ds, take)) return rc;
  for (int32_t r = 0; r < take; ++r)
    for (size_t c = 0; c < a.cols.size(); ++c) {
      const char *v = a.cols[c].values[size_t(a.next + r)];
      ds->column[c].indicators[r] = v ? 0 : DS_NULL_IND;
      if (v) put_cell(&ds->column[c], r, v);
    }
  ds->rows = take;
  a.next += take;
  return 0;
}
inline int32_t f_getopt(DRV_Handle, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
  if (id == 0x22040000u + SQL_BOOKMARK_PERSISTENCE && size >= 4) {
    std::memcpy(buf, &g_agent->bookmark_persistence, 4);
    if (len) *len = 4;
    return 0;
  }
  if (id == 0x22040000u + SQL_FETCH_DIRECTION && size >= 4) {
    uint32_t v = 0xBF;
    std::memcpy(buf, &v, 4);
    if (len) *len = 4;
    return 0;
  }
  return 27;
}
inline int32_t f_setopt(DRV_Handle, DRV_OptionId, const void *) { return 0; }
inline int32_t f_errors(DRV_Handle, DRV_ErrorSet *out) {
  out->count = 0;
  out->texts = nullptr;
  return 0;
}

inline DRV_OpTable MakeTable() {
  DRV_OpTable t;
  std::memset(&t, 0, sizeof t);
  t.DRV_AllocStmt = f_alloc;
  t.DRV_FreeStmt = f_ok;
  t.DRV_CloseCursor = f_ok;
  t.DRV_Prepare = f_prepare;
  t.DRV_Execute = f_ok;
  t.DRV_DescribeColumns = f_cols;
  t.DRV_FetchBlock = f_fetch;
  t.DRV_GetOption = f_getopt;
  t.DRV_SetOption = f_setopt;
  t.DRV_GetErrors = f_errors;
  return t;
}
inline DRV_OpTable g_table = MakeTable();

class DxStmt : public ::testing::Test {
 protected:
  void SetUp() override {
    g_agent = &agent_;
    ASSERT_NO_FATAL_FAILURE(kortest::OpenDriverConnection(&env_, &dbc_, &conn_, OdbcVersion()));
    conn_->optable.type = DRV_OPTABLE_THREAD_SAFE;
    conn_->optable.table = &g_table;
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
    g_agent = nullptr;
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
