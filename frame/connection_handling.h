// The per-call handling of a data module's database connection: before the method, the connection
// follows the caller's database, a trace object starts, the connection is disconnected, the SQL
// holders load the texts of the engine, the activate handler reconnects and the session is
// registered; after it, a transaction left open is reported and rolled back, the session row removed,
// the deactivate handler run and the datasets still open closed.
#pragma once
#include "frame/call_handling.h"

namespace frame {

class ConnectionCallHandling final : public CallHandling {
 public:
  void Prepare(CallContext& context) override;
  void Complete(CallContext& context) override;
  void Release(CallContext& context) override;
};

// The handling every server with a database connection uses.
CallHandling& DatabaseCallHandling();

// The message that makes SQL holders load the texts of their connection's engine (user base + 1).
inline constexpr uint32_t kRefreshSqlMessage = 1025;

}  // namespace frame
