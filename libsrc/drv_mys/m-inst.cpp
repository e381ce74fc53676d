// ODBC installer access (see m-inst.h).
#include "drv_mys/m-inst.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/winlib.h"
#include "util/ulog.h"

namespace {

const char kInstallerLib[] = "libodbcinst.so.2";
const char kCaption[] = "ODBC Installer Error";

// Holds one reference on the loaded installer, null until a load has succeeded. It changes only
// through atomic exchanges, so a handle taken out of it has one owner, who must free it.
std::atomic<HMODULE> g_installer{nullptr};
std::string g_library_name = kInstallerLib;

// The installer's failure notice; there is no GUI here, and the host
// application's standard error is its own: it goes to the driver's log as
// "caption: text".
void installer_message(const char *text) {
  ulog_print(ULOG_ERROR, nullptr, 0, "%s: %s", kCaption, text);
}

// Only the pointer size is checked, so a wrapper's Fn must be kept equal to the installer
// function's real signature by hand. A missing function arrives as a null Fn, which the wrappers
// test before calling.
template <typename Fn>
Fn lookup(const char *name) {
  FARPROC p = inst_get_proc(name);
  Fn f;
  static_assert(sizeof f == sizeof p, "function pointer sizes differ");
  __builtin_memcpy(&f, &p, sizeof f);
  return f;
}

}  // namespace

HMODULE inst_load_odbccp32() {
  // There is one installer on this platform: the copy the library search
  // path finds. Its version is not compared with any other copy.
  return LoadLibraryA(g_library_name.c_str());
}

// Swapping null in means that two callers cannot both free the same handle. The wrappers look
// their function up on every call, so the next one loads the library under the new name; an
// address obtained earlier must not be used afterwards.
void inst_set_library_name(const char *name) {
  g_library_name = name ? name : kInstallerLib;
  HMODULE old = g_installer.exchange(nullptr);
  if (old) FreeLibrary(old);
}

// A failed load is not remembered, so each later call tries again and logs again.
FARPROC inst_get_proc(const char *name) {
  HMODULE mod = g_installer.load();
  if (!mod) {
    mod = inst_load_odbccp32();
    if (!mod) {
      installer_message("The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.");
      return nullptr;
    }
    HMODULE expected = nullptr;
    // On failure the exchange stores the winner's handle in expected, which is how mod gets a
    // usable value. The strong form matters: a spurious failure would leave expected null after
    // this thread's own handle had been freed.
    if (!g_installer.compare_exchange_strong(expected, mod)) {
      FreeLibrary(mod);  // another thread was first; keep its handle
      mod = expected;
    }
  }
  FARPROC f = GetProcAddress(mod, name);
  if (!f) {
    char inst[261], prog[261], text[1024];
    // A path that cannot be found becomes an empty string, so the notice is still written.
    if (!kor_module_file_name(mod, nullptr, inst, sizeof inst)) inst[0] = 0;
    if (!kor_module_file_name(nullptr, nullptr, prog, sizeof prog)) prog[0] = 0;
    std::snprintf(text, sizeof text,
                  "The program %s, or one of its DLLs attempted to call the function %s which "
                  "is not supported in the loaded ODBC installer DLL (%s).  Press OK to proceed.",
                  prog, name, inst);
    installer_message(text);
  }
  return f;
}

// When the lookup fails, dflt is not copied either, so buf needs a defined content before the
// call.
int inst_GetPrivateProfileString(const char *section, const char *entry, const char *dflt,
                                 char *buf, int size, const char *file) {
  typedef int (*Fn)(const char *, const char *, const char *, char *, int, const char *);
  Fn f = lookup<Fn>("SQLGetPrivateProfileString");
  return f ? f(section, entry, dflt, buf, size, file) : 0;
}

int inst_ReadFileDSN(const char *file, const char *app, const char *key, char *buf,
                     unsigned short size, unsigned short *len) {
  typedef int (*Fn)(const char *, const char *, const char *, char *, unsigned short,
                    unsigned short *);
  Fn f = lookup<Fn>("SQLReadFileDSN");
  return f ? f(file, app, key, buf, size, len) : 0;
}

int inst_SetConfigMode(unsigned short mode) {
  typedef int (*Fn)(unsigned short);
  Fn f = lookup<Fn>("SQLSetConfigMode");
  return f ? f(mode) : 0;
}

#ifdef UNICODE
// Looked up under its own W name, so an installer that exports only the narrow function gives 0
// here although the narrow wrapper works.
int inst_GetPrivateProfileStringW(const SQLWCHAR *section, const SQLWCHAR *entry,
                                  const SQLWCHAR *dflt, SQLWCHAR *buf, int size,
                                  const SQLWCHAR *file) {
  typedef int (*Fn)(const SQLWCHAR *, const SQLWCHAR *, const SQLWCHAR *, SQLWCHAR *, int,
                    const SQLWCHAR *);
  Fn f = lookup<Fn>("SQLGetPrivateProfileStringW");
  return f ? f(section, entry, dflt, buf, size, file) : 0;
}

int inst_ReadFileDSNW(const SQLWCHAR *file, const SQLWCHAR *app, const SQLWCHAR *key, SQLWCHAR *buf,
                      unsigned short size, unsigned short *len) {
  typedef int (*Fn)(const SQLWCHAR *, const SQLWCHAR *, const SQLWCHAR *, SQLWCHAR *,
                    unsigned short, unsigned short *);
  Fn f = lookup<Fn>("SQLReadFileDSNW");
  return f ? f(file, app, key, buf, size, len) : 0;
}
#endif
