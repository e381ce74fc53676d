// The cursor library's layer over the agent's operation table: its table,
// its option query and its connection operations (see layer.h).
#include "scrs/layer.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include <sql.h>
#include <sqlext.h>

#include "drv_mys/drv_connparams.h"
#include "platform/winbase.h"
#include "scrs/added_rows.h"
#include "scrs/bulk.h"
#include "scrs/cursor_ctx.h"
#include "scrs/keyset.h"
#include "scrs/positioned.h"
#include "scrs/sql_tree.h"
#include "util/coldesc.h"
#include "util/htab.h"
#include "util/utalloc.h"

namespace {

// The library's table over the agent's (whose holder record is the way
// down), made once per process.
DRV_Layer g_layer;
CRITICAL_SECTION g_conn_list_lock;
std::once_flag g_installed;

// Number of buckets of a connection's key-column cache.
constexpr int32_t kKeyCacheBuckets = 101;
constexpr int32_t kKeyCacheKeyBytes = 16;

// What the library keeps of an agent connection opened through it: a copy
// of the parameters it was opened with (for the auxiliary connections the
// library may open beside it), the environment it was opened in, its
// key-column cache, the request its transaction statements run on (0
// until the first one) and what the server said once of its session.
struct SCS_ConnEntry {
  DRV_ConnectParams params;
  DRV_Handle conn;
  DRV_Handle env;
  HashTable *key_cache;
  DRV_Handle control;
  uint32_t statements;  // executions of the connection's requests
  char *undo_engines;   // scs_p_EngineUndoes, null until answered
  bool engines_asked;   // ... asked (answered or refused: not asked again)
  SCS_ConnEntry *next;
};

// The entries in the order their connections were opened; guarded by
// g_conn_list_lock.
SCS_ConnEntry *g_conn_entries;

char *dup_or_null(const char *text) { return text ? s_strdup(text) : nullptr; }

void free_params(DRV_ConnectParams *p) {
  for (const char *t : {p->host, p->options, p->server_type, p->database, p->data_source, p->dbopts,
                        p->user, p->password, p->further})
    free(const_cast<char *>(t));
}

// The agent option string begins with binary tag bytes after a W connect:
// copy it whole up to its terminator like any other text.
void copy_params(DRV_ConnectParams *to, const DRV_ConnectParams *from) {
  memset(to, 0, sizeof *to);
  to->host = dup_or_null(from->host);
  to->options = dup_or_null(from->options);
  to->server_type = dup_or_null(from->server_type);
  to->database = dup_or_null(from->database);
  to->data_source = dup_or_null(from->data_source);
  to->dbopts = dup_or_null(from->dbopts);
  to->readonly = from->readonly;
  to->user = dup_or_null(from->user);
  to->password = dup_or_null(from->password);
  to->login_timeout = from->login_timeout;
  to->further = dup_or_null(from->further);
}

int32_t int_option(DRV_Handle conn, DRV_OptionId id, int32_t *value) {
  uint16_t len = 0;
  *value = 0;
  return scs_call(&DRV_OpTable::DRV_GetOption, conn, id, value, 4, &len);
}

// The capability text of DRV_OPT_CURSOR_CAPS.
void cursor_caps_text(DRV_Handle conn, char *text, size_t size) {
  int32_t odbc3 = int32_t(SQL_OV_ODBC3);
  scs_call(&DRV_OpTable::DRV_SetOption, conn, DRV_OPT_ODBC_VERSION, &odbc3);
  int32_t v = 0;
  int_option(conn, DRV_OPT_CAPTEXT_PROBE, &v);
  int scroll, exec2, arrays, dynmix, defer, descex = 0, dtc = 0, failover = 0;
  int32_t caps = 0;
  if (int_option(conn, DRV_OPT_CAPS, &caps) == 0) {
    scroll = (caps & DRV_CAP_SCROLL) != 0;
    exec2 = (caps & DRV_CAP_EXECUTE2) != 0;
    arrays = (caps & DRV_CAP_PARAM_ARRAYS) != 0;
    dynmix = (caps & DRV_CAP_DYN_MIXED) != 0;
    defer = (caps & DRV_CAP_DEFER_OUT_FETCH) != 0;
    descex = (caps & DRV_CAP_DESCRIBE_EX) != 0;
    dtc = (caps & DRV_CAP_DTC) != 0;
    failover = (caps & DRV_CAP_FAILOVER) != 0;
  } else {
    auto flag = [conn](DRV_OptionId id) {
      int32_t x = 0;
      return int_option(conn, id, &x) == 0 && x != 0 ? 1 : 0;
    };
    scroll = flag(DRV_OPT_SCROLL);
    exec2 = flag(DRV_OPT_HAS_EXECUTE2);
    arrays = flag(DRV_OPT_PARAM_ARRAYS);
    dynmix = flag(DRV_OPT_DYN_MIXED);
    defer = flag(DRV_OPT_DEFER_OUT_FETCH);
  }
  int32_t commit = 0;
  if (int_option(conn, DRV_OPT_INFO_INT + SQL_CURSOR_COMMIT_BEHAVIOR, &commit) != 0) commit = 0;
  int32_t o14 = 0, o15 = 0;
  int f14 = int_option(conn, DRV_OPT_CAPTEXT_FLAG14, &o14) == 0 && o14 != 0 ? 1 : 0;
  int f15 = int_option(conn, DRV_OPT_CAPTEXT_FLAG15, &o15) == 0 && o15 != 0 ? 1 : 0;
  snprintf(text, size, "%.3d.%.3d:%d%d%d%d%d%d%d%d%d%d%d%d", 1, 5, scroll, exec2, arrays, dynmix,
           defer, 1, (int)commit, f14, f15, descex, dtc, failover);
}

int32_t scs_Connect(DRV_Handle env, const DRV_ConnectParams *params, DRV_Handle *out) {
  int32_t rc = scs_call(&DRV_OpTable::DRV_Connect, env, params, out);
  if (rc) return rc;
  return scs_p_TrackConnection(env, *out, params);
}

int free_key_entry(void *value, const void *, void *) {
  KS_FreeCachedKeys(static_cast<KS_CachedKeys *>(value));
  return 0;
}

int32_t scs_Disconnect(DRV_Handle conn) {
  scs_p_ForgetConnection(conn);
  return scs_call(&DRV_OpTable::DRV_Disconnect, conn);
}

}  // namespace

DRV_OpTableRef *scs_agent_ref() { return &g_layer.below; }

int32_t scs_p_TrackConnection(DRV_Handle env, DRV_Handle conn, const DRV_ConnectParams *params) {
  if (!params) return E_INVALID_ARG;
  HashTable *cache = hash_create(kKeyCacheBuckets, kKeyCacheKeyBytes);
  if (!cache) return E_NO_MEMORY;
  SCS_ConnEntry *entry = static_cast<SCS_ConnEntry *>(s_alloc(1, sizeof(SCS_ConnEntry)));
  copy_params(&entry->params, params);
  entry->conn = conn;
  entry->env = env;
  entry->key_cache = cache;
  entry->control = 0;
  entry->statements = 0;
  entry->undo_engines = nullptr;
  entry->engines_asked = false;
  entry->next = nullptr;
  EnterCriticalSection(&g_conn_list_lock);
  SCS_ConnEntry **tail = &g_conn_entries;
  while (*tail) tail = &(*tail)->next;
  *tail = entry;
  LeaveCriticalSection(&g_conn_list_lock);
  return 0;
}

void scs_p_ForgetConnection(DRV_Handle conn) {
  SCS_ConnEntry *gone = nullptr;
  EnterCriticalSection(&g_conn_list_lock);
  SCS_ConnEntry **link = &g_conn_entries;
  while (*link && (*link)->conn != conn) link = &(*link)->next;
  if (*link) {
    gone = *link;
    *link = gone->next;
  }
  LeaveCriticalSection(&g_conn_list_lock);
  if (!gone) return;
  if (gone->control) scs_call(&DRV_OpTable::DRV_FreeStmt, gone->control);
  free_params(&gone->params);
  hash_walk(gone->key_cache, free_key_entry, nullptr);
  hash_destroy(gone->key_cache);
  free(gone->undo_engines);
  free(gone);
}

namespace {

// Runs `fn` on the connection's entry under the list's lock; false when
// the library does not keep the connection.
template <typename Fn>
bool with_entry(DRV_Handle conn, Fn fn) {
  EnterCriticalSection(&g_conn_list_lock);
  SCS_ConnEntry *e = g_conn_entries;
  while (e && e->conn != conn) e = e->next;
  if (e) fn(e);
  LeaveCriticalSection(&g_conn_list_lock);
  return e != nullptr;
}

}  // namespace

HashTable *scs_p_KeyCache(DRV_Handle conn) {
  HashTable *cache = nullptr;
  with_entry(conn, [&](SCS_ConnEntry *e) { cache = e->key_cache; });
  return cache;
}

uint32_t scs_p_ConnStatements(DRV_Handle conn) {
  uint32_t n = 0;
  with_entry(conn, [&](SCS_ConnEntry *e) { n = e->statements; });
  return n;
}

void scs_p_CountStatement(DRV_Handle conn) {
  with_entry(conn, [](SCS_ConnEntry *e) { e->statements++; });
}

DRV_Handle scs_p_ControlRequest(DRV_Handle conn) {
  DRV_Handle control = 0;
  const bool known = with_entry(conn, [&](SCS_ConnEntry *e) { control = e->control; });
  if (control || !known) return control;
  // The calls of one connection come one at a time: nobody else makes
  // the connection's request meanwhile.
  if (scs_call(&DRV_OpTable::DRV_AllocStmt, conn, &control) != 0) return 0;
  with_entry(conn, [&](SCS_ConnEntry *e) { e->control = control; });
  return control;
}

int32_t scs_p_EngineUndoes(DRV_Handle conn, const char *engine) {
  int32_t undoes = -1;
  with_entry(conn, [&](SCS_ConnEntry *e) {
    if (!e->undo_engines) return;
    undoes = 0;
    const size_t n = strlen(engine);
    for (const char *at = e->undo_engines; *at && !undoes;) {
      const char *end = strchr(at, ',');
      const size_t len = end ? size_t(end - at) : strlen(at);
      undoes = len == n && strncasecmp(at, engine, n) == 0 ? 1 : 0;
      at += len + (end ? 1 : 0);
    }
  });
  return undoes;
}

void scs_p_KeepUndoEngines(DRV_Handle conn, const char *names) {
  with_entry(conn, [&](SCS_ConnEntry *e) {
    if (!names) {
      // The server would not say (a server without the engines list): the
      // answer stays unknown for the connection.
      e->engines_asked = true;
      return;
    }
    // Kept when memory allows: else asked again next time.
    char *copy = strdup(names);
    if (!copy) return;
    free(e->undo_engines);
    e->undo_engines = copy;
    e->engines_asked = true;
  });
}

bool scs_p_EnginesAsked(DRV_Handle conn) {
  bool asked = false;
  with_entry(conn, [&](SCS_ConnEntry *e) { asked = e->engines_asked; });
  return asked;
}

int32_t scs_p_AuxConnect(DRV_Handle conn, DRV_Handle *out) {
  if (!out) return E_GENERAL;
  int32_t rc = E_GENERAL;
  with_entry(conn, [&](SCS_ConnEntry *e) {
    rc = scs_call(&DRV_OpTable::DRV_Connect, e->env, &e->params, out);
  });
  return rc;
}

int32_t scs_GetOption(DRV_Handle h, DRV_OptionId id, void *buf, uint16_t size, uint16_t *len) {
  switch (DRV_OPTION_CLASS(id)) {
    case DRV_OPT_CLASS_REQUEST: {
      if (id == DRV_OPT_ADDED_BOOKMARKS) {
        ScsRequest *scs = scs_record(h);
        if (!scs || !buf || size < sizeof(DRV_AddedBookmarks)) return E_INVALID_ARG;
        DRV_AddedBookmarks marks{};
        scs_p_AddedBookmarks(scs, &marks);
        memcpy(buf, &marks, sizeof marks);
        if (len) *len = uint16_t(sizeof marks);
        return 0;
      }
      if (id != DRV_OPT_ROW_COUNT) break;
      ScsRequest *scs = scs_record(h);
      if (!scs) return E_INVALID_ARG;
      ScsCursorCtx *x = scs_ctx(scs);
      if (x && scs->cursor_type != SCS_FORWARD_ONLY && x->sql.type == SCS_KIND_SELECT) {
        int32_t n = x->positioned_rows != -1 ? x->positioned_rows : scs->row_count;
        if (buf) memcpy(buf, &n, 4);
        if (len) *len = 4;
        return 0;
      }
      // A positioned UPDATE or DELETE tells the rows it changed: none when
      // its change was undone.
      if (x && scs_p_IsPositioned(scs) && x->positioned_rows >= 0) {
        if (buf) memcpy(buf, &x->positioned_rows, 4);
        if (len) *len = 4;
        return 0;
      }
      break;
    }
    case DRV_OPT_CLASS_CONN: {
      if (id == DRV_OPT_CURSOR_CAPS) {
        // Asked of the connections opened through the library only.
        if (!with_entry(h, [](SCS_ConnEntry *) {})) return E_INVALID_ARG;
        char text[64];
        cursor_caps_text(h, text, sizeof text);
        str_copy_out(text, static_cast<char *>(buf), size, len);
        return 0;
      }
      break;
    }
    default: break;
  }
  return scs_call(&DRV_OpTable::DRV_GetOption, h, id, buf, size, len);
}

int32_t scs_SetOption(DRV_Handle h, DRV_OptionId id, const void *value) {
  if (id != DRV_OPT_EXECUTE_IN_CALL && id != DRV_OPT_NAME_ADDED_ROWS)
    return scs_call(&DRV_OpTable::DRV_SetOption, h, id, value);
  // The library's own: no agent keeps them.
  ScsRequest *scs = scs_record(h);
  ScsCursorCtx *x = scs ? scs_ctx(scs) : nullptr;
  if (!x || !value) return 0;
  int32_t on = 0;
  memcpy(&on, value, sizeof on);
  if (id == DRV_OPT_NAME_ADDED_ROWS)
    scs_p_NameAdds(scs, on != 0);
  else
    x->execute_in_call = on != 0;
  return 0;
}

int32_t SCS_Install(DRV_OpTableRef *holder) {
  if (!holder || !holder->table) return 0;
  DRV_RegisterCursorInfo(SCS_CursorInfo);
  // At library load the agent's table may not be built yet (the order of
  // static initialisation is not ours): the layer installs itself at the
  // first call that finds it filled, once per process.
  if (holder->table != &g_layer.ops && !AgentHas(holder, &DRV_OpTable::DRV_GetOption)) return 0;
  std::call_once(g_installed, [holder] {
    static const DRV_LayerSlot kSlots[] = {
        {&DRV_OpTable::DRV_GetOption, scs_GetOption},
        {&DRV_OpTable::DRV_SetOption, scs_SetOption},
        {&DRV_OpTable::DRV_Connect, scs_Connect},
        {&DRV_OpTable::DRV_Disconnect, scs_Disconnect},
        {&DRV_OpTable::DRV_AllocStmt, scs_AllocStmt},
        {&DRV_OpTable::DRV_FreeStmt, scs_FreeStmt},
        {&DRV_OpTable::DRV_Prepare, scs_Prepare},
        {&DRV_OpTable::DRV_SetParams, scs_SetParams},
        {&DRV_OpTable::DRV_Execute, scs_Execute},
        {&DRV_OpTable::DRV_SetParamInfo, scs_SetParamInfo},
        {&DRV_OpTable::DRV_FetchBlock, scs_FetchBlock},
        {&DRV_OpTable::DRV_CloseCursor, scs_CloseCursor},
        {&DRV_OpTable::DRV_DescribeColumns, scs_DescribeColumns},
        {&DRV_OpTable::DRV_FetchRowset, scs_FetchRowset},
        {&DRV_OpTable::DRV_FetchRowsetScroll, scs_FetchRowsetScroll},
        {&DRV_OpTable::DRV_SetPos, scs_SetPos},
        {&DRV_OpTable::DRV_BulkOperations, scs_BulkOperations},
    };
    DRV_LayerInit(&g_layer, holder, kSlots);
    scs_fill_combined(&g_layer);
    SCR_LocksInit();
    InitializeCriticalSection(&g_conn_list_lock);
  });
  DRV_LayerInstall(&g_layer, holder);
  return 0;
}

bool SCS_CursorInfo(int item, bool keysets, int32_t *value) {
  // Without keysets (DYN_CURS_SENSITIVITY=DISABLED) forward-only and static
  // cursors are left.
  // Cursors change rows through statements that name them by their keys,
  // optimistic by values or after locking the rows read (a static cursor
  // whose statement selects the key columns, keyset-driven, mixed and
  // dynamic cursors).
  const int32_t writes = SQL_CA1_POS_UPDATE | SQL_CA1_POS_DELETE | SQL_CA1_POSITIONED_UPDATE |
                         SQL_CA1_POSITIONED_DELETE;
  const int32_t write_concurrency = SQL_CA2_LOCK_CONCURRENCY | SQL_CA2_OPT_VALUES_CONCURRENCY;
  // Row versions are kept for keyset-driven, mixed and dynamic cursors.
  const int32_t keyed_concurrency = write_concurrency | SQL_CA2_OPT_ROWVER_CONCURRENCY;
  // Rows added through SQLBulkOperations, and rows named by bookmark,
  // changed and deleted, wherever a cursor changes rows.
  const int32_t bulk_writes =
      SQL_CA1_BULK_ADD | SQL_CA1_BULK_UPDATE_BY_BOOKMARK | SQL_CA1_BULK_DELETE_BY_BOOKMARK;
  switch (item) {
    // Keyset-driven and mixed cursors keep a version of every row they
    // deliver (under row versions in BRWRVC, else a digest of its values)
    // and report rows changed since as SQL_ROW_UPDATED, under every
    // concurrency.
    case SQL_ROW_UPDATES: *value = keysets ? 1 : 0; return true;
    case SQL_SCROLL_CONCURRENCY:
      *value = SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES |
               (keysets ? SQL_SCCO_OPT_ROWVER : 0);
      return true;
    case SQL_SCROLL_OPTIONS:
      *value = SQL_SO_FORWARD_ONLY | SQL_SO_STATIC |
               (keysets ? SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC | SQL_SO_MIXED : 0);
      return true;
    case SQL_POS_OPERATIONS:
      *value = SQL_POS_POSITION | SQL_POS_REFRESH | SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD;
      return true;
    case SQL_POSITIONED_STATEMENTS:
      // UPDATE and DELETE ... WHERE CURRENT OF a cursor with keys.
      *value = SQL_PS_POSITIONED_UPDATE | SQL_PS_POSITIONED_DELETE;
      return true;
    case SQL_GETDATA_EXTENSIONS:
      *value = SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND;
      return true;
    case SQL_STATIC_SENSITIVITY: *value = 0; return true;
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: *value = SQL_CA1_NEXT; return true;
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2:
      *value = SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_CRC_EXACT |
               SQL_CA2_SIMULATE_UNIQUE;
      return true;
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
      *value = SQL_CA2_READ_ONLY_CONCURRENCY | write_concurrency | SQL_CA2_MAX_ROWS_SELECT |
               SQL_CA2_CRC_EXACT | SQL_CA2_SIMULATE_UNIQUE;
      return true;
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
      *value = SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK |
               SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH |
               SQL_CA1_BULK_FETCH_BY_BOOKMARK | writes | bulk_writes;
      return true;
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
      *value = keysets ? SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK |
                             SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH |
                             SQL_CA1_BULK_FETCH_BY_BOOKMARK | writes | bulk_writes
                       : 0;
      return true;
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
      if (!keysets) {
        *value = 0;
        return true;
      }
      // Rows are read again by their keys: other users' changes and
      // deletions show; the keyset is read at execution.
      *value = SQL_CA2_READ_ONLY_CONCURRENCY | keyed_concurrency | SQL_CA2_SENSITIVITY_DELETIONS |
               SQL_CA2_SENSITIVITY_UPDATES | SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_CRC_EXACT |
               SQL_CA2_SIMULATE_UNIQUE;
      return true;
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
      // NEXT, and with RELATIVE also FIRST, LAST and PRIOR.
      *value = keysets ? SQL_CA1_NEXT | SQL_CA1_RELATIVE | SQL_CA1_LOCK_NO_CHANGE |
                             SQL_CA1_POS_POSITION | SQL_CA1_POS_REFRESH | writes
                       : 0;
      return true;
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
      // Each rowset is found anew: other users' additions, changes and
      // deletions all show.
      *value = keysets ? SQL_CA2_READ_ONLY_CONCURRENCY | keyed_concurrency |
                             SQL_CA2_SENSITIVITY_ADDITIONS | SQL_CA2_SENSITIVITY_DELETIONS |
                             SQL_CA2_SENSITIVITY_UPDATES | SQL_CA2_MAX_ROWS_SELECT |
                             SQL_CA2_CRC_EXACT | SQL_CA2_SIMULATE_UNIQUE
                       : 0;
      return true;
    default: return false;
  }
}

const DRV_Layer *SCS_Layer() { return g_layer.below.table ? &g_layer : nullptr; }
