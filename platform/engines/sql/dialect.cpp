/*
 * Turns a statement text in the Oracle or SQL Server dialect into a Plan. Adapt tokenizes it and
 * first catches the statements the kit handles itself: a SET ROWCOUNT prefix, COMMIT, ROLLBACK and
 * two ALTER SESSION settings. Anything else is built into a token tree, rewritten for its dialect
 * and rendered for the target, and Adapt also records the marker order, whether rows come back and
 * the name spellings. PlanCache memoizes Adapt by text and empties itself when the dialect or
 * target changes or when it is full.
 */
#include "platform/engines/sql/dialect.h"

#include "platform/engines/sql/rewrite.h"
#include "platform/engines/sql/tree.h"
#include "platform/os/codepage.h"

namespace engines::sql {
namespace {

// Dropping spaces and comments lets keyword checks go by position; the pointers last only while
// tokens is unchanged.
std::vector<const Token*> SignificantTokens(const std::vector<Token>& tokens) {
  std::vector<const Token*> out;
  for (const Token& t : tokens)
    if (t.kind != TokenKind::Space && t.kind != TokenKind::Comment) out.push_back(&t);
  return out;
}

bool IsWord(const Token* t, const char* upper) {
  return t->kind == TokenKind::Word && os::AsciiUpper(t->text) == upper;
}

// COMMIT / ROLLBACK alone, with an optional WORK (Oracle) or TRAN/TRANSACTION (SQL Server) and ";".
bool IsTransactionEnd(const std::vector<const Token*>& sig, const char* verb) {
  if (sig.empty() || !IsWord(sig[0], verb)) return false;
  size_t i = 1;
  // COMMIT WORK; is accepted, but COMMIT TRAN name is not, because any token left over makes the
  // result false.
  if (i < sig.size() && (IsWord(sig[i], "WORK") || IsWord(sig[i], "TRAN") || IsWord(sig[i], "TRANSACTION"))) ++i;
  if (i < sig.size() && sig[i]->kind == TokenKind::Symbol && sig[i]->text == ";") ++i;
  return i == sig.size();
}

std::string Unquote(const std::string& s) {
  std::string out;
  // Strips the outer quotes and collapses doubled quotes, so 'it''s' gives it's.
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    out += s[i];
    if (s[i] == '\'' && s[i + 1] == '\'') ++i;
  }
  return out;
}

// The first significant node decides; a leading group is searched inside, so a parenthesized
// SELECT counts as returning rows.
bool ReturnsRows(const Nodes& nodes) {
  for (const Node& n : nodes) {
    if (!n.Significant()) continue;
    if (n.group) return ReturnsRows(n.kids);
    return n.IsWord("SELECT") || n.IsWord("WITH") || n.IsWord("VALUES");
  }
  return false;
}

// Depth-first, so indexes are collected in the order the markers stand in the rendered tree.
void CollectMarkerOrder(const Nodes& nodes, std::vector<int>& order) {
  for (const Node& n : nodes) {
    if (n.group) CollectMarkerOrder(n.kids, order);
    else if (n.token.kind == TokenKind::Marker) order.push_back(n.token.markerIndex);
  }
}

}  // namespace

Plan Adapt(Dialect dialect, const std::string& text, const Target& target) {
  Plan plan;
  std::vector<Token> tokens = Tokenize(text, dialect == Dialect::SqlServer);
  // markerCount counts the markers of the original text, before any rewrite.
  for (const Token& t : tokens)
    if (t.kind == TokenKind::Marker) ++plan.markerCount;
  std::vector<const Token*> sig = SignificantTokens(tokens);

  if (dialect == Dialect::SqlServer && sig.size() >= 3 && IsWord(sig[0], "SET") && IsWord(sig[1], "ROWCOUNT") &&
      sig[2]->kind == TokenKind::Number && sig[2]->text.find_first_not_of("0123456789") == std::string::npos) {
    // Only a plain digit run qualifies, and at most its first nine digits are read, which keeps
    // std::stoi within int range.
    plan.rowCount = std::stoi(sig[2]->text.substr(0, 9));
    // The statement that follows, if any, is the rest of the text.
    size_t cut = 0;
    while (&tokens[cut] != sig[2]) ++cut;
    // cut moves past the number, then past an optional ';' and any spaces.
    ++cut;
    if (cut < tokens.size() && tokens[cut].kind == TokenKind::Symbol && tokens[cut].text == ";") ++cut;
    while (cut < tokens.size() && tokens[cut].kind == TokenKind::Space) ++cut;
    tokens.erase(tokens.begin(), tokens.begin() + long(cut));
    // Erasing tokens invalidates the old pointers, so the significant list is rebuilt.
    sig = SignificantTokens(tokens);
    // SET ROWCOUNT 10 on its own gives Nothing, with rowCount 10.
    if (sig.empty()) {
      plan.action = Action::Nothing;
      return plan;
    }
  }

  // Checked after the ROWCOUNT prefix is removed, so SET ROWCOUNT 0; COMMIT gives Commit and keeps
  // rowCount.
  if (IsTransactionEnd(sig, "COMMIT")) {
    plan.action = Action::Commit;
    return plan;
  }
  if (IsTransactionEnd(sig, "ROLLBACK")) {
    plan.action = Action::Rollback;
    return plan;
  }
  // Only the exact form ALTER SESSION SET name = 'value' with an optional ';' matches; other
  // settings fall through to the engine.
  if (dialect == Dialect::Oracle && sig.size() >= 6 && IsWord(sig[0], "ALTER") && IsWord(sig[1], "SESSION") &&
      IsWord(sig[2], "SET") && sig[4]->text == "=" && sig[5]->kind == TokenKind::String &&
      (sig.size() == 6 || (sig.size() == 7 && sig[6]->text == ";"))) {
    std::string setting = os::AsciiUpper(sig[3]->text);
    if (setting == "NLS_DATE_FORMAT" || setting == "NLS_SORT") {
      plan.action = Action::SetSession;
      plan.setting = setting;
      plan.value = Unquote(sig[5]->text);
      return plan;
    }
  }

  Nodes tree = BuildTree(tokens);
  // A text cut short inside a quote or comment is no statement: rearranging it could move the open
  // quote in front of the rest, so it goes to the engine as written and the engine reports it.
  const bool cutShort = !tokens.empty() && tokens.back().unterminated;
  if (!cutShort && dialect == Dialect::Oracle) RewriteOracle(tree, target);
  if (!cutShort && dialect == Dialect::SqlServer) RewriteSqlServer(tree, target);
  plan.sql = Render(tree, target);
  CollectMarkerOrder(tree, plan.markerOrder);
  plan.returnsRows = ReturnsRows(tree);
  // Spellings come from the tokens left after the ROWCOUNT cut, before any rewrite.
  if (plan.returnsRows) plan.spellings = SpellingsOf(tokens);
  return plan;
}

std::vector<std::string> MarkerNames(const std::string& text) { return MarkerNamesIn(text); }

std::string QuestionMarkers(const std::string& text) {
  std::string out;
  // Every other token's text is copied unchanged.
  for (const Token& t : Tokenize(text)) out += t.kind == TokenKind::Marker ? std::string("?") : t.text;
  return out;
}

// The returned reference stays valid until the cache is cleared, which a later Get does for
// another dialect or target or when the cache is full.
const Plan& PlanCache::Get(Dialect dialect, const std::string& text, const Target& target) {
  if (dialect != dialect_ || !(target == target_)) {
    plans_.clear();
    dialect_ = dialect;
    target_ = target;
  }
  auto it = plans_.find(text);
  if (it != plans_.end()) return it->second;
  // A full cache drops every plan rather than evicting one.
  if (plans_.size() >= capacity_) plans_.clear();
  return plans_.emplace(text, Adapt(dialect, text, target)).first->second;
}

}  // namespace engines::sql
