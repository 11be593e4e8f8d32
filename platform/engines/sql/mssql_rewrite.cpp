// SQL Server constructs rewritten for SQLite and PostgreSQL.
#include "platform/engines/sql/rewrite.h"

namespace engines::sql {

// Edits each level's node list in place, recursing into every group it meets.
void RewriteSqlServer(Nodes& nodes, const Target& target) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    Node& n = nodes[i];
    if (n.group) {
      RewriteSqlServer(n.kids, target);
      continue;
    }
    if (n.token.kind == TokenKind::QuotedName && n.token.text.front() == '[') {
      // [name] becomes "name" with any inner double quote doubled; for an unclosed [name only the
      // bracket is dropped.
      std::string inner = n.token.text.substr(1, n.token.text.size() - (n.token.text.back() == ']' ? 2 : 1));
      std::string quoted = "\"";
      for (char c : inner) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      n.token.text = quoted + "\"";
      continue;
    }
    if (n.token.kind != TokenKind::Word) continue;
    size_t j = i + 1;
    while (j < nodes.size() && !nodes[j].Significant()) ++j;
    // A group that follows, after spaces and comments, makes the word a call, as in GETDATE ().
    bool call = j < nodes.size() && nodes[j].group;
    if (n.IsWord("@@SPID")) {
      Nodes sid = Snippet(target.sessionIdSql);
      nodes.erase(nodes.begin() + long(i));
      nodes.insert(nodes.begin() + long(i), sid.begin(), sid.end());
      // i moves to the last inserted node, so the loop resumes after the snippet.
      i += sid.size() - 1;
    } else if (n.IsWord("GETDATE") && call && SignificantIndexes(nodes[j].kids).empty()) {
      Nodes now = Snippet(target.nowSql);
      nodes.erase(nodes.begin() + long(i), nodes.begin() + long(j) + 1);
      nodes.insert(nodes.begin() + long(i), now.begin(), now.end());
      i += now.size() - 1;
    } else if (n.IsWord("ISNULL") && call) {
      // ISNULL(a, b) keeps its arguments; only the name changes.
      n.token.text = "COALESCE";
    }
  }
}

}  // namespace engines::sql
