// Adapting the statement texts of the kits' dialects to the engine that runs them. Each text is
// tokenized (sql/tokenizer.h) and only the constructs below are rewritten; everything else reaches the
// engine unchanged, so the engine's own error answers what no rule knows.
//
// Oracle: (+) outer joins -> LEFT JOIN, ROWNUM = 1 / ROWNUM <= n / ROWNUM < n -> LIMIT, DECODE -> CASE,
// NVL -> COALESCE, SYSDATE, V$SESSION (SID, AUDSID), USERENV('SESSIONID'), FROM DUAL; the statements
// ALTER SESSION SET NLS_DATE_FORMAT | NLS_SORT = '...', COMMIT and ROLLBACK are handled by the kit.
// SQL Server: SET ROWCOUNT n (kit state: a row limit for the selects that follow), @@SPID, GETDATE(),
// ISNULL -> COALESCE, [bracketed] names.
// Both: :NAME markers -> the engine's positional markers; marker i of the text is parameter i.
#pragma once
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engines/driver/driver.h"
#include "platform/engines/sql/column_names.h"

namespace engines::sql {

enum class Dialect { Oracle, SqlServer };

// What the target engine writes for the session id, the current date-time and parameter markers.
struct Target {
  MarkerStyle markers = MarkerStyle::QuestionNumbered;
  std::string sessionIdSql;  // e.g. "pg_backend_pid()"
  std::string nowSql;        // e.g. "LOCALTIMESTAMP(0)"
  bool operator==(const Target&) const = default;
};

enum class Action {
  Run,         // send `sql` to the engine
  Nothing,     // a statement the kit handles alone (SET ROWCOUNT without a following statement)
  SetSession,  // ALTER SESSION SET <setting> = '<value>': kit session state, nothing sent
  Commit,      // COMMIT [WORK]
  Rollback,    // ROLLBACK [WORK]
};

struct Plan {
  Action action = Action::Run;
  std::string sql;                // engine text (Action::Run)
  int markerCount = 0;            // :NAME markers of the original text, in order
  // For each marker of `sql`, in the order it stands there, the index of the original marker it
  // binds. A rewrite may move a condition (an outer join into its ON clause), so with unnumbered
  // "?" markers the values are bound in this order.
  std::vector<int> markerOrder;
  bool returnsRows = false;       // a SELECT (or WITH ... SELECT)
  std::optional<int> rowCount;    // SET ROWCOUNT n seen before the statement (0 = no limit)
  std::string setting, value;     // Action::SetSession, setting upper-cased ("NLS_DATE_FORMAT")
  NameSpellings spellings;        // a statement returning rows: how it spells its names
};

Plan Adapt(Dialect dialect, const std::string& text, const Target& target);

// Names of the :NAME markers of a text in order of appearance, one per marker (a name used twice
// appears twice). Strings, quoted names, comments, "::" casts and ":=" are not markers.
std::vector<std::string> MarkerNames(const std::string& text);

// The text with every :NAME marker replaced by "?" and nothing else changed.
std::string QuestionMarkers(const std::string& text);

// Adapted plans by statement text, so a repeated statement is adapted once. Small and per connection:
// when full, or asked for another dialect or target, it starts over.
class PlanCache {
 public:
  explicit PlanCache(size_t capacity = 128) : capacity_(capacity) {}
  const Plan& Get(Dialect dialect, const std::string& text, const Target& target);
  void Clear() { plans_.clear(); }
  size_t Size() const { return plans_.size(); }

 private:
  size_t capacity_;
  std::unordered_map<std::string, Plan> plans_;
  Dialect dialect_ = Dialect::Oracle;
  Target target_;
};

}  // namespace engines::sql
