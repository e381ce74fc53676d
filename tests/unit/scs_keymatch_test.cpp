// Keyset lookups: the rows of a lookup's answer matched to their keys
// through a hash table of the keys' canonical bytes, whether the key parts
// came as text or in binary form, with NULL parts, and with every key in
// one hash bucket.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scrs/keyset.h"
#include "util/dataset.h"
#include "util/errcodes.h"

namespace {

// A cell's value: null for NULL, else its bytes as the column's type
// wants them.
struct Cell {
  bool null = true;
  std::string bytes;
};

Cell Null() { return Cell{}; }
template <typename T>
Cell Bin(T v) {
  Cell c;
  c.null = false;
  c.bytes.assign(reinterpret_cast<const char *>(&v), sizeof v);
  return c;
}
Cell Text(const std::string &s) {
  Cell c;
  c.null = false;
  c.bytes = s;
  return c;
}
Cell Stamp(int16_t y, int16_t mo, int16_t d, int16_t h, int16_t mi, int16_t s, uint32_t ns) {
  char b[16];
  const int16_t parts[6] = {y, mo, d, h, mi, s};
  memcpy(b, parts, 12);
  memcpy(b + 12, &ns, 4);
  Cell c;
  c.null = false;
  c.bytes.assign(b, 16);
  return c;
}
Cell Date(int16_t y, int16_t mo, int16_t d) {
  const int16_t parts[3] = {y, mo, d};
  Cell c;
  c.null = false;
  c.bytes.assign(reinterpret_cast<const char *>(parts), 6);
  return c;
}

// A dataset of the given cell types (text types 40 bytes wide) and rows.
class Rows {
 public:
  Rows(const std::vector<uint32_t> &types, const std::vector<std::vector<Cell>> &rows) {
    EXPECT_EQ(ds_init(&ds_, uint16_t(types.size())), 0);
    for (size_t c = 0; c < types.size(); c++) {
      ds_.column[c].type = types[c];
      ds_.column[c].width = ds_cell_width(types[c], 40);
    }
    ds_.columns = uint16_t(types.size());
    EXPECT_EQ(ds_alloc_rows(&ds_, int32_t(rows.size() ? rows.size() : 1)), 0);
    for (size_t r = 0; r < rows.size(); r++)
      for (size_t c = 0; c < types.size(); c++) Put(int32_t(r), uint16_t(c), rows[r][c]);
    ds_.rows = int32_t(rows.size());
  }
  ~Rows() { ds_release(&ds_); }
  Rows(const Rows &) = delete;
  Rows &operator=(const Rows &) = delete;
  const Dataset *get() const { return &ds_; }

 private:
  void Put(int32_t r, uint16_t c, const Cell &v) {
    DsColumn &col = ds_.column[c];
    col.indicators[r] = v.null ? DS_NULL_IND : 0;
    if (v.null) return;
    char *cell = ds_cell(&col, r);
    if (col.type == DS_VARCHAR1) {
      cell[0] = char(v.bytes.size());
      memcpy(cell + 1, v.bytes.data(), v.bytes.size());
    } else if (col.type == DS_LONGCHAR) {
      void *block = ds_long_alloc(v.bytes.size() + 1);
      memcpy(block, v.bytes.c_str(), v.bytes.size() + 1);
      ds_long_set(cell, int32_t(v.bytes.size()), block);
    } else {
      memcpy(cell, v.bytes.data(), std::min<size_t>(v.bytes.size(), col.width));
    }
  }
  Dataset ds_{};
};

uint64_t every_key_collides(const unsigned char *, size_t) { return 42; }

// One key part in every pairing of forms that name the same value, and
// forms that do not: the same key whichever way it travelled.
TEST(KeyMatch, KeyPartsMatchByValueAcrossTextAndBinaryForms) {
  struct Case {
    const char *what;
    uint32_t key_type;
    Cell key;
    uint32_t row_type;
    Cell row;
    bool same;
  };
  const Case cases[] = {
      {"int = int", DS_INTEGER, Bin<int32_t>(7), DS_INTEGER, Bin<int32_t>(7), true},
      {"int != int", DS_INTEGER, Bin<int32_t>(7), DS_INTEGER, Bin<int32_t>(8), false},
      {"smallint = int", DS_SMALLINT, Bin<int16_t>(-3), DS_INTEGER, Bin<int32_t>(-3), true},
      {"tinyint -1 != utinyint 255", DS_TINYINT, Bin<int8_t>(-1), DS_UTINYINT, Bin<uint8_t>(255),
       false},
      {"text = int", DS_VARCHAR1, Text("42"), DS_INTEGER, Bin<int32_t>(42), true},
      {"int = text with zeros", DS_INTEGER, Bin<int32_t>(42), DS_CHARZ, Text("0042"), true},
      {"text != int", DS_VARCHAR1, Text("41"), DS_INTEGER, Bin<int32_t>(42), false},
      {"double = text", DS_DOUBLE, Bin<double>(0.5), DS_VARCHAR1, Text("0.5"), true},
      {"float = double", DS_REAL, Bin<float>(0.25f), DS_DOUBLE, Bin<double>(0.25), true},
      {"double != double", DS_DOUBLE, Bin<double>(0.5), DS_DOUBLE, Bin<double>(0.25), false},
      {"text = text", DS_VARCHAR1, Text("abc"), DS_LONGCHAR, Text("abc"), true},
      {"text != longer text", DS_VARCHAR1, Text("abc"), DS_VARCHAR1, Text("abcd"), false},
      {"stamp = text without trailing zeros", DS_TIMESTAMP, Stamp(2020, 1, 2, 3, 4, 5, 500000000),
       DS_VARCHAR1, Text("2020-01-02 03:04:05.500000"), true},
      {"stamp = text without fraction", DS_VARCHAR1, Text("2020-01-02 03:04:05.000"), DS_TIMESTAMP,
       Stamp(2020, 1, 2, 3, 4, 5, 0), true},
      {"stamp != stamp", DS_TIMESTAMP, Stamp(2020, 1, 2, 3, 4, 5, 0), DS_TIMESTAMP,
       Stamp(2020, 1, 2, 3, 4, 6, 0), false},
      {"date = text", DS_DATE, Date(1999, 12, 31), DS_VARCHAR1, Text("1999-12-31"), true},
      {"date = date", DS_DATE, Date(1999, 12, 31), DS_DATE, Date(1999, 12, 31), true},
      {"date != int", DS_DATE, Date(1999, 12, 31), DS_INTEGER, Bin<int32_t>(19991231), false},
      {"NULL = NULL", DS_INTEGER, Null(), DS_VARCHAR1, Null(), true},
      {"NULL != 0", DS_INTEGER, Null(), DS_INTEGER, Bin<int32_t>(0), false},
      {"empty text != NULL", DS_VARCHAR1, Text(""), DS_VARCHAR1, Null(), false},
  };
  for (const Case &c : cases) {
    Rows keys({c.key_type}, {{c.key}});
    // The answer: a selected column, then the key column.
    Rows got({DS_INTEGER, c.row_type}, {{Bin<int32_t>(1), c.row}});
    for (KS_KeyHash hash : {KS_KeyHash(nullptr), KS_KeyHash(every_key_collides)}) {
      std::vector<int32_t> place;
      int32_t found = -1;
      ASSERT_EQ(KS_MatchKeys(keys.get(), 1, 0, 1, got.get(), &place, &found, hash), 0) << c.what;
      EXPECT_EQ(found, c.same ? 1 : 0) << c.what;
      EXPECT_EQ(place[0], c.same ? 0 : -1) << c.what;
    }
    // The same values of one row beside another's, either way round.
    const uint16_t key_col = 0, row_col = 1;
    EXPECT_EQ(KS_SameValues(keys.get(), 0, &key_col, got.get(), 0, &row_col, 1), c.same) << c.what;
    EXPECT_EQ(KS_SameValues(got.get(), 0, &row_col, keys.get(), 0, &key_col, 1), c.same) << c.what;
  }
}

// Rows compared column pair by column pair, the pairs in any order: the
// same values in every pair, or not; a row or column outside its dataset
// is never the same.
TEST(KeyMatch, RowsHoldTheSameValuesInEveryPairOfColumns) {
  Rows shown({DS_VARCHAR1, DS_INTEGER, DS_VARCHAR1},
             {{Text("a"), Bin<int32_t>(1), Null()}, {Text("b"), Bin<int32_t>(2), Text("x")}});
  Rows read({DS_INTEGER, DS_VARCHAR1, DS_VARCHAR1, DS_INTEGER},
            {{Bin<int32_t>(2), Text("b"), Text("x"), Bin<int32_t>(9)},
             {Bin<int32_t>(1), Text("a"), Null(), Bin<int32_t>(9)}});
  const uint16_t from_shown[] = {0, 1, 2}, from_read[] = {1, 0, 2};
  EXPECT_TRUE(KS_SameValues(shown.get(), 0, from_shown, read.get(), 1, from_read, 3));
  EXPECT_TRUE(KS_SameValues(shown.get(), 1, from_shown, read.get(), 0, from_read, 3));
  EXPECT_FALSE(KS_SameValues(shown.get(), 0, from_shown, read.get(), 0, from_read, 3));
  // NULL is NULL, and no value.
  EXPECT_TRUE(KS_SameValues(shown.get(), 0, from_shown + 2, read.get(), 1, from_read + 2, 1));
  EXPECT_FALSE(KS_SameValues(shown.get(), 0, from_shown + 2, read.get(), 0, from_read + 2, 1));
  EXPECT_TRUE(KS_SameValues(shown.get(), 0, from_shown, read.get(), 1, from_read, 0));
  const uint16_t outside[] = {4};
  EXPECT_FALSE(KS_SameValues(shown.get(), 0, from_shown, read.get(), 0, outside, 1));
  EXPECT_FALSE(KS_SameValues(shown.get(), 2, from_shown, read.get(), 0, from_read, 1));
  EXPECT_FALSE(KS_SameValues(shown.get(), 0, from_shown, read.get(), -1, from_read, 1));
  EXPECT_FALSE(KS_SameValues(nullptr, 0, from_shown, read.get(), 0, from_read, 1));
}

// Keys of two parts, some of them NULL, every one in the same hash bucket:
// each key finds exactly its row, the first one when the answer holds it
// twice; keys without a row find none.
TEST(KeyMatch, CollidingKeysWithNullPartsFindTheirOwnRows) {
  std::vector<std::vector<Cell>> key_rows, answer;
  const int kKeys = 60;
  for (int j = 0; j < kKeys; j++) {
    // Unique keys: a NULL first part only with a present second one.
    Cell a = j % 5 == 0 ? Null() : Bin<int32_t>(j);
    Cell b = j % 5 == 0   ? Text("n" + std::to_string(j))
             : j % 7 == 0 ? Null()
                          : Text("k" + std::to_string(j % 4));
    key_rows.push_back({a, b});
  }
  // The answer in another order, as text: every third key missing, key 10
  // twice.
  std::vector<int> want(kKeys, -1);
  for (int j = kKeys - 1; j >= 0; j--) {
    if (j % 3 == 1) continue;
    const std::vector<Cell> &k = key_rows[size_t(j)];
    Cell a = k[0].null
                 ? Null()
                 : Text(std::to_string(*reinterpret_cast<const int32_t *>(k[0].bytes.data())));
    want[size_t(j)] = int(answer.size());
    answer.push_back({Bin<int32_t>(j), a, k[1]});
    if (j == 10) answer.push_back({Bin<int32_t>(-1), a, k[1]});
  }
  Rows keys({DS_INTEGER, DS_VARCHAR1}, key_rows);
  Rows got({DS_INTEGER, DS_VARCHAR1, DS_CHARZ}, answer);
  for (KS_KeyHash hash : {KS_KeyHash(nullptr), KS_KeyHash(every_key_collides)}) {
    std::vector<int32_t> place;
    int32_t found = 0;
    ASSERT_EQ(KS_MatchKeys(keys.get(), 2, 0, kKeys, got.get(), &place, &found, hash), 0);
    int expect_found = 0;
    for (int j = 0; j < kKeys; j++) {
      EXPECT_EQ(place[size_t(j)], want[size_t(j)]) << "key " << j;
      if (want[size_t(j)] >= 0) {
        expect_found++;
        int32_t id = 0;
        memcpy(&id, ds_cell(&got.get()->column[0], place[size_t(j)]), 4);
        EXPECT_EQ(id, j) << "the row of key " << j;
      }
    }
    EXPECT_EQ(found, expect_found);
    // A window of the keys: places count from its first key.
    ASSERT_EQ(KS_MatchKeys(keys.get(), 2, 20, 3, got.get(), &place, &found, hash), 0);
    ASSERT_EQ(place.size(), 3u);
    for (int j = 0; j < 3; j++) EXPECT_EQ(place[size_t(j)], want[size_t(20 + j)]) << j;
  }
}

// Many keys: every one placed (the answer's order reversed).
TEST(KeyMatch, AThousandKeysEachAtItsRow) {
  std::vector<std::vector<Cell>> key_rows, answer;
  const int kKeys = 1000;
  for (int j = 0; j < kKeys; j++) key_rows.push_back({Bin<int32_t>(j * 7919)});
  for (int j = kKeys - 1; j >= 0; j--)
    answer.push_back({Text("x"), Text(std::to_string(j * 7919))});
  Rows keys({DS_INTEGER}, key_rows);
  Rows got({DS_VARCHAR1, DS_VARCHAR1}, answer);
  std::vector<int32_t> place;
  int32_t found = 0;
  ASSERT_EQ(KS_MatchKeys(keys.get(), 1, 0, kKeys, got.get(), &place, &found), 0);
  EXPECT_EQ(found, kKeys);
  for (int j = 0; j < kKeys; j++) ASSERT_EQ(place[size_t(j)], kKeys - 1 - j) << j;
}

// A lookup by a range of whole-number keys: the answer holds rows of no
// key (inserted since the keyset was read), misses deleted keys, holds a
// key twice and a NULL key; keys and answer in both text and binary forms,
// the answer in its own order. Each key finds its first row, whichever
// hash the table uses.
TEST(KeyMatch, WholeNumberKeysAmongRowsOfNoKey) {
  const std::vector<int64_t> key_values = {-5, -4, -2, 0, 3, 4, 5, 7, 2147483647};
  std::vector<std::vector<Cell>> as_int, as_text;
  for (int64_t v : key_values) {
    as_int.push_back({Bin<int32_t>(int32_t(v))});
    as_text.push_back({Text(std::to_string(v))});
  }
  as_int.push_back({Null()});
  as_text.push_back({Null()});
  // The answer: every value from -6 to 8 but 0 and 5 (deleted), the
  // greatest key, 4 twice and a NULL key; its first column tells the rows
  // apart.
  std::vector<int64_t> answer_values;
  for (int64_t v = 8; v >= -6; v--)
    if (v != 0 && v != 5) answer_values.push_back(v);
  answer_values.push_back(2147483647);
  answer_values.push_back(4);
  std::vector<std::vector<Cell>> ans_int, ans_text;
  for (size_t r = 0; r < answer_values.size(); r++) {
    ans_int.push_back({Bin<int32_t>(int32_t(r)), Bin<int32_t>(int32_t(answer_values[r]))});
    ans_text.push_back({Bin<int32_t>(int32_t(r)), Text(std::to_string(answer_values[r]))});
  }
  const int32_t null_row = int32_t(answer_values.size());
  ans_int.push_back({Bin<int32_t>(null_row), Null()});
  ans_text.push_back({Bin<int32_t>(null_row), Null()});
  std::vector<int32_t> want;
  for (int64_t v : key_values) {
    int32_t at = -1;
    for (size_t r = 0; r < answer_values.size() && at < 0; r++)
      if (answer_values[r] == v) at = int32_t(r);
    want.push_back(at);
  }
  want.push_back(null_row);
  const int32_t n = int32_t(want.size());
  for (bool key_text : {false, true})
    for (bool row_text : {false, true}) {
      Rows keys({key_text ? DS_LONGCHAR : DS_INTEGER}, key_text ? as_text : as_int);
      Rows got({DS_INTEGER, row_text ? DS_VARCHAR1 : DS_INTEGER}, row_text ? ans_text : ans_int);
      for (KS_KeyHash hash : {KS_KeyHash(nullptr), KS_KeyHash(every_key_collides)}) {
        SCOPED_TRACE(std::string(key_text ? "text" : "int") + " keys, " +
                     (row_text ? "text" : "int") + " rows" + (hash ? ", colliding" : ""));
        std::vector<int32_t> place;
        int32_t found = 0;
        ASSERT_EQ(KS_MatchKeys(keys.get(), 1, 0, n, got.get(), &place, &found, hash), 0);
        EXPECT_EQ(place, want);
        EXPECT_EQ(found, n - 2);
      }
    }
}

TEST(KeyMatch, BadArgumentsAndEmptyAnswers) {
  Rows keys({DS_INTEGER}, {{Bin<int32_t>(1)}, {Bin<int32_t>(2)}});
  Rows got({DS_INTEGER, DS_INTEGER}, {{Bin<int32_t>(0), Bin<int32_t>(2)}});
  Rows keys_only({DS_INTEGER}, {{Bin<int32_t>(2)}});
  Rows empty({DS_INTEGER, DS_INTEGER}, {});
  std::vector<int32_t> place;
  int32_t found = 0;
  EXPECT_EQ(KS_MatchKeys(nullptr, 1, 0, 1, got.get(), &place, &found), E_GENERAL);
  EXPECT_EQ(KS_MatchKeys(keys.get(), 0, 0, 1, got.get(), &place, &found), E_GENERAL);
  EXPECT_EQ(KS_MatchKeys(keys.get(), 2, 0, 1, got.get(), &place, &found), E_GENERAL);
  EXPECT_EQ(KS_MatchKeys(keys.get(), 1, 1, 2, got.get(), &place, &found), E_GENERAL)
      << "keys beyond the dataset";
  EXPECT_EQ(KS_MatchKeys(keys.get(), 1, 0, 1, keys_only.get(), &place, &found), E_GENERAL)
      << "an answer without columns in front of its keys";
  ASSERT_EQ(KS_MatchKeys(keys.get(), 1, 0, 2, empty.get(), &place, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(place, (std::vector<int32_t>{-1, -1}));
  ASSERT_EQ(KS_MatchKeys(keys.get(), 1, 0, 2, got.get(), &place, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(place, (std::vector<int32_t>{-1, 0}));
}

}  // namespace
