// The agent's process-wide state: its environment, its three handle tables
// (environment 0xAAAA, connection 0xBBBB, request 0xCCCC), the operation
// table it registers with the core, and small services beside the table.
#pragma once

#include <cstdint>

#include "drv_mys/drv_optable.h"
#include "drv_mys/m-error.h"
#include "platform/winbase.h"
#include "util/handletab.h"

struct MysConn;

// The one agent environment of the process.
struct MysEnv {
  CRITICAL_SECTION lock;  // guards the message list
  ErrList errors;         // messages while a connection is being opened
};

// The leading fields of every agent request record; the request code
// builds its full record on this head.
struct MysRequestHead {
  MysConn *conn;   // owning connection
  ErrList errors;  // the request's messages
  uint16_t flags;  // MYSREQ_* bits
};

enum : uint16_t {
  MYSREQ_PREPARED = 0x0001,
  MYSREQ_RESULT_OPEN = 0x0002,
  MYSREQ_END_OF_ROWS = 0x0004,
  MYSREQ_HOLDS_STREAM = 0x0010,
  MYSREQ_SERVER_PREPARED = 0x0040,
};

enum : uint32_t {
  MYS_ENV_TAG = 0xAAAA,
  MYS_CONN_TAG = 0xBBBB,
  MYS_REQ_TAG = 0xCCCC,
};

extern HandleTable mys_env_table;
extern HandleTable mys_conn_table;
extern HandleTable mys_req_table;

// Guards the environment's reference count, its release, and the moves of
// messages into the environment's list.
void mys_env_mutex_enter();
void mys_env_mutex_leave();

// The request's message list.
ErrList *mys_request_errors(void *request);

// Slots 3 and 4.
int32_t DRV_AllocEnv(const void *params, DRV_Handle *env);
int32_t DRV_FreeEnv(DRV_Handle env);
// Slot 23: the C-type conversion table for a holder whose type word is 1.
int32_t GetOpTable(DRV_Handle conn, DRV_OpTableRef *ref);

// The agent's operation table (49 slots filled, 17 empty).
extern const DRV_OpTable mys_op_table;

// A connection's DYN_CURS_SENSITIVITY: LOW (the default), HIGH (rows are
// read again with their versions) or DISABLED (no keyset-driven, mixed or
// dynamic cursors).
enum MysSensitivity : int32_t {
  MYS_SENSITIVITY_LOW = 0,
  MYS_SENSITIVITY_HIGH = 1,
  MYS_SENSITIVITY_DISABLED = 2
};

// DYN_CURS_SENSITIVITY text to its value: "D..." DISABLED, "H..." HIGH,
// anything else (or null) LOW.
MysSensitivity mys_sensitivity_parse(const char *text);
// "HIGH", "DISABLED", or "LOW" for any other value.
const char *mys_sensitivity_name(int value);
// SQL_SCROLL_OPTIONS of a connection whose sensitivity is given: 17 or 31.
int32_t mys_scroll_options_for(int sensitivity);
// Downgrades a requested cursor type (SQL_CURSOR_TYPE) or concurrency
// (SQL_CONCURRENCY) to one the driver supports, asking SQLGetInfo through
// slot 0 of the holder's table: 0 supported as asked, E_OPTION_CHANGED
// replaced, E_NOT_CAPABLE nothing supported.
int32_t mys_negotiate_option(const DRV_OpTableRef *holder, DRV_Handle conn, int option,
                             int32_t *value);
// ANSI code-page text to a malloc'ed UTF-8 copy; null on failure.
char *mys_ansi_to_utf8(const char *text, int length);
