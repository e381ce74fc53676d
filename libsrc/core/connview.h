// What the XA switch sees of a connection it opened through the ODBC entry
// points, without the core's handle objects: the operation table its calls
// go down, the agent's connection and whether the agent takes part in
// distributed transactions.
#pragma once

#include <sql.h>

#include "drv_mys/drv_optable.h"

struct ConnAgentView {
  const DRV_OpTableRef *optable;  // the connection's table, valid while the handle lives
  DRV_Handle agent_conn;          // the agent's connection
  bool has_dtc;                   // the agent takes part in distributed transactions
};

// Fills *view for an application's connection handle: true, or false with
// *view cleared when the handle names no connection.
bool ConnAgentOf(SQLHDBC hdbc, ConnAgentView *view);
