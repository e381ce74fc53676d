// Sizing of fetch blocks from the result's column descriptions.
#include "dataxchg/describe.h"

#include "util/dataset.h"

uint32_t RowsPerBlock(const ColDesc *cols, uint16_t count) {
  if (!cols || count == 0) return 0;
  uint64_t sum = 0;
  for (uint16_t i = 0; i < count; i++) {
    uint64_t size = cols[i].ds_size < 0 ? 0 : (uint64_t)cols[i].ds_size;
    sum += 2;
    switch (cols[i].ds_type) {
      case DS_NONE:
      case DS_BIT:
      case DS_TINYINT:
      case DS_UTINYINT: sum += 1; break;
      case DS_SMALLINT:
      case DS_USMALLINT: sum += 2; break;
      case DS_INTEGER:
      case DS_UINTEGER:
      case DS_REAL: sum += 4; break;
      case DS_DOUBLE: sum += 8; break;
      case DS_DATE: sum += 6; break;
      case DS_TIME: sum += sizeof(DsTime); break;
      case DS_WCHAR: sum += 2 * size; break;
      case DS_CHAR:
      case DS_BINARY: sum += size; break;
      default: sum += cols[i].ds_type > DS_WVARCHAR4 ? size : 16; break;
    }
  }
  return (uint32_t)(0xFFFFu / sum);
}

uint16_t BlockRowCount(uint32_t rowsPerBlock, uint32_t fetchSize) {
  uint32_t rows = rowsPerBlock > 0xFFFF ? 0xFFFF : rowsPerBlock;
  if (fetchSize < rows) rows = fetchSize;
  return (uint16_t)(rows == 0 ? 1 : rows);
}
