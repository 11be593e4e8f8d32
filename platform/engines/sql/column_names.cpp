/*
 * Renames result columns to match the statement's own spelling. SpellingsOf collects the quoted
 * names and unquoted words from a token list, and NameColumns uses them to rewrite each Column
 * name in place, per dialect.
 */
#include "platform/engines/sql/column_names.h"

#include <algorithm>

#include "platform/engines/sql/dialect.h"
#include "platform/os/codepage.h"

namespace engines::sql {
namespace {

// The inside of "name" or [name] ("" inside double quotes stands for one ").
std::string QuotedContent(const std::string& text) {
  if (text.size() < 2) return {};
  // Both ends are dropped for "abc" or [abc]; for an unclosed "abc only the opening quote goes.
  std::string inside = text.substr(1, text.size() - (text.back() == text.front() || text.back() == ']' ? 2 : 1));
  if (text.front() != '"') return inside;
  std::string out;
  for (size_t i = 0; i < inside.size(); ++i) {
    out += inside[i];
    // A doubled quote collapses to one, so "a""b" gives a"b.
    if (inside[i] == '"' && i + 1 < inside.size() && inside[i + 1] == '"') ++i;
  }
  return out;
}

bool HasUpperCase(const std::string& s) {
  // Only ASCII A-Z counts as upper case.
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

NameSpellings SpellingsOf(const std::vector<Token>& tokens) {
  NameSpellings out;
  for (const Token& t : tokens) {
    // emplace keeps the first spelling of a word; later spellings with the same upper-case key are
    // ignored.
    if (t.kind == TokenKind::QuotedName) out.quoted.push_back(QuotedContent(t.text));
    else if (t.kind == TokenKind::Word) out.words.emplace(os::AsciiUpper(t.text), t.text);
  }
  return out;
}

void NameColumns(Dialect dialect, const NameSpellings& spellings, bool engineFoldsToLower, std::vector<Column>& columns) {
  for (Column& c : columns) {
    // A name that matches a quoted spelling exactly keeps it in every dialect.
    if (std::find(spellings.quoted.begin(), spellings.quoted.end(), c.name) != spellings.quoted.end()) continue;
    if (dialect == Dialect::Oracle) {
      c.name = os::AsciiUpper(c.name);
    } else if (auto spelled = spellings.words.find(os::AsciiUpper(c.name)); spelled != spellings.words.end()) {
      c.name = spelled->second;
    } else if (engineFoldsToLower && !HasUpperCase(c.name)) {
      // Only an all-lower-case name is upper-cased, so cdempresa becomes CDEMPRESA while a
      // mixed-case name is kept.
      c.name = os::AsciiUpper(c.name);
    }
  }
}

}  // namespace engines::sql
