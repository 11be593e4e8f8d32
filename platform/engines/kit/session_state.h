// Session settings a kit keeps for its connection instead of sending them to the engine.
#pragma once
#include <string>

namespace engines {

struct SessionState {
  std::string nlsDateFormat;  // ALTER SESSION SET NLS_DATE_FORMAT
  std::string nlsSort;        // ALTER SESSION SET NLS_SORT
  int rowCount = 0;           // SET ROWCOUNT n: row limit of the selects that follow; 0 = none
  void Reset() { *this = SessionState{}; }
  bool operator==(const SessionState&) const = default;
};

}  // namespace engines
