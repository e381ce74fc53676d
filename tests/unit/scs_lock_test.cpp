// Row locks of lock concurrency for an agent that cannot lock rows with
// " FOR UPDATE" (it answers 1 to option 0x22010007): the rows of a rowset
// are locked by updating each row's key columns to themselves, over a scripted
// agent that records the statements and parameters it is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "drv_mys/drv_connparams.h"
#include "drv_mys/drv_optable.h"
#include "scripted_agent.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/positioned.h"
#include "scrs/row_guard.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/errcodes.h"

namespace {

std::string cell_text(const DsColumn &c) {
  if (c.indicators[0] != 0) return "NULL";
  if (c.type == DS_INTEGER) {
    int32_t v = 0;
    memcpy(&v, ds_cell(&c, 0), 4);
    return std::to_string(v);
  }
  return std::string(ds_cell(&c, 0));
}

// A keyset-driven cursor over db.t with the key (k1 INTEGER, k`2 text) and
// a rowset of three rows whose key statuses are given, on a connection the
// library keeps.
class LockRows : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = *scs_agent_ref();
    Script();
    scs_agent_ref()->table = &agent_.ops;
    DRV_ConnectParams params{};
    ASSERT_EQ(scs_p_TrackConnection(0, 2, &params), 0);
    // The engines the server says have transactions, learned before (the
    // question has a test of its own).
    scs_p_KeepUndoEngines(2, "InnoDB,SEQUENCE");
    ASSERT_EQ(scs_p_CtxInit(&scs_, 1, 2), 0);
    ScsCursorCtx *x = scs_.cursor;
    x->sql.type = SCS_KIND_SELECT;
    x->quote = '`';
    x->no_for_update = 1;
    x->needs_param_info = 1;
    x->aux1 = 9;
    x->tables = DA_Create(sizeof(SCR_TABLEREF));
    SCR_TABLEREF t{strdup(""), strdup("db"), strdup("t"), strdup("")};
    DA_Append(x->tables, &t);
    ASSERT_EQ(KS_Alloc(&x->ksd), 0);
    KSD *k = x->ksd;
    k->keycols = DA_Create(sizeof(SCR_COLDESC));
    SCR_COLDESC c1{}, c2{};
    strcpy(c1.column, "k1");
    c1.sqltype = SQL_INTEGER;
    strcpy(c2.column, "k`2");
    c2.sqltype = SQL_VARCHAR;
    c2.colsize = 8;
    DA_Append(k->keycols, &c1);
    DA_Append(k->keycols, &c2);
    ASSERT_EQ(ds_init(k->keys, 2), 0);
    const uint32_t types[2] = {DS_INTEGER, DS_CHARZ};
    for (uint16_t c = 0; c < 2; c++) {
      k->keys->column[c].type = types[c];
      k->keys->column[c].width = ds_cell_width(types[c], 8);
    }
    k->keys->columns = 2;
    ASSERT_EQ(ds_alloc_rows(k->keys, 3), 0);
    k->keys->rows = 3;
    for (int32_t r = 0; r < 3; r++) {
      const int32_t v = 10 + r;
      memcpy(ds_cell(&k->keys->column[0], r), &v, 4);
      k->keys->column[0].indicators[r] = 0;
      snprintf(ds_cell(&k->keys->column[1], r), 8, "k%d", r);
      k->keys->column[1].indicators[r] = 0;
    }
    k->status = static_cast<int16_t *>(calloc(3, sizeof(int16_t)));
    k->nstatus = 3;
    k->window_start = 0;
    scs_.cursor_type = SCS_KEYSET;
    scs_.keyset_size = 0;
    scs_.concurrency = SQL_CONCUR_LOCK;
    scs_.first_row = 1;
  }
  void TearDown() override {
    scs_p_CtxFree(&scs_);
    scs_p_ForgetConnection(2);
    *scs_agent_ref() = saved_;
  }
  void statuses(std::initializer_list<int16_t> s) {
    int i = 0;
    for (int16_t v : s) scs_.cursor->ksd->status[i++] = v;
  }

  // The scripted agent: takes every statement and parameter set (the
  // parameters kept as text), answers E_GENERAL to execution fail_ (0-based)
  // and reports `changed` rows per UPDATE, none for execution zero_. The
  // connection's request for the guard's statements records them and fails
  // the one named in guard_fails_ (once when fails_once_); the rows a
  // check there reads are named_.
  void Script() {
    using T = DRV_OpTable;
    agent_.Answer(&T::DRV_Prepare, 0).Answer(&T::DRV_SetParamInfo, 0);
    agent_.On(&T::DRV_AllocStmt, [](DRV_Handle, DRV_Handle *out) {
      *out = 77;
      return 0;
    });
    agent_.Answer(&T::DRV_FreeStmt, 0);
    agent_.On(&T::DRV_ExecDirect, [this](DRV_Handle h, const char *sql, Dataset *params, uint16_t,
                                         const DRV_ParamInfo *) {
      EXPECT_EQ(h, 77u) << sql;
      if (params) {  // the agent's from the call on
        ds_release(params);
        free(params);
      }
      guard_.push_back(sql);
      auto refused = refused_.find(sql);
      if (refused != refused_.end() && refused->second > 0) {
        refused->second--;
        return int32_t(E_GENERAL);
      }
      if (guard_.back() != guard_fails_) return 0;
      if (fails_once_) guard_fails_.clear();
      return int32_t(E_GENERAL);
    });
    agent_.On(&T::DRV_FetchBlock, [this](DRV_Handle h, uint16_t, Dataset *ds) {
      EXPECT_EQ(h, 77u);
      ds_release(ds);
      const std::string &asked = guard_.empty() ? std::string() : guard_.back();
      if (asked.rfind("SHOW CREATE TABLE", 0) == 0) {
        text_rows(ds, {{"t", definition_}});
      } else if (asked.find("information_schema.ENGINES") != std::string::npos) {
        std::vector<std::vector<std::string>> rows;
        for (const std::string &e : transactional_) rows.push_back({e});
        text_rows(ds, rows);
      } else {
        int_rows(ds, named_);
      }
      return 0;
    });
    agent_.Answer(&T::DRV_CloseCursor, 0);
    agent_.On(&T::DRV_SetParams, [this](DRV_Handle, Dataset *ds) {
      std::vector<std::string> row;
      for (uint16_t i = 0; ds && i < ds->columns; i++) row.push_back(cell_text(ds->column[i]));
      params_.push_back(row);
      if (ds) {
        ds_release(ds);
        free(ds);
      }
      return 0;
    });
    agent_.On(&T::DRV_Execute, [this](DRV_Handle) {
      if (Executions() - 1 != fail_) return 0;
      if (fail_ends_transaction_) in_transaction_ = 0;
      return int32_t(E_GENERAL);
    });
    agent_.On(&T::DRV_GetOption,
              [this](DRV_Handle, DRV_OptionId id, void *buf, uint16_t, uint16_t *len) {
                int32_t v = 0;
                if (id == DRV_OPT_ROW_COUNT)
                  v = Executions() - 1 == zero_ ? 0 : changed_;
                else if (id == DRV_OPT_AUTOCOMMIT && autocommit_ >= 0)
                  v = autocommit_;
                else if (id == DRV_OPT_IN_TRANSACTION)
                  v = in_transaction_;
                else
                  return int32_t(E_NOT_SUPPORTED);
                memcpy(buf, &v, 4);
                if (len) *len = 4;
                return int32_t(0);
              });
  }
  // An answer of `n` rows of one integer column.
  static void int_rows(Dataset *ds, int32_t n) {
    EXPECT_EQ(ds_init(ds, 1), 0);
    ds->column[0].type = DS_INTEGER;
    ds->column[0].width = 4;
    ds->columns = 1;
    EXPECT_EQ(ds_alloc_rows(ds, n), 0);
    ds->rows = n;
  }
  // An answer of rows of text cells.
  static void text_rows(Dataset *ds, const std::vector<std::vector<std::string>> &rows) {
    const uint16_t n = rows.empty() ? 1 : uint16_t(rows[0].size());
    EXPECT_EQ(ds_init(ds, n), 0);
    for (uint16_t c = 0; c < n; c++) {
      ds->column[c].type = DS_CHARZ;
      ds->column[c].width = ds_cell_width(DS_CHARZ, 200);
    }
    ds->columns = n;
    const int32_t count = int32_t(rows.size());
    EXPECT_EQ(ds_alloc_rows(ds, count), 0);
    ds->rows = count;
    for (int32_t r = 0; r < count; r++) {
      for (uint16_t c = 0; c < n; c++) {
        snprintf(ds_cell(&ds->column[c], r), 200, "%s", rows[size_t(r)][c].c_str());
        ds->column[c].indicators[r] = 0;
      }
    }
  }
  // A fresh record and script answers.
  void Forget() {
    agent_.ForgetCalls();
    params_.clear();
    guard_.clear();
    fail_ = zero_ = -1;
    changed_ = 1;
    named_ = 0;
    guard_fails_.clear();
    fails_once_ = false;
    fail_ends_transaction_ = false;
  }
  int Executions() const { return agent_.Count(&DRV_OpTable::DRV_Execute); }
  std::vector<std::string> Prepared() const {
    std::vector<std::string> out;
    for (const auto &c : agent_.Calls(&DRV_OpTable::DRV_Prepare)) out.push_back(c.texts.at(0));
    return out;
  }
  // The parameter descriptions per DRV_SetParamInfo.
  std::vector<uint16_t> Described() const {
    std::vector<uint16_t> out;
    for (const auto &c : agent_.Calls(&DRV_OpTable::DRV_SetParamInfo))
      out.push_back(uint16_t(c.numbers.at(0)));
    return out;
  }

  kortest::ScriptedAgent agent_;
  std::vector<std::vector<std::string>> params_;  // per execution, each cell as text
  int32_t changed_ = 1;                           // rows each UPDATE changes
  int fail_ = -1;                                 // 0-based execution that fails
  int zero_ = -1;                                 // 0-based execution that changes no row
  int32_t named_ = 0;                             // rows the check of such a row reads
  std::vector<std::string> guard_;                // the guard's statements, in order
  std::string guard_fails_;                       // the guard's statement that fails
  bool fails_once_ = false;                       // ... the first time only
  bool fail_ends_transaction_ = false;            // the failing execution ends the transaction
  std::map<std::string, int> refused_;            // statements refused, and how often
  int32_t autocommit_ = 1,
          in_transaction_ = 0;  // the connection as the agent tells it (-1: it cannot)
  // What the server shows of the table, and which engines it says have
  // transactions.
  std::string definition_ = "CREATE TABLE `t` (\n  `k1` int(11) NOT NULL\n) ENGINE=InnoDB";
  std::vector<std::string> transactional_ = {"InnoDB", "SEQUENCE"};
  ScsRequest scs_{};
  DRV_OpTableRef saved_{};
};

TEST_F(LockRows, EveryPresentRowIsUpdatedToItsOwnKeys) {
  // Deleted and failed rows have nothing to lock; an updated row is locked.
  statuses({SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_UPDATED});
  EXPECT_EQ(scs_p_LockRows(&scs_, 3), 0);
  ASSERT_EQ(Prepared().size(), 1u);
  EXPECT_EQ(Prepared()[0],
            "UPDATE `db`.`t` SET `k1` = ?, `k``2` = ? WHERE `k1` = ? AND `k``2` = ?");
  const std::vector<std::vector<std::string>> want = {{"10", "k0", "10", "k0"},
                                                      {"12", "k2", "12", "k2"}};
  EXPECT_EQ(params_, want);
  EXPECT_EQ(Described(), (std::vector<uint16_t>{4, 4}));
  EXPECT_EQ(Executions(), 2);
}

TEST_F(LockRows, RowsNotLockedAreAnErrorInRow) {
  struct Case {
    const char *what;
    int fail, zero;
    int executions;
  } cases[] = {
      {"the second row is gone (no row changed)", -1, 1, 2},
      {"the first UPDATE fails", 0, -1, 1},
  };
  for (const Case &c : cases) {
    Forget();
    fail_ = c.fail;
    zero_ = c.zero;
    statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
    EXPECT_EQ(scs_p_LockRows(&scs_, 3), E_ROW_ERROR) << c.what;
    EXPECT_EQ(Executions(), c.executions) << c.what << ": the rows after it are not tried";
  }
}

TEST_F(LockRows, NothingIsSentWithoutARowToLock) {
  statuses({SQL_ROW_DELETED, SQL_ROW_ERROR, SQL_ROW_DELETED});
  EXPECT_EQ(scs_p_LockRows(&scs_, 3), 0);
  // Only the rows of the rowset fetched: a rowset of one row locks one.
  statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
  EXPECT_EQ(scs_p_LockRows(&scs_, 1), 0);
  EXPECT_EQ(Executions(), 1);
  // A cursor without keys has nothing to lock.
  Forget();
  scs_.cursor->sql.type = SCS_KIND_OTHER;
  EXPECT_EQ(scs_p_LockRows(&scs_, 3), 0);
  EXPECT_TRUE(Prepared().empty());
}

// Positioned UPDATE, DELETE and ADD over the same cursor: one generated
// statement per row, named by its keys; each row's status and the
// operation's summary (01S03 none changed, 01S04 only some, 01S01 rows not
// added).
class PositionedRows : public LockRows {
 protected:
  void SetUp() override {
    LockRows::SetUp();
    ScsCursorCtx *x = scs_.cursor;
    x->cols = coldesc_alloc(2);
    x->ncols = 2;
    strcpy(x->cols[0].name, "k1");
    x->cols[0].sql_type = SQL_INTEGER;
    strcpy(x->cols[1].name, "v");
    x->cols[1].sql_type = SQL_INTEGER;
    x->fetched_rows = 3;
    scs_.rowset_size = 5;
  }
  void TearDown() override {
    free(st_);
    LockRows::TearDown();
  }
  // Integer values, one column per entry of a row; a row of {-4} is to be
  // left alone, a cell of -5 (DS_SKIP_IND) a column the row leaves alone.
  static Dataset values(const std::vector<std::vector<int32_t>> &rows) {
    Dataset ds{};
    const uint16_t n = uint16_t(rows.at(0).size());
    EXPECT_EQ(ds_init(&ds, n), 0);
    for (uint16_t c = 0; c < n; c++) {
      ds.column[c].type = DS_INTEGER;
      ds.column[c].width = ds_cell_width(DS_INTEGER, 4);
    }
    ds.columns = n;
    EXPECT_EQ(ds_alloc_rows(&ds, int32_t(rows.size())), 0);
    ds.rows = int32_t(rows.size());
    for (int32_t r = 0; r < ds.rows; r++)
      for (uint16_t c = 0; c < n; c++) {
        const int32_t v = rows[size_t(r)][rows[size_t(r)].size() > c ? c : 0];
        memcpy(ds_cell(&ds.column[c], r), &v, 4);
        ds.column[c].indicators[r] = v == -4 || v == DS_SKIP_IND ? int16_t(v) : 0;
      }
    return ds;
  }
  std::vector<uint16_t> got() const { return std::vector<uint16_t>(st_, st_ + count_); }
  int32_t run(int32_t row, uint16_t op, const Dataset *vals = nullptr,
              std::vector<uint16_t> cols = {}) {
    free(st_);
    st_ = nullptr;
    count_ = 0;
    return scs_p_SetPosRows(&scs_, row, op, &st_, &count_, vals, cols.data(),
                            uint16_t(cols.size()));
  }
  uint16_t *st_ = nullptr;
  int32_t count_ = 0;
};

// What bounds a change of one row named by the keys (k1, k`2): the rows the
// condition names counted by the statement itself under the change's
// locks, and LIMIT 1.
std::string bounded(const std::string &change) {
  const std::string where = " WHERE `k1` = ? AND `k``2` = ?";
  return change + where + " AND (SELECT COUNT(*) FROM (SELECT 1 FROM `db`.`t`" + where +
         " LIMIT 2 FOR UPDATE) AS kordrv_rows) = 1 LIMIT 1";
}
// The check of a change that reached no row.
const char *const kCheck = "SELECT 1 FROM `db`.`t` WHERE `k1` = ? AND `k``2` = ? LIMIT 2";

TEST_F(PositionedRows, DeleteReportsEachRowAndWhetherAllWereChanged) {
  statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
  zero_ = 1;  // the second row is already gone
  // A row left as it was is a row in error, as a failed one is.
  EXPECT_EQ(run(SCS_POS_ALL, SQL_DELETE), E_ROW_ERROR);
  ASSERT_EQ(Prepared().size(), 1u) << "one statement prepared for every row";
  EXPECT_EQ(Prepared()[0], bounded("DELETE FROM `db`.`t`"));
  // The keys twice: the condition, then the count under it.
  EXPECT_EQ(params_,
            (std::vector<std::vector<std::string>>{
                {"10", "k0", "10", "k0"}, {"11", "k1", "11", "k1"}, {"12", "k2", "12", "k2"}}));
  EXPECT_EQ(Described(), (std::vector<uint16_t>{4, 4, 4}));
  // The row that reached none is asked about: its key names no row.
  EXPECT_EQ(guard_, (std::vector<std::string>{kCheck}));
  // A status per rowset row; the rows the rowset did not fill have none.
  EXPECT_EQ(got(), (std::vector<uint16_t>{SQL_ROW_DELETED, SQL_ROW_ERROR, SQL_ROW_DELETED,
                                          SQL_ROW_NOROW, SQL_ROW_NOROW}));
  // In error for the call alone: to the cursor the row is the one it read.
  EXPECT_EQ(scs_.cursor->ksd->status[1], SQL_ROW_SUCCESS);
  EXPECT_EQ(scs_.cursor->positioned_rows, 2);
  // One row that changes nothing, one deleted before: 01S03, nothing run
  // for the deleted one.
  Forget();
  zero_ = 0;
  EXPECT_EQ(run(2, SQL_DELETE), E_NO_ROWS_UPDATED);
  EXPECT_EQ(got(), (std::vector<uint16_t>{SQL_ROW_ERROR}));
  Forget();
  EXPECT_EQ(run(1, SQL_DELETE), E_NO_ROWS_UPDATED);
  EXPECT_EQ(got(), (std::vector<uint16_t>{SQL_ROW_DELETED}));
  EXPECT_EQ(Executions(), 0);
}

TEST_F(PositionedRows, RefusalsChangeNothing) {
  statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
  struct Case {
    const char *what;
    int32_t row;
    uint16_t op;
    int32_t concurrency;
    int32_t rc;
  } cases[] = {
      {"a row beyond the rowset fetched", 4, SQL_DELETE, SQL_CONCUR_LOCK, E_BAD_ROW},
      {"row 0 counts as no row", 0, SQL_DELETE, SQL_CONCUR_LOCK, E_BAD_ROW},
      {"refresh is the caller's", 1, SQL_REFRESH, SQL_CONCUR_LOCK, E_NOT_CAPABLE},
      {"an update without values", 1, SQL_UPDATE, SQL_CONCUR_LOCK, E_INVALID_ARG},
      {"position does nothing here", 1, SQL_POSITION, SQL_CONCUR_LOCK, 0},
  };
  for (const Case &c : cases) {
    scs_.concurrency = c.concurrency;
    EXPECT_EQ(run(c.row, c.op), c.rc) << c.what;
    EXPECT_EQ(st_, nullptr) << c.what << ": no statuses for a failure of the whole operation";
  }
  EXPECT_EQ(Executions(), 0);
  EXPECT_TRUE(Prepared().empty());
  EXPECT_EQ(scs_p_SetPosRows(&scs_, 1, SQL_DELETE, nullptr, &count_, nullptr, nullptr, 0),
            E_INVALID_ARG);
}

TEST_F(PositionedRows, UpdateSetsBaseColumnsAheadOfTheKeysAndLeavesIgnoredRows) {
  statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
  Dataset vals = values({{7}, {-4}, {9}});
  free(scs_.cursor->cols[1].base_column);
  scs_.cursor->cols[1].base_column = strdup("real v");  // the label is "v"
  EXPECT_EQ(run(SCS_POS_ALL, SQL_UPDATE, &vals, {2}), 0);
  ASSERT_EQ(Prepared().size(), 1u);
  EXPECT_EQ(Prepared()[0], bounded("UPDATE `db`.`t` SET `real v` = ?"));
  EXPECT_EQ(params_, (std::vector<std::vector<std::string>>{{"7", "10", "k0", "10", "k0"},
                                                            {"9", "12", "k2", "12", "k2"}}));
  EXPECT_EQ(got(), (std::vector<uint16_t>{SQL_ROW_UPDATED, SQL_ROW_SUCCESS, SQL_ROW_UPDATED,
                                          SQL_ROW_NOROW, SQL_ROW_NOROW}));
  // A column beyond the result's: a failure of the whole operation.
  EXPECT_EQ(run(1, SQL_UPDATE, &vals, {3}), E_BAD_COLUMN_NUMBER);
  EXPECT_EQ(st_, nullptr);
  EXPECT_EQ(count_, 0);
  ds_release(&vals);
}

// Each row of an update sets the columns it does not leave alone: its own
// SET list (a statement prepared again when the list changes). A row that
// sets none is in error (01S01) and nothing runs for it; one row alone that
// sets none is refused (21S02) before anything runs.
TEST_F(PositionedRows, UpdateSetsInEachRowTheColumnsItDoesNotSkip) {
  const int32_t skip = DS_SKIP_IND;
  statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
  Dataset vals = values({{7, skip}, {skip, 8}, {skip, skip}});
  EXPECT_EQ(run(SCS_POS_ALL, SQL_UPDATE, &vals, {1, 2}), E_ROW_ERROR);
  EXPECT_EQ(Prepared(), (std::vector<std::string>{bounded("UPDATE `db`.`t` SET `k1` = ?"),
                                                  bounded("UPDATE `db`.`t` SET `v` = ?")}));
  EXPECT_EQ(params_, (std::vector<std::vector<std::string>>{{"7", "10", "k0", "10", "k0"},
                                                            {"8", "11", "k1", "11", "k1"}}));
  EXPECT_EQ(Described(), (std::vector<uint16_t>{5, 5}));
  EXPECT_EQ(got(), (std::vector<uint16_t>{SQL_ROW_UPDATED, SQL_ROW_UPDATED, SQL_ROW_ERROR,
                                          SQL_ROW_NOROW, SQL_ROW_NOROW}));
  EXPECT_EQ(scs_.cursor->ksd->status[2], SQL_ROW_SUCCESS);
  EXPECT_EQ(scs_.cursor->positioned_rows, 2);
  // Rows with the same choice share one statement: the one the cursor's
  // last change left prepared, not prepared again.
  Forget();
  statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
  Dataset same = values({{skip, 1}, {skip, 2}, {skip, 3}});
  EXPECT_EQ(run(SCS_POS_ALL, SQL_UPDATE, &same, {1, 2}), 0);
  EXPECT_TRUE(Prepared().empty());
  EXPECT_EQ(Executions(), 3);
  // Another choice is prepared once for its rows.
  Forget();
  Dataset other = values({{5, skip}, {6, skip}, {9, skip}});
  EXPECT_EQ(run(SCS_POS_ALL, SQL_UPDATE, &other, {1, 2}), 0);
  EXPECT_EQ(Prepared(), (std::vector<std::string>{bounded("UPDATE `db`.`t` SET `k1` = ?")}));
  EXPECT_EQ(Executions(), 3);
  ds_release(&other);
  // One row alone that sets nothing.
  Forget();
  Dataset none = values({{skip, skip}});
  EXPECT_EQ(run(3, SQL_UPDATE, &none, {1, 2}), E_DERIVED_COLUMNS);
  EXPECT_EQ(Executions(), 0);
  EXPECT_TRUE(Prepared().empty());
  ds_release(&vals);
  ds_release(&same);
  ds_release(&none);
}

// A change that reached no row is asked about once on the guard's request:
// a condition that names no row now is a row gone or changed since it was
// read (01S03); one that names several is a key that no longer names one
// row (01001); either way nothing changed. A change that reached its row
// asks nothing.
TEST_F(PositionedRows, AChangeThatReachedNoRowTellsWhetherItsKeyNamesSeveral) {
  Dataset vals = values({{7}});
  struct Case {
    int32_t named;  // rows the condition names at the check
    int32_t rc;
  } cases[] = {{0, E_NO_ROWS_UPDATED}, {2, E_CURSOR_CONFLICT}, {1, E_NO_ROWS_UPDATED}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named);
    Forget();
    statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
    zero_ = 0;
    named_ = c.named;
    EXPECT_EQ(run(2, SQL_UPDATE, &vals, {2}), c.rc);
    EXPECT_EQ(got(), (std::vector<uint16_t>{SQL_ROW_ERROR}));
    EXPECT_EQ(scs_.cursor->ksd->status[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(scs_.cursor->positioned_rows, 0);
    EXPECT_EQ(guard_, (std::vector<std::string>{kCheck}));
  }
  Forget();
  EXPECT_EQ(run(2, SQL_UPDATE, &vals, {2}), 0);
  EXPECT_TRUE(guard_.empty());
  ds_release(&vals);
}

// The definition read of the changed table, whose engine tells whether the
// rows a call changed go with the transaction.
const char *const kShow = "SHOW CREATE TABLE `db`.`t`";

// The guard's statements of a change of several rows, by how the
// application holds its transaction: none under autocommit (each row's
// statement is its own transaction); inside a transaction (manual commit,
// or one the application began under autocommit) the table's definition
// read and one savepoint before the first row, released at the end of the
// call. A change of one row needs none, whatever the call's form: one row
// named, every row of a rowset of which one is not ignored or deleted, an
// add of one row.
TEST_F(PositionedRows, OneSavepointForTheRowsOfACallInsideATransaction) {
  const std::string sp = "`kordrv one-row guard`";
  struct Case {
    const char *what;
    int32_t autocommit, in_transaction;
    std::vector<std::string> guard;
  } cases[] = {
      {"autocommit", 1, 0, {}},
      {"manual commit", 0, 0, {kShow, "SAVEPOINT " + sp, "RELEASE SAVEPOINT " + sp}},
      {"a transaction the application began under autocommit",
       1,
       1,
       {kShow, "SAVEPOINT " + sp, "RELEASE SAVEPOINT " + sp}},
  };
  Dataset vals = values({{7}, {8}, {9}});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    autocommit_ = c.autocommit;
    in_transaction_ = c.in_transaction;
    for (uint16_t op : {SQL_UPDATE, SQL_DELETE, SQL_ADD}) {
      SCOPED_TRACE(op);
      Forget();
      statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
      EXPECT_EQ(run(SCS_POS_ALL, op, &vals, {2}), 0);
      EXPECT_EQ(Executions(), 3);
      EXPECT_EQ(guard_, c.guard);
      Forget();
      statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
      EXPECT_EQ(run(2, op, &vals, {2}), 0);
      EXPECT_TRUE(guard_.empty());
    }
  }
  autocommit_ = 0;
  const int16_t ok = SQL_ROW_SUCCESS, gone = SQL_ROW_DELETED;
  const int32_t skip = DS_SKIP_IND;
  struct One {
    const char *what;
    uint16_t op;
    std::vector<std::vector<int32_t>> values;  // {-4}: a row ignored
    std::vector<int16_t> statuses;             // the rows' key statuses
    int32_t rc;
  } ones[] = {
      {"an update, two rows ignored", SQL_UPDATE, {{-4}, {8}, {-4}}, {ok, ok, ok}, 0},
      {"a delete, two rows deleted before", SQL_DELETE, {{0}, {0}, {0}}, {gone, ok, gone}, 0},
      {"an update, one row ignored, one deleted", SQL_UPDATE, {{7}, {-4}, {9}}, {gone, ok, ok}, 0},
      {"an update, one row that sets nothing",
       SQL_UPDATE,
       {{7}, {skip}, {-4}},
       {ok, ok, ok},
       E_ROW_ERROR},
      {"an add of one row", SQL_ADD, {{20}}, {ok, ok, ok}, 0},
      {"an add, two rows ignored", SQL_ADD, {{-4}, {21}, {-4}}, {ok, ok, ok}, 0},
  };
  for (const One &o : ones) {
    SCOPED_TRACE(o.what);
    Forget();
    statuses({o.statuses[0], o.statuses[1], o.statuses[2]});
    Dataset one = values(o.values);
    EXPECT_EQ(run(SCS_POS_ALL, o.op, &one, {2}), o.rc);
    EXPECT_EQ(Executions(), 1);
    EXPECT_TRUE(guard_.empty());
    ds_release(&one);
  }
  autocommit_ = 1;
  in_transaction_ = 0;
  ds_release(&vals);
}

// A row that fails inside the application's transaction: whether the rows
// go on is what the server says of the guard's savepoint, not the failure's
// number. The same failure of the second row (a lock wait that timed out,
// say) leaves the savepoint on a server that rolls back the statement
// alone: the savepoint is released, set again, and the third row runs
// (01S01). On a server that rolls the transaction back on it
// (innodb_rollback_on_timeout) the release is refused: the call ends there
// with that failure, the third row is never sent, and the first row's change
// went with the transaction (SQL_ROW_ERROR, no row counted) on a table that
// can undo it; on one that cannot (MyISAM, Aria, MEMORY, which the server
// does not list among the engines with transactions) no savepoint is set
// (a statement's answer tells whether the transaction is still open: "DO
// 0" after the failure) and the first row stays
// changed, reported and counted. A definition that names no engine (a
// view's) leaves the change to the transaction. Under autocommit the
// failure ends its own row alone. The same for every kind of change.
TEST_F(PositionedRows, ARowsFailureEndsTheCallWhenTheTransactionWentWithIt) {
  const std::string sp = "SAVEPOINT `kordrv one-row guard`";
  const std::string release = "RELEASE " + sp;
  const std::string table = "CREATE TABLE `t` (\n  `k1` int(11) NOT NULL\n) ENGINE=";
  const std::string view =
      "CREATE ALGORITHM=UNDEFINED VIEW `t` AS select `db`.`u`.`k1` AS `k1` from `db`.`u`";
  struct Case {
    const char *what;
    int32_t autocommit;
    bool savepoint_gone;
    std::string definition;
    int32_t rc;
    uint16_t first, third;  // statuses of rows 1 and 3 (0: the change's own)
    int executions;
    std::vector<std::string> guard;
    int32_t counted;
  } cases[] = {
      {"the transaction stays",
       0,
       false,
       table + "InnoDB",
       E_ROW_ERROR,
       0,
       0,
       3,
       {kShow, sp, release, sp, release},
       2},
      {"the transaction is gone",
       0,
       true,
       table + "InnoDB DEFAULT CHARSET=utf8mb4",
       E_GENERAL,
       SQL_ROW_ERROR,
       SQL_ROW_ERROR,
       2,
       {kShow, sp, release},
       0},
      {"the transaction is gone, the table MyISAM",
       0,
       true,
       table + "MyISAM",
       E_GENERAL,
       0,
       SQL_ROW_ERROR,
       2,
       {kShow, "DO 0"},
       1},
      {"the transaction is gone, the table Aria",
       0,
       true,
       table + "Aria DEFAULT CHARSET=latin1 PAGE_CHECKSUM=1",
       E_GENERAL,
       0,
       SQL_ROW_ERROR,
       2,
       {kShow, "DO 0"},
       1},
      {"the transaction is gone, the table MEMORY",
       0,
       true,
       table + "MEMORY",
       E_GENERAL,
       0,
       SQL_ROW_ERROR,
       2,
       {kShow, "DO 0"},
       1},
      {"the transaction is gone, the table a view",
       0,
       true,
       view,
       E_GENERAL,
       SQL_ROW_ERROR,
       SQL_ROW_ERROR,
       2,
       {kShow, sp, release},
       0},
      {"autocommit", 1, false, table + "MyISAM", E_ROW_ERROR, 0, 0, 3, {}, 2},
  };
  Dataset vals = values({{7}, {8}, {9}});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (uint16_t op : {SQL_UPDATE, SQL_DELETE, SQL_ADD}) {
      SCOPED_TRACE(op);
      Forget();
      autocommit_ = c.autocommit;
      definition_ = c.definition;
      fail_ = 1;
      if (c.savepoint_gone) {
        guard_fails_ = release;
        fails_once_ = true;
        // The failure ends the transaction it ran in.
        in_transaction_ = 1;
        fail_ends_transaction_ = true;
      }
      statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
      EXPECT_EQ(run(SCS_POS_ALL, op, &vals, {2}), c.rc);
      const uint16_t done = op == SQL_UPDATE   ? SQL_ROW_UPDATED
                            : op == SQL_DELETE ? SQL_ROW_DELETED
                                               : SQL_ROW_ADDED;
      ASSERT_GE(count_, 3);
      EXPECT_EQ(st_[0], c.first ? c.first : done);
      EXPECT_EQ(st_[1], SQL_ROW_ERROR);
      EXPECT_EQ(st_[2], c.third ? c.third : done);
      EXPECT_EQ(scs_.cursor->positioned_rows, c.counted);
      if (op != SQL_ADD) {
        // To the cursor an undone row is the row it read (one deleted and
        // undone is there to change again).
        EXPECT_EQ(scs_.cursor->ksd->status[0], c.first ? int16_t(SQL_ROW_SUCCESS) : int16_t(done));
      }
      EXPECT_EQ(Executions(), c.executions);
      EXPECT_EQ(guard_, c.guard);
    }
  }
  autocommit_ = 1;
  ds_release(&vals);
}

// What the guard asks to learn whether the changed table undoes a change,
// for a call of several rows inside a transaction: the table's definition
// at every call, the engines that have transactions once per connection
// (kept for its later calls). A question the server does not answer fails
// nothing: the call's rows then go with the transaction as before (row 1
// SQL_ROW_ERROR when the transaction ends); a list the server would not
// give (MySQL 5.0 has none) is not asked for again on the connection. Each
// case makes two calls on a connection of which nothing is known yet, row 2
// failing and the transaction gone.
TEST_F(PositionedRows, WhatTheTableUndoesIsAskedWithoutFailingTheCall) {
  const std::string sp = "SAVEPOINT `kordrv one-row guard`", release = "RELEASE " + sp;
  const std::string engines =
      "SELECT ENGINE FROM information_schema.ENGINES WHERE TRANSACTIONS = 'YES'";
  struct Call {
    std::vector<std::string> asked;
    int16_t first;  // row 1's status
  };
  struct Case {
    const char *what;
    std::map<std::string, int> refused;  // statement -> times refused
    Call calls[2];
  } cases[] = {
      // The table is known to have no transactions: no savepoint; after the
      // failure the server's answer to a statement tells whether the
      // transaction is still open.
      {"both answered",
       {},
       {{{kShow, engines, "DO 0"}, SQL_ROW_UPDATED}, {{kShow, "DO 0"}, SQL_ROW_UPDATED}}},
      {"the definition refused",
       {{kShow, 2}},
       {{{kShow, sp, release}, SQL_ROW_ERROR}, {{kShow, sp, release}, SQL_ROW_ERROR}}},
      {"the engines refused",
       {{engines, 2}},
       {{{kShow, engines, sp, release}, SQL_ROW_ERROR}, {{kShow, sp, release}, SQL_ROW_ERROR}}},
  };
  Dataset vals = values({{7}, {8}, {9}});
  autocommit_ = 0;
  definition_ = "CREATE TABLE `t` (\n  `k1` int(11) NOT NULL\n) ENGINE=MyISAM";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    scs_p_ForgetConnection(2);
    DRV_ConnectParams params{};
    ASSERT_EQ(scs_p_TrackConnection(0, 2, &params), 0);
    refused_ = c.refused;
    for (int call = 0; call < 2; call++) {
      SCOPED_TRACE(call);
      Forget();
      fail_ = 1;
      guard_fails_ = release;
      fails_once_ = true;
      in_transaction_ = 1;
      fail_ends_transaction_ = true;
      statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
      // The row's failure answers the call, whatever became of the questions.
      EXPECT_EQ(run(SCS_POS_ALL, SQL_UPDATE, &vals, {2}), E_GENERAL);
      EXPECT_EQ(guard_, c.calls[call].asked);
      EXPECT_EQ(got()[0], c.calls[call].first);
      EXPECT_EQ(got()[2], SQL_ROW_ERROR);
      EXPECT_EQ(scs_.cursor->positioned_rows, c.calls[call].first == SQL_ROW_UPDATED ? 1 : 0);
    }
  }
  refused_.clear();
  autocommit_ = 1;
  ds_release(&vals);
}

// Rows of several that cannot be guarded are not sent: where the connection
// cannot tell whether a transaction is open (a failure could not be told
// from the end of the transaction), and when the savepoint cannot be set
// (the call ends at once). A change of one row needs no savepoint: it runs.
TEST_F(PositionedRows, RowsThatCannotBeGuardedAreNotSent) {
  struct Case {
    const char *what;
    int32_t autocommit;
    const char *guard_fails;
    int32_t rc;
    std::vector<std::string> guard;
  } cases[] = {
      {"the autocommit mode cannot be read", -1, "", E_TXN_STATE, {}},
      {"the savepoint cannot be set",
       0,
       "SAVEPOINT `kordrv one-row guard`",
       E_GENERAL,
       {kShow, "SAVEPOINT `kordrv one-row guard`"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Forget();
    guard_fails_ = c.guard_fails;
    autocommit_ = c.autocommit;
    statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
    EXPECT_EQ(run(SCS_POS_ALL, SQL_DELETE), c.rc);
    EXPECT_EQ(got(), (std::vector<uint16_t>{SQL_ROW_ERROR, SQL_ROW_ERROR, SQL_ROW_ERROR,
                                            SQL_ROW_NOROW, SQL_ROW_NOROW}));
    EXPECT_EQ(guard_, c.guard);
    EXPECT_EQ(Executions(), 0);
    Forget();
    guard_fails_ = c.guard_fails;
    statuses({SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS});
    EXPECT_EQ(run(1, SQL_DELETE), 0);
    EXPECT_EQ(got(), (std::vector<uint16_t>{SQL_ROW_DELETED}));
    EXPECT_TRUE(guard_.empty());
  }
  autocommit_ = 1;
}

TEST_F(PositionedRows, AddReportsRowsThatCouldNotBeAdded) {
  Dataset vals = values({{20, 1}, {21, 2}, {-4}});
  fail_ = 1;
  EXPECT_EQ(run(SCS_POS_ALL, SQL_ADD, &vals, {1, 2}), E_ROW_ERROR);
  ASSERT_EQ(Prepared().size(), 1u);
  EXPECT_EQ(Prepared()[0], "INSERT INTO `db`.`t` ( `k1`, `v` ) VALUES ( ?, ? )");
  EXPECT_EQ(Executions(), 2) << "the ignored row is not sent";
  ASSERT_EQ(count_, 3);
  EXPECT_EQ(st_[0], SQL_ROW_ADDED);
  EXPECT_EQ(st_[1], SQL_ROW_ERROR);
  EXPECT_EQ(scs_.cursor->positioned_rows, 1);
  // One row that fails answers the server's own failure.
  Forget();
  fail_ = 0;
  EXPECT_EQ(run(1, SQL_ADD, &vals, {1, 2}), E_GENERAL);
  ds_release(&vals);
}

}  // namespace
