// The driver's error codes. Every layer (runtime library, core, agent, data
// exchange, cursor library, transaction layer) reports a failure as a row
// number of one table of SQLSTATEs and message texts (core/errors.cpp), 0
// meaning success. Each row has one name here, after what it means; the
// comment gives the row's stored (ODBC 2) SQLSTATE and text. core/errors.cpp
// checks every name against its row at compile time.
//
// Contracts read "0, E_NO_MEMORY or E_INVALID_ARG". Numbers the table leaves
// empty (78, 154, 156-159, 168, 169, 174-182) have no name: nothing produces
// them.
#pragma once

#include <cstdint>

enum DriverErrorCode : int32_t {
  // Driver-manager states.
  E_NOT_SUPPORTED = 1,          // IM001 Driver does not support this function
  E_DSN_NOT_FOUND = 2,          // IM002 Data source not found and no default driver specified
  E_DRIVER_LOAD = 3,            // IM003 Driver specified by data source could not be loaded
  E_DM_ALLOC_ENV = 4,           // IM004 Driver's SQLAllocEnv failed
  E_DM_ALLOC_CONNECT = 5,       // IM005 Driver's SQLAllocConnect failed
  E_DM_SET_CONNECT_OPTION = 6,  // IM006 Driver's SQLSetConnectOption failed
  E_NO_DSN = 7,                 // IM007 No data source specified
  E_TRANSLATION_LOAD = 8,       // IM009 Unable to load translation DLL

  // Base tables, indexes and columns.
  E_TABLE_EXISTS = 9,       // 42S01 Base table or view already exists
  E_TABLE_NOT_FOUND = 10,   // 42S02 Table or view not found
  E_INDEX_EXISTS = 11,      // 42S11 Index already exists
  E_INDEX_NOT_FOUND = 12,   // 42S12 Index not found
  E_COLUMN_EXISTS = 13,     // 42S21 Column already exists
  E_COLUMN_NOT_FOUND = 14,  // 42S22 Column not found

  // General and argument errors (S1xxx).
  E_GENERAL = 15,            // S1000 General error
  E_NO_MEMORY = 16,          // S1001 Memory allocation failure
  E_BAD_COLUMN_NUMBER = 17,  // S1002 Invalid column number
  E_BAD_C_TYPE = 18,         // S1003 Program type out of range
  E_TRUNCATED = 19,          // 01004 Data was truncated
  E_CANCELLED = 20,          // S1008 Operation cancelled
  E_INVALID_ARG = 21,        // S1009 Invalid argument value
  E_SEQUENCE = 22,           // S1010 Function sequence error
  E_BAD_TXN_OP = 23,         // S1012 Invalid transaction operation code
  E_NO_CURSOR_NAME = 24,     // S1015 No cursor name available
  E_INVALID_LENGTH = 25,     // S1090 Invalid string or buffer length
  E_BAD_DESC_TYPE = 26,      // S1091 Descriptor type out of range
  E_BAD_OPTION = 27,         // S1092 Option type out of range
  E_BAD_PARAM_NUMBER = 28,   // S1093 Invalid parameter number
  E_BAD_SCALE = 29,          // S1094 Invalid scale value
  E_BAD_FUNCTION_ID = 30,    // S1095 Function type out of range
  E_BAD_INFO_TYPE = 31,      // S1096 Information type out of range
  E_BAD_SCOPE = 32,          // S1098 Scope type out of range
  E_BAD_NULLABLE = 33,       // S1099 Nullable type out of range
  E_BAD_UNIQUE = 34,         // S1100 Uniqueness option type out of range
  E_BAD_ACCURACY = 35,       // S1101 Accuracy option type out of range
  E_BAD_TABLE_TYPE = 36,     // S1102 Table type out of range
  E_BAD_DIRECTION = 37,      // S1103 Direction option out of range
  E_BAD_FETCH_TYPE = 38,     // S1106 Fetch type out of range
  E_BAD_ROW = 39,            // S1107 Row value out of range
  E_BAD_CONCURRENCY = 40,    // S1108 Concurrency option out of range
  E_CURSOR_POSITION = 41,    // S1109 Invalid cursor position
  E_BAD_COMPLETION = 42,     // S1110 Invalid driver completion
  E_NOT_CAPABLE = 43,        // S1C00 Driver not capable
  E_NO_DAE_PENDING = 44,     // S1DE0 No data at execution values pending
  E_TIMEOUT = 45,            // S1T00 Timeout expired

  // The other ODBC 2 classes.
  E_PRIV_NOT_REVOKED = 46,       // 01006 Privilege not revoked
  E_BAD_CONNSTR_ATTR = 47,       // 01S00 Invalid connection string attribute
  E_PARAM_COUNT = 48,            // 07001 Wrong number of parameters
  E_RESTRICTED_TYPE = 49,        // 07006 Restricted datatype attribute violation
  E_CONNECT_FAILED = 50,         // 08001 Unable to connect to data source
  E_CONN_IN_USE = 51,            // 08002 Connection in use
  E_CONN_NOT_OPEN = 52,          // 08003 Connection not open
  E_CONN_REJECTED = 53,          // 08004 Connection rejected by data source
  E_LINK_FAILURE = 54,           // 08S01 Communication link failure
  E_INSERT_COLUMNS = 55,         // 21S01 Insert value list does not match column list
  E_DERIVED_COLUMNS = 56,        // 21S02 Degree of derived table does not match column list
  E_STRING_OVERFLOW = 57,        // 22001 String data right truncation
  E_OUT_OF_RANGE = 58,           // 22003 Numeric value out of range
  E_ASSIGNMENT = 59,             // 22005 Error in assignment
  E_DATE_OVERFLOW = 60,          // 22008 Date overflow
  E_DIVISION_BY_ZERO = 61,       // 22012 Division by zero
  E_LENGTH_MISMATCH = 62,        // 22026 String length mismatch
  E_INTEGRITY = 63,              // 23000 Integrity violation
  E_CURSOR_STATE = 64,           // 24000 Invalid cursor state
  E_INVALID_TXN_STATE = 65,      // 25000 Invalid transaction state
  E_AUTHORIZATION = 66,          // 28000 login refused by the server
  E_CURSOR_NAME = 67,            // 34000 Invalid cursor name
  E_SYNTAX = 68,                 // 37000 Syntax error or access
  E_DUPLICATE_CURSOR_NAME = 69,  // 3C000 Duplicate cursor name
  E_SERIALIZATION = 70,          // 40001 Serialization failure
  E_ACCESS_VIOLATION = 71,       // 42000 Access violation
  E_ABORTED = 72,                // 70100 Operation aborted

  // The driver's own states (mostly IM9xx).
  E_NO_MORE_RESULTS = 73,         // IM901 No more results
  E_DONE_WITH_WARNING = 74,       // IM902 Datasource completed operation with warning
  E_OPTION_CHANGED = 75,          // 01S02 Option Value Changed
  E_INSTALLATION = 76,            // IM903 Client Installation Problem Detected. ReInstall.
  E_LIBRARY_UNAVAILABLE = 77,     // IM904 Specified Dynamic Interface Library Unavailable
  E_CANCEL_CLOSED = 79,           // 01S05 SQLCancel closed the statement
  E_OUT_PARAMS = 80,              // IM906 Agent has output parameter values
  E_ROW_ERROR = 81,               // 01S01 Error in row
  E_NO_DATA_FOUND = 82,           // IM907 No data found
  E_BAD_KEYSET_SIZE = 83,         // IM908 Invalid keyset size
  E_NO_KEY_COLUMNS = 84,          // IM909 No key columns found for table ...
  E_BEFORE_START = 85,            // IM910 Attempt to fetch before start of result set.
  E_AFTER_END = 86,               // IM911 Attempt to fetch beyond end of result set.
  E_CURSOR_JOIN = 87,             // IM912 Result set was created by a join condition.
  E_CURSOR_GROUP_BY = 88,         // IM913 SELECT statement contains a GROUP BY clause.
  E_CURSOR_UNION = 89,            // IM914 SELECT statement contains a UNION clause.
  E_CURSOR_NOT_SELECT = 90,       // IM915 Result set was not generated by a SELECT ...
  E_NO_ROWS_UPDATED = 91,         // 01S03 No rows updated or deleted.
  E_MANY_ROWS_UPDATED = 92,       // 01S04 More than one row updated or deleted.
  E_INVALID_NOW = 93,             // S1011 Operation invalid at this time.
  E_BAD_BOOKMARK = 94,            // S1111 Invalid bookmark value.
  E_READ_ONLY = 95,               // IM916 Only SELECT statements are allowed during ...
  E_POSITIONED_PARAM_ARRAY = 96,  // IM917 Parameter arrays are not supported with ...
  E_AMBIGUOUS_TABLE = 97,         // IM918 Duplicate table name. Require owner qualifier ...
  E_CONN_BUSY_RESULTS = 98,       // IM921 Connection is busy with results for another hstmt.
  E_ORDER_BY_EXPRESSION = 99,     // IM919 Ordering on an expression is not supported.
  E_BAD_DESC_INDEX = 100,         // 07009 Invalid descriptor index
  E_KEYSET_CHANGED = 101,         // IM920 Too many updates by other users occurred ...
  E_NEED_DATA = 102,              // IM922 Agent needs DATA_AT_EXEC data.
  E_CURSOR_AGGREGATE = 103,       // IM923 SELECT statement contains a scalar aggregate.

  // ODBC 3 states.
  E_FRACTIONAL = 104,            // 01S07 Fractional truncation
  E_GENERAL_WARNING = 105,       // 01000 General warning
  E_CURSOR_CONFLICT = 106,       // 01001 Cursor operation conflict
  E_DISCONNECT = 107,            // 01002 Disconnect error
  E_NULL_ELIMINATED = 108,       // 01003 NULL value eliminated in set function
  E_STRING_TRUNCATED = 109,      // 01004 String data, right truncated
  E_PRIV_NOT_GRANTED = 110,      // 01007 Privilege not granted
  E_BEFORE_FIRST_ROWSET = 111,   // 01S06 Attempt to fetch before the resultset returned ...
  E_FILE_DSN_SAVE = 112,         // 01S08 Error saving File DSN
  E_BAD_KEYWORD = 113,           // 01S09 Invalid keyword
  E_COUNT_FIELD = 114,           // 07002 COUNT field incorrect
  E_NOT_CURSOR_SPEC = 115,       // 07005 statement has no result set
  E_DEFAULT_PARAM = 116,         // 07S01 Invalid use of default parameter
  E_LINK_FAILURE_IN_TXN = 117,   // 08007 Connection failure during transaction
  E_INDICATOR_REQUIRED = 118,    // 22002 Indicator variable required but not supplied
  E_DATETIME_FORMAT = 119,       // 22007 Invalid datetime format
  E_INTERVAL_OVERFLOW = 120,     // 22015 Interval field overflow
  E_CAST_VALUE = 121,            // 22018 text is no value of the type
  E_ESCAPE_CHAR = 122,           // 22019 Invalid escape character
  E_ESCAPE_SEQUENCE = 123,       // 22025 Invalid escape sequence
  E_TXN_STATE = 124,             // 25S01 Transaction state
  E_TXN_STILL_ACTIVE = 125,      // 25S02 Transaction is still active
  E_TXN_ROLLED_BACK = 126,       // 25S03 Transaction is rolled back
  E_BAD_CATALOG_NAME = 127,      // 3D000 Invalid catalog name
  E_BAD_SCHEMA_NAME = 128,       // 3F000 Invalid schema name
  E_COMPLETION_UNKNOWN = 129,    // 40003 Statement completion unknown
  E_MEMORY_MANAGEMENT = 130,     // S1013 Memory management error
  E_HANDLE_LIMIT = 131,          // S1014 Limit on the number of handles exceeded
  E_IRD_READ_ONLY = 132,         // S1016 Cannot modify an implementation row descriptor
  E_IMPLICIT_DESC = 133,         // S1017 Invalid use of an automatically allocated descriptor
  E_CANCEL_DECLINED = 134,       // S1018 Server declined cancel request
  E_PIECES_NOT_CHAR = 135,       // S1019 Non-character and non-binary data sent in pieces
  E_CONCAT_NULL = 136,           // S1020 Attempt to concatenate a NULL value
  E_INCONSISTENT_DESC = 137,     // S1021 Inconsistent descriptor information
  E_BAD_ATTR_VALUE = 138,        // S1024 Invalid Attribute value
  E_BAD_COLUMN_TYPE = 139,       // S1097 Column type out of range
  E_BAD_PRECISION = 140,         // S1104 Invalid precision or scale value
  E_CONN_TIMEOUT = 141,          // S1T01 Connection timeout expired
  E_DIALOG_FAILED = 142,         // IM008 Dialog failed
  E_DSN_TOO_LONG = 143,          // IM010 Data source name too long
  E_DRIVER_NAME_TOO_LONG = 144,  // IM011 Driver name too long
  E_DRIVER_KEYWORD = 145,        // IM012 DRIVER keyword syntax error
  E_TRACE_FILE = 146,            // IM013 Trace file error
  E_FILE_DSN_NAME = 147,         // IM014 Invalid name of File DSN
  E_FILE_DSN_CORRUPT = 148,      // IM015 Corrupt file data source

  // Further driver states.
  E_BULK_NOT_SUPPORTED = 149,        // IM924 Bulk operations are not supported on ...
  E_BOOKMARK_OUTSIDE_ROWSET = 150,   // IM925 Bookmark refers to row outside the current rowset
  E_ROW_VERSION_TABLE = 151,         // IM926 Check that the table BRWRVC exists
  E_OLD_BROKER = 152,                // IM927 Agent needs a newer broker
  E_OUTER_JOIN_CURSOR = 153,         // IM928 Outer joins on a scrollable cursor require ...
  E_NOT_PREPARED = 155,              // S1007 Associated statement is not prepared
  E_MORE_RESULTS_CURSOR_TYPE = 160,  // IM929 SQLMoreResults on a scrollable cursor ...
  E_MORE_RESULTS_CONCURRENCY = 161,  // IM930 SQLMoreResults on a scrollable cursor ...
  E_ONLY_DDL_DML = 162,              // S1000 Only DDL and DML command can be executed
  E_BAD_SQL_TYPE = 163,              // S1004 SQL data type out of range
  E_HEX_LITERAL = 164,               // IM931 Invalid character in hex literal
  E_PREPARE_FAILED = 165,            // 42000 Statement(s) could not be prepared
  E_SSL_INIT = 166,                  // IM600 SSL initialization failure
  E_SSL_UNSUPPORTED = 167,           // IM601 The server does not support SSL
  E_DTC_ENLIST = 170,                // IM932 Enlistment in DTC transaction failed
  E_WORKER_TASK = 171,               // IM933 Thread pool: Worker thread task assignment ...
  E_PREPARE_CURSOR_TYPE = 172,       // IM934 SQL statement can only be prepared on a static ...
  E_BAD_PARAM_TYPE = 173,            // S1105 Invalid parameter type
  E_FAILOVER_DONE = 183,             // IM500 Failover completed.
  E_FAILOVER_ABORTED = 184           // IM501 Failover aborted.
};

// Highest defined code.
constexpr int32_t kErrorCodeMax = E_FAILOVER_ABORTED;
