// SQLDescribeParam and the parameter descriptions behind it.
#pragma once

#include <sql.h>

#include "core/objects.h"

// Description of parameter n (from 1). The first request after a prepare
// and before an execution asks the agent once to describe the markers from
// the columns they stand for; that step never fails the call (the prepared
// defaults stay). Null with E_BAD_PARAM_NUMBER (S1093) for a number out of range.
ColDesc *StmtGetParamDesc(Stmt *stmt, int n);

SQLRETURN API_DescribeParam(Stmt *stmt, SQLUSMALLINT number, SQLSMALLINT *type, SQLULEN *size,
                            SQLSMALLINT *digits, SQLSMALLINT *nullable);
