/*
 * Turns a flat token list into nodes where each "(" opens a group holding everything up to its
 * matching ")", and writes such trees back out as text. Rewrites build trees with BuildTree or
 * Snippet and reshape them with the made-up nodes and the Trimmed, Unwrapped and AppendWithSpace
 * helpers. Render then restores the parentheses and blanks and numbers the markers for the target.
 */
#include "platform/engines/sql/tree.h"

#include "platform/os/codepage.h"

namespace engines::sql {

bool Node::IsWord(const char* upper) const {
  if (group || token.kind != TokenKind::Word) return false;
  const std::string& t = token.text;
  // Only ASCII letters are folded, so `upper` must already be upper case: "rownum" matches
  // "ROWNUM", but a lower-case argument never matches anything.
  size_t n = std::char_traits<char>::length(upper);
  if (t.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = t[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

namespace {

// Builds the level starting at tokens[i] up to its closing ")" (consumed) or the end.
Nodes BuildLevel(const std::vector<Token>& tokens, size_t& i, bool nested, bool& closed) {
  Nodes out;
  // The top level counts as closed, and a nested level stays open until its ")" arrives, so "(a,
  // b" yields a group with closed false.
  closed = !nested;
  while (i < tokens.size()) {
    const Token& t = tokens[i++];
    if (t.kind == TokenKind::Symbol && t.text == "(") {
      Node g;
      g.token = t;
      g.group = true;
      g.kids = BuildLevel(tokens, i, true, g.closed);
      out.push_back(std::move(g));
    } else if (nested && t.kind == TokenKind::Symbol && t.text == ")") {
      closed = true;
      return out;
    } else {
      out.push_back(Node{t, false, {}, true});
    }
  }
  return out;
}

void AppendPiece(std::string& out, const std::string& piece) {
  if (piece.empty()) return;
  // A blank goes in only where two word characters would meet: "END" then "AS" gives "END AS", but
  // "COUNT" then "(" gives "COUNT(".
  if (!out.empty() && IsWordChar(out.back()) && IsWordChar(piece.front())) out += ' ';
  out += piece;
}

}  // namespace

Nodes BuildTree(const std::vector<Token>& tokens) {
  size_t i = 0;
  bool closed = true;
  Nodes out = BuildLevel(tokens, i, false, closed);
  return out;
}

void RenderTo(const Nodes& nodes, const Target& target, std::string& out) {
  for (const Node& n : nodes) {
    if (n.group) {
      AppendPiece(out, "(");
      RenderTo(n.kids, target, out);
      if (n.closed) out += ')';
    } else if (n.token.kind == TokenKind::Marker) {
      switch (target.markers) {
        // markerIndex counts from zero in the original text, so the third marker renders as "?3"
        // or "$3" wherever a rewrite moved it.
        case MarkerStyle::QuestionNumbered: AppendPiece(out, "?" + std::to_string(n.token.markerIndex + 1)); break;
        case MarkerStyle::DollarNumbered: AppendPiece(out, "$" + std::to_string(n.token.markerIndex + 1)); break;
        case MarkerStyle::Question: AppendPiece(out, "?"); break;
      }
    } else {
      AppendPiece(out, n.token.text);
    }
  }
}

std::string Render(const Nodes& nodes, const Target& target) {
  std::string out;
  RenderTo(nodes, target, out);
  return out;
}

Node WordNode(std::string text) { return Node{Token{TokenKind::Word, std::move(text), {}, -1}, false, {}, true}; }
Node SymbolNode(std::string text) { return Node{Token{TokenKind::Symbol, std::move(text), {}, -1}, false, {}, true}; }
Node SpaceNode() { return Node{Token{TokenKind::Space, " ", {}, -1}, false, {}, true}; }
Node GroupNode(Nodes kids) {
  Node g = SymbolNode("(");
  g.group = true;
  g.kids = std::move(kids);
  return g;
}

Nodes Snippet(const std::string& sql) { return BuildTree(Tokenize(sql)); }

std::vector<size_t> SignificantIndexes(const Nodes& nodes) {
  std::vector<size_t> out;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].Significant()) out.push_back(i);
  return out;
}

Nodes Trimmed(const Nodes& nodes) {
  size_t b = 0, e = nodes.size();
  while (b < e && !nodes[b].Significant()) ++b;
  while (e > b && !nodes[e - 1].Significant()) --e;
  return Nodes(nodes.begin() + long(b), nodes.begin() + long(e));
}

Nodes Unwrapped(const Nodes& nodes) {
  Nodes t = Trimmed(nodes);
  while (t.size() == 1 && t[0].group && t[0].closed) t = Trimmed(t[0].kids);
  return t;
}

void AppendWithSpace(Nodes& out, const Nodes& part) {
  if (part.empty()) return;
  if (!out.empty()) out.push_back(SpaceNode());
  out.insert(out.end(), part.begin(), part.end());
}

}  // namespace engines::sql
