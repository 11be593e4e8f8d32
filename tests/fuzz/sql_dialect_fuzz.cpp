// The SQL tokenizer and the Oracle and SQL Server adapters on any statement text.
// Input: one byte (bit 0: 0 Oracle, 1 SQL Server; bits 1-2: the target's marker style), then the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/engines/sql/dialect.h"
#include "platform/engines/sql/tokenizer.h"

using namespace engines;
using namespace engines::sql;

namespace {

void Fail(const char* what, const std::string& text, const std::string& engineText = {}) {
  std::fprintf(stderr, "%s\n--- text:\n%s\n--- engine text:\n%s\n", what, text.c_str(), engineText.c_str());
  std::abort();
}

size_t CountQuestionMarks(const std::string& text, bool brackets) {
  size_t n = 0;
  for (const Token& t : Tokenize(text, brackets))
    if (t.kind == TokenKind::Symbol && t.text == "?") ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Dialect dialect = data[0] & 1 ? Dialect::SqlServer : Dialect::Oracle;
  static const MarkerStyle kStyles[] = {MarkerStyle::QuestionNumbered, MarkerStyle::DollarNumbered,
                                        MarkerStyle::Question, MarkerStyle::Question};
  const Target target{kStyles[(data[0] >> 1) & 3], "pg_backend_pid()", "LOCALTIMESTAMP(0)"};
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // Tokens keep every byte, in either quoting mode.
  for (bool brackets : {false, true}) {
    std::string joined;
    for (const Token& t : Tokenize(text, brackets)) joined += t.text;
    if (joined != text) Fail("the tokens do not give the text back", text);
  }

  Plan plan = Adapt(dialect, text, target);
  // Every marker of the statement stands exactly once in the engine text: a rewrite that copied or
  // dropped one would bind the wrong values. With unnumbered "?" markers the text must hold one per
  // entry of the binding order.
  if (plan.action == Action::Run) {
    std::vector<int> order = plan.markerOrder;
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] != int(i)) Fail("the engine text does not bind every marker exactly once", text);
    if (order.size() != size_t(plan.markerCount))
      Fail("the engine text does not bind every marker exactly once", text);
    if (target.markers == MarkerStyle::Question && text.find('?') == std::string::npos &&
        CountQuestionMarks(plan.sql, dialect == Dialect::SqlServer) != order.size())
      Fail("the engine text holds another number of positional markers than it binds", text, plan.sql);
  }
  return 0;
}
