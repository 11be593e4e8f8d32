// Filter expressions of datasets: comparisons of fields and literals joined with AND, OR, NOT and
// parentheses, e.g. "CDLOJA = '01' AND (NRSEQ >= 2 OR DSENDPORTA IS NULL)".
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/variant.h"

namespace vcl {

class FilterExpression {
 public:
  // Raises EDatabaseError with the position of a syntax error.
  explicit FilterExpression(const std::string& text);
  ~FilterExpression();
  FilterExpression(FilterExpression&&) noexcept;
  FilterExpression& operator=(FilterExpression&&) noexcept;

  // True when the expression holds; `field` gives the value of a field name (and raises for unknown
  // names). An empty expression holds for every record.
  bool Matches(const std::function<Variant(const std::string& name)>& field) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
};

// Orders two values: null first, numbers by value, text by bytes; -1, 0 or 1.
int CompareValues(const Variant& a, const Variant& b);

}  // namespace vcl
