// Memory pools, hash table, column attribute values, MD5 and the ANSI
// code-page conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "util/ansi.h"
#include "util/colattr.h"
#include "util/htab.h"
#include "util/md5.h"
#include "util/mpl.h"
#include "util/ulog.h"
#include "util/utalloc.h"

namespace {

// Lets EXPECT_EQ compare whole wide texts, terminator excluded.
typedef std::basic_string<SQLWCHAR> wstr;

// Chunks are linked from the newest back to the oldest through prev.
int chunk_count(const MplPool &p) {
  int n = 0;
  for (MplChunk *c = p.chunks; c; c = c->prev) n++;
  return n;
}

// Measured from the chunk's own start, so the header is part of the size.
size_t chunk_size(const MplChunk *c) { return (size_t)(c->end - (const char *)c); }

TEST(Pool, GrowthAndChunks) {
  MplPool p;
  mpl_init(&p);
  std::string big(5000, 'x');
  mpl_grow(&p, big.data(), big.size());
  ASSERT_EQ(chunk_count(p), 1);
  EXPECT_EQ(chunk_size(p.chunks), 8192u);
  EXPECT_EQ(mpl_object_size(&p), 5000u);
  // The pool is used again below without another mpl_init, so mpl_free must leave it ready for new
  // objects.
  mpl_free(&p);

  // One byte at a time: the moving object keeps exactly one chunk alive.
  for (int i = 0; i < 10000; i++) mpl_putc(&p, (char)('a' + i % 26));
  mpl_putc(&p, '\0');
  EXPECT_EQ(chunk_count(p), 1);
  size_t size = 0;
  char *text = mpl_finish_size(&p, &size);
  // 10000 letters and the terminator. The last letter is 'p', since 9999 % 26 is 15.
  EXPECT_EQ(size, 10001u);
  EXPECT_EQ(strlen(text), 10000u);
  EXPECT_EQ(text[9999], (char)('a' + 9999 % 26));
  mpl_free(&p);
  EXPECT_EQ(p.chunks, nullptr);
  mpl_free(&p);  // a zero-filled pool stays zero-filled
  EXPECT_EQ(p.base, nullptr);
}

TEST(Pool, FinishedObjectsStayPutAndAligned) {
  MplPool p;
  mpl_init(&p);
  mpl_puts(&p, "first");
  mpl_putc(&p, '\0');
  char *first = mpl_finish(&p);
  // The 7 bytes include the literal's terminator, so no mpl_putc is needed as for the first
  // object.
  mpl_grow(&p, "second", 7);
  char *second = mpl_finish(&p);
  EXPECT_EQ((uintptr_t)first % 16, 0u);
  EXPECT_EQ((uintptr_t)second % 16, 0u);
  // "first" takes 6 bytes with its terminator, and the next object starts at the following
  // multiple of 16.
  EXPECT_EQ(second - first, 16);  // same chunk while there is room
  EXPECT_EQ(chunk_count(p), 1);
  // An open object outgrowing the chunk moves; finished ones do not.
  std::string big(6000, 'y');
  mpl_grow(&p, big.data(), big.size());
  // The old chunk still holds two finished objects and has to stay, unlike in GrowthAndChunks,
  // where the moving object was alone in its chunk.
  EXPECT_EQ(chunk_count(p), 2);
  EXPECT_STREQ(first, "first");
  EXPECT_STREQ(second, "second");
  char *blank = mpl_alloc(&p, 3);
  EXPECT_EQ((uintptr_t)blank % 16, 0u);
  char *empty = mpl_finish(&p);
  EXPECT_NE(empty, nullptr);
  // Releasing back to the first object frees the newer chunk.
  mpl_release(&p, second);
  EXPECT_EQ(chunk_count(p), 1);
  EXPECT_STREQ(first, "first");
  // The released object's address becomes the start of the next one; "first" lies before it and
  // survives.
  EXPECT_EQ(p.base, second);
  mpl_release(&p, nullptr);
  EXPECT_EQ(mpl_object_size(&p), 0u);
  int outside;
  mpl_release(&p, &outside);  // no chunk holds it: everything goes
  EXPECT_EQ(p.chunks, nullptr);
  MplPool fresh;
  mpl_init(&fresh);
  char *e = mpl_finish(&fresh);  // an empty object of an empty pool
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], 0);
  mpl_free(&fresh);
}

// Runs in the child process of the death test. exit(0) is reached only if mpl_putc returns, and
// that status makes the test fail.
void pool_out_of_memory() {
  // The reason goes to the driver's log: here one the user set on stderr.
  ulog_open_stream(stderr, 7, 0xFFFFFFFFu, 0);
  MplPool p;
  mpl_init(&p);
  ut_alloc_fail_after(0);
  mpl_putc(&p, 'x');
  exit(0);
}

TEST(PoolDeathTest, ChunkFailureEndsTheProcess) {
  // Checks both the exit status and the text on stderr, which is why the log is opened on stderr
  // above.
  EXPECT_EXIT(pool_out_of_memory(), testing::ExitedWithCode(1), "out of memory");
}

// Adds each value to the sum that user points to. Returning 0 lets the walk go on to the next
// entry.
int count_cb(void *value, const void *, void *user) {
  *(int *)user += *(int *)value;
  return 0;
}

TEST(Hash, TextAndFixedKeys) {
  int v[4] = {1, 10, 100, 1000};
  // Sizes 0 and 1 both give a single bucket, so every key shares one chain; 101 lets the keys
  // spread.
  for (int32_t size : {0, 1, 101}) {
    HashTable *t = hash_create(size, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, size <= 0 ? 1 : size);
    EXPECT_EQ(hash_get(t, "absent"), nullptr);
    ASSERT_NE(hash_put(t, "alpha", &v[0]), nullptr);
    ASSERT_NE(hash_put(t, "beta", &v[1]), nullptr);
    ASSERT_NE(hash_put(t, "gamma", &v[2]), nullptr);
    ASSERT_NE(hash_put(t, "alpha", &v[3]), nullptr);  // replaces
    EXPECT_EQ(t->entries, 3);
    EXPECT_EQ(hash_get(t, "alpha"), &v[3]);
    int sum = 0;
    hash_walk(t, count_cb, &sum);
    // 10 + 100 + 1000: the replaced value 1 of "alpha" is no longer reached.
    EXPECT_EQ(sum, 1110);
    EXPECT_EQ(hash_delete(t, "beta"), 1);
    EXPECT_EQ(hash_delete(t, "beta"), 0);
    EXPECT_EQ(hash_get(t, "beta"), nullptr);
    EXPECT_EQ(t->entries, 2);
    if (size <= 1) {
      // The two keys left share the only bucket, which counts as one collision.
      EXPECT_EQ(t->collisions, 1);
    }
    hash_destroy(t);
  }
  // The key is copied: the caller's buffer may change afterwards.
  HashTable *t = hash_create(101, 16);
  unsigned char key[16];
  for (int i = 0; i < 50; i++) {
    memset(key, 0, sizeof key);
    key[15] = (unsigned char)i;
    // The same buffer is rewritten for each key, so a table that kept only the pointer would see
    // all its keys change.
    ASSERT_NE(hash_put(t, key, &v[i % 4]), nullptr);
  }
  memset(key, 0, sizeof key);
  key[15] = 7;
  // Key 7 was stored with v[7 % 4], which is v[3].
  EXPECT_EQ(hash_get(t, key), &v[3]);
  // Only the first byte differs from a stored key, so the lookup must compare all 16 bytes.
  key[0] = 1;
  EXPECT_EQ(hash_get(t, key), nullptr);
  EXPECT_EQ(t->entries, 50);
  hash_destroy(t);
}

// A hash that turns negative, through signed char or overflow, would give a negative bucket with
// the % operator. The keys therefore include long runs of bytes above 0x7F, and the empty text.
TEST(Hash, BucketsStayInRangeForEveryKey) {
  HashTable *t = hash_create(7, 0);
  std::vector<std::string> keys = {std::string(40, '\x80'), std::string(200, '\xFF'),
                                   std::string(13, 'z'), "\x01", ""};
  // Lengths run from 1 to 37. For i = 0 and i = 256 the fill byte is 0, so c_str() reads as the
  // empty key already in the table, and hash_put just replaces its value.
  for (int i = 0; i < 300; i++) keys.push_back(std::string((size_t)i % 37 + 1, (char)(i * 7)));
  for (const auto &k : keys) {
    int32_t b = hash_key(t, k.c_str());
    ASSERT_GE(b, 0) << k.size();
    ASSERT_LT(b, 7);
    hash_put(t, k.c_str(), t);
    EXPECT_EQ(hash_get(t, k.c_str()), t);
  }
  hash_destroy(t);
  HashTable *fixed = hash_create(3, 4);
  // Four-byte keys, among them values with the top bit set.
  for (uint32_t k : {0u, 0x80000000u, 0xFFFFFFFFu, 12345u}) {
    int32_t b = hash_key(fixed, &k);
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 3);
  }
  hash_destroy(fixed);
}

TEST(Hash, OutOfMemoryAddsNothing) {
  HashTable *t = hash_create(5, 0);
  int v = 1;
  // n is the number of allocations that still succeed. hash_put needs two, so each is made to fail
  // once, and neither case may leave a half-added entry.
  for (long n = 0; n < 2; n++) {
    ut_alloc_fail_after(n);
    EXPECT_EQ(hash_put(t, "k", &v), nullptr);
    ut_alloc_fail_after(-1);
    EXPECT_EQ(t->entries, 0);
  }
  ut_alloc_fail_after(0);
  EXPECT_EQ(hash_create(5, 0), nullptr);
  // The first allocation succeeds and the second fails; hash_create must report that as well.
  ut_alloc_fail_after(1);
  EXPECT_EQ(hash_create(5, 0), nullptr);
  ut_alloc_fail_after(-1);
  hash_destroy(t);
}

TEST(Hash, Stats) {
  HashTable *t = hash_create(4, 0);
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  hash_stats(t, f);
  hash_put(t, "a", t);
  hash_stats(t, f);
  // open_memstream sets buf and len only on a flush or close, so the stream is closed before buf
  // is read. The buffer is then the caller's to free.
  fclose(f);
  EXPECT_STREQ(buf,
               "size=4, entries=0, colls=0, %full=0.000000, %coll=0.000000\n"
               "size=4, entries=1, colls=0, %full=25.000000, %coll=0.000000\n");
  free(buf);
  hash_destroy(t);
}

// Builds an integer entry. Column 0 holds the default of its attribute id for columns without an
// entry of their own.
AttrValue iv(int16_t col, int16_t id, int32_t v) {
  AttrValue a;
  memset(&a, 0, sizeof a);
  a.column = col;
  a.id = id;
  a.type = ATTR_INT;
  a.value.integer = v;
  return a;
}

// Loads a compacted list into a table as the core does: the table takes a
// heap copy of the list (and its texts) over.
AttrTable *load(const AttrValue *list, uint16_t n) {
  AttrValue *copy = (AttrValue *)malloc(sizeof(AttrValue) * n);
  // A shallow copy: text pointers are shared with the source list, and the table frees them later.
  memcpy(copy, list, sizeof(AttrValue) * n);
  return attr_table_take(copy, n);
}

void unload(AttrTable *t) { attr_table_free(t); }

TEST(ColAttr, CompactAndFind) {
  AttrValue text;
  memset(&text, 0, sizeof text);
  text.column = 2;
  text.id = 14;
  text.type = ATTR_TEXT;
  // On the heap because the table made from this list frees it.
  text.value.text = strdup("varchar");
  AttrValue dbl;
  memset(&dbl, 0, sizeof dbl);
  dbl.id = 20;
  dbl.type = ATTR_DOUBLE;
  dbl.value.dbl = 2.5;
  AttrValue list[] = {iv(0, 10, 2), iv(3, 10, 2), iv(4, 10, 0), iv(1, -11, 5),
                      iv(0, 12, 7), iv(5, 12, 7), text,         dbl};
  uint16_t n = 0;
  AttrValue *compact = nullptr;
  // Kept are (0,10), (4,10), (0,12), the text and the double, in that order, which puts the text
  // at index 3. (4,10) stays because its 0 differs from the default 2.
  ASSERT_EQ(attr_list_compact(8, list, &n, &compact, 1), 0);
  ASSERT_EQ(n, 5);  // (3,10) and (5,12) equal their defaults; -11 dropped
  for (uint16_t i = 0; i < n; i++) EXPECT_GE(compact[i].id, 0);
  EXPECT_EQ(compact[3].value.text, text.value.text);  // mode 1 takes the block over
  AttrTable *t = load(compact, n);
  // Frees the array only; load copied the entries, and the text now belongs to the table.
  free(compact);
  int32_t i = -1;
  char *s = nullptr;
  double d = 0;
  // Columns 3 and 5 lost their entries in compaction and column 9 never had one, so all three get
  // the default. (14,1) finds nothing because the text exists for column 2 only and has no
  // default.
  struct {
    int16_t id, col;
    int found;
    int32_t value;
  } ints[] = {{10, 3, 1, 2}, {10, 4, 1, 0}, {10, 9, 1, 2}, {12, 5, 1, 7},
              {11, 1, 0, 0}, {99, 1, 0, 0}, {14, 1, 0, 0}};
  for (const auto &c : ints) {
    i = -1;
    EXPECT_EQ(attr_find(t, c.id, c.col, &i, nullptr, nullptr), c.found) << c.id << "," << c.col;
    if (c.found) {
      EXPECT_EQ(i, c.value) << c.id << "," << c.col;
    }
  }
  EXPECT_EQ(attr_find(t, 10, 3, nullptr, &s, &d), 0);  // an integer needs an integer out
  EXPECT_EQ(attr_find(t, 14, 2, nullptr, &s, nullptr), 1);
  EXPECT_STREQ(s, "varchar");
  // The double was stored for column 0, so column 6 gets it as the default.
  EXPECT_EQ(attr_find(t, 20, 6, nullptr, nullptr, &d), 1);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(attr_find(nullptr, 10, 3, &i, &s, &d), 0);
  unload(t);

  // Mode 2 duplicates texts; equal texts in different blocks never compact.
  AttrValue t0 = text, t1 = text;
  t0.column = 0;
  // The pointer copied from text is stale, since unload freed that block; both copies get a block
  // of their own before use.
  t0.value.text = strdup("varchar");
  t1.value.text = strdup("varchar");
  AttrValue texts[] = {t0, t1};
  ASSERT_EQ(attr_list_compact(2, texts, &n, &compact, 2), 0);
  EXPECT_EQ(n, 2);
  // The duplicate has its own block, so the copies and the originals are cleared separately below.
  EXPECT_NE(compact[0].value.text, t0.value.text);
  for (uint16_t k = 0; k < n; k++) attr_clear(&compact[k]);
  free(compact);
  attr_clear(&t0);
  attr_clear(&t1);
  EXPECT_EQ(t0.value.text, nullptr);
  AttrValue only_negative[] = {iv(0, -1, 1)};
  // A list that compacts to nothing is a success with a null result, not an error.
  ASSERT_EQ(attr_list_compact(1, only_negative, &n, &compact, 1), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(compact, nullptr);
  ut_alloc_fail_after(0);
  // Only the first two entries, both integers, are passed: the text entry further on in the list
  // points to a block that was freed with the table.
  EXPECT_EQ(attr_list_compact(2, list, &n, &compact, 1), 16);
  ut_alloc_fail_after(-1);
}

// The table finds entries whatever order the agent listed them in (its
// groups are not in attribute order), the last of equal keys counting;
// a column without its own entry gets the group's default.
TEST(ColAttr, TableOrderAndRepeats) {
  // Ids come as 1053, 5, 2 and (4,1053) appears twice, first with 1 and then with 2; the lookup
  // below expects 2.
  const AttrValue list[] = {iv(0, 1053, 0), iv(4, 1053, 1), iv(0, 5, 9), iv(2, 5, 3),
                            iv(4, 1053, 2), iv(1, 2, 1),    iv(0, 2, 0)};
  AttrTable *t = load(list, uint16_t(sizeof list / sizeof list[0]));
  ASSERT_NE(t, nullptr);
  // Id 3 falls between stored ids and 1054 lies past the largest, so both must miss without
  // picking up a neighbour. Columns 3, 1 and 7 have no entry and take the default of their id.
  struct {
    int16_t id, col;
    int found;
    int32_t value;
  } cases[] = {{1053, 4, 1, 2}, {1053, 3, 1, 0}, {5, 2, 1, 3}, {5, 1, 1, 9},
               {2, 1, 1, 1},    {2, 7, 1, 0},    {3, 1, 0, 0}, {1054, 4, 0, 0}};
  for (const auto &c : cases) {
    int32_t v = -1;
    EXPECT_EQ(attr_find(t, c.id, c.col, &v, nullptr, nullptr), c.found) << c.id << "," << c.col;
    if (c.found) {
      EXPECT_EQ(v, c.value) << c.id << "," << c.col;
    }
  }
  unload(t);
  // An empty table answers nothing; a failed allocation frees the list.
  AttrTable *empty = attr_table_take(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  int32_t v = 0;
  EXPECT_EQ(attr_find(empty, 5, 1, &v, nullptr, nullptr), 0);
  attr_table_free(empty);
  AttrValue *owned = (AttrValue *)calloc(1, sizeof(AttrValue));
  owned->type = ATTR_TEXT;
  owned->value.text = strdup("x");
  ut_alloc_fail_after(0);
  // The list and its text are gone after this call even though it failed; freeing them here would
  // free them twice.
  EXPECT_EQ(attr_table_take(owned, 1), nullptr);
  ut_alloc_fail_after(-1);
}

// A constant text (a type name of the agent) is shared by every copy and
// never freed: duplicating copies keep its address, a table frees the
// owned texts beside it and leaves the constant alone (the sanitizer
// build reports a free of it).
TEST(ColAttr, ConstantTextsAreSharedNotFreed) {
  static char kName[] = "VARCHAR";
  AttrValue shared;
  memset(&shared, 0, sizeof shared);
  shared.column = 1;
  shared.id = 14;
  shared.type = ATTR_TEXT;
  shared.flags = ATTR_CONST_TEXT;
  shared.value.text = kName;
  AttrValue owned = shared;
  owned.column = 2;
  // Clears the flag copied from shared; with it set, the strdup block would count as constant and
  // never be freed.
  owned.flags = 0;
  owned.value.text = strdup("CHAR");
  const AttrValue list[] = {shared, owned};
  uint16_t n = 0;
  AttrValue *compact = nullptr;
  ASSERT_EQ(attr_list_compact(2, list, &n, &compact, ATTR_DUP_TEXTS), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(compact[0].value.text, kName);
  EXPECT_EQ(compact[0].flags, ATTR_CONST_TEXT);
  // The list's text and its duplicate are two blocks: attr_table_free releases the duplicate and
  // attr_clear(&owned) the original.
  EXPECT_NE(compact[1].value.text, owned.value.text);
  AttrTable *t = attr_table_take(compact, n);
  ASSERT_NE(t, nullptr);
  char *s = nullptr;
  EXPECT_EQ(attr_find(t, 14, 1, nullptr, &s, nullptr), 1);
  EXPECT_EQ(s, kName);
  EXPECT_EQ(attr_find(t, 14, 2, nullptr, &s, nullptr), 1);
  EXPECT_STREQ(s, "CHAR");
  attr_table_free(t);
  EXPECT_STREQ(kName, "VARCHAR");
  attr_clear(&owned);
  AttrValue constant = shared;
  attr_clear(&constant);  // forgets the pointer, frees nothing
  EXPECT_EQ(constant.value.text, nullptr);
}

// Returns the digest as 32 lower-case hex digits. With piece 0 the data goes in with one update,
// otherwise in steps of piece bytes, the last one shorter if needed.
std::string md5_hex(const std::string &data, size_t piece = 0) {
  Md5Context ctx;
  md5_init(&ctx);
  if (piece == 0) {
    md5_update(&ctx, data.data(), (uint32_t)data.size());
  } else {
    for (size_t at = 0; at < data.size(); at += piece) {
      size_t n = std::min(piece, data.size() - at);
      md5_update(&ctx, data.data() + at, (uint32_t)n);
    }
  }
  unsigned char digest[16];
  md5_final(digest, &ctx);
  std::string hex;
  // Two hex digits and the terminator.
  char b[3];
  for (unsigned char c : digest) {
    snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  return hex;
}

TEST(Md5, Rfc1321Vectors) {
  struct {
    std::string in;
    const char *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {[] {
         std::string s;
         for (int i = 0; i < 8; i++) s += "1234567890";
         return s;
       }(),
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(md5_hex(c.in), c.digest) << c.in;
    // The digest must not depend on how the input is split. With the 80-byte input, 63 gives
    // updates of 63 and 17 bytes, the second crossing the 64-byte block boundary, while 64 ends
    // the first exactly on it.
    for (size_t piece : {1, 63, 64}) EXPECT_EQ(md5_hex(c.in, piece), c.digest) << piece;
  }
  // Exactly 56 bytes need a second padding block.
  EXPECT_EQ(md5_hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  // Eight updates of 7 bytes. The padding byte and the 8-byte length would bring the 56 bytes to
  // 65, one more than a block holds.
  EXPECT_EQ(md5_hex(std::string(56, 'a'), 7), "3b0c8ac703f828b04c6c197006d17218");
}

// Sets the ANSI code page for one test and resets it with 0 when the scope ends, also when an
// ASSERT returns early, so that later tests do not inherit it.
struct AnsiPage {
  explicit AnsiPage(UINT cp) { EXPECT_TRUE(kor_set_ansi_codepage(cp)); }
  ~AnsiPage() { kor_set_ansi_codepage(0); }
};

TEST(Ansi, SingleByteCodePage1252) {
  AnsiPage page(1252);
  wstr w = {0x41, 0xE9, 0x20AC, 0x42};
  char *a = wide_to_ansi_ndup(w.c_str(), 4);
  // The literal is split because a hex escape takes every hex digit that follows: "\x80B" would be
  // read as one escape.
  EXPECT_STREQ(a,
               "A\xE9\x80"
               "B");
  free(a);
  // A count of 0 gives an allocated empty text, while a null source gives null.
  a = wide_to_ansi_ndup(w.c_str(), 0);
  EXPECT_STREQ(a, "");
  free(a);
  a = wide_to_ansi_dup(w.c_str());
  EXPECT_EQ(strlen(a), 4u);
  free(a);
  EXPECT_EQ(wide_to_ansi_ndup(nullptr, 3), nullptr);
  // The count -3 converts up to the terminator; a positive count, as in the next call, is a number
  // of bytes.
  SQLWCHAR *back = ansi_to_wide_ndup(
      "A\xE9\x80"
      "B",
      -3);
  EXPECT_EQ(wstr(back), w);
  free(back);
  back = ansi_to_wide_ndup(
      "A\xE9\x80"
      "B",
      2);
  EXPECT_EQ(wstr(back), (wstr{0x41, 0xE9}));
  free(back);

  // ansi_to_wide_out sizes are bytes.
  SQLWCHAR buf[8];
  uint16_t len = 0;
  // 6 bytes hold two characters and the terminator. The call reports the cut with -1, and len is
  // the full need of 4 units, 8 bytes, without the terminator.
  EXPECT_EQ(ansi_to_wide_out("abcd", buf, 6, &len), -1);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(wstr(buf), (wstr{'a', 'b'}));
  EXPECT_EQ(ansi_to_wide_out("abcd", buf, 10, &len), 0);
  EXPECT_EQ(wstr(buf), (wstr{'a', 'b', 'c', 'd'}));
  // A null buffer only asks for the length and is no error.
  EXPECT_EQ(ansi_to_wide_out("abcd", nullptr, 0, &len), 0);
  EXPECT_EQ(len, 8);
  buf[0] = 0x5A5A;
  // One byte cannot hold even a terminator, so the buffer is left untouched.
  EXPECT_EQ(ansi_to_wide_out("abcd", buf, 1, &len), -1);
  EXPECT_EQ(buf[0], 0x5A5A);
  EXPECT_EQ(ansi_to_wide_out(nullptr, buf, 8, &len), -1);

  // wide_to_ansi_trunc copies like strncpy.
  wstr long_text(300, 'x');
  char out[300];
  memset(out, 'Z', sizeof out);
  wide_to_ansi_trunc(out, long_text.c_str(), 255);
  // The limit of 255 fills indexes 0 to 254.
  EXPECT_EQ(out[254], 'x');
  EXPECT_EQ(out[255], 'Z');  // no terminator written
  wide_to_ansi_trunc(out, w.c_str(), 10);
  EXPECT_STREQ(out,
               "A\xE9\x80"
               "B");

  char u[16];
  // The size counts the terminator. The two characters take 2 + 3 bytes in UTF-8, so a size of 5
  // leaves room for the first one only.
  ansi_to_utf8_into(u, "\xE9\x80", sizeof u);
  EXPECT_STREQ(u, "\xC3\xA9\xE2\x82\xAC");
  ansi_to_utf8_into(u, "\xE9\x80", 5);  // the euro's 3 bytes do not fit in 4
  EXPECT_STREQ(u, "\xC3\xA9");
  SQLWCHAR copy[8];
  ansi_to_wide_copy(copy, "\xE9z");
  EXPECT_EQ(wstr(copy), (wstr{0xE9, 'z'}));
}

TEST(Ansi, Utf8CodePageNeverCutsCharacters) {
  AnsiPage page(CP_UTF8);
  // The last two units are a surrogate pair for one character, which takes 4 bytes in UTF-8: 1 + 3
  // + 4 = 8.
  wstr w = {0x41, 0x20AC, 0xD83D, 0xDE00};
  char *a = wide_to_ansi_ndup(w.c_str(), 4);  // needs 8 bytes for 4 units
  EXPECT_STREQ(a, "A\xE2\x82\xAC\xF0\x9F\x98\x80");
  free(a);
  SQLWCHAR *back = ansi_to_wide_ndup("A\xE2\x82\xAC\xF0\x9F\x98\x80", -3);
  EXPECT_EQ(wstr(back), w);
  free(back);
  SQLWCHAR buf[8];
  uint16_t len = 0;
  // 4 units of result; room for 2 before the terminator: the pair does not fit.
  EXPECT_EQ(ansi_to_wide_out("A\xE2\x82\xAC\xF0\x9F\x98\x80", buf, 8, &len), -1);
  EXPECT_EQ(len, 8);
  // The 8 bytes hold three units and the terminator. After two units one place is left, and half a
  // pair must not be stored in it.
  EXPECT_EQ(wstr(buf), (wstr{0x41, 0x20AC}));
  EXPECT_EQ(ansi_to_wide_out("A\xE2\x82\xAC\xF0\x9F\x98\x80", buf, 10, &len), 0);
  EXPECT_EQ(wstr(buf), w);
  char out[8];
  memset(out, 'Z', sizeof out);
  wide_to_ansi_trunc(out, w.c_str(), 3);  // "A" and the euro's 3 bytes: only "A"
  // After "A" two bytes of the limit are left and the euro needs three. They are filled with
  // zeros, as strncpy does, and the byte past the limit stays as it was.
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 'Z');
}

}  // namespace
