// Statements as a tree of tokens and parenthesised groups, for the dialect adapters: a rewrite works
// on one nesting level at a time, and commas or ANDs inside a group never split the level around it.
#pragma once
#include <string>
#include <vector>

#include "platform/engines/sql/dialect.h"
#include "platform/engines/sql/tokenizer.h"

namespace engines::sql {

struct Node {
  Token token;               // for a group: the "(" token
  bool group = false;
  std::vector<Node> kids;    // a group's content, without its parentheses
  bool closed = true;        // a group whose ")" was missing renders without it

  bool IsWord(const char* upper) const;  // a Word token equal to `upper` ignoring case
  bool IsSymbol(const char* text) const { return !group && token.kind == TokenKind::Symbol && token.text == text; }
  bool Significant() const { return group || (token.kind != TokenKind::Space && token.kind != TokenKind::Comment); }
};
using Nodes = std::vector<Node>;

Nodes BuildTree(const std::vector<Token>& tokens);
// Writes the nodes back; markers in the target's style (numbered by their place in the original
// text), a blank between two pieces that would otherwise run into one word.
std::string Render(const Nodes& nodes, const Target& target);
void RenderTo(const Nodes& nodes, const Target& target, std::string& out);

// Made-up nodes.
Node WordNode(std::string text);
Node SymbolNode(std::string text);
Node SpaceNode();
Node GroupNode(Nodes kids);
// Tokenizes a snippet of our own (no markers) into nodes.
Nodes Snippet(const std::string& sql);

// Positions of the significant nodes.
std::vector<size_t> SignificantIndexes(const Nodes& nodes);
// Splits at top-level nodes for which `separator` holds; the separators are dropped.
template <class Pred>
std::vector<Nodes> SplitAt(const Nodes& nodes, Pred separator) {
  std::vector<Nodes> parts(1);
  for (const Node& n : nodes) {
    if (separator(n))
      parts.emplace_back();
    else
      parts.back().push_back(n);
  }
  return parts;
}
// Without leading and trailing blanks and comments.
Nodes Trimmed(const Nodes& nodes);
// A single group standing alone (blanks aside) is unwrapped: "(A = B)" -> "A = B".
Nodes Unwrapped(const Nodes& nodes);
// Appends `part` to `out`, with a blank between when both sides have content.
void AppendWithSpace(Nodes& out, const Nodes& part);

}  // namespace engines::sql
