// The guard of the statements the library generates to change one row (a
// positioned or bulk UPDATE or DELETE that names its row by the key values
// the cursor holds): such a statement never changes more than one row.
//
// On a table that can undo a change (its engine has transactions) the
// statement runs inside a transaction of its own, or after a savepoint of
// the application's transaction, and what it did is rolled back when it
// reached more than one row. On a table that cannot (MyISAM, MEMORY, Aria,
// or a table whose engine the server does not tell), the rows its
// condition names are counted first, and only a condition that names
// exactly one row is run, bounded to one row (LIMIT 1). Key values that no
// longer name one row (a table re-keyed behind an open cursor) then change
// nothing, and the application's own work in its transaction stays as it
// was.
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

// Whether the engine of the table the cursor changes (its first table) can
// undo a change (*undo), as the server tells: the engine its definition
// names as the execution read it (KSD::engine) and whether the server's
// engines list gives that engine transactions; false when the definition
// names none (a view) or could not be read. The engines list is asked on
// the first auxiliary request (the statement prepared there is gone
// afterwards) once per engine and connection: an engine keeps its nature
// within a session. 0, or the failure of the server's answer, whose
// messages stay on the first auxiliary request: the rows to change fail
// with it (a lost connection is not made again behind the application's
// back).
int32_t SCS_TableCanUndo(ScsRequest *scs, bool *undo);
// Forgets the cursor's answer (a new execution decides again, from its own
// reading of the definition).
void SCS_ForgetTableUndo(ScsRequest *scs);
// The answer as the cursor keeps it (ScsCursorCtx::table_undo).
enum : int32_t { SCS_UNDO_UNASKED = 0, SCS_UNDO_YES = 1, SCS_UNDO_NO = 2 };

// The check a change of one row on a table that cannot undo it runs first:
// a SELECT that reads at most two rows under the change's condition, with
// the condition's parameters (copied for the call) and their descriptions.
struct ScsRowCheck {
  std::string text;
  const Dataset *params;
  const std::vector<DRV_ParamInfo> *info;
};
// The check of a change of `table` under `where` (" WHERE ..." with its
// markers).
std::string SCS_RowCheckText(const std::string &table, const std::string &where);

// Runs the statement prepared on agent request `req` (its parameters and
// their descriptions already sent) on the connection of `scs`, guarded.
// Without `check` (a table that can undo): with autocommit on and no
// transaction open on the server, between START TRANSACTION and COMMIT
// (ROLLBACK when it is undone, and after a COMMIT that failed); else after
// the guard's savepoint, undone by ROLLBACK TO SAVEPOINT, released after.
// When the autocommit mode or whether a transaction is open cannot be
// read, nothing runs (E_TXN_STATE, 25S01): a guess could commit the
// application's work. With `check` (a table that cannot undo; the
// statement prepared with LIMIT 1): the check first, and the statement
// only when it found exactly one row.
//
// *rows receives the rows it reached (-1 when it failed). 0 when it
// reached one row or none (kept); E_CURSOR_CONFLICT when it reached more,
// or the check found more: nothing changed; else the failure of the
// statement or of the statements around it, whose messages are then the
// request's (nothing is kept, unless only the undo failed).
//
// With `kept` (a change of several rows in one call): a savepoint after a
// change that stays is left set and *kept says so, since the next row's
// savepoint of the same name replaces it; SCS_ReleaseRowGuard releases it
// once the call's rows are done. *kept is false whenever the guard left
// none.
int32_t SCS_ExecuteOneRow(ScsRequest *scs, DRV_Handle req, int32_t *rows,
                          const ScsRowCheck *check = nullptr, bool *kept = nullptr);
// Releases the savepoint SCS_ExecuteOneRow left set (`kept`); a failure of
// the release is not the rows' (their changes stay either way).
void SCS_ReleaseRowGuard(ScsRequest *scs);
