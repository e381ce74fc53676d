// Output strings, UTF-8/UTF-16 conversion and case mapping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/paramkind.h"
#include "util/utalloc.h"
#include "util/utf.h"

namespace {

typedef std::basic_string<SQLWCHAR> wstr;

wstr W(std::initializer_list<unsigned> units) {
  wstr s;
  for (unsigned u : units) s.push_back((SQLWCHAR)u);
  return s;
}

std::string hex(const std::string &bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

TEST(CopyOut, CopyOutReportsWhatItWrote) {
  struct {
    uint16_t size;
    int rc;
    uint16_t len;
    const char *buf;
  } cases[] = {
      {11, 0, 10, "0123456789"},
      {10, -1, 9, "012345678"},
      {1, -1, 0, ""},
  };
  for (const auto &c : cases) {
    char buf[16];
    memset(buf, 'Z', sizeof buf);
    uint16_t len = 999;
    EXPECT_EQ(str_copy_out("0123456789", buf, c.size, &len), c.rc) << c.size;
    EXPECT_EQ(len, c.len) << c.size;
    EXPECT_STREQ(buf, c.buf) << c.size;
    EXPECT_EQ(buf[c.size], 'Z') << "wrote past the buffer, size " << c.size;
  }
  char buf[4] = "xy";
  uint16_t len = 7;
  EXPECT_EQ(str_copy_out("abc", buf, 0, &len), -1);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(str_copy_out(nullptr, buf, 4, &len), -1);
  EXPECT_EQ(str_copy_out("abc", nullptr, 4, &len), -1);
  EXPECT_EQ(str_copy_out("abc", buf, 4, nullptr), 0);
}

TEST(CopyOut, CopyOutLenReportsTheFullLength) {
  uint16_t len = 0;
  EXPECT_EQ(str_copy_out_len("0123456789", nullptr, 0, &len), 0);
  EXPECT_EQ(len, 10);
  char buf[8];
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(str_copy_out_len("0123456789", buf, 4, &len), -1);
  EXPECT_EQ(len, 10);
  EXPECT_STREQ(buf, "012");
  EXPECT_EQ(buf[4], 'Z');
  EXPECT_EQ(str_copy_out_len("0123456", buf, 8, &len), 0);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(str_copy_out_len("abc", buf, 0, &len), -1);
  EXPECT_EQ(str_copy_out_len(nullptr, buf, 8, &len), -1);
}

TEST(ColDescs, AllocAndFree) {
  ColDesc *one = coldesc_alloc(0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one[0].name[0], 0);
  EXPECT_EQ(one[0].label, nullptr);
  coldesc_free(one, 1);
  ColDesc *cd = coldesc_alloc(3);
  ASSERT_NE(cd, nullptr);
  cd[1].catalog = strdup("db");
  cd[1].schema = strdup("s");
  cd[1].table = strdup("t");
  cd[1].label = strdup("a long label");
  cd[2].table = strdup("t2");
  coldesc_free(cd, 3);  // ASan checks each is freed once
  coldesc_free(nullptr, 3);
  ut_alloc_fail_after(0);
  EXPECT_EQ(coldesc_alloc(2), nullptr);
  ut_alloc_fail_after(-1);
}

// Octets of a value by its type, for the SQL types of a column or
// parameter and for the C types of an application's binding (the codes of
// both families are ODBC's own and do not collide).
TEST(ColDescs, OctetsOfEveryType) {
  struct {
    int32_t type;
    int64_t octets;  // for a size of 10 octets
  } cases[] = {
      {SQL_CHAR, 10},
      {SQL_VARCHAR, 10},
      {SQL_LONGVARCHAR, 10},
      {SQL_WCHAR, 10},
      {SQL_WVARCHAR, 10},
      {SQL_WLONGVARCHAR, 10},
      {SQL_BINARY, 10},
      {SQL_VARBINARY, 10},
      {SQL_LONGVARBINARY, 10},
      {SQL_DECIMAL, 12},
      {SQL_NUMERIC, 12},
      {SQL_BIT, 1},
      {SQL_TINYINT, 1},
      {SQL_C_STINYINT, 1},
      {SQL_C_UTINYINT, 1},
      {SQL_SMALLINT, 2},
      {SQL_C_SSHORT, 2},
      {SQL_C_USHORT, 2},
      {SQL_INTEGER, 4},
      {SQL_C_SLONG, 4},
      {SQL_C_ULONG, 4},
      {SQL_REAL, 4},
      {SQL_BIGINT, 8},
      {SQL_C_SBIGINT, 8},
      {SQL_C_UBIGINT, 8},
      {SQL_FLOAT, 8},
      {SQL_DOUBLE, 8},
      {SQL_DATE, 6},
      {SQL_TIME, 6},
      {SQL_TYPE_DATE, 6},
      {SQL_TYPE_TIME, 6},
      {SQL_TIMESTAMP, 16},
      {SQL_TYPE_TIMESTAMP, 16},
      {SQL_GUID, 16},
      {SQL_INTERVAL_YEAR, 28},
      {SQL_INTERVAL_DAY_TO_SECOND, 28},
      {SQL_INTERVAL_MINUTE_TO_SECOND, 28},
      {0, SQL_NO_TOTAL},
      {SQL_C_DEFAULT, SQL_NO_TOTAL},
      {SQL_UNKNOWN_TYPE, SQL_NO_TOTAL},
      {-99, SQL_NO_TOTAL},
  };
  for (const auto &c : cases) EXPECT_EQ(coldesc_type_octets(c.type, 10), c.octets) << c.type;
  // The structures the fixed sizes stand for.
  EXPECT_EQ(coldesc_type_octets(SQL_TYPE_TIME, 0), int64_t(sizeof(SQL_TIME_STRUCT)));
  EXPECT_EQ(coldesc_type_octets(SQL_TYPE_TIMESTAMP, 0), int64_t(sizeof(SQL_TIMESTAMP_STRUCT)));
  EXPECT_EQ(coldesc_type_octets(SQL_GUID, 0), int64_t(sizeof(SQLGUID)));
  EXPECT_EQ(coldesc_type_octets(SQL_INTERVAL_HOUR, 0), int64_t(sizeof(SQL_INTERVAL_STRUCT)));
}

// A column's transfer octet length (SQL_COLUMN_LENGTH) and its descriptor
// octet length (SQL_DESC_OCTET_LENGTH) are one figure; a type without one
// is SQL_NO_TOTAL for the first and 0 for the second.
TEST(ColDescs, TransferAndDescriptorOctetsAgree) {
  struct {
    int32_t type;
    uint32_t precision, octet_length;
    int64_t octets;
  } cases[] = {
      {SQL_VARCHAR, 20, 0, 20},
      {SQL_VARCHAR, 20, 80, 80},  // four bytes a character as the application receives them
      {SQL_WVARCHAR, 20, 0, 40},
      {SQL_WLONGVARCHAR, 20, 0, 40},
      {SQL_WCHAR, 20, 60, 60},
      {SQL_LONGVARBINARY, 2147483647u, 0, 2147483647},
      {SQL_DECIMAL, 10, 0, 12},
      {SQL_DECIMAL, 10, 99, 12},  // an octet length is for text and bytes alone
      {SQL_BIGINT, 19, 0, 8},
      {SQL_TYPE_TIMESTAMP, 26, 0, 16},
      {SQL_GUID, 36, 0, 16},
      {SQL_INTERVAL_DAY, 2, 0, 28},
      {0, 10, 0, SQL_NO_TOTAL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    ColDesc d{};
    d.sql_type = c.type;
    d.precision = c.precision;
    d.octet_length = c.octet_length;
    EXPECT_EQ(coldesc_transfer_octets(&d), c.octets);
    EXPECT_EQ(coldesc_octet_length(&d), c.octets < 0 ? 0 : c.octets);
  }
}

// A column is UNSIGNED by its cell type or by the server's mark, whatever
// its width.
TEST(ColDescs, UnsignedByCellTypeOrMark) {
  struct {
    uint32_t ds_type, flags;
    bool is_unsigned;
  } cases[] = {
      {DS_BIT, 0, true},
      {DS_UTINYINT, 0, true},
      {DS_USMALLINT, 0, true},
      {DS_UINTEGER, 0, true},
      {DS_TINYINT, 0, false},
      {DS_INTEGER, 0, false},
      {DS_DOUBLE, 0, false},
      {DS_VARCHAR1, 0, false},
      {DS_VARCHAR1, COLDESC_UNSIGNED, true},
      {DS_DOUBLE, COLDESC_UNSIGNED, true},
  };
  for (const auto &c : cases) {
    ColDesc d{};
    d.ds_type = c.ds_type;
    d.flags = c.flags;
    EXPECT_EQ(coldesc_is_unsigned(&d), c.is_unsigned) << c.ds_type << " " << c.flags;
  }
}

// A parameter's kind is marked by the first two bytes of its description's
// name; any other name marks none. Each kind written comes back.
TEST(ColDescs, ParamKindsByName) {
  const struct {
    const char *name;
    ParamKind kind;
  } cases[] = {
      {"*I", PARAM_KIND_IN},      {"*O", PARAM_KIND_OUT},  {"*B", PARAM_KIND_INOUT},
      {"*U", PARAM_KIND_UNKNOWN}, {"*Ox", PARAM_KIND_OUT}, {"*X", PARAM_KIND_NONE},
      {"*", PARAM_KIND_NONE},     {"O", PARAM_KIND_NONE},  {"", PARAM_KIND_NONE},
      {"*i", PARAM_KIND_NONE},    {"id", PARAM_KIND_NONE},
  };
  for (const auto &c : cases) {
    ColDesc d{};
    std::strcpy(d.name, c.name);
    EXPECT_EQ(coldesc_param_kind(&d), c.kind) << c.name;
  }
  for (ParamKind k :
       {PARAM_KIND_NONE, PARAM_KIND_IN, PARAM_KIND_OUT, PARAM_KIND_INOUT, PARAM_KIND_UNKNOWN}) {
    ColDesc d{};
    std::strcpy(d.name, "column");
    coldesc_set_param_kind(&d, k);
    EXPECT_EQ(coldesc_param_kind(&d), k) << int(k);
    EXPECT_EQ(std::strlen(d.name), k == PARAM_KIND_NONE ? 0u : 2u) << "no rest of the old name";
  }
}

// Round trips between UTF-16 and UTF-8, with the exact bytes.
TEST(Utf, RoundTrips) {
  struct {
    wstr wide;
    std::string utf8;
  } cases[] = {
      {W({0x41, 0xE9, 0x20AC}), "\x41\xC3\xA9\xE2\x82\xAC"},
      {W({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}), "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      // A surrogate pair is one 4-byte sequence.
      {W({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
      {W({0xDBFF, 0xDFFF, 0x41}), "\xF4\x8F\xBF\xBF\x41"},
      // A lone surrogate keeps its 3-byte form.
      {W({0xD800, 0x41}), "\xED\xA0\x80\x41"},
      {W({0x41, 0xDC00}), "\x41\xED\xB0\x80"},
      {W({}), ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(wide_utf8_len(c.wide.c_str(), -3), (int)c.utf8.size());
    char *u = wide_to_utf8_ndup(c.wide.c_str(), (int)c.wide.size());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(hex(u), hex(c.utf8));
    free(u);
    SQLWCHAR *w = utf8_to_wide_dup(c.utf8.c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(wstr(w), c.wide) << hex(c.utf8);
    free(w);
    EXPECT_EQ(utf8_char_count(c.utf8.c_str(), -3), (int)c.wide.size()) << hex(c.utf8);
  }
  EXPECT_EQ(wide_utf8_len(nullptr, -3), 0);
  EXPECT_EQ(wide_utf8_len(W({0x41}).c_str(), 0), 0);
  EXPECT_EQ(wide_to_utf8_ndup(nullptr, 3), nullptr);
  EXPECT_EQ(utf8_to_wide_ndup(nullptr, 3), nullptr);
}

TEST(Utf, DecodingStopsAtBadSequences) {
  struct {
    std::string utf8;
    wstr wide;
  } cases[] = {
      {"\xC3\x41", W({})},              // 41 is no continuation byte
      {"a\x80z", W({0x61})},            // continuation byte as a lead
      {"ab\xF8\x80", W({0x61, 0x62})},  // 11111xxx
      {"x\xE2\x82", W({0x78})},         // cut by the terminator
      {"\xC0\x80", W({0x0})},           // overlong forms are accepted
      {"\xF4\x90\x80\x80", W({})},      // beyond U+10FFFF
  };
  for (const auto &c : cases) {
    SQLWCHAR buf[8];
    uint16_t len = 99;
    EXPECT_EQ(utf8_to_wide_into(c.utf8.c_str(), buf, 8, &len), 0) << hex(c.utf8);
    EXPECT_EQ(wstr(buf, len), c.wide) << hex(c.utf8);
  }
}

// Runs of ASCII around other characters, stopped by the byte and unit
// limits at every position: the same units and bytes as character by
// character.
TEST(Utf, AsciiRunsStopAtEveryLimit) {
  const std::string text =
      "ab\xC3\xA9"
      "cdef\xE2\x82\xAC"
      "gh";
  const wstr all = W({0x61, 0x62, 0xE9, 0x63, 0x64, 0x65, 0x66, 0x20AC, 0x67, 0x68});
  // Bytes at which each character ends.
  const int ends[] = {1, 2, 4, 5, 6, 7, 8, 11, 12, 13};
  for (int bytes = 0; bytes <= int(text.size()); ++bytes) {
    for (int units = 0; units <= 10; ++units) {
      int want = 0;
      while (want < 10 && want < units && ends[want] <= bytes) ++want;
      SQLWCHAR w[16];
      uint16_t used = 0;
      ASSERT_EQ(utf8_to_wide_counted(text.data(), w, bytes, units, &used), want)
          << bytes << " bytes, " << units << " units";
      EXPECT_EQ(used, want ? ends[want - 1] : 0);
      EXPECT_EQ(wstr(w, size_t(want)), all.substr(0, size_t(want)));
    }
  }
}

TEST(Utf, CountedCopies) {
  // The whole counted value, zero bytes included, in one new text.
  struct Case {
    std::string utf8;
    std::vector<SQLWCHAR> want;
  } cases[] = {
      {std::string("a\0b\xC3\xA9", 5), {0x61, 0, 0x62, 0xE9}},
      {"plain", {'p', 'l', 'a', 'i', 'n'}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},  // a surrogate pair
      {"", {}},
      {"ok\xFFrest", {'o', 'k'}},  // decoding stops at a bad sequence
  };
  for (const auto &c : cases) {
    std::vector<SQLWCHAR> w(c.utf8.size() + 1, 0xFFFF);
    const int32_t units = utf8_to_wide_counted_into(c.utf8.data(), c.utf8.size(), w.data());
    EXPECT_EQ(units, int32_t(c.want.size())) << hex(c.utf8);
    EXPECT_EQ(wstr(w.data(), size_t(units)), wstr(c.want.begin(), c.want.end())) << hex(c.utf8);
    EXPECT_EQ(w[size_t(units)], 0);
  }
}

TEST(Utf, CountedForms) {
  // Zero bytes and units are characters in counted texts.
  SQLWCHAR w[8];
  uint16_t used = 0;
  EXPECT_EQ(utf8_to_wide_counted("a\0b\xC3\xA9", w, 5, 8, &used), 4);
  EXPECT_EQ(used, 5);
  EXPECT_EQ(wstr(w, 4), W({0x61, 0, 0x62, 0xE9}));
  // A sequence that would pass the byte limit is left out.
  EXPECT_EQ(utf8_to_wide_counted("a\xC3\xA9", w, 2, 8, &used), 1);
  EXPECT_EQ(used, 1);
  // The unit limit keeps a surrogate pair whole.
  EXPECT_EQ(utf8_to_wide_counted("a\xF0\x9F\x98\x80", w, 5, 2, &used), 1);
  EXPECT_EQ(used, 1);
  wstr src = W({0x41, 0, 0x20AC, 0x42});
  char u[16];
  EXPECT_EQ(wide_to_utf8_counted(src.c_str(), u, 4, 16, &used), 6);
  EXPECT_EQ(used, 4);
  EXPECT_EQ(hex(std::string(u, 6)), hex(std::string("A\0\xE2\x82\xAC"
                                                    "B",
                                                    6)));
  EXPECT_EQ(wide_to_utf8_counted(src.c_str(), u, 4, 4, &used), 2);  // the euro needs 3
  EXPECT_EQ(used, 2);
  wstr pair = W({0xD83D, 0xDE00});
  EXPECT_EQ(wide_to_utf8_buf(pair.c_str(), u, 3), 0);
  EXPECT_EQ(wide_to_utf8_buf(pair.c_str(), u, 4), 4);
  SQLWCHAR *nd = utf8_to_wide_ndup("abc\xC3\xA9zzz", 5);
  EXPECT_EQ(wstr(nd), W({0x61, 0x62, 0x63, 0xE9}));
  free(nd);
}

TEST(Utf, TruncatingBufferForms) {
  // utf8_to_wide_out: full length, whole characters, always terminated.
  struct {
    const char *text;
    uint16_t size;
    int rc;
    uint16_t len;
    wstr written;
  } out_cases[] = {
      {"abcde", 3, -1, 5, W({0x61, 0x62})},
      {"abcde", 6, 0, 5, W({0x61, 0x62, 0x63, 0x64, 0x65})},
      {"a\xF0\x9F\x98\x80", 3, -1, 3, W({0x61})},  // the pair needs 2 units
      {"a\xF0\x9F\x98\x80", 4, 0, 3, W({0x61, 0xD83D, 0xDE00})},
  };
  for (const auto &c : out_cases) {
    SQLWCHAR buf[8];
    for (auto &x : buf) x = 0x5A5A;
    uint16_t len = 0;
    EXPECT_EQ(utf8_to_wide_out(c.text, buf, c.size, &len), c.rc);
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(wstr(buf), c.written);
    EXPECT_EQ(buf[c.size], 0x5A5A) << "wrote past the buffer";
  }
  uint16_t len = 0;
  EXPECT_EQ(utf8_to_wide_out("abcde", nullptr, 0, &len), 0);
  EXPECT_EQ(len, 5);
  SQLWCHAR one[1] = {0x5A5A};
  EXPECT_EQ(utf8_to_wide_out("abcde", one, 0, &len), -1);
  EXPECT_EQ(one[0], 0x5A5A);
  EXPECT_EQ(utf8_to_wide_out(nullptr, one, 1, &len), -1);
  // The length never counts characters after a bad sequence.
  EXPECT_EQ(utf8_to_wide_out("ab\x80"
                             "cd",
                             nullptr, 0, &len),
            0);
  EXPECT_EQ(len, 2);

  // utf8_to_wide_into reports what it wrote.
  SQLWCHAR b[8];
  EXPECT_EQ(utf8_to_wide_into("abcde", b, 3, &len), -1);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(wstr(b), W({0x61, 0x62}));
  EXPECT_EQ(utf8_to_wide_into("abcde", b, 0, &len), -1);

  // wide_to_utf8_into: whole characters up to size - 1 bytes.
  wstr ae = W({0x41, 0x20AC});
  char u[8];
  memset(u, 'Z', sizeof u);
  EXPECT_EQ(wide_to_utf8_into(ae.c_str(), u, 4, &len), -1);
  EXPECT_EQ(len, 1);
  EXPECT_STREQ(u, "A");
  EXPECT_EQ(wide_to_utf8_into(ae.c_str(), u, 5, &len), 0);
  EXPECT_EQ(len, 4);
  EXPECT_STREQ(u, "A\xE2\x82\xAC");
  EXPECT_EQ(u[5], 'Z');

  SQLWCHAR t[4];
  utf8_to_wide_trunc(t, "abcdef", 4);
  EXPECT_EQ(wstr(t), W({0x61, 0x62, 0x63}));
  SQLWCHAR c[8];
  utf8_to_wide_copy(c, "x\xC3\xA9");
  EXPECT_EQ(wstr(c), W({0x78, 0xE9}));
  SQLWCHAR nb[4];
  EXPECT_EQ(utf8_to_wide_buf("abcdef", nb, 4), 4);
}

// Well-formed UTF-16 is what can become UTF-8: every surrogate is half of
// a pair, in order. Counted, terminated and unaligned forms agree.
TEST(Utf, SurrogatesMustBePaired) {
  const struct {
    wstr text;
    bool ok;
  } cases[] = {
      {W({}), true},
      {W({0x41, 0xE9, 0x20AC}), true},
      {W({0xD83D, 0xDE00}), true},                  // U+1F600
      {W({0x41, 0xD83D, 0xDE00, 0x42}), true},      // inside a text
      {W({0xDBFF, 0xDFFF, 0xD800, 0xDC00}), true},  // the last and first pairs
      {W({0xD83D}), false},                         // high at the end
      {W({0xD83D, 0x41}), false},                   // high before a letter
      {W({0xDE00}), false},                         // low alone
      {W({0x41, 0xDE00, 0xD83D}), false},           // low before high
      {W({0xD83D, 0xD83D, 0xDE00}), false},         // two highs
      {W({0xD83D, 0xDE00, 0xDE00}), false},         // a pair, then a low
      {W({0xFFFF, 0xE000, 0xD7FF}), true},          // around the surrogate block
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<unsigned>(c.text.begin(), c.text.end())));
    EXPECT_EQ(wide_well_formed(c.text.c_str(), long(c.text.size())), c.ok);
    EXPECT_EQ(wide_well_formed(c.text.c_str(), -1), c.ok);
    std::vector<unsigned char> odd(1 + 2 * c.text.size());
    std::memcpy(odd.data() + 1, c.text.data(), 2 * c.text.size());
    EXPECT_EQ(wide_bytes_well_formed(odd.data() + 1, c.text.size()), c.ok);
  }
  // A count that ends between the halves of a pair cuts the pair.
  const wstr pair = W({0x41, 0xD83D, 0xDE00});
  EXPECT_FALSE(wide_well_formed(pair.c_str(), 2));
  EXPECT_TRUE(wide_well_formed(pair.c_str(), 1));
  EXPECT_TRUE(wide_well_formed(nullptr, -1));
}

// Well-formed UTF-8: complete sequences in their shortest form, of scalar
// values (no surrogate, nothing above U+10FFFF), at the edges of each
// range; inside a run of ASCII, which is read eight bytes at a time, and
// cut by the count.
TEST(Utf, Utf8MustBeWellFormed) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"", true},
      {"plain ASCII text, longer than eight", true},
      {"\x7f\xc2\x80\xdf\xbf", true},                          // U+007F U+0080 U+07FF
      {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80", true},          // U+0800 U+D7FF U+E000
      {"\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true},  // U+FFFF U+10000 U+10FFFF
      {"\xff\xfe", false},
      {"\x80", false},              // a continuation byte alone
      {"\xc1\xbf", false},          // overlong U+007F
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x9f\xbf", false},      // overlong U+07FF
      {"\xf0\x8f\xbf\xbf", false},  // overlong U+FFFF
      {"\xed\xa0\x80", false},      // U+D800
      {"\xed\xbf\xbf", false},      // U+DFFF
      {"\xf4\x90\x80\x80", false},  // U+110000
      {"\xf5\x80\x80\x80", false},
      {"\xc3", false},  // cut short
      {"\xe2\x82", false},
      {"\xe2\x28\xac", false},      // a second byte that continues nothing
      {"\xf0\x9f\x98\x28", false},  // a fourth byte that continues nothing
      {"eight ok\xff and more ASCII", false},
      {"seven o\xc3\xa9 and more ASCII", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(utf8_well_formed(c.text.data(), c.text.size()), c.ok);
    // At an odd address too.
    std::string shifted = " " + c.text;
    EXPECT_EQ(utf8_well_formed(shifted.data() + 1, c.text.size()), c.ok);
  }
  // The count ends the text: a sequence it cuts is cut.
  const std::string e = "ab\xc3\xa9";
  EXPECT_TRUE(utf8_well_formed(e.data(), 2));
  EXPECT_FALSE(utf8_well_formed(e.data(), 3));
  EXPECT_TRUE(utf8_well_formed(nullptr, 5));
}

TEST(CaseMapping, TablesOfUnicode32) {
  struct {
    uint32_t cp, upper, lower;
  } cases[] = {
      {0x0131, 0x0049, 0x0131},    {0x00B5, 0x039C, 0x00B5},
      {0x0130, 0x0130, 0x0069},    {0x01C5, 0x01C4, 0x01C6},
      {0x03F7, 0x03F7, 0x03F7},  // not in Unicode 3.2
      {0x03F2, 0x03A3, 0x03F2},  // 3.2's mapping, not 4.0's U+03F9
      {0x212A, 0x212A, 0x006B},  // KELVIN SIGN: delta beyond 13 bits
      {0x212B, 0x212B, 0x00E5},  // ANGSTROM SIGN
      {0x0061, 0x0041, 0x0061},    {0x0041, 0x0041, 0x0061},
      {0x10400, 0x10400, 0x10428},                            // Deseret, beyond U+FFFF
      {0x10428, 0x10400, 0x10428}, {0x0250, 0x0250, 0x0250},  // maps to U+2C6F, which 3.2 lacks
      {0x0000, 0x0000, 0x0000},    {0x10FFFF, 0x10FFFF, 0x10FFFF},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(uni_toupper(c.cp), c.upper) << std::hex << c.cp;
    EXPECT_EQ(uni_tolower(c.cp), c.lower) << std::hex << c.cp;
  }
  EXPECT_EQ(case_upper_count, 759);
  EXPECT_EQ(case_lower_count + case_lower_wide_count, 749);
  for (int i = 1; i < case_upper_count; i++)
    ASSERT_LT(case_upper_table[i - 1] & 0x3FFFF, case_upper_table[i] & 0x3FFFF);
}

TEST(CaseMapping, InPlace) {
  char a[32] =
      "stra\xC3\x9F"
      "e \xC4\xB1";  // ß has no simple upper; ı -> I shortens
  utf8_upper_inplace(a, sizeof a);
  EXPECT_STREQ(a,
               "STRA\xC3\x9F"
               "E I");
  char b[32] = "\xE2\x84\xAA\xF0\x90\x90\x80Z";  // KELVIN, DESERET CAPITAL LONG I, Z
  utf8_lower_inplace(b, sizeof b);
  EXPECT_STREQ(b, "k\xF0\x90\x90\xA8z");
  // The result is cut at whole characters to size - 1 bytes.
  char c[8] = "\xC3\xA9\xC3\xA9\xC3\xA9";
  utf8_upper_inplace(c, 6);
  EXPECT_STREQ(c, "\xC3\x89\xC3\x89");
  ut_alloc_fail_after(0);
  char d[8] = "abc";
  utf8_upper_inplace(d, sizeof d);
  ut_alloc_fail_after(-1);
  EXPECT_STREQ(d, "abc");
}

}  // namespace
