// The affected-row count of a statement's last execution.
#pragma once

#include <sql.h>

#include <cstdint>

struct Stmt;

// Asks the agent for the rows the statement's last execution affected.
// 0 after storing the count (when out is given), else the agent's error code.
int32_t StmtGetRowCount(Stmt *stmt, SQLLEN *out);
