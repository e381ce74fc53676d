// The agent's diagnostic messages: one ErrList per agent handle
// (environment, connection, request), filled by the protocol client's
// message callback and by the agent's own failures, and handed to the core
// through DRV_GetErrors.
#pragma once

#include <cstdint>

#include "util/strutil.h"  // DRV_ErrorSet

struct ScsErrorOps;

struct io_conn;

enum { ERRNODE_TEXT = 2048 };

struct ErrNode {
  ErrNode *next;
  int32_t code;             // server error number, system error number or 0
  char text[ERRNODE_TEXT];  // at most 2047 characters
  char sqlstate[6];         // five characters and a terminator
  uint8_t from_server;      // the server's error (its error packet), not the driver's own
  uint8_t state_odbc3;      // sqlstate is the server's own, already an ODBC 3 state
  // The row and the column the message concerns (see DRV_ErrorDetail); 0
  // when it does not say.
  int32_t row;
  int32_t column;
};

struct ErrList {
  int32_t keep;   // 0: a new message replaces the list's messages
  ErrNode *head;  // first message, null when empty
};

// Appends node at the tail; a null list or node does nothing.
void err_list_append(ErrList *list, ErrNode *node);
// Frees every node; a null list does nothing.
void err_list_clear(ErrList *list);
// Files the text and SQLSTATE of error-table row index (native code 0).
void err_list_add(ErrList *list, int index);
// Files text with the SQLSTATE of error-table row index (native code 0).
void err_list_add_text(ErrList *list, const char *text, int index);
// Files the error of a server error packet: text with " (code)" appended
// for a non-zero code, the SQLSTATE from mys_server_sqlstate (marked as the
// server's own when it came from the text).
void err_list_add_server(ErrList *list, const char *text, int32_t code);
// Files a failure of the driver's side with the system error number errnum
// (its native code): the text as it is, the SQLSTATE of the error table's
// row for that number (a broken connection is 08S01).
void err_list_add_system(ErrList *list, const char *text, int32_t errnum);
// The same with the SQLSTATE given.
void err_list_add_system(ErrList *list, const char *text, int32_t errnum, const char *sqlstate);
// The SQLSTATE of a failure of the protocol connection that came with the
// system error number errnum: S1001 when memory ran out; 08001 when the
// server could not be reached while the connection was first made; every
// other failure (a send, a reply, a session the server ended, a
// reconnection that found no server) is a communication link failure, 08S01.
const char *mys_link_sqlstate(const io_conn *conn, int32_t errnum);
// A new node (text cut to 2047 characters); null without memory.
ErrNode *err_node_new(const char *text, int32_t code, const char *sqlstate);
// A new node with the text and SQLSTATE of error-table row index.
ErrNode *err_node_from_index(int index);

// The driver error code of a MySQL error number (its low 16 bits), or dflt
// when the agent's map does not name it.
int mys_errno_to_index(int32_t errnum, int dflt);
// The SQLSTATE of the row mys_errno_to_index(errnum, E_GENERAL) gives.
const char *mys_errno_sqlstate(int32_t errnum);
// The SQLSTATE of a server error: the map's state for the numbers it names;
// otherwise the state the server sent at the head of its text ("#" and five
// characters); otherwise "S1000".
const char *mys_server_sqlstate(int32_t errnum, const char *text);
// True when mys_server_sqlstate takes the state the server sent.
bool mys_server_state_is_own(int32_t errnum, const char *text);

// The protocol client's message callback (installed once per process).
int mys_msg_callback(io_conn *conn, int level, int code, int syserr, const char *text,
                     const char *text2);
void mys_install_msg_callback();
// The ErrList of the protocol connection's owner, null when none.
ErrList *mys_msg_owner(io_conn *conn);

// Slot 2: moves the messages of an agent handle into out; 0, E_NO_MEMORY or
// E_INVALID_ARG.
int32_t DRV_GetErrors(uint32_t handle, DRV_ErrorSet *out);
// Builds the error set of a list and empties it: each message's text with
// its own native code, row and column (details). 0 or E_NO_MEMORY (the
// list is then left as it is).
int32_t err_list_take(ErrList *list, DRV_ErrorSet *out);

// The operations the cursor library applies to the agent's message lists
// (the lists its view of a request names).
extern const ScsErrorOps mys_error_ops;
