// Result descriptions of the MySQL agent: the type names and literal
// prefixes of the extended description, and the describe-only form of a
// SELECT that has not run yet.
#pragma once

#include <cstddef>
#include <cstdint>

// The next token of text[*pos..len): blanks skipped; a token runs up to a
// blank, a comment or ','; quoted parts (', ", `), parenthesised parts and
// braced parts belong to it; a ',' where a token would start is a token of
// its own; comments are skipped like blanks. A backslash inside a ' or "
// part escapes the next character unless `plain_bs` (NO_BACKSLASH_ESCAPES).
// Returns the token's start and stores its length, or returns -1 at the
// end. *pos moves behind the token.
long mys_sql_token(const char *text, size_t len, size_t *pos, size_t *toklen,
                   bool plain_bs = false);

// The describe-only form of a translated SELECT: its WHERE condition made
// false (" WHERE 1=0 ", or " WHERE 1=0 AND (condition) " when the condition
// holds no parameter marker), the ORDER BY, LIMIT and similar clauses
// dropped, a GROUP BY kept. Parameter markers (given by their offsets in
// the text) that remain are written as NULL, so no marker byte reaches the
// server. A text that is no SELECT is copied with the same replacement. Each
// added piece starts a new line, so a trailing line comment stays a comment.
// A comment whose content the server runs ("/*!" with no version number) is
// read as that content: its marks become blanks, and its clauses are the
// statement's.
// Heap text (free), or null when memory runs out.
char *mys_sql_nodata(const char *text, const uint32_t *markers, uint16_t nmarkers,
                     bool plain_bs = false);

// Type name of a column by its MySQL type and ODBC SQL type.
const char *mys_type_name(int native_type, int sql_type);
// Literal prefix (and suffix) of a column type: "'" or "".
const char *mys_literal_prefix(int native_type);
// Case sensitivity of a column in the extended description: 1 or 0.
int mys_case_sensitive(int native_type, int sql_type);
