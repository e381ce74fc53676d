// Column descriptions and output strings.
#include "util/coldesc.h"
#include "util/paramkind.h"

#include <cstdlib>
#include <cstring>

#include "platform/wintypes.h"
#include "util/dataset.h"
#include "util/utalloc.h"

// Allocates and frees column description arrays, works out the byte sizes of their values, and
// copies texts into caller buffers of limited size. A size request runs from coldesc_octet_length
// through coldesc_transfer_octets, which picks the octet count, to coldesc_type_octets, which maps
// the type to a size. The kind of a parameter travels inside the name field as a two-character
// mark, written by coldesc_set_param_kind and read back by coldesc_param_kind.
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

int64_t coldesc_type_octets(int32_t type, int64_t octets) {
  switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return octets;
    case SQL_NUMERIC:
    case SQL_DECIMAL: return octets + 2;
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT: return 1;
    case SQL_SMALLINT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT: return 2;
    case SQL_INTEGER:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_REAL: return 4;
    case SQL_BIGINT:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_FLOAT:
    case SQL_DOUBLE: return 8;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: return 6;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return 16;
    case SQL_GUID: return int64_t(sizeof(SQLGUID));
    default:
      if (type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND)
        return int64_t(sizeof(SQL_INTERVAL_STRUCT));
      return SQL_NO_TOTAL;
  }
}

int64_t coldesc_transfer_octets(const ColDesc *d) {
  const int32_t t = d->sql_type;
  int64_t p = int64_t(d->precision);
  switch (t) {
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    // Precision counts 16-bit units here, so 10 becomes 20 bytes; the doubled value is used when
    // octet_length is 0.
    case SQL_WLONGVARCHAR: p *= 2; [[fallthrough]];
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      if (d->octet_length) return int64_t(d->octet_length);
      break;
    default: break;
  }
  return coldesc_type_octets(t, p);
}

int64_t coldesc_octet_length(const ColDesc *d) {
  const int64_t n = coldesc_transfer_octets(d);
  // SQL_NO_TOTAL is negative, so a type without a size ends up as 0 here.
  return n < 0 ? 0 : n;
}

ParamKind coldesc_param_kind(const ColDesc *d) {
  if (d->name[0] != '*') return PARAM_KIND_NONE;
  switch (d->name[1]) {
    case 'I': return PARAM_KIND_IN;
    case 'O': return PARAM_KIND_OUT;
    case 'B': return PARAM_KIND_INOUT;
    case 'U': return PARAM_KIND_UNKNOWN;
    default: return PARAM_KIND_NONE;
  }
}

// Wipes the whole name, then writes the mark, so a real name in the field is lost. The letters in
// marks follow the order of ParamKind from PARAM_KIND_IN on and must agree with the switch in
// coldesc_param_kind.
void coldesc_set_param_kind(ColDesc *d, ParamKind kind) {
  static const char marks[] = "IOBU";
  std::memset(d->name, 0, sizeof d->name);
  if (kind == PARAM_KIND_NONE || kind > PARAM_KIND_UNKNOWN) return;
  d->name[0] = '*';
  d->name[1] = marks[kind - PARAM_KIND_IN];
}

bool coldesc_is_unsigned(const ColDesc *d) {
  switch (d->ds_type) {
    case DS_BIT:
    case DS_UTINYINT:
    case DS_USMALLINT:
    case DS_UINTEGER: return true;
    default: return (d->flags & COLDESC_UNSIGNED) != 0;
  }
}

namespace {

// Length of the text, at most 65535 (lengths are 16-bit).
uint16_t bounded_len(const char *text, size_t *full) {
  *full = strlen(text);
  // The uncapped length goes back through full, because the callers' fit test needs the true
  // length: a capped one would make a longer text seem to fit.
  return *full > 0xFFFF ? 0xFFFF : (uint16_t)*full;
}

}  // namespace

int str_copy_out(const char *text, char *buffer, uint16_t size, uint16_t *length) {
  if (!buffer || !text) return -1;
  size_t full;
  bounded_len(text, &full);
  // Fitting means full + 1 <= size <= 65535, so the narrowing of full below loses nothing.
  if ((size_t)size >= full + 1) {
    memcpy(buffer, text, full + 1);
    if (length) *length = (uint16_t)full;
    return 0;
  }
  if (size == 0) return -1;
  memcpy(buffer, text, (size_t)size - 1);
  buffer[size - 1] = '\0';
  // With size 5 and "abcdef", the buffer gets "abcd" and a terminator, *length is 4 and the result
  // is -1.
  if (length) *length = (uint16_t)(size - 1);
  return -1;
}

int str_copy_out_len(const char *text, char *buffer, uint16_t size, uint16_t *length) {
  if (!text) return -1;
  size_t full;
  uint16_t len16 = bounded_len(text, &full);
  // Set before the buffer is looked at, so a caller can ask for the length first; texts beyond
  // 65535 bytes report 65535.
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
