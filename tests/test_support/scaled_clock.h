// A clock that keeps real time but waits only a fraction of every wait asked of it, and counts the
// waits: a polling thread then runs its real course, faster.
#pragma once
#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/clock.h"

namespace test_support {

class ScaledClock : public os::Clock {
 public:
  explicit ScaledClock(int divisor) : divisor_(divisor) { os::SetClock(this); }
  ~ScaledClock() override { os::SetClock(nullptr); }
  os::LocalTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, int(ts.tv_nsec / 1000000)};
  }
  void Sleep(std::chrono::milliseconds d) override {
    {
      std::lock_guard<std::mutex> lock(m_);
      sleeps_.push_back(d.count());
    }
    std::this_thread::sleep_for(d / divisor_);
  }
  std::vector<long long> Sleeps() {
    std::lock_guard<std::mutex> lock(m_);
    return sleeps_;
  }
  long long Count(long long ms) {
    auto s = Sleeps();
    return std::count(s.begin(), s.end(), ms);
  }

 private:
  int divisor_;
  std::mutex m_;
  std::vector<long long> sleeps_;
};

}  // namespace test_support
