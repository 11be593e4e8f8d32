// The kits' SQL monitor: statement, connect, transaction and error events of one connection.
// A monitor receives the events of the connection it is bound to, and only those, whatever thread
// raises them; an unbound monitor receives nothing. No event text carries a password.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/vcl/component.h"
#include "platform/vcl/param.h"

namespace engines {

class TCustomDAConnection;

// Kinds of statement events, in the kits' order.
enum TDATraceFlag {
  tfQPrepare, tfQExecute, tfQFetch, tfError, tfStmt, tfConnect, tfTransact, tfBlob, tfService, tfMisc, tfParams
};
using TDATraceFlags = uint32_t;  // one bit per flag: 1u << flag
constexpr TDATraceFlags TraceBit(TDATraceFlag flag) { return 1u << unsigned(flag); }
constexpr TDATraceFlags kDefaultTraceFlags = TraceBit(tfQPrepare) | TraceBit(tfQExecute) | TraceBit(tfError) |
                                             TraceBit(tfConnect) | TraceBit(tfTransact) | TraceBit(tfMisc) |
                                             TraceBit(tfParams);

// Sender: the kit component that ran the statement, the connection (connect, disconnect,
// transactions) or the EDAError of a failure (which names the failed component).
using TOnSQLEvent = std::function<void(vcl::TObject* sender, const std::string& text, TDATraceFlag flag)>;

class TCustomDASQLMonitor : public vcl::TComponent {
 public:
  explicit TCustomDASQLMonitor(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}
  ~TCustomDASQLMonitor() override { SetConnection(nullptr); }
  std::string ClassName() const override { return "TCustomDASQLMonitor"; }

  bool Active = true;
  TDATraceFlags TraceFlags = kDefaultTraceFlags;
  TOnSQLEvent OnSQL;

  TCustomDAConnection* Connection() const { return connection_; }
  void SetConnection(TCustomDAConnection* connection);

 protected:
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  friend class TCustomDAConnection;
  TCustomDAConnection* connection_ = nullptr;
};

// The monitors' listing of a statement's parameters, one line per parameter in order:
// "  :NAME (ftString) = 'text'", numbers bare, null as NULL; empty when there are none.
std::string ListParams(const vcl::TParams& params);

// Event texts of the kits (our own wording).
namespace trace_text {
inline constexpr const char* kStartTransaction = "Iniciar transa\xE7\xE3o";
inline constexpr const char* kCommit = "Commit";
inline constexpr const char* kRollback = "Rollback";
}  // namespace trace_text

}  // namespace engines
