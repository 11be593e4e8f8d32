// Oracle constructs rewritten for SQLite and PostgreSQL. A query block whose shape a rule does not
// know (OR between join conditions, a ROWNUM test beside ORDER BY, ...) keeps that construct as it
// was, so the engine's own error says what failed.
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>

#include "platform/engines/sql/rewrite.h"
#include "platform/os/codepage.h"

namespace engines::sql {
namespace {

std::string Upper(const std::string& s) { return os::AsciiUpper(s); }

// Index of the next significant node after i, or nodes.size().
size_t NextSig(const Nodes& nodes, size_t i) {
  for (size_t j = i + 1; j < nodes.size(); ++j)
    if (nodes[j].Significant()) return j;
  return nodes.size();
}

std::optional<size_t> PrevSig(const Nodes& nodes, size_t i) {
  while (i > 0) {
    --i;
    if (nodes[i].Significant()) return i;
  }
  return std::nullopt;
}

// DECODE(e, s1, r1, ..., [default]) as a CASE expression; a NULL search value compares with IS NULL.
Nodes DecodeToCase(const Node& args) {
  std::vector<Nodes> parts = SplitAt(args.kids, [](const Node& n) { return n.IsSymbol(","); });
  for (Nodes& p : parts) p = Trimmed(p);
  Nodes out;
  if (parts.size() < 3) return out;
  bool searched = false;
  for (size_t k = 1; k + 1 < parts.size(); k += 2)
    if (parts[k].size() == 1 && parts[k][0].IsWord("NULL")) searched = true;
  out.push_back(WordNode("CASE"));
  if (!searched) AppendWithSpace(out, parts[0]);
  size_t k = 1;
  for (; k + 1 < parts.size(); k += 2) {
    AppendWithSpace(out, {WordNode("WHEN")});
    if (searched) {
      AppendWithSpace(out, parts[0]);
      if (parts[k].size() == 1 && parts[k][0].IsWord("NULL")) {
        AppendWithSpace(out, Snippet("IS NULL"));
      } else {
        AppendWithSpace(out, {SymbolNode("=")});
        AppendWithSpace(out, parts[k]);
      }
    } else {
      AppendWithSpace(out, parts[k]);
    }
    AppendWithSpace(out, {WordNode("THEN")});
    AppendWithSpace(out, parts[k + 1]);
  }
  if (k < parts.size()) {
    AppendWithSpace(out, {WordNode("ELSE")});
    AppendWithSpace(out, parts[k]);
  }
  AppendWithSpace(out, {WordNode("END")});
  return out;
}

bool IsTailKeyword(const Node& n) {
  static const char* const words[] = {"GROUP", "HAVING", "ORDER", "UNION", "INTERSECT", "MINUS",
                                      "EXCEPT", "CONNECT", "START", "FOR"};
  for (const char* w : words)
    if (n.IsWord(w)) return true;
  return n.IsSymbol(";");
}

struct FromItem {
  Nodes nodes;
  std::string alias;  // upper-cased alias, or the table name's last part
  bool isVSession = false, isDual = false;
};

// True when the significant nodes after a one-part table name are nothing, "alias" or "AS alias".
bool IsPlainAliasTail(const Nodes& nodes, const std::vector<size_t>& sig) {
  auto isName = [&](size_t k) {
    const Node& n = nodes[sig[k]];
    return !n.group && (n.token.kind == TokenKind::Word || n.token.kind == TokenKind::QuotedName);
  };
  if (sig.size() == 1) return true;
  if (sig.size() == 2) return isName(1);
  return sig.size() == 3 && nodes[sig[1]].IsWord("AS") && isName(2);
}

// "name", "schema.name", "name alias", "name AS alias", "(subquery) alias".
FromItem ReadFromItem(const Nodes& item) {
  FromItem f;
  f.nodes = Trimmed(item);
  std::vector<size_t> sig = SignificantIndexes(f.nodes);
  if (sig.empty()) return f;
  const Node& first = f.nodes[sig[0]];
  size_t nameEnd = 1;  // significant nodes making up the name
  while (nameEnd + 1 < sig.size() && f.nodes[sig[nameEnd]].IsSymbol(".")) nameEnd += 2;
  const Node& last = f.nodes[sig[nameEnd - 1]];
  std::string tableName = last.group ? "" : Upper(last.token.text);
  if (sig.size() > nameEnd) {
    const Node& a = f.nodes[sig.back()];
    if (!a.group) f.alias = Upper(a.token.text);
  } else {
    f.alias = tableName;
  }
  if (nameEnd == 1 && !first.group) {
    f.isVSession = tableName == "V$SESSION";
    // DUAL is dropped from the FROM clause, so only a bare "DUAL [AS] alias" counts: anything else
    // after it (a marker, an expression) would go with it.
    f.isDual = tableName == "DUAL" && IsPlainAliasTail(f.nodes, sig);
  }
  return f;
}

// The alias qualifying the column just before position k ("L.COL(+)" -> "L"), or empty.
std::string QualifierBefore(const Nodes& nodes, size_t k) {
  auto col = PrevSig(nodes, k);
  if (!col) return {};
  auto dot = PrevSig(nodes, *col);
  if (!dot || !nodes[*dot].IsSymbol(".")) return {};
  auto alias = PrevSig(nodes, *dot);
  if (!alias || nodes[*alias].group) return {};
  return Upper(nodes[*alias].token.text);
}

// Aliases that qualify columns anywhere in the nodes ("X." prefixes).
void CollectQualifiers(const Nodes& nodes, std::set<std::string>& out) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].group) {
      CollectQualifiers(nodes[i].kids, out);
      continue;
    }
    size_t j = NextSig(nodes, i);
    if (nodes[i].Significant() && j < nodes.size() && nodes[j].IsSymbol(".") && !nodes[i].IsSymbol("."))
      out.insert(Upper(nodes[i].token.text));
  }
}

// ROWNUM = n, ROWNUM <= n, ROWNUM < n (or mirrored) as a row limit.
std::optional<int64_t> RowLimitOf(const Nodes& conjunct) {
  Nodes u = Unwrapped(conjunct);
  std::vector<size_t> sig = SignificantIndexes(u);
  if (sig.size() != 3) return std::nullopt;
  const Node *a = &u[sig[0]], *op = &u[sig[1]], *b = &u[sig[2]];
  std::string o = op->group ? "" : op->token.text;
  if (b->IsWord("ROWNUM")) {  // mirrored: n >= ROWNUM
    std::swap(a, b);
    if (o == ">=") o = "<=";
    else if (o == ">") o = "<";
    else if (o != "=") return std::nullopt;
  }
  if (!a->IsWord("ROWNUM") || b->group || b->token.kind != TokenKind::Number) return std::nullopt;
  if (b->token.text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // A limit past 64 bits is left as written: the engine answers it.
  int64_t n = 0;
  const std::string& digits = b->token.text;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ec != std::errc()) return std::nullopt;
  if (o == "=") return n == 1 ? 1 : 0;
  if (o == "<=") return std::max<int64_t>(n, 0);
  if (o == "<") return std::max<int64_t>(n - 1, 0);
  return std::nullopt;
}

bool MentionsWord(const Nodes& nodes, const char* upper) {
  for (const Node& n : nodes)
    if (n.IsWord(upper) || (n.group && MentionsWord(n.kids, upper))) return true;
  return false;
}

Nodes VSessionTable(const Target& target) {
  return {GroupNode(Snippet("SELECT " + target.sessionIdSql + " AS SID, " + target.sessionIdSql + " AS AUDSID"))};
}

// One query block: SELECT at nodes[s]. Rewrites FROM/WHERE in place.
void RewriteSelect(Nodes& nodes, size_t s, const Target& target) {
  size_t f = nodes.size(), w = nodes.size(), t = nodes.size();
  for (size_t i = s + 1; i < nodes.size(); ++i) {
    if (f == nodes.size()) {
      if (nodes[i].IsWord("FROM")) f = i;
    } else if (w == nodes.size() && nodes[i].IsWord("WHERE")) {
      w = i;
    } else if (IsTailKeyword(nodes[i])) {
      t = i;
      break;
    }
  }
  if (f == nodes.size()) return;
  size_t fromEnd = std::min(w, t);
  std::vector<FromItem> items;
  for (Nodes& part : SplitAt(Nodes(nodes.begin() + long(f) + 1, nodes.begin() + long(fromEnd)),
                             [](const Node& n) { return n.IsSymbol(","); }))
    items.push_back(ReadFromItem(part));

  // WHERE conjuncts; an OR at the top level leaves the clause as it is.
  std::vector<Nodes> conjuncts;
  bool plainConjunction = true;
  if (w < nodes.size()) {
    Nodes where(nodes.begin() + long(w) + 1, nodes.begin() + long(t));
    bool between = false;
    conjuncts.emplace_back();
    for (const Node& n : where) {
      if (n.IsWord("OR")) plainConjunction = false;
      if (n.IsWord("BETWEEN")) between = true;
      if (n.IsWord("AND") && !between) {
        conjuncts.emplace_back();
        continue;
      }
      if (n.IsWord("AND")) between = false;
      conjuncts.back().push_back(n);
    }
  }

  // ROWNUM limits: only where the block has nothing after WHERE that the limit would come after.
  std::optional<int64_t> limit;
  bool tailAllowsLimit = t == nodes.size() || nodes[t].IsSymbol(";");
  std::vector<bool> dropped(conjuncts.size(), false);
  if (plainConjunction && tailAllowsLimit) {
    for (size_t k = 0; k < conjuncts.size(); ++k) {
      if (!MentionsWord(conjuncts[k], "ROWNUM")) continue;
      auto l = RowLimitOf(conjuncts[k]);
      if (!l) continue;
      limit = limit ? std::min(*limit, *l) : *l;
      dropped[k] = true;
    }
  }

  // (+) conditions, grouped by the table they make optional.
  std::map<std::string, std::vector<Nodes>> outer;
  std::vector<std::string> outerOrder;
  bool outerOk = plainConjunction;
  for (size_t k = 0; k < conjuncts.size() && outerOk; ++k) {
    Nodes u = Unwrapped(conjuncts[k]);
    std::set<std::string> marked;
    Nodes cleaned;
    for (size_t i = 0; i < u.size(); ++i) {
      if (!u[i].group && IsOuterJoinMark(u[i].token)) {
        std::string q = QualifierBefore(u, i);
        if (q.empty()) outerOk = false;
        marked.insert(q);
      } else {
        cleaned.push_back(u[i]);
      }
    }
    if (marked.empty()) continue;
    if (marked.size() != 1) {
      outerOk = false;
      break;
    }
    const std::string& alias = *marked.begin();
    if (!outer.count(alias)) outerOrder.push_back(alias);
    outer[alias].push_back(cleaned);
    dropped[k] = true;
  }
  if (!outerOk) {  // keep every (+) condition where it is
    outer.clear();
    outerOrder.clear();
    for (size_t k = 0; k < conjuncts.size(); ++k)
      if (dropped[k] && !RowLimitOf(conjuncts[k])) dropped[k] = false;
  }

  bool hasVSession = std::any_of(items.begin(), items.end(), [](const FromItem& i) { return i.isVSession; });
  bool onlyDual = items.size() == 1 && items[0].isDual;
  if (!limit && outer.empty() && !hasVSession && !onlyDual) return;

  for (FromItem& item : items) {
    if (!item.isVSession) continue;
    std::vector<size_t> sig = SignificantIndexes(item.nodes);
    Nodes replaced = VSessionTable(target);
    if (sig.size() == 1) {
      replaced.push_back(SpaceNode());
      replaced.push_back(WordNode("V$SESSION"));
    } else {
      replaced.insert(replaced.end(), item.nodes.begin() + long(sig[0]) + 1, item.nodes.end());
    }
    item.nodes = replaced;
  }

  // The FROM clause: tables kept in order; with outer joins, joined explicitly so that each ON
  // clause sees the tables before it.
  Nodes from;
  if (!onlyDual) {
    from.push_back(WordNode("FROM"));
    if (outer.empty()) {
      for (size_t i = 0; i < items.size(); ++i) {
        if (i) from.push_back(SymbolNode(","));
        AppendWithSpace(from, items[i].nodes);
      }
    } else {
      // Each optional alias must name exactly one table: with none its conditions (and their markers)
      // would be dropped, with two they would be joined twice.
      for (const auto& entry : outer)
        if (std::count_if(items.begin(), items.end(), [&](const FromItem& i) { return i.alias == entry.first; }) != 1)
          return;
      std::set<std::string> placed;
      std::vector<const FromItem*> optional;
      bool first = true;
      for (const FromItem& item : items) {
        if (outer.count(item.alias)) {
          optional.push_back(&item);
          continue;
        }
        if (!first) AppendWithSpace(from, {WordNode("JOIN")});
        AppendWithSpace(from, item.nodes);
        if (!first) AppendWithSpace(from, Snippet("ON 1 = 1"));
        first = false;
        placed.insert(item.alias);
      }
      if (first) return;  // every table is optional: nothing to join them to
      while (!optional.empty()) {
        auto ready = std::find_if(optional.begin(), optional.end(), [&](const FromItem* item) {
          std::set<std::string> refs;
          for (const Nodes& c : outer[item->alias]) CollectQualifiers(c, refs);
          refs.erase(item->alias);
          return std::all_of(refs.begin(), refs.end(), [&](const std::string& r) { return placed.count(r) > 0; });
        });
        if (ready == optional.end()) return;  // optional tables that depend on each other
        const FromItem* item = *ready;
        optional.erase(ready);
        AppendWithSpace(from, Snippet("LEFT JOIN"));
        AppendWithSpace(from, item->nodes);
        AppendWithSpace(from, {WordNode("ON")});
        Nodes on;
        for (const Nodes& c : outer[item->alias]) {
          if (!on.empty()) AppendWithSpace(on, {WordNode("AND")});
          AppendWithSpace(on, Trimmed(c));
        }
        from.push_back(SpaceNode());
        from.push_back(GroupNode(on));
        placed.insert(item->alias);
      }
    }
  }

  Nodes where;
  for (size_t k = 0; k < conjuncts.size(); ++k) {
    if (dropped[k]) continue;
    AppendWithSpace(where, {WordNode(where.empty() ? "WHERE" : "AND")});
    AppendWithSpace(where, Trimmed(conjuncts[k]));
  }

  Nodes out = Trimmed(Nodes(nodes.begin(), nodes.begin() + long(f)));
  if (!nodes.empty() && !nodes.front().Significant()) out.insert(out.begin(), nodes.front());
  AppendWithSpace(out, from);
  AppendWithSpace(out, where);
  if (limit) AppendWithSpace(out, Snippet("LIMIT " + std::to_string(*limit)));
  if (t < nodes.size()) {
    if (!nodes[t].IsSymbol(";")) out.push_back(SpaceNode());
    out.insert(out.end(), nodes.begin() + long(t), nodes.end());
  } else if (!nodes.empty() && !nodes.back().Significant() && !out.empty()) {
    out.push_back(nodes.back());  // the text's trailing line end or blank
  }
  nodes = std::move(out);
}

}  // namespace

void RewriteOracle(Nodes& nodes, const Target& target) {
  for (Node& n : nodes)
    if (n.group) RewriteOracle(n.kids, target);
  for (size_t i = 0; i < nodes.size(); ++i) {
    Node& n = nodes[i];
    if (n.group || n.token.kind != TokenKind::Word) continue;
    size_t j = NextSig(nodes, i);
    bool call = j < nodes.size() && nodes[j].group;
    auto prev = PrevSig(nodes, i);
    bool qualified = prev && nodes[*prev].IsSymbol(".");
    if (qualified) continue;
    if (n.IsWord("NVL") && call) {
      n.token.text = "COALESCE";
    } else if (n.IsWord("DECODE") && call) {
      Nodes replacement = DecodeToCase(nodes[j]);
      if (replacement.empty()) continue;
      nodes.erase(nodes.begin() + long(i), nodes.begin() + long(j) + 1);
      nodes.insert(nodes.begin() + long(i), replacement.begin(), replacement.end());
      i += replacement.size() - 1;
    } else if (n.IsWord("SYSDATE") && !call) {
      Nodes now = Snippet(target.nowSql);
      nodes.erase(nodes.begin() + long(i));
      nodes.insert(nodes.begin() + long(i), now.begin(), now.end());
      i += now.size() - 1;
    } else if (n.IsWord("USERENV") && call) {
      Nodes arg = Trimmed(nodes[j].kids);
      if (arg.size() != 1 || arg[0].token.kind != TokenKind::String || Upper(arg[0].token.text) != "'SESSIONID'")
        continue;
      Nodes sid = Snippet(target.sessionIdSql);
      nodes.erase(nodes.begin() + long(i), nodes.begin() + long(j) + 1);
      nodes.insert(nodes.begin() + long(i), sid.begin(), sid.end());
      i += sid.size() - 1;
    }
  }
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].IsWord("SELECT")) {
      RewriteSelect(nodes, i, target);
      break;
    }
}

}  // namespace engines::sql
