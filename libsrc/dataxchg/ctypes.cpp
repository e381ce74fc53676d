// Default C types of SQL types and the octet sizes of fixed-size C types.
#include "dataxchg/ctypes.h"

#include "platform/wintypes.h"

// Two stateless switch tables. The first turns an SQL type into the C type that stands for
// SQL_C_DEFAULT; column_ctype and GetOutParams use it to resolve a default binding. The second
// gives that C type's byte width, which put_piece copies in place of the caller's length.
int16_t DefaultCType(int32_t sqlType, int32_t odbcVersion) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_GUID: return SQL_C_CHAR;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return SQL_C_BINARY;
    case SQL_BIGINT: return odbcVersion == SQL_OV_ODBC3 ? SQL_C_SBIGINT : SQL_C_CHAR;
    case SQL_TINYINT: return SQL_C_TINYINT;
    case SQL_BIT: return SQL_C_BIT;
    case SQL_INTEGER: return SQL_C_LONG;
    case SQL_SMALLINT: return SQL_C_SHORT;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_FLOAT:
    case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_DATE: return odbcVersion == SQL_OV_ODBC3 ? SQL_C_TYPE_DATE : SQL_C_DATE;
    case SQL_TIME: return odbcVersion == SQL_OV_ODBC3 ? SQL_C_TYPE_TIME : SQL_C_TIME;
    case SQL_TIMESTAMP: return odbcVersion == SQL_OV_ODBC3 ? SQL_C_TYPE_TIMESTAMP : SQL_C_TIMESTAMP;
    // Types not listed keep their own code, which works for SQL_TYPE_DATE because SQL_C_TYPE_DATE
    // has the same value.
    default: return (int16_t)sqlType;
  }
}

int32_t CTypeSize(int32_t ctype) {
  // Only the low 16 bits count: 65530 becomes -6, SQL_C_TINYINT, and gives 1.
  switch ((int16_t)ctype) {
    // Packed SQL_NUMERIC_STRUCT: precision, scale and sign take one byte each, plus 16 value
    // bytes.
    case SQL_C_NUMERIC: return 19;
    case SQL_C_LONG:
    case SQL_C_FLOAT:
    case SQL_C_SLONG:
    case SQL_C_ULONG: return 4;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT: return 2;
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: return 8;
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME: return 6;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
    // A timestamp is six 2-byte fields plus a 4-byte fraction, 12 + 4 = 16.
    case SQL_C_GUID: return 16;
    case SQL_C_TINYINT:
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT: return 1;
    // Zero makes put_piece use the caller's length or, for SQL_NTS, measure the text.
    default: return 0;
  }
}
