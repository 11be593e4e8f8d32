// A clock that stands at a chosen moment and counts the waits asked of it (without waiting).
#pragma once
#include <mutex>
#include <vector>

#include "platform/os/clock.h"

namespace test_support {

class FixedClock : public os::Clock {
 public:
  explicit FixedClock(os::LocalTime at) : now_(at) { os::SetClock(this); }
  ~FixedClock() override { os::SetClock(nullptr); }
  os::LocalTime Now() override {
    std::lock_guard<std::mutex> lock(m_);
    return now_;
  }
  void Sleep(std::chrono::milliseconds d) override {
    std::lock_guard<std::mutex> lock(m_);
    sleeps_.push_back(d.count());
  }
  void Set(os::LocalTime at) {
    std::lock_guard<std::mutex> lock(m_);
    now_ = at;
  }
  // Forgets the waits so far (those of a fixture's set-up, say).
  void ClearSleeps() {
    std::lock_guard<std::mutex> lock(m_);
    sleeps_.clear();
  }
  std::vector<long long> Sleeps() {
    std::lock_guard<std::mutex> lock(m_);
    return sleeps_;
  }

 private:
  std::mutex m_;
  os::LocalTime now_;
  std::vector<long long> sleeps_;
};

}  // namespace test_support
