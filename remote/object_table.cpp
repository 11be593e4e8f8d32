/*
 * Keeps IDispatch objects for remote clients in a map from a random hex id to a shared Entry. One
 * table mutex guards the map and a per-owner count that enforces the per-client limit. Each Entry
 * has its own call lock. Use holds that lock for the whole call. Release, ReleaseIdle and
 * ReleaseAll first take an entry out of the map under the table mutex, then take its call lock
 * before releasing the object, so a call under way finishes first. Entries are shared so a request
 * that found one keeps it valid after removal, and a null object marks it released. Each change
 * reports the new count outside the table mutex.
 */
#include "remote/object_table.h"

#include <openssl/rand.h>

#include <atomic>
#include <vector>

namespace remote {

struct ObjectTable::Entry {
  std::string owner, progId;
  std::mutex callLock;              // one call at a time; held while the object is released too
  IDispatch* object = nullptr;      // null once released
  std::atomic<Clock::rep> lastUse;  // steady clock ticks
};

namespace {

std::string NewId() {
  unsigned char random[16];
  // If RAND_bytes fails the id is empty, and Add keeps drawing until it gets a non-empty id not
  // already in use.
  if (RAND_bytes(random, sizeof random) != 1) return "";
  static const char digits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : random) {
    // Each byte gives two lowercase hex digits, so 16 bytes make a 32-character id; for example,
    // byte 0xa7 gives "a7".
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

}  // namespace

ObjectTable::ObjectTable(ObjectLimits limits, std::function<void(std::size_t)> onCount)
    : limits_(limits), onCount_(std::move(onCount)) {}

ObjectTable::~ObjectTable() { ReleaseAll(); }

void ObjectTable::Notify() {
  if (onCount_) onCount_(Count());
}

ObjectTable::Status ObjectTable::Add(const std::string& owner, const std::string& progId, IDispatch* object,
                                     std::string& id) {
  auto entry = std::make_shared<Entry>();
  entry->owner = owner;
  entry->progId = progId;
  entry->object = object;
  // The idle clock starts at creation, so an object that is never called is released once the idle
  // limit passes from its creation.
  entry->lastUse = Clock::now().time_since_epoch().count();
  {
    std::lock_guard lock(mutex_);
    // operator[] creates a zero count for a new owner. With the default limit of 16, an owner's
    // 17th Add returns LimitReached, and the object stays with the caller.
    std::size_t& held = perClient_[owner];
    if (held >= limits_.perClient) return Status::LimitReached;
    do id = NewId();
    while (id.empty() || entries_.count(id));
    entries_.emplace(id, entry);
    ++held;
  }
  // Notify runs after the lock is dropped, because Count takes the same mutex again and onCount_
  // runs outside it.
  Notify();
  return Status::Ok;
}

ObjectTable::Status ObjectTable::Use(const std::string& owner, const std::string& id,
                                     const std::function<void(IDispatch*, const std::string&)>& fn) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return Status::NotFound;
    if (it->second->owner != owner) return Status::Forbidden;
    entry = it->second;
  }
  // The table mutex is already released here, so a long call on one object does not block lookups
  // of the others.
  std::lock_guard call(entry->callLock);
  if (!entry->object) return Status::NotFound;  // released while this request waited
  fn(entry->object, entry->progId);
  // The stamp is set after the call, so idle time counts from the end of the last call.
  entry->lastUse = Clock::now().time_since_epoch().count();
  return Status::Ok;
}

ObjectTable::Status ObjectTable::Release(const std::string& owner, const std::string& id) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return Status::NotFound;
    if (it->second->owner != owner) return Status::Forbidden;
    entry = it->second;
    entries_.erase(it);
    // An owner's count is removed when it reaches zero, so perClient_ holds only owners that still
    // have objects.
    if (--perClient_[owner] == 0) perClient_.erase(owner);
  }
  {
    std::lock_guard call(entry->callLock);  // a call under way ends first
    entry->object->lpVtbl->Release(entry->object);
    entry->object = nullptr;
  }
  Notify();
  return Status::Ok;
}

std::size_t ObjectTable::ReleaseIdle(Clock::time_point now) {
  std::vector<std::shared_ptr<Entry>> idle;
  {
    std::lock_guard lock(mutex_);
    // The limit is in clock ticks so it can be compared with the raw lastUse counts; for example,
    // 300 seconds becomes 300 seconds' worth of steady-clock ticks.
    const Clock::rep limit = std::chrono::duration_cast<Clock::duration>(limits_.idle).count();
    for (auto it = entries_.begin(); it != entries_.end();) {
      Entry& e = *it->second;
      // An object in a call is not idle: its lock is taken.
      if (now.time_since_epoch().count() - e.lastUse.load() >= limit && e.callLock.try_lock()) {
        // The lock was only a test of whether a call is under way. Once erased, the entry can no
        // longer be found, and its lock is taken again below for the release.
        e.callLock.unlock();
        if (--perClient_[e.owner] == 0) perClient_.erase(e.owner);
        idle.push_back(it->second);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Releases happen after the table mutex is dropped, so a slow Release on one object does not
  // hold up other requests.
  for (auto& entry : idle) {
    std::lock_guard call(entry->callLock);
    entry->object->lpVtbl->Release(entry->object);
    entry->object = nullptr;
  }
  if (!idle.empty()) Notify();
  return idle.size();
}

void ObjectTable::ReleaseAll() {
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> all;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the table in one step under the mutex; the objects are then released
    // outside it.
    all.swap(entries_);
    perClient_.clear();
  }
  for (auto& [id, entry] : all) {
    std::lock_guard call(entry->callLock);
    if (entry->object) entry->object->lpVtbl->Release(entry->object);
    entry->object = nullptr;
  }
  // No notification is sent when there was nothing to release.
  if (!all.empty()) Notify();
}

std::size_t ObjectTable::Count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace remote
