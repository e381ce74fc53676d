// Connect-string text: ';'-separated key=value pairs as ODBC writes them.
//
// A value may be written in braces, "{...}", and may then hold ';' and '=';
// inside braces "}}" stands for one '}'. This file has no dependency on the
// rest of the driver, so the login-dialog library compiles it as well.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ConnStrPair {
  std::string key;    // as written (compare without regard to letter case)
  std::string value;  // braces removed, "}}" turned into '}'
  bool braced;        // the value was written in braces
};

// Splits a connect string of len bytes (len < 0: up to the terminating zero)
// into its pairs, in order. A pair without '=' is skipped; blanks are kept.
// An opening brace without its closing brace takes the rest of the text as
// the value, so a malformed value never turns into further keywords.
std::vector<ConnStrPair> connstr_split(const char *text, long len);

// True when the value must be braced to survive connstr_split unchanged.
bool connstr_needs_braces(const char *value);

// The value as it is written into a connect string: in braces (with '}'
// doubled) when connstr_needs_braces says so or when force is set.
std::string connstr_quote(const char *value, bool force = false);

// Appends "key=value;" to out, quoting the value as connstr_quote does.
void connstr_append(std::string &out, const char *key, const char *value,
                    bool force_braces = false);

// Case-insensitive comparison of two ASCII keywords.
bool connstr_key_equal(const char *a, const char *b);
