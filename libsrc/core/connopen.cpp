// Opening a connection (see connopen.h).
#include "core/connopen.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/objects.h"
#include "core/trace.h"
#include "drv_mys/drv_connparams.h"
#include "drv_mys/drv_optable.h"

namespace {

// Capability bits of DRV_OPT_CAPS and the connection flags they set.
struct CapBit {
  uint32_t bit;
  // A pointer to member, so that one loop can set any of the flags and a new capability needs only
  // a new row.
  int32_t Conn::*flag;
};
const CapBit kCapBits[] = {
    {DRV_CAP_NEEDBIND, &Conn::cn_needbind},
    {DRV_CAP_MORE_RESULTS, &Conn::cn_hasMoreRes},
    {DRV_CAP_PARAM_ARRAYS, &Conn::cn_hasParamOp},
    {DRV_CAP_SCROLL, &Conn::cn_hasScrlCurs},
    {DRV_CAP_DYN_MIXED, &Conn::cn_hasDynMixCurs},
    {DRV_CAP_V2DAE, &Conn::cn_hasV2DAE},
    {DRV_CAP_DEFER_OUT_FETCH, &Conn::cn_spOutDeferFetch},
    {DRV_CAP_EXECUTE2, &Conn::cn_hasExecute2},
    {DRV_CAP_CONV_INFO, &Conn::cn_hasConvInfo},
    {DRV_CAP_DESCRIBE_EX, &Conn::cn_hasDescribeEx},
    {DRV_CAP_NAMED_PARAMS, &Conn::cn_hasNamedParams},
    {DRV_CAP_MAX_LENGTH, &Conn::cn_hasMaxLength},
    {DRV_CAP_DTC, &Conn::cn_hasDTC},
    {DRV_CAP_FAILOVER, &Conn::cn_hasFailover},
};

// The same flags asked one by one when the agent has no capability mask.
struct CapOption {
  uint32_t id;
  int32_t Conn::*flag;
};
const CapOption kCapOptions[] = {
    {DRV_OPT_NEEDBIND, &Conn::cn_needbind},
    {DRV_OPT_MORE_RESULTS, &Conn::cn_hasMoreRes},
    {DRV_OPT_PARAM_ARRAYS, &Conn::cn_hasParamOp},
    {DRV_OPT_SCROLL, &Conn::cn_hasScrlCurs},
    {DRV_OPT_DYN_MIXED, &Conn::cn_hasDynMixCurs},
    {DRV_OPT_HAS_V2DAE, &Conn::cn_hasV2DAE},
    {DRV_OPT_DEFER_OUT_FETCH, &Conn::cn_spOutDeferFetch},
    {DRV_OPT_HAS_EXECUTE2, &Conn::cn_hasExecute2},
};

// Leaves conn->error alone: the code ConnOpen stored beforehand is the one reported.
void fail(Conn *conn, const char *text) {
  if (TraceLevel) TraceLog("ConnOpen: %s", text);
  ConnPushMsg(conn, text, 0);
}

// The value is zeroed before the call, so a caller that ignores a failure does not read an
// uninitialised number. The 4 is the size of the int32_t buffer.
int32_t get_int(const DRV_OpTable *ops, DRV_Handle h, uint32_t id, int32_t *value) {
  uint16_t len = 0;
  *value = 0;
  return AgentCallOr(E_NOT_SUPPORTED, ops, &DRV_OpTable::DRV_GetOption, h, id, value, 4, &len);
}

}  // namespace

// "db1" with "3306" gives "db1:3306", while "33x6", "0" or "70000" gives plain "db1". The port is
// appended as written, not reformatted from the parsed number, and a null host counts as empty.
std::string ConnHostText(const char *host, const char *port) {
  std::string h = host ? host : "";
  if (!port || !*port) return h;
  char *end = nullptr;
  long p = std::strtol(port, &end, 10);
  // A character left after the digits rejects the text. A number too large for long comes back
  // from strtol as its limit and so fails the upper bound as well.
  if (*end || p < 1 || p > 65535) return h;
  // The 1 is the colon: a host of 249 characters with "3306" makes exactly 254 and passes, one of
  // 250 makes 255 and goes without its port.
  if (h.size() + 1 + std::strlen(port) > 254) return h;
  return h + ":" + port;
}

// The caller puts the wanted type into type_table.type first; ConnOpen asks for 1. A failure sets
// it to 0 and is not reported, so the connection stays open without a table.
void ConnGetTypeTable(Conn *conn) {
  int32_t rc =
      AgentCall(&conn->optable, &DRV_OpTable::GetOpTable, conn->agent_conn, &conn->type_table);
  if (rc != 0 || !conn->type_table.table) {
    if (TraceLevel) TraceLog("GetOpTable failed for type %d", int(conn->type_table.type));
    conn->type_table.type = 0;
  }
}

// Past the state test, every failure leaves the connection in CONN_ALLOCATED with no agent
// environment, so the caller may open it again. Each early return therefore has to free what was
// allocated before it, since ConnClose skips the agent handles of a connection that never opened.
void ConnOpen(Conn *conn, char mode) {
  if (conn->state != CONN_ALLOCATED) {
    conn->error = E_SEQUENCE;
    return;
  }
  conn->agent_env = 0;
  conn->agent_conn = 0;
  // Set ahead of the first step so that the early returns need not set a code. A failed
  // DRV_Connect replaces it with the agent's own code, and success with 0.
  conn->error = E_CONN_REJECTED;
  if (DRV_InitOpTable(&conn->optable) != 0 || !conn->optable.table) {
    fail(conn, "Unable to initialize driver");
    return;
  }
  const DRV_OpTable *ops = DRV_Ops(&conn->optable);
  // The flag is shared by all connections and is only ever raised here. Testing it first spares
  // later connects a store to memory that other threads read.
  if (!__atomic_load_n(&AgentThreadSafe, __ATOMIC_ACQUIRE) &&
      (conn->optable.type & DRV_OPTABLE_THREAD_SAFE))
    __atomic_store_n(&AgentThreadSafe, 1, __ATOMIC_RELEASE);  // read by other threads' calls

  // Passed by address as two adjacent pointers, so the order of the members matters. The
  // environment is allocated before mode 'W' puts its tag in front of the options below.
  struct {
    const char *options;
    const char *server_type;
  } env_params{conn->agent_options, conn->cn_svtype};
  if (AgentCall(ops, &DRV_OpTable::DRV_AllocEnv, &env_params, &conn->agent_env) != 0) {
    conn->agent_env = 0;
    fail(conn, "Unable to allocate server handle");
    return;
  }

  if (mode == 'W') {
    size_t n = conn->agent_options ? std::strlen(conn->agent_options) : 0;
    // Four bytes of tag, the options and the closing zero: 10 characters of options need 15 bytes,
    // with the text at 4 to 13 and the zero at 14. Null options leave just the tag.
    char *tagged = static_cast<char *>(std::malloc(n + 5));
    if (!tagged) {
      fail(conn, "Unable to allocate memory");
      AgentCall(ops, &DRV_OpTable::DRV_FreeEnv, conn->agent_env);
      conn->agent_env = 0;
      return;
    }
    std::memcpy(tagged, ConnUnicodeTag, 4);
    if (n) std::memcpy(tagged + 4, conn->agent_options, n);
    tagged[n + 4] = 0;
    std::free(conn->agent_options);
    conn->agent_options = tagged;
  }

  // A named local, because params.host points into it and it must outlive the DRV_Connect call.
  const std::string host = ConnHostText(conn->cn_dbhost, conn->port_text);
  DRV_ConnectParams params;
  // Members not assigned below are 0. The structure only borrows the connection's strings; dsn,
  // uid and pwd get a substitute when null, while the other texts may go down as null.
  std::memset(&params, 0, sizeof params);
  params.host = host.c_str();
  params.options = conn->agent_options;
  params.server_type = conn->cn_svtype;
  params.database = conn->cn_dbpath;
  params.data_source = conn->dsn ? conn->dsn : "Default";
  params.dbopts = conn->cn_dbopts;
  params.readonly = (conn->flags & CONN_READONLY) ? 1 : 0;
  params.user = conn->uid ? conn->uid : "";
  params.password = conn->pwd ? conn->pwd : "";
  params.login_timeout = conn->login_timeout ? 99 : 0;
  params.further = conn->extra_param;
  params.flag = 0;
  params.app_name = conn->app_name;
  conn->cn_narrowParams = 0;

  int32_t rc =
      AgentCall(ops, &DRV_OpTable::DRV_Connect, conn->agent_env, &params, &conn->agent_conn);
  if (rc != 0) {
    conn->error = rc;
    if (TraceLevel) TraceLog("ConnOpen: %s", "Unable to allocate connection handle");
    // Both agent handles are asked for messages, and this has to happen before the environment is
    // freed.
    ConnGetServerErrors(conn, nullptr);
    ConnGetEnvErrors(conn);
    AgentCall(ops, &DRV_OpTable::DRV_FreeEnv, conn->agent_env);
    conn->agent_env = 0;
    conn->agent_conn = 0;
    return;
  }

  if (mode == 'W') {
    int32_t v = 0;
    if (get_int(ops, conn->agent_conn, DRV_OPT_UNICODE_CLIENT, &v) != 0 && v != 1)
      conn->cn_narrowParams = 1;
  }

  // From here on the open has succeeded: no later step returns an error, and an option the agent
  // refuses only leaves its feature off or its setting forgotten.
  conn->state = CONN_CONNECTED;
  conn->error = 0;
  conn->type_table.type = 1;
  ConnGetTypeTable(conn);

  // Clears all the flags first because kCapOptions covers only some of them: without a capability
  // mask, cn_hasDTC, cn_hasFailover and the others missing from that list stay 0, also when the
  // connection was open before.
  for (const auto &b : kCapBits) conn->*b.flag = 0;
  int32_t caps = 0;
  if (get_int(ops, conn->agent_conn, DRV_OPT_CAPS, &caps) == 0) {
    for (const auto &b : kCapBits) conn->*b.flag = (uint32_t(caps) & b.bit) ? 1 : 0;
    // Autocommit is a bit in conn->flags rather than a field of its own, so the table loop cannot
    // set it. The agent's answer replaces the default from ConnAlloc.
    if (caps & DRV_CAP_AUTOCOMMIT)
      conn->flags |= CONN_AUTOCOMMIT;
    else
      conn->flags = uint16_t(conn->flags & ~CONN_AUTOCOMMIT);
  } else {
    for (const auto &o : kCapOptions) {
      int32_t v = 0;
      conn->*o.flag = (get_int(ops, conn->agent_conn, o.id, &v) == 0 && v != 0) ? 1 : 0;
    }
    int32_t ac = 0;
    // Cleared before asking, so an agent that cannot answer counts as having autocommit off.
    conn->flags = uint16_t(conn->flags & ~CONN_AUTOCOMMIT);
    if (get_int(ops, conn->agent_conn, DRV_OPT_AUTOCOMMIT, &ac) == 0 && ac)
      conn->flags |= CONN_AUTOCOMMIT;
  }
  if (TraceLevel) {
    TraceLog("cn_needbind=%d", int(conn->cn_needbind));
    TraceLog("cn_hasMoreRes=%d", int(conn->cn_hasMoreRes));
    TraceLog("cn_hasParamOp=%d", int(conn->cn_hasParamOp));
    TraceLog("cn_hasScrlCurs=%d", int(conn->cn_hasScrlCurs));
    TraceLog("cn_hasDynMixCurs=%d", int(conn->cn_hasDynMixCurs));
    TraceLog("cn_hasV2DAE=%d", int(conn->cn_hasV2DAE));
    TraceLog("cn_spOutDeferFetch=%d", int(conn->cn_spOutDeferFetch));
    TraceLog("cn_hasExecute2=%d", int(conn->cn_hasExecute2));
    TraceLog("autocommit=%d", (conn->flags & CONN_AUTOCOMMIT) ? 1 : 0);
  }

  if (conn->flags & CONN_WANT_EXECUTE2) {
    int32_t one = 1;
    AgentCall(ops, &DRV_OpTable::DRV_SetOption, conn->agent_conn, DRV_OPT_EXECUTE2, &one);
  }
  // An isolation the application set goes to the session; one the agent
  // refuses is forgotten. Without one, the agent reads the session's level
  // when the application first asks for it, not at every connect.
  if (conn->isolation != 0) {
    int32_t iso = conn->isolation;
    if (AgentCall(ops, &DRV_OpTable::DRV_SetOption, conn->agent_conn, DRV_OPT_TXN_ISOLATION,
                  &iso) != 0)
      conn->isolation = 0;
  }
  int32_t version = conn->envr ? conn->envr->odbc_version : 3;
  AgentCall(ops, &DRV_OpTable::DRV_SetOption, conn->agent_conn, DRV_OPT_ODBC_VERSION, &version);
}
