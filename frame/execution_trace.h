// TExecuteEvent: the trace of one late-bound call. It listens to the SQL events of the data module's
// connection through a TXSQLMonitor and writes them to the daily logs of the log folder: every
// database error of a caller not selected for monitoring to the error log, and everything of a
// selected operator to the monitor log. It also keeps the last statement run.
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

class TExecuteEvent {
 public:
  // `method`: the method's type-library name for the operator identity kinds.
  TExecuteEvent(xdb::TXConnection* connection, const CallerIdentity& identity, const std::string& method);
  ~TExecuteEvent();
  TExecuteEvent(const TExecuteEvent&) = delete;
  TExecuteEvent& operator=(const TExecuteEvent&) = delete;

  // The monitor's OnSQL handler; never raises.
  void Trace(vcl::TObject* sender, const std::string& text, engines::TDATraceFlag flag);

  const std::string& OperatorCode() const { return call_.operatorCode; }
  const std::string& RemoteHost() const { return call_.host; }
  const std::string& RemoteApplication() const { return call_.application; }
  const std::string& MethodName() const { return call_.method; }
  const std::string& DataModuleName() const { return call_.dataModule; }

 private:
  void TraceKit(vcl::TObject* sender, const std::string& text, engines::TDATraceFlag flag, bool selected);
  void TraceAdo(vcl::TObject* sender, const std::string& text, engines::TDATraceFlag flag, bool selected);
  std::string KitErrorEntry(vcl::TObject* sender, const std::string& text, bool selected);
  void Write(bool selected, const std::string& entry);
  void Remember(vcl::TObject* sender, const std::string& text);

  xdb::TXConnection* connection_;
  std::unique_ptr<xdb::TXSQLMonitor> monitor_;
  trace::CallFacts call_;
  std::string lastText_;
  uint64_t lastSerial_ = 0;  // the last statement component's Serial(), 0 before the first
  trace::ComponentKind lastKind_ = trace::ComponentKind::Other;
};

// The name of the member with that DispID in the class's type information, cut to 30 characters;
// empty when it cannot be looked up.
class TVCLAutoObject;
std::string MethodNameOf(TVCLAutoObject& object, DISPID dispid);

}  // namespace frame
