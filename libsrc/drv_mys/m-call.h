// Procedure calls with output parameters: a {call} or {?=call} whose
// routine has OUT or INOUT parameters (or a function's value) runs as
// "SET @BRW_PARAMn = value" for each INOUT parameter, then the CALL (or
// SELECT of the function) with session variables in the output places,
// then "SELECT @BRW_PARAMn, ..." once the routine's own result sets have
// been read; those values are handed to data exchange by a block fetch of
// zero rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MysRequest;
struct Dataset;

struct MysCallPlan;
void mys_call_free(MysCallPlan *plan);

// Rewrites the prepared {call} of the request: looks its routine up by its
// exact name in its database (the current one when the call names none),
// pairs the parameter markers with the routine's parameters by argument
// position and describes each parameter (its ParamKind: in, out or both). A routine the
// server does not know is left to the server's own answer at execution.
// 0, E_PARAM_COUNT for {?=call} of a procedure, E_CONN_BUSY_RESULTS when
// another request holds the row stream, or the catalog's error.
int32_t mys_call_prepare(MysRequest *req);
// Whether some parameter of the rewritten call takes its value from the
// parameter data (an input or input-output one); a call whose parameters
// are all output runs without parameter data.
bool mys_call_takes_values(const MysRequest *req);
// Runs the rewritten call once for each set of the request's parameters,
// in order, up to a failure or a set whose routine opened a result set
// (its results are then the current ones): 0, or an error. An array of
// sets of a call with output values is refused before any set runs.
int32_t mys_call_execute(MysRequest *req);
// Runs the sets after those done once the results of the last one were
// read, up to the next that opens a result set: 0, or an error.
int32_t mys_call_next_sets(MysRequest *req);
// The request's current result ended (no further result follows): reads
// the output values when they are still due. True when it did (the caller
// answers E_OUT_PARAMS so that data exchange fetches them).
bool mys_call_results_done(MysRequest *req);
