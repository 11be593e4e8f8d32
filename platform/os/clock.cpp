/*
 * Supplies the process clock: a system clock that is built at compile time and never destroyed, an
 * atomic pointer to the clock in force that tests can swap, and the wake signal that cuts waits
 * short. Now() breaks the realtime clock into local calendar fields. FormatTime turns those fields
 * into text token by token, and DateTimeText and LogLine build the log's date prefix from it.
 */
#include "platform/os/clock.h"

#include <atomic>
#include <ctime>
#include <thread>

#include "platform/os/logtext.h"

namespace os {
namespace {

class SystemClock final : public Clock {
 public:
  LocalTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    // localtime_r fills a tm owned by the caller, so concurrent callers never share a static
    // buffer; tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
    localtime_r(&ts.tv_sec, &local);
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,        local.tm_sec,     int(ts.tv_nsec / 1000000)};
  }
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  // The wait ends at the first Wake or once duration has passed; whether it was woken is not
  // passed back to the caller.
  void SleepUnlessWoken(std::chrono::milliseconds duration, WakeSignal& wake) override { wake.WaitReal(duration); }
};

// Never destroyed (the union's destructor leaves its member alone): a thread that is still running
// while the process's statics are destroyed at exit can still ask the time and wait.
union SystemClockHolder {
  constexpr SystemClockHolder() : clock() {}
  ~SystemClockHolder() {}
  SystemClock clock;
};
// constinit makes the clock ready before any dynamic initializer runs, so a static constructor in
// another file can already call CurrentClock.
constinit SystemClockHolder g_system;
std::atomic<Clock*> g_clock{&g_system.clock};

// Always writes two digits, taken modulo 100: 7 gives "07" and 123 gives "23".
void Append2(std::string& out, int v) {
  out += char('0' + (v / 10) % 10);
  out += char('0' + v % 10);
}

}  // namespace

void WakeSignal::Wake() {
  {
    // woken_ is set under the mutex so a waiter testing it in WaitReal cannot miss the change; the
    // notify comes after the unlock.
    std::lock_guard<std::mutex> lock(m_);
    woken_ = true;
  }
  cv_.notify_all();
}

void WakeSignal::Reset() {
  std::lock_guard<std::mutex> lock(m_);
  woken_ = false;
}

bool WakeSignal::Woken() const {
  std::lock_guard<std::mutex> lock(m_);
  return woken_;
}

bool WakeSignal::WaitReal(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(m_);
  // The predicate returns at once when the signal is already woken and rides out spurious wakeups;
  // at timeout the result is woken_ as it stands then.
  return cv_.wait_for(lock, duration, [this] { return woken_; });
}

Clock& CurrentClock() { return *g_clock.load(std::memory_order_acquire); }
void SetClock(Clock* clock) { g_clock.store(clock ? clock : &g_system.clock, std::memory_order_release); }

std::string FormatTime(const LocalTime& t, std::string_view p) {
  std::string out;
  for (size_t i = 0; i < p.size();) {
    auto starts = [&](std::string_view token) { return p.substr(i, token.size()) == token; };
    // yyyy is tested before yy so that four letters are not read as two two-digit years; year 987
    // prints "0987".
    if (starts("yyyy")) {
      Append2(out, t.year / 100);
      Append2(out, t.year % 100);
      i += 4;
    } else if (starts("yy")) {
      Append2(out, t.year % 100), i += 2;
    } else if (starts("MM")) {
      Append2(out, t.month), i += 2;
    } else if (starts("dd")) {
      Append2(out, t.day), i += 2;
    } else if (starts("hh")) {
      Append2(out, t.hour), i += 2;
    } else if (starts("nn")) {
      Append2(out, t.minute), i += 2;
    } else if (starts("ss")) {
      Append2(out, t.second), i += 2;
    } else if (starts("zzz")) {
      out += char('0' + t.millisecond / 100 % 10);
      Append2(out, t.millisecond % 100);
      i += 3;
    } else {
      // Any character that starts no token is copied, so "/" and ":" pass through, and lower-case
      // "mm" is not minutes.
      out += p[i++];
    }
  }
  return out;
}

void SetProcessDateFormat() {}  // the platform's format already is dd/MM/yyyy with "/" separators
std::string ShortDateFormat() { return "dd/MM/yyyy"; }

std::string DateTimeText(const LocalTime& t) {
  std::string text = FormatTime(t, ShortDateFormat());
  // The test includes milliseconds, so 00:00:00.500 still gets " 00:00:00" appended.
  if (!t.IsMidnight()) {
    text += ' ';
    text += FormatTime(t, "hh:nn:ss");
  }
  return text;
}

std::string LogLine(const LocalTime& t, std::string_view message) {
  std::string line = DateTimeText(t);
  line += " - ";
  line += EscapeControlBytes(message);
  line += "\r\n";
  return line;
}

}  // namespace os
