// The record the core's connection open hands to DRV_Connect (and that the
// cursor library copies for its auxiliary connections).
#pragma once

#include <cstdint>

struct DRV_ConnectParams {
  const char *host;     // host, or "host:port"
  const char *options;  // agent option string (ConnUnicodeTag first after a W connect)
  const char *server_type;
  const char *database;     // cn_dbpath
  const char *data_source;  // DSN, or "Default"
  const char *dbopts;       // cn_dbopts: agent switches
  int32_t readonly;         // 1 for a read-only data source
  const char *user;         // never null
  const char *password;     // never null
  int16_t login_timeout;    // 99 when a login timeout is set, else 0
  const char *further;
  int32_t flag;
  const char *app_name;
};
static_assert(sizeof(DRV_ConnectParams) == 104, "connect record layout");

// The bytes put in front of the agent option string after a W connect.
extern const char ConnUnicodeTag[4];
