// A scripted agent for the unit tests: an operation table whose slots answer
// from the test's script instead of a server. A slot is filled only once the
// test scripts it (an empty slot stays a null pointer, as in the agent's own
// table); every call to a scripted slot is recorded with its handle, its
// integral arguments and its texts before the script answers.
//
//   kortest::ScriptedAgent agent;
//   agent.Answer(&DRV_OpTable::DRV_Execute, 0)
//       .On(&DRV_OpTable::DRV_Prepare, [](DRV_Handle, const char *sql) { ... });
//   agent.Option(DRV_OPT_CAPS, 0x359F);          // DRV_GetOption answers it
//   agent.QueueErrors(req, {"[Driver]...[SQLSTATE:S1000]"});
//   agent.AnswerNext(&DRV_OpTable::DRV_Execute, {E_GENERAL});  // once, then 0
//   conn->optable = agent.Ref();
//   ... EXPECT_EQ(agent.Names(), (std::vector<std::string>{"Prepare", "Execute"}));
//
// The slots are plain functions: they reach the agent that is alive (one at
// a time). Calls may come from several threads; the record is kept under a
// lock, the script runs outside it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "drv_mys/drv_optable.h"
#include "util/strutil.h"

namespace kortest {

// One call the agent received.
struct AgentCallRecord {
  int slot = -1;                   // the slot's number (DRV_SlotIndex)
  DRV_Handle handle = 0;           // the first argument when it is a handle, else 0
  std::vector<int64_t> numbers;    // the integral arguments after it, in order
  std::vector<std::string> texts;  // the text (const char *) arguments; "(null)" for null
};

// The name of slot `index` without its "DRV_" prefix ("Prepare", "GetOpTable").
inline const char *AgentSlotName(int index) {
#define KORTEST_SLOT(name) \
  { DRV_SlotIndex(&DRV_OpTable::name), #name }
  static const std::map<int, std::string> names = [] {
    const std::pair<int, const char *> list[] = {
        KORTEST_SLOT(DRV_GetOption),
        KORTEST_SLOT(DRV_SetOption),
        KORTEST_SLOT(DRV_GetErrors),
        KORTEST_SLOT(DRV_AllocEnv),
        KORTEST_SLOT(DRV_FreeEnv),
        KORTEST_SLOT(DRV_Connect),
        KORTEST_SLOT(DRV_Disconnect),
        KORTEST_SLOT(DRV_AllocStmt),
        KORTEST_SLOT(DRV_FreeStmt),
        KORTEST_SLOT(DRV_GetCursorName),
        KORTEST_SLOT(DRV_SetCursorName),
        KORTEST_SLOT(DRV_Prepare),
        KORTEST_SLOT(DRV_SetParams),
        KORTEST_SLOT(DRV_Execute),
        KORTEST_SLOT(DRV_Reserved14),
        KORTEST_SLOT(DRV_DescribeColumns),
        KORTEST_SLOT(DRV_DescribeParams),
        KORTEST_SLOT(DRV_NativeSql),
        KORTEST_SLOT(DRV_SetParamInfo),
        KORTEST_SLOT(DRV_FetchBlock),
        KORTEST_SLOT(DRV_CloseCursor),
        KORTEST_SLOT(DRV_Commit),
        KORTEST_SLOT(DRV_Rollback),
        KORTEST_SLOT(GetOpTable),
        KORTEST_SLOT(DRV_MoreResults),
        KORTEST_SLOT(DRV_DDColumnPrivileges),
        KORTEST_SLOT(DRV_DDColumns),
        KORTEST_SLOT(DRV_DDForeignKeys),
        KORTEST_SLOT(DRV_DDPrimaryKeys),
        KORTEST_SLOT(DRV_DDProcedureColumns),
        KORTEST_SLOT(DRV_DDProcedures),
        KORTEST_SLOT(DRV_DDSpecialColumns),
        KORTEST_SLOT(DRV_DDStatistics),
        KORTEST_SLOT(DRV_DDTablePrivileges),
        KORTEST_SLOT(DRV_DDTables),
        KORTEST_SLOT(DRV_GetTypeInfo),
        KORTEST_SLOT(DRV_FetchRowset),
        KORTEST_SLOT(DRV_SetPos),
        KORTEST_SLOT(DRV_ParamData),
        KORTEST_SLOT(DRV_PutData),
        KORTEST_SLOT(DRV_GetData),
        KORTEST_SLOT(DRV_FetchRowsetScroll),
        KORTEST_SLOT(DRV_BulkOperations),
        KORTEST_SLOT(DRV_ExecDirect),
        KORTEST_SLOT(DRV_Execute2),
        KORTEST_SLOT(DRV_AllocPrepare),
        KORTEST_SLOT(DRV_DescribeColumnTypes),
        KORTEST_SLOT(DRV_FetchRowsetLong),
        KORTEST_SLOT(DRV_GetLongData),
        KORTEST_SLOT(DRV_ExecBatch),
        KORTEST_SLOT(DRV_Savepoint),
        KORTEST_SLOT(DRV_DescribeColumnsEx),
        KORTEST_SLOT(DRV_Execute2Ex),
        KORTEST_SLOT(DRV_Cancel),
        KORTEST_SLOT(DRV_ExecDirectNamed),
        KORTEST_SLOT(DRV_XaClose),
        KORTEST_SLOT(DRV_XaCommit),
        KORTEST_SLOT(DRV_XaComplete),
        KORTEST_SLOT(DRV_XaEnd),
        KORTEST_SLOT(DRV_XaForget),
        KORTEST_SLOT(DRV_XaOpen),
        KORTEST_SLOT(DRV_XaPrepare),
        KORTEST_SLOT(DRV_XaRecover),
        KORTEST_SLOT(DRV_XaRollback),
        KORTEST_SLOT(DRV_XaStart),
        KORTEST_SLOT(DRV_SetParamInfoNamed),
    };
    static_assert(sizeof list / sizeof list[0] == kDrvSlotCount, "a name for every slot");
    std::map<int, std::string> m;
    for (const auto &[index, name] : list)
      m[index] = std::strncmp(name, "DRV_", 4) == 0 ? name + 4 : name;
    return m;
  }();
#undef KORTEST_SLOT
  auto it = names.find(index);
  return it == names.end() ? "?" : it->second.c_str();
}

class ScriptedAgent;

namespace agent_detail {

template <typename Fn>
struct Slot;

// The plain function that stands in slot I of a table for a slot of type
// R (*)(A...): records the call and runs the agent's script for slot I.
template <typename R, typename... A>
struct Slot<R (*)(A...)> {
  using Script = std::function<R(A...)>;
  template <int I>
  static R Call(A... args);
};

// The stand-in of every slot number for one slot type; the table is made
// once per type and indexed by the slot's number.
template <typename Fn, size_t... I>
Fn StandIn(int index, std::index_sequence<I...>) {
  static constexpr Fn table[] = {&Slot<Fn>::template Call<int(I)>...};
  return table[index];
}

template <typename T>
void Note(AgentCallRecord &r, size_t position, T v) {
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, const char *>) {
    r.texts.push_back(v ? v : "(null)");
  } else if constexpr (std::is_integral_v<U>) {
    if (position == 0 && std::is_same_v<U, DRV_Handle>)
      r.handle = DRV_Handle(v);
    else
      r.numbers.push_back(int64_t(v));
  }
}

}  // namespace agent_detail

class ScriptedAgent {
 public:
  ScriptedAgent() {
    std::memset(&ops, 0, sizeof ops);
    if (Current()) ADD_FAILURE() << "two scripted agents alive at once";
    Current() = this;
  }
  ~ScriptedAgent() {
    if (Current() == this) Current() = nullptr;
  }
  ScriptedAgent(const ScriptedAgent &) = delete;
  ScriptedAgent &operator=(const ScriptedAgent &) = delete;

  // The table. Only scripted slots are filled.
  DRV_OpTable ops;

  // A holder of the table (type word: the agent's property bits).
  DRV_OpTableRef Ref(uint16_t type = DRV_OPTABLE_THREAD_SAFE) { return {type, 0, &ops}; }

  // Slot `slot` runs `script` (callable with the slot's argument list).
  template <typename Fn, typename F>
  ScriptedAgent &On(Fn DRV_OpTable::*slot, F script) {
    using Script = typename agent_detail::Slot<Fn>::Script;
    const int index = DRV_SlotIndex(slot);
    auto held = std::make_shared<Script>(std::move(script));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      scripts_[size_t(index)] = held;
    }
    ops.*slot = agent_detail::StandIn<Fn>(index, std::make_index_sequence<kDrvSlotCount>{});
    return *this;
  }

  // Slot `slot` answers `rc` to every call (its out-arguments untouched).
  template <typename Fn>
  ScriptedAgent &Answer(Fn DRV_OpTable::*slot, int32_t rc) {
    return On(slot, [rc](auto &&...) { return rc; });
  }

  // The next calls of a scripted slot answer these codes, one per call and
  // in order, before its script runs again (out-arguments untouched).
  template <typename Fn>
  ScriptedAgent &AnswerNext(Fn DRV_OpTable::*slot, std::initializer_list<int32_t> codes) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto &q = next_answers_[size_t(DRV_SlotIndex(slot))];
    q.insert(q.end(), codes.begin(), codes.end());
    return *this;
  }

  // Slot `slot` is empty again.
  template <typename Fn>
  ScriptedAgent &Clear(Fn DRV_OpTable::*slot) {
    ops.*slot = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[size_t(DRV_SlotIndex(slot))].reset();
    return *this;
  }

  // Options. DRV_GetOption answers an integer item with the value (in 8
  // bytes when the caller's buffer holds 8, else 4) and a text item
  // (DRV_OPTION_KIND 1) with the text (cut to the buffer, terminated, its
  // whole length in *len; a text that does not fit is a test failure unless
  // text_options_fit is cleared); an item with a scripted failure
  // answers that code; any other item answers `unknown_option_rc` (0: a zero
  // or empty value). DRV_SetOption answers an item's scripted code (else 0)
  // and keeps what it was handed in option_sets.
  ScriptedAgent &Option(DRV_OptionId id, int64_t value) {
    UseOptions();
    option_values[id] = value;
    return *this;
  }
  ScriptedAgent &OptionText(DRV_OptionId id, std::string text) {
    UseOptions();
    option_texts[id] = std::move(text);
    return *this;
  }
  ScriptedAgent &OptionFails(DRV_OptionId id, int32_t rc) {
    UseOptions();
    option_get_rc[id] = rc;
    return *this;
  }
  ScriptedAgent &SetOptionAnswers(DRV_OptionId id, int32_t rc) {
    UseOptions();
    option_set_rc[id] = rc;
    return *this;
  }
  // Fills DRV_GetOption and DRV_SetOption with the option script (the
  // setters above do it themselves).
  ScriptedAgent &UseOptions() {
    if (!ops.DRV_GetOption)
      On(&DRV_OpTable::DRV_GetOption,
         [this](DRV_Handle, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
           return AnswerOption(id, buf, size, len);
         });
    if (!ops.DRV_SetOption)
      On(&DRV_OpTable::DRV_SetOption,
         [this](DRV_Handle, DRV_OptionId id, const void *value) { return TakeOption(id, value); });
    return *this;
  }
  // The option script's answer, for scripts of DRV_GetOption that check
  // more before answering.
  int32_t AnswerOption(DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
    auto failed = option_get_rc.find(id);
    if (failed != option_get_rc.end()) return failed->second;
    const bool text = DRV_OPTION_KIND(id) == 1;
    const bool known = text ? option_texts.count(id) > 0 : option_values.count(id) > 0;
    if (!known && unknown_option_rc) return unknown_option_rc;
    if (text) {
      const std::string t = known ? option_texts[id] : std::string();
      if (text_options_fit) {
        EXPECT_LT(t.size(), size_t(size)) << "text option " << std::hex << id;
      }
      const size_t n = size == 0 ? 0 : std::min(t.size(), size_t(size) - 1);
      if (size) {
        std::memcpy(buf, t.data(), n);
        static_cast<char *>(buf)[n] = 0;
      }
      if (len) *len = uint16_t(t.size());
    } else {
      const int64_t v = known ? option_values[id] : 0;
      if (size < 4) {
        // No integer option fits: a caller asking with a smaller buffer is
        // a fault of the code under test, never written past.
        ADD_FAILURE() << "integer option " << std::hex << id << " asked with " << std::dec << size
                      << " bytes";
        return E_INVALID_ARG;
      }
      if (size >= 8) {
        std::memcpy(buf, &v, 8);
        if (len) *len = 8;
      } else {
        const int32_t v4 = int32_t(v);
        std::memcpy(buf, &v4, 4);
        if (len) *len = 4;
      }
    }
    return 0;
  }
  int32_t TakeOption(DRV_OptionId id, const void *value) {
    if (DRV_OPTION_KIND(id) == 1) {
      option_sets.push_back({id, 0, value ? static_cast<const char *>(value) : "(null)"});
    } else {
      int32_t v = 0;
      if (value) std::memcpy(&v, value, 4);
      option_sets.push_back({id, v, std::string()});
    }
    auto it = option_set_rc.find(id);
    return it == option_set_rc.end() ? 0 : it->second;
  }

  std::map<DRV_OptionId, int64_t> option_values;
  std::map<DRV_OptionId, std::string> option_texts;
  std::map<DRV_OptionId, int32_t> option_get_rc;
  std::map<DRV_OptionId, int32_t> option_set_rc;
  int32_t unknown_option_rc = 0;
  bool text_options_fit = true;
  struct OptionSet {
    DRV_OptionId id;
    int32_t value;     // integer items
    std::string text;  // text items
  };
  std::vector<OptionSet> option_sets;

  // Errors. DRV_GetErrors hands out (and forgets) the texts queued for the
  // handle, or else those queued for handle 0 (any handle), with the native
  // code they were queued with; nothing queued: no messages.
  ScriptedAgent &QueueErrors(DRV_Handle h, std::vector<std::string> texts, int32_t native = 0) {
    UseErrors();
    std::lock_guard<std::mutex> lock(mutex_);
    auto &q = errors_[h];
    q.native = native;
    q.texts.insert(q.texts.end(), texts.begin(), texts.end());
    return *this;
  }
  ScriptedAgent &UseErrors() {
    if (!ops.DRV_GetErrors)
      On(&DRV_OpTable::DRV_GetErrors, [this](DRV_Handle h, DRV_ErrorSet *out) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = errors_.find(h);
        if (it == errors_.end() || it->second.texts.empty()) it = errors_.find(0);
        std::vector<std::string> texts;
        out->native = 0;
        out->details = nullptr;  // every message has the set's native code
        if (it != errors_.end()) {
          texts.swap(it->second.texts);
          out->native = it->second.native;
        }
        out->count = uint32_t(texts.size());
        out->texts = static_cast<char **>(std::calloc(texts.size() + 1, sizeof(char *)));
        for (size_t i = 0; i < texts.size(); ++i) out->texts[i] = strdup(texts[i].c_str());
        return 0;
      });
    return *this;
  }

  // Every slot empty, nothing scripted, queued or recorded.
  void Reset() {
    std::memset(&ops, 0, sizeof ops);
    option_values.clear();
    option_texts.clear();
    option_get_rc.clear();
    option_set_rc.clear();
    option_sets.clear();
    unknown_option_rc = 0;
    text_options_fit = true;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &script : scripts_) script.reset();
    for (auto &q : next_answers_) q.clear();
    calls_.clear();
    errors_.clear();
  }

  // The record.
  std::vector<AgentCallRecord> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  template <typename Fn>
  std::vector<AgentCallRecord> Calls(Fn DRV_OpTable::*slot) const {
    const int index = DRV_SlotIndex(slot);
    std::vector<AgentCallRecord> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &c : calls_)
      if (c.slot == index) out.push_back(c);
    return out;
  }
  template <typename Fn>
  int Count(Fn DRV_OpTable::*slot) const {
    return int(Calls(slot).size());
  }
  // The slots called, by name, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &c : calls_) out.push_back(AgentSlotName(c.slot));
    return out;
  }
  void ForgetCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

  // The agent alive, or null.
  static ScriptedAgent *&Current() {
    static ScriptedAgent *current = nullptr;
    return current;
  }

  // For the slots' stand-ins.
  template <typename... A>
  void Record(int slot, A... args) {
    AgentCallRecord r;
    r.slot = slot;
    size_t position = 0;
    (agent_detail::Note(r, position++, args), ...);
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(r));
  }
  // A code AnswerNext queued for the slot, taken from the queue.
  bool TakeNextAnswer(int slot, int32_t *rc) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto &q = next_answers_[size_t(slot)];
    if (q.empty()) return false;
    *rc = q.front();
    q.erase(q.begin());
    return true;
  }
  template <typename Script>
  std::shared_ptr<Script> ScriptOf(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::static_pointer_cast<Script>(scripts_[size_t(slot)]);
  }

 private:
  struct ErrorQueue {
    int32_t native = 0;
    std::vector<std::string> texts;
  };
  mutable std::mutex mutex_;
  std::array<std::shared_ptr<void>, kDrvSlotCount> scripts_;
  std::array<std::vector<int32_t>, kDrvSlotCount> next_answers_;
  std::vector<AgentCallRecord> calls_;
  std::map<DRV_Handle, ErrorQueue> errors_;
};

template <typename R, typename... A>
template <int I>
R agent_detail::Slot<R (*)(A...)>::Call(A... args) {
  ScriptedAgent *agent = ScriptedAgent::Current();
  if (!agent) {
    ADD_FAILURE() << "slot " << AgentSlotName(I) << " called with no scripted agent alive";
    return R(E_NOT_CAPABLE);
  }
  agent->Record(I, args...);
  int32_t next = 0;
  if (agent->TakeNextAnswer(I, &next)) return R(next);
  std::shared_ptr<Script> script = agent->ScriptOf<Script>(I);
  if (!script) {
    ADD_FAILURE() << "slot " << AgentSlotName(I) << " has no script";
    return R(E_NOT_CAPABLE);
  }
  return (*script)(args...);
}

}  // namespace kortest
