// Agent connections: connect and session set-up, disconnect, restoring a
// reconnected session, transactions, isolation and savepoints.
#pragma once

#include <cstdint>
#include <string>

#include "drv_mys/drv_optable.h"
#include "drv_mys/m-error.h"
#include "drv_mys/m-subst.h"

struct io_conn;
struct MysEnv;

// Connect defaults: filled by the connect-string layer before every
// connect (under the core's ConnectLock) and copied into the connection.
struct MysConnectDefaults {
  int32_t max_rows;
  int32_t sensitivity;  // a MysSensitivity
  char *initsql;        // owned; null when none
  int32_t no_autocommit;
  int32_t no_rowset_limit;
  int32_t use_owner;
  char *dbms_name;       // owned; null when none
  int32_t prepare_mode;  // a MysPrepareMode
  int32_t cursor_fetch;
};
extern MysConnectDefaults mys_connect_defaults;

// Which statements the server prepares (PREPAREMODE): none, SELECT and
// data-changing statements with parameter markers, or every SELECT and the
// data-changing statements with markers.
enum MysPrepareMode : int32_t {
  MYS_PREPARE_NONE = 0,
  MYS_PREPARE_DEFAULT = 1,
  MYS_PREPARE_FULL = 2
};

// Recorded isolation before the first SQL_ATTR_TXN_ISOLATION: the server's
// default is not assumed, so the first request is always sent.
enum { MYS_ISOLATION_UNKNOWN = 0 };

enum : uint16_t { MYSCONN_BUSY_STREAM = 4 };

struct MysConn {
  ErrList errors;  // first member: the protocol client files here
  MysEnv *env;
  uint32_t handle;
  io_conn *io;  // owned
  int32_t readonly_ds;
  int32_t readonly_access;
  int32_t autocommit;
  int32_t no_transactions;
  // A statement of the application's reached the server since the
  // transaction last ended, whatever the server answered: a commit or
  // rollback under manual commit is sent only then. Cleared when one is.
  int32_t work_pending;
  char *host;
  int32_t port;
  char *database;
  char *user;
  char *password;
  int32_t agent_collects_dae;
  uint16_t busy;
  int32_t isolation;  // as set through the driver; MYS_ISOLATION_UNKNOWN when never set
  // The session's isolation and its default as read from the server (each
  // at most once, when first asked); 0 until then.
  int32_t session_isolation;
  int32_t default_isolation;
  int32_t dyn_cursors_allowed;
  int32_t odbc_version;
  MysConnectDefaults defaults;
  int32_t multi_active;
  int32_t unicode_client;
  char *client_charset;
  int32_t server_prepare;
  int32_t sql_mode_flags;
  char quote[8];
  int32_t quoted_identifiers;
  int32_t ansi_quotes;
  int32_t lower_case_table_names;
  // XA recovery: the server's prepared branches (xid_t), how many, room
  // for how many, and the next one to hand out.
  void *xids;
  int32_t xid_count;
  int32_t xid_alloc;
  int32_t xid_pos;
  int32_t xa_autocommit;     // the autocommit mode before XA open, restored at XA close
  int32_t cancel_reconnect;  // switch -D
  // Connect only: the autocommit statement waits here (a string literal)
  // to go out together with "set names", one round trip for both.
  int32_t hold_setup;
  const char *held_sql;
  int32_t held_failed;  // the held statement failed when it went out
  // Manual-commit work was pending when the session was lost: the next
  // commit fails (and rolls back what came after the reconnection).
  int32_t txn_lost;
};

// Slots 5, 6, 21, 22 and 50.
int32_t DRV_Connect(DRV_Handle env, const DRV_ConnectParams *params, DRV_Handle *conn);
int32_t DRV_Disconnect(DRV_Handle conn);
int32_t DRV_Commit(DRV_Handle conn);
int32_t DRV_Rollback(DRV_Handle conn);
// op: a DRV_SavepointOp.
int32_t DRV_Savepoint(DRV_Handle conn, int32_t op, const char *name);

// The connection of a handle, null when unknown.
MysConn *mys_conn_lookup(DRV_Handle handle);
// The connection's XA-open mark, kept by the distributed-transaction layer
// and reached through the hooks it registered (DRV_RegisterTxnLayer): 0
// when no layer keeps one for the connection.
int32_t mys_conn_xa_open(const MysConn *c);
// Sets (flag non-zero) or clears the mark; nothing without a layer.
void mys_conn_set_xa_open(MysConn *c, int32_t flag);
// The server's id of the connection's session (0 without one).
uint32_t mys_conn_server_id(const MysConn *c);
// Called back by the protocol client after a reconnection / before
// dropping a row stream by reconnecting.
int mys_conn_restore(uint32_t handle);
int mys_conn_autocommit(uint32_t handle);
// Drops a pending row stream and clears the stream marks of the
// connection and its requests.
int mys_conn_flush(MysConn *conn);
// True while the session runs with NO_BACKSLASH_ESCAPES, as the server's
// last status said (every OK and end packet carries it): a backslash in a
// literal is then an ordinary character.
bool mys_conn_plain_backslash(const MysConn *conn);
// How the connection writes literals (its client kind, multi-byte set and
// backslash rule).
MysLiteralOpts mys_conn_literal_opts(const MysConn *conn);
// Runs "set names" with the character-set name.
int32_t mys_set_names(MysConn *conn, const char *charset);
// Runs the statements of the initial SQL file one at a time: 0 or -1.
int mys_run_initsql(MysConn *conn, const char *file);
// The first statement of the text of an initial SQL file, without its
// comments and surrounding blanks, into *stmt (empty when there is none
// before the next ';'); returns where the next one starts. With
// plain_backslash (NO_BACKSLASH_ESCAPES) a backslash in a quoted text is an
// ordinary character.
const char *mys_next_statement(const char *text, std::string *stmt, bool plain_backslash);
// Splits such a text into its statements, all under one backslash rule.
void mys_split_statements(const char *text, void (*emit)(const char *stmt, void *ctx), void *ctx,
                          bool plain_backslash = false);
void mys_conn_free(MysConn *conn);

// Operations of mys_txn_control.
enum MysTxnOp : int {
  MYS_TXN_AUTOCOMMIT_ON = 1,   // "set autocommit=1"
  MYS_TXN_AUTOCOMMIT_OFF = 2,  // "set autocommit=0"
  MYS_TXN_BEGIN = 3,           // nothing to send
  MYS_TXN_COMMIT = 4,
  MYS_TXN_ROLLBACK = 5
};
// Transaction control by a MysTxnOp; any other code gives E_GENERAL.
int32_t mys_txn_control(MysConn *conn, int op);
// Sets the session isolation level by SQL_TXN_* mask.
int32_t mys_set_isolation(MysConn *conn, int32_t mask);
// Makes a database current ("USE" with the name quoted as an identifier).
int32_t mys_use_database(MysConn *conn, const char *name);
