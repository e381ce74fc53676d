// Runs a client program (isql, python3) from a test.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kortest {

// Runs a shell command with a time limit; its output (stdout and stderr)
// and exit status, -1 when it did not exit normally. A sanitizer build of
// the driver needs its runtime loaded first in the client's process
// (KOR_ASAN_RUNTIME, set by the build); the clients' own leaks are not ours
// to report.
inline int run_client(const std::string &cmd, std::string &out) {
  std::string prefix = "timeout 120 ";
#ifdef KOR_ASAN_RUNTIME
  prefix = "env LD_PRELOAD=" KOR_ASAN_RUNTIME " ASAN_OPTIONS=detect_leaks=0 " + prefix;
#endif
  FILE *p = popen((prefix + cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[512];
  out.clear();
  while (fgets(buf, sizeof buf, p)) out += buf;
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kortest
