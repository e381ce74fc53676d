// A private temporary directory for a test: made under $TMPDIR (or /tmp)
// with a name of its own, and removed with everything in it when the
// object goes, on every path out of the test (a failed assertion too).
//
//   kortest::TempDir dir("kor-opt");
//   write_file(dir.path() + "/odbc.ini", ...);
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kortest {

// The directory temporary files of tests go under: $TMPDIR, else /tmp.
inline std::string temp_base() {
  const char *t = std::getenv("TMPDIR");
  std::string base = t && *t ? t : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// Makes a new directory named prefix and six random characters under
// temp_base(); its path, "" when it could not be made.
inline std::string make_temp_dir(const std::string &prefix) {
  std::string tmpl = temp_base() + "/" + prefix + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// Removes a directory and everything below it (nothing for "").
inline void remove_temp_dir(const std::string &path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

class TempDir {
 public:
  explicit TempDir(const std::string &prefix) : path_(make_temp_dir(prefix)) {}
  ~TempDir() { remove_temp_dir(path_); }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  // The directory's path; "" when it could not be made.
  const std::string &path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

}  // namespace kortest
