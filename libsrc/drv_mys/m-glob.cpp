// The agent's environment, handle tables and operation table (see m-glob.h).
#include "drv_mys/m-glob.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sql.h>
#include <sqlext.h>

#include "drv_mys/drv_ready.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-option.h"
#include "drv_mys/myint.h"
#include "scrs/cursor_scroll.h"
#include "util/ansi.h"
#include "util/errcodes.h"
#include "util/utf.h"

// Holds the agent's process-wide state: one shared, reference-counted environment, the three
// handle tables and the hooks of the transaction layer. The first DRV_AllocEnv installs the
// message callback and builds the tables, later calls return the same handle, and the DRV_FreeEnv
// that drops the last reference takes everything down. Both run under one global lock. The rest
// are helpers for cursor sensitivity, for negotiating statement options against what the driver
// reports, and for text conversion.
int32_t AgentReady = 0;

void AgentUnloading() { io_set_unloading(); }

// Usable only between the first DRV_AllocEnv and the last DRV_FreeEnv, which create and destroy
// all three together.
HandleTable mys_env_table;
HandleTable mys_conn_table;
HandleTable mys_req_table;

namespace {

// Guards the reference count, the shared handle, and the building and destruction of the tables.
CRITICAL_SECTION g_env_mutex;
std::once_flag g_env_mutex_once;
int32_t g_env_refs = 0;
DRV_Handle g_env_handle = 0;

// The hooks of the distributed-transaction layer (null before it installs).
std::atomic<const DRV_TxnLayerHooks *> g_txn_layer{nullptr};

// The acquire pairs with the release store in DRV_RegisterTxnLayer: a thread that sees the pointer
// also sees the hooks filled in before it was registered.
const DRV_TxnLayerHooks *txn_layer() { return g_txn_layer.load(std::memory_order_acquire); }

void env_mutex_init() {
  std::call_once(g_env_mutex_once, [] { InitializeCriticalSection(&g_env_mutex); });
}

}  // namespace

// Creates the lock on first use, so it can be entered before any environment exists.
void mys_env_mutex_enter() {
  env_mutex_init();
  EnterCriticalSection(&g_env_mutex);
}

// Does not create the lock, so it may only follow mys_env_mutex_enter on the same thread.
void mys_env_mutex_leave() { LeaveCriticalSection(&g_env_mutex); }

// Only the pointer is stored, so the hooks must stay valid for as long as they are registered.
void DRV_RegisterTxnLayer(const DRV_TxnLayerHooks *hooks) {
  g_txn_layer.store(hooks, std::memory_order_release);
}

// Without a transaction layer no connection counts as having an open XA transaction.
int32_t mys_conn_xa_open(const MysConn *c) {
  const DRV_TxnLayerHooks *layer = txn_layer();
  return layer ? layer->is_xa_open(c->handle) : 0;
}

void mys_conn_set_xa_open(MysConn *c, int32_t flag) {
  if (const DRV_TxnLayerHooks *layer = txn_layer()) layer->set_xa_open(c->handle, flag);
}

ErrList *mys_request_errors(void *request) {
  // The cast relies on every record in the request table beginning with a MysRequestHead.
  return &static_cast<MysRequestHead *>(request)->errors;
}

int32_t DRV_AllocEnv(const void *params, DRV_Handle *env) {
  (void)params;
  if (!env) return E_INVALID_ARG;
  mys_env_mutex_enter();
  // Each further allocation only counts a reference and needs its own DRV_FreeEnv.
  if (g_env_refs > 0) {
    ++g_env_refs;
    *env = g_env_handle;
    mys_env_mutex_leave();
    return 0;
  }
  int32_t rc = 0;
  mys_install_msg_callback();
  *env = 0;
  if (htab_init(&mys_env_table, MYS_ENV_TAG) || htab_init(&mys_conn_table, MYS_CONN_TAG) ||
      htab_init(&mys_req_table, MYS_REQ_TAG)) {
    rc = E_GENERAL;
  } else if (MysEnv *e = static_cast<MysEnv *>(std::calloc(1, sizeof(MysEnv)))) {
    // The zeroed record already holds an empty error list; only the lock needs setting up.
    InitializeCriticalSection(&e->lock);
    htab_enable_lock(&mys_env_table);
    htab_enable_lock(&mys_conn_table);
    htab_enable_lock(&mys_req_table);
    uint32_t h = 0;
    rc = htab_alloc(&mys_env_table, &h, e);
    if (rc) {
      // The environment never reached the table, so it is undone here; the shared cleanup below
      // handles only the tables.
      DeleteCriticalSection(&e->lock);
      std::free(e);
      rc = rc == E_NO_MEMORY ? E_NO_MEMORY : E_GENERAL;
    } else {
      g_env_handle = h;
      g_env_refs = 1;
      *env = h;
    }
  } else {
    rc = E_NO_MEMORY;
  }
  // The reference count is still 0 here, so the next call starts again from the beginning.
  if (rc) {
    htab_destroy(&mys_req_table);
    htab_destroy(&mys_conn_table);
    htab_destroy(&mys_env_table);
  }
  mys_env_mutex_leave();
  return rc;
}

int32_t DRV_FreeEnv(DRV_Handle env) {
  mys_env_mutex_enter();
  MysEnv *e = static_cast<MysEnv *>(htab_lookup(&mys_env_table, env));
  // Checked before the count is touched, so an unknown handle cannot drop someone else's
  // reference.
  if (!e) {
    mys_env_mutex_leave();
    return E_INVALID_ARG;
  }
  if (--g_env_refs == 0) {
    // The transaction layer ends first, while the handle tables still exist, since its hooks work
    // with connection handles.
    if (const DRV_TxnLayerHooks *layer = txn_layer()) layer->term();
    // Removes only the handle; e still points to the record, which is released after the tables.
    htab_free(&mys_env_table, env);
    // Connections still open lose their handles with the tables; their
    // records are freed by whoever still holds them (nobody, once the core
    // has closed every connection before releasing the last environment).
    htab_destroy(&mys_req_table);
    htab_destroy(&mys_conn_table);
    htab_destroy(&mys_env_table);
    EnterCriticalSection(&e->lock);
    err_list_clear(&e->errors);
    LeaveCriticalSection(&e->lock);
    DeleteCriticalSection(&e->lock);
    std::free(e);
    g_env_handle = 0;
  }
  mys_env_mutex_leave();
  return 0;
}

// Only the first letter decides, in either case: "high" and "H" both give HIGH. Null, empty and
// unknown texts give LOW.
MysSensitivity mys_sensitivity_parse(const char *text) {
  if (!text) return MYS_SENSITIVITY_LOW;
  char c = text[0];
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return c == 'D'   ? MYS_SENSITIVITY_DISABLED
         : c == 'H' ? MYS_SENSITIVITY_HIGH
                    : MYS_SENSITIVITY_LOW;
}

const char *mys_sensitivity_name(int value) {
  return value == MYS_SENSITIVITY_HIGH       ? "HIGH"
         : value == MYS_SENSITIVITY_DISABLED ? "DISABLED"
                                             : "LOW";
}

// Disabled sensitivity leaves 1 + 16 = 17, forward-only and static; the others add keyset-driven
// 2, dynamic 4 and mixed 8 for 31.
int32_t mys_scroll_options_for(int sensitivity) {
  constexpr int32_t kStaticOnly = SQL_SO_FORWARD_ONLY | SQL_SO_STATIC;
  constexpr int32_t kAll = kStaticOnly | SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC | SQL_SO_MIXED;
  static_assert(kStaticOnly == 17 && kAll == 31, "scroll options");
  return sensitivity == MYS_SENSITIVITY_DISABLED ? kStaticOnly : kAll;
}

namespace {
constexpr int kChainEnd = -999;  // ends a chain and a value list
// Describes one option: the information item whose bit mask tells what is offered, the order of
// fallbacks, and the mask bit of each value.
struct NegotiationRule {
  int option;
  uint16_t info_item;
  // A value may appear twice, because the search resumes behind the last match. Both lists need
  // their end mark, as the loops have no other bound.
  int chain[6];
  int values[5][2];  // value, bit; ends at kChainEnd
};
const NegotiationRule kRules[] = {
    // Lock, row versions, values, and read-only when none of them is offered.
    {SQL_CONCURRENCY,
     SQL_SCROLL_CONCURRENCY,
     {SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES, SQL_CONCUR_READ_ONLY, kChainEnd},
     {{SQL_CONCUR_READ_ONLY, SQL_SCCO_READ_ONLY},
      {SQL_CONCUR_LOCK, SQL_SCCO_LOCK},
      {SQL_CONCUR_ROWVER, SQL_SCCO_OPT_ROWVER},
      {SQL_CONCUR_VALUES, SQL_SCCO_OPT_VALUES},
      {kChainEnd, 0}}},
    // Dynamic, keyset-driven, static.
    {SQL_CURSOR_TYPE,
     SQL_SCROLL_OPTIONS,
     {SQL_CURSOR_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN,
      kChainEnd},
     {{SQL_CURSOR_FORWARD_ONLY, SQL_SO_FORWARD_ONLY},
      {SQL_CURSOR_KEYSET_DRIVEN, SQL_SO_KEYSET_DRIVEN},
      {SQL_CURSOR_DYNAMIC, SQL_SO_DYNAMIC},
      {SQL_CURSOR_STATIC, SQL_SO_STATIC},
      {kChainEnd, 0}}},
};
}  // namespace

// Replaces an unsupported value by the next one offered in its chain. Keyset-driven against mask
// 17 moves on to static, which is stored with E_OPTION_CHANGED. If nothing in the chain is
// offered, the result is E_NOT_CAPABLE and the value stays as asked.
int32_t mys_negotiate_option(const DRV_OpTableRef *holder, DRV_Handle conn, int option,
                             int32_t *value) {
  if (!value) return E_INVALID_ARG;
  const int32_t asked = *value;
  int32_t current = asked;
  const NegotiationRule *rule = nullptr;
  for (const auto &r : kRules)
    if (r.option == option) rule = &r;
  uint32_t mask = 0;
  int16_t len = 0;
  // An option without a rule, or a failed query for the mask, skips the negotiation and accepts
  // the value as asked.
  if (rule && SCS_GetDrvInfo(holder, conn, rule->info_item, &mask, 4, &len) == 0) {
    size_t pos = 0;
    for (;;) {
      if (current == kChainEnd) break;
      int bit = -1;
      for (const auto &v : rule->values) {
        if (v[0] == kChainEnd) break;
        if (v[0] == current) bit = v[1];
      }
      if (bit < 0 || (mask & uint32_t(bit))) break;  // unknown values are accepted
      int next = kChainEnd;
      for (size_t i = pos; rule->chain[i] != kChainEnd; ++i) {
        if (rule->chain[i] == current) {
          next = rule->chain[i + 1];
          // Moving past the match keeps the search from looping: keyset-driven leads to static the
          // first time, and from its second place to the end.
          pos = i + 1;
          break;
        }
      }
      current = next;
    }
  }
  if (current == kChainEnd) return E_NOT_CAPABLE;
  if (current != asked) {
    *value = current;
    return E_OPTION_CHANGED;
  }
  return 0;
}

// Converts by way of wide text. The intermediate copy is freed whether or not the second step
// succeeds, and the result is null when either step gives null.
char *mys_ansi_to_utf8(const char *text, int length) {
  SQLWCHAR *wide = ansi_to_wide_ndup(text, length);
  if (!wide) return nullptr;
  char *utf8 = wide_to_utf8_dup(wide);
  std::free(wide);
  return utf8;
}
