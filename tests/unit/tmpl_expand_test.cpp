// The SQL template expander.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drv_mys/tmpl_expand.h"
#include "util/mpl.h"

namespace {

// Feeds hand-built templates to the expander and compares the text that comes out. The macros
// spell a marker as 0xFF, a code byte and operands; in block markers the byte after the code is
// the block number, here 1. Each expansion gets its own pool and writable argument copies, because
// a wildcard test can change text that a later marker inserts. The pieces stay separate literals,
// since a hex escape would swallow a following hex digit such as the A of a branch.
#define ARG(n) "\xff\x01" n
#define IF(test, n) "\xff\x02\x01" test n
#define ELIF(test, n) "\xff\x03\x01" test n
#define ELSE "\xff\x04\x01"
#define END "\xff\x05\x01"
#define EMPTY "\x01"
#define NOTEMPTY "\x02"
#define WILD "\x03"
#define NOWILD "\x04"

// Expands with copies of the arguments (the wildcard test may rewrite
// them); the rewritten arguments are handed back.
std::string expand(const char *tmpl, std::vector<const char *> args,
                   std::vector<std::string> *after = nullptr) {
  std::vector<std::string> store;
  for (const char *a : args) store.push_back(a ? a : "");
  std::vector<char *> ptrs;
  // Taken once all copies are stored: a growing vector would move short strings and leave these
  // pointers dangling.
  for (size_t i = 0; i < args.size(); i++) ptrs.push_back(args[i] ? &store[i][0] : nullptr);
  MplPool pool;
  mpl_init(&pool);
  EXPECT_EQ(tmpl_expand(&pool, tmpl, ptrs.data(), static_cast<uint32_t>(ptrs.size())), 0);
  // Copied out before the pool is freed, since the finished text belongs to the pool.
  std::string out(static_cast<const char *>(mpl_finish(&pool)));
  mpl_free(&pool);
  if (after) {
    after->clear();
    // Read through the pointer up to the terminator: an in-place rewrite shortens the text but not
    // the size its std::string remembers.
    for (size_t i = 0; i < ptrs.size(); i++) after->push_back(ptrs[i] ? ptrs[i] : "(null)");
  }
  return out;
}

struct Case {
  const char *name;
  const char *tmpl;
  std::vector<const char *> args;
  const char *want;
};

// A missing argument and a null one differ when inserted: number 3 of two gives NULL, a null
// pointer gives nothing. Both count as empty in a test.
TEST(TmplExpand, ExpandsArgumentsAndBlocks) {
  const Case cases[] = {
      {"empty template", "", {}, ""},
      {"plain text and marker bytes", "a\x01\x01\x01z", {}, "a\x01\x01\x01z"},
      {"argument", "x=" ARG("\x01") ";", {"1"}, "x=1;"},
      {"argument above count", "[" ARG("\x03") "]", {"a", "b"}, "[NULL]"},
      {"null argument", "[" ARG("\x01") "]", {nullptr}, "[]"},
      {"argument inserted verbatim", "[" ARG("\x01") "]", {"\xff\x01\x01'"}, "[\xff\x01\x01']"},
      {"unknown code drops two bytes",
       "a\xff\x09"
       "bc",
       {},
       "abc"},
      {"if true drops elif and else",
       IF(NOTEMPTY, "\x01") "A" ELIF(EMPTY, "\x02") "B" ELSE "C" END "!",
       {"x", ""},
       "A!"},
      {"if false, elif false, else",
       IF(NOTEMPTY, "\x01") "A" ELIF(NOTEMPTY, "\x02") "B" ELSE "C" END "!",
       {"", ""},
       "C!"},
      {"elif taken",
       IF(NOTEMPTY, "\x01") "A" ELIF(NOTEMPTY, "\x02") "B" ELSE "C" END "!",
       {"", "y"},
       "B!"},
      {"percent counts as empty", IF(NOTEMPTY, "\x01") "A" END "!", {"%"}, "!"},
      {"blanks count as empty", IF(EMPTY, "\x01") "A" END "!", {"   "}, "A!"},
      {"a tab is not empty", IF(EMPTY, "\x01") "A" END "!", {" \t"}, "!"},
      {"argument out of range tests empty text", IF(EMPTY, "\x05") "A" END, {}, "A"},
      {"out of range has no wildcard", IF(WILD, "\x05") "A" ELSE "B" END, {}, "B"},
      {"null argument is empty", IF(EMPTY, "\x01") "A" END, {nullptr}, "A"},
      {"other block skipped inside a false one",
       IF(NOTEMPTY, "\x01") "\xff\x02\x02\x02\x01"
                            "in"
                            "\xff\x05\x02" ELSE "E" END,
       {""},
       "E"},
      {"unknown test never holds",
       "\xff\x02\x01\x09\x01"
       "A" ELSE "B" END,
       {"x"},
       "B"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(expand(c.tmpl, c.args), c.want) << c.name;
  }
}

TEST(TmplExpand, WildcardTestUnescapesOnlyWhenNothingIsWild) {
  const char *tmpl = IF(WILD, "\x01") "LIKE " ARG("\x01") ELSE "= " ARG("\x01") END;
  std::vector<std::string> after;
  // The escaped underscore is not wild, so the else branch runs; the test has already dropped the
  // backslash, so the four characters go in as three.
  EXPECT_EQ(expand(tmpl, {"a\\_b"}, &after), "= a_b");
  EXPECT_EQ(after[0], "a_b");
  EXPECT_EQ(expand(tmpl, {"a_b"}, &after), "LIKE a_b");
  EXPECT_EQ(after[0], "a_b");
  // The bare % makes the text wild, and the escaped underscore then keeps its backslash too.
  EXPECT_EQ(expand(tmpl, {"\\_x%"}, &after), "LIKE \\_x%");
  EXPECT_EQ(after[0], "\\_x%");
  EXPECT_EQ(expand(tmpl, {"%x"}, &after), "LIKE %x");
  EXPECT_EQ(expand(tmpl, {"a\\b"}, &after), "= a\\b");
  // NOWILD rewrites the same way.
  EXPECT_EQ(expand(IF(NOWILD, "\x01") ARG("\x01") END, {"t\\%"}, &after), "t%");
}

TEST(TmplExpand, MalformedTemplatesStopAtTheTerminator) {
  const char *cases[] = {"a\xff", "a\xff\x01", IF(NOTEMPTY, "\x01") "never ended", "x" ELSE,
                         "\xff\x02\x01"};
  for (const char *t : cases) {
    std::string out = expand(t, {""});
    // The one argument is empty and adds nothing, so output longer than the template would mean
    // reading past its terminator.
    EXPECT_LE(out.size(), strlen(t)) << out;
  }
}

}  // namespace
