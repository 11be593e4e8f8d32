#include "remote/status_board.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "remote/board_snapshot.h"
#include "remote/call_statistics.h"
#include "remote/process_figures.h"

namespace remote {
namespace {

using Clock = std::chrono::steady_clock;

// A polling loop that has not reported for this long is taken as stuck: the same bound as the
// service's watchdog (WatchdogSec=60). The loop reports while it waits (every 5 s at most), after
// every job and at the end of every pass (every second when idle).
constexpr std::chrono::seconds kLoopSilenceLimit{60};

// Sections kept at most, and the largest snapshot taken: a module that misbehaves cannot make the
// board grow.
constexpr std::size_t kMaxSections = 32;
constexpr std::size_t kMaxSectionBytes = 1 << 20;

double EpochSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

struct StatusBoard::State {
  mutable std::mutex mutex;
  const Clock::time_point started = Clock::now();
  std::vector<std::string> modules;
  std::size_t objectsAlive = 0;
  CallStatistics calls;
  struct Section {
    nlohmann::json data;
    Clock::time_point received;
  };
  std::map<std::string, Section, std::less<>> sections;

  Health HealthLocked(Clock::time_point now) const {
    auto loop = sections.find("printloop");
    if (loop == sections.end()) return {};
    if (TextField(loop->second.data, "state") == "ended")
      return {false, "the polling loop ended: " + TextField(loop->second.data, "endedBecause", "no reason given")};
    auto silent = std::chrono::duration_cast<std::chrono::seconds>(now - loop->second.received);
    if (silent > kLoopSilenceLimit)
      return {false, "the polling loop has not reported for " + std::to_string(silent.count()) + " s"};
    return {};
  }

  BoardSnapshot Snapshot() const {
    std::lock_guard lock(mutex);
    auto now = Clock::now();
    BoardSnapshot s;
    s.modules = modules;
    s.objectsAlive = objectsAlive;
    s.calls = calls.Figures();
    s.uptimeSeconds = std::chrono::duration<double>(now - started).count();
    s.now = EpochSeconds();
    for (const auto& [name, section] : sections)
      s.sections[name] = {section.data, std::chrono::duration<double>(now - section.received).count()};
    s.health = HealthLocked(now);
    s.residentBytes = ResidentBytes();
    return s;
  }
};

StatusBoard::StatusBoard() : state_(std::make_unique<State>()) {}
StatusBoard::~StatusBoard() = default;

void StatusBoard::SetModules(std::vector<std::string> modules) {
  std::lock_guard lock(state_->mutex);
  state_->modules = std::move(modules);
}

void StatusBoard::SetObjectsAlive(std::size_t count) {
  std::lock_guard lock(state_->mutex);
  state_->objectsAlive = count;
}

void StatusBoard::RecordCall(std::string_view progId, std::string_view method, bool failed,
                             std::chrono::nanoseconds elapsed) {
  std::lock_guard lock(state_->mutex);
  state_->calls.Record(progId, method, failed, elapsed);
}

void StatusBoard::PutModuleStatus(std::string_view section, std::string_view json) {
  if (section.empty() || section.size() > 64 || json.size() > kMaxSectionBytes) return;
  // Parsed outside the lock; text that is not one JSON object is dropped.
  nlohmann::json data = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!data.is_object()) return;
  std::lock_guard lock(state_->mutex);
  auto it = state_->sections.find(section);
  if (it == state_->sections.end()) {
    if (state_->sections.size() >= kMaxSections) return;
    it = state_->sections.emplace(std::string(section), State::Section{}).first;
  }
  it->second.data = std::move(data);
  it->second.received = Clock::now();
}

std::string StatusBoard::RenderPage() const { return RenderStatusPage(state_->Snapshot()); }
std::string StatusBoard::RenderMetrics() const { return RenderStatusMetrics(state_->Snapshot()); }

bool StatusBoard::Healthy() const {
  std::lock_guard lock(state_->mutex);
  return state_->HealthLocked(Clock::now()).healthy;
}

std::string StatusBoard::HealthText() const {
  std::lock_guard lock(state_->mutex);
  Health h = state_->HealthLocked(Clock::now());
  return h.healthy ? "ok\n" : "not healthy: " + h.reason + "\n";
}

}  // namespace remote
