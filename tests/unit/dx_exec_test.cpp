// Execution with parameters over a scripted agent: the Dataset the agent
// receives, the parameter status array and processed count on success and
// when a set fails, ignored sets, and the data-at-execution cycle of
// SQLParamData and SQLPutData.
#include <gtest/gtest.h>

#include "dataxchg/dataatexec.h"
#include "dataxchg/execparams.h"
#include "dx_fixture.h"
#include "util/ansi.h"

namespace {

using dxtest::DxStmt;

struct ExecAgent {
  uint16_t markers = 2;
  std::vector<const char *> names;  // parameter description names ("*O" ...)
  int32_t answer = 0;               // what a successful execution answers
  int zero_fetches = 0;             // block fetches of zero rows (output values)
  int32_t fail_at = -1;             // Dataset row that fails; -1: none
  bool undone = false;              // ... and the transaction its rows before ran in ends
  int calls = 0;
  std::vector<std::vector<std::string>> cells;  // per row, per column: cell bytes or "NULL"
  // Executions with named descriptions: each call's names ("" for none).
  std::vector<std::vector<std::string>> named;
};

class DxExec : public DxStmt {
 protected:
  void SetUp() override {
    DxStmt::SetUp();
    // Statements describe their parameters (named by exec_.names) and no
    // columns, and run through DRV_ExecDirect or its named form; the
    // agent answers how many parameter rows the last execution completed.
    agent_.On(&DRV_OpTable::DRV_DescribeParams,
              [this](DRV_Handle, uint16_t *count, ColDesc **descs) {
                *count = exec_.markers;
                *descs = exec_.markers ? coldesc_alloc(exec_.markers) : nullptr;
                for (size_t i = 0; i < exec_.names.size() && i < exec_.markers; ++i)
                  std::snprintf((*descs)[i].name, sizeof(*descs)[i].name, "%s", exec_.names[i]);
                return 0;
              });
    agent_.On(&DRV_OpTable::DRV_DescribeColumns, [](DRV_Handle, uint16_t *count, ColDesc **descs) {
      *count = 0;
      *descs = nullptr;
      return 0;
    });
    agent_.On(&DRV_OpTable::DRV_ExecDirect, [this](DRV_Handle, const char *, Dataset *ds, uint16_t,
                                                   const DRV_ParamInfo *) { return Run(ds); });
    agent_.On(
        &DRV_OpTable::DRV_ExecDirectNamed,
        [this](DRV_Handle, const char *, Dataset *ds, uint16_t n, const DRV_NamedParamInfo *items) {
          std::vector<std::string> names;
          for (uint16_t i = 0; i < n; ++i) names.push_back(items[i].name ? items[i].name : "");
          exec_.named.push_back(names);
          return Run(ds);
        });
    agent_.Option(DRV_OPT_EXEC_ROWS, 0);
    // A block fetch of zero rows hands over the row of output values: the
    // scripted result's first row.
    agent_.On(&DRV_OpTable::DRV_FetchBlock, [this](DRV_Handle, uint16_t n, Dataset *ds) {
      return n ? agent_.FetchInto(n, ds) : OutputValues(ds);
    });
    conn_->cn_hasExecute2 = 1;
  }
  // An execution: keeps the Dataset's cells (the agent owns the Dataset),
  // fails at row exec_.fail_at when it holds that row, else answers
  // exec_.answer.
  int32_t Run(Dataset *ds) {
    ExecAgent &a = exec_;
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
    if (ds) {
      ds_release(ds);
      std::free(ds);
    }
    const int32_t rows = static_cast<int32_t>(a.cells.size());
    const bool fails = a.fail_at >= 0 && a.fail_at < rows;
    agent_.Option(DRV_OPT_EXEC_ROWS, fails ? a.fail_at : rows);
    agent_.Option(DRV_OPT_EXEC_UNDONE, fails && a.undone ? 1 : 0);
    return fails ? E_SYNTAX : a.answer;
  }
  int32_t OutputValues(Dataset *ds) {
    ++exec_.zero_fetches;
    const auto &cols = agent_.cols;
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
  void Prepare(uint16_t markers) {
    exec_.markers = markers;
    ASSERT_EQ(SQLPrepare(hstmt_, (SQLCHAR *)"INSERT", SQL_NTS), SQL_SUCCESS) << State();
  }
  std::string Int(int32_t v) { return std::string(reinterpret_cast<char *>(&v), 4); }
  // Five parameter sets with their processed count, status array and
  // operation array (nulls take them back).
  void UseArrays(SQLULEN *processed, SQLUSMALLINT *status, SQLUSMALLINT *ops) {
    ASSERT_EQ(SQLParamOptions(hstmt_, processed ? 5 : 1, processed), SQL_SUCCESS);
    stmt_->ipd->array_status = status;
    stmt_->apd->array_status = ops;
  }
  // The processed count and the status of each of five sets.
  static void ExpectSets(SQLULEN processed, const SQLUSMALLINT (&status)[5], SQLULEN count,
                         const std::vector<SQLUSMALLINT> &want) {
    EXPECT_EQ(processed, count);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 5), want);
  }
  ExecAgent exec_;
};

TEST_F(DxExec, StatusArrayAndProcessedCountOnSuccessFailureAndIgnore) {
  Prepare(1);
  SQLINTEGER v[5] = {10, 11, 12, 13, 14};
  SQLLEN ind[5] = {0, 0, SQL_NULL_DATA, 0, 0};
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, v, 0, ind),
            SQL_SUCCESS);
  SQLULEN processed = 99;
  SQLUSMALLINT status[5], ops[5] = {0, SQL_PARAM_IGNORE, 0, 0, 0};
  UseArrays(&processed, status, ops);

  // Success: every set that ran succeeded, the ignored one says so.
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << State();
  ASSERT_EQ(exec_.cells.size(), 4u);
  EXPECT_EQ(exec_.cells[0][0], Int(10));
  EXPECT_EQ(exec_.cells[1][0], "NULL");  // set 2
  EXPECT_EQ(exec_.cells[3][0], Int(14));
  // An ignored set is SQL_PARAM_UNUSED (7); SQL_PARAM_IGNORE (1) is an
  // operation value and would read SQL_PARAM_DIAG_UNAVAILABLE.
  // The count is the last set dealt with, the ignored one included.
  ExpectSets(processed, status, 5,
             {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS,
              SQL_PARAM_SUCCESS});

  // The Dataset row of set 4 fails: sets before it succeeded, later ones
  // are unused, and the count is the failing set's number.
  exec_.fail_at = 2;
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  ExpectSets(
      processed, status, 4,
      {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED});

  // Every set ignored: nothing runs, every set was dealt with.
  exec_.fail_at = -1;
  const int calls = exec_.calls;
  for (auto &o : ops) o = SQL_PARAM_IGNORE;
  EXPECT_EQ(SQLExecute(hstmt_), SQL_SUCCESS);
  EXPECT_EQ(exec_.calls, calls);
  EXPECT_EQ(processed, 5u);
  for (auto s : status) EXPECT_EQ(s, SQL_PARAM_UNUSED);
  UseArrays(nullptr, nullptr, nullptr);
}

// A set whose failure ended the transaction the sets before it ran in:
// their work is gone with it, so they are SQL_PARAM_ERROR as the failing
// set is (an ignored set stays unused), the count still the failing set's
// number. A failure that left the transaction (or, under autocommit, the
// sets committed each by itself) leaves them SQL_PARAM_SUCCESS.
TEST_F(DxExec, SetsTheServerUndidAreErrors) {
  Prepare(1);
  SQLINTEGER v[5] = {10, 11, 12, 13, 14};
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, v, 0, nullptr),
      SQL_SUCCESS);
  SQLULEN processed = 99;
  SQLUSMALLINT status[5], ops[5] = {0, SQL_PARAM_IGNORE, 0, 0, 0};
  UseArrays(&processed, status, ops);
  exec_.fail_at = 2;  // set 4
  exec_.undone = true;
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  ExpectSets(
      processed, status, 4,
      {SQL_PARAM_ERROR, SQL_PARAM_UNUSED, SQL_PARAM_ERROR, SQL_PARAM_ERROR, SQL_PARAM_UNUSED});
  SQLLEN row = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt_, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(row, 4);
  exec_.undone = false;
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  ExpectSets(
      processed, status, 4,
      {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED});
  exec_.fail_at = -1;
  UseArrays(nullptr, nullptr, nullptr);
}

// A value the driver refuses ends the array at its set, as the agent's
// refusal of a set does: the sets before it run (an ignored one stays
// unused), the refused set is counted and SQL_PARAM_ERROR, later sets are
// unused, and the diagnostic names its number. A refusal at the first set
// that would run leaves the agent uncalled.
TEST_F(DxExec, ARefusedValueEndsTheArrayAtItsSet) {
  Prepare(1);
  char times[5][16] = {"01:02:03", "01:02:04", "01:02:05", "25:60:00", "01:02:07"};
  SQLLEN len[5] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, times, 16, len),
      SQL_SUCCESS);
  SQLULEN processed = 99;
  SQLUSMALLINT status[5], ops[5] = {0, SQL_PARAM_IGNORE, 0, 0, 0};
  UseArrays(&processed, status, ops);
  auto row_number = [this]() {
    SQLLEN row = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, hstmt_, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr),
              SQL_SUCCESS);
    return row;
  };

  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "22007");
  EXPECT_EQ(row_number(), 4);
  EXPECT_EQ(exec_.calls, 1);
  ASSERT_EQ(exec_.cells.size(), 2u);  // sets 1 and 3
  // Set 3's value, a time.
  const SQL_TIME_STRUCT third{1, 2, 5};
  EXPECT_EQ(exec_.cells[1][0].substr(0, sizeof third),
            std::string(reinterpret_cast<const char *>(&third), sizeof third));
  ExpectSets(
      processed, status, 4,
      {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED});

  // The agent's refusal of a set before it comes first.
  exec_.fail_at = 1;
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(row_number(), 3);
  ExpectSets(
      processed, status, 3,
      {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_ERROR, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED});

  // Refused at the first set that runs: nothing runs.
  exec_.fail_at = -1;
  const int calls = exec_.calls;
  std::strcpy(times[2], "01:60:00");
  ops[0] = SQL_PARAM_IGNORE;
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "22007");
  EXPECT_EQ(row_number(), 3);
  EXPECT_EQ(exec_.calls, calls);
  ExpectSets(
      processed, status, 3,
      {SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_ERROR, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED});
  UseArrays(nullptr, nullptr, nullptr);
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

// An agent that takes named parameters executes through its named slot and
// receives the IPD's names with the descriptions (empty for an unnamed
// record), on the first execution only; its plain slot is never used.
TEST_F(DxExec, NamedParametersCarryTheIpdsNames) {
  conn_->cn_hasNamedParams = 1;
  Prepare(2);
  stmt_->flags |= STMT_NEEDS_BIND;
  SQLINTEGER a = 1, b = 2;
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b, 0, nullptr),
      SQL_SUCCESS);
  SQLHDESC ipd = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(hstmt_, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, (SQLPOINTER) "@first", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << State();
  ASSERT_EQ(exec_.named.size(), 2u);
  EXPECT_EQ(exec_.named[0], std::vector<std::string>({"@first", ""}));
  EXPECT_TRUE(exec_.named[1].empty());
  EXPECT_EQ(exec_.calls, 2);  // both through the named slot
  ASSERT_EQ(exec_.cells.size(), 1u);
  EXPECT_EQ(exec_.cells[0][0], Int(1));
  EXPECT_EQ(exec_.cells[0][1], Int(2));
}

// An agent that collects values sent at execution itself (cn_hasV2DAE):
// the execution's cells of such values come empty (indicator -2), the
// agent asks for the values one by one through DRV_ParamData and takes
// every piece at once through DRV_PutData.
struct CollectedPiece {
  int32_t item, row;  // the value the agent had asked for
  uint32_t type;
  int16_t null_flag;
  std::string bytes;
};
struct CollectingAgent {
  std::vector<std::pair<int32_t, int32_t>> asks;  // (item, row) still to ask
  std::vector<int16_t> indicators;                // of the executed Dataset, row by row
  int32_t final_answer = 0;                       // once nothing is left to ask
  std::vector<CollectedPiece> pieces;
  int32_t item = -1, row = -1;
  int32_t put_answer = 0;
};
class DxExecAgentCollects : public DxExec {
 protected:
  void SetUp() override {
    DxExec::SetUp();
    // The execution keeps the cells' indicators and asks for data while
    // collecting_.asks has values to ask for; DRV_ParamData names them one by one,
    // then answers collecting_.final_answer; DRV_PutData keeps every piece.
    agent_.On(&DRV_OpTable::DRV_ExecDirect,
              [this](DRV_Handle, const char *, Dataset *ds, uint16_t, const DRV_ParamInfo *) {
                collecting_.indicators.clear();
                for (int32_t r = 0; ds && r < ds->rows; ++r)
                  for (uint16_t c = 0; c < ds->columns; ++c)
                    collecting_.indicators.push_back(ds->column[c].indicators[r]);
                const int32_t rc = Run(ds);
                return rc == 0 && !collecting_.asks.empty() ? E_NEED_DATA : rc;
              });
    agent_.On(&DRV_OpTable::DRV_ParamData,
              [this](DRV_Handle, int32_t *item, int32_t *row, uint16_t **, void **) {
                if (collecting_.asks.empty()) return collecting_.final_answer;
                *item = collecting_.item = collecting_.asks.front().first;
                *row = collecting_.row = collecting_.asks.front().second;
                collecting_.asks.erase(collecting_.asks.begin());
                return int32_t(E_NEED_DATA);
              });
    agent_.On(&DRV_OpTable::DRV_PutData, [this](DRV_Handle, uint32_t type, int16_t null_flag,
                                                const void *buf, uint32_t size) {
      collecting_.pieces.push_back({collecting_.item, collecting_.row, type, null_flag,
                                    buf ? std::string(static_cast<const char *>(buf), size) : ""});
      return collecting_.put_answer;
    });
    conn_->cn_hasV2DAE = 1;
  }
  CollectingAgent collecting_;
};

TEST_F(DxExecAgentCollects, TheAgentAsksForEachValueAndTakesEveryPieceAtOnce) {
  Prepare(2);
  char text[2][8] = {"", ""};
  SQLLEN textLen[2] = {SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(10)};
  SQLINTEGER num[2] = {7, 8};
  SQLLEN numInd[2] = {0, 0};
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, 8,
                             textLen),
            SQL_SUCCESS);
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, num, 0, numInd),
      SQL_SUCCESS);
  SQLULEN processed = 0;
  ASSERT_EQ(SQLParamOptions(hstmt_, 2, &processed), SQL_SUCCESS);
  SQLUSMALLINT status[2] = {99, 99};
  stmt_->ipd->array_status = status;
  collecting_.asks = {{0, 0}, {0, 1}};

  ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA) << State();
  // The values sent at execution are empty cells the agent fills itself.
  EXPECT_EQ(collecting_.indicators, (std::vector<int16_t>{-2, 0, -2, 0}));
  ASSERT_EQ(exec_.cells.size(), 2u);
  EXPECT_EQ(exec_.cells[1][1], Int(8));
  EXPECT_EQ(status[0], SQL_PARAM_DIAG_UNAVAILABLE) << "no status before the end";
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, text) << "the parameter's buffer as bound";
  EXPECT_EQ(processed, 1u);
  ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "ab", SQL_NTS), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "cdef", 2), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, text);
  EXPECT_EQ(processed, 2u);
  ASSERT_EQ(SQLPutData(hstmt_, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << State();
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  ASSERT_EQ(collecting_.pieces.size(), 3u);
  EXPECT_EQ(collecting_.pieces[0].bytes, "ab")
      << "a piece goes as it arrives, without a terminator";
  EXPECT_EQ(collecting_.pieces[0].type, uint32_t(DS_CHAR));
  EXPECT_EQ(collecting_.pieces[1].bytes, "cd");
  EXPECT_EQ(collecting_.pieces[2].row, 1);
  EXPECT_EQ(collecting_.pieces[2].null_flag, -1);
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[1], SQL_PARAM_SUCCESS);
  EXPECT_EQ(stmt_->dae_state, 0);
  EXPECT_EQ(stmt_->param_data, nullptr);
  // The operation is over.
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
  EXPECT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "x", 1), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");

  // The agent's failure at the end fails the execution with its code.
  collecting_.asks = {{0, 0}};
  collecting_.final_answer = 68;
  ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);
  EXPECT_NE(State(), "none");
  EXPECT_EQ(stmt_->dae_state, 0);
  stmt_->ipd->array_status = nullptr;
}

// An ignored set has no row for the agent to ask for: the processed count
// names the set of the row the agent asks for.
TEST_F(DxExecAgentCollects, AnIgnoredSetIsNeverAskedFor) {
  Prepare(1);
  char text[8] = "";
  SQLLEN textLen[3] = {SQL_DATA_AT_EXEC, -7, SQL_DATA_AT_EXEC};
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, 8,
                             textLen),
            SQL_SUCCESS);
  SQLULEN processed = 0;
  ASSERT_EQ(SQLParamOptions(hstmt_, 3, &processed), SQL_SUCCESS);
  SQLUSMALLINT status[3] = {99, 99, 99};
  SQLUSMALLINT ops[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
  stmt_->ipd->array_status = status;
  stmt_->apd->array_status = ops;
  collecting_.asks = {{0, 0}, {0, 1}};
  ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA) << State();
  EXPECT_EQ(collecting_.indicators, (std::vector<int16_t>{-2, -2})) << "sets 1 and 3";
  SQLPOINTER token = nullptr;
  for (SQLULEN set : {1u, 3u}) {
    ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
    EXPECT_EQ(processed, set);
    ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "v", 1), SQL_SUCCESS) << State();
  }
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
  EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
  stmt_->ipd->array_status = nullptr;
  stmt_->apd->array_status = nullptr;
}

TEST_F(DxExecAgentCollects, PiecesTravelInTheCellTypeOfTheirCType) {
  Prepare(1);
  char tok[8];
  SQLLEN len = SQL_DATA_AT_EXEC;
  SQLBIGINT minus5 = -5;
  SQL_NUMERIC_STRUCT num{};
  num.precision = 5;
  num.scale = 2;
  num.sign = 1;
  num.val[0] = 0x39;  // 12345 -> 123.45
  num.val[1] = 0x30;
  const char *ts = "{ts '2024-02-29 13:14:15'}";
  const struct {
    const char *what;
    SQLSMALLINT ctype, sqltype;
    const void *data;
    SQLLEN length;
    uint32_t type;
    std::string bytes;  // empty: checked below
  } cases[] = {
      {"bigint", SQL_C_SBIGINT, SQL_BIGINT, &minus5, 8, DS_CHAR,
       "-5" + std::string(29, ' ') + std::string(1, '\0')},
      {"timestamp escape", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, ts, SQL_NTS, DS_TIMESTAMP, ""},
      {"text that is no escape stays text", SQL_C_CHAR, SQL_TYPE_TIMESTAMP,
       "not a timestamp, longer than one", SQL_NTS, DS_CHAR, "not a timestamp, longer than one"},
      {"hexadecimal digits for a binary type", SQL_C_CHAR, SQL_VARBINARY, "0aFF10", 6, DS_BINARY,
       std::string("\x0a\xff\x10", 3)},
      {"numeric as exact text", SQL_C_NUMERIC, SQL_DECIMAL, &num, 19, DS_CHAR, ""},
      {"binary bytes", SQL_C_BINARY, SQL_VARBINARY, "\0\1\2", 3, DS_BINARY,
       std::string("\0\1\2", 3)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, c.ctype, c.sqltype, 20, 0, tok,
                               sizeof tok, &len),
              SQL_SUCCESS);
    collecting_ = CollectingAgent{};
    collecting_.asks = {{0, 0}};
    ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA) << State();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(hstmt_, const_cast<void *>(c.data), c.length), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
    ASSERT_EQ(collecting_.pieces.size(), 1u);
    const CollectedPiece &p = collecting_.pieces[0];
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.null_flag, 0);
    if (c.type == DS_TIMESTAMP) {
      TIMESTAMP_STRUCT t;
      ASSERT_EQ(p.bytes.size(), sizeof t);
      std::memcpy(&t, p.bytes.data(), sizeof t);
      EXPECT_EQ(t.year, 2024);
      EXPECT_EQ(t.hour, 13);
      EXPECT_EQ(t.second, 15);
    } else if (c.ctype == SQL_C_NUMERIC) {
      EXPECT_EQ(p.bytes.substr(0, p.bytes.find('\0')), "123.45");
    } else {
      EXPECT_EQ(p.bytes, c.bytes);
    }
  }
}

TEST_F(DxExecAgentCollects, RefusedPiecesAndBindings) {
  Prepare(2);
  char tok[8];
  SQLLEN len = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, tok,
                             sizeof tok, &len),
            SQL_SUCCESS);
  // An unbound input parameter: S1009 here (07002 when data exchange
  // gathers the values); an unbound output parameter passes.
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(State(), "HY009");
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr,
                             0, nullptr),
            SQL_SUCCESS);
  collecting_.asks = {{0, 0}};
  ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA) << State();
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  const struct {
    const char *what;
    const void *data;
    SQLLEN length;
    const char *state;
  } refused[] = {
      {"SQL_DEFAULT_PARAM", "x", SQL_DEFAULT_PARAM, "HYC00"},
      {"a negative length that is no length", "x", -7, "HY009"},
      {"no data pointer for a value", nullptr, 4, "HY009"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(SQLPutData(hstmt_, const_cast<void *>(r.data), r.length), SQL_ERROR);
    EXPECT_EQ(State(), r.state);
  }
  EXPECT_TRUE(collecting_.pieces.empty()) << "nothing refused reaches the agent";
  // The agent's refusal of a piece is the call's error; the execution
  // still waits for the value.
  collecting_.put_answer = 21;
  EXPECT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "abc", 3), SQL_ERROR);
  EXPECT_EQ(State(), "HY009");
  collecting_.put_answer = 0;
  ASSERT_EQ(SQLPutData(hstmt_, (SQLPOINTER) "abc", 3), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
}

TEST_F(DxExecAgentCollects, WidePiecesGoNarrowWhenTheAgentTakesNarrowText) {
  Prepare(1);
  char tok[8];
  SQLLEN len = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, tok,
                             sizeof tok, &len),
            SQL_SUCCESS);
  SQLWCHAR wide[] = {'a', 0x00E9, 'z', 0};
  for (int narrow = 0; narrow < 2; ++narrow) {
    SCOPED_TRACE(narrow);
    conn_->cn_narrowParams = narrow;
    collecting_ = CollectingAgent{};
    collecting_.asks = {{0, 0}};
    ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA) << State();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(hstmt_, wide, SQL_NTS), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << State();
    ASSERT_EQ(collecting_.pieces.size(), 1u);
    if (StmtNarrowParams(stmt_)) {
      EXPECT_EQ(collecting_.pieces[0].type, uint32_t(DS_CHAR));
      // Every character, in the ANSI code page (UTF-8 under the C locale).
      char *expect = wide_to_ansi_ndup(wide, 3);
      ASSERT_NE(expect, nullptr);
      EXPECT_EQ(collecting_.pieces[0].bytes, expect);
      std::free(expect);
    } else {
      EXPECT_EQ(collecting_.pieces[0].type, uint32_t(DS_WCHAR));
      EXPECT_EQ(collecting_.pieces[0].bytes, std::string(reinterpret_cast<char *>(wide), 6));
    }
  }
}

TEST(NarrowPiece, OnlyWidePiecesChange) {
  uint32_t size = 4, type = DS_BINARY;
  void *buf = std::malloc(4);
  std::memcpy(buf, "ab\0\0", 4);
  ASSERT_EQ(NarrowPiece(&buf, &size, &type), 0);
  EXPECT_EQ(type, uint32_t(DS_BINARY));
  EXPECT_EQ(size, 4u);
  std::free(buf);
  // Two 16-bit characters become two narrow ones.
  SQLWCHAR w[2] = {'x', 'y'};
  buf = std::malloc(sizeof w);
  std::memcpy(buf, w, sizeof w);
  size = 4;
  type = DS_WCHAR;
  ASSERT_EQ(NarrowPiece(&buf, &size, &type), 0);
  EXPECT_EQ(type, uint32_t(DS_CHAR));
  EXPECT_EQ(std::string(static_cast<char *>(buf), size), "xy");
  std::free(buf);
}

}  // namespace
