// The cursor library's view of an agent request, as ScsStmtCtx is its view
// of a core statement: all the library needs of the agent's request and
// its connection. The agent fills it when the library asks (DRV_GetOption
// with DRV_OPT_CURSOR_VIEW on the request), so the library never reads the
// agent's own records; everything else it asks through the operation table.
#pragma once

#include <cstdint>

#include "drv_mys/drv_optable.h"

struct SCS;
// The agent's message list: the library only hands it back to the
// operations below.
struct ErrList;

// What the library does to the agent's message lists.
struct ScsErrorOps {
  // Frees every message of the list.
  void (*clear)(ErrList *list);
  // Files the message of a driver error code (its row of the error table)
  // after the list's messages, even when the list would otherwise start
  // anew with it.
  void (*append_code)(ErrList *list, int32_t code);
  // Moves every message of `from` to the end of `to`, in order.
  void (*move)(ErrList *to, ErrList *from);
  // Sets whether a new message is filed after the list's messages (non-zero)
  // or replaces them (0); the old setting.
  int32_t (*set_keep)(ErrList *list, int32_t keep);
  // True when the list holds a message.
  bool (*any)(const ErrList *list);
  // True when the list holds the server's error of this number.
  bool (*server_error)(const ErrList *list, int32_t number);
};

// Bits of ScsRequestView::flags.
enum : uint32_t {
  SCS_REQ_PREPARED = 0x0001,   // a statement is prepared on the request
  SCS_REQ_MARKERS = 0x0002,    // the statement has parameter markers
  SCS_REQ_DESCRIBED = 0x0004,  // the agent holds the statement's column descriptions
};

struct ScsRequestView {
  DRV_Handle req;   // the agent request
  DRV_Handle conn;  // its agent connection
  // The cursor record the agent keeps for the request: the statement
  // attributes it was given and the library's record of the request.
  SCS *scs;
  uint32_t flags;           // SCS_REQ_*
  const char *text;         // the statement as the application gave it, null none
  const char *translated;   // the statement as the agent sends it, null none
  const char *cursor_name;  // the request's cursor name, null none
  int32_t max_length;       // SQL_ATTR_MAX_LENGTH, 0 none
  // Every statement of the connection is made static (the connection
  // emulates several active statements).
  int32_t force_static;
  // The connection names databases as schemas (its catalog is empty).
  int32_t owner_is_schema;
  uint32_t server_id;      // the session's id on the server, 0 none
  ErrList *errors;         // the request's messages
  ErrList *conn_errors;    // its connection's messages
  const ScsErrorOps *err;  // the operations on both lists
};

// The view of an agent request through the table's DRV_GetOption: true
// when the agent knows the request (the view filled).
bool SCS_RequestView(const DRV_OpTableRef *optable, DRV_Handle req, ScsRequestView *out);
