// Sizing of fetch blocks from the result's column descriptions.
#include "dataxchg/describe.h"

#include "util/dataset.h"

uint32_t RowsPerBlock(const ColDesc *cols, uint16_t count) {
  if (!cols || count == 0) return 0;
  uint64_t sum = 0;
  for (uint16_t i = 0; i < count; i++) {
    uint64_t size = cols[i].ds_size < 0 ? 0 : (uint64_t)cols[i].ds_size;
    sum += 2;
    // The cell itself for the fixed types and the fixed-width texts; the
    // other sized types count 16 bytes whatever their size.
    const uint32_t t = cols[i].ds_type;
    if (const uint32_t fixed = ds_fixed_width(t)) {
      sum += fixed;
    } else if (t == DS_WCHAR) {
      sum += 2 * size;
    } else if (t == DS_CHAR || t == DS_BINARY || t >= DS_TYPE_COUNT) {
      sum += size;
    } else {
      sum += 16;
    }
  }
  return (uint32_t)(0xFFFFu / sum);
}

uint16_t BlockRowCount(uint32_t rowsPerBlock, uint32_t fetchSize) {
  uint32_t rows = rowsPerBlock > 0xFFFF ? 0xFFFF : rowsPerBlock;
  if (fetchSize < rows) rows = fetchSize;
  return (uint16_t)(rows == 0 ? 1 : rows);
}
