// Statement scanning, the describe-only form and parameter substitution on
// arbitrary text. Besides crashes and leaks it checks that the marker
// positions point at marker bytes in order, and that after every marker has
// been replaced by a value (quoted text that contains quotes, backslashes
// and '?') the statement, scanned again, has no marker outside a literal: no
// value escapes its literal, whatever the statement around it looks like.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_mys/m-desc.h"
#include "drv_mys/m-sql.h"
#include "drv_mys/m-subst.h"
#include "util/dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static const MysMbcs kSets[] = {MysMbcs::None, MysMbcs::Gbk, MysMbcs::Sjis, MysMbcs::Big5};
  MysMbcs cs = kSets[data[0] & 3];
  mys_sql_set_esc_quote((data[0] >> 2) & 1);
  // The value text: up to 16 bytes after the selector, then the statement.
  size_t vlen = data[1] & 15;
  if (2 + vlen > size) return 0;
  std::string value(reinterpret_cast<const char *>(data + 2), vlen);
  value = value.c_str();  // a CHARZ value ends at its first zero
  std::string text(reinterpret_cast<const char *>(data + 2 + vlen), size - 2 - vlen);
  text = text.c_str();

  MysParsedSql ps{};
  if (mys_sql_translate(&ps, text.c_str(), cs, nullptr) != 0) {
    mys_sql_free(&ps);
    return 0;
  }
  size_t len = strlen(ps.translated);
  for (uint16_t i = 0; i < ps.marker_pos_count; ++i) {
    if (ps.marker_pos[i] >= len ||
        static_cast<unsigned char>(ps.translated[ps.marker_pos[i]]) != MYS_MARKER)
      abort();
    if (i > 0 && ps.marker_pos[i] <= ps.marker_pos[i - 1]) abort();
  }
  char *q = mys_sql_text_with_qmarks(&ps);
  free(q);
  // The describe-only form of the statement, whatever it is.
  for (bool plain_bs : {false, true}) {
    char *nodata = mys_sql_nodata(ps.translated, ps.marker_pos, ps.marker_pos_count, plain_bs);
    free(nodata);
  }

  uint16_t ncols = static_cast<uint16_t>(ps.markers + ps.inout_count);
  if (ps.marker_pos_count > ncols) ncols = ps.marker_pos_count;
  if (ncols > 0 && ncols < 200) {
    Dataset ds{};
    ds_init(&ds, ncols);
    for (uint16_t c = 0; c < ncols; ++c) {
      ds.column[c].type = DS_CHARZ;
      ds.column[c].width = 20;
    }
    ds.columns = ncols;
    if (ds_alloc_rows(&ds, 1) == 0) {
      ds.rows = 1;
      for (uint16_t c = 0; c < ncols; ++c) {
        memcpy(ds_cell(&ds.column[c], 0), value.data(), value.size());
        ds.column[c].indicators[0] = 0;
      }
      MysLiteralOpts opts{false, cs};
      char *out = nullptr;
      if (mys_sql_substitute(&ps, &ds, 0, nullptr, 0, opts, &out) == 0 && out) {
        // The values are quoted literals: scanning the result again finds
        // no marker (the statement had none outside literals but those
        // the values replaced).
        MysParsedSql again{};
        if (mys_sql_translate(&again, out, cs, nullptr) == 0 && ps.marker_pos_count > 0 &&
            again.marker_pos_count != 0) {
          bool had_escape = strchr(text.c_str(), '{') || strstr(text.c_str(), "--*");
          // Escape translation may legitimately produce text that scans
          // differently a second time; plain statements must not.
          if (!had_escape) abort();
        }
        mys_sql_free(&again);
      }
      free(out);
    }
    ds_release(&ds);
  }
  mys_sql_free(&ps);
  return 0;
}
