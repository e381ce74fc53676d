// Runs this test program again, in a process of its own, with one test
// selected: for behaviour that only shows as a process starts or ends (the
// library's load and unload, what reaches standard error).
//
//   TEST_P(Suite, Child) {
//     if (!std::getenv("KOR_MY_CHILD")) GTEST_SKIP() << "run by Suite.Parent";
//     ...
//   }
//   const kortest::ChildRun r = kortest::run_child("Suite.Child/kordrvw", {"KOR_MY_CHILD=1"});
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

extern char **environ;

namespace kortest {

// What a child run left: its standard output and standard error, and its
// exit status (-1 when it did not exit, e.g. killed by a signal).
struct ChildRun {
  std::string out, err;
  int status = -1;
};

inline std::string read_whole_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs this program again with only the named test, the variables of env
// added to its environment.
inline ChildRun run_child(const std::string &test, const std::vector<std::string> &env) {
  ChildRun r;
  TempDir dir("kor-child");
  if (!dir.ok()) return r;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  const std::string filter = "--gtest_filter=" + test;
  std::vector<std::string> envs;
  for (char **e = environ; *e; ++e) envs.push_back(*e);
  for (const std::string &e : env) envs.push_back(e);
  std::vector<char *> envp;
  for (std::string &e : envs) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  char *argv[] = {&exe[0], const_cast<char *>(filter.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_whole_file(out);
  r.err = read_whole_file(err);
  return r;
}

}  // namespace kortest
