/*
 * Keeps linked lists of diagnostic texts and builds ODBC records from them or from a handle's
 * error word. GetErrorRecord drives the rest: it picks the handle, pops or copies a message, lets
 * SplitMessageText separate text and state, maps the state for version 3 environments and has
 * put_text fill the caller's buffer. The lists own their texts until a pop hands one over. No lock
 * is taken here, so callers must keep other threads off the handle meanwhile.
 */
#include "core/errmsg.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/objects.h"
#include "core/trace.h"
#include "util/strutil.h"

bool ErrMsgAppend(ErrMsg **head, const char *text, int32_t native) {
  if (!head || !text) return false;
  ErrMsg *node = static_cast<ErrMsg *>(std::calloc(1, sizeof(ErrMsg)));
  if (!node) return false;
  node->text = strdup(text);
  if (!node->text) {
    // The node is not linked yet, so freeing it leaves the list as it was.
    std::free(node);
    return false;
  }
  node->native = native;
  // Walking the links rather than the nodes lets an empty list take the same path: tail then still
  // points at the caller's head.
  ErrMsg **tail = head;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  return true;
}

char *ErrMsgPop(ErrMsg **head, int32_t *native) {
  if (!head || !*head) return nullptr;
  ErrMsg *node = *head;
  *head = node->next;
  // Only the native code and the text outlive the node; its row and column are lost, so read them
  // through ErrMsgNth before popping.
  if (native) *native = node->native;
  char *text = node->text;
  std::free(node);
  return text;
}

const ErrMsg *ErrMsgNth(const ErrMsg *head, int n) {
  const ErrMsg *node = head;
  for (int i = 1; node && i < n; ++i) node = node->next;
  return node;
}

// The text still belongs to the node and is valid only until that message is popped or the list
// freed.
const char *ErrMsgGetNth(ErrMsg *head, int n, int32_t *native) {
  const ErrMsg *node = ErrMsgNth(head, n);
  if (!node) return nullptr;
  if (native) *native = node->native;
  return node->text;
}

void ErrMsgListFree(ErrMsg **head) {
  if (!head) return;
  while (*head) std::free(ErrMsgPop(head, nullptr));
}

int ErrMsgCount(const ErrMsg *head) {
  int n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

int ErrMsgAppendTexts(ErrMsg **head, char *const *texts, uint32_t count, int32_t native,
                      const DRV_ErrorDetail *details) {
  int n = 0;
  if (!texts) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!texts[i]) continue;
    if (!ErrMsgAppend(head, texts[i], details ? details[i].native : native)) continue;
    ++n;
    if (!details) continue;
    // The append above succeeded, so the list is not empty and its last node is the new one.
    ErrMsg *last = *head;
    while (last->next) last = last->next;
    last->row = details[i].row;
    last->column = details[i].column;
  }
  return n;
}

// An empty list still counts as one because GetErrorRecord can build a record from the error word,
// which this function does not see.
int DiagRecCount(const ErrMsg *head) {
  int n = ErrMsgCount(head);
  return n < 1 ? 1 : n;
}

// ODBC 3 keeps "24000" (invalid cursor state), "22003" (numeric value out
// of range) and "22008" (datetime field overflow) as states of their own.
// The old rules that turned them into "07005", "HY019" and "22007" fitted
// only a few calls; applied to every diagnostic they would tell an
// application that fetches an overflowing number that it sent data in
// pieces, so they are not applied.
void MapSqlStateV3(char *s) {
  if (!s) return;
  struct Rule {
    const char *from, *to;
  };
  // These whole-state rules must run before the prefix rules below: S1002 becomes 07009 here,
  // where the S1 prefix rule would make it HY002.
  static const Rule rules[] = {{"07001", "07002"}, {"S1002", "07009"}, {"S1093", "07009"},
                               {"01S03", "01001"}, {"01S04", "01001"}, {"22005", "22018"},
                               {"37000", "42000"}, {"70100", "HY018"}};
  for (const Rule &r : rules) {
    if (std::strncmp(s, r.from, 5) == 0) {
      std::memcpy(s, r.to, 5);
      return;
    }
  }
  // Only the class prefix changes and the remaining characters stay: S1000 becomes HY000, and
  // S0002 becomes 42S02.
  if (s[0] == 'S' && s[1] == '1') {
    s[0] = 'H';
    s[1] = 'Y';
  } else if (s[0] == 'S' && s[1] == '0' && s[2] == '0') {
    s[0] = '4';
    s[1] = '2';
    s[2] = 'S';
  }
}

int FindFailoverText(const ErrMsg *node) {
  for (; node; node = node->next) {
    if (!node->text) continue;
    if (std::strstr(node->text, "Failover completed.")) return E_FAILOVER_DONE;
    if (std::strstr(node->text, "Failover aborted.")) return E_FAILOVER_ABORTED;
  }
  return 0;
}

int32_t SplitMessageText(const char *text, const char **start, char state[6], bool *odbc3) {
  static const char kMarker[] = "[SQLSTATE:";
  static const char kMarker3[] = "[SQLSTATE3:";
  // The lengths leave out the terminating zero, giving 10 and 11. As they differ, last_len alone
  // tells later which marker was found.
  const size_t mlen = sizeof kMarker - 1, mlen3 = sizeof kMarker3 - 1;
  if (odbc3) *odbc3 = false;
  while (*text == ' ') ++text;
  *start = text;
  // The agent appends the marker after the server's text, and that text may
  // echo user data: only the last marker is the driver's own.
  const char *last = nullptr;
  size_t last_len = 0;
  // For "  no table [SQLSTATE:S0002]" the text starts after the two blanks, the result is 9 (the
  // blank before the marker counts) and state is S0002.
  for (const char *p = text; *p; ++p) {
    if (strncasecmp(p, kMarker, mlen) == 0) {
      last = p;
      last_len = mlen;
    } else if (strncasecmp(p, kMarker3, mlen3) == 0) {
      last = p;
      last_len = mlen3;
    }
  }
  if (!last) {
    std::memcpy(state, "S1000", 6);
    return int32_t(std::strlen(text));
  }
  if (odbc3) *odbc3 = last_len == mlen3;
  const char *s = last + last_len;
  int i = 0;
  // The zero check stops at the end of an unclosed marker, and the limit of five leaves room for
  // the terminator in state[5].
  while (i < 5 && s[i] && s[i] != ']') {
    state[i] = s[i];
    ++i;
  }
  state[i] = '\0';
  return int32_t(last - text);
}

namespace {

// The statement's connection replaces the one passed in, and a connection's environment replaces
// envr. A descriptor is asked for its owner only when it is the only handle given. Without an
// environment the answer is 3, so states get mapped.
int governing_version(Envr *envr, Conn *conn, Stmt *stmt, Descr *descr) {
  if (stmt) conn = stmt->conn;
  if (descr && !stmt && !conn && !envr) {
    if (descr->owner_conn)
      conn = descr->owner_conn;
    else if (descr->owner_stmt)
      conn = descr->owner_stmt->conn;
    else
      return 3;
  }
  if (conn) envr = conn->envr;
  return envr ? envr->odbc_version : 3;
}

// Copies the message into the caller's buffer; 1 when it had to be cut.
int16_t put_text(const std::string &msg, char *text, int32_t buflen) {
  // The terminating zero needs room too: a 10-byte message fits a buflen of 11, while a buflen of
  // 10 takes 9 bytes and the zero. A buflen of 0 always counts as cut, even with a null text.
  if (int64_t(msg.size()) + 1 > buflen) {
    if (text && buflen > 0) {
      std::memcpy(text, msg.data(), size_t(buflen - 1));
      text[buflen - 1] = '\0';
    }
    return SQL_SUCCESS_WITH_INFO;
  }
  if (text) std::memcpy(text, msg.c_str(), msg.size() + 1);
  return SQL_SUCCESS;
}

}  // namespace

int16_t GetErrorRecord(Envr *envr, Conn *conn, Stmt *stmt, Descr *descr, char *sqlstate,
                       int32_t *native, char *text, int32_t buflen, int32_t *textlen, int mode) {
  if (textlen) *textlen = 0;
  if (buflen < 0) buflen = 0;
  const int version = governing_version(envr, conn, stmt, descr);

  ErrMsg **list = nullptr;
  int32_t *error_word = nullptr;
  int16_t rec_no = 1;
  if (stmt) {
    list = &stmt->msgs, error_word = &stmt->error, rec_no = stmt->DiagRecNo;
  } else if (conn) {
    list = &conn->msgs, error_word = &conn->error, rec_no = conn->DiagRecNo;
  } else if (envr) {
    list = &envr->msgs, error_word = &envr->error, rec_no = envr->DiagRecNo;
  } else if (descr) {
    list = &descr->msgs, error_word = &descr->error, rec_no = descr->DiagRecNo;
    mode = ERRREC_RECORD;  // descriptors are always read in record mode
  } else {
    return SQL_NO_DATA;
  }

  char *owned = nullptr;
  int32_t msg_native = 0;
  // Popping consumes the message, so repeated calls walk through the list; record mode copies the
  // text and leaves the list alone. Either way owned is a heap string that is freed below.
  if (mode == ERRREC_POP) {
    owned = ErrMsgPop(list, &msg_native);
  } else {
    const char *t = ErrMsgGetNth(*list, rec_no, &msg_native);
    if (t) owned = strdup(t);
    if (t && !owned) {
      // No memory for the copy: the buffer stays unwritten.
      if (native) *native = msg_native;
      return SQL_SUCCESS_WITH_INFO;
    }
  }
  // Read before the reset, so that a pop on an empty list can still report the code once. A pop
  // that finds a message clears the word as well, and the code is then not reported afterwards.
  const int32_t code = *error_word;
  if (mode == ERRREC_POP) *error_word = 0;

  if (owned) {
    const char *start;
    char state[6];
    bool odbc3 = false;
    int32_t len = SplitMessageText(owned, &start, state, &odbc3);
    std::string msg = "[Brantlow][ODBC]";
    msg.append(start, size_t(len));
    int16_t rc = put_text(msg, text, buflen);
    if (rc == SQL_SUCCESS_WITH_INFO) TraceLog("returning SUCCESS_WITH_INFO");
    if (native) *native = msg_native;
    if (sqlstate) {
      std::memcpy(sqlstate, state, 6);
      // A state from the second marker is already in ODBC 3 form and must not be mapped again.
      if (version == 3 && !odbc3) MapSqlStateV3(sqlstate);
    }
    // This is the full length even when put_text cut the message, which lets the caller size a
    // larger buffer.
    if (textlen) *textlen = int32_t(msg.size());
    TraceLog("Returning %s", msg.c_str());
    std::free(owned);
    return rc;
  }

  // Reached only when no message was found. A code without a table row gets S1000, which a version
  // 3 environment sees as HY000.
  if (code != 0) {
    const ErrorCodeEntry *e = ErrorCodeLookup(code);
    char state[6];
    std::string body;
    if (e) {
      std::memcpy(state, e->sqlstate, 6);
      body = e->text;
    } else {
      std::memcpy(state, "S1000", 6);
      char tmp[120];
      snprintf(tmp, sizeof tmp, "Undefined errorcode (%d).\nPlease install a newer client.",
               int(code));
      body = tmp;
    }
    std::string msg = "[Brantlow][ODBC][Driver]" + body;
    TraceLog("returning %s", msg.c_str());
    if (native) *native = 0;
    if (sqlstate) {
      std::memcpy(sqlstate, state, 6);
      if (version == 3) MapSqlStateV3(sqlstate);
    }
    if (textlen) *textlen = int32_t(msg.size());
    return put_text(msg, text, buflen);
  }

  if (text && buflen > 0) text[0] = '\0';
  if (sqlstate) std::memcpy(sqlstate, "00000", 6);
  if (native) *native = 0;
  TraceLog("returning NO_DATA_FOUND");
  return SQL_NO_DATA;
}
