/*
 * Checks the widths of Windows types on this platform and the helpers that open files for their
 * owner alone. One scenario runs over a table of openers, so the truncating and the appending one
 * meet the same rules and differ only in what a second write leaves behind. The temporary-file
 * test keeps two files open at once and inspects them through their descriptors, because they have
 * no path left to look up.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/privfile.h"
#include "platform/wintypes.h"
#include "temp_dir.h"

TEST(PlatformTypes, WindowsWidthsHold) {
  EXPECT_EQ(sizeof(LONG32), 4u);
  EXPECT_EQ(sizeof(SQLWCHAR), 2u);
  EXPECT_EQ(sizeof(SQLLEN), 8u);
}

// The driver's own files (traces, logs, cache files): mode 0600, never
// opened through a symbolic link; the writer starts the file afresh, the
// appender keeps what is there.
namespace {

// One row of the scenario: an opener and the text expected once "one" and "two" have been written
// in two separate openings.
struct PrivateOpener {
  const char *name;
  FILE *(*open)(const char *path);
  const char *after_second_write;
};

FILE *open_write(const char *path) { return kor_fopen_private_write(path); }
FILE *open_append(const char *path) { return kor_fopen_private_append(path); }

// An unreadable file gives a marker, so that a comparison can tell it from an empty one.
std::string read_all(const std::string &path) {
  std::string out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace

TEST(PrivateFiles, WriterAndAppenderKeepFilesPrivate) {
  const PrivateOpener openers[] = {{"write", open_write, "two\n"},
                                   {"append", open_append, "one\ntwo\n"}};
  for (const PrivateOpener &o : openers) {
    SCOPED_TRACE(o.name);
    kortest::TempDir tmp("korpriv-unit");
    ASSERT_TRUE(tmp.ok());
    const std::string dir = tmp.path();
    const std::string file = dir + "/f";
    const std::string target = dir + "/target";
    const std::string link = dir + "/link";

    EXPECT_EQ(o.open(nullptr), nullptr);
    EXPECT_EQ(o.open(""), nullptr);
    FILE *f = o.open(file.c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("one\n", f);
    std::fclose(f);
    f = o.open(file.c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("two\n", f);
    std::fclose(f);
    EXPECT_EQ(read_all(file), o.after_second_write);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type, which st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A symbolic link in the file's place is refused and its target stays.
    f = std::fopen(target.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep\n", f);
    std::fclose(f);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    f = o.open(link.c_str());
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
    // The unchanged text shows that the refused opening did not truncate the target on its way.
    EXPECT_EQ(read_all(target), "keep\n");
  }
}

TEST(PrivateFiles, TemporaryFileLeavesNoNameBehind) {
  kortest::TempDir tmp("korpriv-unit");
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.path();
  // Used by the last row of the table below, which needs the path after the directory is gone.
  const char *dir_tmpl = dir.c_str();
  int error = 0;
  // Two files of the same name at once: each has its own directory.
  FILE *a = kor_fopen_private_temp(dir.c_str(), "same", &error);
  ASSERT_NE(a, nullptr) << error;
  // The trailing slash checks that both spellings of the directory work.
  FILE *b = kor_fopen_private_temp((dir + "/").c_str(), "same", &error);
  ASSERT_NE(b, nullptr) << error;
  for (FILE *f : {a, b}) {
    struct stat st {};
    ASSERT_EQ(fstat(fileno(f), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u) << "the name is removed at once";
  }
  std::fputs("a", a);
  std::fputs("b", b);
  // A stream must be repositioned between writing and reading. Each file then gives back its own
  // letter, which shows that the two do not share contents.
  for (FILE *f : {a, b}) {
    std::fflush(f);
    std::rewind(f);
  }
  EXPECT_EQ(std::fgetc(a), 'a');
  EXPECT_EQ(std::fgetc(b), 'b');
  std::fclose(a);
  std::fclose(b);
  // rmdir succeeds only on an empty directory, and its success also prepares the ENOENT row below.
  EXPECT_EQ(rmdir(dir.c_str()), 0) << "the private directories went with the names";

  // A name with a path in it is refused like an empty one, since "../f" would lead out of the
  // private directory. The last row has well-formed arguments but names the directory just
  // removed.
  struct Bad {
    const char *dir, *name;
    int error;
  } bad[] = {{nullptr, "f", EINVAL}, {"", "f", EINVAL},        {"/tmp", nullptr, EINVAL},
             {"/tmp", "", EINVAL},   {"/tmp", "../f", EINVAL}, {dir_tmpl, "f", ENOENT}};
  for (const Bad &c : bad) {
    // Cleared so that a row cannot pass on the error left by the row before.
    error = 0;
    EXPECT_EQ(kor_fopen_private_temp(c.dir, c.name, &error), nullptr);
    EXPECT_EQ(error, c.error) << (c.dir ? c.dir : "null") << " " << (c.name ? c.name : "null");
  }
}
