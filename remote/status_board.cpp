#include "remote/status_board.h"

#include <map>
#include <mutex>

namespace remote {

struct StatusBoard::State {
  mutable std::mutex mutex;
  std::vector<std::string> modules;
  std::size_t objectsAlive = 0;
  std::map<std::string, std::string, std::less<>> moduleStatus;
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

void StatusBoard::RecordCall(std::string_view, std::string_view, bool, std::chrono::nanoseconds) {}

void StatusBoard::PutModuleStatus(std::string_view section, std::string_view json) {
  std::lock_guard lock(state_->mutex);
  state_->moduleStatus[std::string(section)] = std::string(json);
}

std::string StatusBoard::RenderPage() const { return "<!doctype html><title>velmora-host</title>\n"; }
std::string StatusBoard::RenderMetrics() const { return ""; }
bool StatusBoard::Healthy() const { return true; }
std::string StatusBoard::HealthText() const { return "ok\n"; }

}  // namespace remote
