// Column value delivery: checks the column and row, resolves the C type,
// handles NULLs, picks the converter by cell type and keeps the position
// reached in a character or binary value for SQLGetData in pieces.
// Values go straight from the Dataset cell into the application buffer;
// nothing is allocated.
#include "dataxchg/getcolumn.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dataxchg/appbuf.h"
#include "dataxchg/convert.h"
#include "dataxchg/ctypes.h"
#include "dataxchg/dxtrace.h"
#include "dataxchg/parsers.h"
#include "util/errcodes.h"

namespace {

inline int16_t Fail(DxStmtView *st, int32_t code) {
  *st->err = code;
  return SQL_ERROR;
}

// The value of a cell: pointer and length in bytes.
struct CellValue {
  const void *p;
  SQLLEN n;
};

template <typename T>
inline T Load(const void *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Counted length prefixes are trusted only within the cell.
inline SQLLEN Clamp(uint64_t n, SQLLEN room) {
  return room < 0 ? 0 : n > (uint64_t)room ? room : (SQLLEN)n;
}

// Where a terminated cell's text ends. Where the machine compares sixteen
// bytes at once, the cell is read in 16-byte blocks (the last one
// overlapping the one before), or two overlapping 8-byte halves when it is
// shorter; a cell of less than 8 bytes a unit at a time. Nothing past the
// cell's `width` bytes is read.
#if defined(__SSE2__)
// The zero units (of 1 or 2 bytes) among the 16 bytes at p: one mask bit
// per byte.
template <int Unit>
__attribute__((always_inline)) inline unsigned ZeroMask(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  return unsigned(
      _mm_movemask_epi8(Unit == 1 ? _mm_cmpeq_epi8(v, zero) : _mm_cmpeq_epi16(v, zero)));
}
#endif

// The offset of the cell's first zero unit (1 or 2 bytes, at a multiple of
// its size), or -1 when none of its whole units is zero.
template <int Unit>
__attribute__((always_inline)) inline SQLLEN FirstZeroUnit(const char *cell, SQLLEN width) {
#if defined(__SSE2__)
  if (width >= 16) {
    SQLLEN at = 0;
    for (; at + 16 <= width; at += 16) {
      const unsigned mask =
          ZeroMask<Unit>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cell + at)));
      if (mask) return at + __builtin_ctz(mask);
    }
    if (at == width) return -1;
    // The last 16 bytes, from a unit's start: what overlaps was not zero.
    const SQLLEN last = (width - 16) & ~SQLLEN(Unit - 1);
    const unsigned mask =
        ZeroMask<Unit>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cell + last)));
    return mask ? last + __builtin_ctz(mask) : -1;
  }
  if (width >= 8) {
    // Eight bytes in the low half; the high half reads as zero: not counted.
    unsigned mask =
        ZeroMask<Unit>(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cell))) & 0xFFu;
    if (mask) return __builtin_ctz(mask);
    const SQLLEN last = (width - 8) & ~SQLLEN(Unit - 1);
    mask = ZeroMask<Unit>(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cell + last))) & 0xFFu;
    return mask ? last + __builtin_ctz(mask) : -1;
  }
#endif
  for (SQLLEN at = 0; at + Unit <= width; at += Unit) {
    if (Unit == 1 ? cell[at] == 0 : Load<SQLWCHAR>(cell + at) == 0) return at;
  }
  return -1;
}

// The units of a terminated 16-bit text cell of `width` bytes up to its
// terminator, or all the whole units the cell holds when it has none.
__attribute__((always_inline)) inline SQLLEN TerminatedUnits(const char *cell, SQLLEN width) {
  const SQLLEN at = FirstZeroUnit<2>(cell, width);
  return at < 0 ? width / 2 : at / 2;
}

// The bytes of a terminated narrow text cell up to its terminator, or the
// whole cell when it has none (strnlen's answer).
__attribute__((always_inline)) inline SQLLEN TerminatedBytes(const char *cell, SQLLEN width) {
  const SQLLEN at = FirstZeroUnit<1>(cell, width);
  return at < 0 ? width : at;
}

CellValue TextOrBytesOf(uint32_t type, const char *cell, uint32_t width) {
  SQLLEN w = width;
  switch (type) {
    case DS_CHAR:
    case DS_BINARY:
    case DS_WCHAR: return {cell, w};
    case DS_LONGCHAR:
    case DS_LONGBINARY:
    case DS_LONGWCHAR: {
      DsLongCell c = ds_long_get(cell);
      if (!c.value || c.length <= 0) return {"", 0};
      return {c.value, (SQLLEN)ds_long_bytes(type, c.length)};
    }
    case DS_CHARZ: return {cell, TerminatedBytes(cell, w)};
    case DS_VARCHAR1:
    case DS_VARBINARY1: return {cell + 1, Clamp((unsigned char)cell[0], w - 1)};
    case DS_VARCHAR2:
    case DS_VARBINARY2: return {cell + 2, Clamp(Load<uint16_t>(cell), w - 2)};
    case DS_VARCHAR4:
    case DS_VARBINARY4: return {cell + 4, Clamp(Load<uint32_t>(cell), w - 4)};
    case DS_WVARCHAR4: return {cell + 4, Clamp(2 * (uint64_t)Load<uint32_t>(cell), (w - 4) & ~1)};
    case DS_WCHARZ: return {cell, 2 * TerminatedUnits(cell, w)};
    default: return {nullptr, 0};
  }
}

enum class Family { Char, Wide, Binary, Other };

Family FamilyOf(uint32_t type) {
  switch (type) {
    case DS_CHAR:
    case DS_LONGCHAR:
    case DS_CHARZ:
    case DS_VARCHAR1:
    case DS_VARCHAR2:
    case DS_VARCHAR4: return Family::Char;
    case DS_WCHAR:
    case DS_WCHARZ:
    case DS_LONGWCHAR:
    case DS_WVARCHAR4: return Family::Wide;
    case DS_BINARY:
    case DS_LONGBINARY:
    case DS_VARBINARY1:
    case DS_VARBINARY2:
    case DS_VARBINARY4: return Family::Binary;
    default: return Family::Other;
  }
}

// SQL types whose values are numbers.
inline bool IsNumericSqlType(int32_t t) {
  switch (t) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_TINYINT:
    case SQL_BIGINT: return true;
    default: return false;
  }
}

// C types whose values may be delivered in pieces.
inline bool IsPiecewise(int32_t ctype) {
  return ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR || ctype == SQL_C_BINARY;
}

// Cell families of a value the agent keeps: binary, wide, else character.
Family PieceFamilyOf(uint32_t type) {
  Family f = FamilyOf(type);
  return f == Family::Other ? Family::Char : f;
}

// Request length of a piece fetched from the agent, from the buffer length.
SQLLEN PieceRequest(int32_t ctype, SQLLEN bufLen, uint32_t describedCellType) {
  if (bufLen <= 0) return bufLen;
  switch (ctype) {
    case SQL_C_CHAR: return bufLen - 1;
    case SQL_C_WCHAR: return (bufLen - 1) / 2;
    case SQL_C_BINARY:
      return describedCellType >= DS_WCHAR && describedCellType <= DS_WVARCHAR4 ? bufLen / 2
                                                                                : bufLen;
    default: return bufLen;
  }
}

}  // namespace

void ClearTarget(const ColBinding *b, int32_t ctype) {
  if (!b->data) return;
  size_t n;
  switch (ctype) {
    case SQL_C_NUMERIC: n = 19; break;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT: n = 4; break;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT: n = 2; break;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_DOUBLE: n = 8; break;
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME: n = 6; break;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: n = 16; break;
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT: n = 1; break;
    default: n = b->bufLen > 0 ? (size_t)b->bufLen : 0; break;
  }
  if (n) std::memset(b->data, 0, n);  // all-zero bytes are 0 and 0.0 alike
}

// The state of a value of (column, row) about to be delivered whole: no
// piece taken yet, nothing pending.
static inline void BeginValue(GetDataState *gds, uint16_t column, uint32_t row) {
  gds->column = column;
  gds->row = (uint16_t)(row + 1);
  gds->remaining = 0;
  gds->pending = 0;
  gds->taken = 0;
}

int16_t GetColumnGeneric(DxStmtView *st, uint32_t row, ColBinding *b, const Dataset *ds) {
  GetDataState *gds = st->gds;
  bool outputParams = false;
  if (*st->err == E_OUT_PARAMS) {
    *st->err = 0;
    outputParams = true;
  }

  // Column check.
  uint16_t colCount = ds ? ds->columns : 0;
  if (b->column > colCount || (b->column == 0 && !st->useBookmarks)) {
    if (DxTraceOn()) DxTrace("GetColumn: col out of range (%d,%d)", b->column, colCount);
    return Fail(st, E_BAD_COLUMN_NUMBER);
  }

  // Bookmark column: the 32-bit bookmark as a 4-byte unsigned integer (the
  // fixed bookmark), or sign-extended to 8 bytes as an unsigned big integer
  // or as the 8 bytes of a binary (variable) bookmark, which a shorter
  // buffer receives cut, with 01004.
  if (b->column == 0) {
    if (b->ctype != SQL_C_BINARY && b->ctype != SQL_C_UBIGINT && b->ctype != SQL_C_ULONG)
      return Fail(st, E_BAD_C_TYPE);
    if (!b->data) return Fail(st, E_INVALID_ARG);
    int32_t bookmark = 0;
    int32_t code = st->bookmarkGet ? st->bookmarkGet(st->ctx, row, &bookmark) : E_GENERAL;
    if (code) return Fail(st, code);
    const int64_t wide = bookmark;
    const uint32_t narrow = uint32_t(bookmark);
    const void *bytes = b->ctype == SQL_C_ULONG ? static_cast<const void *>(&narrow) : &wide;
    const SQLLEN size = b->ctype == SQL_C_ULONG ? 4 : 8;
    const SQLLEN room = b->ctype == SQL_C_BINARY ? (b->bufLen < size ? b->bufLen : size) : size;
    if (room > 0) std::memcpy(b->data, bytes, size_t(room));
    if (b->indicator) StoreLen(b->indicator, 0);
    if (b->octetLen) StoreLen(b->octetLen, size);
    if (room < size) {
      *st->err = E_TRUNCATED;
      return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
  }

  const DsColumn *col = &ds->column[b->column - 1];
  const void *p = nullptr;
  SQLLEN n = 0, total = 0;
  int32_t ctype;
  int scale = 0, precision = 0;
  uint32_t cellType;
  bool keptByAgent = false;
  bool numberText = false;  // text of a numeric column: only its fraction may be cut

  bool continuing = gds->column == b->column && gds->row == row + 1;
  if (continuing && b->ctype != gds->ctype && b->ctype != SQL_C_DEFAULT) {
    // Another C type for the same value: after length probes only (nothing
    // delivered yet) the value starts anew in the new type; text and binary
    // pieces go on from where they stopped; a finished value has no more.
    if (!gds->pending) return SQL_NO_DATA;
    if (gds->taken == 0)
      continuing = false;
    else if (!IsPiecewise(b->ctype))
      return SQL_NO_DATA;
  }
  if (continuing) {
    // Continuation of a value delivered in pieces.
    if (row >= (uint32_t)ds->rows) return Fail(st, E_CURSOR_STATE);
    keptByAgent = col->indicators[row] == DS_KEPT_IND;
    ctype = b->ctype == SQL_C_DEFAULT ? gds->ctype : b->ctype;
    if (!b->data) return Fail(st, E_INVALID_ARG);
    if (keptByAgent) {
      uint32_t described =
          b->column <= st->colCount && st->cols ? st->cols[b->column - 1].ds_type : DS_NONE;
      int32_t code =
          st->longDataGet
              ? st->longDataGet(st->ctx, PieceRequest(ctype, b->bufLen, described), ctype)
              : E_GENERAL;
      if (code == E_NO_DATA_FOUND) return SQL_NO_DATA;
      if (code) return Fail(st, code);
      p = gds->value;
      n = gds->remaining;
      total = gds->total;
    } else {
      if (!gds->pending) return SQL_NO_DATA;
      p = gds->value;
      n = total = gds->remaining;
    }
    cellType = gds->cellType;
  } else {
    if (b->indicator) StoreLen(b->indicator, 0);
    if (row >= (uint32_t)(ds->rows < 0 ? 0 : ds->rows)) {
      if (DxTraceOn()) DxTrace("GetColumn: row out of range (%d,%d)", (int)row, ds->rows);
      return Fail(st, E_CURSOR_STATE);
    }
    if (!st->cols) return SQL_ERROR;  // describing failed and recorded its code
    const ColDesc *desc = b->column <= st->colCount ? &st->cols[b->column - 1] : nullptr;
    int32_t sqlType = desc ? desc->sql_type : 0;
    scale = desc ? desc->scale : 0;
    numberText = IsNumericSqlType(sqlType);

    // Resolve the C type.
    ctype = b->ctype;
    if (ctype == SQL_C_DEFAULT) {
      if (st->odbcVersion == SQL_OV_ODBC2 &&
          (sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR))
        ctype = SQL_C_CHAR;
      else
        ctype = DefaultCType(sqlType, st->odbcVersion);
      if (b->bufLen == 0) b->bufLen = CTypeSize(ctype);
    } else if (ctype == SQL_C_BINARY && sqlType == SQL_BIGINT) {
      ctype = SQL_C_SBIGINT;
    }

    BeginValue(gds, b->column, row);
    // Only a piece buffer of the state's own needs freeing.
    if (gds->owned && st->longDataClear) st->longDataClear(st->ctx, gds);

    // NUMERIC precision and scale come from the descriptor record.
    int numScale = 0;
    if (ctype == SQL_C_NUMERIC || ctype == SQL_ARD_TYPE) {
      int16_t rtype = 0, rprec = 0, rscale = 0;
      bool rec =
          st->descRec && st->descRec(st->ctx, outputParams, b->column, &rtype, &rprec, &rscale);
      if (rec) {
        if (ctype == SQL_ARD_TYPE) ctype = rtype;
        if (ctype == SQL_C_NUMERIC) {
          precision = rprec;
          numScale = rscale;
        }
      } else if (ctype == SQL_ARD_TYPE) {
        // No record to take the type from.
        return Fail(st, E_BAD_C_TYPE);
      }
    }

    int16_t ind = col->indicators[row];
    if (ind == DS_NULL_IND) {
      if (!b->indicator) {
        // Nothing was delivered: a retry with an indicator starts anew.
        GetDataStateReset(gds);
        return Fail(st, E_INDICATOR_REQUIRED);
      }
      StoreLen(b->indicator, SQL_NULL_DATA);
      ClearTarget(b, ctype);
      return SQL_SUCCESS;
    }
    if (ind == DS_KEPT_IND) {
      // A long value the agent keeps and hands over in pieces.
      keptByAgent = true;
      uint32_t described = desc ? desc->ds_type : DS_NONE;
      int32_t code =
          st->longDataGet
              ? st->longDataGet(st->ctx, PieceRequest(ctype, b->bufLen, described), ctype)
              : E_GENERAL;
      if (code == E_NO_DATA_FOUND && gds->total == SQL_NULL_DATA) {
        if (!b->indicator) return Fail(st, E_INDICATOR_REQUIRED);
        StoreLen(b->indicator, SQL_NULL_DATA);
        ClearTarget(b, ctype);
        return SQL_SUCCESS;
      }
      if (code == E_NO_DATA_FOUND) return SQL_NO_DATA;
      if (code) return Fail(st, code);
      if (!b->data) return Fail(st, E_INVALID_ARG);
      p = gds->value;
      n = gds->remaining;
      total = gds->total;
      cellType = gds->cellType;
    } else {
      if (!b->data) return Fail(st, E_INVALID_ARG);
      cellType = col->type;
      gds->cellType = cellType;
      const char *cell = ds_cell(col, (int32_t)row);
      if (FamilyOf(cellType) != Family::Other) {
        CellValue v = TextOrBytesOf(cellType, cell, col->width);
        p = v.p;
        n = total = v.n;
      } else {
        p = cell;
      }
    }
    if (ctype == SQL_C_NUMERIC) scale = numScale;
  }

  // Convert.
  Family family = keptByAgent ? PieceFamilyOf(cellType) : FamilyOf(cellType);
  // A time in character form is the text of its span, delivered as text
  // is: in pieces, each from where the last one ended.
  char spanText[kTimeSpanTextMax];
  const void *spanCell = nullptr;
  if (cellType == DS_TIME && !keptByAgent && (ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR)) {
    spanCell = continuing ? ds_cell(col, (int32_t)row) : p;
    const DsTime t = ds_time_get(spanCell, col->width);
    const ColDesc *desc =
        b->column <= st->colCount && st->cols ? &st->cols[b->column - 1] : nullptr;
    const int digits = desc && desc->scale > 0 ? desc->scale : 0;
    const SQLLEN whole = TimeSpanText(&t, (uint16_t)digits, spanText);
    const SQLLEN skip =
        continuing ? (gds->taken < (uint32_t)whole ? (SQLLEN)gds->taken : whole) : 0;
    if (!continuing && TimeTextBufferTooSmall(ctype, b->bufLen)) {
      if (b->octetLen) StoreLen(b->octetLen, (ctype == SQL_C_WCHAR ? 2 : 1) * whole);
      GetDataStateReset(gds);
      return Fail(st, E_OUT_OF_RANGE);
    }
    p = spanText + skip;
    n = total = whole - skip;
    family = Family::Char;
  }
  SQLLEN consumed = 0;
  int16_t r;
  switch (family) {
    case Family::Char:
      r = numberText && !keptByAgent
              ? ConvertNumericCHAR((const char *)p, n, total, ctype, b->data, b->bufLen,
                                   b->octetLen, st->err, scale, precision, &consumed)
              : ConvertCHAR((const char *)p, n, total, ctype, b->data, b->bufLen, b->octetLen,
                            st->err, scale, precision, &consumed);
      break;
    case Family::Wide:
      r = ConvertWCHAR((const SQLWCHAR *)p, n, total, ctype, b->data, b->bufLen, b->octetLen,
                       st->err, scale, precision, &consumed);
      break;
    case Family::Binary:
      r = ConvertBINARY((const unsigned char *)p, n, total, ctype, b->data, b->bufLen, b->octetLen,
                        st->err, &consumed);
      break;
    default:
      switch (cellType) {
        case DS_BIT:
        case DS_UTINYINT:
          r = ConvertBYTE(Load<uint8_t>(p), false, ctype, b->data, b->bufLen, b->octetLen, st->err,
                          scale, precision);
          break;
        case DS_TINYINT:
          r = ConvertBYTE(Load<uint8_t>(p), true, ctype, b->data, b->bufLen, b->octetLen, st->err,
                          scale, precision);
          break;
        case DS_SMALLINT:
        case DS_USMALLINT:
          r = ConvertSHORT(Load<uint16_t>(p), cellType == DS_SMALLINT, ctype, b->data, b->bufLen,
                           b->octetLen, st->err, scale, precision);
          break;
        case DS_INTEGER:
        case DS_UINTEGER:
          r = ConvertLONG(Load<uint32_t>(p), cellType == DS_INTEGER, ctype, b->data, b->bufLen,
                          b->octetLen, st->err, scale, precision);
          break;
        case DS_REAL:
          r = ConvertFLOAT(Load<float>(p), ctype, b->data, b->bufLen, b->octetLen, st->err, scale,
                           precision);
          break;
        case DS_DOUBLE:
          r = ConvertDOUBLE(Load<double>(p), ctype, b->data, b->bufLen, b->octetLen, st->err, scale,
                            precision);
          break;
        case DS_DATE: {
          DATE_STRUCT d = Load<DATE_STRUCT>(p);
          r = ConvertDATE(&d, ctype, b->data, b->bufLen, b->octetLen, st->err);
          break;
        }
        case DS_TIME: {
          DsTime t = ds_time_get(p, col->width);
          r = ConvertTIME(&t, ctype, b->data, b->bufLen, b->octetLen,
                          (uint16_t)(scale < 0 ? 0 : scale), st->err);
          break;
        }
        case DS_TIMESTAMP: {
          TIMESTAMP_STRUCT ts = Load<TIMESTAMP_STRUCT>(p);
          r = ConvertTIMESTAMP(&ts, ctype, b->data, b->bufLen, b->octetLen,
                               (uint16_t)(scale < 0 ? 0 : scale), st->err);
          break;
        }
        default: r = Fail(st, E_RESTRICTED_TYPE); break;
      }
  }

  // Piecewise bookkeeping: a truncated text or binary delivery leaves the
  // rest of the value for the next call (all of it after a length probe,
  // an empty value included).
  if (r == SQL_SUCCESS_WITH_INFO && IsPiecewise(ctype) && *st->err == E_TRUNCATED) {
    gds->ctype = ctype;
    gds->pending = 1;
    if (keptByAgent) {
      gds->taken = 1;  // the agent's pieces are not fetched again
    } else {
      if (consumed < 0) consumed = 0;
      if (consumed > n) consumed = n;
      // A span's text is made again from its cell for the next piece.
      gds->value = spanCell ? spanCell : (const char *)p + consumed;
      gds->remaining = (uint32_t)(n - consumed);
      gds->taken += (uint32_t)consumed;
    }
  } else if (r == SQL_ERROR && !keptByAgent) {
    // Nothing was delivered: a retry (in another C type, say) starts anew.
    GetDataStateReset(gds);
  } else {
    gds->remaining = 0;
    gds->pending = 0;
  }
  return r;
}

namespace {

// An integer cell's value, sign- or zero-extended by its type; false for a
// cell that is no integer of at most 32 bits.
inline bool IntegerCell(uint32_t type, const char *cell, int64_t *v) {
  switch (type) {
    case DS_TINYINT: *v = Load<int8_t>(cell); return true;
    case DS_BIT:
    case DS_UTINYINT: *v = Load<uint8_t>(cell); return true;
    case DS_SMALLINT: *v = Load<int16_t>(cell); return true;
    case DS_USMALLINT: *v = Load<uint16_t>(cell); return true;
    case DS_INTEGER: *v = Load<int32_t>(cell); return true;
    case DS_UINTEGER: *v = Load<uint32_t>(cell); return true;
    default: return false;
  }
}

// What a C type takes on the direct path: narrow or 16-bit text of its
// own; a number read from plain text (integers within the C type's range,
// doubles); the structure a date or timestamp cell holds. kGeneric: the
// generic path serves the type.
enum DirectKind : uint8_t { kGeneric, kChar, kWide, kInteger, kDouble, kStruct };

// An integer C type: its bytes and the limit of each sign; whether binary
// integer cells go straight in too (SQL_C_SLONG, SQL_C_SSHORT).
struct IntegerTarget {
  uint32_t size;
  bool fromBinaryCells;
  uint64_t posLimit, negLimit;
};

// A C type's direct kind and, for integers, its target: one table look-up
// a cell (the C types lie between -32 and 95).
struct DirectEntry {
  DirectKind kind;
  IntegerTarget integer;
};
struct DirectTable {
  DirectEntry entry[128];
};

constexpr DirectTable MakeDirectTable() {
  DirectTable t{};
  auto set = [&t](int ctype, DirectKind kind, IntegerTarget integer) {
    t.entry[ctype + 32] = {kind, integer};
  };
  const IntegerTarget none{0, false, 0, 0};
  set(SQL_C_CHAR, kChar, none);
  set(SQL_C_WCHAR, kWide, none);
  set(SQL_C_SLONG, kInteger, {4, true, INT32_MAX, uint64_t(INT32_MAX) + 1});
  set(SQL_C_LONG, kInteger, {4, true, INT32_MAX, uint64_t(INT32_MAX) + 1});
  set(SQL_C_SSHORT, kInteger, {2, true, INT16_MAX, uint64_t(INT16_MAX) + 1});
  set(SQL_C_SHORT, kInteger, {2, true, INT16_MAX, uint64_t(INT16_MAX) + 1});
  set(SQL_C_SBIGINT, kInteger, {8, false, INT64_MAX, uint64_t(INT64_MAX) + 1});
  set(SQL_C_UBIGINT, kInteger, {8, false, UINT64_MAX, 0});
  set(SQL_C_ULONG, kInteger, {4, false, UINT32_MAX, 0});
  set(SQL_C_USHORT, kInteger, {2, false, UINT16_MAX, 0});
  set(SQL_C_STINYINT, kInteger, {1, false, INT8_MAX, uint64_t(INT8_MAX) + 1});
  set(SQL_C_TINYINT, kInteger, {1, false, INT8_MAX, uint64_t(INT8_MAX) + 1});
  set(SQL_C_UTINYINT, kInteger, {1, false, UINT8_MAX, 0});
  set(SQL_C_DOUBLE, kDouble, none);
  set(SQL_C_TIMESTAMP, kStruct, none);
  set(SQL_C_TYPE_TIMESTAMP, kStruct, none);
  set(SQL_C_DATE, kStruct, none);
  set(SQL_C_TYPE_DATE, kStruct, none);
  return t;
}
constexpr DirectTable kDirect = MakeDirectTable();

inline const DirectEntry *DirectEntryOf(int32_t ctype) {
  static const DirectEntry generic{kGeneric, {0, false, 0, 0}};
  const uint32_t at = uint32_t(ctype + 32);
  return at < 128 ? &kDirect.entry[at] : &generic;
}

// Narrow text cells: the value's bytes, or false for another cell type.
__attribute__((always_inline)) inline bool NarrowTextCell(uint32_t type, const char *cell,
                                                          uint32_t width, const char **p,
                                                          SQLLEN *n) {
  switch (type) {
    case DS_LONGCHAR: {
      const DsLongCell c = ds_long_get(cell);
      *p = c.value && c.length > 0 ? static_cast<const char *>(c.value) : "";
      *n = c.value && c.length > 0 ? c.length : 0;
      return true;
    }
    case DS_CHAR:
    case DS_CHARZ:
    case DS_VARCHAR1:
    case DS_VARCHAR2:
    case DS_VARCHAR4: {
      const CellValue v = TextOrBytesOf(type, cell, width);
      *p = static_cast<const char *>(v.p);
      *n = v.n;
      return true;
    }
    default: return false;
  }
}

// 16-bit text cells: the value's bytes, or false for another cell type.
__attribute__((always_inline)) inline bool WideTextCell(uint32_t type, const char *cell,
                                                        uint32_t width, const char **p, SQLLEN *n) {
  switch (type) {
    case DS_LONGWCHAR: {
      const DsLongCell c = ds_long_get(cell);
      *p = c.value && c.length > 0 ? static_cast<const char *>(c.value) : "";
      *n = c.value && c.length > 0 ? 2 * SQLLEN(c.length) : 0;
      return true;
    }
    case DS_WCHARZ:
      *p = cell;
      *n = 2 * TerminatedUnits(cell, width);
      return true;
    case DS_WCHAR:
    case DS_WVARCHAR4: {
      const CellValue v = TextOrBytesOf(type, cell, width);
      *p = static_cast<const char *>(v.p);
      *n = v.n;
      return true;
    }
    default: return false;
  }
}

// 16-bit text of `units` units as narrow text into t when every unit is
// ASCII; false, with nothing written, when one is not.
inline bool NarrowAscii(const char *p, SQLLEN units, unsigned char *t) {
  SQLLEN i = 0;
  uint64_t any = 0;
  for (; i + 4 <= units; i += 4) any |= Load<uint64_t>(p + 2 * i);
  for (; i < units; i++) any |= Load<SQLWCHAR>(p + 2 * i);
  if (any & 0xFF80FF80FF80FF80u) return false;
  i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Four units at a time: the low byte of each.
  for (; i + 4 <= units; i += 4) {
    const uint64_t x = Load<uint64_t>(p + 2 * i);
    const uint32_t y = uint32_t((x & 0xFF) | ((x >> 8) & 0xFF00) | ((x >> 16) & 0xFF0000) |
                                ((x >> 24) & 0xFF000000));
    std::memcpy(t + i, &y, 4);
  }
#endif
  for (; i < units; i++) t[i] = (unsigned char)Load<SQLWCHAR>(p + 2 * i);
  return true;
}

// The `size` low bytes of an integer's two's complement bits, least
// significant first: one native store on a little-endian machine.
__attribute__((always_inline)) inline void StoreInteger(unsigned char *t, uint64_t bits,
                                                        uint32_t size) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&bits);
#else
  unsigned char bytes[8];
  for (size_t i = 0; i < 8; i++) bytes[i] = (unsigned char)(bits >> (8 * i));
#endif
  switch (size) {
    case 8: std::memcpy(t, bytes, 8); break;
    case 4: std::memcpy(t, bytes, 4); break;
    case 2: std::memcpy(t, bytes, 2); break;
    default: t[0] = bytes[0]; break;
  }
}

// A NULL delivered whole: the indicator says so and the target is zeroed.
__attribute__((always_inline)) inline void StoreNull(GetDataState *gds, const ColBinding &b,
                                                     uint32_t row) {
  BeginValue(gds, b.column, row);
  StoreLen(b.indicator, SQL_NULL_DATA);
  ClearTarget(&b, b.ctype);
}

// A text of n bytes delivered whole, with its terminator of Unit bytes,
// its length and its indicator; false, with nothing written, when the
// buffer has no room for it.
template <int Unit>
__attribute__((always_inline)) inline bool StoreWholeText(const ColBinding &b, unsigned char *t,
                                                          const char *p, SQLLEN n) {
  if (n + Unit > b.bufLen) return false;
  if (b.indicator) StoreLen(b.indicator, 0);
  if (b.octetLen) StoreLen(b.octetLen, n);
  if (n > 0) std::memcpy(t, p, (size_t)n);
  t[n] = 0;
  if (Unit == 2) t[n + 1] = 0;
  return true;
}

// An integer of `size` bytes delivered whole, with its length and indicator.
__attribute__((always_inline)) inline void StoreWholeInteger(const ColBinding &b, unsigned char *t,
                                                             uint64_t bits, uint32_t size) {
  if (b.indicator) StoreLen(b.indicator, 0);
  StoreInteger(t, bits, size);
  if (b.octetLen) StoreLen(b.octetLen, size);
}

// A plain integer text: an optional '-' and 1 to 19 digits, nothing else,
// within the limit of its sign. Its two's complement bits, or false for
// any other text (which the generic parser judges).
inline bool PlainInteger(const char *p, SQLLEN n, uint64_t posLimit, uint64_t negLimit,
                         uint64_t *bits) {
  if (n <= 0 || n > 20) return false;
  const bool neg = p[0] == '-';
  SQLLEN i = neg ? 1 : 0;
  if (n - i == 0 || n - i > 19) return false;
  uint64_t v = 0;
  for (; i < n; ++i) {
    const unsigned d = unsigned((unsigned char)p[i]) - unsigned('0');
    if (d > 9) return false;
    v = v * 10 + d;
  }
  if (v > (neg ? negLimit : posLimit)) return false;
  *bits = neg ? uint64_t(0) - v : v;
  return true;
}

// The direct delivery of a cell whose stored form already is, or plainly
// reads as, the bound C type: text into SQL_C_CHAR or SQL_C_WCHAR (the
// whole value and its terminator fit the buffer; 16-bit text into
// SQL_C_CHAR when it is ASCII), a binary integer into SQL_C_SLONG or
// SQL_C_SSHORT (the value fits), the plain text of an integer into an
// integer C type it fits, a double cell or a text the double parser reads
// without complaint into SQL_C_DOUBLE, a date or timestamp cell into its
// own structure, a NULL into a binding with an indicator. One copy, the
// length and indicator written, the piecewise state left as the generic
// path leaves it. False, with nothing written, for every other case
// (truncation, out-of-range values, text that is no plain number, continued
// values, values the agent keeps, output parameters), which the generic
// path serves.
//
// DeliverValue delivers the cell of `col` at `row` (indicator `ind`)
// once the caller has checked the rest: the dataset holds the row, the
// result is described (st->cols), the trace is off, no output parameter is
// being delivered, the binding's kind is not kGeneric, its column is one
// of both the dataset's and the descriptions', it has a buffer, the state
// owns no piece buffer and has no piece of this value under way, and the
// agent does not keep the value.
__attribute__((always_inline)) inline bool DeliverValue(DxStmtView *st, uint32_t row,
                                                        const ColBinding *b, const DsColumn *col,
                                                        int16_t ind, const DirectEntry *entry,
                                                        int16_t *result) {
  const uint16_t column = b->column;
  GetDataState *gds = st->gds;
  const uint32_t cellType = col->type;
  const char *cell = ds_cell(col, (int32_t)row);
  unsigned char *t = static_cast<unsigned char *>(b->data);
  const DirectKind kind = entry->kind;
  if (ind == DS_NULL_IND) {
    if (!b->indicator) return false;
    // What the generic path leaves: the value wholly delivered.
    StoreNull(gds, *b, row);
    *result = SQL_SUCCESS;
    return true;
  }

  const char *p = nullptr;
  SQLLEN n = 0;
  if (kind == kWide) {
    if (cellType == DS_WCHARZ) {  // catalog results
      p = cell;
      n = 2 * TerminatedUnits(cell, col->width);
    } else if (!WideTextCell(cellType, cell, col->width, &p, &n)) {
      return false;
    }
    if (!StoreWholeText<2>(*b, t, p, n)) return false;
  } else if (kind == kChar) {
    // The text of a numeric column has rules of its own.
    if (IsNumericSqlType(st->cols[column - 1].sql_type)) return false;
    bool narrow = true;
    if (cellType == DS_CHARZ) {  // catalog results
      p = cell;
      n = TerminatedBytes(cell, col->width);
    } else {
      narrow = NarrowTextCell(cellType, cell, col->width, &p, &n);
    }
    if (narrow) {
      if (!StoreWholeText<1>(*b, t, p, n)) return false;
    } else {
      // 16-bit text as narrow text: ASCII only, one unit a byte.
      if (!WideTextCell(cellType, cell, col->width, &p, &n)) return false;
      const SQLLEN units = n / 2;
      if (units + 1 > b->bufLen || !NarrowAscii(p, units, t)) return false;
      if (b->indicator) StoreLen(b->indicator, 0);
      if (b->octetLen) StoreLen(b->octetLen, units);
      t[units] = 0;
    }
  } else if (kind == kInteger) {
    const IntegerTarget &target = entry->integer;
    uint64_t bits = 0;
    int64_t v = 0;
    if (IntegerCell(cellType, cell, &v)) {
      // A binary integer: into SQL_C_SLONG and SQL_C_SSHORT only.
      if (!target.fromBinaryCells) return false;
      if (v > (int64_t)target.posLimit || v < -(int64_t)target.negLimit) return false;
      bits = (uint64_t)v;
    } else {
      if (!NarrowTextCell(cellType, cell, col->width, &p, &n)) return false;
      if (!PlainInteger(p, n, target.posLimit, target.negLimit, &bits)) return false;
    }
    StoreWholeInteger(*b, t, bits, target.size);
  } else if (kind == kStruct) {
    const bool date = b->ctype == SQL_C_DATE || b->ctype == SQL_C_TYPE_DATE;
    if (cellType != (date ? DS_DATE : DS_TIMESTAMP)) return false;
    const size_t size = date ? sizeof(DATE_STRUCT) : sizeof(TIMESTAMP_STRUCT);
    if (b->indicator) StoreLen(b->indicator, 0);
    std::memcpy(t, cell, size);
    if (b->octetLen) StoreLen(b->octetLen, (SQLLEN)size);
  } else {
    double d = 0;
    if (cellType == DS_DOUBLE) {
      d = Load<double>(cell);
    } else {
      // The generic conversion's own parser, on the same text.
      if (!NarrowTextCell(cellType, cell, col->width, &p, &n)) return false;
      int32_t err = 0;
      if (CharToDecimal(p, n, &d, &err) != 0) return false;
    }
    if (b->indicator) StoreLen(b->indicator, 0);
    std::memcpy(t, &d, sizeof d);
    if (b->octetLen) StoreLen(b->octetLen, (SQLLEN)sizeof d);
  }
  BeginValue(gds, column, row);
  gds->cellType = cellType;
  *result = SQL_SUCCESS;
  return true;
}

// The direct delivery of any one cell (SQLGetData, output parameters and
// the single deliveries): every check of the row and the binding made here.
bool DeliverDirect(DxStmtView *st, uint32_t row, const ColBinding *b, const Dataset *ds,
                   int16_t *result) {
  const DirectEntry *entry = DirectEntryOf(b->ctype);
  if (entry->kind == kGeneric) return false;
  const uint16_t column = b->column;
  if (!ds || column == 0 || column > ds->columns || !b->data) return false;
  if (row >= (uint32_t)(ds->rows < 0 ? 0 : ds->rows)) return false;
  if (!st->cols || column > st->colCount || *st->err == E_OUT_PARAMS) return false;
  GetDataState *gds = st->gds;
  // A piece buffer of the state's own is the generic path's to free.
  if (gds->owned || (gds->column == column && gds->row == row + 1)) return false;
  const DsColumn *col = &ds->column[column - 1];
  const int16_t ind = col->indicators[row];
  if (ind == DS_KEPT_IND) return false;
  if (DxTraceOn()) return false;
  return DeliverValue(st, row, b, col, ind, entry, result);
}

// A row's cell the lean path below does not serve: as GetColumnView
// delivers it, the binding left as it is.
__attribute__((noinline)) int16_t OtherInRow(DxStmtView *st, const DxRow &r, const ColBinding &b) {
  int16_t result;
  if (DeliverDirect(st, r.row, &b, r.ds, &result)) return result;
  ColBinding c = b;  // the generic path may resolve SQL_C_DEFAULT's length in it
  return GetColumnGeneric(st, r.row, &c, r.ds);
}

}  // namespace

int16_t GetColumnView(DxStmtView *st, uint32_t row, ColBinding *b, const Dataset *ds) {
  int16_t r;
  if (DeliverDirect(st, row, b, ds, &r)) return r;
  return GetColumnGeneric(st, row, b, ds);
}

void DxRowBegin(const DxStmtView *st, const Dataset *ds, uint32_t row, DxRow *r) {
  r->ds = ds;
  r->row = row;
  r->columns = 0;
  // Without the row, the descriptions or with the trace on, every cell
  // goes the generic way (which reports or traces it).
  if (!ds || row >= (uint32_t)(ds->rows < 0 ? 0 : ds->rows) || !st->cols || DxTraceOn()) return;
  const uint16_t columns = ds->columns < st->colCount ? ds->columns : st->colCount;
  // Rows without a cell the lean path takes (those of most results) skip
  // its test for each cell.
  for (uint16_t k = 0; k < columns; ++k) {
    const uint32_t type = ds->column[k].type;
    if (type == DS_WCHARZ || type == DS_CHARZ || DxLeanInteger(type)) {
      r->columns = columns;
      return;
    }
  }
}

// The lean cells (DxLeanCell) as DeliverValue delivers them; a cell that
// fails one of the checks below as GetColumnView delivers it.
int16_t GetLeanColumn(DxStmtView *st, const DxRow &r, const ColBinding &b) {
  const uint32_t index = uint32_t(b.column) - 1;
  const DsColumn *col = &r.ds->column[index];
  const uint32_t cellType = col->type;
  const uint32_t row = r.row;
  GetDataState *gds = st->gds;
  unsigned char *t = static_cast<unsigned char *>(b.data);
  if (!t || *st->err == E_OUT_PARAMS || gds->owned ||
      (gds->column == b.column && gds->row == row + 1))
    return OtherInRow(st, r, b);
  const int16_t ind = col->indicators[row];
  if (ind == DS_NULL_IND && b.indicator) {
    StoreNull(gds, b, row);
    return SQL_SUCCESS;
  }
  if (ind < 0) return OtherInRow(st, r, b);
  const char *cell = ds_cell(col, (int32_t)row);
  if (cellType == DS_WCHARZ) {
    if (!StoreWholeText<2>(b, t, cell, 2 * TerminatedUnits(cell, col->width)))
      return OtherInRow(st, r, b);
  } else if (cellType == DS_CHARZ) {
    // The text of a numeric column has rules of its own.
    if (IsNumericSqlType(st->cols[index].sql_type)) return OtherInRow(st, r, b);
    if (!StoreWholeText<1>(b, t, cell, TerminatedBytes(cell, col->width)))
      return OtherInRow(st, r, b);
  } else {
    int64_t v = 0;
    IntegerCell(cellType, cell, &v);  // each of them fits SQL_C_SLONG
    StoreWholeInteger(b, t, uint64_t(v), 4);
  }
  BeginValue(gds, b.column, row);
  gds->cellType = cellType;
  return SQL_SUCCESS;
}
