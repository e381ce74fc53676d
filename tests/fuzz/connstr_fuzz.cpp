// The connect-string layer on arbitrary text: splitting into pairs, the
// keyword table filled from them, the option switches and the out
// connection string built from the table. Besides crashes and leaks it
// checks that no value can turn into something else on the way:
//  - pairs written back with connstr_append split into the same pairs;
//  - each switch value reads back, through the switch parser, as exactly
//    the one word it was;
//  - the out connection string splits into pairs whose values are the
//    table's values.
// Data sources are read from an empty private configuration.
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_mys/m-connopt.h"
#include "drv_mys/m-connstr.h"
#include "temp_dir.h"
#include "util/strutil.h"

namespace {

void check_round_trip(const std::vector<ConnStrPair> &pairs) {
  std::string text;
  for (const auto &p : pairs) connstr_append(text, p.key.c_str(), p.value.c_str());
  std::vector<ConnStrPair> again = connstr_split(text.c_str(), -1);
  if (again.size() != pairs.size()) abort();
  for (size_t i = 0; i < pairs.size(); ++i)
    if (again[i].key != pairs[i].key || again[i].value != pairs[i].value) abort();
}

void check_switches() {
  std::string sw;
  if (!opt_build_switches(sw)) return;  // too long: the connect refuses it
  int argc = 0;
  char **argv = nullptr;
  if (build_argv(sw.c_str(), &argc, &argv) != 0) abort();
  // Each value switch is "-X" followed by exactly its value as one word.
  // The words are read as the agent reads them: the word after a value
  // switch is its value even when it starts with '-' (a host "-P").
  const struct {
    const char *flag;
    int idx;
  } values[] = {{"-H", OPT_HOST}, {"-P", OPT_PORT}, {"-C", OPT_CHARSET}};
  bool found[3] = {false, false, false};
  int flags = 0;  // words that are switches of their own
  for (int i = 0; i < argc; ++i) {
    if (argv[i][0] != '-') continue;
    ++flags;
    for (int k = 0; k < 3; ++k) {
      if (std::strcmp(argv[i], values[k].flag) != 0) continue;
      if (i + 1 >= argc || std::strcmp(argv[i + 1], opt_value(values[k].idx)) != 0) abort();
      found[k] = true;
      ++i;  // the value
      break;
    }
  }
  for (int k = 0; k < 3; ++k)
    if (found[k] != (*opt_value(values[k].idx) != 0)) abort();
  int expected = (*opt_value(OPT_HOST) != 0) + (*opt_value(OPT_PORT) != 0) +
                 (*opt_value(OPT_CHARSET) != 0) + opt_is_set(OPT_NOTRANSACT) +
                 opt_is_set(OPT_CURSORFETCH);
  if (flags != expected) abort();
  free_argv(argv);
}

void check_out_string() {
  std::string out = opt_build_out_string("dsn", "user", "pw;}{x", 100, 0, 0, "db");
  std::vector<ConnStrPair> pairs = connstr_split(out.c_str(), -1);
  for (const auto &p : pairs) {
    if (p.key == "UID" && p.value != "user") abort();
    if (p.key == "PWD" && p.value != "pw;}{x") abort();
    if (p.key == "HOST" && p.value != opt_value(OPT_HOST)) abort();
    if (p.key == "CHARSET" && p.value != opt_value(OPT_CHARSET)) abort();
    if (p.key == "DRIVER" && p.value != opt_value(OPT_DRIVER)) abort();
  }
}

}  // namespace

// The private configuration's directory, removed when the fuzzer exits.
static std::string g_config_dir;
static void remove_config_dir() { kortest::remove_temp_dir(g_config_dir); }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // An empty private configuration: no data source and no "Default".
  g_config_dir = kortest::make_temp_dir("kor-fuzz-connstr");
  if (g_config_dir.empty()) abort();
  std::atexit(remove_config_dir);
  const std::string &dir = g_config_dir;
  std::string ini = dir + "/odbc.ini";
  if (FILE *f = std::fopen(ini.c_str(), "w")) std::fclose(f);
  std::string inst = dir + "/odbcinst.ini";
  if (FILE *f = std::fopen(inst.c_str(), "w")) std::fclose(f);
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", ini.c_str(), 1);
  setenv("HOME", dir.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The bytes exactly as given, without a terminator: a reader that runs
  // past the length is caught.
  std::vector<char> raw(data, data + size);
  std::vector<ConnStrPair> pairs = connstr_split(raw.data(), long(size));
  check_round_trip(pairs);

  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.c_str();
  opt_parse_connstr(text.c_str(), 'A');
  check_switches();
  check_out_string();
  opt_clear();
  return 0;
}
