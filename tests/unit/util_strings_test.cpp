// String routines and option splitting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <thread>

#include "util/strutil.h"
#include "util/ulog.h"

namespace {

// Splits text with build_argv and copies the words out before free_argv releases them. It also
// checks that a null pointer follows the last word.
std::vector<std::string> split(const char *text, int *count_out = nullptr) {
  int count = -1;
  char **argv = nullptr;
  EXPECT_EQ(build_argv(text, &count, &argv), 0);
  std::vector<std::string> words;
  for (int i = 0; i < count; i++) words.push_back(argv[i]);
  EXPECT_EQ(argv[count], nullptr);
  if (count_out) *count_out = count;
  free_argv(argv);
  return words;
}

TEST(Strings, TrimAndSearch) {
  char a[] = "ab  ";
  // The result points to the last character kept, not to the new terminator; a text of blanks only
  // has none and gives null.
  EXPECT_EQ(str_rtrim(a), a + 1);
  EXPECT_STREQ(a, "ab");
  char blanks[] = "   ";
  EXPECT_EQ(str_rtrim(blanks), nullptr);
  EXPECT_STREQ(blanks, "");
  EXPECT_EQ(str_rtrim(nullptr), nullptr);
  EXPECT_STREQ(str_ltrim(" \t\nx y"), "x y");
  const char *sql = "Select * FROM t";
  EXPECT_EQ(str_istr(sql, "from"), sql + 9);
  EXPECT_EQ(str_istr(sql, "where"), nullptr);
  EXPECT_EQ(str_istr("ab", "abc"), nullptr);
  // The search ignores case, so the first match is the "t" that ends "Select".
  EXPECT_EQ(str_istr(sql, "T"), sql + 5);
}

TEST(Strings, KeywordMatching) {
  // The match skips leading blanks and returns the position after the keyword and the blanks
  // behind it: in t the keyword starts at 2, ends before 8, and "*" is at 10.
  const char *t = "  select  * from t";
  // With exact set, upper and lower case must agree. "selected" does not match because the keyword
  // has to end there.
  struct {
    const char *keyword, *text;
    int exact;
    int offset;  // -1: no match
  } cases[] = {
      {"SELECT", t, 0, 10},          {"SELECT", t, 1, -1},       {"select", t, 1, 10},
      {"SELECT", "selected", 0, -1}, {"SELECT", "select", 0, 6}, {"SELECT", "sel", 0, -1},
      {"CALL", "\tcall\n", 0, 6},
  };
  for (const auto &c : cases) {
    const char *r = str_keyword_match(c.keyword, c.text, c.exact);
    if (c.offset < 0)
      EXPECT_EQ(r, nullptr) << c.text;
    else
      EXPECT_EQ(r, c.text + c.offset) << c.text;
  }
  EXPECT_EQ(str_keyword_i("SELECT", t), t + 10);
  EXPECT_EQ(str_keyword("SELECT", t), nullptr);
}

TEST(Strings, CopiesAndQuotes) {
  // Quotes come off only as a pair of the same kind, so "'abc\"" and a lone quote stay as they
  // are. A count cuts the text first: 4 bytes of "'ab'cdef" are "'ab'", which then loses its
  // quotes. Null gives an allocated empty text.
  struct {
    const char *text;
    int n;
    const char *dup, *unquoted;
  } cases[] = {
      {"'abc'", -3, "'abc'", "abc"},
      {"\"abc\"", -3, "\"abc\"", "abc"},
      {"'abc\"", -3, "'abc\"", "'abc\""},
      {"'", -3, "'", "'"},
      {"''", -3, "''", ""},
      {"'ab'cdef", 4, "'ab'", "ab"},
      {nullptr, -3, "", ""},
  };
  for (const auto &c : cases) {
    char *d = nullptr, *u = nullptr;
    EXPECT_EQ(str_ndup(&d, c.text, c.n), 0);
    EXPECT_EQ(str_ndup_unquote(&u, c.text, c.n), 0);
    EXPECT_STREQ(d, c.dup);
    EXPECT_STREQ(u, c.unquoted);
    free(d);
    free(u);
  }
  // A blank as the quote character means no quoting in either direction. Quotes already in the
  // text are not doubled or removed when more are added: "`t`" becomes "``t``".
  struct {
    const char *text;
    int n;
    char quote;
    const char *quoted, *unquoted;
  } q[] = {
      {"abc", -3, '"', "\"abc\"", "abc"}, {"abc", -3, ' ', "abc", "abc"},
      {"abcdef", 2, '`', "`ab`", "ab"},   {"`t`", -3, '`', "``t``", "t"},
      {"`t`", -3, ' ', "`t`", "`t`"},     {nullptr, -3, '"', "\"\"", ""},
  };
  for (const auto &c : q) {
    char *a = str_quote(c.text, c.n, c.quote);
    char *b = str_unquote(c.text, c.n, c.quote);
    EXPECT_STREQ(a, c.quoted);
    EXPECT_STREQ(b, c.unquoted);
    free(a);
    free(b);
  }
}

TEST(Strings, FormatReportsTruncation) {
  char buf[8];
  EXPECT_EQ(str_format(buf, sizeof buf, "%d-%s", 12, "ab"), 5);
  EXPECT_STREQ(buf, "12-ab");
  // Seven characters and the terminator fill the buffer. A cut text returns -1, not the length
  // needed, as snprintf would.
  EXPECT_EQ(str_format(buf, sizeof buf, "%s", "0123456789"), -1);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(str_format(buf, 0, "x"), -1);
}

TEST(Strings, ProgramName) { EXPECT_STREQ(get_program_name(), "UNIT_UTIL"); }

TEST(Strings, FileExtensions) {
  // Mode 2 adds the extension only if the name has none, mode 1 replaces or adds it, and 0 or 7
  // strip it. A dot in a directory name or at the start of the file name does not begin an
  // extension, so ".profile" has none.
  struct {
    const char *path, *ext;
    int mode;
    const char *want;
  } cases[] = {
      {"c:\\dir.x\\init", "sql", 2, "c:\\dir.x\\init.sql"},
      {"/etc/dir.x/init", "sql", 2, "/etc/dir.x/init.sql"},
      {"/etc/dir.x/init.txt", "sql", 2, "/etc/dir.x/init.txt"},
      {"/etc/init.txt", "sql", 1, "/etc/init.sql"},
      {"/etc/init.txt", "sql", 0, "/etc/init"},
      {"/etc/init.txt", "sql", 7, "/etc/init"},
      {".profile", "sql", 0, ".profile"},
      {"/home/u/.profile", "x", 1, "/home/u/.profile.x"},
      {"a.b.c", "d", 1, "a.b.d"},
  };
  for (const auto &c : cases) EXPECT_STREQ(file_set_extension(c.path, c.ext, c.mode), c.want);
  // A path that does not fit is refused, not overflowed.
  std::string big(5000, 'p');
  EXPECT_EQ(file_set_extension(big.c_str(), "sql", 2), nullptr);
  // With ".sql" and the terminator this needs 4093 + 4 + 1 = 4098 bytes, so the length check has
  // to count the extension too.
  std::string edge(4093, 'p');
  EXPECT_EQ(file_set_extension(edge.c_str(), "sql", 2), nullptr);
  EXPECT_EQ(file_set_extension(nullptr, "sql", 2), nullptr);
}

// The results of file_set_extension and sys_errtext belong to the calling
// thread: another thread's call does not change them.
TEST(Strings, PerThreadResults) {
  // Both pointers are taken before the other thread runs and read after it ended; a shared buffer
  // would then hold "/b/other.x".
  const char *mine = file_set_extension("/a/init", "sql", 2);
  const char *err = sys_errtext(2);
  std::string other_ext, other_err;
  std::thread t([&] {
    other_ext = file_set_extension("/b/other.txt", "x", 1);
    other_err = sys_errtext(99999);
  });
  t.join();
  EXPECT_STREQ(mine, "/a/init.sql");
  EXPECT_STREQ(err, strerror(2));
  EXPECT_EQ(other_ext, "/b/other.x");
  // This is the wording glibc uses for an unknown number.
  EXPECT_EQ(other_err, "Unknown error 99999");
}

TEST(Strings, BuildArgv) {
  // Quoted and plain parts that touch form one word, and an empty pair of quotes is a word of its
  // own. A backslash is dropped only before a quote or another backslash, so "a\b" keeps it. One
  // kind of quote is plain text inside the other, and an unclosed quote runs to the end.
  struct {
    const char *text;
    std::vector<std::string> words;
  } cases[] = {
      {"-D \"a b\" c\\\"d", {"-D", "a b", "c\"d"}},
      {"  one\ttwo  ", {"one", "two"}},
      {"'it''s'", {"its"}},
      {"\"a'b\" 'c\"d'", {"a'b", "c\"d"}},
      {"x \"\" y", {"x", "", "y"}},
      {"a\\b \\\\ \\'", {"a\\b", "\\", "'"}},
      {"pre\"quoted part\"post", {"prequoted partpost"}},
      {"\"unclosed quote", {"unclosed quote"}},
  };
  for (const auto &c : cases) EXPECT_EQ(split(c.text), c.words) << c.text;
  for (const char *empty : {"", "   ", "\t"}) {
    int count = -1;
    char **argv = nullptr;
    ASSERT_EQ(build_argv(empty, &count, &argv), 0);
    EXPECT_EQ(count, 0);
    // Even without words the array has at least ten slots, all null.
    for (int i = 0; i < 10; i++) EXPECT_EQ(argv[i], nullptr);
    free_argv(argv);
  }
  int count = 5;
  // A non-null start value shows that the failing call resets both outputs.
  char **argv = (char **)1;
  EXPECT_EQ(build_argv(nullptr, &count, &argv), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(argv, nullptr);
  free_argv(nullptr);
}

TEST(Strings, BuildArgvLongWordsAndManyWords) {
  // Words this long check that no fixed word length cuts them, both plain and within quotes.
  std::string word(5000, 'w');
  std::string text = "-x " + word + " \"" + word + " q\" -y";
  auto words = split(text.c_str());
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[1], word);
  EXPECT_EQ(words[2], word + " q");
  EXPECT_EQ(words[3], "-y");
  std::string many;
  // The text ends in a blank, which must not produce a 58th word.
  for (int i = 0; i < 57; i++) many += "w" + std::to_string(i) + " ";
  int count = 0;
  words = split(many.c_str(), &count);
  ASSERT_EQ(count, 57);
  EXPECT_EQ(words[56], "w56");
}

TEST(Strings, FreeRecords) {
  // The record itself is on the stack; strvec_free releases only the arrays and texts it points
  // to, and has to cope with the null text in the middle.
  DRV_ErrorSet set;
  set.native = 1045;
  set.count = 3;
  set.texts = (char **)malloc(3 * sizeof(char *));
  set.texts[0] = strdup("a");
  set.texts[1] = nullptr;
  set.texts[2] = strdup("c");
  set.details = static_cast<DRV_ErrorDetail *>(calloc(3, sizeof(DRV_ErrorDetail)));
  strvec_free(&set);
  EXPECT_EQ(set.count, 0u);
  EXPECT_EQ(set.texts, nullptr);
  EXPECT_EQ(set.details, nullptr);
  // A second call finds count 0 and null pointers and must do nothing.
  strvec_free(&set);
  // strpair_free gets a struct type known only here, so it can rely on nothing but the two leading
  // pointers; the member behind them must keep its value.
  struct {
    char *source, *translated;
    int other;
  } pair = {strdup("x"), strdup("y"), 7};
  strpair_free(&pair);
  EXPECT_EQ(pair.source, nullptr);
  EXPECT_EQ(pair.translated, nullptr);
  EXPECT_EQ(pair.other, 7);
}

}  // namespace
