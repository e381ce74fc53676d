// Column descriptions, and the copying of a text into a caller's buffer the
// ODBC way (always terminated; 0 when it fitted, -1 when it was cut).
#pragma once

#include <cstdint>

// Bits of ColDesc::flags.
enum {
  COLDESC_NULLABLE_MASK = 0x0F,  // SQL_NO_NULLS, SQL_NULLABLE, SQL_NULLABLE_UNKNOWN
  COLDESC_UPDATABLE_SHIFT = 4,   // high nibble: updatability + 1 (0 = unknown)
  COLDESC_UPDATABLE_MASK = 0xF0,
  COLDESC_UNSIGNED = 0x100,        // a numeric column the server marks UNSIGNED
  COLDESC_AUTO_INCREMENT = 0x200,  // the server marks the column AUTO_INCREMENT
  COLDESC_ENUM = 0x400,            // an ENUM column (its values spelled as it defines them)
  COLDESC_SET = 0x800,             // a SET column
};

// Native type of a column the driver makes up itself.
#define COLDESC_NATIVE_GENERATED (-9999)
// Longest column name kept in ColDesc::name (the full name is in label).
#define COLDESC_NAME_MAX 40

// One result column (or parameter). Arrays of them come from coldesc_alloc;
// the array owns catalog, schema, table, label and base_column (heap texts
// or null).
struct ColDesc {
  char name[48];  // at most 40 characters and a terminator
  char *catalog;
  char *schema;
  char *table;
  char *label;          // full-length name; answered instead of name when not empty
  int16_t native_type;  // server type code, -9999 for generated columns
  int32_t sql_type;     // ODBC SQL data type
  uint32_t flags;       // nullability (bits 0-3), updatability + 1 (bits 4-7)
  uint32_t precision;   // column size
  int16_t scale;        // decimal digits
  uint32_t display_size;
  uint32_t ds_type;   // DsType of the column's cells
  int32_t ds_size;    // size from which ds_cell_width computes the cell width
  char *base_column;  // the column's own name in its table (heap text), or null
  // Bytes of the longest value in the form the application receives it
  // (character and binary columns); 0 when the SQL type alone tells it.
  uint32_t octet_length;
};

// Zero-filled array of count descriptions (one when count is 0); null when
// memory runs out.
ColDesc *coldesc_alloc(uint16_t count);
// Frees the texts of each of count elements, then the array (may be null).
void coldesc_free(ColDesc *array, uint16_t count);

// Bytes of a value of an ODBC SQL type or C type: the size of the C form
// of a fixed type (1 for BIT and TINYINT, 2 SMALLINT, 4 INTEGER and REAL, 8
// BIGINT, FLOAT and DOUBLE, 6 DATE and TIME, 16 TIMESTAMP and GUID, the
// interval structure for the interval types); `octets` for the character
// and binary types and `octets` + 2 for DECIMAL and NUMERIC (sign and
// point); -4 (SQL_NO_TOTAL) for any other type.
int64_t coldesc_type_octets(int32_t type, int64_t octets);
// ODBC's transfer octet length of a column: the bytes of a value in the
// column's default C type (a character or binary column's octet_length
// when set, else its precision, twice that for the wide types; for the
// other types coldesc_type_octets of the precision); -4 (SQL_NO_TOTAL) for
// a type without one.
int64_t coldesc_transfer_octets(const ColDesc *desc);
// SQL_DESC_OCTET_LENGTH of a column or parameter description: the transfer
// octet length, 0 for a type without one.
int64_t coldesc_octet_length(const ColDesc *desc);
// Whether a column holds UNSIGNED numbers: its cells are of an unsigned
// integer type (DS_BIT, DS_UTINYINT, DS_USMALLINT, DS_UINTEGER) or the
// server marked it (COLDESC_UNSIGNED).
bool coldesc_is_unsigned(const ColDesc *desc);

// Copies the text with its terminator into buffer[size]. 0 when it fitted;
// -1 when the text was cut (size - 1 bytes and a terminator), when size is 0
// or when the buffer or the text is null. *length (when given) is the
// number of bytes written, terminator excluded.
int str_copy_out(const char *text, char *buffer, uint16_t size, uint16_t *length);
// As str_copy_out, but *length is the text's full length whatever was
// written, and a null buffer only reports the length (result 0).
int str_copy_out_len(const char *text, char *buffer, uint16_t size, uint16_t *length);
