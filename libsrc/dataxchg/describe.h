// Sizing of the blocks of rows the agent fills for single-row fetches.
#pragma once

#include <cstdint>

#include "util/coldesc.h"

// Rows of a block whose cells stay within 64 KiB, estimated from the
// columns' cell types and sizes; 0 for no columns.
uint32_t RowsPerBlock(const ColDesc *cols, uint16_t count);

// The rows one block fetch asks for: the estimate capped by the connection's
// fetch-block size, and never below one row (a very wide result or a block
// size of 0 must still fetch).
uint16_t BlockRowCount(uint32_t rowsPerBlock, uint32_t fetchSize);
