/*
 * Traces one late-bound call's SQL activity. TExecuteEvent borrows the data module's shared
 * TXSQLMonitor, which CallTraceMonitor makes once. The constructor installs the event as the
 * monitor's OnSQL handler and sets the trace flags, and the destructor undoes both. Trace sends
 * each event to TraceKit or TraceAdo by the connection's server type. Those either build an entry
 * for Write, or only Remember the statement so that a later error can recall it. Write sends
 * selected operators to the monitor log and everyone else to the error log.
 */
#include "frame/execution_trace.h"

#include "dataaccess/xconnection.h"
#include "dataaccess/xsqlmonitor.h"
#include "frame/auto_object.h"
#include "frame/diagnostic_settings.h"
#include "frame/module_info.h"
#include "platform/engines/ado/ado.h"
#include "platform/engines/kit/da_dataset.h"
#include "platform/engines/kit/da_error.h"
#include "platform/engines/kit/da_sql.h"
#include "platform/os/codepage.h"
#include "platform/os/diagfile.h"

namespace frame {
namespace {

using engines::TDATraceFlag;

trace::ComponentKind AdoKind(const vcl::TObject* c) {
  if (dynamic_cast<const engines::TADOStoredProc*>(c)) return trace::ComponentKind::StoredProc;
  if (dynamic_cast<const engines::TADOQuery*>(c)) return trace::ComponentKind::Query;
  if (dynamic_cast<const engines::TADOCommand*>(c)) return trace::ComponentKind::Command;
  return trace::ComponentKind::Other;
}

// Empty for a null component and for one without an owner, so a failed dynamic_cast can be passed
// straight in.
std::string OwnerName(const vcl::TComponent* c) { return c && c->Owner() ? c->Owner()->Name() : std::string(); }

}  // namespace

// Only the first type information (index 0) is read, and only when it describes an interface or
// dispatch interface; every other outcome gives an empty result.
std::string MethodNameOf(TVCLAutoObject& object, DISPID dispid) {
  uint32_t count = 0;
  ITypeInfo* info = nullptr;
  if (FAILED(object.GetTypeInfoCount(&count)) || count < 1 || FAILED(object.GetTypeInfo(0, 0, &info)) || !info)
    return {};
  TYPEATTR* attr = nullptr;
  BSTR name = nullptr;
  std::string result;
  if (SUCCEEDED(info->GetTypeAttr(&attr)) &&
      (attr->typekind == TKIND_INTERFACE || attr->typekind == TKIND_DISPATCH) &&
      SUCCEEDED(info->GetDocumentation(dispid, &name, nullptr, nullptr, nullptr)))
    result = os::WideToAnsi(BstrText(name)).substr(0, 30);
  // Every path that got this far frees what it obtained: the attribute only when GetTypeAttr gave
  // one, and the name string even when it stayed null.
  if (attr) info->ReleaseTypeAttr(attr);
  SysFreeString(name);
  info->Release();
  return result;
}

// keptState must be empty or hold what this function put there, because the static_cast trusts its
// type. make_shared records the TXSQLMonitor deleter, so releasing the untyped pointer still
// destroys the monitor.
xdb::TXSQLMonitor& CallTraceMonitor(std::shared_ptr<void>& keptState) {
  if (!keptState) keptState = std::make_shared<xdb::TXSQLMonitor>(nullptr);
  return *static_cast<xdb::TXSQLMonitor*>(keptState.get());
}

TExecuteEvent::TExecuteEvent(xdb::TXSQLMonitor& monitor, xdb::TXConnection* connection,
                             const CallerIdentity& identity, TVCLAutoObject& object, DISPID dispid)
    : connection_(connection), monitor_(&monitor), object_(&object), dispid_(dispid),
      methodKnown_(!identity.HasOperator()) {
  call_.operatorCode = identity.RemoteOper();
  call_.host = identity.RemoteHost();
  call_.application = identity.RemoteAppl();
  if (methodKnown_) call_.method = "M\xE9todo n\xE3o identificado";
  call_.dataModule = connection && connection->Owner() ? connection->Owner()->Name() : std::string();
  const DiagnosticSettings& settings = Diagnostics();
  selected_ = trace::OperatorSelected(settings.monitorLevel, settings.monitorUsers, call_.operatorCode);
  // The handler captures this, which is why the destructor must clear OnSQL before the event
  // object goes away.
  monitor.OnSQL = [this](vcl::TObject* sender, const std::string& text, TDATraceFlag flag) {
    Trace(sender, text, flag);
  };
  // Bound again on every call, as a new monitor would be: the connection may have changed engine,
  // and connecting may have taken back the ADO notifications.
  if (monitor.Connection() != connection) monitor.SetConnection(connection);
  else monitor.BindInnerComponent();
  // For a caller who is not selected, only errors and executed statements are raised: the two
  // kinds the handlers still use, for the error log and for Remember.
  if (engines::TCustomDASQLMonitor* kit = monitor.Monitor())
    kit->TraceFlags = selected_ ? engines::kDefaultTraceFlags
                                : engines::TraceBit(engines::tfError) | engines::TraceBit(engines::tfQExecute);
}

// Leaves the shared monitor silent between calls, with no handler pointing at this object and no
// trace flags set.
TExecuteEvent::~TExecuteEvent() {
  monitor_->OnSQL = nullptr;
  if (engines::TCustomDASQLMonitor* kit = monitor_->Monitor()) kit->TraceFlags = 0;
}

// The lookup runs at most once, so a call whose entries never need the facts pays for no
// type-information query.
const trace::CallFacts& TExecuteEvent::Facts() {
  if (!methodKnown_) {
    methodKnown_ = true;
    call_.method = MethodNameOf(*object_, dispid_);
  }
  return call_;
}

void TExecuteEvent::Trace(vcl::TObject* sender, const std::string& text, TDATraceFlag flag) {
  try {
    if (!sender || !connection_) return;
    if (xdb::IsKitType(connection_->ServerType())) TraceKit(sender, text, flag, selected_);
    else TraceAdo(sender, text, flag, selected_);
  } catch (...) {
    // The trace never disturbs the statement that raised the event.
  }
}

void TExecuteEvent::TraceKit(vcl::TObject* sender, const std::string& text, TDATraceFlag flag, bool selected) {
  // A caller who is not selected writes only errors. Their executed statements are still
  // remembered, so an error raised later can recall them.
  if (!selected && flag != engines::tfError) {
    if (flag == engines::tfQExecute) Remember(sender, text);
    return;
  }
  os::LocalTime now = os::Now();
  std::string entry;
  switch (flag) {
    case engines::tfConnect: entry = trace::KitConnectEntry(now, connection_->Name(), text, call_.dataModule); break;
    case engines::tfTransact:
      entry = trace::KitTransactionEntry(now, connection_->Name(), text, call_.dataModule);
      break;
    case engines::tfQExecute:
      entry = trace::KitExecuteEntry(now, Facts(), OwnerName(dynamic_cast<vcl::TComponent*>(sender)), text);
      Remember(sender, text);
      break;
    case engines::tfError: entry = KitErrorEntry(sender, text, selected); break;
    default: break;  // other kinds write nothing (the file is still created)
  }
  Write(selected, entry);
}

// Returns empty when the sender is not an EDAError. Otherwise it returns a recap of the failing
// component followed by the error block.
std::string TExecuteEvent::KitErrorEntry(vcl::TObject* sender, const std::string& text, bool selected) {
  auto* error = dynamic_cast<engines::EDAError*>(sender);
  if (!error) return {};
  vcl::TComponent* failed = error->Component();
  std::string entry;
  // Here the failing component is the statement last remembered. A caller who is not selected gets
  // that statement's text recapped. A selected caller already logged it at execution and gets only
  // the error block.
  if (failed && failed->Serial() == lastSerial_) {
    if (!selected) entry = trace::KitErrorRecap(Facts(), failed->Name(), "\r\n" + lastText_ + "\r\n");
  } else if (failed) {
    std::string details;
    if (auto* proc = dynamic_cast<engines::TCustomDAStoredProc*>(failed)) {
      details = trace::KitComponentDetails(trace::ComponentKind::StoredProc, "", "", proc->StoredProcName());
    } else if (auto* query = dynamic_cast<engines::TCustomDADataSet*>(failed)) {
      details = trace::KitComponentDetails(trace::ComponentKind::Query, query->SQL().Text(),
                                           engines::ListParams(query->Params()), "");
    } else if (auto* command = dynamic_cast<engines::TCustomDASQL*>(failed)) {
      details = trace::KitComponentDetails(trace::ComponentKind::Command, command->SQL().Text(),
                                           engines::ListParams(command->Params()), "");
    }
    entry = trace::KitErrorRecap(Facts(), OwnerName(failed), details);
  }
  return entry + trace::KitErrorBlock(os::Now(), text);
}

void TExecuteEvent::TraceAdo(vcl::TObject* sender, const std::string& text, TDATraceFlag flag, bool selected) {
  const bool fromConnection = sender == connection_->ADOConnection();
  // Prepare events are never written for any caller; they only update the remembered statement
  // when a statement component sent them.
  if (flag == engines::tfQPrepare) {
    if (!fromConnection) Remember(sender, text);
    return;
  }
  if (!selected && flag != engines::tfError) {
    if (!fromConnection) Remember(sender, text);
    return;
  }
  os::LocalTime now = os::Now();
  bool isError = flag == engines::tfError;
  std::string entry =
      fromConnection
          ? trace::AdoConnectionEntry(now, selected, isError, text, call_.dataModule)
          : trace::AdoStatementEntry(now, Facts(), isError, selected, AdoKind(sender), text, lastSerial_ != 0,
                                     lastKind_, lastText_);
  Write(selected, entry);
}

void TExecuteEvent::Write(bool selected, const std::string& entry) {
  const DiagnosticSettings& settings = Diagnostics();
  os::LocalTime now = os::Now();
  // The monitor log's name also takes the monitor level and the call facts; the error log's name
  // takes only the module name and the time.
  std::string name = selected ? trace::MonitorLogName(LibraryName(), settings.monitorLevel, Facts(), now)
                              : trace::ErrorLogName(LibraryName(), now);
  os::AppendEntry(settings.logFolder + name, entry);  // an entry whose file is busy is lost
}

void TExecuteEvent::Remember(vcl::TObject* sender, const std::string& text) {
  // The component may be gone by the next event, and its address taken by another: only its serial
  // number and kind are kept.
  lastText_ = text;
  auto* component = dynamic_cast<vcl::TComponent*>(sender);
  // A sender that is not a TComponent leaves serial 0, which later reads as "nothing remembered".
  lastSerial_ = component ? component->Serial() : 0;
  lastKind_ = AdoKind(sender);
}

}  // namespace frame
