/*
 * Keeps one process-wide table of connections per key, guarded by one mutex. Acquire hands out an
 * idle link or opens new ones outside the lock after reserving their slots in the key's open
 * count. Release puts a healthy link back as idle or gives up its slot. Both wake the waiters of
 * Acquire through returned_.
 */
#include "platform/engines/kit/pool.h"

#include <algorithm>

#include "platform/engines/driver/datasource.h"

namespace engines {

ConnectionPool& ConnectionPool::Instance() {
  static ConnectionPool pool;
  return pool;
}

std::unique_ptr<Link> ConnectionPool::Acquire(const std::string& key, int maxSize, int minSize,
                                              std::chrono::milliseconds timeout, const Opener& open, Status& status) {
  if (maxSize < 1) maxSize = 1;
  // A minimum above the maximum is capped, so the reservation below never exceeds maxSize.
  minSize = std::min(minSize, maxSize);
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Entry& e = entries_[key];
    if (!e.idle.empty()) {
      std::unique_ptr<Link> link = std::move(e.idle.back());
      e.idle.pop_back();
      status = Status::Ok();
      return link;
    }
    if (e.open < maxSize) {
      // Reserve the slots, then connect without holding the lock: one for the caller, and what
      // it takes to reach the minimum as idle connections.
      int extra = std::max(0, minSize - e.open - 1);
      e.open += 1 + extra;
      lock.unlock();
      std::unique_ptr<Link> link = open(status);
      std::vector<std::unique_ptr<Link>> spares;
      // Spares are tried only when the caller's own connection opened; a failed spare is skipped.
      for (int i = 0; i < extra && status; ++i) {
        Status spareStatus;
        if (auto spare = open(spareStatus); spareStatus) spares.push_back(std::move(spare));
      }
      lock.lock();
      Entry& again = entries_[key];
      // The reserved slots that did not become links are returned. With 3 reserved, the caller's
      // link opened and one of two spares failed: 3 - 1 - 1 = 1, so open drops from 3 to 2.
      again.open -= (1 + extra) - int(spares.size()) - (status ? 1 : 0);
      for (auto& s : spares) {
        s->poolKey = key;
        again.idle.push_back(std::move(s));
      }
      // Waiters are woken when spares became idle or when a failed open gave back slots.
      if (!spares.empty() || !status) returned_.notify_all();
      if (!status) return nullptr;
      link->poolKey = key;
      return link;
    }
    // A timeout fails only if the key is still full with nothing idle; otherwise the loop tries
    // again, even after the deadline.
    if (returned_.wait_until(lock, deadline) == std::cv_status::timeout && entries_[key].idle.empty() &&
        entries_[key].open >= maxSize) {
      status = Status::Error("Limite de conex\xF5" "es do pool atingido");
      return nullptr;
    }
  }
}

void ConnectionPool::Release(std::unique_ptr<Link> link) {
  if (!link) return;
  bool healthy = link->driver->IsOpen();
  // A failed rollback counts the link as broken.
  if (healthy && link->driver->InTransaction()) healthy = bool(link->driver->Rollback());
  link->session.Reset();
  if (!healthy) link->driver->Close();
  std::lock_guard lock(mutex_);
  Entry& e = entries_[link->poolKey];
  if (healthy) {
    e.idle.push_back(std::move(link));
  } else {
    // A broken link leaves the pool, which frees its slot for a new connection.
    --e.open;
  }
  returned_.notify_all();
}

int ConnectionPool::IdleCount(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  return it == entries_.end() ? 0 : int(it->second.idle.size());
}

int ConnectionPool::OpenCount(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  return it == entries_.end() ? 0 : it->second.open;
}

void ConnectionPool::Clear() {
  std::lock_guard lock(mutex_);
  for (auto& [key, e] : entries_) {
    // Only idle links are dropped, so open afterwards counts just the links in use.
    e.open -= int(e.idle.size());
    e.idle.clear();
  }
}

std::vector<ConnectionPool::Figures> ConnectionPool::Snapshot() {
  std::vector<Figures> out;
  std::lock_guard lock(mutex_);
  for (const auto& [key, e] : entries_) {
    // The key's parts, as Key joins them: kit, data source, user, password, database.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      std::size_t end = key.find('\n', start);
      if (end == std::string::npos) break;
      parts.push_back(key.substr(start, end - start));
      start = end + 1;
    }
    // Keys with fewer than four line ends are left out of the listing.
    if (parts.size() != 4) continue;
    out.push_back({parts[0], WithoutPassword(parts[1]), key.substr(start), e.open, int(e.idle.size())});
  }
  return out;
}

}  // namespace engines
