// Column attributes and SQLDescribeCol over a statement whose result
// descriptions are given: every field, both forms, cut names, the bookmark
// column, and unsigned columns whatever their cells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/api_colattr.h"
#include "core/entry.h"
#include "core_handles.h"
#include "drv_mys/myint.h"
#include "util/coldesc.h"
#include "util/dataset.h"

namespace {

// A zeroed statement over an open driver connection is given its column descriptions by hand and
// entered in the handle table, so the API calls find it without a query having run. The tests may
// change its state, names or bookmark setting because SetUp builds a new one for each.
class ColAttr : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kortest::OpenDriverConnection(&env_, &dbc_, &conn_));
    // Zeroed memory leaves the message list empty and bookmarks off; TearDown must release it with
    // free.
    s_ = static_cast<Stmt *>(std::calloc(1, sizeof(Stmt)));
    s_->magic = STMT_MAGIC;
    s_->conn = conn_;
    s_->state = 2;
    // The table fills in the handle that the API handle is made from on the next line, so this
    // must come first.
    ASSERT_EQ(htab_alloc(&StmtTable, &s_->handle, s_), 0);
    st_ = HandleToApi(s_->handle);
    ColDesc *d = coldesc_alloc(4);
    std::strcpy(d[0].name, "amount");
    d[0].sql_type = SQL_DECIMAL, d[0].precision = 10, d[0].scale = 2, d[0].display_size = 12;
    // The low flag bits are the nullability. Bits 4 and 5 give the updatability: 3 here and 0 in
    // column 3 read as SQL_ATTR_READWRITE_UNKNOWN, 1 in column 4 as SQL_ATTR_READONLY.
    d[0].flags = 1 | (3u << 4), d[0].ds_type = DS_LONGCHAR;
    d[0].table = strdup("t"), d[0].schema = nullptr, d[0].catalog = strdup("test");
    std::strcpy(d[1].name, "big");
    d[1].sql_type = SQL_BIGINT, d[1].precision = 19, d[1].display_size = 20;
    // The cells are text, so the sign must come from the flag and not from the cell type.
    d[1].flags = 0 | (3u << 4) | COLDESC_UNSIGNED, d[1].ds_type = DS_LONGCHAR;
    std::strcpy(d[2].name, "short");
    // A label takes the place of the name: this column reports these 55 characters and not
    // "short".
    d[2].label = strdup("a_label_longer_than_forty_characters_for_the_name_field");
    d[2].sql_type = SQL_WVARCHAR, d[2].precision = 20, d[2].display_size = 20;
    d[2].flags = 1, d[2].ds_type = DS_LONGWCHAR;
    std::strcpy(d[3].name, "ts");
    d[3].sql_type = SQL_TYPE_TIMESTAMP, d[3].precision = 19, d[3].scale = 0;
    d[3].display_size = 19, d[3].flags = 1 | (1u << 4), d[3].ds_type = DS_TIMESTAMP;
    s_->col_descs = d;
    s_->col_count = 4;
  }
  void TearDown() override {
    coldesc_free(s_->col_descs, s_->col_count);
    ErrMsgListFree(&s_->msgs);
    // The handle is read from the statement, so the table entry goes before the memory; the
    // connection likewise goes before its environment.
    htab_free(&StmtTable, s_->handle);
    std::free(s_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  SQLLEN Num(SQLUSMALLINT col, SQLUSMALLINT field) {
    // A call that writes part of the 64-bit value, or none of it, leaves some of this pattern and
    // fails the comparison.
    SQLLEN v = 0x5555555555555555;
    EXPECT_EQ(SQLColAttribute(st_, col, field, nullptr, 0, nullptr, &v), SQL_SUCCESS)
        << col << "/" << field;
    return v;
  }
  std::string Text(SQLUSMALLINT col, SQLUSMALLINT field) {
    char buf[128];
    SQLSMALLINT len = -1;
    EXPECT_EQ(SQLColAttribute(st_, col, field, buf, sizeof buf, &len, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, SQLSMALLINT(std::strlen(buf)));
    return buf;
  }
  std::string St() {
    SQLCHAR state[6] = "";
    SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_STMT, st_, 1, state, nullptr, nullptr, 0, nullptr);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? reinterpret_cast<char *>(state)
                                                            : "none";
  }
  SQLHANDLE env_ = nullptr, dbc_ = nullptr, st_ = nullptr;
  Conn *conn_ = nullptr;
  Stmt *s_ = nullptr;
};

TEST_F(ColAttr, NumericFields) {
  struct Case {
    SQLUSMALLINT col, field;
    SQLLEN want;
  };
  // The byte lengths depend on the type: the BIGINT gives 8 and not its display size of 20, the
  // wide column 20 characters of 2 bytes, 40, and the timestamp the 16 bytes of its structure. The
  // timestamp's SQL_DESC_PRECISION is its 0 fractional digits, not the stored 19.
  const Case cases[] = {
      {1, SQL_DESC_COUNT, 4},
      {1, SQL_COLUMN_COUNT, 4},
      {1, SQL_DESC_CONCISE_TYPE, SQL_DECIMAL},
      {1, SQL_DESC_TYPE, SQL_DECIMAL},
      {1, SQL_COLUMN_LENGTH, 12},
      {1, SQL_DESC_PRECISION, 10},
      {1, SQL_DESC_SCALE, 2},
      {1, SQL_DESC_DISPLAY_SIZE, 12},
      {1, SQL_DESC_NULLABLE, SQL_NULLABLE},
      {1, SQL_DESC_UNSIGNED, SQL_FALSE},
      {1, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN},
      {1, SQL_DESC_OCTET_LENGTH, 12},
      {1, SQL_DESC_NUM_PREC_RADIX, 10},
      {1, SQL_DESC_SEARCHABLE, SQL_ALL_EXCEPT_LIKE},
      {1, SQL_DESC_UNNAMED, SQL_NAMED},
      {1, SQL_DESC_LENGTH, 10},
      {2, SQL_DESC_UNSIGNED, SQL_TRUE},
      {2, SQL_COLUMN_UNSIGNED, SQL_TRUE},
      {2, SQL_DESC_NULLABLE, SQL_NO_NULLS},
      {2, SQL_COLUMN_LENGTH, 8},  // BIGINT: an SQLBIGINT
      {3, SQL_COLUMN_LENGTH, 40},
      {3, SQL_DESC_OCTET_LENGTH, 40},
      {3, SQL_DESC_SEARCHABLE, SQL_SEARCHABLE},
      {3, SQL_DESC_UNSIGNED, SQL_FALSE},
      {3, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN},
      {4, SQL_DESC_TYPE, SQL_DATETIME},
      {4, SQL_DESC_CONCISE_TYPE, SQL_TYPE_TIMESTAMP},
      {4, SQL_COLUMN_LENGTH, 16},
      {4, SQL_DESC_OCTET_LENGTH, 16},
      {4, SQL_DESC_UPDATABLE, SQL_ATTR_READONLY},
      {4, SQL_DESC_PRECISION, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(Num(c.col, c.field), c.want) << c.col << "/" << c.field;
  // A null numeric output is simply not written.
  EXPECT_EQ(SQLColAttribute(st_, 1, SQL_DESC_SCALE, nullptr, 0, nullptr, nullptr), SQL_SUCCESS);
}

TEST_F(ColAttr, TextFieldsInBothForms) {
  EXPECT_EQ(Text(1, SQL_DESC_NAME), "amount");
  EXPECT_EQ(Text(1, SQL_DESC_LABEL), "amount");
  EXPECT_EQ(Text(1, SQL_DESC_TABLE_NAME), "t");
  EXPECT_EQ(Text(1, SQL_DESC_BASE_TABLE_NAME), "t");
  EXPECT_EQ(Text(1, SQL_DESC_SCHEMA_NAME), "");
  EXPECT_EQ(Text(1, SQL_DESC_CATALOG_NAME), "test");
  EXPECT_EQ(Text(3, SQL_DESC_NAME), "a_label_longer_than_forty_characters_for_the_name_field");
  EXPECT_EQ(Text(3, SQL_DESC_BASE_COLUMN_NAME),
            "a_label_longer_than_forty_characters_for_the_name_field");
  // W: a 10-byte buffer for an 8-character name holds 4 characters.
  std::strcpy(s_->col_descs[0].name, "amounted");
  SQLWCHAR w[8];
  // The marker shows how far the call writes: w[4] takes the terminator and w[5] must keep 0x7777.
  std::fill(std::begin(w), std::end(w), SQLWCHAR(0x7777));
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLColAttributeW(st_, 1, SQL_DESC_NAME, w, 10, &len, nullptr), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(St(), "01004");
  // Lengths are in bytes and tell the uncut size: 8 characters of 2 bytes are 16.
  EXPECT_EQ(len, 16);
  EXPECT_EQ(w[3], 'u');
  EXPECT_EQ(w[4], 0);
  EXPECT_EQ(w[5], 0x7777);
  EXPECT_EQ(SQLColAttributeW(st_, 1, SQL_DESC_TABLE_NAME, w, sizeof w, &len, nullptr), SQL_SUCCESS);
  EXPECT_EQ(len, 2);
  // Refusals.
  EXPECT_EQ(SQLColAttribute(st_, 1, SQL_DESC_NAME, w, -1, &len, nullptr), SQL_ERROR);
  EXPECT_EQ(St(), "HY090");
  EXPECT_EQ(SQLColAttribute(st_, 5, SQL_DESC_NAME, w, sizeof w, &len, nullptr), SQL_ERROR);
  EXPECT_EQ(St(), "07009");
  EXPECT_EQ(SQLColAttribute(st_, 1, 4711, w, sizeof w, &len, nullptr), SQL_ERROR);
  EXPECT_EQ(St(), "HY091");
  // This comes last because the statement stays in state 1, where even a valid column and field
  // are refused.
  s_->state = 1;
  EXPECT_EQ(SQLColAttribute(st_, 1, SQL_DESC_NAME, w, sizeof w, &len, nullptr), SQL_ERROR);
  EXPECT_EQ(St(), "HY010");
}

TEST_F(ColAttr, DescribeCol) {
  char name[4];
  SQLSMALLINT len = 0, type = 0, scale = -1, nullable = -1;
  // All bits are set, so a write of just the low 32 bits would not compare equal to 10.
  SQLULEN size = ~SQLULEN(0);
  EXPECT_EQ(SQLDescribeCol(st_, 1, reinterpret_cast<SQLCHAR *>(name), sizeof name, &len, &type,
                           &size, &scale, &nullable),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(St(), "01004");
  EXPECT_STREQ(name, "amo");
  EXPECT_EQ(len, 6);
  EXPECT_EQ(type, SQL_DECIMAL);
  EXPECT_EQ(size, 10u);  // the whole 64-bit word
  EXPECT_EQ(scale, 2);
  EXPECT_EQ(nullable, SQL_NULLABLE);
  SQLWCHAR w[64];
  // Here the buffer size and the returned length count characters, unlike the bytes of
  // SQLColAttributeW. The null outputs are skipped.
  EXPECT_EQ(SQLDescribeColW(st_, 3, w, 64, &len, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(len, 55);
  EXPECT_EQ(type, SQL_WVARCHAR);
  // Column 0 can be described only while bookmarks are on, and SetUp leaves them off.
  EXPECT_EQ(SQLDescribeCol(st_, 0, nullptr, 0, &len, &type, nullptr, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(St(), "07009");
}

TEST_F(ColAttr, BookmarkColumn) {
  // Column 0 is now answered with fixed values; col_descs has no entry for it, its index 0 being
  // column 1.
  s_->scs.use_bookmarks = 1;
  char name[16];
  SQLSMALLINT len = 0, type = 0, nullable = -1;
  SQLULEN size = 0;
  EXPECT_EQ(SQLDescribeCol(st_, 0, reinterpret_cast<SQLCHAR *>(name), sizeof name, &len, &type,
                           &size, nullptr, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(name, "BOOKMARK");
  EXPECT_EQ(type, SQL_CHAR);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(nullable, SQL_NO_NULLS);
  EXPECT_EQ(Num(0, SQL_DESC_TYPE), SQL_CHAR);
  EXPECT_EQ(Num(0, SQL_DESC_OCTET_LENGTH), 8);
  EXPECT_EQ(Num(0, SQL_DESC_NULLABLE), 0);
  EXPECT_EQ(Text(0, SQL_DESC_NAME), "");
  SQLLEN v = 0;
  // The column is accepted here, so the unknown field 0 is what gets reported, and not 07009.
  EXPECT_EQ(SQLColAttribute(st_, 0, 0, nullptr, 0, nullptr, &v), SQL_ERROR);
  EXPECT_EQ(St(), "HY091");
}

TEST(ColumnFlags, UnsignedSurvivesTextCells) {
  for (int type : {int(MYSQL_TYPE_TINY), int(MYSQL_TYPE_LONG), int(MYSQL_TYPE_LONGLONG)}) {
    for (uint32_t flags : {0u, uint32_t(MYF_UNSIGNED)}) {
      uint32_t ds = 0, cflags = 0, prec = 0, disp = 0;
      int32_t st = 0;
      int16_t scale = 0;
      // The flag must follow MYF_UNSIGNED in both directions, so a signed column is checked as
      // well.
      io_map_fieldtype(type, 20, 0, flags, &ds, &st, &prec, &scale, &disp, &cflags, 1, 3, 33, 0);
      EXPECT_EQ((cflags & COLDESC_UNSIGNED) != 0, flags != 0) << type;
    }
  }
}

}  // namespace
