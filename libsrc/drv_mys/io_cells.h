// Helpers of the row decoders: writing values into Dataset cells.
#pragma once

#include <cstdint>

#include "drv_mys/myint.h"
#include "util/dataset.h"

// Frees the long value a cell holds and leaves it empty.
void io_cell_free_long(DsColumn *col, char *cell);
// Whether the column's cells are wide enough for a value of the type.
bool io_cell_fits(const DsColumn *col, uint32_t type);
// Stores text or bytes received from the server in a long cell of the
// column (a wide column gets the UTF-16 form of UTF-8 text). 0, or -1 when
// memory ran out.
int io_cell_store_text(DsColumn *col, char *cell, int16_t *ind, const char *v, uint32_t len);
// The end packet of a row stream is current: keeps its status, closes the
// stream and notes whether the server has more results. Returns 2.
int io_end_of_rows(io_conn *conn);
// The end packet that is current: keeps its status word and consumes it.
void io_eof_status(io_conn *conn);
