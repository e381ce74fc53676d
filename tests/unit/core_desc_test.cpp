// Descriptor fields on explicit descriptors, called below the driver
// manager: the types a write derives, the refusals the driver manager would
// screen, text lengths in both forms, and the type-table look-up without a
// connection.
#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>

#include "core/api_desc.h"
#include "core/api_typeinfo.h"
#include "core/descr.h"
#include "core/errors.h"
#include "core/objects.h"
#include "core_handles.h"

namespace {

SQLPOINTER num(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

class CoreDesc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kortest::OpenDriverConnection(&env_, &dbc_, &conn_));
    d_ = DescrAlloc(DESC_EXPLICIT, DESC_ALLOC_USER, nullptr, conn_);
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override {
    DescrFree(d_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  int64_t Get(SQLSMALLINT rec, SQLSMALLINT field) {
    int64_t v = 0;
    SQLLEN len = 0;
    EXPECT_EQ(DescrGetField(d_, rec, field, &v, 8, &len, 'A'), SQL_SUCCESS) << field;
    if (len == 2) return int16_t(v);
    if (len == 4) return int32_t(v);
    return v;
  }
  SQLRETURN Set(SQLSMALLINT rec, SQLSMALLINT field, intptr_t v) {
    return DescrSetField(d_, rec, field, num(v), 0, 'A');
  }

  SQLHANDLE env_ = nullptr, dbc_ = nullptr;
  Conn *conn_ = nullptr;
  Descr *d_ = nullptr;
};

TEST_F(CoreDesc, ConciseTypesSetTheirDependentFields) {
  struct Case {
    int16_t concise, type, code;
    int64_t precision, length;
    int32_t interval_precision;
  };
  const Case cases[] = {
      {SQL_C_CHAR, SQL_C_CHAR, 0, 0, 1, 0},
      {SQL_C_WCHAR, SQL_C_WCHAR, 0, 0, 1, 0},
      {SQL_C_NUMERIC, SQL_C_NUMERIC, 0, 38, 0, 0},
      {SQL_C_DOUBLE, SQL_C_DOUBLE, 0, 0, 0, 0},
      {SQL_FLOAT, SQL_FLOAT, 0, 53, 0, 0},
      {SQL_C_FLOAT, SQL_C_FLOAT, 0, 24, 0, 0},
      {SQL_C_SLONG, SQL_C_SLONG, 0, 0, 0, 0},
      {SQL_C_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE, 0, 0, 0},
      {SQL_C_TIME, SQL_DATETIME, SQL_CODE_TIME, 0, 0, 0},
      {SQL_C_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, 6, 0, 0},
      {SQL_C_INTERVAL_YEAR, SQL_INTERVAL, SQL_CODE_YEAR, 0, 0, 2},
      {SQL_C_INTERVAL_SECOND, SQL_INTERVAL, SQL_CODE_SECOND, 6, 0, 2},
      {SQL_C_DEFAULT, SQL_C_DEFAULT, 0, 0, 0, 0},
  };
  int rec = 0;
  for (const Case &c : cases) {
    ++rec;
    SCOPED_TRACE(testing::Message() << "concise type " << c.concise);
    ASSERT_EQ(Set(SQLSMALLINT(rec), SQL_DESC_CONCISE_TYPE, c.concise), SQL_SUCCESS);
    EXPECT_EQ(Get(SQLSMALLINT(rec), SQL_DESC_TYPE), c.type);
    EXPECT_EQ(Get(SQLSMALLINT(rec), SQL_DESC_DATETIME_INTERVAL_CODE), c.code);
    EXPECT_EQ(Get(SQLSMALLINT(rec), SQL_DESC_PRECISION), c.precision);
    EXPECT_EQ(Get(SQLSMALLINT(rec), SQL_DESC_LENGTH), c.length);
    EXPECT_EQ(Get(SQLSMALLINT(rec), SQL_DESC_DATETIME_INTERVAL_PRECISION), c.interval_precision);
  }
  EXPECT_EQ(Get(0, SQL_DESC_COUNT), rec);
  // The verbose type with an interval code gives the concise type.
  ASSERT_EQ(Set(1, SQL_DESC_TYPE, SQL_DATETIME), SQL_SUCCESS);
  ASSERT_EQ(Set(1, SQL_DESC_DATETIME_INTERVAL_CODE, SQL_CODE_TIME), SQL_SUCCESS);
  EXPECT_EQ(Get(1, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIME);
  ASSERT_EQ(Set(1, SQL_DESC_TYPE, SQL_INTERVAL), SQL_SUCCESS);
  EXPECT_EQ(Get(1, SQL_DESC_CONCISE_TYPE), SQL_INTERVAL_MONTH);  // code 2 kept
  // A concise type of 0 re-derives from the stored one; a new record of an
  // explicit descriptor has none, so 0 there is refused, as is -11 anywhere.
  EXPECT_EQ(Set(3, SQL_DESC_CONCISE_TYPE, 0), SQL_SUCCESS);
  EXPECT_EQ(Get(3, SQL_DESC_CONCISE_TYPE), SQL_C_NUMERIC);
  ASSERT_EQ(Set(0, SQL_DESC_COUNT, rec + 1), SQL_SUCCESS);
  EXPECT_EQ(Set(SQLSMALLINT(rec + 1), SQL_DESC_CONCISE_TYPE, 0), SQL_ERROR);
  EXPECT_EQ(d_->error, 27);
  EXPECT_EQ(Set(SQLSMALLINT(rec + 1), SQL_DESC_CONCISE_TYPE, -11), SQL_ERROR);
  // A refused verbose type leaves the record as it was.
  EXPECT_EQ(Set(1, SQL_DESC_TYPE, SQL_TYPE_DATE), SQL_ERROR);
  EXPECT_EQ(Get(1, SQL_DESC_TYPE), SQL_INTERVAL);
}

TEST_F(CoreDesc, CountsNamesAndPointersBelowTheDriverManager) {
  // Not attached to a statement: record 0 is not a row record.
  EXPECT_EQ(Set(0, SQL_DESC_CONCISE_TYPE, SQL_C_LONG), SQL_ERROR);
  EXPECT_EQ(d_->error, 100);
  ASSERT_EQ(Set(0, SQL_DESC_COUNT, 5), SQL_SUCCESS);
  EXPECT_EQ(Set(0, SQL_DESC_COUNT, -4), SQL_ERROR);
  EXPECT_EQ(d_->error, 138);
  EXPECT_EQ(DescrRecCount(d_), 5);
  ASSERT_EQ(Set(0, SQL_DESC_COUNT, 2), SQL_SUCCESS);
  EXPECT_EQ(DescrRecCount(d_), 2);
  EXPECT_EQ(d_->count, 2);
  int64_t v = 0;
  EXPECT_EQ(DescrGetField(d_, 3, SQL_DESC_TYPE, &v, 8, nullptr, 'A'), SQL_NO_DATA);
  EXPECT_EQ(DescrGetField(d_, -1, SQL_DESC_TYPE, &v, 8, nullptr, 'A'), SQL_ERROR);
  EXPECT_EQ(d_->error, 100);
  // Fields an application descriptor does not have.
  for (SQLSMALLINT f : {SQL_DESC_NAME, SQL_DESC_NULLABLE, SQL_DESC_UNSIGNED, SQL_DESC_TYPE_NAME,
                        SQL_DESC_ROWS_PROCESSED_PTR}) {
    d_->error = 0;
    EXPECT_EQ(DescrGetField(d_, 1, f, &v, 8, nullptr, 'A'), SQL_ERROR) << f;
    EXPECT_EQ(d_->error, 26) << f;
  }
  // Pointers need room for a pointer; SQL_IS_POINTER passes.
  SQLLEN ind = 0;
  ASSERT_EQ(Set(1, SQL_DESC_INDICATOR_PTR, reinterpret_cast<intptr_t>(&ind)), SQL_SUCCESS);
  void *p = nullptr;
  EXPECT_EQ(DescrGetField(d_, 1, SQL_DESC_INDICATOR_PTR, &p, 4, nullptr, 'A'), SQL_ERROR);
  EXPECT_EQ(d_->error, E_INVALID_ARG);
  EXPECT_EQ(DescrGetField(d_, 1, SQL_DESC_INDICATOR_PTR, &p, SQL_IS_POINTER, nullptr, 'A'),
            SQL_SUCCESS);
  EXPECT_EQ(p, &ind);
  // A data pointer stored, then cleared.
  int32_t data = 0;
  ASSERT_EQ(Set(2, SQL_DESC_DATA_PTR, reinterpret_cast<intptr_t>(&data)), SQL_SUCCESS);
  EXPECT_EQ(DescrGetRec(d_, 2)->data_ptr, &data);
  ASSERT_EQ(Set(2, SQL_DESC_DATA_PTR, 0), SQL_SUCCESS);
  EXPECT_EQ(DescrGetRec(d_, 2)->data_ptr, nullptr);
  // Read-only fields.
  EXPECT_EQ(Set(1, SQL_DESC_ALLOC_TYPE, 1), SQL_ERROR);
  EXPECT_EQ(d_->error, 26);
}

// The count is 16-bit: growing past 32767 records would wrap it and never
// end. Such a count is refused without a record added; the highest one is
// reached, and the list stays as long as the count says.
TEST_F(CoreDesc, RecordListGrowsTo32767AndNoFurther) {
  for (int n : {32768, 40000, 65535, 65536 + 3}) {
    EXPECT_EQ(DescrExtendRecs(d_, n), E_BAD_DESC_INDEX) << n;
    EXPECT_EQ(d_->count, 0) << n;
    EXPECT_EQ(DescrRecCount(d_), 0) << n;
  }
  ASSERT_EQ(DescrExtendRecs(d_, DESC_MAX_RECS), 0);
  EXPECT_EQ(d_->count, 32767);
  EXPECT_EQ(DescrRecCount(d_), 32767);
  EXPECT_NE(DescrGetRec(d_, 32767), nullptr);
  EXPECT_EQ(DescrGetRec(d_, 32768), nullptr);
  EXPECT_EQ(DescrExtendRecs(d_, 32768), E_BAD_DESC_INDEX);
  EXPECT_EQ(DescrRecCount(d_), 32767);
  // SQL_DESC_COUNT: past the highest record 07009, negative HY024, and
  // neither changes the list.
  for (intptr_t n : {intptr_t(32768), intptr_t(65536 + 2), intptr_t(1) << 40}) {
    d_->error = 0;
    EXPECT_EQ(Set(0, SQL_DESC_COUNT, n), SQL_ERROR) << n;
    EXPECT_EQ(d_->error, E_BAD_DESC_INDEX) << n;
  }
  EXPECT_EQ(Set(0, SQL_DESC_COUNT, -1), SQL_ERROR);
  EXPECT_EQ(d_->error, E_BAD_ATTR_VALUE);
  EXPECT_EQ(Get(0, SQL_DESC_COUNT), 32767);
  ASSERT_EQ(Set(0, SQL_DESC_COUNT, 3), SQL_SUCCESS);
  EXPECT_EQ(DescrRecCount(d_), 3);
  ASSERT_EQ(Set(32767, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG), SQL_SUCCESS);
  EXPECT_EQ(Get(0, SQL_DESC_COUNT), 32767);
  EXPECT_EQ(Get(32767, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
}

TEST_F(CoreDesc, IrdOfAStatementNotPreparedDescribesNothing) {
  // Below the driver manager (which screens this itself): the result's
  // fields are HY007, the header's pointers and allocation stay readable.
  Stmt stmt{};
  stmt.state = 1;
  Descr *ird = DescrAlloc(DESC_IRD, DESC_ALLOC_AUTO, &stmt, nullptr);
  ASSERT_NE(ird, nullptr);
  int64_t v = 0;
  for (SQLSMALLINT f : {SQL_DESC_COUNT, SQL_DESC_NAME, SQL_DESC_TYPE, SQL_DESC_OCTET_LENGTH}) {
    ird->error = 0;
    EXPECT_EQ(DescrGetField(ird, 1, f, &v, 8, nullptr, 'A'), SQL_ERROR) << f;
    EXPECT_EQ(ird->error, E_NOT_PREPARED) << f;
  }
  EXPECT_EQ(DescrGetField(ird, 0, SQL_DESC_ALLOC_TYPE, &v, 8, nullptr, 'A'), SQL_SUCCESS);
  EXPECT_EQ(DescrGetField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, &v, SQL_IS_POINTER, nullptr, 'A'),
            SQL_SUCCESS);
  EXPECT_EQ(DescrGetField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &v, SQL_IS_POINTER, nullptr, 'A'),
            SQL_SUCCESS);
  DescrFree(ird);
}

TEST_F(CoreDesc, TypeTableNeedsAConnection) {
  char buf[16] = "x";
  SQLLEN ind = 0;
  EXPECT_EQ(TypeInfoLookup(conn_, 1, SQL_INTEGER, buf, sizeof buf, &ind), SQL_ERROR);
  EXPECT_EQ(conn_->error, E_CONN_NOT_OPEN);
  EXPECT_STREQ(buf, "x");
}

}  // namespace
