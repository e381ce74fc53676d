// The tokenizer of the catalog's readers of CREATE texts (SHOW CREATE
// TABLE, SHOW CREATE PROCEDURE/FUNCTION).
#pragma once

#include <cctype>
#include <cstring>
#include <string>

namespace catlex {

// A token of a CREATE text.
struct Token {
  enum Kind { kWord, kIdent, kString, kPunct, kEnd } kind = kEnd;
  std::string text;           // a quoted identifier without its quotes
  size_t start = 0, end = 0;  // where it stands in the text
};

// Splits a CREATE text as the server reads it: blanks and comments
// (-- , #, /* */) between tokens, identifiers in backquotes or double
// quotes with doubled quotes inside, strings in single quotes (a backslash
// escapes the next character when the server reads it so).
class Lexer {
 public:
  Lexer(const std::string &text, bool backslash) : t_(text), bs_(backslash) {}
  Token Next() {
    Skip();
    Token tok;
    tok.start = tok.end = p_;
    if (p_ >= t_.size()) return tok;
    const char ch = t_[p_];
    if (ch == '`' || ch == '"' || ch == '\'') {
      tok.kind = ch == '\'' ? Token::kString : Token::kIdent;
      ++p_;
      while (p_ < t_.size()) {
        const char c = t_[p_];
        if (c == '\\' && bs_ && ch == '\'' && p_ + 1 < t_.size()) {
          tok.text += t_[p_ + 1];
          p_ += 2;
          continue;
        }
        if (c == ch) {
          if (p_ + 1 < t_.size() && t_[p_ + 1] == ch) {
            tok.text += ch;
            p_ += 2;
            continue;
          }
          ++p_;
          break;
        }
        tok.text += c;
        ++p_;
      }
      tok.end = p_;
      return tok;
    }
    if (is_word(ch)) {
      tok.kind = Token::kWord;
      while (p_ < t_.size() && is_word(t_[p_])) tok.text += t_[p_++];
      tok.end = p_;
      return tok;
    }
    tok.kind = Token::kPunct;
    tok.text = std::string(1, ch);
    ++p_;
    tok.end = p_;
    return tok;
  }

 private:
  static bool is_word(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           (static_cast<unsigned char>(c) & 0x80);
  }
  void Skip() {
    for (;;) {
      while (p_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[p_]))) ++p_;
      if (t_.compare(p_, 2, "/*") == 0) {
        size_t e = t_.find("*/", p_ + 2);
        p_ = e == std::string::npos ? t_.size() : e + 2;
      } else if (p_ < t_.size() &&
                 (t_[p_] == '#' || (t_.compare(p_, 2, "--") == 0 &&
                                    (p_ + 2 >= t_.size() ||
                                     std::isspace(static_cast<unsigned char>(t_[p_ + 2])))))) {
        size_t e = t_.find('\n', p_);
        p_ = e == std::string::npos ? t_.size() : e + 1;
      } else {
        return;
      }
    }
  }
  const std::string &t_;
  bool bs_;
  size_t p_ = 0;
};

inline bool is_word(const Token &t, const char *w) {
  if (t.kind != Token::kWord || t.text.size() != std::strlen(w)) return false;
  for (size_t i = 0; i < t.text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.text[i])) != w[i]) return false;
  return true;
}
inline bool is_name(const Token &t) { return t.kind == Token::kIdent || t.kind == Token::kWord; }

}  // namespace catlex
