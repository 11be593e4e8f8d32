// What velmora-host knows about itself and shows on its status page, in /metrics and /healthz: the
// modules it loaded, the remote objects alive, the calls it served by method, and the snapshots the
// loaded modules push to it (the print server's polling loop, its printer cache, the database pool).
// Thread-safe: the HTTP server's threads record calls while others render.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

class StatusBoard {
 public:
  StatusBoard();
  ~StatusBoard();
  StatusBoard(const StatusBoard&) = delete;
  StatusBoard& operator=(const StatusBoard&) = delete;

  void SetModules(std::vector<std::string> modules);
  void SetObjectsAlive(std::size_t count);
  // One call served (one-shot or on an object): its class, method, whether it failed, how long it took.
  void RecordCall(std::string_view progId, std::string_view method, bool failed, std::chrono::nanoseconds elapsed);
  // A module's latest snapshot of SECTION (for example "printloop"), as a JSON object; the newest
  // replaces the one before. Text that is not a JSON object is ignored.
  void PutModuleStatus(std::string_view section, std::string_view json);

  std::string RenderPage() const;     // the status page: text/html; charset=utf-8
  std::string RenderMetrics() const;  // Prometheus text format 0.0.4
  bool Healthy() const;               // what /healthz answers (200 "ok" or 503 with the reason)
  std::string HealthText() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace remote

// The hook velmora-host exports (C linkage, in its dynamic symbol table) for the loaded modules to push
// their snapshots to the host's board: SECTION and JSON in UTF-8. A program without it hears nothing.
extern "C" __attribute__((visibility("default"))) void velmora_host_status_report(const char* section, const char* json);
