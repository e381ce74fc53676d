// Data exchange's trace lines on the driver's ODBC trace stream, and its
// error codes against the driver's error-code table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/trace.h"
#include "dataxchg/convert.h"
#include "dataxchg/getcolumn.h"
#include "dataxchg/parsers.h"
#include "dx_one_column.h"
#include "util/errcodes.h"

namespace {

// Checks what data exchange writes to the ODBC trace and which SQLSTATE its error codes map to.
// Both trace tests run a conversion with tracing off, open the trace on a temporary file, convert
// again, close it and search the file for lines that must or must not be there. They share the
// global TraceLevel, so each needs it to be 0 at the start and closes the trace before it ends.
// The last test only looks up codes in the driver's table.
TEST(DxTrace, ConversionsWriteTheirLinesOnlyWhenTracing) {
  std::string path = ::testing::TempDir() + "kor_dx_trace.log";
  // A log left by an earlier run could satisfy or spoil the searches below.
  std::remove(path.c_str());
  int32_t err = 0;
  SQLLEN len = 0;
  int32_t v = 0;
  // Tracing off: nothing is written anywhere.
  ASSERT_EQ(TraceLevel, 0);
  EXPECT_EQ(ConvertCHAR("99", 2, 2, SQL_C_LONG, &v, 4, &len, &err, 0, 0), 0);

  setenv("BRW_DEBUGFILE", path.c_str(), 1);
  TraceOpen(TRACE_ODBC);
  // The variable is needed only while the trace opens; clearing it at once keeps it from
  // redirecting a trace opened later in this process.
  unsetenv("BRW_DEBUGFILE");
  ASSERT_NE(TraceLevel, 0);
  // The text "12345" given with length 2: the trace shows "12" only.
  EXPECT_EQ(ConvertCHAR("12345", 2, 2, SQL_C_LONG, &v, 4, &len, &err, 0, 0), 0);
  EXPECT_EQ(v, 12);
  char text[32];
  EXPECT_EQ(ConvertDOUBLE(0.1, SQL_C_CHAR, text, sizeof text, &len, &err, 0, 0), 0);
  int16_t s = 0;
  EXPECT_EQ(ConvertSHORT(7, true, SQL_C_SSHORT, &s, 2, &len, &err, 0, 0), 0);
  // The array has no terminator and the call passes length 2, so 'x' must be neither parsed nor
  // traced.
  const SQLWCHAR wide[] = {'4', '2', 'x'};
  int64_t wv = 0;
  EXPECT_EQ(WCharToNumber(wide, 2, 0, 100, &wv, &err), 0);
  TIMESTAMP_STRUCT ts = {2024, 1, 2, 3, 4, 5, 0};
  EXPECT_EQ(ConvertTIMESTAMP(&ts, SQL_C_CHAR, text, sizeof text, &len, 3, &err), 0);
  // Closing comes before reading, so that buffered lines have reached the file.
  TraceClose(TRACE_ODBC);
  EXPECT_EQ(TraceLevel, 0);

  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  std::string log = all.str();
  const char *expected[] = {
      "\nConvertCHAR: retBufferLength(4) to SQL_C_LONG\n",
      "\nCharToNumber: 12\n",
      "\nConvertDOUBLE: value (0.10000000000000001) to SQL_C_CHAR\n",
      "\nConvertSHORT: value(2) to SQL_C_SSHORT\n",
      "\nWCharToNumber: 42\n",
      "\nConvertTIMESTAMP: precision,scale (32,3) to SQL_C_CHAR\n",
      "\nConvertTIMESTAMP temBuf string = %04d-%02u-%02u %02u:%02u:%02u.%s\n",
  };
  // The newlines around each expected text make it match a whole line: "CharToNumber: 12" followed
  // by more digits would fail.
  for (const char *line : expected) EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("99"), std::string::npos);  // the call made before tracing
  EXPECT_EQ(log.find("12345"), std::string::npos);
  std::remove(path.c_str());
}

// A fetched row's cells go through the conversions, which trace them,
// while the trace is on; with it off they take the direct way, untraced.
TEST(DxTrace, RowCellsAreTracedOnlyWhileTracing) {
  std::string path = ::testing::TempDir() + "kor_dx_trace_row.log";
  std::remove(path.c_str());
  const SQLWCHAR text[8] = {'n', 'a', 'm', 'e', 0, 0, 0, 0};
  int16_t ind = 0;
  DsColumn col{DS_WCHARZ, sizeof text, &ind,
               const_cast<char *>(reinterpret_cast<const char *>(text))};
  GetDataState gds{};
  int32_t err = 0;
  dxtest::OneColumn one(&col, 1, SQL_WVARCHAR, &err, &gds);
  Dataset &ds = one.ds;
  DxStmtView &view = one.view;
  SQLWCHAR buf[16];
  SQLLEN len = 0;
  ColBinding b{};
  b.column = 1;
  b.ctype = SQL_C_WCHAR;
  b.data = buf;
  // 30 bytes is 15 characters, one fewer than buf holds. The untraced run uses 32, so the length
  // in the log tells which run wrote a line.
  b.bufLen = 30;
  b.octetLen = b.indicator = &len;
  // Captures by reference, so a change to b.bufLen between calls takes effect. Both runs make the
  // same checks, which shows that the traced and untraced ways deliver the same data.
  auto deliver = [&] {
    DxRow r;
    DxRowBegin(&view, &ds, 0, &r);
    // Both calls fetch the same cell of row 0, so the state is reset to let the second start like
    // the first.
    GetDataStateReset(&gds);
    EXPECT_EQ(GetColumnInRow(&view, r, b), SQL_SUCCESS);
    // Four characters of 2 bytes: the zeros that pad the 16-byte column are not counted. The
    // comparison below covers 10 bytes to include the terminator.
    EXPECT_EQ(len, 8);
    EXPECT_EQ(std::memcmp(buf, text, 10), 0);
  };
  ASSERT_EQ(TraceLevel, 0);
  b.bufLen = 32;  // untraced: its length must not show
  deliver();
  setenv("BRW_DEBUGFILE", path.c_str(), 1);
  TraceOpen(TRACE_ODBC);
  unsetenv("BRW_DEBUGFILE");
  ASSERT_NE(TraceLevel, 0);
  b.bufLen = 30;
  deliver();
  TraceClose(TRACE_ODBC);

  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  const std::string log = all.str();
  EXPECT_NE(log.find("ConvertWCHAR: retBufferLength(30) to SQL_C_WCHAR"), std::string::npos) << log;
  EXPECT_EQ(log.find("retBufferLength(32)"), std::string::npos) << log;
  std::remove(path.c_str());
}

TEST(DxErrors, CodesAreTheRowsOfTheDriverTable) {
  struct {
    int32_t code;
    const char *sqlstate;
  } rows[] = {
      {E_GENERAL, "S1000"},      {E_NO_MEMORY, "S1001"},          {E_BAD_COLUMN_NUMBER, "S1002"},
      {E_BAD_C_TYPE, "S1003"},   {E_TRUNCATED, "01004"},          {E_INVALID_ARG, "S1009"},
      {E_SEQUENCE, "S1010"},     {E_NOT_CAPABLE, "S1C00"},        {E_RESTRICTED_TYPE, "07006"},
      {E_OUT_OF_RANGE, "22003"}, {E_ASSIGNMENT, "22005"},         {E_LENGTH_MISMATCH, "22026"},
      {E_CURSOR_STATE, "24000"}, {E_OUT_PARAMS, "IM906"},         {E_NO_DATA_FOUND, "IM907"},
      {E_FRACTIONAL, "01S07"},   {E_INDICATOR_REQUIRED, "22002"},
  };
  for (const auto &r : rows) {
    const ErrorCodeEntry *e = ErrorCodeLookup(r.code);
    // Stops the test on a missing code, since the next line dereferences the entry.
    ASSERT_NE(e, nullptr) << r.code;
    EXPECT_STREQ(e->sqlstate, r.sqlstate) << r.code;
  }
}

}  // namespace
