// Statement scanning and ODBC escape translation of the MySQL agent.
//
// Every statement text the agent prepares goes through mys_sql_translate,
// which turns ODBC SQL into the text sent to a MySQL server: ODBC escape
// clauses become MySQL syntax, parameter markers outside literals become the
// marker byte MYS_MARKER, statements are split, control characters are
// normalised, and the statement is classified.
//
// Parameter markers are known by position: `marker_pos` lists the offset of
// every marker byte in the translated text. A byte 0x01 that the application
// wrote inside a literal stays in the text as data and is not listed there,
// so every consumer of the translated text (server-side prepare, native SQL,
// parameter substitution) goes through the positions, never through a search
// for the byte.
#pragma once

#include <cstddef>
#include <cstdint>

// The marker byte that stands for a parameter marker in a translated text.
constexpr unsigned char MYS_MARKER = 0x01;

// Kinds of statement (MysParsedSql::kind).
enum : uint16_t {
  MYS_KIND_SELECT = 1,  // SELECT
  MYS_KIND_DML = 2,     // INSERT, DELETE, REPLACE, UPDATE
  MYS_KIND_OTHER = 3,   // anything else
  MYS_KIND_USE = 4,     // USE db (with a request only)
};

// Flags of a parsed statement (MysParsedSql::flags).
enum : uint16_t {
  MYS_PS_STAR = 0x0001,     // the select list holds a '*' outside quotes
  MYS_PS_MARKERS = 0x0002,  // the text has parameter markers
  MYS_PS_CALL = 0x0004,     // it came from a {call} escape
  MYS_PS_RETCALL = 0x0008,  // it came from a {?=call} escape
  // Scanned for a session with NO_BACKSLASH_ESCAPES: a backslash inside a
  // literal is an ordinary character.
  MYS_PS_PLAIN_BACKSLASH = 0x0010,
  MYS_PS_CALL_TEXT = 0x0020,  // a CALL statement written as such
};

// Multi-byte character sets whose trail bytes can look like ASCII syntax
// characters ('\\', '\'', '{', '?' ...). With one of them the scanner and the
// literal writer step over a lead byte and its trail byte together, as the
// server does.
enum class MysMbcs : uint8_t { None = 0, Big5, Gbk, Sjis, Cp932 };

// The multi-byte set behind a MySQL character-set name (big5, gbk, sjis,
// cp932, case-insensitive); None for every other name or a null name.
MysMbcs mys_mbcs_from_name(const char *charset);

// Length (2) of a double-byte character starting at p in that set, else 1;
// p points at a terminated or counted text with at least `avail` bytes left.
size_t mys_mbcs_charlen(MysMbcs cs, const unsigned char *p, size_t avail);

// Length of the comment starting at p (a terminated text), 0 when none
// starts there: "/* ... */" (to the end of the text when unclosed), "#" or
// "-- " (two dashes and a blank or control character) to the end of the
// line, the line end excluded. "/*!" and "/*M!" comments hold statement
// text the server runs: they count as no comment.
size_t mys_sql_comment_len(const char *p);

// The parsed form of one statement text (embedded in a request).
struct MysParsedSql {
  char *source;           // owned: the text from its first non-blank character
  char *translated;       // owned: the text after escape translation
  uint16_t select_items;  // select-list items (after a CALL rewrite: OUT params)
  uint16_t markers;       // parameter markers (after a CALL rewrite: inputs)
  uint16_t inout_count;   // input-output parameters (set by the CALL rewrite)
  uint16_t kind;          // MYS_KIND_*
  uint16_t flags;         // MYS_PS_*
  uint32_t *marker_pos;   // owned: offsets of the marker bytes in `translated`
  uint16_t marker_pos_count;
};

// Frees both texts and the marker positions and zeroes the record.
void mys_sql_free(MysParsedSql *ps);

// Translates `text` into `ps` (which must be empty or freed): skips leading
// blanks, keeps the source text, scans and classifies. `cs` is the multi-byte
// set of the connection. Literals ('...', "..."), backquoted identifiers
// and comments (/* */, # and "-- " to the end of the line) are text: no '?'
// or escape inside them is read. `plain_backslash`: the session runs with
// NO_BACKSLASH_ESCAPES, so a backslash inside a literal escapes nothing. When the statement is USE
// and `pending_db` is given, *pending_db receives an owned copy of the database name (trailing
// blanks cut) and the kind is MYS_KIND_USE; without it the kind is MYS_KIND_OTHER. A date, time or
// timestamp escape is read by the date-time reader parameters use (util/datetime_text.h): a value
// it takes becomes the standard literal of its type (DATE '...', TIME '...', TIMESTAMP '...'), a
// marker alone stays the marker. Returns 0, or with ps holding nothing: E_SYNTAX when escape
// brackets nest deeper than the scanner's 32 levels or a date-time escape's body is no one quoted
// literal; E_CAST_VALUE, E_DATETIME_FORMAT or E_DATE_OVERFLOW for a literal the reader refuses,
// as it refuses a parameter of that text.
int mys_sql_translate(MysParsedSql *ps, const char *text, MysMbcs cs, char **pending_db,
                      bool plain_backslash = false);

// The no-scan path (SQL_NOSCAN): the text, from its first non-blank
// character, is both source and translated text; nothing is translated and
// no '?' is a marker. Classifies like mys_sql_translate. Returns 0.
int mys_sql_noscan(MysParsedSql *ps, const char *text, char **pending_db,
                   bool plain_backslash = false);

// Classifies the translated text of `ps` (kind, select-list items, flag
// MYS_PS_STAR), comments in front of it skipped; see mys_sql_translate for
// `pending_db`.
int mys_sql_kind(MysParsedSql *ps, char **pending_db);

// An owned copy of the translated text with every marker (by position)
// written back as '?': the text for a server-side prepare and native SQL.
char *mys_sql_text_with_qmarks(const MysParsedSql *ps);

// The native-SQL answer: translates `text` (no request, so USE stays kind 3)
// and copies it with its markers written back as '?' into `buf` of `size`
// bytes (always terminated when size > 0). *outlen (may be null) receives the
// full length. Returns 0, E_TRUNCATED when the copy was cut, or a refusal of
// mys_sql_translate. A null `buf` only reports the length.
int mys_sql_native(const char *text, MysMbcs cs, char *buf, int32_t size, int32_t *outlen,
                   bool plain_backslash = false);

// The process-wide switch for backslash-escaped quotes inside literals: read
// once from the environment variable HANDLE_ESC_QUOTE (on when it begins with
// 'Y' or 'y'). Tests may force it: 1 on, 0 off, -1 read the environment again.
bool mys_sql_esc_quote(void);
void mys_sql_set_esc_quote(int value);
