// Small text routines: trimming, case-insensitive search and keyword
// matching, copies with quote handling, bounded formatting, the program
// name, file-name extensions and the splitting of option strings into words.
// Texts are treated as bytes; white space is what isspace accepts.
// Copies handed out come from the heap: the receiver frees them with free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/utalloc.h"

// What the agent knows of one message beside its text: the native error
// code of its own (the server's error number, a system error number, or 0
// for the driver's own message), and the row and the column it concerns
// (the row's number in the rowset or in the operation's arrays, the column
// of the result or the parameter; 0 when the message does not say).
struct DRV_ErrorDetail {
  int32_t native;
  int32_t row;
  int32_t column;
};

// Counted list of message texts that the agent hands to the core.
struct DRV_ErrorSet {
  int32_t native;            // native error code of every message when details is null
  uint32_t count;            // entries of texts
  char **texts;              // heap texts; entries may be null
  DRV_ErrorDetail *details;  // heap, one per text; may be null
};

// Cuts trailing white space in place; the address of the last character
// kept, or null when the text is null, empty or all white space.
char *str_rtrim(char *text);
// The first character that is not white space.
char *str_ltrim(char *text);
const char *str_ltrim(const char *text);
// First occurrence of the pattern, compared without case; null when none.
char *str_istr(char *text, const char *pattern);
const char *str_istr(const char *text, const char *pattern);
// When the text begins (after white space) with the keyword followed by white
// space or the end: the start of the next word (or the terminator); else
// null. str_keyword_i ignores case, str_keyword does not.
const char *str_keyword_match(const char *keyword, const char *text, int exact);
const char *str_keyword_i(const char *keyword, const char *text);
const char *str_keyword(const char *keyword, const char *text);
char *str_keyword_i(const char *keyword, char *text);
char *str_keyword(const char *keyword, char *text);

// Terminated heap copy of the text (n = -3) or of its first n bytes; a null
// text counts as empty. *copy is null when memory runs out. Returns 0.
int str_ndup(char **copy, const char *text, int n);
// As str_ndup, leaving out one surrounding pair of ' or " quotes.
int str_ndup_unquote(char **copy, const char *text, int n);
// quote + text + quote (a blank quote: a plain copy); null on memory.
char *str_quote(const char *text, int n, char quote);
// Copy without one surrounding pair of the quote (a plain copy when the
// pair is absent or the quote is blank); null on memory.
char *str_unquote(const char *text, int n, char quote);

// vsnprintf into the buffer: the length, or -1 when the text was cut (it is
// then cut to size - 1 bytes and terminated; nothing written for size 0).
int str_format(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The running program's name, upper-cased, without directory and extension
// ("Unknown" when there is none). Computed once.
const char *get_program_name(void);

// What file_set_extension does with a path's extension.
enum FileExtensionMode : int {
  EXT_REMOVE = 0,      // removed
  EXT_REPLACE = 1,     // replaced
  EXT_ADD_MISSING = 2  // added when the path has none
};
// The path with its extension removed, replaced or added when it has none
// (`mode`, a FileExtensionMode); other modes act as EXT_REMOVE. The result
// lies in a buffer of the calling thread, valid until its next call; null
// when the path is null or the result would not fit in 4096 bytes.
const char *file_set_extension(const char *path, const char *extension, int mode);

// Splits an option string into words as a shell would (blanks and tabs
// separate, ' and " quote, a backslash escapes ", ' and \). The array ends
// with at least one null entry. 0, or -1 for a null text (count 0, array
// null). Never fails on memory (the process ends instead).
int build_argv(const char *text, int *count, char ***argv);
void free_argv(char **argv);

// Frees every text and the array of the set; count 0, array null.
void strvec_free(DRV_ErrorSet *set);
// Frees the two heap texts at the head of the record and clears them.
void strpair_free(void *record);
