// TExecuteEvent: the trace of one late-bound call. It listens to the SQL events of the data module's
// connection through a TXSQLMonitor and writes them to the daily logs of the log folder: every
// database error of a caller not selected for monitoring to the error log, and everything of a
// selected operator to the monitor log. It also keeps the last statement run.
//
// The monitor is the data module's, made at its first call and kept (CallTraceMonitor): each trace
// binds it to the connection afresh and takes its events for the length of the call, so a call pays
// for no component of its own. For a caller not selected, the monitor asks for errors and executed
// statements only (nothing else is written or kept then), so the engine builds no other texts.
#pragma once
#include <memory>
#include <string>

#include "frame/caller_identity.h"
#include "frame/trace_entries.h"
#include "platform/engines/kit/da_monitor.h"

namespace vcl {
class TObject;
class TComponent;
}  // namespace vcl
namespace xdb {
class TXConnection;
class TXSQLMonitor;
}  // namespace xdb

namespace frame {

class TVCLAutoObject;

class TExecuteEvent {
 public:
  // `monitor`: the data module's, taken until the trace ends. The method's type-library name (for the
  // operator identity kinds) is looked up from `object` and `dispid` when an entry first needs it.
  TExecuteEvent(xdb::TXSQLMonitor& monitor, xdb::TXConnection* connection, const CallerIdentity& identity,
                TVCLAutoObject& object, DISPID dispid);
  ~TExecuteEvent();
  TExecuteEvent(const TExecuteEvent&) = delete;
  TExecuteEvent& operator=(const TExecuteEvent&) = delete;

  // The monitor's OnSQL handler; never raises.
  void Trace(vcl::TObject* sender, const std::string& text, engines::TDATraceFlag flag);

  const std::string& OperatorCode() const { return call_.operatorCode; }
  const std::string& RemoteHost() const { return call_.host; }
  const std::string& RemoteApplication() const { return call_.application; }
  const std::string& MethodName() { return Facts().method; }
  const std::string& DataModuleName() const { return call_.dataModule; }

 private:
  void TraceKit(vcl::TObject* sender, const std::string& text, engines::TDATraceFlag flag, bool selected);
  void TraceAdo(vcl::TObject* sender, const std::string& text, engines::TDATraceFlag flag, bool selected);
  std::string KitErrorEntry(vcl::TObject* sender, const std::string& text, bool selected);
  void Write(bool selected, const std::string& entry);
  void Remember(vcl::TObject* sender, const std::string& text);
  // The call's facts, with the method's name looked up at the first use.
  const trace::CallFacts& Facts();

  xdb::TXConnection* connection_;
  xdb::TXSQLMonitor* monitor_;
  TVCLAutoObject* object_;
  DISPID dispid_;
  bool methodKnown_;
  bool selected_;  // the operator's statements go to the monitor log
  trace::CallFacts call_;
  std::string lastText_;
  uint64_t lastSerial_ = 0;  // the last statement component's Serial(), 0 before the first
  trace::ComponentKind lastKind_ = trace::ComponentKind::Other;
};

// The name of the member with that DispID in the class's type information, cut to 30 characters;
// empty when it cannot be looked up.
std::string MethodNameOf(TVCLAutoObject& object, DISPID dispid);

// The monitor a data module's call traces share, made unbound at the first call and kept with the
// data module (in the state its call handling keeps between calls).
xdb::TXSQLMonitor& CallTraceMonitor(std::shared_ptr<void>& keptState);

}  // namespace frame
