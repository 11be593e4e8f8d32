// Splits SQL text into tokens that keep their exact text, so that a statement can be examined and
// written back unchanged where nothing is rewritten.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace engines::sql {

enum class TokenKind {
  Space,       // blanks and line ends
  Comment,     // -- to the end of the line, /* ... */
  Word,        // names and keywords; may hold $ and # (V$SESSION) and start with @ (@@SPID)
  QuotedName,  // "name", or [name] where brackets quote names
  String,      // 'text' ('' for a quote)
  Number,
  Marker,      // :NAME or :"NAME" bind marker; text is the whole marker, name the bare name
  Symbol,      // punctuation and operators, "::" and ":=" as one symbol each, "(+)" as one symbol
};

struct Token {
  TokenKind kind = TokenKind::Symbol;
  std::string text;
  std::string name;     // Marker: the parameter name
  int markerIndex = -1;  // Marker: 0-based position among the text's markers
  bool unterminated = false;  // a quote or /* comment that runs to the end of the text
};

// brackets: [name] quotes a name (SQL Server); otherwise "[" is a symbol.
std::vector<Token> Tokenize(std::string_view text, bool brackets = false);

// The bare names of the markers Tokenize would find, in order, without keeping the other tokens.
std::vector<std::string> MarkerNamesIn(std::string_view text, bool brackets = false);

// Whether a token is the outer-join mark "(+)" (blanks inside allowed).
inline bool IsOuterJoinMark(const Token& t) { return t.kind == TokenKind::Symbol && t.text.size() > 1 && t.text[0] == '('; }

// Whether c can be part of a word.
bool IsWordChar(char c);

}  // namespace engines::sql
