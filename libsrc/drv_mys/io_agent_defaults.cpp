// Fallbacks for the agent services the protocol client calls back
// (mys_conn_restore, mys_conn_autocommit, err_list_add_text,
// mys_ansi_to_utf8). They are weak: the agent's own definitions replace
// them, and they answer as the agent does for a handle it does not know.
#include <cstdlib>
#include <cstring>

#include "drv_mys/myint.h"
#include "platform/codepage.h"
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
  if (!text) return nullptr;
  int n = length < 0 ? static_cast<int>(std::strlen(text)) : length;
  SQLWCHAR *w = static_cast<SQLWCHAR *>(calloc(static_cast<size_t>(n) + 1, sizeof(SQLWCHAR)));
  if (!w) return nullptr;
  if (n > 0 && MultiByteToWideChar(CP_ACP, 0, text, n, w, n) <= 0) {
    free(w);
    return nullptr;
  }
  char *u = wide_to_utf8_dup(w);
  free(w);
  return u;
}
