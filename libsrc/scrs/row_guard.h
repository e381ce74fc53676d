// The guard of the statements the library generates to change rows of a
// cursor's table by the key values the cursor holds (SQLSetPos,
// SQLBulkOperations, UPDATE and DELETE ... WHERE CURRENT OF), and of the
// transaction the rows of one call run in.
//
// One row: a generated UPDATE or DELETE never changes more than one row,
// whatever the table's engine is when it runs (another connection may have
// made it MyISAM or MEMORY behind an open cursor, dropped its key and
// added a row like the cursor's; a temporary table of the same name may
// hide it). The statement counts the rows its key names, locking them for
// the change as it reads them, and runs only when that is exactly one,
// bounded to one row:
//
//   UPDATE t SET c = ? WHERE k = ? AND HEX(v) = ? AND (SELECT COUNT(*) FROM
//     (SELECT 1 FROM t WHERE k = ? LIMIT 2 FOR UPDATE) AS kordrv_rows) = 1 LIMIT 1
//
// The key names no fewer rows than the whole condition (the values compared
// under concurrency by values), so every value the condition compares is
// computed once. Where the key names several rows and the whole condition
// one (a unique index dropped behind the cursor, a row added that differs
// from the cursor's in a compared value alone, or in the letter case of a
// text key), the change is sent again counting the rows of the whole
// condition.
//
// The count and the change are one statement (an engine that locks tables
// holds the lock for both, InnoDB counts with exclusive locks on the rows
// it reads), so nothing has to be undone on any engine, and the engine need
// not be known. The count's locks are those the change takes: two changes
// of one row, or a change and a plain UPDATE of it, wait for each other as
// two plain UPDATEs do (a count that read under shared locks left both
// changes holding one and waiting to make it exclusive: a deadlock). Key
// values that no longer name one row change nothing; the application's own
// work in its transaction stays as it was. Only a change that reached no
// row is asked about again (SCS_RowsNamed): none named (the row is gone or
// changed since it was read) or several.
//
// The call's transaction: see ScsRowGuard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drv_mys/drv_optable.h"

struct Dataset;
struct ScsRequest;

// The savepoint the guard sets in the application's transaction (and
// releases again): a name no application has a reason to use.
constexpr const char *kScsRowGuardSavepoint = "kordrv one-row guard";
// The server's refusal of a savepoint in a transaction that holds an engine
// without savepoints (Aria): "The storage engine for the table doesn't
// support SAVEPOINT".
constexpr int32_t kNoSavepoints = 1178;

// What bounds a generated UPDATE or DELETE of one row of `table` to that
// row, put after its condition: the count of the rows `where` (" WHERE ..."
// with its markers: the key's condition, or the change's whole condition)
// names, read under the change's exclusive locks, and LIMIT 1.
std::string SCS_OneRowBound(const std::string &table, const std::string &where);

// After a change of one row of `table` under `where` reached no row: how
// many rows the condition names now (0, 1, or 2 for two or more), read on
// the connection's request for the guard's statements with the condition's
// parameters (taken over) and their descriptions. 0, or the failure of the
// read, whose messages are then those of the request `req` the change ran
// on.
int32_t SCS_RowsNamed(ScsRequest *scs, DRV_Handle req, const std::string &table,
                      const std::string &where, Dataset *params,
                      const std::vector<DRV_ParamInfo> &info, int32_t *named);

// Whether each statement on the connection is a transaction of its own
// (*alone: autocommit, and no transaction open); false when the connection
// cannot tell.
bool SCS_StatementsCommitAlone(DRV_Handle conn, bool *alone);

// A transaction of a change's own under autocommit: a change of a row
// whose values the cursor reads again afterwards (to compare its next
// change with what it left) runs with that reading inside a transaction of
// its own, so that no other connection can change the row between the two
// (its change waits for the row's lock until the COMMIT). Both run on the
// connection's request for the guard's statements. 0, or the failure of
// START TRANSACTION (its messages then `req`'s).
int32_t SCS_BeginOwnTransaction(ScsRequest *scs, DRV_Handle req);
// Commits it (a failure of the row may have ended it already: the COMMIT
// then commits nothing; after a lost connection, `lost` or said by the
// messages of `req`, nothing is sent): 0, or the failure of the COMMIT (the
// change then went with it; its messages `req`'s).
int32_t SCS_EndOwnTransaction(ScsRequest *scs, DRV_Handle req, bool lost);
// Rolls it back instead (what it changed is undone; as SCS_EndOwnTransaction
// after a lost connection): 0, or the failure of the ROLLBACK.
int32_t SCS_RollbackOwnTransaction(ScsRequest *scs, DRV_Handle req, bool lost);
// Whether a transaction is open on the connection now, as the server
// reports it with a statement that touches nothing (after a failure, whose
// reply carries no transaction state); false when it cannot tell.
bool SCS_TransactionOpen(ScsRequest *scs);
// Whether the storage engine the cursor's changed table had when its
// definitions were last read (KSD::engine) undoes a change (*undoes), from
// the server's list of the engines that have transactions (asked once per
// connection); false when either is not known (a view, a server without
// the list), *known (when given) false then. 0, or the failure of the
// question when the connection went with it (its messages then `req`'s:
// nothing more may be sent).
int32_t SCS_TableUndoes(ScsRequest *scs, DRV_Handle req, bool *undoes, bool *known = nullptr);

// The transaction the rows of one call (SQLSetPos, SQLBulkOperations) run
// in, and the guard's savepoint in it: this is the one place that sets,
// replaces and releases the savepoint and knows whether it is set.
//
// Under autocommit with no transaction open each row's statement is its own
// transaction: a failure ends that row alone, and the rows committed before
// it stay. Inside the application's transaction (manual commit, or one it
// began) a failure may end the transaction: a deadlock, a lock wait timed
// out on a server that rolls the transaction back then, any failure after
// which the server holds no savepoint of it. Whether it did is what the
// server says, not the failure's number: the rows of a call of several run
// after the guard's savepoint, and after a row fails the savepoint is
// released; a release the server refuses says the transaction is gone
// (a new savepoint is set before the next row otherwise). In a transaction
// that holds an engine without savepoints (Aria), which refuses one, the
// transaction state the server reports after the failure tells. The call then
// ends there: no further row is sent. A lost connection ends the call too,
// in either mode (the server rolls back what the session held): after it
// the guard sends nothing more, since the next command would run in a new
// session behind the application's back.
//
// Whether the rows the call changed before its end went with the
// transaction is the changed table's engine's to say: InnoDB undoes them,
// MyISAM, Aria and MEMORY cannot, and there they stay changed (and are
// reported so). After a lost connection nothing can be asked, so inside the
// application's transaction the guard learns the engine before the first
// row: the engine the cursor's table had when the cursor read its
// definitions (SCS_TableUndoes: nothing is sent but the server's list of
// engines that have transactions, once per connection). Only where that is
// not known (a view; a server without the list, MySQL 5.0, which is not
// asked again either) the table's definition is asked, as the server shows
// it under the name the change uses (a temporary table that hides the table
// is the one shown): one statement more for a call of several rows inside a
// transaction. A definition that names no engine or a question the server
// does not answer leaves the rows as the transaction's, undone, and fails
// nothing: only a lost connection ends the call there. When a row's failure
// ended the transaction (the connection still there) the table's
// definition is asked again, so that an engine altered since the cursor
// read it is the one that says what went.
//
// On a table that cannot undo a change no savepoint is set (none would
// undo anything of it): after a row's failure the transaction state the
// server reports tells whether the failure ended the application's
// transaction, which is only so when one was open before the row's
// statement (the server reports none open while a transaction has touched
// no table with transactions).
class ScsRowGuard {
 public:
  // `many`: the call may send the statements of several rows. A call that
  // sends one row's needs no savepoint, nor the table's engine: nothing of
  // the call comes before or after its row, and a failed statement of one
  // row is undone by the server alone.
  ScsRowGuard(ScsRequest *scs, bool many) : scs_(scs), many_(many) {}
  ScsRowGuard(const ScsRowGuard &) = delete;
  ScsRowGuard &operator=(const ScsRowGuard &) = delete;

  // Before a row's statement is sent: 0, or why it is not: the failure that
  // ended the call (every row after it); E_TXN_STATE when the connection
  // cannot tell whether a transaction is open (rows of several: without a
  // savepoint a failure could not be told from the end of the transaction);
  // the failure of the savepoint, whose messages are then `req`'s (it ends
  // the call).
  int32_t Before(DRV_Handle req);
  // After the statement of a row failed on `req` with `failure`: true when
  // the call ends there (ending() answers the failure).
  bool Failed(DRV_Handle req, int32_t failure);
  // The failure that ended the call; 0 while it goes on.
  int32_t ending() const { return ending_; }
  // Whether what the call changed before its end went with the
  // application's transaction (never under autocommit, nor on a table that
  // cannot undo a change).
  bool undone() const { return undone_; }
  // Whether the connection is gone: nothing more may be sent on it.
  bool lost() const { return lost_; }
  // The call's rows are done: a savepoint left set is released (a failure
  // of the release is not the rows': their changes stay either way).
  void Finish();
  // The call runs its rows in a transaction it began itself under
  // autocommit (on a table that undoes a change): a failure that ends that
  // transaction takes every row the call changed before it, as the
  // application's would. No savepoint is set: the transaction state the
  // server reports after a failure tells whether it is still there.
  void OwnTransaction();
  // The call's changes went with its transaction after its rows were sent
  // (the reading of what they left, or the COMMIT, failed with `failure`).
  void EndCall(int32_t failure) { End(failure, true); }

 private:
  // How the call's rows run: not asked yet; each its own transaction; in
  // the application's.
  enum class Txn { kUnasked, kOwn, kApplication };
  // Files the message of `code` on `req` when no message of the row says
  // why it is not sent.
  static void File(DRV_Handle req, int32_t code);
  // Ends the call with `failure`; `undone`: with the transaction.
  bool End(int32_t failure, bool undone);
  // Runs one of the guard's statements on the connection's request for
  // them; the messages of a failure become those of request `to` (dropped
  // for 0, and when the server refused a savepoint). `rows`: a question
  // whose answer (its first rows) is read into *rows.
  int32_t Run(const std::string &sql, DRV_Handle to, Dataset *rows = nullptr);
  // Learns whether the changed table's engine can undo a change (undoes_):
  // 0, or the failure of a lost connection (its messages then `req`'s);
  // a question the server refuses leaves the answer unknown.
  int32_t LearnUndo(DRV_Handle req);
  // `verb` on the guard's savepoint.
  static std::string Savepoint(const char *verb);

  ScsRequest *scs_;
  bool many_;
  Txn txn_ = Txn::kUnasked;
  bool set_ = false;        // the savepoint is set
  bool savepoints_ = true;  // the server takes one in this transaction
  bool refused_ = false;    // ... the last statement's failure said it does not
  bool lost_ = false;       // the connection is gone: nothing more is sent
  bool undoes_ = true;      // the changed table can undo a change (or it is unknown)
  bool told_ = false;       // ... as the cursor's definitions said it
  bool was_open_ = false;   // a transaction was open before the row's statement
  bool undone_ = false;
  int32_t ending_ = 0;
};
