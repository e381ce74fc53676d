// The operation table's call helpers and the layer helper: a slot's answer
// is its low 16 bits, an empty slot answers "not capable" (or the caller's
// fallback), and a layer passes every slot it does not own straight through
// to the table below it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_mys/drv_optable.h"
#include "drv_mys/m-glob.h"
#include "scripted_agent.h"
#include "scrs/layer.h"

namespace {

using kortest::ScriptedAgent;

// The layer's own operation in the layer tests: counts its calls.
int prepare_calls = 0;
int32_t prepare_succeeds(DRV_Handle, const char *) {
  ++prepare_calls;
  return 0;
}

int32_t fetch_rowset(DRV_Handle, RowBlock **, int32_t, uint32_t *, int32_t *) { return 0; }

int32_t xa_refuses(DRV_Handle, xid_t *, int32_t, int32_t) { return -5; }

TEST(AgentCall, AnswersTheSlotsLowSixteenBitsWithItsArguments) {
  ScriptedAgent agent;
  agent.Answer(&DRV_OpTable::DRV_Prepare, 0x10000 | E_SYNTAX);
  DRV_OpTableRef ref = agent.Ref();
  EXPECT_EQ(AgentCall(&ref, &DRV_OpTable::DRV_Prepare, 7u, "SELECT 1"), E_SYNTAX);
  auto calls = agent.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].slot, DRV_SlotIndex(&DRV_OpTable::DRV_Prepare));
  EXPECT_EQ(calls[0].handle, 7u);
  EXPECT_EQ(calls[0].texts, std::vector<std::string>{"SELECT 1"});
  // The same through the table itself.
  EXPECT_EQ(AgentCall(&agent.ops, &DRV_OpTable::DRV_Prepare, 8u, "x"), E_SYNTAX);
  calls = agent.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].handle, 8u);
}

TEST(AgentCall, EmptySlotsTablesAndHoldersCallNothing) {
  ScriptedAgent agent;
  DRV_OpTableRef ref = agent.Ref();
  DRV_OpTableRef unset{0, 0, nullptr};
  const DRV_OpTableRef *none = nullptr;
  EXPECT_EQ(AgentCall(&ref, &DRV_OpTable::DRV_Execute, 1u), E_NOT_CAPABLE);
  EXPECT_EQ(AgentCall(&unset, &DRV_OpTable::DRV_Execute, 1u), E_NOT_CAPABLE);
  EXPECT_EQ(AgentCall(none, &DRV_OpTable::DRV_Execute, 1u), E_NOT_CAPABLE);
  EXPECT_EQ(AgentCallOr(0, &ref, &DRV_OpTable::DRV_CloseCursor, 1u), 0);
  EXPECT_EQ(AgentCallOr(E_NOT_SUPPORTED, &ref, &DRV_OpTable::DRV_GetOption, 1u, DRV_OPT_CAPS,
                        nullptr, 0, nullptr),
            E_NOT_SUPPORTED);
  EXPECT_FALSE(AgentHas(&ref, &DRV_OpTable::DRV_Execute));
  EXPECT_FALSE(AgentHas(none, &DRV_OpTable::DRV_Execute));
  EXPECT_TRUE(agent.Calls().empty());
  agent.Answer(&DRV_OpTable::DRV_Prepare, 0);
  EXPECT_TRUE(AgentHas(&ref, &DRV_OpTable::DRV_Prepare));
}

TEST(AgentCall, XaSlotsKeepTheirNegativeCodes) {
  ScriptedAgent agent;
  agent.Answer(&DRV_OpTable::DRV_XaStart, -5);
  DRV_OpTableRef ref = agent.Ref();
  EXPECT_EQ(AgentXaCall(-3, &ref, &DRV_OpTable::DRV_XaStart, 1u, nullptr, 0, 0), -5);
  EXPECT_EQ(AgentXaCall(-3, &ref, &DRV_OpTable::DRV_XaEnd, 1u, nullptr, 0, 0), -3);
  EXPECT_EQ(agent.Names(), std::vector<std::string>{"XaStart"});
}

// A layer hands the answer of the table below up whole (its high bits
// included; its own callers take the low 16), and the empty answer it names
// where the table or the slot is missing.
TEST(AgentCall, PassOnKeepsTheWholeAnswer) {
  ScriptedAgent agent;
  agent.Answer(&DRV_OpTable::DRV_Prepare, 0x10000 | E_SYNTAX);
  EXPECT_EQ(AgentPassOn(E_GENERAL, &agent.ops, &DRV_OpTable::DRV_Prepare, 3u, "x"),
            0x10000 | E_SYNTAX);
  EXPECT_EQ(AgentPassOn(E_GENERAL, &agent.ops, &DRV_OpTable::DRV_Execute, 3u), E_GENERAL);
  const DRV_OpTable *none = nullptr;
  EXPECT_EQ(AgentPassOn(E_NOT_CAPABLE, none, &DRV_OpTable::DRV_Execute, 3u), E_NOT_CAPABLE);
  EXPECT_EQ(agent.Names(), std::vector<std::string>{"Prepare"});
}

TEST(DrvSlotIndex, NumbersTheSlotsInTheirFixedOrder) {
  EXPECT_EQ(DRV_SlotIndex(&DRV_OpTable::DRV_GetOption), 0);
  EXPECT_EQ(DRV_SlotIndex(&DRV_OpTable::DRV_Prepare), 11);
  EXPECT_EQ(DRV_SlotIndex(&DRV_OpTable::GetOpTable), 23);
  EXPECT_EQ(DRV_SlotIndex(&DRV_OpTable::DRV_DDTables), 34);
  EXPECT_EQ(DRV_SlotIndex(&DRV_OpTable::DRV_ExecDirect), 43);
  EXPECT_EQ(DRV_SlotIndex(&DRV_OpTable::DRV_XaStart), 64);
  EXPECT_EQ(DRV_SlotIndex(&DRV_OpTable::DRV_SetParamInfoNamed), kDrvSlotCount - 1);
}

// Checks a layer over the table it was made from: every slot it does not
// own holds what the table below holds, every slot it owns holds its own
// operation, and the way down is the table below.
void ExpectPassesThrough(const DRV_Layer &layer, const DRV_OpTable *below, const DRV_LayerSlot *own,
                         int own_count) {
  EXPECT_EQ(layer.below.table, below);
  for (int i = 0; i < kDrvSlotCount; ++i) {
    const DRV_LayerSlot *mine = nullptr;
    for (int k = 0; k < own_count; ++k)
      if (own[k].index == i) mine = &own[k];
    EXPECT_EQ(layer.owned.test(size_t(i)), mine != nullptr) << "slot " << i;
    if (mine)
      EXPECT_EQ(DRV_SlotValue(&layer.ops, i), reinterpret_cast<const void *>(mine->op))
          << "slot " << i;
    else
      EXPECT_EQ(DRV_SlotValue(&layer.ops, i), DRV_SlotValue(below, i)) << "slot " << i;
  }
}

TEST(DrvLayer, PassesEverySlotItDoesNotOwnThrough) {
  // A table below whose every slot holds a different value (never called).
  DRV_OpTable below;
  static char marks[kDrvSlotCount];
  for (int i = 0; i < kDrvSlotCount; ++i) {
    const void *v = &marks[i];
    std::memcpy(reinterpret_cast<char *>(&below) + i * sizeof(void *), &v, sizeof v);
  }
  DRV_OpTableRef holder{DRV_OPTABLE_THREAD_SAFE, 0, &below};
  // One replaced slot and one filled one (the agent leaves 36 empty), and
  // one beyond the 64th.
  const DRV_LayerSlot own[] = {{&DRV_OpTable::DRV_Prepare, prepare_succeeds},
                               {&DRV_OpTable::DRV_FetchRowset, fetch_rowset},
                               {&DRV_OpTable::DRV_XaStart, xa_refuses}};
  DRV_Layer layer;
  DRV_LayerInit(&layer, &holder, own);
  ExpectPassesThrough(layer, &below, own, 3);

  DRV_LayerInstall(&layer, &holder);
  EXPECT_EQ(holder.table, &layer.ops);
  EXPECT_EQ(holder.type, DRV_OPTABLE_THREAD_SAFE);
  prepare_calls = 0;
  EXPECT_EQ(AgentCall(&holder, &DRV_OpTable::DRV_Prepare, 3u, "t"), 0);
  EXPECT_EQ(prepare_calls, 1);
}

TEST(DrvLayer, OverTheAgentsTableKeepsItsEmptySlotsEmpty) {
  DRV_OpTableRef holder{DRV_OPTABLE_THREAD_SAFE, 0, const_cast<DRV_OpTable *>(&mys_op_table)};
  const DRV_LayerSlot own[] = {{&DRV_OpTable::DRV_FetchRowset, fetch_rowset}};
  DRV_Layer layer;
  DRV_LayerInit(&layer, &holder, own);
  ExpectPassesThrough(layer, &mys_op_table, own, 1);
  EXPECT_EQ(layer.ops.DRV_Reserved14, nullptr);
  EXPECT_EQ(layer.ops.DRV_GetData, nullptr);
  EXPECT_EQ(layer.ops.DRV_Prepare, mys_op_table.DRV_Prepare);
}

// The cursor library's layer over the agent's table: the slots it owns are
// the options (it takes one of its own), the statement, result and catalog
// operations, the result's descriptions and the rowset fetches; every
// other slot is the agent's.
TEST(DrvLayer, CursorLibraryOwnsItsSlotsAndPassesTheRestThrough) {
  DRV_OpTableRef holder{0, 0, nullptr};
  ASSERT_EQ(DRV_InitOpTable(&holder), 0);
  const DRV_Layer *layer = SCS_Layer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->below.table, &mys_op_table);
  const int owned[] = {0,  1,  5,  6,  7,  8,  11, 12, 13, 15, 18, 19, 20, 24, 36,
                       37, 41, 42, 43, 44, 45, 46, 47, 48, 49, 51, 52, 54, 65};
  std::bitset<kDrvSlotCount> want;
  for (int i : owned) want.set(size_t(i));
  // Catalog operations and type information are wrapped where the agent
  // has them.
  for (int i = 25; i <= 35; ++i)
    if (DRV_SlotValue(&mys_op_table, i)) want.set(size_t(i));
  EXPECT_EQ(layer->owned, want);
  for (int i = 0; i < kDrvSlotCount; ++i) {
    if (want.test(size_t(i)))
      EXPECT_NE(DRV_SlotValue(&layer->ops, i), nullptr) << "slot " << i;
    else
      EXPECT_EQ(DRV_SlotValue(&layer->ops, i), DRV_SlotValue(&mys_op_table, i)) << "slot " << i;
  }
  // A later installation (every connection makes one) only points the
  // holder at the same table.
  DRV_OpTableRef again{DRV_OPTABLE_THREAD_SAFE, 0, const_cast<DRV_OpTable *>(&mys_op_table)};
  ASSERT_EQ(SCS_Install(&again), 0);
  EXPECT_EQ(again.table, &layer->ops);
  EXPECT_EQ(SCS_Layer(), layer);
}

}  // namespace
