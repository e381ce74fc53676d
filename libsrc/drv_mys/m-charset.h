// Character-set names: converter-style names ("UTF-8", "ISO-8859-1",
// "CP1251") to the MySQL character-set names a server takes in "set names".
#pragma once

struct MysCharsetName {
  const char *mysql;      // MySQL character-set name
  const char *converter;  // converter-style name
};

// The name table, in look-up order; mys_charset_count rows.
extern const MysCharsetName mys_charset_names[];
extern const int mys_charset_count;

// The MySQL name of the first row whose converter-style name equals name
// (letter case ignored); null when no row does.
const char *mys_iconv_to_charset(const char *name);
