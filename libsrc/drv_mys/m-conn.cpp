// Agent connections: connect and session set-up, disconnect, session
// restore after a reconnection, transactions, isolation, savepoints and the
// initial SQL file (see m-conn.h).
#include "drv_mys/m-conn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_mys/drv_connparams.h"
#include "drv_mys/m-charset.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-req.h"
#include "drv_mys/m-sql.h"
#include "drv_mys/myint.h"
#include "platform/codepage.h"
#include "util/errcodes.h"
#include "util/strutil.h"
#include "util/ulog.h"
#include "util/utalloc.h"

MysConnectDefaults mys_connect_defaults;

const char ConnUnicodeTag[4] = {'W', 0x7F, 0x01, 0x01};

namespace {

// The initial SQL file is read whole; larger files are refused.
const long kInitSqlMax = 4L * 1024 * 1024;

char *dup_or_null(const char *s) { return s ? s_strdup(s) : nullptr; }

void wipe_free(char *s) {
  if (!s) return;
  // Volatile stores so the wipe is not optimised away before free.
  for (volatile char *p = s; *p; ++p) *p = 0;
  std::free(s);
}

bool parse_number(const char *text, long lo, long hi, long *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Reads the switches of the agent option text: -C name, -D, -F, -H host,
// -O n, -P n, -T. Words that are not switches are skipped (with
// POSIXLY_CORRECT set, reading stops at the first of them); a later switch
// overrides an earlier one.
void read_switches(MysConn *c, const char *text) {
  int argc = 0;
  char **argv = nullptr;
  if (build_argv(text, &argc, &argv) != 0 || !argv) return;
  const bool posixly = std::getenv("POSIXLY_CORRECT") != nullptr;
  for (int i = 0; i < argc && argv[i]; ++i) {
    const char *w = argv[i];
    if (w[0] != '-' || w[1] == 0) {
      if (posixly) break;
      continue;
    }
    if (std::strcmp(w, "--") == 0) break;
    for (const char *p = w + 1; *p; ++p) {
      const char opt = *p;
      const bool takes_arg = opt == 'H' || opt == 'P' || opt == 'C' || opt == 'O';
      const char *arg = nullptr;
      if (takes_arg) {
        if (p[1])
          arg = p + 1;
        else if (i + 1 < argc && argv[i + 1])
          arg = argv[++i];
        if (!arg) {
          ulog_print(ULOG_WARNING, __FILE__, __LINE__, "invalid connect option specified");
          break;
        }
      }
      switch (opt) {
        case 'C':
          std::free(c->client_charset);
          c->client_charset = s_strdup(arg);
          break;
        case 'D': c->cancel_reconnect = 1; break;
        case 'F': c->defaults.cursor_fetch = 1; break;
        case 'H':
          std::free(c->host);
          c->host = s_strdup(arg);
          break;
        case 'O': {
          long v = 0;
          c->defaults.prepare_mode = parse_number(arg, MYS_PREPARE_NONE, MYS_PREPARE_FULL, &v)
                                         ? int32_t(v)
                                         : MYS_PREPARE_NONE;
          break;
        }
        case 'P': {
          long v = 0;
          if (parse_number(arg, 0, 65535, &v))
            c->port = int32_t(v);
          else
            ulog_print(ULOG_WARNING, __FILE__, __LINE__, "invalid connect option specified");
          break;
        }
        case 'T': c->no_transactions = 1; break;
        default:
          ulog_print(ULOG_WARNING, __FILE__, __LINE__, "invalid connect option specified");
          break;
      }
      if (takes_arg) break;  // the argument ends the word
    }
  }
  free_argv(argv);
}

// Sends one statement of the agent's own; 0 or 15. While the connect holds
// its set-up, the first statement waits for the second and both go out
// together.
int32_t send_sql(MysConn *c, const char *sql) {
  if (c->hold_setup) {
    if (!c->held_sql) {
      c->held_sql = sql;  // a string literal
      return 0;
    }
    const char *first = c->held_sql;
    c->held_sql = nullptr;
    c->hold_setup = 0;
    int failed = 0;
    if (io_exec_sql_pair(c->io, first, sql, &failed) == 0) return 0;
    if (failed == 1) c->held_failed = 1;
    return E_GENERAL;
  }
  return io_exec_sql(c->io, sql) == 0 ? 0 : 15;
}

// Sends a held set-up statement that found no partner; 0 or 15.
int32_t send_held_sql(MysConn *c) {
  c->hold_setup = 0;
  const char *sql = c->held_sql;
  c->held_sql = nullptr;
  if (!sql || send_sql(c, sql) == 0) return 0;
  c->held_failed = 1;
  return E_GENERAL;
}

// Clears the stream marks of the connection's requests (mask of bits).
void clear_request_bits(MysConn *c, uint16_t bits) {
  HandleTable *t = &mys_req_table;
  htab_lock(t);
  for (uint16_t i = 0; i < t->capacity && t->slots; ++i) {
    if (!t->slots[i].tag || !t->slots[i].object) continue;
    MysRequestHead *r = static_cast<MysRequestHead *>(t->slots[i].object);
    if (r->conn == c) r->flags = uint16_t(r->flags & ~bits);
  }
  htab_unlock(t);
}

#ifndef UNICODE
// The converter-style name of the platform's ANSI code page, null when the
// name table has nothing for it.
const char *ansi_codepage_name() {
  switch (GetACP()) {
    case CP_UTF8: return "UTF-8";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28603: return "ISO-8859-13";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1257: return "CP1257";
    case 850: return "CP850";
    case 852: return "CP852";
    case 866: return "CP866";
    case 20866: return "KOI8-R";
    case 932: return "SJIS";
    case 936: return "GBK";
    case 950: return "BIG5";
    case 20127: return "US-ASCII";
    default: return nullptr;
  }
}
#endif

// Logs a failed "set names"; on connect (report set) the text also follows
// the server's reason on the connection's messages, which become the
// connect's diagnostics. A connection lost on the way has its own report,
// and the lost connection is the reason: nothing is added then.
void charset_failed(MysConn *c, const char *text, bool report) {
  ulog_print(ULOG_ERROR, __FILE__, __LINE__, "%s", text);
  if (report && (c->io->flags & IOF_CONNECTED))
    err_list_append(&c->errors, err_node_new(text, 0, "S1000"));
}

// Character set of the session after connect or reconnect. fail: report a
// failure (connect) or only log it (restore). 0 or 15.
int32_t apply_charset(MysConn *c, bool fail) {
  if (c->unicode_client) {
    if (mys_set_names(c, "utf8") != 0) {
      if (c->held_failed) return E_GENERAL;  // the autocommit statement before it
      charset_failed(c, "Can't set UTF8 charset for DBMS connection.", fail);
      return fail ? E_GENERAL : 0;
    }
    c->io->unicode = 1;
    return 0;
  }
  if (!c->client_charset) return 0;
  if (mys_set_names(c, c->client_charset) != 0) {
    if (c->held_failed) return E_GENERAL;  // the autocommit statement before it
    char text[160];
    std::snprintf(text, sizeof text, "Can't set '%.100s' charset for DBMS connection.",
                  c->client_charset);
    charset_failed(c, text, fail);
    return fail ? E_GENERAL : 0;
  }
  return 0;
}

// Statement of an isolation mask, null for any other mask.
const char *isolation_sql(int32_t mask) {
  switch (mask) {
    case SQL_TXN_READ_UNCOMMITTED:
      return "set session transaction isolation level read uncommitted";
    case SQL_TXN_READ_COMMITTED: return "set session transaction isolation level read committed";
    case SQL_TXN_REPEATABLE_READ: return "set session transaction isolation level repeatable read";
    case SQL_TXN_SERIALIZABLE: return "set session transaction isolation level serializable";
    default: return nullptr;
  }
}

}  // namespace

// Hands the messages of a connection that could not be set up to its
// environment, where the core reads the diagnostics of a failed connect.
static void move_errors_to_env(MysConn *c, MysEnv *env) {
  mys_env_mutex_enter();
  ErrNode *n = c->errors.head;
  c->errors.head = nullptr;
  while (n) {
    ErrNode *next = n->next;
    n->next = nullptr;
    err_list_append(&env->errors, n);
    n = next;
  }
  mys_env_mutex_leave();
}

MysConn *mys_conn_lookup(DRV_Handle handle) {
  return static_cast<MysConn *>(htab_lookup(&mys_conn_table, handle));
}

uint32_t mys_conn_server_id(const MysConn *c) { return c && c->io ? c->io->thread_id : 0; }

void mys_conn_free(MysConn *c) {
  if (!c) return;
  err_list_clear(&c->errors);
  if (c->io) {
    io_quit(c->io);
    io_conn_free(c->io);
  }
  std::free(c->host);
  std::free(c->database);
  std::free(c->user);
  wipe_free(c->password);
  std::free(c->client_charset);
  std::free(c->defaults.initsql);
  std::free(c->defaults.dbms_name);
  std::free(c->xids);
  std::free(c);
}

int32_t DRV_Connect(DRV_Handle env_handle, const DRV_ConnectParams *params, DRV_Handle *out) {
  MysEnv *env = static_cast<MysEnv *>(htab_lookup(&mys_env_table, env_handle));
  if (!env || !params || !out) return E_INVALID_ARG;
  *out = 0;
  MysConn *c = static_cast<MysConn *>(std::calloc(1, sizeof(MysConn)));
  if (!c) return E_NO_MEMORY;

  c->defaults = mys_connect_defaults;
  mys_connect_defaults.initsql = nullptr;
  mys_connect_defaults.dbms_name = nullptr;
#ifdef UNICODE
  if (params->options && std::strlen(params->options) > 3 &&
      std::memcmp(params->options, ConnUnicodeTag, 4) == 0)
    c->unicode_client = 1;
#endif
  c->odbc_version = 2;
  c->user = dup_or_null(params->user);
  c->database = dup_or_null(params->database);
  c->password = dup_or_null(params->password);
  c->readonly_ds = params->readonly ? 1 : 0;
  c->readonly_access = c->readonly_ds;
  if (params->dbopts && *params->dbopts) read_switches(c, params->dbopts);

  c->io = io_conn_new(nullptr);
  if (!c->io) {
    mys_conn_free(c);
    return E_NO_MEMORY;
  }
  io_set_owner(c->io, &env->errors);
  // The user and database names are UTF-8 in the Unicode build and in an
  // ANSI build whose code page is UTF-8: the login says so (utf8, 33), or
  // the server would read their bytes as latin1.
#ifdef UNICODE
  io_set_login_charset(c->io, 33);
#else
  if (GetACP() == CP_UTF8) io_set_login_charset(c->io, 33);
#endif
  if (io_connect(c->io, c->host, uint16_t(c->port), c->database, c->user, c->password) != 0) {
    mys_conn_free(c);
    return E_CONN_REJECTED;
  }
  io_set_owner(c->io, &c->errors);

  // Autocommit as the connect defaults ask, whatever the flag says now. The
  // statement is held and goes out with "set names" below (one round trip
  // for both); a session not in the mode the application asked for (most
  // likely the connection was lost) fails the connect with the reason.
  c->autocommit = c->defaults.no_autocommit ? 1 : 0;
  c->hold_setup = 1;
  if (!c->no_transactions)
    mys_txn_control(c, c->defaults.no_autocommit ? MYS_TXN_AUTOCOMMIT_OFF : MYS_TXN_AUTOCOMMIT_ON);
  if (c->readonly_ds) c->autocommit = 0;  // nothing was sent
  // A data source without transactions commits every statement: it is in
  // autocommit mode whatever the connect defaults ask (nothing is sent).
  if (c->no_transactions) c->autocommit = 1;
  if (!c->held_sql) c->hold_setup = 0;

  c->agent_collects_dae = 0;
  c->env = env;
  uint32_t h = 0;
  if (htab_alloc(&mys_conn_table, &h, c) != 0) {
    mys_conn_free(c);
    return E_NO_MEMORY;
  }
  *out = h;
  c->handle = h;
  io_set_handle(c->io, h);
  io_set_cancel_reconnect(c->io, uint32_t(c->cancel_reconnect));
  c->isolation = MYS_ISOLATION_UNKNOWN;

  int32_t rc = 0;
  if (c->io->version < 5000000) {
    mys_env_mutex_enter();
    err_list_add_text(&env->errors, "Can connect only to MySQL server version 5.x.x ", E_GENERAL);
    mys_env_mutex_leave();
    rc = E_GENERAL;
  } else if (!c->unicode_client && c->client_charset) {
    const char *name = mys_iconv_to_charset(c->client_charset);
    if (!name) {
      // The reason goes to the application as the connect's diagnostic.
      char text[160];
      std::snprintf(text, sizeof text, "Unsupported encoding [%.100s].", c->client_charset);
      ulog_print(ULOG_ERROR, __FILE__, __LINE__, "%s", text);
      err_list_add_text(&c->errors, text, E_GENERAL);
      rc = E_GENERAL;
    } else {
      std::free(c->client_charset);
      c->client_charset = s_strdup(name);
      rc = apply_charset(c, true);
    }
  } else if (!c->unicode_client) {
#ifndef UNICODE
    // Narrow text of this build is in the platform's ANSI code page: the
    // session must use the matching character set, or every non-ASCII
    // character would be stored converted from latin1.
    const char *acp = ansi_codepage_name();
    const char *name = acp ? mys_iconv_to_charset(acp) : nullptr;
    if (name) {
      c->client_charset = s_strdup(name);
      rc = apply_charset(c, true);
    }
#endif
  } else {
    rc = apply_charset(c, true);
  }
  // Held autocommit statement without a "set names" to go with it.
  if (c->held_sql && send_held_sql(c) != 0) rc = E_GENERAL;
  c->hold_setup = 0;
  if (rc) {
    move_errors_to_env(c, env);
    htab_free(&mys_conn_table, h);
    *out = 0;
    mys_conn_free(c);
    return E_GENERAL;
  }

  c->server_prepare = c->io->version >= 5000003;
  c->quoted_identifiers = c->io->version >= 3023006;
  c->ansi_quotes = (c->sql_mode_flags & 4) ? 1 : 0;
  std::strcpy(c->quote, "`");
  if (c->defaults.initsql) mys_run_initsql(c, c->defaults.initsql);
  return 0;
}

int32_t DRV_Disconnect(DRV_Handle handle) {
  MysConn *c = mys_conn_lookup(handle);
  if (!c) return E_INVALID_ARG;
  mys_txn_control(c, MYS_TXN_ROLLBACK);
  err_list_clear(&c->errors);
  htab_free(&mys_conn_table, handle);
  mys_conn_free(c);
  return 0;
}

int mys_conn_restore(uint32_t handle) {
  MysConn *c = mys_conn_lookup(handle);
  if (!c) return 0;
  // The new session knows neither the old row stream nor the old server
  // statements.
  c->busy = uint16_t(c->busy & ~MYSCONN_BUSY_STREAM);
  mys_req_session_ended(c);
  // Work of manual-commit mode that the old session had not committed was
  // rolled back with it: the commit that would end that transaction fails.
  if (!c->autocommit && c->work_pending) {
    c->txn_lost = 1;
    c->work_pending = 0;
  }
  // An XA branch does not survive its session: a new session would run the
  // application's statements outside the global transaction (and with the
  // server's autocommit), so a connection that is XA-open fails instead.
  if (mys_conn_xa_open(c)) return 0;
  // A session that could not be given the old one's character set,
  // autocommit mode or isolation level must not run the application's
  // command: report the failure, and the reconnect fails.
  if (apply_charset(c, true) != 0) return 0;
  if (!c->readonly_ds && !c->no_transactions &&
      send_sql(c, c->autocommit ? "set autocommit=1" : "set autocommit=0") != 0)
    return 0;
  if (c->isolation != MYS_ISOLATION_UNKNOWN) {
    if (const char *sql = isolation_sql(c->isolation))
      if (send_sql(c, sql) != 0) return 0;
  }
  if (c->defaults.initsql) mys_run_initsql(c, c->defaults.initsql);
  return 1;
}

int mys_conn_autocommit(uint32_t handle) {
  MysConn *c = mys_conn_lookup(handle);
  return c ? c->autocommit : 0;
}

int mys_conn_flush(MysConn *c) {
  int rc = 0;
  // io_has_result answers 0 while a row stream is open.
  if (c->io && io_has_result(c->io) == 0) rc = io_cancel_result(c->io);
  c->busy = uint16_t(c->busy & ~MYSCONN_BUSY_STREAM);
  clear_request_bits(c, MYSREQ_RESULT_OPEN);
  return rc;
}

bool mys_conn_plain_backslash(const MysConn *c) {
  return c && c->io && (c->io->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
}

MysLiteralOpts mys_conn_literal_opts(const MysConn *c) {
  MysLiteralOpts o;
  o.unicode_client = c->unicode_client != 0;
  o.mbcs = mys_mbcs_from_name(c->client_charset);
  o.plain_backslash = mys_conn_plain_backslash(c);
  return o;
}

int32_t mys_set_names(MysConn *c, const char *charset) {
  char sql[96];
  // utf8 is the 3-byte form; servers from 5.5.3 on take every character
  // (those outside the Basic Multilingual Plane too) as utf8mb4.
  if (charset && std::strcmp(charset, "utf8") == 0 && c->io->version >= 5005003)
    charset = "utf8mb4";
  // Character-set names are plain identifiers; refuse anything else rather
  // than put it between quotes.
  for (const char *p = charset; p && *p; ++p)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
          *p == '_'))
      return E_GENERAL;
  if (!charset || !*charset) return E_GENERAL;
  std::snprintf(sql, sizeof sql, "set names '%.64s'", charset);
  mys_conn_flush(c);
  return send_sql(c, sql);
}

const char *mys_next_statement(const char *text, std::string *stmt, bool plain_backslash) {
  std::string &cur = *stmt;
  cur.clear();
  const char *p = text;
  while (*p) {
    char ch = *p;
    if (ch == '\'' || ch == '"' || ch == '`') {
      // A quoted text runs to its closing quote; a doubled quote keeps it
      // open, and so does a backslash outside backticks unless the session
      // reads backslashes as ordinary characters (NO_BACKSLASH_ESCAPES).
      cur += *p++;
      while (*p) {
        if (*p == '\\' && ch != '`' && !plain_backslash && p[1]) {
          cur += *p++;
          cur += *p++;
          continue;
        }
        if (*p == ch) {
          cur += *p++;
          if (*p == ch) {
            cur += *p++;
            continue;
          }
          break;
        }
        cur += *p++;
      }
    } else if (ch == '-' && p[1] == '-' &&
               (p[2] == ' ' || p[2] == '\t' || p[2] == '\n' || p[2] == '\r' || p[2] == 0)) {
      while (*p && *p != '\n') ++p;
    } else if (ch == '#') {
      while (*p && *p != '\n') ++p;
    } else if (ch == '/' && p[1] == '*' && p[2] != '!' && !(p[2] == 'M' && p[3] == '!')) {
      // "/*!" and "/*M!" comments are statement text the server runs.
      p += 2;
      while (*p && !(p[0] == '*' && p[1] == '/')) ++p;
      if (*p) p += 2;
      cur += ' ';
    } else if (ch == ';') {
      ++p;
      break;
    } else {
      cur += *p++;
    }
  }
  const size_t b = cur.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) {
    cur.clear();
  } else {
    cur = cur.substr(b, cur.find_last_not_of(" \t\r\n") - b + 1);
  }
  return p;
}

void mys_split_statements(const char *text, void (*emit)(const char *stmt, void *ctx), void *ctx,
                          bool plain_backslash) {
  std::string stmt;
  for (const char *p = text; *p;) {
    p = mys_next_statement(p, &stmt, plain_backslash);
    if (!stmt.empty()) emit(stmt.c_str(), ctx);
  }
}

int mys_run_initsql(MysConn *c, const char *file) {
  const char *path = file_set_extension(file, "sql", 2);
  if (!path) {
    ulog_print(ULOG_ERROR, __FILE__, __LINE__, "unable to read from initial SQL file %s (%s)", file,
               "name too long");
    return -1;
  }
  std::string name = path;
  FILE *f = std::fopen(name.c_str(), "r");
  if (!f) {
    ulog_print(ULOG_ERROR, __FILE__, __LINE__, "unable to read from initial SQL file %s (%m)",
               name.c_str());
    return -1;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    ulog_print(ULOG_ERROR, __FILE__, __LINE__, "stat failed on %s (%m)", name.c_str());
    std::fclose(f);
    return -1;
  }
  if (size > kInitSqlMax) {
    errno = EFBIG;
    ulog_print(ULOG_ERROR, __FILE__, __LINE__, "read error on %s (%m)", name.c_str());
    std::fclose(f);
    return -1;
  }
  char *buf = static_cast<char *>(s_alloc(size_t(size) + 1, 1));
  size_t got = std::fread(buf, 1, size_t(size), f);
  std::fclose(f);
  buf[got] = 0;
  if (got < size_t(size)) {
    ulog_print(ULOG_ERROR, __FILE__, __LINE__, "read error on %s (%m)", name.c_str());
    std::free(buf);
    return -1;
  }
  // The statements run one at a time: the session never accepts several
  // statements in one query. Each is cut from the text under the backslash
  // rule the session has after the statements before it.
  int failed = 0;  // 1 translation, 2 execution
  std::string stmt;
  for (const char *p = buf; *p && !failed;) {
    p = mys_next_statement(p, &stmt, mys_conn_plain_backslash(c));
    if (stmt.empty()) continue;
    MysParsedSql ps;
    std::memset(&ps, 0, sizeof ps);
    if (mys_sql_translate(&ps, stmt.c_str(), mys_mbcs_from_name(c->client_charset), nullptr,
                          mys_conn_plain_backslash(c)) != 0) {
      failed = 1;
      break;
    }
    char *text = mys_sql_text_with_qmarks(&ps);
    mys_sql_free(&ps);
    mys_conn_flush(c);
    int rc = text ? io_exec_sql(c->io, text) : 1;
    std::free(text);
    if (rc != 0) {
      failed = 2;
      break;
    }
    for (int n = 0; n < 1000 && io_has_result(c->io) == 0; ++n) io_cancel_result(c->io);
  }
  std::free(buf);
  if (failed) {
    if (failed == 1)
      ulog_print(ULOG_ERROR, __FILE__, __LINE__, "preparation of %s failed", name.c_str());
    else
      ulog_print(ULOG_ERROR, __FILE__, __LINE__, "execution of %s failed", name.c_str());
    return -1;
  }
  ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "executed %s", name.c_str());
  return 0;
}

// Ends a transaction whose session was lost, and with it the report of the
// loss: the call after this one finds an ordinary connection. What the
// application did after the reconnection belongs to the same transaction as
// far as it knows, so it is rolled back too. A rollback succeeds (the
// server rolled the old session's work back); a commit fails with 08S01,
// and so does turning autocommit on, which would commit: the mode stays as
// it was, and the next request to turn it on succeeds.
static int32_t end_lost_transaction(MysConn *c, int op) {
  c->txn_lost = 0;
  if (c->work_pending && (c->io->flags & IOF_CONNECTED)) {
    mys_conn_flush(c);
    send_sql(c, "rollback");
  }
  c->work_pending = 0;
  if (op == MYS_TXN_ROLLBACK) {
    err_list_clear(&c->errors);
    return 0;
  }
  err_list_add_text(&c->errors,
                    "the connection to the server was lost during the transaction; the server "
                    "rolled it back and nothing was committed",
                    E_LINK_FAILURE);
  return E_LINK_FAILURE;
}

// A data source without transactions is always in autocommit mode: each
// statement is committed by itself, there is nothing to commit and nothing
// that can be rolled back. Nothing is sent.
static int32_t no_transactions_control(MysConn *c, int op) {
  switch (op) {
    case MYS_TXN_AUTOCOMMIT_OFF:
      err_list_add_text(&c->errors,
                        "the data source has no transactions (NOTRANSACT): autocommit stays on",
                        E_OPTION_CHANGED);
      return E_OPTION_CHANGED;
    case MYS_TXN_ROLLBACK:
      err_list_add_text(&c->errors,
                        "the data source has no transactions (NOTRANSACT): every statement was "
                        "committed by itself and nothing can be rolled back",
                        E_NOT_CAPABLE);
      return E_NOT_CAPABLE;
    default: return 0;
  }
}

int32_t mys_txn_control(MysConn *c, int op) {
  if (mys_conn_xa_open(c)) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "Local txn control disallowed while in global txn.");
    err_list_add(&c->errors, E_TXN_STATE);
    return E_TXN_STATE;
  }
  if (c->no_transactions) return no_transactions_control(c, op);
  if (c->readonly_ds) return 0;
  const bool ends = op == MYS_TXN_AUTOCOMMIT_ON || op == MYS_TXN_COMMIT || op == MYS_TXN_ROLLBACK;
  if (ends) {
    // Work pending in a session that is gone: the server rolled it back.
    if (!c->autocommit && c->work_pending && !(c->io->flags & IOF_CONNECTED)) {
      c->txn_lost = 1;
      c->work_pending = 0;
    }
    if (c->txn_lost && !c->autocommit) return end_lost_transaction(c, op);
  }
  const char *sql = nullptr;
  int32_t mode = c->autocommit;  // the recorded mode once the statement succeeded
  switch (op) {
    case MYS_TXN_AUTOCOMMIT_ON:
      if (c->autocommit) return 0;
      mode = 1;
      sql = "set autocommit=1";
      break;
    case MYS_TXN_AUTOCOMMIT_OFF:
      if (!c->autocommit) return 0;
      mode = 0;
      sql = "set autocommit=0";
      break;
    case MYS_TXN_BEGIN: return 0;
    case MYS_TXN_COMMIT:
    case MYS_TXN_ROLLBACK:
      if (c->autocommit || !c->work_pending) {
        c->work_pending = 0;
        return 0;
      }
      sql = op == MYS_TXN_COMMIT ? "commit" : "rollback";
      break;
    default: return E_GENERAL;
  }
  mys_conn_flush(c);
  int32_t left = 0;
  const bool connected = c->io && (c->io->flags & IOF_CONNECTED);
  int32_t *outer = c->io ? io_mark_work(c->io, &left) : nullptr;
  const int32_t rc = send_sql(c, sql);
  if (c->io) io_mark_work(c->io, outer);
  if (rc != 0) {
    // The session had ended before the statement could leave (the server
    // ended it while the connection was idle): the server rolled back what
    // it held. A transaction with work is lost, and this call is the one
    // that reports it; without work, the mode takes effect in the new
    // session. A connection that was down already (no new session could
    // be opened) fails.
    if (left || c->hold_setup || !connected || (c->io->flags & IOF_CONNECTED)) return E_GENERAL;
    if (!c->autocommit && c->work_pending && ends) {
      c->work_pending = 0;
      return end_lost_transaction(c, op);
    }
    if (op == MYS_TXN_AUTOCOMMIT_ON || op == MYS_TXN_AUTOCOMMIT_OFF) {
      err_list_clear(&c->errors);
      c->autocommit = mode;
      c->work_pending = 0;
      return 0;
    }
    return E_GENERAL;
  }
  c->autocommit = mode;
  // Turning autocommit off leaves a transaction begun by SQL text open (the
  // server's answer says one is): its work is the application's to end.
  // Every other statement here ended the transaction, or there was none.
  c->work_pending =
      op == MYS_TXN_AUTOCOMMIT_OFF && (c->io->server_status & SERVER_STATUS_IN_TRANS) ? 1 : 0;
  return 0;
}

int32_t DRV_Commit(DRV_Handle handle) {
  MysConn *c = mys_conn_lookup(handle);
  return c ? mys_txn_control(c, MYS_TXN_COMMIT) : E_INVALID_ARG;
}

int32_t DRV_Rollback(DRV_Handle handle) {
  MysConn *c = mys_conn_lookup(handle);
  return c ? mys_txn_control(c, MYS_TXN_ROLLBACK) : E_INVALID_ARG;
}

int32_t mys_set_isolation(MysConn *c, int32_t mask) {
  if (mask == c->isolation) return 0;
  const char *sql = isolation_sql(mask);
  if (!sql) return E_NOT_CAPABLE;
  mys_conn_flush(c);
  if (send_sql(c, sql) != 0) return E_GENERAL;
  c->isolation = mask;
  return 0;
}

int32_t DRV_Savepoint(DRV_Handle handle, int32_t op, const char *name) {
  MysConn *c = mys_conn_lookup(handle);
  if (!c) return E_INVALID_ARG;
  if (mys_conn_xa_open(c)) {
    ulog_print(ULOG_DEBUG, __FILE__, __LINE__, "Local txn control disallowed while in global txn.");
    err_list_add(&c->errors, E_TXN_STATE);
    return E_TXN_STATE;
  }
  const char *verb = op == DRV_SAVEPOINT_SET        ? "SAVEPOINT"
                     : op == DRV_SAVEPOINT_ROLLBACK ? "ROLLBACK TO SAVEPOINT"
                     : op == DRV_SAVEPOINT_RELEASE  ? "RELEASE SAVEPOINT"
                                                    : nullptr;
  if (!verb || !name) return E_INVALID_ARG;
  if (c->readonly_access) return E_GENERAL;
  // The name is sent as a quoted identifier, cut to 32 characters.
  std::string ident = "`";
  for (size_t i = 0; name[i] && i < 32; ++i) {
    if (name[i] == '`') ident += '`';
    ident += name[i];
  }
  ident += '`';
  std::string sql = std::string(verb) + " " + ident;
  mys_conn_flush(c);
  return send_sql(c, sql.c_str());
}

int32_t mys_use_database(MysConn *c, const char *name) {
  std::string sql = "USE `";
  for (const char *p = name; *p; ++p) {
    if (*p == '`') sql += '`';
    sql += *p;
  }
  sql += '`';
  mys_conn_flush(c);
  if (send_sql(c, sql.c_str()) != 0) return E_DM_SET_CONNECT_OPTION;
  // The protocol client reconnects to the database made current here.
  std::free(c->io->database);
  c->io->database = s_strdup(name);
  std::free(c->database);
  c->database = s_strdup(name);
  return 0;
}
