// The objects remote clients keep across calls (a card sale lives in one object): each is bound to the
// client (token name) that created it, known by a random 128-bit id, called by one request at a time,
// released by its client, after an idle time, or when the host stops. A client holds at most a fixed
// number of them.
#pragma once
#include <velmora/oleauto.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace remote {

struct ObjectLimits {
  std::size_t perClient = 16;
  std::chrono::seconds idle{300};
};

class ObjectTable {
 public:
  enum class Status { Ok, NotFound, Forbidden, LimitReached };
  using Clock = std::chrono::steady_clock;

  // ON_COUNT hears the number of objects alive after every change (outside the table's lock).
  ObjectTable(ObjectLimits limits, std::function<void(std::size_t)> onCount);
  ~ObjectTable();  // releases what is left

  // Keeps OBJECT (takes over its reference) for OWNER; its id in ID. LimitReached leaves OBJECT to
  // the caller.
  Status Add(const std::string& owner, const std::string& progId, IDispatch* object, std::string& id);
  // Runs FN on the object, with the object's lock held so calls on it never overlap.
  Status Use(const std::string& owner, const std::string& id,
             const std::function<void(IDispatch* object, const std::string& progId)>& fn);
  Status Release(const std::string& owner, const std::string& id);
  // Releases the objects idle longer than the limit at NOW; how many.
  std::size_t ReleaseIdle(Clock::time_point now);
  void ReleaseAll();
  std::size_t Count() const;

 private:
  struct Entry;
  void Notify();
  ObjectLimits limits_;
  std::function<void(std::size_t)> onCount_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;
  std::map<std::string, std::size_t, std::less<>> perClient_;
};

}  // namespace remote
