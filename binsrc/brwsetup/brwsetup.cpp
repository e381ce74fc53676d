// Login dialog on the controlling terminal.
//
// With a terminal (/dev/tty) the user is asked for the user name and the
// password (typed without echo); without one the call behaves as a
// cancelled dialog, so a connect from a service never waits for input.
#include "brwsetup/brwsetup.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_mys/m-connstr.h"

#define BRW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void put(int fd, const std::string &s) {
  const char *p = s.data();
  size_t n = s.size();
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// Reads one line (without its newline); false at end of input or on error.
bool get_line(int fd, std::string &line) {
  line.clear();
  for (;;) {
    char c;
    ssize_t r = read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (c == '\n') return true;
    if (c != '\r') line += c;
    if (line.size() > 4096) return false;
  }
}

bool ask(int fd, const std::string &prompt, std::string &answer, bool secret) {
  put(fd, prompt);
  struct termios saved;
  bool restore = false;
  if (secret && tcgetattr(fd, &saved) == 0) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    restore = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  bool ok = get_line(fd, answer);
  if (restore) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    put(fd, "\n");
  }
  return ok;
}

}  // namespace

BRW_EXPORT int BrwLOGIN(void *window, const char *driver, const char *connstr, char **out,
                        int mode) {
  (void)window;
  (void)mode;  // the completed string keeps the input's text form
  if (!out) return 0;
  *out = nullptr;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;  // no terminal: as a cancelled dialog

  std::string user, password, rest;
  for (const ConnStrPair &p : connstr_split(connstr, -1)) {
    if (connstr_key_equal(p.key.c_str(), "UID"))
      user = p.value;
    else if (connstr_key_equal(p.key.c_str(), "PWD"))
      password = p.value;
    else
      connstr_append(rest, p.key.c_str(), p.value.c_str(), p.braced);
  }

  put(fd, std::string("Login to ") + (driver && *driver ? driver : "the data source") + "\n");
  std::string answer;
  bool ok = ask(fd, "User name" + (user.empty() ? std::string() : " [" + user + "]") + ": ", answer,
                false);
  if (ok && !answer.empty()) user = answer;
  std::string typed;
  if (ok) ok = ask(fd, "Password: ", typed, true);
  if (ok && !typed.empty()) password = typed;
  close(fd);
  if (!ok) {
    // Wipe what was typed before the strings go.
    if (!typed.empty()) std::memset(&typed[0], 0, typed.size());
    if (!password.empty()) std::memset(&password[0], 0, password.size());
    return 0;
  }

  connstr_append(rest, "UID", user.c_str());
  connstr_append(rest, "PWD", password.c_str());
  *out = strdup(rest.c_str());
  std::memset(&typed[0], 0, typed.size());
  std::memset(&password[0], 0, password.size());
  if (!rest.empty()) std::memset(&rest[0], 0, rest.size());
  return *out ? 1 : 0;
}

BRW_EXPORT void BrwLOGIN_Free(char *text) {
  if (!text) return;
  std::memset(text, 0, std::strlen(text));
  std::free(text);
}
