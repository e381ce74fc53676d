// The agent's XA branch operations (see m-xa.h).
#include "drv_mys/m-xa.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drv_mys/m-conn.h"
#include "drv_mys/m-req.h"
#include "drv_mys/myint.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "xa/xa.h"

namespace {

// Room added to the recovery list at a time.
constexpr int32_t kXidChunk = 32;

// Server errors of the XA family beyond the first six.
constexpr uint32_t kErXaerDupid = 1440;     // XAER_DUPID: the XID already exists
constexpr uint32_t kErXaRbTimeout = 1613;   // XA_RBTIMEOUT: rolled back, too long
constexpr uint32_t kErXaRbDeadlock = 1614;  // XA_RBDEADLOCK: rolled back, deadlock

// Every slot that reads flags refuses an asynchronous call. The flags word
// is a bit set: TMASYNC is its top bit, tested as a bit.
bool async_flag(int32_t flags) { return (uint32_t(flags) & uint32_t(TMASYNC)) != 0; }

void hex_append(std::string *out, const char *bytes, long n) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (long i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    *out += kDigits[b >> 4];
    *out += kDigits[b & 0xF];
  }
}

void free_xid_list(MysConn *c) {
  std::free(c->xids);
  c->xids = nullptr;
  c->xid_count = 0;
  c->xid_alloc = 0;
  c->xid_pos = 0;
}

// Drops the messages the protocol client filed during an XA statement: the
// XA operations answer with codes, and the texts would otherwise surface
// in the diagnostics of a later, unrelated ODBC call.
struct KeepMessages {
  explicit KeepMessages(MysConn *c) : list(&c->errors) {
    for (ErrNode *n = list->head; n; n = n->next) ++count;
  }
  ~KeepMessages() {
    ErrNode **link = &list->head;
    for (int i = 0; i < count && *link; ++i) link = &(*link)->next;
    ErrNode *extra = *link;
    *link = nullptr;
    while (extra) {
      ErrNode *next = extra->next;
      std::free(extra);
      extra = next;
    }
  }
  ErrList *list;
  int count = 0;
};

// Holds the connection to its current session for the statements of a
// scope: a branch lives in the session that runs it, so a statement that
// finds the session gone fails (XAER_RMFAIL) instead of logging in again.
// A new session is opened only by XA open; never, in particular, by the
// statements that the library's unload may send.
struct KeepSession {
  explicit KeepSession(io_conn *c) : io(c), had(c->flags & IOF_KEEP_SESSION) {
    io->flags |= IOF_KEEP_SESSION;
  }
  ~KeepSession() {
    if (!had) io->flags &= ~uint32_t(IOF_KEEP_SESSION);
  }
  KeepSession(const KeepSession &) = delete;
  KeepSession &operator=(const KeepSession &) = delete;
  io_conn *io;
  uint32_t had;
};

// The XA code of a failed statement: XAER_RMFAIL when the connection is
// gone (whatever the server said as it ended the session: the resource
// manager is unavailable), else the server's error number.
int32_t failed_statement(MysConn *c) {
  if (!(c->io->flags & IOF_CONNECTED)) return XAER_RMFAIL;
  return mys_xa_error(c->io->last_error);
}

// Sends one statement of the XA family; 0 or an XA code.
int32_t xa_exec(MysConn *c, const std::string &sql) {
  if (c->busy & MYSCONN_BUSY_STREAM) mys_conn_flush(c);
  KeepMessages keep(c);
  KeepSession session(c->io);
  c->io->last_error = 0;
  if (io_exec_sql(c->io, sql.c_str()) == 0) return 0;
  return failed_statement(c);
}

// The XA sessions this process ended lately (XA close), by server. A
// server ends a session some time after its client has gone, and until it
// has, a branch prepared in that session is still the session's: XA COMMIT
// or XA ROLLBACK of it in any other session answers "unknown XID".
struct EndedSession {
  std::string server;
  uint32_t id;
};
constexpr size_t kEndedKept = 64;
constexpr int kEndedPolls = 500;  // 10 ms apart: 5 s at most
std::mutex g_ended_lock;
std::vector<EndedSession> &ended_sessions() {
  static auto *v = new std::vector<EndedSession>;  // lives with the process
  return *v;
}

std::string server_of(const io_conn *io) {
  return std::string(io->host ? io->host : "") + ":" + std::to_string(io->port);
}

void note_ended_session(const MysConn *c) {
  if (!(c->io->flags & IOF_CONNECTED) || c->io->thread_id == 0) return;
  std::lock_guard<std::mutex> g(g_ended_lock);
  auto &v = ended_sessions();
  if (v.size() >= kEndedKept) v.erase(v.begin());
  v.push_back({server_of(c->io), c->io->thread_id});
}

// Waits until the server has finished ending the XA sessions this process
// ended on it (5 s at most), and forgets those it has ended; false when
// there were none. Another thread may wait for the same sessions at the
// same time: each forgets a session only once the server no longer lists
// it.
bool wait_ended_sessions(MysConn *c) {
  const std::string server = server_of(c->io);
  std::vector<uint32_t> ids;
  {
    std::lock_guard<std::mutex> g(g_ended_lock);
    for (const EndedSession &e : ended_sessions())
      if (e.server == server && e.id != c->io->thread_id) ids.push_back(e.id);
  }
  if (ids.empty()) return false;
  std::string sql = "SELECT 1 FROM INFORMATION_SCHEMA.PROCESSLIST WHERE ID IN (";
  for (size_t i = 0; i < ids.size(); ++i) sql += (i ? "," : "") + std::to_string(ids[i]);
  sql += ")";
  KeepMessages keep(c);
  KeepSession session(c->io);
  bool gone = false;
  for (int i = 0; i < kEndedPolls && !gone; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (io_exec_sql(c->io, sql.c_str()) != 0) return true;
    gone = !(io_has_result(c->io) == 0 && io_more_rows(c->io) == 1);
    mys_conn_flush(c);
  }
  if (gone) {
    std::lock_guard<std::mutex> g(g_ended_lock);
    auto &v = ended_sessions();
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const EndedSession &e) {
                             return e.server == server &&
                                    std::find(ids.begin(), ids.end(), e.id) != ids.end();
                           }),
            v.end());
  }
  return true;
}

int32_t xa_branch(DRV_Handle conn, MysXaVerb verb, xid_t *xid, int32_t flags) {
  MysConn *c = mys_conn_lookup(conn);
  if (!c || async_flag(flags) || !mys_xid_valid(xid)) return XAER_INVAL;
  const std::string sql = mys_xa_statement(verb, xid, flags);
  // A prepared branch passes from a session that ended to the server only
  // once the server has finished ending that session. A commit or rollback
  // of it from another session in the middle of that can be answered as
  // done while the branch stays behind, unfinished and holding its locks
  // (MariaDB 10.11), so the sessions this process ended are waited for
  // first. A one-phase commit finishes the session's own branch.
  const bool other_session =
      verb == MYS_XA_ROLLBACK || (verb == MYS_XA_COMMIT && !(uint32_t(flags) & TMONEPHASE));
  if (other_session) wait_ended_sessions(c);
  int32_t rc = xa_exec(c, sql);
  // "Unknown XID" for a branch whose session this process ended since: once
  // that session is gone too, the answer is the server's last word.
  if (rc == XAER_NOTA && other_session && wait_ended_sessions(c)) rc = xa_exec(c, sql);
  return rc;
}

// A number of a recovery row's cell (integer cells or decimal text).
bool cell_number(const Dataset &ds, uint16_t col, long *out) {
  const DsColumn &dc = ds.column[col];
  if (dc.indicators[0] == DS_NULL_IND) return false;
  const char *cell = ds_cell(&dc, 0);
  int64_t whole = 0;
  if (ds_int_get(dc.type, cell, &whole)) {
    *out = long(whole);
    return true;
  }
  if (dc.type == DS_DOUBLE) {
    double v;
    std::memcpy(&v, cell, 8);
    if (v < -2147483648.0 || v > 4294967295.0) return false;
    *out = long(v);
    return true;
  }
  char text[32];
  size_t n = sizeof text - 1;
  if (ds_get_cell(&ds, 0, col, text, &n) != 0 || n == 0 || n >= sizeof text - 1) return false;
  text[n] = 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end) return false;
  *out = v;
  return true;
}

// Reads one XA RECOVER row into an XID; false for a row whose lengths lie
// outside the XA limits or do not match its data.
bool row_to_xid(const Dataset &ds, xid_t *xid) {
  if (ds.columns < 4) return false;
  long format = 0, gl = 0, bl = 0;
  if (!cell_number(ds, 0, &format) || !cell_number(ds, 1, &gl) || !cell_number(ds, 2, &bl))
    return false;
  std::memset(xid, 0, sizeof *xid);
  xid->formatID = format;
  xid->gtrid_length = gl;
  xid->bqual_length = bl;
  if (!mys_xid_valid(xid)) return false;
  size_t n = sizeof xid->data;
  if (ds_get_cell(&ds, 0, 3, xid->data, &n) != 0 || n < size_t(gl + bl)) return false;
  std::memset(xid->data + gl + bl, 0, sizeof xid->data - size_t(gl + bl));
  return true;
}

// Frees the long values a row left in row 0 before the next row.
void free_row_longs(Dataset *ds) {
  for (uint16_t i = 0; i < ds->columns; ++i) {
    DsColumn *col = &ds->column[i];
    if (!ds_is_long(col->type)) continue;
    char *cell = ds_cell(col, 0);
    ds_long_free(ds_long_get(cell).value);
    ds_long_set(cell, 0, nullptr);
  }
}

// Reads the server's prepared branches into the connection's list; 0 or
// an XA code.
int32_t read_recover_list(MysConn *c) {
  free_xid_list(c);
  c->xids = std::calloc(kXidChunk, sizeof(xid_t));
  if (!c->xids) return XAER_RMERR;
  c->xid_alloc = kXidChunk;
  if (c->busy & MYSCONN_BUSY_STREAM) mys_conn_flush(c);
  KeepMessages keep(c);
  KeepSession session(c->io);
  c->io->last_error = 0;
  if (io_exec_sql(c->io, "XA RECOVER") != 0) return failed_statement(c);
  if (io_has_result(c->io) != 0) return XAER_RMERR;
  int16_t ncols = 0;
  ColDesc *descs = nullptr;
  if (io_get_coldescs(c->io, &ncols, &descs) != 0) return XAER_RMERR;
  Dataset ds;
  std::memset(&ds, 0, sizeof ds);
  int32_t rc = 0;
  if (ncols < 4 || ds_from_coldescs(descs, uint16_t(ncols), 1, &ds) != 0) {
    rc = XAER_RMERR;
  } else {
    for (;;) {
      const int f = io_fetch_row(c->io, &ds, 0);
      if (f == IO_NO_MORE) break;
      if (f != 0) {
        // A list cut short by a failure is not the server's list.
        rc = failed_statement(c);
        break;
      }
      ds.rows = 1;
      xid_t x;
      const bool ok = row_to_xid(ds, &x);
      free_row_longs(&ds);
      if (!ok) continue;
      if (c->xid_count == c->xid_alloc) {
        void *grown = std::realloc(c->xids, size_t(c->xid_alloc + kXidChunk) * sizeof(xid_t));
        if (!grown) {
          rc = XAER_RMERR;
          break;
        }
        c->xids = grown;
        c->xid_alloc += kXidChunk;
      }
      static_cast<xid_t *>(c->xids)[c->xid_count++] = x;
    }
  }
  if (rc != 0) {
    mys_conn_flush(c);
    free_xid_list(c);
  }
  ds_release(&ds);
  coldesc_free(descs, uint16_t(ncols));
  return rc;
}

}  // namespace

bool mys_xid_valid(const xid_t *xid) {
  return xid && xid->gtrid_length >= 1 && xid->gtrid_length <= MAXGTRIDSIZE &&
         xid->bqual_length >= 0 && xid->bqual_length <= MAXBQUALSIZE && xid->formatID >= 0 &&
         xid->formatID <= 0x7FFFFFFFL;
}

std::string mys_xid_to_sql(const xid_t *xid) {
  if (!mys_xid_valid(xid)) return std::string();
  std::string out = "0x";
  hex_append(&out, xid->data, xid->gtrid_length);
  out += ',';
  if (xid->bqual_length > 0) {
    out += "0x";
    hex_append(&out, xid->data + xid->gtrid_length, xid->bqual_length);
  } else {
    out += "''";  // an empty hexadecimal literal is not SQL
  }
  char format[16];
  std::snprintf(format, sizeof format, ",0x%08lX", static_cast<unsigned long>(xid->formatID));
  out += format;
  return out;
}

std::string mys_xa_statement(MysXaVerb verb, const xid_t *xid, int32_t flags) {
  std::string text = mys_xid_to_sql(xid);
  if (text.empty()) return text;
  const uint32_t f = uint32_t(flags);
  const char *head = "";
  const char *tail = "";
  switch (verb) {
    case MYS_XA_START:
      head = "XA START ";
      tail = (f & TMJOIN) ? " JOIN" : (f & TMRESUME) ? " RESUME" : "";
      break;
    case MYS_XA_END:
      head = "XA END ";
      tail = (f & TMSUSPEND) ? " SUSPEND" : "";
      break;
    case MYS_XA_PREPARE: head = "XA PREPARE "; break;
    case MYS_XA_COMMIT:
      head = "XA COMMIT ";
      tail = (f & TMONEPHASE) ? " ONE PHASE" : "";
      break;
    case MYS_XA_ROLLBACK: head = "XA ROLLBACK "; break;
  }
  return head + text + tail;
}

int32_t mys_xa_error(uint32_t server_error) {
  switch (server_error) {
    case ER_XAER_NOTA: return XAER_NOTA;
    case ER_XAER_INVAL: return XAER_INVAL;
    // The server names a statement its session's branch state does not
    // allow (an XA START while a branch is active, an XA END without one)
    // XAER_RMFAIL; the resource manager is there, the call came out of
    // sequence.
    case ER_XAER_RMFAIL: return XAER_PROTO;
    case ER_XAER_OUTSIDE: return XAER_OUTSIDE;
    case ER_XAER_RMERR: return XAER_RMERR;
    case ER_XA_RBROLLBACK: return XA_RBROLLBACK;
    case kErXaerDupid: return XAER_DUPID;
    case kErXaRbTimeout: return XA_RBTIMEOUT;
    case kErXaRbDeadlock: return XA_RBDEADLOCK;
    // Any other refusal (a lock wait, a read-only server, a missing
    // privilege) is an error of the resource manager, not of the
    // arguments.
    default: return XAER_RMERR;
  }
}

int32_t DRV_XaOpen(DRV_Handle conn, int32_t enable, const char *info, int32_t rmid, int32_t flags) {
  (void)enable;
  (void)info;
  (void)rmid;
  MysConn *c = mys_conn_lookup(conn);
  if (!c || async_flag(flags) || mys_conn_xa_open(c)) return XAER_INVAL;
  {
    // A clean session: pending rows dropped, local work rolled back, then a
    // new server session. It keeps autocommit on: a session without it can
    // neither commit nor roll back a branch that another session prepared
    // (the server answers XAER_OUTSIDE), so recovery would be impossible.
    // Work inside a branch is the branch's whatever the mode says.
    KeepMessages keep(c);
    mys_conn_flush(c);
    mys_txn_control(c, MYS_TXN_ROLLBACK);
    c->xa_autocommit = c->autocommit;
    if (io_reconnect(c->io) != 0) return XAER_RMERR;
    if (mys_txn_control(c, MYS_TXN_AUTOCOMMIT_ON) != 0) return XAER_RMERR;
  }
  free_xid_list(c);
  mys_conn_set_xa_open(c, 1);
  // The branches live in this session: until XA close, a statement that
  // finds it gone fails as on a lost connection instead of logging in again.
  c->io->flags |= IOF_KEEP_SESSION;
  return XA_OK;
}

int32_t DRV_XaClose(DRV_Handle conn, const char *info, int32_t rmid, int32_t flags) {
  (void)info;
  (void)rmid;
  MysConn *c = mys_conn_lookup(conn);
  if (!c || async_flag(flags)) return XAER_INVAL;
  mys_conn_set_xa_open(c, 0);
  // The XA session ends here; the next command opens a new one, set up as
  // the connection's own. A branch still attached to the old session stays
  // with the server: a prepared one in doubt, for recovery, any other
  // rolled back. Closing never connects: it also runs when a connection or
  // the whole library goes away (at process exit, when the libraries a
  // login needs may be gone already), and then no session is needed.
  note_ended_session(c);
  c->busy = uint16_t(c->busy & ~MYSCONN_BUSY_STREAM);
  mys_req_session_ended(c);
  io_conn_close(c->io);
  c->io->flags &= ~uint32_t(IOF_KEEP_SESSION);
  // The connection's own mode again: the one it had before the XA open
  // (the data source's NOAC, or what the application set since). Work of
  // the XA session ran with autocommit, so none is left pending.
  c->autocommit = c->xa_autocommit;
  c->work_pending = 0;
  return XA_OK;
}

int32_t DRV_XaStart(DRV_Handle conn, xid_t *xid, int32_t, int32_t flags) {
  return xa_branch(conn, MYS_XA_START, xid, flags);
}
int32_t DRV_XaEnd(DRV_Handle conn, xid_t *xid, int32_t, int32_t flags) {
  return xa_branch(conn, MYS_XA_END, xid, flags);
}
int32_t DRV_XaPrepare(DRV_Handle conn, xid_t *xid, int32_t, int32_t flags) {
  return xa_branch(conn, MYS_XA_PREPARE, xid, flags);
}
int32_t DRV_XaCommit(DRV_Handle conn, xid_t *xid, int32_t, int32_t flags) {
  return xa_branch(conn, MYS_XA_COMMIT, xid, flags);
}
int32_t DRV_XaRollback(DRV_Handle conn, xid_t *xid, int32_t, int32_t flags) {
  return xa_branch(conn, MYS_XA_ROLLBACK, xid, flags);
}

int32_t DRV_XaComplete(DRV_Handle, int32_t *, int32_t *, int32_t, int32_t) { return XAER_INVAL; }

int32_t DRV_XaForget(DRV_Handle, xid_t *, int32_t, int32_t) { return XAER_NOTA; }

int32_t DRV_XaRecover(DRV_Handle conn, xid_t *xids, int32_t count, int32_t, int32_t flags) {
  MysConn *c = mys_conn_lookup(conn);
  if (!c || async_flag(flags) || count < 0 || (!xids && count > 0)) return XAER_INVAL;
  if (uint32_t(flags) & TMSTARTRSCAN) {
    const int32_t rc = read_recover_list(c);
    if (rc != 0) return rc;
  }
  if (!c->xids) return XAER_INVAL;
  int32_t n = c->xid_count - c->xid_pos;
  if (n > count) n = count;
  if (n > 0) {
    std::memcpy(xids, static_cast<xid_t *>(c->xids) + c->xid_pos, size_t(n) * sizeof(xid_t));
    c->xid_pos += n;
  }
  if (uint32_t(flags) & TMENDRSCAN) free_xid_list(c);
  return n < 0 ? 0 : n;
}

void mys_xa_fill_optable(DRV_OpTable *t) {
  t->DRV_XaClose = DRV_XaClose;
  t->DRV_XaCommit = DRV_XaCommit;
  t->DRV_XaComplete = DRV_XaComplete;
  t->DRV_XaEnd = DRV_XaEnd;
  t->DRV_XaForget = DRV_XaForget;
  t->DRV_XaOpen = DRV_XaOpen;
  t->DRV_XaPrepare = DRV_XaPrepare;
  t->DRV_XaRecover = DRV_XaRecover;
  t->DRV_XaRollback = DRV_XaRollback;
  t->DRV_XaStart = DRV_XaStart;
}
