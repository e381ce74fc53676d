// Parameter substitution into SQL text: one row of parameter values spliced
// into a translated statement as MySQL literals, for statements that are not
// prepared on the server.
#pragma once

#include <cstdint>
#include <string>

#include "drv_mys/m-sql.h"

struct Dataset;

// What the connection contributes to the form of a literal.
struct MysLiteralOpts {
  // A connection of a Unicode client (Unicode build only): narrow character
  // cells are ANSI text and are converted to UTF-8, wide cells go to UTF-8
  // (otherwise to the ANSI code page).
  bool unicode_client;
  // The connection's multi-byte character set: a lead byte and its trail
  // byte are copied together, never escaped.
  MysMbcs mbcs;
  // The session runs with NO_BACKSLASH_ESCAPES: a literal's only escape is
  // the doubled quote.
  bool plain_backslash = false;
};

// True for the SQL types whose literals are written without quotes.
bool mys_sql_type_unquoted(int32_t sql_type);

// True when a character value reads as a number: an optional sign, digits
// with at most one decimal point and at least one digit, an optional
// exponent ('e' or 'E', an optional sign and digits), nothing else.
bool mys_text_is_number(const char *text, size_t len);

// Appends the literal of one cell of a parameter column to `out`.
// `has_type`/`sql_type`: the parameter's SQL type, when the statement has
// parameter information for it. `null`: the row's indicator is not 0.
// Returns 0, E_NOT_CAPABLE for a cell type without a literal form (logged
// "Unhandled parameter type %d"), E_NO_MEMORY for a failed character conversion.
int mys_param_literal(std::string &out, uint32_t ds_type, uint32_t width, const unsigned char *cell,
                      bool null, bool has_type, int32_t sql_type, const MysLiteralOpts &opts);

// Splices row `row` of `params` into the translated text of `ps`: the i-th
// marker (by position) takes column i. `sql_types` (may be null) holds the
// SQL types of the first `ntypes` parameters. On success *out receives an
// owned text (free) and the result is 0; otherwise *out is null and the
// result is E_PARAM_COUNT when the parameter data is missing or has fewer
// columns (or rows) than the statement needs, E_NOT_CAPABLE or E_NO_MEMORY
// as above.
int mys_sql_substitute(const MysParsedSql *ps, const Dataset *params, int32_t row,
                       const int32_t *sql_types, int ntypes, const MysLiteralOpts &opts,
                       char **out);
