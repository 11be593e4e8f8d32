// The entries of the execution trace's monitor and error logs, as text (Windows-1252, CR LF line
// ends), and the names of those logs. Pure functions: the trace object decides what to write where.
#pragma once
#include <string>

#include "platform/os/clock.h"

namespace frame::trace {

// Who ran the statement: the call's identity fields and where it ran.
struct CallFacts {
  std::string host, application, operatorCode;  // as received, blanks kept
  std::string dataModule, method;
};

enum class ComponentKind { Query, Command, StoredProc, Other };

// Kits.
std::string KitConnectEntry(const os::LocalTime& at, const std::string& connection, const std::string& text,
                            const std::string& dataModule);
std::string KitTransactionEntry(const os::LocalTime& at, const std::string& connection, const std::string& text,
                                const std::string& dataModule);
std::string KitExecuteEntry(const os::LocalTime& at, const CallFacts& call, const std::string& ownerName,
                            const std::string& text);
// The recap of the statement the error belongs to (without a time line); `component` is the name the
// recap shows. `details` follow the "Componente" line: for a kit query or command an empty line, its SQL
// and parameters; for a stored procedure its "PROCEDURE" line; nothing otherwise.
std::string KitErrorRecap(const CallFacts& call, const std::string& component, const std::string& details);
std::string KitErrorBlock(const os::LocalTime& at, const std::string& text);
// The details of a component other than the last one executed, by its kind.
std::string KitComponentDetails(ComponentKind kind, const std::string& sql, const std::string& paramsListing,
                                const std::string& procedureName);

// ADO.
std::string AdoConnectionEntry(const os::LocalTime& at, bool selected, bool isError, const std::string& text,
                               const std::string& dataModule);
// `lastKind`/`lastText`: the remembered last statement (lastKind Other and empty text when none).
std::string AdoStatementEntry(const os::LocalTime& at, const CallFacts& call, bool isError, bool selected,
                              ComponentKind senderKind, const std::string& text, bool haveLast,
                              ComponentKind lastKind, const std::string& lastText);

// Log names inside the log folder.
std::string MonitorLogName(const std::string& library, int level, const CallFacts& call, const os::LocalTime& day);
std::string ErrorLogName(const std::string& library, const os::LocalTime& day);

// Whether an operator's statements go to the monitor log: the level is above 0 and the user list is
// empty or holds the operator code (as stored, blanks kept; letters compared with case).
bool OperatorSelected(int level, const std::string& users, const std::string& operatorCode);

}  // namespace frame::trace
