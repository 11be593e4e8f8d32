/*
 * Builds the text of the monitor and error log entries for kit and ADO components, the names of
 * those logs, and the test of whether an operator is traced. Each entry function stacks rule
 * lines, a time-of-day stamp and labelled fields, mostly through Lines, which ends every element
 * with CR LF. Host, application and operator, plus the module-and-method pair, pass through Field
 * so that each stays on one line. Log name parts go through NamePart instead. Nothing is shared
 * between calls.
 */
#include "frame/trace_entries.h"

#include "platform/os/codepage.h"
#include "platform/os/logtext.h"

namespace frame::trace {
namespace {

// Each rule is 90 characters wide: "=" frames connection and transaction headers, "-" starts
// statement entries and recaps, and "*" frames error blocks.
const std::string kRuleEq(90, '='), kRuleDash(90, '-'), kRuleStar(90, '*');
const std::string kCrLf = "\r\n";

// Entries carry only the time of day, because the day is already part of every log's name (see
// MonitorLogName and ErrorLogName).
std::string Time(const os::LocalTime& at) { return os::FormatTime(at, "hh:nn:ss"); }

// Joins lines, each followed by CR LF.
std::string Lines(std::initializer_list<std::string> lines) {
  // Every element gets its own CR LF, so a trailing "" element yields a blank separator line:
  // {"a", ""} gives "a\r\n\r\n".
  std::string out;
  for (const std::string& l : lines) out += l + kCrLf;
  return out;
}

// The caller's identity fields come from the caller: each stays on its own line whatever it holds.
std::string Field(const std::string& value) { return os::EscapeControlBytes(value); }

std::string OperatorLine(const CallFacts& call, const char* label) {
  // The test trims, but the printed value does not: "  " drops the line, while " 12 " prints as
  // the label, " 12 ", CR LF.
  return os::Trim(call.operatorCode).empty() ? std::string() : label + Field(call.operatorCode) + kCrLf;
}

// The whole pair is escaped together; dataModule "rdmX" with method "Get" gives "rdmX (Get)".
std::string DataModuleWithMethod(const CallFacts& call) { return Field(call.dataModule + " (" + call.method + ")"); }

std::string KitCallLines(const CallFacts& call) {
  return "Equipamento Cliente: " + Field(call.host) + kCrLf + "Aplica\xE7\xE3o..........: " + Field(call.application) + kCrLf +
         OperatorLine(call, "Operador...........: ") + "DataModule.........: " + DataModuleWithMethod(call) + kCrLf;
}

// Query and Command share the "SQL" heading; for Other the statement text is written with no
// heading line.
std::string AdoLabel(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::Query:
    case ComponentKind::Command: return "SQL: " + kCrLf;
    case ComponentKind::StoredProc: return "PROCEDURE: " + kCrLf;
    default: return {};
  }
}

}  // namespace

std::string KitConnectEntry(const os::LocalTime& at, const std::string& connection, const std::string& text,
                            const std::string& dataModule) {
  return Lines({kRuleEq, "Conex\xE3o Banco de Dados: " + Time(at), kRuleEq, "Objeto de Conex\xE3o: " + connection,
                "String de Conex\xE3o: " + text, "DataModule.......: " + dataModule, ""});
}

std::string KitTransactionEntry(const os::LocalTime& at, const std::string& connection, const std::string& text,
                                const std::string& dataModule) {
  return Lines({kRuleEq, "Controle de Transa\xE7\xE3o: " + Time(at), kRuleEq, "Objeto de Conex\xE3o: " + connection,
                "Transa\xE7\xE3o........: " + text, "DataModule.......: " + dataModule, ""});
}

std::string KitExecuteEntry(const os::LocalTime& at, const CallFacts& call, const std::string& ownerName,
                            const std::string& text) {
  // The literal is split after \xED because a hex escape keeps reading hex digits, and the
  // following "c" would otherwise become part of it. The two closing CR LFs leave a blank line
  // after the statement text.
  return kRuleDash + kCrLf + "In\xED" "cio de Execu\xE7\xE3o.: " + Time(at) + kCrLf + KitCallLines(call) +
         "Componente.........: " + ownerName + kCrLf + kCrLf + text + kCrLf + kCrLf;
}

std::string KitErrorRecap(const CallFacts& call, const std::string& component, const std::string& details) {
  return kRuleDash + kCrLf + KitCallLines(call) + "Componente.........: " + component + kCrLf + details + kCrLf;
}

std::string KitComponentDetails(ComponentKind kind, const std::string& sql, const std::string& paramsListing,
                                const std::string& procedureName) {
  switch (kind) {
    case ComponentKind::Query:
    // The leading CR LF makes the empty line that the recap expects before the trimmed SQL;
    // paramsListing is appended as given, with its own line ends.
    case ComponentKind::Command: return kCrLf + os::Trim(sql) + kCrLf + paramsListing;
    case ComponentKind::StoredProc: return "PROCEDURE..........: " + procedureName + kCrLf;
    default: return {};
  }
}

std::string KitErrorBlock(const os::LocalTime& at, const std::string& text) {
  return Lines({kRuleStar, "ERRO: " + Time(at), kRuleStar, text, ""});
}

std::string AdoConnectionEntry(const os::LocalTime& at, bool selected, bool isError, const std::string& text,
                               const std::string& dataModule) {
  std::string out;
  // A selected operator gets the full header with a "=" rule; otherwise a short dashed header and
  // a fixed "SQL" line stand in for a statement.
  if (selected) {
    out = Lines({kRuleEq, "Conex\xE3o Banco de Dados: " + Time(at), "", "String de Conex\xE3o: ", "   " + text, "",
                 "DataModule: ", "   " + dataModule, ""});
  } else {
    out = Lines({"--------", Time(at), "--------", "String de Conex\xE3o: ", "   " + text, "", "DataModule: ",
                 "   " + dataModule, "", "SQL: ", "   CONEX\xC3O", ""});
  }
  // The same text is written under the connection-string heading and again under "Erro".
  if (isError) out += Lines({"Erro: ", "   " + text, ""});
  return out;
}

std::string AdoStatementEntry(const os::LocalTime& at, const CallFacts& call, bool isError, bool selected,
                              ComponentKind senderKind, const std::string& text, bool haveLast,
                              ComponentKind lastKind, const std::string& lastText) {
  std::string out = Lines({kRuleDash, "In\xED" "cio de Execu\xE7\xE3o: " + Time(at), "", "Equipamento Cliente: ",
                           "   " + Field(call.host), "", "Aplica\xE7\xE3o: ", "   " + Field(call.application), ""});
  if (!os::Trim(call.operatorCode).empty()) out += Lines({"Operador: ", "   " + Field(call.operatorCode), ""});
  out += Lines({"DataModule: ", "   " + DataModuleWithMethod(call), ""});
  // On success, the sender's own statement is shown. On error, the remembered last statement is
  // shown first, but only when the operator is not selected and one exists; the error text
  // follows.
  if (!isError) {
    out += AdoLabel(senderKind) + Lines({"   " + text, ""});
  } else {
    if (!selected && haveLast) out += AdoLabel(lastKind) + Lines({"   " + lastText, ""});
    out += Lines({"Erro: ", "   " + text, ""});
  }
  return out;
}

// A part of a log's name taken from the caller: a path separator or a control byte in it becomes "_",
// so that the name stays a name inside the log folder.
std::string NamePart(const std::string& value) {
  // The value is trimmed before characters are replaced, so "ops/1" becomes "ops_1" and the name
  // cannot reach another folder through a separator.
  std::string part = os::Trim(value);
  for (char& c : part)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return part;
}

std::string MonitorLogName(const std::string& library, int level, const CallFacts& call, const os::LocalTime& day) {
  std::string prefix;
  std::string oper = NamePart(call.operatorCode);
  // Each level adds one part in front of the previous ones. Level 4 with host "PC1", application
  // "App" and operator "7" gives "Lib_PC1_App_7_<yyyyMMdd>_Monitor.log". Level 3 with a blank
  // operator gives "Lib_App_<yyyyMMdd>_Monitor.log".
  if (level >= 2 && !oper.empty()) prefix = oper + "_";
  if (level >= 3) prefix = NamePart(call.application) + "_" + prefix;
  if (level >= 4) prefix = NamePart(call.host) + "_" + prefix;
  return library + "_" + prefix + os::FormatTime(day, "yyyyMMdd") + "_Monitor.log";
}

std::string ErrorLogName(const std::string& library, const os::LocalTime& day) {
  // There is one error log per library and day, with no caller parts, so errors from all callers
  // share it.
  return library + "_" + os::FormatTime(day, "yyyyMMdd") + "_Error.log";
}

bool OperatorSelected(int level, const std::string& users, const std::string& operatorCode) {
  if (level <= 0) return false;
  if (users.empty()) return true;
  // Matching is a substring search in the list: users "A1,B2" with code "B2" is true. An empty
  // code is never selected once a list is set.
  return !operatorCode.empty() && users.find(operatorCode) != std::string::npos;
}

}  // namespace frame::trace
