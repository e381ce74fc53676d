// One column of cells as a dataset, described by one ColDesc, and the
// statement view the delivery functions take over it: the smallest
// statement a cell can be delivered from.
#pragma once

#include <cstring>

#include "dataxchg/getcolumn.h"
#include "util/coldesc.h"
#include "util/dataset.h"

namespace dxtest {

struct OneColumn {
  Dataset ds{};
  ColDesc desc;
  DxStmtView view{};

  // `rows` cells of `col`, of SQL type `sql_type` (and described cell type
  // `ds_type`); `err` and `gds` are the view's error and piecewise state.
  OneColumn(DsColumn *col, int32_t rows, int16_t sql_type, int32_t *err, GetDataState *gds,
            uint32_t ds_type = DS_NONE) {
    ds.columns_allocated = ds.columns = 1;
    ds.rows_allocated = ds.rows = rows;
    ds.column = col;
    std::memset(&desc, 0, sizeof desc);
    desc.sql_type = sql_type;
    desc.ds_type = ds_type;
    view.err = err;
    view.gds = gds;
    view.odbcVersion = 3;
    view.cols = &desc;
    view.colCount = 1;
  }
  OneColumn(const OneColumn &) = delete;
  OneColumn &operator=(const OneColumn &) = delete;
};

}  // namespace dxtest
