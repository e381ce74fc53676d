// The agent's parameter describer: replaces the default descriptions of a
// prepared statement's parameter markers with the types of the columns the
// markers stand for, found by probe queries on a temporary request.
#pragma once

#include <cstdint>

struct MysRequest;

// Runs once per preparation, before execution. E_SEQUENCE when the request is not
// prepared; 0 when it has a result already, has no markers or cannot be
// analysed (the defaults stay); otherwise 0 or the failure of the temporary
// request or of a probe (descriptions then partly updated, not marked).
int32_t mys_describe_params(MysRequest *req);
