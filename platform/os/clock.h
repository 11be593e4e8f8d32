// The one clock of the system: local dates and times, and waiting. Tests install their own clock to
// stand at midnight or at a month's end, or to count the waits a routine makes.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

namespace os {

struct LocalTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  bool IsMidnight() const { return hour == 0 && minute == 0 && second == 0 && millisecond == 0; }
};

// Ends a Clock::SleepUnlessWoken early: a long-running loop that is asked to stop is woken at once.
// Once woken it stays woken until Reset.
class WakeSignal {
 public:
  void Wake();
  void Reset();
  bool Woken() const;
  // Waits up to `duration` of real time; true when woken.
  bool WaitReal(std::chrono::milliseconds duration);

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool woken_ = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  // A Sleep that `wake` ends early. This default hands the wait to Sleep (so a test clock sees it)
  // unless the signal is already woken; the system clock waits on the signal itself.
  virtual void SleepUnlessWoken(std::chrono::milliseconds duration, WakeSignal& wake) {
    if (!wake.Woken()) Sleep(duration);
  }
};

// The clock in force; SetClock(nullptr) restores the system clock. Not meant to be swapped while
// other threads use it (tests swap it between runs).
Clock& CurrentClock();
void SetClock(Clock* clock);

inline LocalTime Now() { return CurrentClock().Now(); }
inline void Sleep(std::chrono::milliseconds duration) { CurrentClock().Sleep(duration); }
inline void SleepUnlessWoken(std::chrono::milliseconds duration, WakeSignal& wake) {
  CurrentClock().SleepUnlessWoken(duration, wake);
}

// Formats with the tokens yyyy, yy, MM, dd, hh, nn, ss, zzz; every other character is copied.
std::string FormatTime(const LocalTime& t, std::string_view pattern);

// The process-wide short date format: "dd/MM/yyyy" on this platform, before and after the automation
// objects set it (their initialization sets it again, with the same value).
void SetProcessDateFormat();
std::string ShortDateFormat();

// Date and time as the servers' logs and reports show it: the short date, a space and the long time
// ("hh:nn:ss"); the time is left out at exactly midnight.
std::string DateTimeText(const LocalTime& t);

// One line of a server log: date and time, " - ", the message with its control bytes escaped
// (logtext.h), CR LF.
std::string LogLine(const LocalTime& t, std::string_view message);

}  // namespace os
