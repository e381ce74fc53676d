// What a change through the cursor left: the cursor compares the next
// change of a row made without a fetch with it (under concurrency by values
// the values of the compared columns, under row versions the row's
// version), and the one protocol every change runs around its rows'
// statements to learn it (SQLSetPos, SQLBulkOperations by bookmark, UPDATE
// and DELETE ... WHERE CURRENT OF).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drv_mys/drv_optable.h"
#include "scrs/rowset_keys.h"

struct Dataset;
struct ScsRequest;
struct ScsConcRows;
class ScsRowGuard;

// How the cursor learns what its own change of a row left, which its next
// change of the row made without a fetch compares with (under concurrency
// by values the values of the compared columns, under row versions the
// row's version): the row read again where nobody else can have changed it
// since the change, else nothing the change left is taken for the row's.
enum class ScsKeepChanged : uint8_t {
  // Nothing is kept of the row (a deletion; no value compared, no version).
  kNothing,
  // The rows are read after the call's changes, inside the application's
  // transaction, which holds their locks.
  kRead,
  // Under autocommit the call's changes and the reading of them after the
  // last run in a transaction of the call's own (SCS_BeginOwnTransaction),
  // committed when the call ends.
  kReadInOwnTransaction,
  // The table's engine has no transactions (MyISAM, Aria, MEMORY), or is
  // not known (a view, a server without the engines list): another
  // connection may change the row between the change and any reading of
  // it. Each row is read back by its key right after its change, and what
  // was read is taken for what the change left only where every column the
  // change wrote holds the value it wrote, as the column stores it
  // (scs_p_KeepWritten); else the row keeps nothing (its next change is a
  // conflict until the application reads it again).
  kReadBack,
};
// How the changes (`del`: deletions) of the call to come are kept (*out).
// 0, or the failure of the question about the table's engine when the
// connection went with it (its messages then `req`'s).
int32_t scs_p_HowChangesAreKept(ScsRequest *scs, bool del, DRV_Handle req, ScsKeepChanged *out);
// After the rows `rows` of rk were updated through the cursor (named by
// bookmark: bookmarks[q] of key row q; else rowset rows): their values and
// versions as read now (`forget`: none) are the ones the cursor compares
// with next, by bookmark and in its rowset's values. Those rows alone are
// read, by their keys, in one statement. 0, or the failure of the reading
// or of the versions' store.
int32_t scs_p_KeepChanged(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                          const std::vector<int32_t> &rows, bool forget);

// What an UPDATE through the cursor wrote to one row: each value (cell
// `cell` of row `row` of `values`, in the form data exchange made of the
// application's buffer or of the statement's text) and the result column
// of the cursor (0-based) its column is read in. `complete` false: the
// change wrote something else besides that cannot be told from the row
// read back (an expression, a column the cursor does not read).
struct ScsWritten {
  struct Value {
    const Dataset *values;
    int32_t row;
    uint16_t cell;
    uint16_t column;
  };
  std::vector<Value> values;
  bool complete = true;
};
// After rows of rk were updated through the cursor (each row q named by
// bookmark: bookmarks[q]; else a rowset row; what it wrote beside it) where
// nothing keeps another connection out of them between the change and a
// reading (ScsKeepChanged::kReadBack): reads the rows back by their keys in
// one statement after the call's changes (scs_p_ReadRowsBack) and takes
// each for what its change left only when every value written is
// held exactly as its column stores it (SCS_HoldsWritten: another
// connection's change of such a column in between, letter case or
// trailing blanks alone included, is not taken for the cursor's own). The
// row is then held, at its next change without a fetch, to the values read
// for the columns the change wrote and, for every other column, to the
// value it held when the change ran (`before`: the compared values the
// change's condition held row q to; `rows_before`, under row versions: the
// rows as the versions' check read them, row q that of key row q): a
// change another connection made to a column the change did not write,
// even between the change and the reading, is a conflict at the next
// change, which therefore never overwrites it (so is a value the server
// set itself, ON UPDATE CURRENT_TIMESTAMP: the application reads the row
// again). What is left is a change another connection makes between the
// change and the reading (back to back on one connection) to a column the
// change wrote, of a value the column stores exactly as the cursor's: taken
// for the cursor's own, and nothing is lost by it. A row whose values are
// not held, or that is not found, keeps nothing (its next change is a
// conflict until it is read again). 0, or the failure of the versions'
// store (a failure of the reading is no failure of the change's).
struct ScsWrittenRow {
  int32_t q;
  ScsWritten written;
};
int32_t scs_p_KeepWritten(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks,
                          const std::vector<ScsWrittenRow> &rows, const ScsConcRows &before,
                          const Dataset *rows_before);

// What one call's changes (SQLSetPos, SQLBulkOperations by bookmark, a
// positioned UPDATE or DELETE) do around their rows' statements so that the
// cursor learns what they left, which the next change of a row made
// without a fetch compares with: chosen once, before the first row is sent
// (scs_p_HowChangesAreKept), then the same for every row.
// - In the application's transaction the rows changed are read again after
//   the last, in one statement, by their keys alone (their locks are held).
// - Under autocommit on a table that undoes a change the call's rows run in
//   one transaction of the call's own, begun before the first row's
//   statement; the rows changed are read again in it after the last, by
//   their keys alone, and it is committed then. A failure that ends that
//   transaction (a deadlock, the reading or the COMMIT failing) takes every
//   row the call changed: none is reported changed that is not stored.
// - On a table without transactions (or not known) the rows changed are
//   read back after the last, in one statement, and each is held to what
//   its change wrote (scs_p_KeepWritten).
// No row is read that the call did not change: a reading of another (a
// locking one at SERIALIZABLE) would wait for another connection's lock on
// a row the call never touched.
class ScsChangeRun {
 public:
  ScsChangeRun(ScsRequest *scs, const ScsRowsetKeys &rk, const int32_t *bookmarks, bool del)
      : scs_(scs), rk_(rk), bookmarks_(bookmarks), del_(del) {}
  ScsChangeRun(const ScsChangeRun &) = delete;
  ScsChangeRun &operator=(const ScsChangeRun &) = delete;
  ~ScsChangeRun();

  // Before the first row's statement is sent on `req` (asked once; the
  // call's guard, when it has one, learns of the call's transaction): 0,
  // or the failure that sends no row (its messages `req`'s).
  int32_t Begin(DRV_Handle req, ScsRowGuard *guard);
  ScsKeepChanged keep() const { return keep_; }
  // Row q was changed; `written`: what an update of it wrote (asked for
  // where rows are read back: keep() kReadBack).
  void Changed(int32_t q, ScsWritten written = {}) {
    changed_.push_back(q);
    if (keep_ == ScsKeepChanged::kReadBack) written_.push_back({q, std::move(written)});
  }
  // The rows are done (`ended`: a failure ended the call, or the only row's
  // statement failed; `lost`: the connection is gone): what they left is
  // kept, the call's transaction ends. `before`, `rows_before`: the compared values and rows the
  // changes held their rows to (scs_p_KeepWritten). 0; or the failure that
  // took the call's changes with its transaction (*gone; its messages
  // `req`'s), or of the versions' store (the changes stay).
  int32_t End(DRV_Handle req, bool ended, bool lost, const ScsConcRows &before,
              const Dataset *rows_before, bool *gone);

 private:
  ScsRequest *scs_;
  ScsRowsetKeys rk_;
  const int32_t *bookmarks_;
  bool del_;
  bool begun_ = false, open_ = false;
  ScsKeepChanged keep_ = ScsKeepChanged::kNothing;
  std::vector<int32_t> changed_;
  std::vector<ScsWrittenRow> written_;
};
