// Execution with parameters over a scripted agent: the Dataset the agent
// receives, the parameter status array and processed count on success and
// when a set fails, ignored sets, and the data-at-execution cycle of
// SQLParamData and SQLPutData.
#include <gtest/gtest.h>

#include "dataxchg/execparams.h"
#include "dx_fixture.h"

namespace {

using dxtest::DxStmt;

struct ExecAgent {
  uint16_t markers = 2;
  std::vector<const char *> names;  // parameter description names ("*O" ...)
  int32_t answer = 0;               // what a successful execution answers
  int zero_fetches = 0;             // block fetches of zero rows (output values)
  int32_t fail_at = -1;             // Dataset row that fails; -1: none
  int32_t done = 0;                 // rows completed at the last execution
  int calls = 0;
  std::vector<std::vector<std::string>> cells;  // per row, per column: cell bytes or "NULL"
};
ExecAgent *g_exec = nullptr;

int32_t x_params(DRV_Handle, uint16_t *count, ColDesc **descs) {
  *count = g_exec->markers;
  *descs = g_exec->markers ? coldesc_alloc(g_exec->markers) : nullptr;
  for (size_t i = 0; i < g_exec->names.size() && i < g_exec->markers; ++i)
    std::snprintf((*descs)[i].name, sizeof(*descs)[i].name, "%s", g_exec->names[i]);
  return 0;
}
int32_t x_cols(DRV_Handle, uint16_t *count, ColDesc **descs) {
  *count = 0;
  *descs = nullptr;
  return 0;
}
int32_t x_execdirect(DRV_Handle, const char *, Dataset *ds, uint16_t, const DRV_ParamInfo *) {
  ExecAgent &a = *g_exec;
  ++a.calls;
  a.cells.clear();
  for (int32_t r = 0; ds && r < ds->rows; ++r) {
    std::vector<std::string> row;
    for (uint16_t c = 0; c < ds->columns; ++c) {
      const DsColumn &col = ds->column[c];
      row.push_back(col.indicators[r] == DS_NULL_IND ? "NULL"
                                                     : std::string(ds_cell(&col, r), col.width));
    }
    a.cells.push_back(row);
  }
  if (ds) {  // the agent owns it
    ds_release(ds);
    std::free(ds);
  }
  const int32_t rows = static_cast<int32_t>(a.cells.size());
  if (a.fail_at >= 0 && a.fail_at < rows) {
    a.done = a.fail_at;
    return 68;
  }
  a.done = rows;
  return a.answer;
}
int32_t x_getopt(DRV_Handle h, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
  if (id == DRV_OPT_EXEC_ROWS && size >= 4) {
    std::memcpy(buf, &g_exec->done, 4);
    if (len) *len = 4;
    return 0;
  }
  return dxtest::f_getopt(h, id, buf, size, len);
}

// A block fetch of zero rows hands over the row of output values: the
// scripted agent's first row.
int32_t x_fetch(DRV_Handle h, uint16_t n, Dataset *ds) {
  if (n) return dxtest::f_fetch(h, n, ds);
  ++g_exec->zero_fetches;
  const auto &cols = dxtest::g_agent->cols;
  ds_release(ds);
  if (int rc = ds_init(ds, uint16_t(cols.size()))) return rc;
  ds->columns = uint16_t(cols.size());
  for (size_t c = 0; c < cols.size(); ++c) {
    ds->column[c].type = cols[c].type;
    ds->column[c].width = cols[c].width;
  }
  if (int rc = ds_alloc_rows(ds, 1)) return rc;
  for (size_t c = 0; c < cols.size(); ++c) {
    ds->column[c].indicators[0] = 0;
    dxtest::put_cell(&ds->column[c], 0, cols[c].values[0]);
  }
  ds->rows = 1;
  return 0;
}

DRV_OpTable MakeExecTable() {
  DRV_OpTable t = dxtest::MakeTable();
  t.DRV_DescribeParams = x_params;
  t.DRV_DescribeColumns = x_cols;
  t.DRV_ExecDirect = x_execdirect;
  t.DRV_GetOption = x_getopt;
  t.DRV_FetchBlock = x_fetch;
  return t;
}
DRV_OpTable g_exec_table = MakeExecTable();

class DxExec : public DxStmt {
 protected:
  void SetUp() override {
    DxStmt::SetUp();
    g_exec = &exec_;
    conn_->optable.table = &g_exec_table;
    conn_->cn_hasExecute2 = 1;
  }
  void TearDown() override {
    DxStmt::TearDown();
    g_exec = nullptr;
  }
  void Prepare(uint16_t markers) {
    exec_.markers = markers;
    ASSERT_EQ(SQLPrepare(hstmt_, (SQLCHAR *)"INSERT", SQL_NTS), SQL_SUCCESS) << State();
  }
  std::string Int(int32_t v) { return std::string(reinterpret_cast<char *>(&v), 4); }
  ExecAgent exec_;
};

TEST_F(DxExec, StatusArrayAndProcessedCountOnSuccessFailureAndIgnore) {
  Prepare(1);
  SQLINTEGER v[5] = {10, 11, 12, 13, 14};
  SQLLEN ind[5] = {0, 0, SQL_NULL_DATA, 0, 0};
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, v, 0, ind),
            SQL_SUCCESS);
  SQLULEN processed = 99;
  ASSERT_EQ(SQLParamOptions(hstmt_, 5, &processed), SQL_SUCCESS);
  SQLUSMALLINT status[5], ops[5] = {0, SQL_PARAM_IGNORE, 0, 0, 0};
  stmt_->ipd->array_status = status;
  stmt_->apd->array_status = ops;

  // Success: every set that ran succeeded, the ignored one says so.
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << State();
  ASSERT_EQ(exec_.cells.size(), 4u);
  EXPECT_EQ(exec_.cells[0][0], Int(10));
  EXPECT_EQ(exec_.cells[1][0], "NULL");  // set 2
  EXPECT_EQ(exec_.cells[3][0], Int(14));
  EXPECT_EQ(processed, 4u);
  // An ignored set is SQL_PARAM_UNUSED (7); SQL_PARAM_IGNORE (1) is an
  // operation value and would read SQL_PARAM_DIAG_UNAVAILABLE.
  const SQLUSMALLINT ok[5] = {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS,
                              SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS};
  EXPECT_EQ(0, std::memcmp(status, ok, sizeof ok));

  // The Dataset row of set 3 fails: sets before it succeeded, later ones
  // are unused, and the count includes the failing set.
  exec_.fail_at = 2;
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(processed, 3u);
  const SQLUSMALLINT failed[5] = {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS,
                                  SQL_PARAM_ERROR, SQL_PARAM_UNUSED};
  EXPECT_EQ(0, std::memcmp(status, failed, sizeof failed));

  // Every set ignored: nothing runs.
  exec_.fail_at = -1;
  const int calls = exec_.calls;
  for (auto &o : ops) o = SQL_PARAM_IGNORE;
  EXPECT_EQ(SQLExecute(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(exec_.calls, calls);
  EXPECT_EQ(processed, 0u);
  for (auto s : status) EXPECT_EQ(s, SQL_PARAM_UNUSED);
  stmt_->ipd->array_status = nullptr;
  stmt_->apd->array_status = nullptr;
}

TEST_F(DxExec, UnboundParameterIsRefused) {
  Prepare(2);
  SQLINTEGER v = 1;
  SQLLEN ind = 0;
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &ind),
      SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "07002");
  EXPECT_EQ(exec_.calls, 0);
}

TEST_F(DxExec, DataAtExecutionCycleOverTwoSets) {
  Prepare(2);
  char tok1, tok2;
  SQLLEN len1[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  SQLLEN len2[2] = {SQL_LEN_DATA_AT_EXEC(0), SQL_LEN_DATA_AT_EXEC(0)};
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &tok1, 0, len1),
      SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, &tok2, 0,
                             len2),
            SQL_SUCCESS);
  SQLULEN processed = 0;
  ASSERT_EQ(SQLParamOptions(hstmt_, 2, &processed), SQL_SUCCESS);
  // Nothing is waiting yet.
  EXPECT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "x", 1), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
  SQLPOINTER token = nullptr;
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);

  ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA);
  // Before the first SQLParamData no value is current.
  EXPECT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "x", 1), SQL_ERROR);
  const void *expect_tok[4] = {&tok1, &tok2, &tok1, &tok2};
  const SQLULEN expect_proc[4] = {1, 1, 2, 2};
  SQLWCHAR wide[] = {'w', 0x00E9, 0};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, expect_tok[k]);
    EXPECT_EQ(processed, expect_proc[k]);
    switch (k) {
      case 0:  // two pieces and an empty one
        ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "ab", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "", 0), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "cde", 2), SQL_SUCCESS);
        break;
      case 1:  // wide text with SQL_NTS: 2 bytes a character, no terminator
        ASSERT_EQ(SQLPutData(hstmt_, wide, SQL_NTS), SQL_SUCCESS);
        break;
      case 2:  // a piece, then NULL: NULL wins; no data pointer needed
        ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "zz", 2), SQL_SUCCESS);
        ASSERT_EQ(SQLPutData(hstmt_, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
        break;
      case 3:  // nothing sent for SQL_LEN_DATA_AT_EXEC(0): an empty value
        EXPECT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "q", -7), SQL_ERROR);
        EXPECT_EQ(State(), "HY009");
        break;
    }
  }
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(processed, 2u);
  ASSERT_EQ(exec_.cells.size(), 2u);
  EXPECT_EQ(exec_.cells[0][0].substr(0, 5), std::string("abcd\0", 5));
  EXPECT_EQ(exec_.cells[0][1].substr(0, 6), std::string("w\0\xE9\0\0\0", 6));
  EXPECT_EQ(exec_.cells[1][0], "NULL");
  EXPECT_EQ(exec_.cells[1][1].substr(0, 2), std::string("\0\0", 2));
  // The cycle is over.
  EXPECT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "x", 1), SQL_ERROR);
}

TEST_F(DxExec, FixedSizePiecesTakeTheirSize) {
  Prepare(1);
  char tok;
  SQLLEN len = SQL_DATA_AT_EXEC;
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &tok, 0, &len),
      SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  SQLINTEGER v = 123456;
  ASSERT_EQ(SQLPutData(hstmt_, &v, 0), SQL_SUCCESS);  // the length of a fixed type is ignored
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  ASSERT_EQ(exec_.cells.size(), 1u);
  EXPECT_EQ(exec_.cells[0][0], Int(123456));
}

TEST_F(DxExec, OutputParametersAreDeliveredAfterExecution) {
  exec_.names = {"*I", "*O", "*B"};
  exec_.answer = 80;  // output values pending
  agent_.cols = {{"o", DS_INTEGER, 4, {"77"}}, {"b", DS_VARCHAR4, 12, {"back"}}};
  agent_.rows = 1;
  Prepare(3);
  EXPECT_EQ(stmt_->n_out_params, 1);
  EXPECT_EQ(stmt_->n_inout_params, 1);
  SQLINTEGER in = 5, out = 0;
  char io[8] = "there";
  SQLLEN inInd = 0, outInd = 0, ioLen = SQL_NTS;
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, &inInd),
      SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &out, 0,
                             &outInd),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, io,
                             sizeof io, &ioLen),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << State();
  // The agent got the input and input/output values only.
  ASSERT_EQ(exec_.cells.size(), 1u);
  ASSERT_EQ(exec_.cells[0].size(), 2u);
  EXPECT_EQ(exec_.cells[0][0], Int(5));
  EXPECT_EQ(exec_.cells[0][1].substr(0, 6), std::string("there\0", 6));
  EXPECT_EQ(out, 77);
  EXPECT_EQ(outInd, 4);
  EXPECT_STREQ(io, "back");
  EXPECT_EQ(ioLen, 4);
  EXPECT_EQ(exec_.zero_fetches, 1);
}

}  // namespace
