// Cursor state: scroll fetches through an operation table (a scripted
// agent that records what it is asked) and the SQLGetInfo questions of the cursor
// state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "dataxchg/rowblock.h"
#include "drv_mys/drv_optable.h"
#include "platform/winbase.h"
#include "scripted_agent.h"
#include "scrs/cursor_scroll.h"

namespace {

class ScsFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    Script();
    ref_ = agent_.Ref();
    memset(&s_, 0, sizeof s_);
    SCS_InitFromDefaults(&s_, 7, 3, &ref_, nullptr);
  }
  void TearDown() override { SCS_FreeRowBlock(&s_); }
  void scrollable(int32_t type, int32_t rowset, int32_t count) {
    s_.cursor_type = type;
    s_.rowset_size = rowset;
    s_.row_count = count;
  }

  // The scripted agent: the fetch-direction mask, scroll options 17 and the
  // DBMS name as options (any other item answers 1), rowsets of `rows_`
  // rows from both rowset slots.
  void Script() {
    agent_.Option(0x22040000u + SQL_FETCH_DIRECTION, 0xFF);
    agent_.Option(0x22040000u + SQL_SCROLL_OPTIONS, 17);
    agent_.OptionText(0x21040000u + SQL_DBMS_NAME, "MySQL");
    agent_.unknown_option_rc = 1;
    agent_.text_options_fit = false;
    agent_.On(&DRV_OpTable::DRV_GetOption,
              [this](DRV_Handle, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
                info_lock_held_ = info_lock_ && info_lock_->owner == (unsigned long)pthread_self();
                if (get_option_rc_) return get_option_rc_;
                return agent_.AnswerOption(id, buf, size, len);
              });
    agent_.On(&DRV_OpTable::DRV_FetchRowset,
              [this](DRV_Handle, RowBlock **rowset, int32_t, uint32_t *fetched, int32_t *count) {
                return FillBlock(rowset, fetched, count);
              });
    agent_.On(&DRV_OpTable::DRV_FetchRowsetScroll,
              [this](DRV_Handle, RowBlock **rowset, int32_t, uint32_t *fetched, int32_t *count,
                     uint16_t) { return FillBlock(rowset, fetched, count); });
  }
  int32_t FillBlock(RowBlock **rowset, uint32_t *fetched, int32_t *row_count) {
    if (fetch_rc_) return fetch_rc_;
    EXPECT_EQ(*rowset, nullptr) << "the old rowset is freed before a fetch";
    EXPECT_EQ(RowBlockNew(rowset, rows_), 0);
    *fetched = static_cast<uint32_t>(rows_);
    if (new_row_count_ != -1) *row_count = new_row_count_;
    return 0;
  }
  // What the agent was asked: option questions, rowset fetches, and the row
  // and orientation (0: the plain slot) of the last fetch.
  int OptionCalls() const { return agent_.Count(&DRV_OpTable::DRV_GetOption); }
  int FetchCalls() const {
    return agent_.Count(&DRV_OpTable::DRV_FetchRowset) +
           agent_.Count(&DRV_OpTable::DRV_FetchRowsetScroll);
  }
  kortest::AgentCallRecord LastFetch() const {
    kortest::AgentCallRecord last;
    for (const auto &c : agent_.Calls())
      if (c.slot == DRV_SlotIndex(&DRV_OpTable::DRV_FetchRowset) ||
          c.slot == DRV_SlotIndex(&DRV_OpTable::DRV_FetchRowsetScroll))
        last = c;
    return last;
  }
  int32_t LastRow() const {
    auto last = LastFetch();
    return last.numbers.empty() ? -99 : int32_t(last.numbers[0]);
  }
  uint16_t LastOrientation() const {
    auto last = LastFetch();
    return last.numbers.size() > 1 ? uint16_t(last.numbers[1]) : 0;
  }

  kortest::ScriptedAgent agent_;
  int32_t get_option_rc_ = 0;  // every option question answers it when set
  int32_t fetch_rc_ = 0;       // every fetch answers it when set
  int32_t rows_ = 10;
  int32_t new_row_count_ = -1;  // stored when not -1
  const CRITICAL_SECTION *info_lock_ = nullptr;
  bool info_lock_held_ = false;  // at the last option question
  DRV_OpTableRef ref_{};
  SCS s_;
};

TEST_F(ScsFetch, NextOnAFreshScrollableCursorFetchesTheFirstRowset) {
  scrollable(SCS_STATIC, 10, 100);
  uint32_t fetched = 0;
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 0);
  EXPECT_EQ(LastRow(), 1);
  EXPECT_EQ(fetched, 10u);
  EXPECT_EQ(s_.position, 1);
  EXPECT_EQ(s_.first_row, 1);
  ASSERT_NE(s_.rowset, nullptr);
  EXPECT_EQ(SCS_RowsetRows(&s_), 10);
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 0);
  EXPECT_EQ(LastRow(), 11);
  EXPECT_EQ(s_.first_row, 11);
  // The fetch-direction mask was asked once.
  EXPECT_EQ(OptionCalls(), 1);
}

TEST_F(ScsFetch, FetchesPastEitherEndGiveNoDataAndPositionTheCursor) {
  scrollable(SCS_STATIC, 10, 100);
  uint32_t fetched = 5;
  fetch_rc_ = 86;  // the agent found the end
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_ABSOLUTE, 50, &fetched), 82);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(s_.position, SCS_POS_AFTER);
  EXPECT_EQ(s_.first_row, SCS_POS_AFTER);
  fetch_rc_ = 85;
  fetched = 5;
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_ABSOLUTE, 50, &fetched), 82);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(s_.position, SCS_POS_BEFORE);
  // Computed without asking the agent.
  fetch_rc_ = 0;
  int calls = FetchCalls();
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_ABSOLUTE, 101, &fetched), 82);
  EXPECT_EQ(s_.position, SCS_POS_AFTER);
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_ABSOLUTE, 0, &fetched), 82);
  EXPECT_EQ(s_.position, SCS_POS_BEFORE);
  EXPECT_EQ(FetchCalls(), calls);
  // PRIOR from after the end fetches the last rowset.
  s_.position = SCS_POS_AFTER;
  s_.first_row = SCS_POS_AFTER;
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_PRIOR, 0, &fetched), 0);
  EXPECT_EQ(LastRow(), 91);
  EXPECT_EQ(s_.first_row, 91);
}

TEST_F(ScsFetch, OtherFailuresKeepThePositionAndFreeTheRowset) {
  scrollable(SCS_STATIC, 10, 100);
  uint32_t fetched = 0;
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 0);
  fetch_rc_ = 68;
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 68);
  EXPECT_EQ(s_.position, 1);
  EXPECT_EQ(s_.first_row, 1);
  EXPECT_EQ(s_.rowset, nullptr);
}

TEST_F(ScsFetch, ForwardOnlyTakesNextOnlyAndAsksNothingElse) {
  uint32_t fetched = 0;
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_PRIOR, 0, &fetched), 38);
  EXPECT_EQ(OptionCalls(), 0);
  EXPECT_EQ(FetchCalls(), 0);
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 0);
  EXPECT_EQ(s_.position, 1);
}

TEST_F(ScsFetch, AFailedDirectionQuestionIsAskedAgain) {
  scrollable(SCS_STATIC, 10, 100);
  get_option_rc_ = 21;
  uint32_t fetched = 0;
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 38);
  EXPECT_EQ(s_.fetch_dir_mask, 0u);
  get_option_rc_ = 0;
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 0);
  EXPECT_EQ(OptionCalls(), 2);
  // An orientation the agent does not offer.
  agent_.Option(0x22040000u + SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT);
  s_.fetch_dir_mask = 0;
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_LAST, 0, &fetched), 38);
}

TEST_F(ScsFetch, ARowsetSizeChangeStepsFromTheRowsetFetchedBefore) {
  scrollable(SCS_STATIC, 10, 100);
  uint32_t fetched = 0;
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 0);  // 1-10
  // The application changes the rowset size: the core keeps the old one.
  s_.saved_rowset_size = s_.rowset_size;
  s_.rowset_size = 5;
  s_.flags |= SCS_F_ROWSET_CHANGED;
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 0);
  EXPECT_EQ(LastRow(), 11);
  EXPECT_EQ(s_.flags & SCS_F_ROWSET_CHANGED, 0);
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 0);
  EXPECT_EQ(LastRow(), 16);
}

// A statement's view: the connection's defaults, its scrolling switch, the
// lock of the info questions and an error sink that counts its calls.
struct View {
  SCS defaults{};
  int32_t dyn_mix = 0;
  CRITICAL_SECTION lock{};
  int errors_taken = 0;
  ScsStmtCtx ctx{};
  View() {
    SCS_InitCursorState(&defaults, 0, 0, nullptr);
    InitializeCriticalSection(&lock);
    ctx.stmt = this;
    ctx.conn_defaults = &defaults;
    ctx.scroll_fetch = &dyn_mix;
    ctx.info_lock = &lock;
    ctx.take_errors = [](void *stmt) { ++static_cast<View *>(stmt)->errors_taken; };
  }
  ~View() { DeleteCriticalSection(&lock); }
};

TEST_F(ScsFetch, TheStatementsViewPicksTheSlotTakesTheErrorsAndLocksTheInfoQuestion) {
  View v;
  v.dyn_mix = 1;
  info_lock_ = &v.lock;
  s_.ctx = &v.ctx;
  scrollable(SCS_DYNAMIC, 10, -1);
  s_.position = 1;
  s_.first_row = SCS_FIRST_UNKNOWN;
  uint32_t fetched = 0;
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_RELATIVE, -3, &fetched), 0);
  EXPECT_TRUE(info_lock_held_);
  EXPECT_EQ(v.lock.owner, 0UL) << "left after the question";
  EXPECT_EQ(LastOrientation(), SQL_FETCH_RELATIVE);
  EXPECT_EQ(LastRow(), -3);
  EXPECT_EQ(s_.first_row, SCS_FIRST_UNKNOWN);
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_ABSOLUTE, 3, &fetched), 38);
  EXPECT_EQ(v.errors_taken, 0);
  // The switch is read at every fetch: without it the plain slot serves.
  v.dyn_mix = 0;
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 0);
  EXPECT_EQ(LastOrientation(), 0);
  // A failed fetch hands its messages to the statement; a refused
  // orientation asks nothing of the agent and has none.
  fetch_rc_ = 68;
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 68);
  EXPECT_EQ(v.errors_taken, 1);
  fetch_rc_ = 86;
  EXPECT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_NEXT, 0, &fetched), 82);
  EXPECT_EQ(v.errors_taken, 2);
  s_.ctx = nullptr;
}

TEST_F(ScsFetch, TheFetchMayLearnTheRowCount) {
  scrollable(SCS_KEYSET, 10, -1);
  new_row_count_ = 25;
  uint32_t fetched = 0;
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_FIRST, 0, &fetched), 0);
  EXPECT_EQ(s_.row_count, 25);
  ASSERT_EQ(SCS_FetchScroll(&s_, SQL_FETCH_LAST, 0, &fetched), 0);
  EXPECT_EQ(LastRow(), 16);
}

TEST_F(ScsFetch, AStatementStartsFromItsConnectionsDefaults) {
  View v;
  v.defaults.rowset_size = 25;
  v.defaults.cursor_type = SCS_STATIC;
  v.defaults.coldesc_mode = 2;
  SCS s{};
  SCS_InitFromConn(&s, 0xCCCC0002u, 0xBBBB0001u, &ref_, &v.ctx);
  EXPECT_EQ(s.rowset_size, 25);
  EXPECT_EQ(s.cursor_type, SCS_STATIC);
  EXPECT_EQ(s.coldesc_mode, 1);
  EXPECT_EQ(s.ctx, &v.ctx);
  EXPECT_EQ(s.optable, &ref_);
  SCS_InitFromConn(&s, 1, 1, &ref_, nullptr);
  EXPECT_EQ(s.rowset_size, 1);
  EXPECT_EQ(s.ctx, nullptr);
}

TEST_F(ScsFetch, DriverInfoAnswers) {
  uint32_t v = 0;
  int16_t len = 0;
  EXPECT_EQ(SCS_GetDrvInfo(&ref_, 3, SQL_SCROLL_OPTIONS, &v, 4, &len), 0);
  EXPECT_EQ(v, 17u);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(SCS_GetDrvInfo(&ref_, 3, SQL_SCROLL_OPTIONS, &v, 2, &len), 21);
  char name[32];
  EXPECT_EQ(SCS_GetDrvInfo(&ref_, 3, SQL_DBMS_NAME, name, sizeof name, &len), 0);
  EXPECT_STREQ(name, "MySQL");
  EXPECT_EQ(len, 5);
  // A buffer as long as the name: cut, still terminated, full length.
  memset(name, 'x', sizeof name);
  EXPECT_EQ(SCS_GetDrvInfo(&ref_, 3, SQL_DBMS_NAME, name, 5, &len), 19);
  EXPECT_STREQ(name, "MySQ");
  EXPECT_EQ(len, 5);
  EXPECT_EQ(SCS_GetDrvInfo(&ref_, 3, SQL_DRIVER_NAME, name, 32, &len), 27);
  EXPECT_EQ(SCS_GetDrvInfo(&ref_, 3, SQL_NULL_COLLATION, &v, 4, &len), 27);
  get_option_rc_ = 21;
  EXPECT_EQ(SCS_GetDrvInfo(&ref_, 3, SQL_SCROLL_CONCURRENCY, &v, 4, &len), 21);
}

}  // namespace
