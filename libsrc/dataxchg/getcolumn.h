// Column value delivery: the one path by which a fetched value reaches an
// application buffer (bound columns, SQLGetData, output parameters).
#pragma once

#include <cstdint>

#include "platform/wintypes.h"
#include "util/dataset.h"

// Where one column's value goes: the record SQLBindCol keeps per column and
// SQLGetData builds from its arguments.
struct ColBinding {
  uint16_t column;    // 1-based; 0 is the bookmark column
  int16_t ctype;      // SQL_C_*; SQL_C_DEFAULT and SQL_ARD_TYPE are resolved
  int16_t scale;      // set only for output-parameter deliveries
  void *data;         // the application buffer
  SQLLEN bufLen;      // its length in bytes
  SQLLEN *octetLen;   // receives the value's length (may be null)
  SQLLEN *indicator;  // receives 0 or SQL_NULL_DATA (may be null)
  uint64_t rowCount;  // entries of the two per-row arrays below
  void **pieces;      // per rowset row, bytes gathered by SQLPutData
  SQLLEN *pieceLens;
};

// The value under way of a statement that SQLGetData reads in pieces.
struct GetDataState {
  uint16_t column;     // 1-based; 0 = none
  uint16_t row;        // row index + 1; 0 = none
  const void *value;   // next byte still to deliver
  uint32_t cellType;   // DsType of the value
  uint32_t remaining;  // bytes not yet delivered
  int32_t total;       // total length of a value fetched in pieces; SQL_NULL_DATA NULL
  int32_t ctype;       // C type of the delivery in progress
  int32_t owned;       // 1 when `value` is a piece buffer of its own
  uint8_t pending;     // 1 while part of the value (maybe all of it) is still to deliver
  uint32_t taken;      // bytes of the value delivered so far
};

// What delivery needs of the statement it works for. The statement fills
// this view once per fetch (or per SQLGetData) and hands it to GetColumn.
struct DxStmtView {
  int32_t *err;         // the statement's error word
  GetDataState *gds;    // the statement's piecewise state
  int32_t odbcVersion;  // SQL_OV_ODBC2 or SQL_OV_ODBC3
  bool useBookmarks;    // SQL_ATTR_USE_BOOKMARKS is on
  const ColDesc *cols;  // result descriptions; null when describing failed
  uint16_t colCount;
  void *ctx;  // passed to the hooks below
  // The bookmark of a row of the current rowset: 0 or a driver error code.
  int32_t (*bookmarkGet)(void *ctx, uint32_t row, int32_t *bookmark);
  // Record `column` of the ARD (apd false) or the APD: false when none.
  bool (*descRec)(void *ctx, bool apd, uint16_t column, int16_t *type, int16_t *precision,
                  int16_t *scale);
  // The next piece of a value the agent keeps (cell indicator DS_KEPT_IND), left in
  // the GetDataState: 0 or a driver error code.
  int32_t (*longDataGet)(void *ctx, SQLLEN requestLen, int32_t ctype);
  // Frees an owned piece of the GetDataState.
  void (*longDataClear)(void *ctx, GetDataState *gds);
};

// Delivers the value of `row` (0-based index into ds) for the binding.
// Returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (warning in *err),
// SQL_NO_DATA (value wholly delivered, or a repeated call asked for another
// C type) or SQL_ERROR (code in *err). When *err is 80 on entry the call
// delivers an output parameter: *err is reset and NUMERIC precision and
// scale come from the APD.
int16_t GetColumnView(DxStmtView *st, uint32_t row, ColBinding *b, const Dataset *ds);
// The same delivery by the generic conversion alone. GetColumnView hands a
// cell whose stored form already is, or plainly reads as, the bound C type
// (text into SQL_C_CHAR or SQL_C_WCHAR that fits, an integer into
// SQL_C_SLONG or SQL_C_SSHORT, the plain text of an integer into an integer
// C type it fits, a number text into SQL_C_DOUBLE, a NULL) straight to the
// buffer, with results equal to this path's in every byte, length,
// indicator and piecewise state; every other cell comes here.
int16_t GetColumnGeneric(DxStmtView *st, uint32_t row, ColBinding *b, const Dataset *ds);

// The cells of one row delivered to the bound columns: what every cell of
// the row shares is checked once by DxRowBegin (the dataset holds the row,
// the result is described, the trace is off), then GetColumnInRow delivers
// each binding's cell exactly as GetColumnView(st, row, b, ds) does
// (results, buffers, lengths, diagnostics and piecewise state alike).
struct DxRow {
  const Dataset *ds;
  uint32_t row;
  uint16_t columns;  // columns the lean path may serve; 0: none (nor a cell of the
                     // row's types)
};
void DxRowBegin(const DxStmtView *st, const Dataset *ds, uint32_t row, DxRow *r);

// The integer cells the lean path takes into SQL_C_SLONG: those of up to
// 32 bits, but DS_UINTEGER.
inline bool DxLeanInteger(uint32_t type) {
  static_assert(DS_BIT == 2 && DS_USMALLINT == 7, "the integer cells but DS_UINTEGER, in a run");
  return type - DS_BIT <= uint32_t(DS_USMALLINT - DS_BIT);
}

// The cells catalog results bind, which GetLeanColumn serves: terminated
// text into its own C type, a DxLeanInteger cell into SQL_C_SLONG.
inline bool DxLeanCell(const DxRow &r, const ColBinding &b) {
  // Column 0 (the bookmark) wraps round to the largest index.
  const uint32_t index = uint32_t(b.column) - 1;
  if (index >= r.columns) return false;
  const uint32_t type = r.ds->column[index].type;
  switch (b.ctype) {
    case SQL_C_WCHAR: return type == DS_WCHARZ;
    case SQL_C_CHAR: return type == DS_CHARZ;
    case SQL_C_SLONG:
    case SQL_C_LONG: return DxLeanInteger(type);
    default: return false;
  }
}
// A cell DxLeanCell accepts, as GetColumnView delivers it; the binding is
// left as it is.
int16_t GetLeanColumn(DxStmtView *st, const DxRow &r, const ColBinding &b);

// A bound column's cell of the row; the binding is left as it is (the
// generic path resolves SQL_C_DEFAULT's length in a copy).
inline int16_t GetColumnInRow(DxStmtView *st, const DxRow &r, const ColBinding &b) {
  if (DxLeanCell(r, b)) return GetLeanColumn(st, r, b);
  ColBinding c = b;
  return GetColumnView(st, r.row, &c, r.ds);
}

// Zeroes a target by C type when a NULL is delivered.
void ClearTarget(const ColBinding *b, int32_t ctype);

// Forgets the value under way (a new row is being delivered).
inline void GetDataStateReset(GetDataState *gds) {
  gds->column = 0;
  gds->row = 0;
}
