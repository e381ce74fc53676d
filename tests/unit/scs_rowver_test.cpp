// Row versions: the digest of a row tells apart every pair of rows that
// differ in any cell (text, long, NULL or empty, split points), and the
// hexadecimal form fits the text it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scrs/row_versions.h"
#include "util/dataset.h"

namespace {

// A one-row Dataset of a text cell (DS_VARCHAR2), a long text cell and an
// integer; nullptr values are NULL.
struct Row {
  const char *text;
  const char *long_text;
  int32_t number;
};

std::string Digest(const Row &r) {
  Dataset ds{};
  EXPECT_EQ(ds_init(&ds, 3), 0);
  const uint32_t types[3] = {DS_VARCHAR2, DS_LONGCHAR, DS_INTEGER};
  const uint32_t widths[3] = {22, 16, 4};
  for (int c = 0; c < 3; c++) {
    ds.column[c].type = types[c];
    ds.column[c].width = widths[c];
    EXPECT_EQ(ds_col_alloc(&ds.column[c], 1), 0);
    ds.columns++;
  }
  ds.rows_allocated = 1;
  ds.rows = 1;
  DsColumn &t = ds.column[0];
  t.indicators[0] = r.text ? 0 : DS_NULL_IND;
  memset(t.data, 0, t.width);
  if (r.text) {
    const uint16_t n = uint16_t(strlen(r.text));
    memcpy(t.data, &n, 2);
    memcpy(t.data + 2, r.text, n);
  }
  DsColumn &l = ds.column[1];
  l.indicators[0] = r.long_text ? 0 : DS_NULL_IND;
  void *block = nullptr;
  if (r.long_text) {
    block = ds_long_alloc(strlen(r.long_text) + 1);
    memcpy(block, r.long_text, strlen(r.long_text));
  }
  ds_long_set(l.data, r.long_text ? int32_t(strlen(r.long_text)) : 0, block);
  ds.column[2].indicators[0] = 0;
  memcpy(ds.column[2].data, &r.number, 4);
  unsigned char d[16];
  EXPECT_EQ(RVC_RowDigest(&ds, 0, 3, d), 0);
  char hex[33];
  EXPECT_EQ(RVC_HexEncode(d, 16, hex, sizeof hex), 32);
  ds_release(&ds);
  return hex;
}

TEST(RowVersions, EveryCellTakesPartInTheDigest) {
  const Row rows[] = {
      {"k1", "long", 1}, {"k2", "long", 1},    {"k1", "long!", 1}, {"k1", "long", 2},
      {"", "long", 1},   {nullptr, "long", 1}, {"k1", "", 1},      {"k1", nullptr, 1},
      {"k1l", "ong", 1}, {"k", "1long", 1},
  };
  std::vector<std::string> seen;
  for (const Row &r : rows) {
    const std::string d = Digest(r);
    EXPECT_EQ(d.size(), 32u);
    for (const std::string &s : seen) EXPECT_NE(d, s) << (r.text ? r.text : "NULL");
    seen.push_back(d);
  }
  EXPECT_EQ(Digest(rows[0]), seen[0]) << "the same row, the same version";
}

TEST(RowVersions, HexadecimalFormFitsItsText) {
  const unsigned char bytes[16] = {0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54,
                                   0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x0F, 0xF0, 0xFF};
  char text[40];
  EXPECT_EQ(RVC_HexEncode(bytes, 16, text, 33), 32);
  EXPECT_STREQ(text, "0001ABCDEF1032547698BADCFE0FF0FF");
  memset(text, 'x', sizeof text);
  EXPECT_EQ(RVC_HexEncode(bytes, 16, text, 32), 30);
  EXPECT_STREQ(text, "0001ABCDEF1032547698BADCFE0FF0");
  EXPECT_EQ(RVC_HexEncode(bytes, 16, text, 1), 0);
  EXPECT_STREQ(text, "");
}

}  // namespace
