// The connect-string and data-source option table (see m-connopt.h).
#include "drv_mys/m-connopt.h"

#include <strings.h>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-connstr.h"
#include "drv_mys/m-glob.h"
#include "drv_mys/m-inst.h"
#include "util/errcodes.h"
#include "util/strutil.h"

// Turns a connect string into the settings of one connection. drv_connect_opts parses the string
// into this process-wide table, completes it from odbc.ini or a file DSN, may run the login dialog
// and parse its answer afresh, then copies the results into the record and the connect defaults.
// The table is cleared before the record's open hook runs, so the hook must rely on those copies.
// Rows are addressed by OptIndex, so their order here must stay that of the enum. Since the table
// is shared, calls that touch it must not overlap.
OptRow opt_table[OPT_COUNT] = {
    {"DSN", nullptr, 1, 0, 0, nullptr, false},
    {"UID", "UID", 1, 129, 0, nullptr, false},
    {"READONLY", "ReadOnly", 1, 5, 0, nullptr, false},
    {"PWD", "PWD", 0, 129, 0, nullptr, false},
    {"FBS", "FetchBufferSize", 1, 5, 0, nullptr, false},
    {"NLB", "NoLoginBox", 1, 5, 0, nullptr, false},
    {"MAXROWS", "MaxRows", 1, 5, 0, nullptr, false},
    {"NOAC", "NoAutoCommit", 1, 6, 0, nullptr, false},
    {"NRSSL", "NoRowsetSizeLimit", 1, 6, 0, nullptr, false},
    {"DATABASE", "MySQLDatabase", 1, 81, 0, nullptr, false},
    {"DRIVER", nullptr, 1, 81, 0, nullptr, false},
    {"FDSN", "File DSN", 0, 5, 0, nullptr, false},
    {"INITSQL", "InitialSQL", 1, 81, 0, nullptr, false},
    {"DYN_CURS_SENSITIVITY", "DynCursSensitivity", 1, 10, 0, nullptr, false},
    {"DBOPTIONS", "DBOptions", 1, 81, 0, nullptr, false},
    {"HOST", "MySQLHost", 1, 81, 0, nullptr, false},
    {"PORT", "MySQLPort", 1, 81, 0, nullptr, false},
    {"NOTRANSACT", "MySQLNoTransact", 1, 6, 0, nullptr, false},
    {"FILEDSN", nullptr, 1, 256, 0, nullptr, false},
    {"USEOWNER", "UseOwner", 1, 6, 0, nullptr, false},
    {"SQLDBMSNAME", "SqlDbmsName", 1, 41, 0, nullptr, false},
    {"MASE", "MultipleActiveStmtsEmul", 1, 5, 0, nullptr, false},
    {"CHARSET", "Charset", 1, 32, 0, nullptr, false},
    {"CURSORFETCH", "CursorFetch", 1, 5, 0, nullptr, false},
    {"PREPAREMODE", "PrepareMode", 1, 5, 0, nullptr, false},
    {"IV", "IncludeViews", 1, 5, 0, nullptr, false},
    {"IA", "IncludeAll", 1, 5, 0, nullptr, false},
};

namespace {

// Large enough for any profile value the table keeps (the longest limit is
// 256 bytes); the read is cut to the row's limit afterwards.
const int kProfileBuf = 1024;

// The row owns a strdup copy. An empty text still leaves a non-null value, so whether the connect
// string gave the keyword must be read from supplied, which is not touched here.
void set_value(int idx, const std::string &text) {
  std::free(opt_table[idx].value);
  opt_table[idx].value = strdup(text.c_str());
}

// UTF-8 continuation bytes have the top bits 10: 0xA9 masks to 0x80 and matches, while the lead
// byte 0xC3 masks to 0xC0 and does not.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

void opt_cut(std::string &text, int maxlen) {
  // One byte of maxlen is reserved for a terminator, so 129 keeps 128 bytes; a maxlen of 0 or less
  // keeps nothing.
  size_t limit = maxlen > 0 ? size_t(maxlen - 1) : 0;
  if (text.size() <= limit) return;
  size_t n = limit;
  // Do not leave a partial UTF-8 sequence at the end.
  if (is_continuation(static_cast<unsigned char>(text[n]))) {
    // The first dropped byte continues a character, so step back to that character's lead byte and
    // drop it too. With bytes 61 C3 A9 and maxlen 3, n starts at 2, the byte before it is the lead
    // C3, and n becomes 1, leaving just 61.
    size_t k = n;
    while (k > 0 && is_continuation(static_cast<unsigned char>(text[k - 1]))) --k;
    if (k > 0 && static_cast<unsigned char>(text[k - 1]) >= 0xC0) n = k - 1;
  }
  text.resize(n);
}

void opt_clear() {
  for (auto &row : opt_table) {
    // Values may hold a password: wipe them before they go.
    if (row.value) std::memset(row.value, 0, std::strlen(row.value));
    std::free(row.value);
    row.value = nullptr;
    row.supplied = 0;
    row.braced = false;
  }
}

// The result is never null, but it points into the table: it goes stale when the row is set again
// or opt_clear runs. Copy it if it must last longer.
const char *opt_value(int idx) {
  if (idx < 0 || idx >= OPT_COUNT || !opt_table[idx].value) return "";
  return opt_table[idx].value;
}

bool opt_is_set(int idx) {
  const char *v = opt_value(idx);
  if (strcasecmp(v, "TRUE") == 0 || strcasecmp(v, "YES") == 0) return true;
  // One sign may precede the digits, so "-1" is true. "000", a lone "-" and "1x" all come out
  // false.
  const char *p = (*v == '-' || *v == '+') ? v + 1 : v;
  if (!*p) return false;
  bool nonzero = false;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    nonzero = nonzero || *p != '0';
  }
  return nonzero;
}

std::string opt_read_profile(const char *section, const char *entry, int maxlen) {
  char buf[kProfileBuf];
  buf[0] = 0;
  int n = inst_GetPrivateProfileString(section, entry, "", buf, int(sizeof buf), "odbc.ini");
  if (n < 0) n = 0;
  // The terminator is forced whatever the call wrote, which bounds the scan below and limits the
  // raw value to 1023 bytes before the row's own limit is applied.
  buf[sizeof buf - 1] = 0;
  std::string text(buf, strnlen(buf, sizeof buf));
  opt_cut(text, maxlen);
  return text;
}

// Looks the value up in the file's "ODBC" section by connect-string keyword, not by odbc.ini name.
// A failed read gives "", the same as a missing value.
static std::string read_file_dsn(const char *file, const char *key, int maxlen) {
  char buf[kProfileBuf];
  buf[0] = 0;
  unsigned short len = 0;
  if (!inst_ReadFileDSN(file, "ODBC", key, buf, sizeof buf, &len)) return "";
  buf[sizeof buf - 1] = 0;
  std::string text(buf, strnlen(buf, sizeof buf));
  opt_cut(text, maxlen);
  return text;
}

void opt_parse_connstr(const char *connstr, char mode) {
  (void)mode;  // odbc.ini holds bytes (UTF-8); the narrow reads return them as they are
  opt_clear();
  // A null string leaves the table empty without consulting any profile; an empty string goes on
  // and is completed from "Default".
  if (!connstr) return;
  // A keyword given twice counts where it first appears (ODBC's rule).
  for (const ConnStrPair &p : connstr_split(connstr, -1)) {
    for (int i = 0; i < OPT_COUNT; ++i) {
      if (!connstr_key_equal(p.key.c_str(), opt_table[i].keyword)) continue;
      if (opt_table[i].supplied) break;
      // Values from the connect string are stored at full length; maxlen limits just the profile
      // and file DSN reads below.
      set_value(i, p.value);
      opt_table[i].supplied = 1;
      opt_table[i].braced = p.braced;
      break;
    }
  }
  const std::string dsn = opt_value(OPT_DSN);
  const std::string filedsn = opt_value(OPT_FILEDSN);
  for (int i = 0; i < OPT_COUNT; ++i) {
    OptRow &row = opt_table[i];
    // Rows without an ini name (DSN, DRIVER, FILEDSN) can come from the connect string alone. A
    // keyword given with an empty value counts as supplied and is not filled in here.
    if (row.supplied || !row.ininame) continue;
    std::string text;
    // The sources are alternatives, not layers: a DSN hides the file DSN, and "Default" is read
    // only when neither is named. A value missing from the chosen source stays empty, except that
    // UID then tries "LastUser".
    if (!dsn.empty()) {
      text = opt_read_profile(dsn.c_str(), row.ininame, row.maxlen);
      if (text.empty() && i == OPT_UID)
        text = opt_read_profile(dsn.c_str(), "LastUser", row.maxlen);
    } else if (!filedsn.empty()) {
      text = read_file_dsn(filedsn.c_str(), row.keyword, row.maxlen);
    } else {
      text = opt_read_profile("Default", row.ininame, row.maxlen);
    }
    set_value(i, text);
  }
}

std::string opt_dsn_driver() {
  const char *dsn = opt_value(OPT_DSN);
  if (!*dsn) return "";
  std::string text;
  // The user's data sources first, then the system's.
  const unsigned short modes[] = {1 /* ODBC_USER_DSN */, 2 /* ODBC_SYSTEM_DSN */};
  for (unsigned short m : modes) {
    char buf[256] = {0};
    // A refused mode ends the search, but control still reaches the reset after the loop.
    if (!inst_SetConfigMode(m)) break;
    inst_GetPrivateProfileString("ODBC Data Sources", dsn, "", buf, int(sizeof buf), "odbc.ini");
    buf[sizeof buf - 1] = 0;
    if (buf[0]) {
      text = buf;
      break;
    }
  }
  // The configuration mode outlives this call, so it is put back to both lists on every path,
  // found or not; otherwise later odbc.ini reads would see just one of them.
  inst_SetConfigMode(0 /* ODBC_BOTH_DSN */);
  return text;
}

namespace {
std::string g_login_library;  // set by tests only

HMODULE load_login_library() {
  // A library set for tests is the sole candidate: if it fails to load, there is no fallback to
  // the usual places.
  if (!g_login_library.empty()) return LoadLibraryA(g_login_library.c_str());
  // Next to the driver library first, then through the search path.
  char self[1024];
  // The address of a function in this library is passed to find the file the driver was loaded
  // from, rather than the host program's.
  if (kor_module_file_name(nullptr, reinterpret_cast<const void *>(&opt_login_dialog), self,
                           sizeof self)) {
    std::string dir(self);
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos) {
      HMODULE m = LoadLibraryA((dir.substr(0, slash + 1) + "libbrwsetup.so").c_str());
      if (m) return m;
    }
  }
  return LoadLibraryA("libbrwsetup.so");
}
}  // namespace

void opt_set_login_library(const char *path) { g_login_library = path ? path : ""; }

int opt_login_dialog(const char *driver, const char *connstr, char mode, std::string &completed) {
  completed.clear();
  HMODULE lib = load_login_library();
  if (!lib) return 0;  // no dialog library: as a cancelled dialog
  typedef int (*LoginFn)(void *, const char *, const char *, char **, int);
  typedef void (*FreeFn)(char *);
  FARPROC p_login = GetProcAddress(lib, "BrwLOGIN");
  FARPROC p_free = GetProcAddress(lib, "BrwLOGIN_Free");
  int rc = 0;
  // Both entry points are required, because the text that the login call returns has to be
  // released by the library that allocated it.
  if (p_login && p_free) {
    LoginFn login;
    FreeFn release;
    // Copying the bytes turns the generic procedure pointer into the typed one without a cast
    // between function types.
    std::memcpy(&login, &p_login, sizeof login);
    std::memcpy(&release, &p_free, sizeof release);
    char *out = nullptr;
    // The answer is copied into completed before it is released and the library is unloaded. A
    // result of 1 without any text is turned into 0, so the caller does not parse an empty answer
    // as a confirmed one.
    rc = login(nullptr, driver ? driver : "", connstr ? connstr : "", &out, mode);
    if (rc == 1 && out)
      completed = out;
    else if (rc == 1)
      rc = 0;
    release(out);
  }
  FreeLibrary(lib);
  return rc;
}

// ---------------------------------------------------------------------------
// drv_connect_opts

namespace {

// Limits of the switch text and the out connection string.
const size_t kSwitchMax = 1023;

const char *tf(bool v) { return v ? "TRUE" : "FALSE"; }

char *dup_text(const char *s) { return strdup(s ? s : ""); }

// The bytes are overwritten before clear(), which by itself only resets the length and would leave
// a password in the buffer.
void wipe(std::string &s) {
  if (!s.empty()) std::memset(&s[0], 0, s.size());
  s.clear();
}

// Copies the out string to the caller's buffer: terminated, cut to fit;
// the length is the full length. Returns true when it was cut.
bool copy_out(const std::string &text, char *out, int16_t size, int16_t *len) {
  // The reported length is capped at 32767, the largest an int16_t can hold.
  if (len) *len = int16_t(text.size() > 32767 ? 32767 : text.size());
  if (!out || size <= 0) return !text.empty();
  size_t n = text.size();
  bool cut = false;
  // A text exactly as long as the buffer is cut too, since the terminator needs a byte: 10 bytes
  // into a buffer of 8 copies 7 and reports 10.
  if (n >= size_t(size)) {
    n = size_t(size) - 1;
    cut = true;
  }
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return cut;
}

// Prompting for the completion mode: 1 complete, 2 prompt, 3 complete
// required; 0 never prompts.
bool wants_prompt(uint16_t completion) {
  if (completion == SQL_DRIVER_PROMPT) return true;
  if (completion != SQL_DRIVER_COMPLETE && completion != SQL_DRIVER_COMPLETE_REQUIRED) return false;
  const char *uid = opt_value(OPT_UID), *pwd = opt_value(OPT_PWD);
  // The two completing modes prompt only when the user name or password is empty or starts with a
  // blank.
  return !*uid || !*pwd || uid[0] == ' ' || pwd[0] == ' ';
}

// The field owns its text, so it must hold null or a malloc'ed string on entry. An empty value is
// stored as null, which lets readers test the pointer alone.
void set_default_text(char *&field, const char *value) {
  std::free(field);
  field = (value && *value) ? strdup(value) : nullptr;
}

}  // namespace

bool opt_build_switches(std::string &sw) {
  sw.clear();
  // Each switch value is one word of the option text: quote it so that a
  // blank inside a value cannot start another switch.
  auto add = [&](const char *flag, int idx) {
    const char *v = opt_value(idx);
    if (!*v) return;
    sw += flag;
    sw += " \"";
    for (const char *p = v; *p; ++p) {
      if (*p == '"' || *p == '\\') sw += '\\';
      sw += *p;
    }
    sw += '"';
  };
  add(" -H", OPT_HOST);
  add(" -P", OPT_PORT);
  if (opt_is_set(OPT_NOTRANSACT)) sw += " -T";
  if (opt_is_set(OPT_CURSORFETCH)) sw += " -F";
  add(" -C", OPT_CHARSET);
  // The limit covers the switches alone; the DBOPTIONS text they are later joined to is not
  // counted.
  return sw.size() <= kSwitchMax;
}

std::string opt_build_out_string(const char *section, const char *user, const char *password,
                                 uint32_t fetch_size, int32_t max_rows, int sensitivity,
                                 const char *dbpath) {
  std::string s;
  // With DRIVER given there may be no data source to return to, so the settings are spelled out.
  // Otherwise the DSN name stands for them and the result is short, such as
  // DSN=sales;UID=joe;PWD=x;FBS=60.
  if (opt_table[OPT_DRIVER].supplied) {
    connstr_append(s, "DRIVER", opt_value(OPT_DRIVER), opt_table[OPT_DRIVER].braced);
    connstr_append(s, "UID", user);
    connstr_append(s, "PWD", password);
    s += "FBS=" + std::to_string(fetch_size) + ";";
    connstr_append(s, "READONLY", opt_value(OPT_READONLY));
    connstr_append(s, "NLB", opt_value(OPT_NLB));
    s += "MAXROWS=" + std::to_string(max_rows) + ";";
    s += std::string("NOAC=") + tf(opt_is_set(OPT_NOAC)) + ";";
    connstr_append(s, "DATABASE", dbpath);
    s += std::string("NRSSL=") + tf(opt_is_set(OPT_NRSSL)) + ";";
    s += std::string("DYN_CURS_SENSITIVITY=") + mys_sensitivity_name(sensitivity) + ";";
    connstr_append(s, "HOST", opt_value(OPT_HOST));
    connstr_append(s, "PORT", opt_value(OPT_PORT));
    s += std::string("NOTRANSACT=") + tf(opt_is_set(OPT_NOTRANSACT)) + ";";
    s += std::string("USEOWNER=") + tf(opt_is_set(OPT_USEOWNER)) + ";";
    connstr_append(s, "SQLDBMSNAME", opt_value(OPT_SQLDBMSNAME));
    connstr_append(s, "MASE", opt_value(OPT_MASE));
    s += std::string("CURSORFETCH=") + tf(opt_is_set(OPT_CURSORFETCH)) + ";";
    connstr_append(s, "CHARSET", opt_value(OPT_CHARSET));
    connstr_append(s, "PREPAREMODE", opt_value(OPT_PREPAREMODE));
    connstr_append(s, "IV", opt_value(OPT_IV));
    connstr_append(s, "IA", opt_value(OPT_IA));
  } else {
    connstr_append(s, "DSN", section);
    connstr_append(s, "UID", user);
    connstr_append(s, "PWD", password);
    s += "FBS=" + std::to_string(fetch_size);
  }
  return s;
}

int drv_connect_opts(DrvConnectRecord *rec, void *window, const char *connstr, int16_t len,
                     char *out, int16_t out_size, int16_t *out_len, uint16_t completion,
                     char mode) {
  (void)window;
  if (rec->connected) {
    rec->error = E_CONN_IN_USE;
    return SQL_ERROR;
  }
  std::string work;
  if (connstr && len != 0) {
    // SQL_NTS is itself negative, so it is tested first. Any other negative length leaves the text
    // empty, and a positive one stops at an embedded terminator.
    if (len == SQL_NTS)
      work = connstr;
    else if (len > 0)
      work.assign(connstr, strnlen(connstr, size_t(len)));
  }
  opt_parse_connstr(work.c_str(), mode);

  // Driver name for the dialog: the text between the braces of DRIVER.
  std::string driver;
  if (opt_table[OPT_DRIVER].supplied)
    driver = opt_value(OPT_DRIVER);
  else
    driver = opt_dsn_driver();

  bool prompt = wants_prompt(completion);
  // NLB overrides every completion mode, even SQL_DRIVER_PROMPT.
  if (opt_is_set(OPT_NLB)) {
    prompt = false;
    // UID is read again when it was not given or was given empty. This replaces a name the parse
    // took from "LastUser", so without a login box only the UID entry counts. With a file DSN
    // there is no section to read and the table's value stays.
    if (!opt_table[OPT_UID].supplied || !*opt_value(OPT_UID)) {
      const char *section = *opt_value(OPT_DSN)       ? opt_value(OPT_DSN)
                            : *opt_value(OPT_FILEDSN) ? nullptr
                                                      : "Default";
      if (section) set_value(OPT_UID, opt_read_profile(section, "UID", 129));
      opt_table[OPT_UID].supplied = 1;
    }
  }
  if (prompt) {
    std::string completed;
    if (opt_login_dialog(driver.c_str(), work.c_str(), mode, completed) != 1) {
      wipe(work);
      opt_clear();
      return SQL_NO_DATA;
    }
    // The dialog's answer replaces the whole table, including the choice of data source, so
    // nothing taken from the first parse may be relied on after this.
    opt_parse_connstr(completed.c_str(), mode);
    wipe(completed);
  }

  // Connect defaults.
  MysConnectDefaults &d = mys_connect_defaults;
  // An empty or non-numeric MAXROWS becomes 0.
  d.max_rows = int32_t(std::strtol(opt_value(OPT_MAXROWS), nullptr, 10));
  // Autocommit as the application set it, else as the data source says.
  d.no_autocommit = rec->autocommit_set ? !rec->autocommit : opt_is_set(OPT_NOAC);
  d.no_rowset_limit = opt_is_set(OPT_NRSSL);
  d.sensitivity = mys_sensitivity_parse(opt_value(OPT_DYN_CURS_SENSITIVITY));
  set_default_text(d.initsql, opt_value(OPT_INITSQL));
  d.use_owner = opt_is_set(OPT_USEOWNER);
  set_default_text(d.dbms_name, opt_value(OPT_SQLDBMSNAME));
  const char *pm = opt_value(OPT_PREPAREMODE);
  d.prepare_mode = strcasecmp(pm, "None") == 0   ? MYS_PREPARE_NONE
                   : strcasecmp(pm, "Full") == 0 ? MYS_PREPARE_FULL
                                                 : MYS_PREPARE_DEFAULT;
  d.cursor_fetch = 0;

  // These three may point into the table, so they are valid only until opt_clear below.
  const char *user = opt_value(OPT_UID);
  const char *password = opt_value(OPT_PWD);
  const char *section = opt_value(OPT_DSN);
  if (!*section && !*opt_value(OPT_FILEDSN)) section = "Default";

  std::string switches;
  // Checked before the record receives any allocated text, so this failure leaves the caller
  // nothing to free.
  if (!opt_build_switches(switches)) {
    rec->message = "[Driver]Connect option value too long[SQLSTATE:S1090]";
    rec->error = E_INVALID_LENGTH;
    wipe(work);
    opt_clear();
    return SQL_ERROR;
  }

  rec->dbpath = dup_text(opt_value(OPT_DATABASE));
  rec->uid = dup_text(user);
  rec->pwd = dup_text(password);
  rec->dbopts = dup_text(opt_value(OPT_DBOPTIONS));

  rec->readonly = opt_is_set(OPT_READONLY);
  rec->want_execute2 = opt_is_set(OPT_MASE);
  rec->include_views = opt_is_set(OPT_IV);
  rec->include_all = opt_is_set(OPT_IA);

  rec->dsn = dup_text(section);
  long fbs = std::strtol(opt_value(OPT_FBS), nullptr, 10);
  // Accepts 1 to 99999: 250 stays 250, while 0, 100000 and text that is no number all become 60.
  rec->fetch_size = fbs > 0 && fbs < 100000 ? int32_t(fbs) : 60;
  rec->app_name = rec->has_app_name ? nullptr : dup_text(get_program_name());

  // Built while the table is still filled, and from the converted numbers, so the application gets
  // back the fetch size and row limit really in use.
  std::string out_string = opt_build_out_string(section, user, password, uint32_t(rec->fetch_size),
                                                d.max_rows, d.sensitivity, rec->dbpath);

  if (!switches.empty()) {
    // Each switch starts with its own blank, so the two texts join without a separator.
    std::string opts = std::string(rec->dbopts ? rec->dbopts : "") + switches;
    std::free(rec->dbopts);
    rec->dbopts = strdup(opts.c_str());
  }

  if (TraceLevel) {
    // Only the first keyword of the connect string is shown, never a value.
    size_t first = work.find_first_of("=;");
    TraceLog("connStr=[%s]", work.empty() ? "<null>" : work.substr(0, first).c_str());
    for (const auto &row : opt_table) {
      if (!row.log) continue;
      TraceLog("  key=[%s] data=[%s] supplied=%d", row.keyword, row.value ? row.value : "<null>",
               int(row.supplied));
    }
    // The host and server type are known only once the connection opens.
    TraceLog("cn_dbpath=[%s] cn_dbopts=[%s] cn_readonly=%d", rec->dbpath ? rec->dbpath : "",
             rec->dbopts ? rec->dbopts : "", rec->readonly ? 1 : 0);
    TraceLog("cn_fetchSize=%d cn_dbhost=[] cn_svtype=[]", int(rec->fetch_size));
  }

  // Everything needed later has been copied by now. Clearing before the open keeps the password
  // from staying in the shared table while the connection is made.
  opt_clear();
  wipe(work);
  int rc;
  if (rec->open(rec, mode)) {
    // The out string and its length are written only after a successful open; on failure the
    // caller's buffers stay untouched.
    if (copy_out(out_string, out, out_size, out_len)) {
      rec->error = E_TRUNCATED;
      rc = SQL_SUCCESS_WITH_INFO;
    } else {
      rc = SQL_SUCCESS;
    }
  } else {
    rc = SQL_ERROR;
  }
  wipe(out_string);
  return rc;
}
