// The connect-string and data-source option table (see m-connopt.h).
#include "drv_mys/m-connopt.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "drv_mys/m-connstr.h"
#include "drv_mys/m-inst.h"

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

void set_value(int idx, const std::string &text) {
  std::free(opt_table[idx].value);
  opt_table[idx].value = strdup(text.c_str());
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

void opt_cut(std::string &text, int maxlen) {
  size_t limit = maxlen > 0 ? size_t(maxlen - 1) : 0;
  if (text.size() <= limit) return;
  size_t n = limit;
  // Do not leave a partial UTF-8 sequence at the end.
  if (is_continuation(static_cast<unsigned char>(text[n]))) {
    size_t k = n;
    while (k > 0 && is_continuation(static_cast<unsigned char>(text[k - 1]))) --k;
    if (k > 0 && static_cast<unsigned char>(text[k - 1]) >= 0xC0) n = k - 1;
  }
  text.resize(n);
}

void opt_clear() {
  for (auto &row : opt_table) {
    std::free(row.value);
    row.value = nullptr;
    row.supplied = 0;
    row.braced = false;
  }
}

const char *opt_value(int idx) {
  if (idx < 0 || idx >= OPT_COUNT || !opt_table[idx].value) return "";
  return opt_table[idx].value;
}

bool opt_is_set(int idx) {
  const char *v = opt_value(idx);
  return strcasecmp(v, "TRUE") == 0 || strcasecmp(v, "YES") == 0;
}

std::string opt_read_profile(const char *section, const char *entry, int maxlen) {
  char buf[kProfileBuf];
  buf[0] = 0;
  int n = inst_GetPrivateProfileString(section, entry, "", buf, int(sizeof buf), "odbc.ini");
  if (n < 0) n = 0;
  buf[sizeof buf - 1] = 0;
  std::string text(buf, strnlen(buf, sizeof buf));
  opt_cut(text, maxlen);
  return text;
}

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
  if (!connstr) return;
  for (const ConnStrPair &p : connstr_split(connstr, -1)) {
    for (int i = 0; i < OPT_COUNT; ++i) {
      if (!connstr_key_equal(p.key.c_str(), opt_table[i].keyword)) continue;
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
    if (row.supplied || !row.ininame) continue;
    std::string text;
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
    if (!inst_SetConfigMode(m)) break;
    inst_GetPrivateProfileString("ODBC Data Sources", dsn, "", buf, int(sizeof buf), "odbc.ini");
    buf[sizeof buf - 1] = 0;
    if (buf[0]) {
      text = buf;
      break;
    }
  }
  inst_SetConfigMode(0 /* ODBC_BOTH_DSN */);
  return text;
}

namespace {
std::string g_login_library;  // set by tests only

HMODULE load_login_library() {
  if (!g_login_library.empty()) return LoadLibraryA(g_login_library.c_str());
  // Next to the driver library first, then through the search path.
  char self[1024];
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
  if (p_login && p_free) {
    LoginFn login;
    FreeFn release;
    std::memcpy(&login, &p_login, sizeof login);
    std::memcpy(&release, &p_free, sizeof release);
    char *out = nullptr;
    rc = login(nullptr, driver ? driver : "", connstr ? connstr : "", &out, mode);
    if (rc == 1 && out) completed = out;
    else if (rc == 1) rc = 0;
    release(out);
  }
  FreeLibrary(lib);
  return rc;
}
