// The cursor library's requests: the table of the request records it made
// (scs_p_RecordAdd, scs_p_RecordRemove), a request's record found by its
// handle (scs_record), and the agent's view of a request (SCS_RequestView,
// scs_view, request_view.h) with what the library reads through it.
#include <strings.h>

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "scrs/cursor_ctx.h"
#include "scrs/request_view.h"

namespace {

// Every request record the library made, for finding a cursor by its name,
// and the same records by their request handles, so that an operation on
// a request finds its record without asking the agent for the request's
// view. Never destroyed: the driver manager may free statements from the
// library's unload, after the process's static objects are gone.
std::mutex &g_records_lock = *new std::mutex;
std::vector<ScsRequest *> &g_records = *new std::vector<ScsRequest *>;
std::unordered_map<DRV_Handle, ScsRequest *> &g_by_handle =
    *new std::unordered_map<DRV_Handle, ScsRequest *>;

}  // namespace

void scs_p_RecordAdd(ScsRequest *scs, DRV_Handle req) {
  std::lock_guard<std::mutex> hold(g_records_lock);
  g_records.push_back(scs);
  g_by_handle[req] = scs;
}

void scs_p_RecordRemove(ScsRequest *scs) {
  std::lock_guard<std::mutex> hold(g_records_lock);
  for (size_t i = 0; i < g_records.size(); i++)
    if (g_records[i] == scs) {
      g_records.erase(g_records.begin() + std::ptrdiff_t(i));
      break;
    }
  auto it = g_by_handle.find(scs->agent_stmt);
  if (it != g_by_handle.end() && it->second == scs) g_by_handle.erase(it);
}

bool SCS_RequestView(const DRV_OpTableRef *optable, DRV_Handle req, ScsRequestView *out) {
  uint16_t len = 0;
  return AgentCall(optable, &DRV_OpTable::DRV_GetOption, req, DRV_OptionId(DRV_OPT_CURSOR_VIEW),
                   static_cast<void *>(out), uint16_t(sizeof *out), &len) == 0 &&
         len == sizeof *out && out->scs && out->err;
}

bool scs_view(DRV_Handle req, ScsRequestView *out) {
  return SCS_RequestView(scs_agent_ref(), req, out);
}

ScsRequest *scs_record(DRV_Handle req) {
  {
    std::lock_guard<std::mutex> hold(g_records_lock);
    auto it = g_by_handle.find(req);
    if (it != g_by_handle.end()) return it->second;
  }
  // A request the library did not make: its record is in the agent's.
  ScsRequestView v;
  return scs_view(req, &v) ? v.scs : nullptr;
}

void scs_clear_errors(DRV_Handle req) {
  ScsRequestView v;
  if (scs_view(req, &v)) v.err->clear(v.errors);
}

ScsRequest *scs_p_CursorNamed(const ScsRequest *self, const char *name) {
  std::lock_guard<std::mutex> hold(g_records_lock);
  for (ScsRequest *s : g_records) {
    ScsRequestView v;
    if (s == self || s->agent_conn != self->agent_conn || !s->cursor) continue;
    if (scs_view(s->agent_stmt, &v) && v.cursor_name && strcasecmp(v.cursor_name, name) == 0)
      return s;
  }
  return nullptr;
}
