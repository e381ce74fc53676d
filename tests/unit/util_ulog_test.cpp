/*
 * These tests drive the logger through its print calls and compare the exact text each open
 * channel receives. Most of them open a callback channel through Capture, whose callback looks the
 * channel up in g_sinks and appends the text to that Capture's lines. Open channels are shared by
 * the whole process, so a message goes to every one that accepts it, and each test closes its own
 * before the next starts. The remaining tests work on a bare channel's masks, a file channel, and
 * a process with no channel.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "util/ulog.h"

namespace {

// The callback is handed the channel but no pointer to its Capture, so this map leads from one to
// the other. It borrows the address of lines, so a Capture must stay where it was built.
std::map<LogChannel *, std::vector<std::string> *> g_sinks;

// at() throws for an unregistered channel, so the entry has to exist before the first message is
// printed.
void collect(LogChannel *ch, int, const char *text) { g_sinks.at(ch)->push_back(text); }

// A channel that collects every emitted text; closed and freed at the end.
struct Capture {
  std::vector<std::string> lines;
  LogChannel *ch;
  Capture(int level, uint32_t categories, uint32_t style) {
    ch = ulog_open_callback(collect, nullptr, level, categories, style);
    g_sinks[ch] = &lines;
  }
  // Closing comes first, so that no message can arrive once the map entry is gone. ulog_close
  // leaves the channel's memory to the caller, hence the free.
  ~Capture() {
    ulog_close(ch);
    g_sinks.erase(ch);
    free(ch);
  }
};

TEST(Log, LevelAndCategoryFiltering) {
  Capture cap(3, 0xFFFFFFFFu, 0);
  for (int level = 0; level <= 7; level++) ulog_print(level, nullptr, 0, "level %d", level);
  ASSERT_EQ(cap.lines.size(), 4u);
  for (int level = 0; level <= 3; level++)
    EXPECT_EQ(cap.lines[(size_t)level], "level " + std::to_string(level) + "\n");
  cap.lines.clear();
  // Category 0 reaches the channel at every level; a category it does not
  // accept never does.
  for (int level = 0; level <= 7; level++) ulog_printf(level, nullptr, 0, 0, "any");
  EXPECT_EQ(cap.lines.size(), 8u);
  cap.lines.clear();
  Capture narrow(7, 2, 0);  // newest first: it is served before `cap`
  // Category 4 shares no bit with narrow's mask of 2, so only cap gets this text; the next one
  // reaches both.
  ulog_printf(3, nullptr, 0, 4, "cat4");
  ulog_printf(3, nullptr, 0, 2, "cat2");
  EXPECT_EQ(narrow.lines.size(), 1u);
  EXPECT_EQ(cap.lines.size(), 2u);
}

TEST(Log, SetLevelRaisesAndLowersPerCategory) {
  LogChannel ch;
  memset(&ch, 0, sizeof ch);
  // mask[level] holds the category bits accepted at that level. This call sets both bits in the
  // masks up to 5; the next lowers category 1 alone, so mask[3] goes from 3 to 2 while mask[2]
  // stays 3.
  ulog_set_level(&ch, 5, 0x3);
  ulog_set_level(&ch, 2, 0x1);
  EXPECT_EQ(ch.mask[2] & 0x3, 0x3u);
  EXPECT_EQ(ch.mask[3] & 0x3, 0x2u);
  EXPECT_EQ(ch.mask[5] & 0x3, 0x2u);
  EXPECT_EQ(ch.mask[6] & 0x3, 0u);
  ulog_set_level(&ch, 99, 0x4);  // clamped to 7
  EXPECT_EQ(ch.mask[7] & 0x4, 0x4u);
}

TEST(Log, PrefixStyles) {
  Capture cap(7, 0xFFFFFFFFu, ULOG_TIME | ULOG_LEVEL | ULOG_SOURCE);  // 0x16
  ulog_print(3, "libsrc/util/x", 12, "hello %s", "world");
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      cap.lines[0],
      std::regex(
          "\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d ERROR \\(libsrc/util/x:12\\): hello world\n")))
      << cap.lines[0];
}

TEST(Log, DayHeaderOnlyBeforeTheFirstLineOfTheDay) {
  Capture cap(7, 0xFFFFFFFFu, ULOG_DAYHEADER | ULOG_TIME);
  // The header arrives as a callback of its own, so two messages give three entries. It carries
  // the date, which leaves only the time on the lines below it.
  ulog_print(6, nullptr, 0, "one");
  ulog_print(6, nullptr, 0, "two");
  ASSERT_EQ(cap.lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(cap.lines[0],
                               std::regex("\n\t\t[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d{4}\n")))
      << cap.lines[0];
  EXPECT_TRUE(std::regex_match(cap.lines[1], std::regex("\\d\\d:\\d\\d:\\d\\d one\n")));
  EXPECT_TRUE(std::regex_match(cap.lines[2], std::regex("\\d\\d:\\d\\d:\\d\\d two\n")));
}

TEST(Log, FormatExpansion) {
  Capture cap(7, 0xFFFFFFFFu, 0);
  struct {
    const char *format, *file;
    int line;
    const char *expect;
  } cases[] = {
      {"first\nsecond", nullptr, 0, "first\n"},
      {"at %F:%L", "m-conn", 77, "at m-conn:77\n"},
      {"100%% done", nullptr, 0, "100% done\n"},
      // Text inserted for %F is not read as a format.
      {"file %F", "dir%s%n/x", 1, "file dir%s%n/x\n"},
      {"trailing %", nullptr, 0, "trailing %\n"},
  };
  for (const auto &c : cases) {
    cap.lines.clear();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // No arguments follow the format, so an inserted %s or %n that was expanded again would read
    // arguments that do not exist.
    ulog_print(3, c.file, c.line, c.format);
#pragma GCC diagnostic pop
    ASSERT_EQ(cap.lines.size(), 1u);
    EXPECT_EQ(cap.lines[0], c.expect) << c.format;
  }
}

TEST(Log, ErrnoText) {
  Capture cap(7, 0xFFFFFFFFu, 0);
  // %m takes its text from errno at the time of the call, so errno is set right before each print.
  errno = ENOENT;
  ulog_print(3, nullptr, 0, "open: %m");
  errno = 99999;
  ulog_print(3, nullptr, 0, "odd: %m");
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], std::string("open: ") + strerror(ENOENT) + "\n");
  EXPECT_EQ(cap.lines[1], "odd: Unknown error 99999\n");
  // A code without a system text is printed as unsigned 32-bit, so -1 becomes 4294967295.
  EXPECT_STREQ(sys_errtext(-1), "Unknown error 4294967295");
}

TEST(Log, LongMessageIsCutToOneLine) {
  Capture cap(7, 0xFFFFFFFFu, ULOG_LEVEL);
  std::string big(3000, 'x');
  ulog_print(3, nullptr, 0, "%s", big.c_str());
  ASSERT_EQ(cap.lines.size(), 1u);
  // The limit covers the whole line: after the 7 characters of the prefix, 2040 are left for
  // message and newline.
  EXPECT_EQ(cap.lines[0].size(), 2047u);
  EXPECT_EQ(cap.lines[0].compare(0, 7, "ERROR: "), 0);
  // A long format is cut as well, keeping its newline.
  cap.lines.clear();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  ulog_print(3, nullptr, 0, big.c_str());
#pragma GCC diagnostic pop
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_LE(cap.lines[0].size(), 2047u);
}

TEST(Log, StreamAndFileChannels) {
  kortest::TempDir dir("kor-ulog");
  ASSERT_TRUE(dir.ok());
  const std::string file = dir.path() + "/log";
  const char *path = file.c_str();
  LogChannel *ch = ulog_open_file(path, 7, 0xFFFFFFFFu, 0);
  ASSERT_NE(ch, nullptr);
  ulog_print(4, nullptr, 0, "to file %d", 1);
  // Closed before the file is read back, so the check does not depend on when the logger flushes.
  ulog_close(ch);
  free(ch);
  FILE *f = fopen(path, "r");
  ASSERT_NE(f, nullptr);
  char buf[64] = {0};
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  fclose(f);
  EXPECT_STREQ(buf, "to file 1\n");
  EXPECT_EQ(ulog_open_file("/nonexistent-dir/x.log", 7, 1, 0), nullptr);
}

// Runs in the death test's child process. %F is the logger's own file name field, while the
// compiler takes it for a floating-point conversion, hence the silenced warning.
void log_without_channel() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
  ulog_print(ULOG_EMERG, "src", 8, "not even an emergency");
  ulog_print(3, "src", 9, "plain %d at %F", 5);
  ulog_error("an error of the driver %s", "here");
  ulog_print(ULOG_INFO, "src", 10, "info lines");
#pragma GCC diagnostic pop
  std::fputs("end", stderr);
  exit(0);
}

// The host application's standard error is its own: without a channel
// (no trace asked for), no message of any level reaches it.
TEST(LogDeathTest, WithoutAnyChannelNothingIsWritten) {
  // "threadsafe" runs the test in a fresh process, where no channel was
  // ever opened.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Anchored at both ends, the pattern fails if any log text comes before or after the marker.
  EXPECT_EXIT(log_without_channel(), testing::ExitedWithCode(0), "^end$");
}

}  // namespace
