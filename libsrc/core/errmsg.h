// Diagnostic messages of the handle objects and the building of ODBC
// diagnostic records from them.
//
// Each handle keeps a list of message texts (oldest first) beside its error
// word (a row of the error-code table). A record is made from the list when
// it has a message, else from the error word.
#pragma once

#include <cstdint>

struct Envr;
struct Conn;
struct Stmt;
struct Descr;
struct DRV_ErrorDetail;

struct ErrMsg {
  ErrMsg *next;
  char *text;  // heap copy owned by the node
  int32_t native;
  // The record's SQL_DIAG_ROW_NUMBER and SQL_DIAG_COLUMN_NUMBER: the row
  // (in the rowset, the operation's arrays or the parameter sets) and the
  // column or parameter it concerns, or the answers SQL_NO_ROW_NUMBER /
  // SQL_NO_COLUMN_NUMBER; 0 when the message does not say (the statement's
  // own answer then holds).
  int64_t row;
  int32_t column;
};

// Appends a copy of the text at the tail. False (nothing appended) when the
// text is null or memory runs out.
bool ErrMsgAppend(ErrMsg **head, const char *text, int32_t native);
// Unlinks the first message and returns its text (the caller frees it with
// free); null for an empty list.
char *ErrMsgPop(ErrMsg **head, int32_t *native);
// The n-th message's text (1-based; n below 2 gives the first), not
// unlinked; null when the list is shorter or empty.
const char *ErrMsgGetNth(ErrMsg *head, int n, int32_t *native);
// The n-th message itself (as ErrMsgGetNth counts), null when none.
const ErrMsg *ErrMsgNth(const ErrMsg *head, int n);
void ErrMsgListFree(ErrMsg **head);
int ErrMsgCount(const ErrMsg *head);
// Appends the texts of an agent error set in order, each with its own
// native code, row and column from details (null: every text with the
// set's native code and nothing said of rows); null texts are skipped.
// Returns the number appended.
int ErrMsgAppendTexts(ErrMsg **head, char *const *texts, uint32_t count, int32_t native,
                      const DRV_ErrorDetail *details = nullptr);

// Number of records a handle offers to SQLGetDiagRec/SQLGetDiagField: the
// number of messages, but 1 for an empty list.
int DiagRecCount(const ErrMsg *head);

// Rewrites a five-character ODBC 2 SQLSTATE in place into its ODBC 3 form.
void MapSqlStateV3(char *sqlstate);

// E_FAILOVER_DONE when a message from `node` on contains "Failover
// completed.", E_FAILOVER_ABORTED for "Failover aborted." (each message is
// tested for the first, then the second), 0 when none does.
int FindFailoverText(const ErrMsg *node);

enum ErrorRecordMode { ERRREC_POP = 1, ERRREC_RECORD = 2 };

// Builds one diagnostic record of the handle (the first non-null of stmt,
// conn, envr, descr). sqlstate: at least 6 bytes or null; text: a buffer of
// buflen bytes or null; textlen receives the message's full length in bytes.
// Returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (text cut) or SQL_NO_DATA.
// The caller refuses negative buffer lengths.
int16_t GetErrorRecord(Envr *envr, Conn *conn, Stmt *stmt, Descr *descr, char *sqlstate,
                       int32_t *native, char *text, int32_t buflen, int32_t *textlen, int mode);

// Splits a message text: skips leading blanks, cuts the text at the last
// "[SQLSTATE:" or "[SQLSTATE3:" marker (case-insensitive) and copies what
// follows the marker (up to "]", at most five characters) into state (6
// bytes), or "S1000" when there is no marker. The second marker carries a
// state that is already an ODBC 3 state (one the server sent): *odbc3 (may
// be null) says which. Returns the length of the text before the marker;
// *start receives where the text begins.
int32_t SplitMessageText(const char *text, const char **start, char state[6],
                         bool *odbc3 = nullptr);
