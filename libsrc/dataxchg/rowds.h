// Row Datasets from bound columns: the values SQLSetPos and
// SQLBulkOperations send to the agent are read from the application's bound
// column buffers (the statement's BoundCol list), not from parameters.
//
// A bound column takes part (is an updatable bound column) when it is not
// the bookmark column, its length for the first row the operation covers is
// not SQL_COLUMN_IGNORE, and its result column is not read-only. An update
// or add of every row of the rowset, and an update by bookmark, are the
// exception: each row sets the columns of its own choice, so a column takes
// part when any row the operation acts on sets it, and a row that marks it
// SQL_COLUMN_IGNORE gets DS_SKIP_IND in its cell. Columns take part in BoundCol list order; the
// builders hand out (or are given) the list of their column numbers, and Dataset column j carries
// result column list[j].
//
// Addressing of row r (0-based) of a binding: lengths and indicators at
// pointer + r * (row bind type, or 8 column-wise), values at data +
// r * (row bind type, or the buffer length column-wise).
//
// Builders answer 0 or a driver error code; on failure the caller releases
// the Dataset it passed in. Indicators written: DS_NULL_IND, 0 a value, DS_IGNORE_IND a
// row to be ignored (its row-operation entry is SQL_ROW_IGNORE), DS_SKIP_IND
// a column one row of an update leaves alone (or, added, takes the default
// of), ds_refused_ind(code) a value refused as a parameter's would be (the
// checks of paramds.h: a length that is none or reaches beyond the buffer
// bound, E_INVALID_LENGTH; text that is none; a date, time or timestamp,
// as text or a structure, that the column's type does not take), whose row
// is not sent.
//
// A value sent at execution for which nothing arrived is an empty one for
// SQLSetPos, and for an update by bookmark with the length
// SQL_LEN_DATA_AT_EXEC(0) alone (else NULL); a date or time, as text for a
// date or time column or a structure, is empty or NULL as a parameter's
// is (AtExecNothingIsEmpty), and an empty text is refused as one.
#pragma once

#include <sql.h>

#include <cstdint>

#include "dataxchg/getcolumn.h"
#include "util/dataset.h"

struct Stmt;

// The octet length of the value bound for row `row`: 0 for NULL or no
// value; the gathered piece length for a value sent at execution; measured
// text for SQL_NTS (within the buffer length when one is known) and for
// text bound without a length pointer; 0 for a length that is refused
// (CheckValueLength: no length, or one beyond the buffer length); the
// buffer length for a negative length of a C type of fixed size; else the
// length.
uint32_t BoundValueLength(const ColBinding *b, uint32_t row, SQLLEN bind_type);
// The largest BoundValueLength of rows first .. first + rows - 1.
uint32_t BoundValueMaxLength(const ColBinding *b, uint32_t first, uint32_t rows, SQLLEN bind_type);

// The same for an agent that collects values sent at execution itself
// (cn_hasV2DAE): such a value counts 0 (the agent receives it later).
uint32_t BoundValueLength2(const ColBinding *b, uint32_t row, SQLLEN bind_type);
uint32_t BoundValueMaxLength2(const ColBinding *b, uint32_t first, uint32_t rows, SQLLEN bind_type);

// SQLSetPos with SQL_UPDATE or SQL_ADD: the values of the updatable bound
// columns of every rowset row (row argument -2) or of row n alone. Sets the
// data-at-execution state to 0 first. *list is malloc'ed (the caller frees
// it).
int32_t BoundColsToDataset(Stmt *stmt, int32_t row_arg, Dataset *ds, uint16_t **list,
                           uint16_t *count);
// The same for an agent that collects values sent at execution itself:
// such a value is an empty cell with indicator DS_PENDING_IND; text cells are as wide
// as the longest value and a terminator, and text stays text (no date-time
// escapes read).
int32_t BoundColsToDataset2(Stmt *stmt, int32_t row_arg, Dataset *ds, uint16_t **list,
                            uint16_t *count);
// SQLBulkOperations with SQL_UPDATE_BY_BOOKMARK: the listed columns of the
// rows 0 .. ARD array size - 1, DS_SKIP_IND where a row's length is
// SQL_COLUMN_IGNORE. Sets the data-at-execution state to 0.
int32_t BulkAddDataset(Stmt *stmt, const uint16_t *list, uint16_t count, Dataset *ds);
// SQLSetPos with SQL_DELETE: one DS_BIT column, every cell NULL but the
// rows to be ignored (DS_IGNORE_IND). *out is malloc'ed.
int32_t DeleteRowsDataset(Stmt *stmt, int32_t row_arg, Dataset **out);
// The column numbers of the updatable bound columns of an update by
// bookmark (a column some row of the ARD array size does not mark
// SQL_COLUMN_IGNORE); *list is malloc'ed, also when there is none (count 0:
// the update then sets no column, 21S02).
int32_t UpdatableBoundCols(Stmt *stmt, uint16_t **list, uint16_t *count);

// Releases and frees a Dataset made with malloc (null is ignored).
void DatasetFree(Dataset **ds);
