// The connection object: allocation, release and its diagnostic list.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/connview.h"
#include "core/descr.h"
#include "core/objects.h"
#include "core/stmt.h"
#include "core/trace.h"
#include "util/strutil.h"
#include "xa/rd_dispenser.h"

// The table pointer in the view points into the Conn itself, so nothing is copied and nothing
// needs freeing.
bool ConnAgentOf(SQLHDBC hdbc, ConnAgentView *view) {
  *view = ConnAgentView{nullptr, 0, false};
  uint32_t h = 0;
  if (!HandleFromApi(hdbc, &h)) return false;
  // Held from the look-up until the fields have been read, since the tables change only under
  // HandleLock. The magic test then refuses an object that ConnFree has already marked released.
  HandleLockHold hold;
  const Conn *c = static_cast<const Conn *>(htab_lookup_unlocked(&ConnTable, h));
  if (!c || c->magic != CONN_MAGIC) return false;
  *view = ConnAgentView{&c->optable, c->agent_conn, c->cn_hasDTC != 0};
  return true;
}

// Zeroed memory gives every field not set below a 0 or null start. The handle stays 0 too, and
// ConnFree unregisters only a nonzero one. The new connection becomes the head of the
// environment's list.
Conn *ConnAlloc(Envr *envr) {
  Conn *c = static_cast<Conn *>(std::calloc(1, sizeof(Conn)));
  // The call lock is a C++ object, so it comes from new and goes by delete in ConnFinishRelease,
  // while the Conn itself uses calloc and free. With nothrow, either shortage ends as a null
  // pointer and one failure path serves both.
  ConnCallLock *lock = c ? new (std::nothrow) ConnCallLock : nullptr;
  if (!c || !lock) {
    std::free(c);
    envr->error = E_NO_MEMORY;
    return nullptr;
  }
  c->magic = CONN_MAGIC;
  c->envr = envr;
  c->next = envr->conns;
  envr->conns = c;
  c->error = 0;
  c->state = CONN_ALLOCATED;
  c->login_timeout = 120;
  c->failover_hook = nullptr;
  c->failover_context = nullptr;
  c->flags = CONN_AUTOCOMMIT;
  c->number = ++envr->conn_counter;
  SCS_InitCursorState(&c->cursor_defaults, 0, 0, nullptr);
  InitializeCriticalSection(&c->ConnXaLock);
  c->call_lock = lock;
  ConnResetInfoCache(c);
  return c;
}

// Filling with 0xFF bytes makes a signed slot of any width read as -1, which a plain zero fill
// could not tell from a stored 0. The texts use null instead, so calling this again on a reset
// cache does no harm.
void ConnResetInfoCache(Conn *conn) {
  std::memset(conn->InfoIntCache, 0xFF, sizeof conn->InfoIntCache);
  std::memset(conn->InfoShortCache, 0xFF, sizeof conn->InfoShortCache);
  for (char *&s : conn->InfoTextCache) {
    std::free(s);
    s = nullptr;
  }
}

// Works on the addresses of the fields so that each is nulled after its free and a second call
// finds nothing to do. strings[0] and app_name are left alone; ConnFree releases those two.
void ConnFreeStrings(Conn *conn) {
  char **fields[] = {&conn->dsn,           &conn->uid,         &conn->pwd,        &conn->cn_dbpath,
                     &conn->cn_dbopts,     &conn->cn_dbhost,   &conn->port_text,  &conn->cn_svtype,
                     &conn->agent_options, &conn->extra_param, &conn->strings[1], &conn->strings[2],
                     &conn->strings[3],    &conn->strings[4]};
  for (char **f : fields) {
    if (f == &conn->pwd && *f) std::memset(*f, 0, std::strlen(*f));  // no password left behind
    std::free(*f);
    *f = nullptr;
  }
}

// Answers how many references to the dispenser remain, 0 when it is gone. DtcEnlisted stands for
// the connection's own reference and is cleared at once, so a repeated call only reads the count:
// if the first release leaves 1, ConnClose fails, and its retry does not release a second time.
int32_t ConnDropDispenser(Conn *conn) {
  if (!conn->DtcDispenser) {
    conn->DtcEnlisted = 0;
    return 0;
  }
  const int32_t left =
      conn->DtcEnlisted ? RD_Release(conn->DtcDispenser) : RD_RefCount(conn->DtcDispenser);
  conn->DtcEnlisted = 0;
  if (left > 0) return left;
  conn->DtcDispenser = nullptr;
  return 0;
}

// On a connection that is not open, only the local clean-up at the end runs. If the agent refuses
// the disconnect, the state stays CONN_CONNECTED and the agent handles are kept, so the close can
// be tried again, but the statements are already gone.
int32_t ConnClose(Conn *conn) {
  if (conn->state == CONN_CONNECTED) {
    // A dispenser that the coordinator still holds refers to this
    // connection (its operation table, agent handle and call lock): the
    // connection stays open until the dispenser is gone, with its
    // statements, which the application still holds after the failed close.
    if (ConnDropDispenser(conn) > 0) return E_INVALID_TXN_STATE;
    while (conn->stmts) {
      Stmt *s = conn->stmts;
      StmtClose(s);
      StmtFree(s);  // unlinks it
    }
    const DRV_OpTable *ops = DRV_OpsOrNull(&conn->optable);
    const int32_t rc = AgentCallOr(0, ops, &DRV_OpTable::DRV_Disconnect, conn->agent_conn);
    if (rc != 0) {
      ConnGetServerErrors(conn, nullptr);
      return rc;
    }
    AgentCall(ops, &DRV_OpTable::DRV_FreeEnv, conn->agent_env);
    conn->state = CONN_ALLOCATED;
    conn->agent_env = 0;
    conn->agent_conn = 0;
  }
  std::free(conn->translate_lib);
  conn->translate_lib = nullptr;
  // Only the reference is dropped; the table it points to is not freed here.
  if (conn->type_table.type == 1) {
    conn->type_table.type = 0;
    conn->type_table.table = nullptr;
    conn->type_table.count = 0;
  }
  // Explicit descriptors of this connection go with it. The tables change
  // only under HandleLock.
  EnterCriticalSection(&HandleLock);
  // DescrFree enters HandleLock again and takes the descriptor out of this same table. That works
  // because a critical section lets its own thread re-enter, and because the walk goes by slot
  // index rather than by links.
  for (uint16_t i = 0; DescrTable.slots && i < DescrTable.capacity; ++i) {
    if (!DescrTable.slots[i].tag) continue;
    Descr *d = static_cast<Descr *>(DescrTable.slots[i].object);
    if (d && d->magic == DESCR_MAGIC && d->alloc == DESC_ALLOC_USER && d->owner_conn == conn)
      DescrFree(d);
  }
  LeaveCriticalSection(&HandleLock);
  ConnResetInfoCache(conn);
  return 0;
}

// First half of the release: the Conn block and its call lock stay allocated until
// ConnFinishRelease. It must run while the environment still exists, because it unlinks the
// connection from that list.
void ConnFree(Conn *conn) {
  ConnFreeStrings(conn);
  std::free(conn->app_name);
  conn->app_name = nullptr;
  std::free(conn->strings[0]);
  conn->strings[0] = nullptr;
  // Walking the links rather than the objects lets the head of the list be removed like any other
  // entry.
  for (Conn **pp = &conn->envr->conns; *pp; pp = &(*pp)->next) {
    if (*pp == conn) {
      *pp = conn->next;
      break;
    }
  }
  ErrMsgListFree(&conn->msgs);
  DeleteCriticalSection(&conn->ConnXaLock);
  if (conn->handle) HandleUnregister(&ConnTable, conn->handle);
  conn->magic = RELEASED_MAGIC;
  conn->state = CONN_RELEASED;
}

void ConnFinishRelease(Conn *conn) {
  delete conn->call_lock;
  conn->call_lock = nullptr;
  ConnResetInfoCache(conn);  // frees the cached texts
  std::free(conn);
}

void ConnPushMsg(Conn *conn, const char *text, int32_t native) {
  ErrMsgAppend(&conn->msgs, text, native);
}
char *ConnPopMsg(Conn *conn, int32_t *native) { return ErrMsgPop(&conn->msgs, native); }

namespace {
// Moves the messages the agent keeps on one of its handles into a list.
int move_agent_errors(Conn *conn, DRV_Handle agent_handle, ErrMsg **into) {
  // When the agent call fails the set is not looked at and 0 messages are reported. Otherwise the
  // texts must be appended before strvec_free releases the set.
  DRV_ErrorSet set = {0, 0, nullptr, nullptr};
  if (AgentCall(&conn->optable, &DRV_OpTable::DRV_GetErrors, agent_handle, &set) != 0) return 0;
  int n = ErrMsgAppendTexts(into, set.texts, set.count, set.native, set.details);
  strvec_free(&set);
  return n;
}
}  // namespace

// The messages are read from the agent's connection handle in either case; stmt only chooses the
// list that receives them.
int ConnGetServerErrors(Conn *conn, Stmt *stmt) {
  return move_agent_errors(conn, conn->agent_conn, stmt ? &stmt->msgs : &conn->msgs);
}

int ConnGetEnvErrors(Conn *conn) { return move_agent_errors(conn, conn->agent_env, &conn->msgs); }
