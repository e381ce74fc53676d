// The guard of the statements the library generates to change one row (a
// positioned or bulk UPDATE or DELETE that names its row by the key values
// the cursor holds): each runs inside a transaction of its own, or after a
// savepoint of the application's transaction, and what it did is rolled
// back when it reached more than one row. Key values that no longer name
// one row (a table re-keyed behind an open cursor) then change nothing,
// and the application's own work in its transaction stays as it was.
#pragma once

#include <cstdint>

#include "drv_mys/drv_optable.h"

struct ScsRequest;

// The savepoint the guard sets in the application's transaction.
constexpr const char *kScsRowGuardSavepoint = "kor_one_row";

// Runs the statement prepared on agent request `req` (its parameters and
// their descriptions already sent) on the connection of `scs`, guarded:
// with autocommit on and no transaction open on the server, between START
// TRANSACTION and COMMIT (ROLLBACK when it is undone); else after SAVEPOINT,
// undone by ROLLBACK TO SAVEPOINT. *rows receives the rows it reached (-1
// when it failed). 0 when it reached one row or none (kept); E_CURSOR_CONFLICT
// when it reached more, every change undone; else the failure of the
// statement or of the statements around it, whose messages are then the
// request's (nothing is kept, unless only the undo failed).
int32_t SCS_ExecuteOneRow(ScsRequest *scs, DRV_Handle req, int32_t *rows);
