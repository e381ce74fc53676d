// Column and parameter bindings: the bound-column list, parameter slots and
// their agent rows, the mirror in the ARD, APD and IPD, and bindings rebuilt
// from descriptors.
#include "dx_fixture.h"

namespace {

using dxtest::DxStmt;

// The tests bind columns and parameters on one statement and then check that the places holding a
// binding agree: the list or slots the statement works from, the rows meant for the agent, and the
// records of its descriptors. The last tests go the other way, filling descriptor records by hand
// and having the statement's bindings rebuilt from them.
class DxBind : public DxStmt {};

TEST_F(DxBind, ColumnsKeepTheOrderOfFirstBindingAndMirrorIntoTheArd) {
  SQLINTEGER a = 0, b = 0, c = 0;
  SQLLEN la = 0, lb = 0;
  // Column 3 comes first so that the order of binding differs from the order of the numbers;
  // binding column 1 again later must keep its second place in the list.
  ASSERT_EQ(SQLBindCol(hstmt_, 3, SQL_C_LONG, &c, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &a, 0, &la), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, &b, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SHORT, &b, 0, &lb), SQL_SUCCESS);  // rebinding
  EXPECT_EQ(BoundOrder(), (std::vector<int>{3, 1, 2}));

  ColBinding *one = StmtFindBoundCol(1, stmt_);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->ctype, SQL_C_SHORT);
  EXPECT_EQ(one->data, &b);
  EXPECT_EQ(one->bufLen, 2);  // a fixed-size type takes its own size for 0
  EXPECT_EQ(one->octetLen, &lb);
  // SQLBindCol takes a single length pointer, so it serves as both octet length and indicator,
  // here and in the ARD record.
  EXPECT_EQ(one->indicator, &lb);
  EXPECT_EQ(StmtFindBoundCol(2, stmt_)->bufLen, 4);
  EXPECT_EQ(StmtFindBoundCol(4, stmt_), nullptr);

  Descr *ard = stmt_->ard;
  // The count is the highest bound column number, not the number of calls.
  EXPECT_EQ(ard->count, 3);
  DescrRec *r1 = DescrGetRec(ard, 1);
  EXPECT_EQ(r1->concise_type, SQL_C_SHORT);
  EXPECT_EQ(r1->data_ptr, &b);
  EXPECT_EQ(r1->indicator_ptr, &lb);
  EXPECT_EQ(r1->octet_length_ptr, &lb);
  EXPECT_EQ(DescrGetRec(ard, 3)->data_ptr, &c);
}

TEST_F(DxBind, NullTargetUnbindsAndLeavesTheArdCountAtTheHighestBound) {
  SQLINTEGER a = 0;
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(DescrGetRec(stmt_->ard, 2)->octet_length, 4);  // the buffer length, for a rebuild
  // A column that was never bound: nothing changes, in the list or the ARD.
  ASSERT_EQ(SQLBindCol(hstmt_, 5, SQL_C_DOUBLE, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(BoundOrder(), (std::vector<int>{1, 2}));
  EXPECT_EQ(stmt_->ard->count, 2);
  EXPECT_EQ(DescrRecCount(stmt_->ard), 2);
  // Column 2 is still bound, so the count has to stay at 2 and record 1 remains with a null data
  // pointer.
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(BoundOrder(), (std::vector<int>{2}));
  EXPECT_EQ(DescrGetRec(stmt_->ard, 1)->data_ptr, nullptr);
  EXPECT_EQ(stmt_->ard->count, 2);

  // SQL_UNBIND goes further than single null targets: the count drops to 0 and the records behind
  // it are gone as well.
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_TRUE(BoundOrder().empty());
  EXPECT_EQ(stmt_->ard->count, 0);
  EXPECT_EQ(DescrRecCount(stmt_->ard), 0);
}

TEST_F(DxBind, BadLengthOrTypeIsRefusedAndLeavesBindingsAlone) {
  SQLINTEGER a = 0;
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
  // Column 1 is already bound, so both refused calls could do damage. The check at the end shows
  // that type and length are tested before the old binding is touched.
  EXPECT_EQ(SQLBindCol(hstmt_, 1, SQL_C_CHAR, &a, -1, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "HY090");
  EXPECT_EQ(SQLBindCol(hstmt_, 1, 4711, &a, 4, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "HY003");
  EXPECT_EQ(StmtFindBoundCol(1, stmt_)->ctype, SQL_C_LONG);
}

TEST_F(DxBind, BookmarkColumn) {
  unsigned char bm[8];
  // The agent keeps bookmarks: binary (variable), 8-byte or 4-byte unsigned
  // integers (fixed); the length kept is the stride of a bookmark array:
  // the application's for binary (8 when it gives none), the type's size
  // for the fixed ones, whatever length came with them.
  EXPECT_EQ(SQLBindCol(hstmt_, 0, SQL_C_LONG, bm, 4, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "HY003");
  EXPECT_EQ(StmtFindBoundCol(0, stmt_), nullptr);
  const struct {
    SQLSMALLINT ctype;
    SQLLEN given, kept;
  } cases[] = {
      {SQL_C_BINARY, 100, 100}, {SQL_C_BINARY, 16, 16}, {SQL_C_BINARY, 0, 8}, {SQL_C_UBIGINT, 0, 8},
      {SQL_C_UBIGINT, 16, 8},   {SQL_C_ULONG, 0, 4},    {SQL_C_ULONG, 8, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.ctype) + " " + std::to_string(c.given));
    // Some cases give 100 bytes for a buffer of 8. That does no harm here, as the binding just
    // records address and length and nothing is fetched.
    ASSERT_EQ(SQLBindCol(hstmt_, 0, c.ctype, bm, c.given, nullptr), SQL_SUCCESS) << State();
    EXPECT_EQ(StmtFindBoundCol(0, stmt_)->bufLen, c.kept);
  }
  // No bookmarks: not capable, whatever the type (a negative length too).
  agent_.Option(dxtest::kBookmarkPersistence, 0);
  EXPECT_EQ(SQLBindCol(hstmt_, 0, SQL_C_BINARY, bm, -5, nullptr), SQL_ERROR);
  EXPECT_EQ(State(), "HYC00");
}

// One step of the growth test; capacity is the number of slots the statement should have after the
// call, whether it succeeded or not.
struct ParamCapacityCase {
  SQLUSMALLINT number;
  SQLRETURN rc;
  uint16_t capacity;
};

TEST_F(DxBind, ParameterSlotsGrowByNumber) {
  // The steps build on each other, as the slots stay between them. The expected sizes fit the
  // number plus 9 with a ceiling of 1024: 7 gives 16, 17 gives 26 and 1015 gives 1024, while 16
  // still fits the slots there are. Numbers 1025 and 0 are refused and change nothing.
  const ParamCapacityCase cases[] = {
      {7, SQL_SUCCESS, 16},      {16, SQL_SUCCESS, 16},     {17, SQL_SUCCESS, 26},
      {1015, SQL_SUCCESS, 1024}, {1024, SQL_SUCCESS, 1024}, {1025, SQL_ERROR, 1024},
      {0, SQL_ERROR, 1024},
  };
  SQLINTEGER v = 1;
  for (const auto &c : cases) {
    EXPECT_EQ(SQLBindParameter(hstmt_, c.number, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v,
                               0, nullptr),
              c.rc)
        << c.number;
    EXPECT_EQ(stmt_->param_capacity, c.capacity) << c.number;
  }
  EXPECT_EQ(State(), "07009");
  ParamBinding *p = StmtGetParam(1024, stmt_);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->number, 1024);
  EXPECT_EQ(StmtGetParam(0, stmt_), nullptr);
  EXPECT_EQ(StmtGetParam(1025, stmt_), nullptr);
  // A slot within the capacity that was not bound is returned with number 0, so callers must look
  // at the number and not only at the pointer.
  EXPECT_EQ(StmtGetParam(2, stmt_)->number, 0);  // unused slot

  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_EQ(stmt_->param_capacity, 0);
  EXPECT_EQ(StmtGetParam(1, stmt_), nullptr);
}

// A first binding at the highest number gets no spare slots, since the ceiling is reached at once.
TEST_F(DxBind, AFirstSlotIsExactlyTheNumberWhenItIs1024) {
  SQLINTEGER v = 1;
  ASSERT_EQ(SQLBindParameter(hstmt_, 1024, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0,
                             nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(stmt_->param_capacity, 1024);
}

TEST_F(DxBind, ParameterRowChangesClearTheDescriptionsSentFlag) {
  SQLCHAR text[20] = "x";
  SQLLEN len = SQL_NTS;
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 2, text, 20, &len),
      SQL_SUCCESS);
  // Rows are counted from 0, so parameter 1 has row 0.
  const DRV_ParamInfo &row = stmt_->param_info[0];
  EXPECT_EQ(row.sql_type, SQL_DECIMAL);
  EXPECT_EQ(row.c_type, SQL_C_CHAR);
  EXPECT_EQ(row.column_size, 10);
  EXPECT_EQ(row.decimal_digits, 2);
  EXPECT_EQ(row.io_type, SQL_PARAM_INPUT);

  // The test sets the flag by hand, as if the descriptions had already gone to the agent. Binding
  // the same values keeps it, which spares sending them again; one changed digit has to clear it,
  // or the agent would work with an old scale.
  stmt_->flags |= STMT_DESC_SENT;
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 2, text, 20, &len),
      SQL_SUCCESS);
  EXPECT_TRUE(stmt_->flags & STMT_DESC_SENT) << "identical row";
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 3, text, 20, &len),
      SQL_SUCCESS);
  EXPECT_FALSE(stmt_->flags & STMT_DESC_SENT) << "decimal digits changed";
}

TEST_F(DxBind, ParameterFieldsAndTheirMirrorInApdAndIpd) {
  SQLCHAR text[20] = "x";
  SQLLEN len = SQL_NTS;
  TIMESTAMP_STRUCT ts{};
  double d = 0;
  // SQL_SETPARAM_VALUE_MAX is -1. As a buffer length it turns the requested input-output direction
  // into plain input, in the slot and in the IPD.
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0,
                             text, SQL_SETPARAM_VALUE_MAX, &len),
            SQL_SUCCESS);
  // Parameter 3 is bound before 2, so the descriptors already reach to 3 and the later binding
  // fills a gap.
  ASSERT_EQ(SQLBindParameter(hstmt_, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                             23, 3, &ts, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_OUTPUT, SQL_C_DEFAULT, SQL_DOUBLE, 15, 0, &d, 0,
                             nullptr),
            SQL_SUCCESS);
  ParamBinding *p1 = StmtGetParam(1, stmt_);
  EXPECT_EQ(p1->param_type, SQL_PARAM_INPUT) << "a buffer length of -1 is an input";
  EXPECT_EQ(p1->default_len, SQL_NTS);
  EXPECT_EQ(p1->buffer_len, SQL_SETPARAM_VALUE_MAX);
  EXPECT_EQ(p1->length, &len);
  EXPECT_EQ(p1->indicator, &len);
  ParamBinding *p2 = StmtGetParam(2, stmt_);
  // SQL_C_DEFAULT is replaced while binding: SQL_DOUBLE gives SQL_C_DOUBLE with its 8 bytes.
  EXPECT_EQ(p2->ctype, SQL_C_DOUBLE);
  EXPECT_EQ(p2->default_len, 8);
  EXPECT_EQ(p2->param_type, SQL_PARAM_OUTPUT);
  // A timestamp structure has six 16-bit fields and a 32-bit fraction, 12 + 4 = 16 bytes.
  EXPECT_EQ(StmtGetParam(3, stmt_)->default_len, 16);

  ASSERT_EQ(stmt_->apd->count, 3);
  ASSERT_EQ(stmt_->ipd->count, 3);
  DescrRec *a1 = DescrGetRec(stmt_->apd, 1), *i1 = DescrGetRec(stmt_->ipd, 1);
  EXPECT_EQ(a1->concise_type, SQL_C_CHAR);
  EXPECT_EQ(a1->data_ptr, text);
  EXPECT_EQ(a1->octet_length_ptr, &len);
  EXPECT_EQ(i1->concise_type, SQL_VARCHAR);
  // Where the column size goes depends on the SQL type: 30 for the varchar and 23 for the
  // timestamp become the length, while 15 for the double becomes the precision. The timestamp's 3
  // decimal digits become its precision.
  EXPECT_EQ(i1->length, 30u);
  EXPECT_EQ(i1->parameter_type, SQL_PARAM_INPUT);
  DescrRec *i3 = DescrGetRec(stmt_->ipd, 3);
  EXPECT_EQ(i3->concise_type, SQL_TYPE_TIMESTAMP);
  // The concise type is also split into its general type and a subcode, so the three fields have
  // to be kept in step.
  EXPECT_EQ(i3->type, SQL_DATETIME);
  EXPECT_EQ(i3->datetime_interval_code, SQL_CODE_TIMESTAMP);
  EXPECT_EQ(i3->length, 23u);
  EXPECT_EQ(i3->precision, 3);
  DescrRec *i2 = DescrGetRec(stmt_->ipd, 2);
  EXPECT_EQ(i2->precision, 15);
  EXPECT_EQ(i2->parameter_type, SQL_PARAM_OUTPUT);
}

// One call with its expected state; setparam selects SQLSetParam instead of SQLBindParameter,
// because the two apply different checks.
struct ParamErrorCase {
  const char *what;
  bool setparam;
  SQLSMALLINT ctype, sqltype, digits;
  bool with_value;
  const char *state;  // nullptr: accepted
};

TEST_F(DxBind, ParameterArgumentChecks) {
  // The two calls differ for a numeric C type and for a negative decimal scale: SQLBindParameter
  // accepts both, while SQLSetParam answers 07006 and HY094.
  const ParamErrorCase cases[] = {
      {"no value, no length", false, SQL_C_LONG, SQL_INTEGER, 0, false, "HY009"},
      {"negative scale for a timestamp", false, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, -1, true, "HY094"},
      {"negative scale for a decimal", false, SQL_C_CHAR, SQL_DECIMAL, -1, true, nullptr},
      {"numeric C type", false, SQL_C_NUMERIC, SQL_NUMERIC, 2, true, nullptr},
      {"interval C type", false, SQL_C_INTERVAL_DAY, SQL_INTEGER, 0, true, "07006"},
      {"C type outside ODBC", false, 1234, SQL_INTEGER, 0, true, "HY003"},
      {"SQL type outside ODBC", false, SQL_C_CHAR, 4711, 0, true, "HY004"},
      {"SQLSetParam: SQL type outside ODBC", true, SQL_C_CHAR, 4711, 0, true, "HY004"},
      {"SQLSetParam: numeric C type", true, SQL_C_NUMERIC, SQL_NUMERIC, 2, true, "07006"},
      {"SQLSetParam: negative scale", true, SQL_C_CHAR, SQL_DECIMAL, -1, true, "HY094"},
      {"SQLSetParam: no value", true, SQL_C_CHAR, SQL_CHAR, 0, false, "HY009"},
      {"SQLSetParam: char", true, SQL_C_CHAR, SQL_CHAR, 0, true, nullptr},
  };
  char buf[32] = "";
  for (const auto &c : cases) {
    // The length pointer is null throughout, so a case without a value has neither pointer, which
    // an input parameter may not have.
    SQLRETURN rc = c.setparam
                       ? SQLSetParam(hstmt_, 1, c.ctype, c.sqltype, 10, c.digits,
                                     c.with_value ? buf : nullptr, nullptr)
                       : SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, c.ctype, c.sqltype, 10,
                                          c.digits, c.with_value ? buf : nullptr, 32, nullptr);
    if (c.state) {
      EXPECT_EQ(rc, SQL_ERROR) << c.what;
      EXPECT_EQ(State(), c.state) << c.what;
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS) << c.what << " " << State();
    }
  }
  // 99 is no parameter direction. The refused call must leave the slot as the last accepted case
  // made it, which was a SQLSetParam and therefore has a buffer length of 0.
  EXPECT_EQ(SQLBindParameter(hstmt_, 1, 99, SQL_C_CHAR, SQL_CHAR, 10, 0, buf, 32, nullptr),
            SQL_ERROR);
  EXPECT_EQ(State(), "HY105");
  EXPECT_EQ(StmtGetParam(1, stmt_)->param_type, SQL_PARAM_INPUT);
  EXPECT_EQ(StmtGetParam(1, stmt_)->buffer_len, 0) << "SQLSetParam keeps no buffer length";
  // An output parameter may come without any pointer.
  EXPECT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, 0,
                             nullptr),
            SQL_SUCCESS);
  // Without a length pointer a character parameter counts as terminated by a null character.
  EXPECT_EQ(StmtGetParam(1, stmt_)->default_len, SQL_NTS);
}

TEST_F(DxBind, DefaultCTypeOfAWideParameterInOdbc3) {
  SQLWCHAR w[4] = {'a', 0};
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_WVARCHAR, 4, 0, w, 8,
                             nullptr),
            SQL_SUCCESS);
  // The default is worked out from the SQL type at binding time, and for a wide type under ODBC 3
  // it is the wide C type.
  EXPECT_EQ(StmtGetParam(1, stmt_)->ctype, SQL_C_WCHAR);
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_TYPE_DATE, 0, 0, w, 8,
                             nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(StmtGetParam(1, stmt_)->ctype, SQL_C_TYPE_DATE);
}

// The same fixture with an environment that asks for ODBC 2 behaviour, which changes some of the
// default C types.
class DxBindOdbc2 : public DxStmt {
  intptr_t OdbcVersion() override { return SQL_OV_ODBC2; }
};

TEST_F(DxBindOdbc2, DefaultCTypeOfAWideParameterIsChar) {
  SQLCHAR w[4] = "a";
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_WVARCHAR, 4, 0, w, 4,
                             nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(StmtGetParam(1, stmt_)->ctype, SQL_C_CHAR);
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_TYPE_DATE, 0, 0, w, 8,
                             nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(StmtGetParam(1, stmt_)->ctype, SQL_C_TYPE_DATE);
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_BIGINT, 0, 0, w, 8, nullptr),
      SQL_SUCCESS);
  // Under ODBC 2 a BIGINT goes as character data by default, as the wide type above does.
  EXPECT_EQ(StmtGetParam(1, stmt_)->ctype, SQL_C_CHAR);
}

TEST_F(DxBind, ParamsetSizeNeedsParameterArrays) {
  conn_->cn_hasParamOp = 0;
  // An agent without parameter arrays refuses a size of 5 with error 1 but accepts 1, since a
  // single set needs no array. A size of 0 is refused with 39 even where arrays are supported.
  EXPECT_EQ(StmtSetParamsetSize(stmt_, 5, nullptr), 1);
  EXPECT_EQ(StmtSetParamsetSize(stmt_, 1, nullptr), 0);
  conn_->cn_hasParamOp = 1;
  EXPECT_EQ(StmtSetParamsetSize(stmt_, 0, nullptr), 39);
}

TEST_F(DxBind, PerRowPiecesAreSizedAndReleasedWithTheBinding) {
  SQLINTEGER v = 0;
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr),
      SQL_SUCCESS);
  stmt_->scs.rowset_size = 3;
  // The row for SQLSetPos lies beyond the rowset of 3, so the pieces must cover the larger of the
  // two, 5 rows. That makes index 4 valid below; the 4 parameter sets make index 3 valid in the
  // same way.
  stmt_->scs.setpos_row = 5;
  stmt_->paramset_size = 4;
  ASSERT_EQ(StmtAllocColRows(stmt_), 0);
  ASSERT_EQ(StmtAllocParamRows(stmt_), 0);
  ColBinding *b = StmtFindBoundCol(1, stmt_);
  EXPECT_EQ(b->rowCount, 5u);
  b->pieces[4] = std::malloc(10);  // a gathered piece: freed with the binding
  EXPECT_EQ(StmtGetParam(2, stmt_)->row_count, 4u);
  StmtGetParam(2, stmt_)->pieces[3] = std::malloc(10);
  // Rebinding has to release both the piece and the array that held it, and the new binding starts
  // without either.
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);  // rebinding
  EXPECT_EQ(StmtFindBoundCol(1, stmt_)->pieces, nullptr);
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr),
      SQL_SUCCESS);
  EXPECT_EQ(StmtGetParam(2, stmt_)->pieces, nullptr);
  // The leak checker of the sanitizer build tells whether the pieces went.
}

TEST_F(DxBind, BindingsAreRebuiltFromAnExplicitArdAndBackFromTheImplicitOne) {
  SQLINTEGER a = 0, b = 0;
  SQLLEN ind = 0, oct = 0;
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 3, SQL_C_LONG, &a, 0, nullptr), SQL_SUCCESS);

  Descr *d = DescrAlloc(DESC_EXPLICIT, DESC_ALLOC_USER, nullptr, conn_);
  ASSERT_NE(d, nullptr);
  // Record 1 gets no data pointer and so counts as not bound; only record 2 should turn into a
  // binding.
  ASSERT_EQ(DescrExtendRecs(d, 2), 0);
  DescrRec *r2 = DescrGetRec(d, 2);
  r2->concise_type = SQL_C_CHAR;
  r2->data_ptr = &b;
  r2->octet_length = 4;
  r2->indicator_ptr = &ind;
  r2->octet_length_ptr = &oct;
  // The header fields go along with the records: the array size becomes the rowset size and the
  // bind type the row length.
  d->array_size = 7;
  d->bind_type = 24;
  stmt_->ard = d;
  // The old bindings of columns 1 and 3 are dropped here, but their records stay in the implicit
  // ARD. That is why they can come back once the explicit descriptor is freed.
  ASSERT_EQ(StmtApplyARD(stmt_, d), 0);
  // Only the descriptor's binding is left; its two pointers stay apart and
  // the descriptor itself is not rewritten.
  EXPECT_EQ(BoundOrder(), (std::vector<int>{2}));
  ColBinding *cb = StmtFindBoundCol(2, stmt_);
  EXPECT_EQ(cb->ctype, SQL_C_CHAR);
  EXPECT_EQ(cb->bufLen, 4);
  EXPECT_EQ(cb->indicator, &ind);
  EXPECT_EQ(cb->octetLen, &oct);
  EXPECT_EQ(r2->indicator_ptr, &ind);
  EXPECT_EQ(r2->octet_length_ptr, &oct);
  EXPECT_EQ(stmt_->scs.rowset_size, 7);
  EXPECT_EQ(stmt_->bind_type, 24);

  // Freeing the explicit descriptor gives the statement its implicit ARD
  // back, with that descriptor's bindings.
  DescrFree(d);
  EXPECT_EQ(stmt_->ard, stmt_->imp_ard);
  EXPECT_EQ(BoundOrder(), (std::vector<int>{1, 3}));
}

TEST_F(DxBind, ParametersAreRebuiltFromTheApdAndIpd) {
  SQLINTEGER v = 0;
  char text[10] = "";
  SQLLEN len = 0;
  // Binding parameter 3 first also gives the IPD its records up to 3, so record 1 is there to be
  // filled in below.
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr),
      SQL_SUCCESS);
  Descr *d = DescrAlloc(DESC_EXPLICIT, DESC_ALLOC_USER, nullptr, conn_);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(DescrExtendRecs(d, 1), 0);
  DescrRec *a1 = DescrGetRec(d, 1);
  a1->concise_type = SQL_C_CHAR;
  a1->data_ptr = text;
  a1->octet_length = 10;
  a1->octet_length_ptr = &len;
  DescrRec *i1 = DescrGetRec(stmt_->ipd, 1);
  ASSERT_NE(i1, nullptr);
  // The rebuild takes the C side from the APD and the SQL side from the IPD. For a decimal the
  // precision of 12 becomes the column size and the scale of 4 the decimal digits.
  i1->concise_type = SQL_DECIMAL;
  i1->precision = 12;
  i1->scale = 4;
  i1->parameter_type = SQL_PARAM_INPUT;
  d->array_size = 3;
  stmt_->apd = d;
  ASSERT_EQ(StmtApplyAPD(stmt_, d), 0);
  ParamBinding *p1 = StmtGetParam(1, stmt_);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->ctype, SQL_C_CHAR);
  EXPECT_EQ(p1->sql_type, SQL_DECIMAL);
  EXPECT_EQ(p1->column_size, 12u);
  EXPECT_EQ(p1->decimal_digits, 4);
  EXPECT_EQ(p1->buffer_len, 10);
  EXPECT_EQ(p1->data, text);
  EXPECT_EQ(StmtGetParam(3, stmt_)->number, 0) << "a parameter the APD does not bind is cleared";
  EXPECT_EQ(stmt_->paramset_size, 3u);
  EXPECT_EQ(DescrGetRec(d, 1)->indicator_ptr, nullptr) << "the descriptor is not rewritten";
  // The statement must be back on its implicit APD after this, or it would keep a pointer to freed
  // memory.
  DescrFree(d);
  EXPECT_EQ(stmt_->apd, stmt_->imp_apd);
}

}  // namespace
