// The parameter Dataset of an execution: the application's bound parameter
// buffers of every parameter set turned into one Dataset (a column per
// parameter that carries an input value, a row per parameter set that is
// not ignored), with the cell type each C type travels in.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"
#include "util/dataset.h"

#include "dataxchg/bindings.h"
#include "dataxchg/parsers.h"
#include "drv_mys/drv_optable.h"

struct ColDesc;
struct Descr;

// Everything the build reads: the bindings and the parameter-set layout.
struct ParamSetView {
  const ParamBinding *binds;  // slot i is parameter i + 1
  uint16_t count;             // parameters to carry (markers, at most the slots)
  uint16_t markers;           // the statement's parameter count
  uint16_t capacity;          // slots of the binding array
  const DRV_ParamInfo *info;  // one row per slot, or null
  const ColDesc *descs;       // parameter descriptions (names give directions), or null
  uint16_t ndescs;
  uint64_t paramsetSize;           // at least 1
  SQLLEN bindOffset;               // added to every data, length and indicator address
  int32_t bindType;                // 0 column-wise, else the row size in bytes
  const SQLUSMALLINT *operations;  // SQL_PARAM_PROCEED / SQL_PARAM_IGNORE per set, or null
  bool hasParamOp;                 // the agent takes parameter arrays
  bool utf8Text;                   // narrow text is UTF-8: a value that is none is refused
};

// Direction of parameter index i (0-based) by its description's name and
// the parameter type of its DRV_ParamInfo row.
enum ParamDir { PD_INPUT = 1, PD_INOUT = 2, PD_OUTPUT = 4 };
int ParamDirection(const ParamSetView &v, uint16_t i);

// Digits of fractional seconds a date or time SQL type keeps (0 to 9): its
// decimal digits; where those are 0, a time or timestamp type's column
// size says them (8 or 19 without a fraction, one more for the point and
// one per digit). A timestamp's column size of 0 gives no precision: every
// digit is kept (9); a time's gives none, as ODBC's time has no fraction
// its digits do not give.
int FractionDigits(int32_t sqlType, SQLULEN columnSize, int16_t decimalDigits);
// Those of a parameter (its SQL type, column size and decimal digits).
int ParamFractionDigits(const ParamBinding *b);

// Text (SQL_C_CHAR or SQL_C_WCHAR) bound for a date or time SQL type, a
// parameter's or a row buffer's column of SQLSetPos and SQLBulkOperations:
// the checks its values pass and the form they travel in, one reading of
// each value for both. As ODBC's rules for character data into a date, a
// time or a timestamp have it, a value is a literal of the target's kind
// or a timestamp, plain or in its escape (a date or a time for a
// timestamp too); anything else is refused. The server's values stand
// beside ODBC's (DateTimeTextCode): a time alone for a time type is a span
// of the server's TIME, sign and hours up to 838, and a date may have a
// zero month or day. Every value reaches the server as the target's type,
// whatever text held it: the column carries the target's structures (a
// time's fraction or sign in a time cell wide enough, a timestamp's time
// of day for a time, its date for a date, a date at midnight and a time of
// day on today's date for a timestamp). Where the target's type is not
// known, an escape is read as a value of its own kind (a column of escapes
// of one kind carries their structures, any other the text of their
// values) and other text goes as written.
//
// The caller notes every value of the column (Check and Note), lays the
// column out (Layout), then writes each value (Put).
class TemporalTextColumn {
 public:
  TemporalTextColumn() = default;
  // sqlType: the target's (0: not known, an escape is read as its own
  // kind); digits: the fraction digits it keeps (FractionDigits).
  TemporalTextColumn(int16_t ctype, int32_t sqlType, int digits);
  // Whether text of the C type bound for the SQL type is read as dates
  // and times: text for a date or time type, or for a type not known.
  static bool Applies(int16_t ctype, int32_t sqlType);
  // The checks of one value (len bytes, any alignment; p null: an empty
  // one): 0, E_CAST_VALUE (no literal the target takes: no literal at all,
  // an escape that is none, a time for a date, a date for a time),
  // E_DATETIME_FORMAT (a literal whose fields make no date, or no time of
  // day where one is needed), or E_DATE_OVERFLOW (a span beyond the
  // server's TIME, fraction digits beyond the target's, the time of day of
  // a timestamp for a date type).
  int32_t Check(const unsigned char *p, SQLLEN len) const;
  // Notes one value that is not NULL (p null: an empty one).
  void Note(const unsigned char *p, SQLLEN len);
  // After every value was noted: true when the column carries structures
  // (*type and *width their cell); else false, and *maxlen (bytes) raised
  // to hold the text written here. `zero`: a value holds a zero character
  // (the caller then lays out counted cells, which Put fills as well).
  bool Layout(bool zero, SQLLEN *maxlen, uint32_t *type, uint32_t *width);
  // Writes one value that passed the checks into its cell of the column
  // as laid out: true when written here (a structure, or the text of its
  // value), false when the caller writes the text as it is.
  bool Put(const DsColumn *col, unsigned char *cell, const unsigned char *p, SQLLEN len) const;

 private:
  // The one reading of a value: 0 and the literal in *v (kind DTK_NONE
  // for text that goes as written), or the code that refuses it.
  int32_t Read(const unsigned char *p, SQLLEN len, DateTimeText *v) const;
  void PutStructure(const DsColumn *col, unsigned char *cell, const DateTimeText &v) const;

  int16_t ctype_ = SQL_C_CHAR;
  int32_t sqlType_ = 0;
  int digits_ = 0;
  // What the values noted hold: a fraction or a sign (a time needs its
  // whole cell); where the type is not known, escapes, of one kind.
  bool whole_ = false;
  bool anyEscape_ = false, allEscape_ = true, mixed_ = false;
  uint32_t escType_ = DS_NONE;
  // The structures' cell type (DS_NONE: text cells).
  uint32_t structures_ = DS_NONE;
};

// A date, time or timestamp structure (SQL_C_TYPE_DATE, SQL_C_TYPE_TIME,
// SQL_C_TYPE_TIMESTAMP and their ODBC 2 forms) bound for an SQL type, a
// parameter's or a row buffer's column of SQLSetPos and SQLBulkOperations:
// the checks its values pass and the cell they travel in, one reading of
// each value for both. As ODBC's rules for such values have it, fields
// that make no date or time of day are refused, and so is what the target
// would lose (a timestamp's time of day for a date, fraction digits beyond
// the target's); a date for a time type and a time for a date type are no
// conversion at all. Each value reaches the server as the target's type:
// a date type takes a timestamp's date, a time type its time of day (with
// a fraction within the target's digits), a timestamp type a date at
// midnight and a time of day on today's date; character data takes every
// valid value whole; every other target the structure's own cell,
// unchecked where the target is not a date or time.
//
// The caller checks and notes every value of the column (Check, Note),
// lays the column out (Layout), then writes each value (Put). `have` is
// the bytes at hand: the structure's size, or fewer for a value gathered
// in pieces, which reads as zeros where nothing arrived and is not
// checked; p null is an empty value (zeros).
class TemporalStructColumn {
 public:
  TemporalStructColumn() = default;
  // sqlType: the target's (0: not known); digits: the fraction digits it
  // keeps (FractionDigits).
  TemporalStructColumn(int16_t ctype, int32_t sqlType, int digits);
  // Whether the C type is a date, time or timestamp structure.
  static bool Applies(int16_t ctype);
  // The refusal of the binding itself, whatever its values:
  // E_RESTRICTED_TYPE for a date bound for a time type or a time for a date
  // type; else 0.
  int32_t BindingCode() const;
  // The checks of one value (any alignment): 0, E_DATETIME_FORMAT (fields
  // that make no date or time of day), or E_DATE_OVERFLOW (a time of day a
  // date would lose, fraction digits beyond the target's; for character
  // data, any value that is no date or time of day).
  int32_t Check(const unsigned char *p, SQLLEN have) const;
  // Notes one value that is not NULL.
  void Note(const unsigned char *p, SQLLEN have);
  // After every value was noted: the column's cell type and width.
  void Layout(uint32_t *type, uint32_t *width) const;
  // Writes one value that passed the checks into its zeroed cell of the
  // column as laid out.
  void Put(const DsColumn *col, unsigned char *cell, const unsigned char *p, SQLLEN have) const;

 private:
  int16_t ctype_ = 0;
  int32_t sqlType_ = 0;
  int digits_ = 0;
  bool fractions_ = false;  // a timestamp for a time type has a fraction
};

// A value sent at execution for which nothing arrived (no piece, or
// pieces of no bytes), a parameter's or a row buffer's date or time: an
// empty value for the lengths SQL_DATA_AT_EXEC and SQL_LEN_DATA_AT_EXEC(0)
// (true), NULL for every other length (false).
bool AtExecNothingIsEmpty(SQLLEN len);

// Whether the application's narrow text must be UTF-8: the Unicode library
// converts it from the code page, which is UTF-8 (text that is none would
// reach the server altered).
bool NarrowTextIsUtf8();
// The checks every text value bound for the server passes, a parameter's
// or a row buffer's of SQLSetPos and SQLBulkOperations (ctype SQL_C_CHAR
// or SQL_C_WCHAR; other C types pass): 0, E_INVALID_LENGTH (16-bit text of
// an odd octet length, which would lose half a character), or E_CAST_VALUE
// (16-bit text with a lone surrogate; narrow text that is not UTF-8 where
// it must be, utf8Text). *zero (when given): the value holds a zero
// character, which a terminated cell would cut: it needs a counted cell.
int32_t CheckTextValue(int16_t ctype, const unsigned char *p, SQLLEN len, bool utf8Text,
                       bool *zero);
// The check of a length/indicator that is none of the values its reader
// takes as they are (SQL_NULL_DATA, SQL_NTS, the data-at-execution lengths;
// SQL_DEFAULT_PARAM for a parameter, SQL_COLUMN_IGNORE for a row buffer of
// SQLSetPos and SQLBulkOperations): 0, or E_INVALID_LENGTH for a negative
// length, which is no length, given to a C type whose values take their
// length from it (text, binary, a type of no known size), and for a length
// beyond the buffer that holds the value (room bytes, when known: above 0).
// A C type of fixed size ignores the length.
int32_t CheckValueLength(int16_t ctype, SQLLEN len, SQLLEN room);
// Whether an SQL type is a binary one (text bound for it is hexadecimal
// digits, two per byte).
bool SqlTypeIsBinary(int32_t sqlType);
// Whether text (narrow or 16-bit, len bytes) is pairs of hexadecimal
// digits: anything else is no value of a binary type (22018).
bool HexTextOk(int16_t ctype, const unsigned char *p, SQLLEN len);
// The bytes such text spells, at most `room` of them, into out; their
// count.
SQLLEN HexTextToBytes(int16_t ctype, const unsigned char *p, SQLLEN len, unsigned char *out,
                      SQLLEN room);
// The counted cell (DS_VARCHAR4, DS_WVARCHAR4 for SQL_C_WCHAR) of a text
// column whose longest value has `longest` bytes.
void CountedTextCell(int16_t ctype, SQLLEN longest, uint32_t *type, uint32_t *width);
// Writes len bytes of text into a cell of the column: counted cells take
// their length, terminated ones what fits (whole 16-bit units).
void PutTextCell(const DsColumn *col, unsigned char *cell, const unsigned char *p, SQLLEN len);

// Cell type of a C type (width of fixed cells in *width; 0 for text and
// binary, which the caller measures).
uint32_t CTypeToDsType(int16_t ctype, uint32_t *width);
// Writes a value of a C type of fixed size (numbers, bits, GUIDs, numeric
// and date-time structures), a parameter's or a row buffer's, into a zeroed
// cell of the type and width CTypeToDsType gives it: the exact decimal text
// of an SQL_NUMERIC_STRUCT, the text of a GUID or of a 64-bit integer (its
// characters alone), the bytes of the others. `have`: the bytes at hand
// (fewer than the type's size for a value gathered in pieces; the rest
// reads as zeros).
void PutFixedCell(int16_t ctype, const DsColumn *col, unsigned char *cell, const unsigned char *p,
                  SQLLEN have);

// Bytes of one element of a column-wise bound value array.
SQLLEN ParamElementSize(const ParamBinding *b);

// Octet length of the value of set `row`: 0 for NULL or a null pointer,
// the piece length for data at execution (0 when the agent collects such
// values), the measured length for SQL_NTS; other negative lengths are
// returned as they are.
SQLLEN ParamValueLength(const ParamSetView &v, const ParamBinding *b, uint64_t row,
                        SQLLEN elementSize, bool agent_collects = false);
SQLLEN ParamMaxValueLength(const ParamSetView &v, const ParamBinding *b, uint64_t rows,
                           SQLLEN elementSize, bool agent_collects = false);

// The built Dataset with the parameter set each of its rows came from.
struct ParamDatasetOut {
  Dataset *ds;           // heap record; null when no parameter carries input
  uint32_t *setOf;       // setOf[r]: the parameter set of Dataset row r (malloc)
  int32_t badSet;        // the set whose value was refused, -1 when none
  int32_t badParam = 0;  // the parameter (1-based) of the value refused, 0 none
};

// Builds the parameter Dataset. A set the application ignores
// (SQL_PARAM_IGNORE) is never read: it gets no row, and a value in it that
// would be refused refuses nothing. agent_collects: data-at-execution values
// are left to the agent (indicator DS_PENDING_IND). Returns 0, E_NO_MEMORY,
// E_PARAM_COUNT (more markers than bound slots), or the code of a value
// that is refused, its set in badSet:
// E_INVALID_LENGTH (a negative length that is no length, an odd length of
// 16-bit text), E_CAST_VALUE (text for a binary SQL type that is not pairs
// of hexadecimal digits; text that is not in its character set; date-time
// text that is no literal the SQL type takes), E_RESTRICTED_TYPE (a C type
// with no conversion to the SQL type), E_DATETIME_FORMAT and
// E_DATE_OVERFLOW (a date-time value's checks: TemporalTextColumn,
// TemporalStructColumn).
int32_t BuildParamDataset(const ParamSetView &v, bool agent_collects, ParamDatasetOut *out);
void ParamDatasetFree(ParamDatasetOut *out);

// The parameter information for an agent that takes narrow text only: the
// wide SQL and C types become their narrow counterparts, in place.
void ParamInfoNarrow(DRV_ParamInfo *rows, uint16_t n);

// A DRV_ParamInfo row with a copy of its IPD record's name when SQL_NAMED
// (else null).
using ParamInfoNamed = DRV_NamedParamInfo;
ParamInfoNamed *ParamInfoWithNames(const DRV_ParamInfo *rows, uint16_t n, const Descr *ipd);
void ParamInfoWithNamesFree(ParamInfoNamed *items, uint16_t n);
