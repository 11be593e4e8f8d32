/*
 * Parses a filter text once into a tree of nodes and evaluates it against a record through a
 * callback that returns the value of a named field. The parser is recursive descent: OR binds
 * loosest, then AND, then NOT and a single comparison or IS [NOT] NULL test. On any text it cannot
 * read, it raises a database error that gives the 1-based position. CompareValues, which
 * evaluation uses, orders nulls, numbers and text against each other.
 */
#include "platform/vcl/filter.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/os/codepage.h"
#include "platform/vcl/dataset.h"

namespace vcl {

// And, Or and Compare use both children, while Not and IsNull use only left; Field and Literal
// nodes are leaves.
struct FilterExpression::Node {
  enum Kind { And, Or, Not, Compare, IsNull, Field, Literal } kind;
  std::string op;  // Compare: "=", "<>", "<", ">", "<=", ">="; IsNull: "" or "NOT"
  std::string name;  // Field
  Variant value;     // Literal
  std::unique_ptr<Node> left, right;
};

namespace {

using Node = FilterExpression::Node;

bool IsNumericKind(const Variant& v) {
  switch (v.kind()) {
    case Variant::Kind::Boolean: case Variant::Kind::Integer: case Variant::Kind::Int64:
    case Variant::Kind::Double: case Variant::Kind::Currency: case Variant::Kind::DateTime: return true;
    default: return false;
  }
}

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  // Blank text gives no tree, which Matches treats as accepting every record. Text left over after
  // a complete expression is an error.
  std::unique_ptr<Node> Parse() {
    Skip();
    if (pos_ >= s_.size()) return nullptr;
    auto node = Or();
    Skip();
    if (pos_ < s_.size()) Fail();
    return node;
  }

 private:
  [[noreturn]] void Fail() {
    throw EDatabaseError("Filtro inv\xE1lido na posi\xE7\xE3o " + std::to_string(pos_ + 1) + ": " + s_);
  }
  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Matches a keyword without regard to case and only as a whole word, so ORDER is not read as OR.
  // On a miss, pos_ stays just after the skipped blanks.
  bool Word(const char* word) {
    Skip();
    size_t n = std::char_traits<char>::length(word);
    if (s_.size() - pos_ < n || os::AsciiUpper(s_.substr(pos_, n)) != word) return false;
    if (pos_ + n < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_ + n])) || s_[pos_ + n] == '_'))
      return false;
    pos_ += n;
    return true;
  }
  std::unique_ptr<Node> Make(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r = nullptr) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }
  std::unique_ptr<Node> Or() {
    auto l = And();
    while (Word("OR")) l = Make(Node::Or, std::move(l), And());
    return l;
  }
  std::unique_ptr<Node> And() {
    auto l = Unary();
    while (Word("AND")) l = Make(Node::And, std::move(l), Unary());
    return l;
  }
  std::unique_ptr<Node> Unary() {
    // NOT applies only to the next term, so NOT a = 1 AND b = 2 means (NOT a = 1) AND b = 2.
    if (Word("NOT")) return Make(Node::Not, Unary());
    Skip();
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      auto inner = Or();
      Skip();
      if (pos_ >= s_.size() || s_[pos_] != ')') Fail();
      ++pos_;
      return inner;
    }
    // Every term must end in IS [NOT] NULL or a comparison; a bare field or literal is an error.
    auto l = Operand();
    if (Word("IS")) {
      auto n = Make(Node::IsNull, std::move(l));
      if (Word("NOT")) n->op = "NOT";
      if (!Word("NULL")) Fail();
      return n;
    }
    Skip();
    // Two-character operators are tried first, so <= is not read as < followed by =.
    static const char* const ops[] = {"<>", "<=", ">=", "=", "<", ">"};
    for (const char* op : ops) {
      std::string o = op;
      if (s_.compare(pos_, o.size(), o) == 0) {
        pos_ += o.size();
        auto n = Make(Node::Compare, std::move(l), Operand());
        n->op = o;
        return n;
      }
    }
    Fail();
  }
  std::unique_ptr<Node> Operand() {
    Skip();
    if (pos_ >= s_.size()) Fail();
    auto n = std::make_unique<Node>();
    char c = s_[pos_];
    if (c == '\'') {  // 'text' with '' for a quote
      std::string text;
      for (++pos_;; ++pos_) {
        if (pos_ >= s_.size()) Fail();
        if (s_[pos_] == '\'') {
          // A doubled quote adds one quote and the literal continues; a single quote ends it, and
          // running out of text before that is an error.
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            text += '\'';
            ++pos_;
            continue;
          }
          ++pos_;
          break;
        }
        text += s_[pos_];
      }
      n->kind = Node::Literal;
      n->value = Variant(text);
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
      size_t start = pos_++;
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
      std::string number = s_.substr(start, pos_ - start);
      char* end = nullptr;
      double d = std::strtod(number.c_str(), &end);
      if (*end) Fail();
      n->kind = Node::Literal;
      n->value = number.find('.') == std::string::npos ? Variant(int64_t(std::strtoll(number.c_str(), nullptr, 10)))
                                                      : Variant(d);
    } else if (c == '[') {
      // A bracketed name runs to the first closing bracket, so it may hold blanks and operators
      // but never a closing bracket.
      size_t close = s_.find(']', pos_);
      if (close == std::string::npos) Fail();
      n->kind = Node::Field;
      n->name = s_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
      size_t start = pos_;
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                  s_[pos_] == '.' || static_cast<unsigned char>(s_[pos_]) >= 0x80))
        ++pos_;
      n->name = s_.substr(start, pos_ - start);
      if (os::AsciiUpper(n->name) == "NULL") {
        n->kind = Node::Literal;
        n->value = Variant::NullValue();
      } else {
        n->kind = Node::Field;
      }
    } else {
      Fail();
    }
    return n;
  }

  // Refers to the caller's text, so the parser must not outlive it; FilterExpression's constructor
  // uses it only within one expression.
  const std::string& s_;
  size_t pos_ = 0;
};

using FieldFn = std::function<Variant(const std::string&)>;

Variant ValueOf(const Node& n, const FieldFn& field) {
  return n.kind == Node::Field ? field(n.name) : n.value;
}

bool Eval(const Node& n, const FieldFn& field) {
  switch (n.kind) {
    case Node::And: return Eval(*n.left, field) && Eval(*n.right, field);
    case Node::Or: return Eval(*n.left, field) || Eval(*n.right, field);
    case Node::Not: return !Eval(*n.left, field);
    // True for IS NULL when the value is null, and for IS NOT NULL when it is not.
    case Node::IsNull: return ValueOf(*n.left, field).IsNull() != (n.op == "NOT");
    case Node::Compare: {
      Variant a = ValueOf(*n.left, field), b = ValueOf(*n.right, field);
      if (a.IsNull() || b.IsNull()) return false;  // comparisons with null never hold
      int c = CompareValues(a, b);
      // Each operator tests the -1, 0 or 1 from CompareValues; the final return covers >=, the
      // only operator left.
      if (n.op == "=") return c == 0;
      if (n.op == "<>") return c != 0;
      if (n.op == "<") return c < 0;
      if (n.op == ">") return c > 0;
      if (n.op == "<=") return c <= 0;
      return c >= 0;
    }
    default: return !ValueOf(n, field).IsNull();
  }
}

}  // namespace

FilterExpression::FilterExpression(const std::string& text) : root_(Parser(text).Parse()) {}
FilterExpression::~FilterExpression() = default;
FilterExpression::FilterExpression(FilterExpression&&) noexcept = default;
FilterExpression& FilterExpression::operator=(FilterExpression&&) noexcept = default;

bool FilterExpression::Matches(const FieldFn& field) const { return !root_ || Eval(*root_, field); }

// Nulls equal each other and sort before everything else. Two numeric kinds compare as Int64 when
// neither is Double, DateTime or Currency, and as doubles otherwise.
int CompareValues(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  if (IsNumericKind(a) && IsNumericKind(b)) {
    if (a.kind() != Variant::Kind::Double && b.kind() != Variant::Kind::Double &&
        a.kind() != Variant::Kind::DateTime && b.kind() != Variant::Kind::DateTime &&
        a.kind() != Variant::Kind::Currency && b.kind() != Variant::Kind::Currency) {
      int64_t x = a.AsInt64(), y = b.AsInt64();
      return x < y ? -1 : x > y;
    }
    double x = a.AsDouble(), y = b.AsDouble();
    return x < y ? -1 : x > y;
  }
  // Integer 10 against the string 9 reads the text as a number and gives 1, while the strings 10
  // and 9 compare as text and give -1. Text that raises on conversion falls through to the text
  // comparison.
  if (IsNumericKind(a) != IsNumericKind(b)) {  // a number against text: compare as numbers when it reads as one
    try {
      double x = a.AsDouble(), y = b.AsDouble();
      return x < y ? -1 : x > y;
    } catch (const Exception&) {
    }
  }
  // The comparison goes byte by byte, so letter case and accented letters order by their byte
  // values.
  int c = a.AsString().compare(b.AsString());
  return c < 0 ? -1 : c > 0;
}

}  // namespace vcl
