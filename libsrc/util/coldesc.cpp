// Column descriptions and output strings.
#include "util/coldesc.h"

#include <cstdlib>
#include <cstring>

#include "util/utalloc.h"

ColDesc *coldesc_alloc(uint16_t count) {
  return (ColDesc *)ut_calloc(count ? count : 1, sizeof(ColDesc));
}

void coldesc_free(ColDesc *array, uint16_t count) {
  if (!array) return;
  for (uint16_t i = 0; i < count; i++) {
    free(array[i].catalog);
    free(array[i].schema);
    free(array[i].table);
    free(array[i].label);
    free(array[i].base_column);
  }
  free(array);
}

namespace {

// Length of the text, at most 65535 (lengths are 16-bit).
uint16_t bounded_len(const char *text, size_t *full) {
  *full = strlen(text);
  return *full > 0xFFFF ? 0xFFFF : (uint16_t)*full;
}

}  // namespace

int str_copy_out(const char *text, char *buffer, uint16_t size, uint16_t *length) {
  if (!buffer || !text) return -1;
  size_t full;
  bounded_len(text, &full);
  if ((size_t)size >= full + 1) {
    memcpy(buffer, text, full + 1);
    if (length) *length = (uint16_t)full;
    return 0;
  }
  if (size == 0) return -1;
  memcpy(buffer, text, (size_t)size - 1);
  buffer[size - 1] = '\0';
  if (length) *length = (uint16_t)(size - 1);
  return -1;
}

int str_copy_out_len(const char *text, char *buffer, uint16_t size, uint16_t *length) {
  if (!text) return -1;
  size_t full;
  uint16_t len16 = bounded_len(text, &full);
  if (length) *length = len16;
  if (!buffer) return 0;
  if ((size_t)size >= full + 1) {
    memcpy(buffer, text, full + 1);
    return 0;
  }
  if (size == 0) return -1;
  memcpy(buffer, text, (size_t)size - 1);
  buffer[size - 1] = '\0';
  return -1;
}
