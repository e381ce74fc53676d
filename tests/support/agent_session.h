// An agent connection to the test server, opened below the driver manager
// and the core (for tests that link the driver's objects).
#pragma once

#include <cstring>
#include <string>

#include "drv_mys/drv_connparams.h"
#include "drv_mys/m-conn.h"
#include "odbc_env.h"

namespace kortest {

// How the connection is made: the connect defaults the connect-string layer
// would leave for it, and more agent switches ("-D", ...).
struct AgentConnect {
  bool no_autocommit = false;
  int prepare_mode = 0;
  std::string switches;
};

// DRV_Connect (or the given table's connect slot) with the test server's
// settings: its result, the handle in *out.
inline int32_t agent_connect(DRV_Handle env, DRV_Handle *out, const AgentConnect &how = {},
                             DRV_FnConnect connect = DRV_Connect) {
  const ServerSettings &s = server();
  std::memset(&mys_connect_defaults, 0, sizeof mys_connect_defaults);
  mys_connect_defaults.no_autocommit = how.no_autocommit;
  mys_connect_defaults.prepare_mode = how.prepare_mode;
  const std::string opts = " -H " + s.host + " -P " + s.port + " " + how.switches;
  DRV_ConnectParams p;
  std::memset(&p, 0, sizeof p);
  p.host = "";
  p.database = s.database.c_str();
  p.dbopts = opts.c_str();
  p.user = s.user.c_str();
  p.password = s.password.c_str();
  p.data_source = "Default";
  return connect(env, &p, out);
}

}  // namespace kortest
