// The core's handle tables, process-wide locks and environment objects.
#include <cstdlib>
#include <cstring>

#include "core/objects.h"

int32_t DriverInitialised = 0;
CRITICAL_SECTION HandleLock;
CRITICAL_SECTION ConnectLock;
CRITICAL_SECTION AgentLock;
int32_t AgentThreadSafe = 0;
HandleTable EnvrTable, ConnTable, StmtTable, DescrTable;
Envr *EnvrList = nullptr;
int32_t EnvrCounter = 0;

// Sets up the locks, then the tables, and raises DriverInitialised last, so the flag stays 0 until
// everything is ready. Repeated calls return 0 at once.
int HandlesInit() {
  if (DriverInitialised) return 0;
  InitializeCriticalSection(&HandleLock);
  InitializeCriticalSection(&ConnectLock);
  InitializeCriticalSection(&AgentLock);
  HandleTable *tables[] = {&EnvrTable, &ConnTable, &StmtTable, &DescrTable};
  const int32_t tags[] = {TAG_ENVR, TAG_CONN, TAG_STMT, TAG_DESCR};
  for (int i = 0; i < 4; ++i) {
    if (htab_init(tables[i], tags[i]) != 0) {
      // Only the tables before the failed one were set up: a failure at i = 2 destroys tables 0
      // and 1. With the locks deleted too, a later call can start afresh.
      for (int j = 0; j < i; ++j) htab_destroy(tables[j]);
      DeleteCriticalSection(&HandleLock);
      DeleteCriticalSection(&ConnectLock);
      DeleteCriticalSection(&AgentLock);
      return -1;
    }
  }
  for (HandleTable *t : tables) htab_enable_lock(t);
  DriverInitialised = 1;
  return 0;
}

int HandleRegister(HandleTable *table, uint32_t *handle, void *object) {
  EnterCriticalSection(&HandleLock);
  int rc = htab_alloc(table, handle, object);
  LeaveCriticalSection(&HandleLock);
  return rc;
}

void HandleUnregister(HandleTable *table, uint32_t handle) {
  EnterCriticalSection(&HandleLock);
  htab_free(table, handle);
  LeaveCriticalSection(&HandleLock);
}

bool EnvrHasBusyConn(const Envr *envr) {
  for (const Conn *c = envr->conns; c; c = c->next)
    if (ConnBusy(c)) return true;
  return false;
}

// Closes and frees environments from the head of the list until it is empty or one has a
// connection in a call; that one and those behind it are kept.
int HandlesDone() {
  const bool initialised = DriverInitialised != 0;
  // EnvrFree enters this lock again through HandleUnregister, which works because a critical
  // section may be re-entered by the thread that holds it.
  if (initialised) EnterCriticalSection(&HandleLock);
  bool busy_left = false;
  while (EnvrList) {
    Envr *e = EnvrList;
    if (EnvrHasBusyConn(e)) {
      busy_left = true;
      break;
    }
    EnvrClose(e);
    EnvrFree(e);
  }
  if (initialised) {
    // Cleared while the lock is still held, and also when a busy connection remains, so
    // MarkTruncated turns later calls away.
    DriverInitialised = 0;
    LeaveCriticalSection(&HandleLock);
    // A connection still in a call keeps its objects, and the tables and
    // locks it may still touch stay in place: a leak at process end, never
    // a crash in the thread that is still running.
    if (busy_left) return 0;
    DeleteCriticalSection(&HandleLock);
    DeleteCriticalSection(&ConnectLock);
    DeleteCriticalSection(&AgentLock);
    htab_destroy(&StmtTable);
    htab_destroy(&ConnTable);
    htab_destroy(&EnvrTable);
    htab_destroy(&DescrTable);
  }
  return 0;
}

// Puts the new environment at the head of EnvrList. calloc leaves its handle 0, which EnvrFree
// takes as not registered, and the version is 2 until something sets another.
Envr *EnvrAlloc() {
  Envr *e = static_cast<Envr *>(std::calloc(1, sizeof(Envr)));
  if (!e) return nullptr;
  e->magic = ENVR_MAGIC;
  e->next = EnvrList;
  EnvrList = e;
  e->error = 0;
  e->state = ENVR_ALLOCATED;
  e->seq = ++EnvrCounter;
  e->pooling = 0;
  e->cp_match = 0;
  e->odbc_version = 2;
  e->output_nts = 1;
  return e;
}

void EnvrOpen(Envr *envr) {
  if (envr->state == ENVR_ALLOCATED) envr->state = ENVR_OPEN;
}

void EnvrClose(Envr *envr) {
  if (envr->state != ENVR_OPEN) return;
  // The head is read anew each round, so the loop ends only because the release calls take c off
  // the list.
  while (envr->conns) {
    Conn *c = envr->conns;
    ConnClose(c);  // released even when the disconnect failed
    ConnFree(c);
    ConnFinishRelease(c);
  }
  // Back to the allocated state, from which EnvrOpen can open it again.
  envr->state = ENVR_ALLOCATED;
}

// Does not touch the connections, so EnvrClose has to run first, as in HandlesDone.
int EnvrFree(Envr *envr) {
  for (Envr **pp = &EnvrList; *pp; pp = &(*pp)->next) {
    if (*pp == envr) {
      *pp = envr->next;
      break;
    }
  }
  ErrMsgListFree(&envr->msgs);
  // The handle goes first: a dispatcher that found it under HandleLock is
  // done with the object before the handle can go.
  if (envr->handle) HandleUnregister(&EnvrTable, envr->handle);
  envr->magic = RELEASED_MAGIC;
  envr->state = ENVR_RELEASED;
  std::free(envr);
  return 0;
}

void EnvrPushMsg(Envr *envr, const char *text, int32_t native) {
  ErrMsgAppend(&envr->msgs, text, native);
}
char *EnvrPopMsg(Envr *envr, int32_t *native) { return ErrMsgPop(&envr->msgs, native); }

void StmtPushMsg(Stmt *stmt, const char *text, int32_t native) {
  ErrMsgAppend(&stmt->msgs, text, native);
}
char *StmtPopMsg(Stmt *stmt, int32_t *native) { return ErrMsgPop(&stmt->msgs, native); }
char *DescrPopMsg(Descr *descr, int32_t *native) { return ErrMsgPop(&descr->msgs, native); }

// An owning connection wins over an owning statement; a descriptor with neither gives null.
Conn *DescrConn(const Descr *descr) {
  if (descr->owner_conn) return descr->owner_conn;
  if (descr->owner_stmt) return descr->owner_stmt->conn;
  return nullptr;
}
