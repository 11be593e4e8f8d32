#include "platform/engines/sql/tokenizer.h"

namespace engines::sql {
namespace {

// ASCII tests, not <cctype>'s: those go through the locale on every character, and bytes from 0x80 up
// are word characters in any case.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWordStart(char c) { return IsAsciiLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// End of a quoted run starting at `start` (the opening quote), doubled closers standing for one.
size_t QuotedEnd(std::string_view s, size_t start, char close) {
  size_t i = start + 1;
  while (i < s.size()) {
    if (s[i] == close) {
      if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return std::string_view::npos;  // unterminated: the rest of the text
}

}  // namespace

bool IsWordChar(char c) {
  return IsWordStart(c) || IsDigit(c) || c == '$' || c == '#';
}

namespace {

// Walks the text token by token, handing each to `emit(kind, text, name, unterminated)` (name: a
// marker's bare name, else empty); Tokenize keeps them all, MarkerNamesIn only the markers' names.
template <class Emit>
void Scan(std::string_view s, bool brackets, Emit&& emit) {
  size_t i = 0;
  // end == npos: the token runs unterminated to the end of the text.
  auto push = [&](TokenKind kind, size_t end) {
    bool open = end == std::string_view::npos;
    if (open) end = s.size();
    emit(kind, s.substr(i, end - i), std::string_view(), open);
    i = end;
  };
  while (i < s.size()) {
    char c = s[i];
    char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (IsSpace(c)) {
      size_t j = i;
      while (j < s.size() && IsSpace(s[j])) ++j;
      push(TokenKind::Space, j);
    } else if (c == '-' && next == '-') {
      size_t j = s.find('\n', i);
      push(TokenKind::Comment, j == std::string_view::npos ? s.size() : j);
    } else if (c == '/' && next == '*') {
      size_t j = s.find("*/", i + 2);
      push(TokenKind::Comment, j == std::string_view::npos ? j : j + 2);
    } else if (c == '\'') {
      push(TokenKind::String, QuotedEnd(s, i, '\''));
    } else if (c == '"') {
      push(TokenKind::QuotedName, QuotedEnd(s, i, '"'));
    } else if (c == '[' && brackets) {
      push(TokenKind::QuotedName, QuotedEnd(s, i, ']'));
    } else if (c == ':' && (next == ':' || next == '=')) {
      push(TokenKind::Symbol, i + 2);
    } else if (c == ':' && (IsWordChar(next) || next == '"') && !(i > 0 && s[i - 1] == ':')) {
      size_t j;
      std::string_view name;
      bool open = false;
      if (next == '"') {
        j = QuotedEnd(s, i + 1, '"');
        open = j == std::string_view::npos;
        if (open) j = s.size();
        name = s.substr(i + 2, j - i - (open ? 2 : 3));
      } else {
        j = i + 1;
        while (j < s.size() && IsWordChar(s[j])) ++j;
        name = s.substr(i + 1, j - i - 1);
      }
      emit(TokenKind::Marker, s.substr(i, j - i), name, open);
      i = j;
    } else if (IsWordStart(c) || (c == '@' && (IsWordStart(next) || next == '@'))) {
      size_t j = i + 1;
      while (j < s.size() && (IsWordChar(s[j]) || (s[j] == '@' && j == i + 1))) ++j;
      push(TokenKind::Word, j);
    } else if (IsDigit(c) || (c == '.' && IsDigit(next))) {
      size_t j = i;
      while (j < s.size() && (IsDigit(s[j]) || s[j] == '.')) ++j;
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && IsDigit(s[k])) {
          j = k;
          while (j < s.size() && IsDigit(s[j])) ++j;
        }
      }
      push(TokenKind::Number, j);
    } else if (c == '(') {
      // "(+)", blanks allowed inside, is Oracle's outer-join mark.
      size_t j = i + 1;
      while (j < s.size() && IsSpace(s[j])) ++j;
      if (j < s.size() && s[j] == '+') {
        size_t k = j + 1;
        while (k < s.size() && IsSpace(s[k])) ++k;
        if (k < s.size() && s[k] == ')') {
          push(TokenKind::Symbol, k + 1);
          continue;
        }
      }
      push(TokenKind::Symbol, i + 1);
    } else if ((c == '<' && (next == '>' || next == '=')) || (c == '>' && next == '=') || (c == '!' && next == '=') ||
               (c == '|' && next == '|')) {
      push(TokenKind::Symbol, i + 2);
    } else {
      push(TokenKind::Symbol, i + 1);
    }
  }
}

}  // namespace

std::vector<Token> Tokenize(std::string_view s, bool brackets) {
  std::vector<Token> out;
  int markers = 0;
  Scan(s, brackets, [&](TokenKind kind, std::string_view text, std::string_view name, bool open) {
    out.push_back(
        Token{kind, std::string(text), std::string(name), kind == TokenKind::Marker ? markers++ : -1, open});
  });
  return out;
}

std::vector<std::string> MarkerNamesIn(std::string_view s, bool brackets) {
  std::vector<std::string> names;
  Scan(s, brackets, [&](TokenKind kind, std::string_view, std::string_view name, bool) {
    if (kind == TokenKind::Marker) names.emplace_back(name);
  });
  return names;
}

}  // namespace engines::sql
