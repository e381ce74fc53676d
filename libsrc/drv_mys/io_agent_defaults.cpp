// Fallbacks for the agent services the protocol client calls back
// (mys_conn_restore, mys_conn_autocommit, err_list_add_text,
// mys_ansi_to_utf8). They are weak: the agent's own definitions replace
// them, and they answer as the agent does for a handle it does not know.
#include <cstdlib>

#include "drv_mys/myint.h"
#include "util/ansi.h"
#include "util/utf.h"

__attribute__((weak)) int mys_conn_restore(uint32_t handle) {
  (void)handle;
  return 0;
}

__attribute__((weak)) int mys_conn_autocommit(uint32_t handle) {
  (void)handle;
  return 0;
}

__attribute__((weak)) void err_list_add_text(ErrList *list, const char *text, int index) {
  (void)list;
  (void)text;
  (void)index;
}

__attribute__((weak)) char *mys_ansi_to_utf8(const char *text, int length) {
  SQLWCHAR *w = ansi_to_wide_ndup(text, length);
  if (!w) return nullptr;
  char *u = wide_to_utf8_dup(w);
  free(w);
  return u;
}
