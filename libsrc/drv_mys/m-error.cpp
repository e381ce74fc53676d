// The agent's diagnostic messages (see m-error.h).
#include "drv_mys/m-error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/myint.h"
#include "scrs/request_view.h"
#include "util/ulog.h"

namespace {

// Collects the agent's diagnostic messages and hands them to the core. Server errors and link
// failures arrive through the message callback, and other failures through the err_list_add
// functions. Each becomes a zeroed node whose SQLSTATE comes from the error table, from the
// server's own text or from the caller. add_node empties a list before filing unless the list
// keeps its messages. DRV_GetErrors finds the list behind a handle, and err_list_take formats its
// nodes and empties it. The operation table at the end gives the cursor library access to the same
// lists.
void copy_text(char *dst, const char *src) {
  if (!src) src = "";
  size_t n = strnlen(src, ERRNODE_TEXT - 1);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// Five characters and the terminator fill the six-byte field exactly; a null source gives an empty
// state.
void copy_state(char *dst, const char *src) {
  if (!src) src = "";
  size_t n = strnlen(src, 5);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// An index without a row or state still yields a usable SQLSTATE, so callers need no null check.
const char *row_state(int index) {
  const ErrorCodeEntry *row = ErrorCodeLookup(index);
  return row && row->sqlstate ? row->sqlstate : "S1000";
}

const char *row_text(int index) {
  const ErrorCodeEntry *row = ErrorCodeLookup(index);
  return row && row->text ? row->text : "General error";
}

// Adds a node, emptying the list first unless it keeps its messages.
void add_node(ErrList *list, ErrNode *node) {
  // A node that could not be allocated returns before the clear, so the older messages survive a
  // memory shortage.
  if (!node) return;
  if (!list->keep) err_list_clear(list);
  err_list_append(list, node);
}

// The terminator fails this test, which is what stops the five-character scans on a short text.
bool is_state_char(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// The zeroed allocation matters: row and column 0 mean "not stated", and both flags start as a
// driver message with a table state. Callers set what differs afterwards.
ErrNode *err_node_new(const char *text, int32_t code, const char *sqlstate) {
  ErrNode *node = static_cast<ErrNode *>(std::calloc(1, sizeof(ErrNode)));
  if (!node) return nullptr;
  copy_text(node->text, text);
  node->code = code;
  copy_state(node->sqlstate, sqlstate);
  return node;
}

ErrNode *err_node_from_index(int index) {
  return err_node_new(row_text(index), 0, row_state(index));
}

void err_list_append(ErrList *list, ErrNode *node) {
  if (!list || !node) return;
  // The node's link is overwritten, so a node must be detached from any other list before it is
  // appended here.
  node->next = nullptr;
  ErrNode **tail = &list->head;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
}

void err_list_clear(ErrList *list) {
  if (!list) return;
  ErrNode *n = list->head;
  while (n) {
    ErrNode *next = n->next;
    std::free(n);
    n = next;
  }
  // Only the messages go; the keep setting stays as it was.
  list->head = nullptr;
}

void err_list_add(ErrList *list, int index) {
  if (!list) return;
  add_node(list, err_node_from_index(index));
}

void err_list_add_text(ErrList *list, const char *text, int index) {
  if (!list) return;
  add_node(list, err_node_new(text, 0, row_state(index)));
}

// The message of a server error text: past the '#' and five-character
// SQLSTATE that a 4.1 server's error packet puts in front of it.
static const char *server_message(const char *text) {
  // "#42S02Unknown table" gives "Unknown table". A '#' that is not followed by five state
  // characters is taken as part of the message, and the text comes back whole.
  if (!text || text[0] != '#') return text;
  for (int i = 1; i <= 5; ++i)  // stops at the terminator of a short text
    if (!is_state_char(text[i])) return text;
  return text + 6;
}

// With code 1051 and "#42S02Unknown table", which the map does not name, the node gets the text
// "Unknown table (1051)", the state 42S02 and state_odbc3 set.
void err_list_add_server(ErrList *list, const char *text, int32_t code) {
  if (!list) return;
  char buf[ERRNODE_TEXT];
  const char *message = server_message(text);
  if (code != 0)
    std::snprintf(buf, sizeof buf, "%s (%ld)", message ? message : "", long(code));
  else
    copy_text(buf, message);
  // The state is read from the original text, because buf no longer has the "#" prefix.
  ErrNode *node = err_node_new(buf, code, mys_server_sqlstate(code, text));
  if (node) {
    node->from_server = 1;
    node->state_odbc3 = mys_server_state_is_own(code, text) ? 1 : 0;
  }
  add_node(list, node);
}

void err_list_add_system(ErrList *list, const char *text, int32_t errnum) {
  err_list_add_system(list, text, errnum, mys_errno_sqlstate(errnum));
}

void err_list_add_system(ErrList *list, const char *text, int32_t errnum, const char *sqlstate) {
  if (!list) return;
  add_node(list, err_node_new(text, errnum, sqlstate));
}

const char *mys_link_sqlstate(const io_conn *conn, int32_t errnum) {
  // Memory is tested first, so running out of it during the first connect is not reported as an
  // unreachable server.
  if (errnum == ENOMEM) return row_state(E_NO_MEMORY);
  if (io_first_connect_failed(conn)) return row_state(E_CONNECT_FAILED);
  return row_state(E_LINK_FAILURE);
}

int mys_errno_to_index(int32_t errnum, int dflt) {
  // Only the low 16 bits count: 0x10000 + 1146 maps like 1146, the missing-table error.
  switch (int16_t(errnum & 0xFFFF)) {
    case 0: return 0;
    case EPIPE: return E_LINK_FAILURE;  // the socket broke while sending
    case ER_ACCESS_DENIED_ERROR: return E_AUTHORIZATION;
    case ER_TABLE_EXISTS_ERROR: return E_TABLE_EXISTS;
    case ER_BAD_FIELD_ERROR: return E_COLUMN_NOT_FOUND;
    case ER_DUP_FIELDNAME: return E_COLUMN_EXISTS;
    case ER_DUP_KEYNAME: return E_INDEX_EXISTS;
    case ER_PARSE_ERROR: return E_SYNTAX;
    case ER_NO_SUCH_TABLE: return E_TABLE_NOT_FOUND;
    default: return dflt;
  }
}

const char *mys_errno_sqlstate(int32_t errnum) {
  int index = mys_errno_to_index(errnum, E_GENERAL);
  // Index 0 means "no error" in the map, but a filed message needs a state, so it becomes the
  // general one.
  return index ? row_state(index) : row_state(E_GENERAL);
}

bool mys_server_state_is_own(int32_t errnum, const char *text) {
  // The default of 0 makes a non-zero result mean that the map names this number, and the map wins
  // over the server's state. Numbers below the server's range are system errors and carry no state
  // of their own.
  if (mys_errno_to_index(errnum, 0) != 0 || errnum < int32_t(ER_ERROR_FIRST) || !text ||
      text[0] != '#')
    return false;
  for (int i = 1; i <= 5; ++i)  // stops at the terminator of a short text
    if (!is_state_char(text[i])) return false;
  return true;
}

const char *mys_server_sqlstate(int32_t errnum, const char *text) {
  if (mys_server_state_is_own(errnum, text)) {
    // Server states are kept per thread: the node copies them at once.
    static thread_local char state[6];
    // The check above has confirmed five state characters, so the copy stays inside the text. The
    // result holds until the next such call on this thread.
    std::memcpy(state, text + 1, 5);
    state[5] = 0;
    return state;
  }
  return mys_errno_sqlstate(errnum);
}

ErrList *mys_msg_owner(io_conn *conn) {
  if (!conn) return nullptr;
  // The owner is cast without a check, so whatever is registered as a connection's owner must be
  // an ErrList.
  return static_cast<ErrList *>(io_get_owner(conn));
}

// A server error number takes precedence and uses text; a system error uses text2 and is also
// logged. When both numbers are 0 nothing is filed.
int mys_msg_callback(io_conn *conn, int level, int code, int syserr, const char *text,
                     const char *text2) {
  ErrList *list = mys_msg_owner(conn);
  if (!list) return 0;
  if (code != 0) {
    err_list_add_server(list, text, code);
  } else if (syserr != 0) {
    err_list_add_system(list, text2, syserr, mys_link_sqlstate(conn, syserr));
    ulog_print(ULOG_ERROR, __FILE__, __LINE__, "**%2u: %s (%d)", unsigned(level),
               text2 ? text2 : "", syserr);
  }
  return 0;
}

void mys_install_msg_callback() { io_set_msg_callback(mys_msg_callback); }

int32_t err_list_take(ErrList *list, DRV_ErrorSet *out) {
  if (!list->head) {
    out->count = 0;
    out->texts = nullptr;
    return 0;
  }
  uint32_t count = 0;
  for (ErrNode *n = list->head; n; n = n->next) ++count;
  char **texts = static_cast<char **>(std::calloc(count, sizeof(char *)));
  DRV_ErrorDetail *details =
      static_cast<DRV_ErrorDetail *>(std::calloc(count, sizeof(DRV_ErrorDetail)));
  // Either array may be the one that failed; freeing a null pointer does nothing, so one path
  // covers both cases.
  if (!texts || !details) {
    std::free(texts);
    std::free(details);
    return E_NO_MEMORY;
  }
  // The set as a whole carries the first message's native code; the details hold each message's
  // own.
  out->native = list->head->code;
  out->count = count;
  out->texts = texts;
  out->details = details;
  uint32_t i = 0;
  for (ErrNode *n = list->head; n; n = n->next, ++i) {
    details[i] = DRV_ErrorDetail{n->code, n->row, n->column};
    // An empty message keeps its place with a null text, so texts and details stay aligned by
    // index.
    if (!n->text[0]) continue;
    // Whose message it is, the text, and the SQLSTATE marker: a state the
    // server sent is an ODBC 3 state already, which its marker says.
    const char *origin = n->from_server ? "[MySQL Server]" : "[Driver]";
    const char *marker = n->state_odbc3 ? "[SQLSTATE3:" : "[SQLSTATE:";
    // The 2 covers the closing bracket and the terminator: "[Driver]General error[SQLSTATE:S1000]"
    // needs 8 + 13 + 10 + 5 + 2 = 38 bytes.
    size_t size = std::strlen(origin) + std::strlen(n->text) + std::strlen(marker) +
                  std::strlen(n->sqlstate) + 2;
    char *t = static_cast<char *>(std::malloc(size));
    if (!t) return E_NO_MEMORY;
    std::snprintf(t, size, "%s%s%s%s]", origin, n->text, marker, n->sqlstate);
    texts[i] = t;
  }
  // Cleared only once every text has been copied, so a failure above leaves the messages in the
  // list.
  err_list_clear(list);
  return 0;
}

int32_t DRV_GetErrors(uint32_t handle, DRV_ErrorSet *out) {
  if (!out) return E_INVALID_ARG;
  if (void *req = htab_lookup(&mys_req_table, handle))
    return err_list_take(mys_request_errors(req), out);
  if (MysConn *conn = static_cast<MysConn *>(htab_lookup(&mys_conn_table, handle)))
    return err_list_take(&conn->errors, out);
  if (MysEnv *env = static_cast<MysEnv *>(htab_lookup(&mys_env_table, handle))) {
    // The environment is shared by everyone who allocated one, so its list is read and emptied
    // under its lock.
    EnterCriticalSection(&env->lock);
    int32_t rc = err_list_take(&env->errors, out);
    LeaveCriticalSection(&env->lock);
    return rc;
  }
  return E_INVALID_ARG;
}

namespace {

// Appends whatever the keep setting says, unlike err_list_add, which may empty the list first.
void ops_append_code(ErrList *list, int32_t code) {
  if (list) err_list_append(list, err_node_from_index(code));
}

// Moves nodes without copying and in order. The two lists must differ, or the loop would never see
// an empty one.
void ops_move(ErrList *to, ErrList *from) {
  if (!to || !from) return;
  while (ErrNode *n = from->head) {
    // The head is advanced before the append, which resets the node's link and would lose the rest
    // of the list.
    from->head = n->next;
    n->next = nullptr;
    err_list_append(to, n);
  }
}

// Returns the previous setting so that the caller can restore it.
int32_t ops_set_keep(ErrList *list, int32_t keep) {
  if (!list) return 0;
  const int32_t old = list->keep;
  list->keep = keep;
  return old;
}

bool ops_any(const ErrList *list) { return list && list->head; }

// The origin is checked as well as the number, since driver messages hold system error numbers in
// the same field.
bool ops_server_error(const ErrList *list, int32_t number) {
  for (const ErrNode *n = list ? list->head : nullptr; n; n = n->next)
    if (n->from_server && n->code == number) return true;
  return false;
}

bool ops_has_state(const ErrList *list, const char *sqlstate) {
  for (const ErrNode *n = list ? list->head : nullptr; n; n = n->next)
    if (std::strncmp(n->sqlstate, sqlstate, 5) == 0) return true;
  return false;
}

// Fills in only messages without a row, so a row named earlier is not overwritten.
void ops_name_rows(ErrList *list, int32_t row) {
  for (ErrNode *n = list ? list->head : nullptr; n; n = n->next)
    if (n->row == 0) n->row = row;
}

// Replaces the position of the newest message, even one already set, because appends go to the
// tail.
void ops_name_last(ErrList *list, int32_t row, int32_t column) {
  ErrNode *last = list ? list->head : nullptr;
  while (last && last->next) last = last->next;
  if (!last) return;
  last->row = row;
  last->column = column;
}

}  // namespace

// The entries are positional and must follow the member order of ScsErrorOps.
const ScsErrorOps mys_error_ops = {err_list_clear, ops_append_code, ops_move,
                                   ops_set_keep,   ops_any,         ops_server_error,
                                   ops_has_state,  ops_name_rows,   ops_name_last};
