// The kits' process-wide connection pool. Connections are pooled by data source, user, password and
// database; a key never holds more than MaxPoolSize connections (in use and idle), and once asked for
// it keeps at least MinPoolSize open. A connection comes back clean: its open transaction rolled back
// and its session settings reset; a broken one is closed instead.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engines/kit/link.h"

namespace engines {

class ConnectionPool {
 public:
  using Opener = std::function<std::unique_ptr<Link>(Status& status)>;

  static ConnectionPool& Instance();
  // The key of a kit connection's settings; kit is the kit's class name (each kit keeps its own
  // connections, as their session settings differ).
  static std::string Key(const std::string& kit, const std::string& dataSource, const std::string& user,
                         const std::string& password, const std::string& database) {
    std::string key;
    BuildKey(key, kit, dataSource, user, password, database);
    return key;
  }
  // The same key, written into `key` (its storage reused).
  static void BuildKey(std::string& key, const std::string& kit, const std::string& dataSource,
                       const std::string& user, const std::string& password, const std::string& database) {
    key.clear();
    key.append(kit).append(1, '\n').append(dataSource).append(1, '\n').append(user).append(1, '\n');
    key.append(password).append(1, '\n').append(database);
  }

  // An idle connection of the key, or a new one from `open` while the key has room; otherwise waits
  // up to `timeout` for one to come back, then fails with "Limite de conexões do pool atingido".
  std::unique_ptr<Link> Acquire(const std::string& key, int maxSize, int minSize, std::chrono::milliseconds timeout,
                                const Opener& open, Status& status);
  void Release(std::unique_ptr<Link> link);

  // Counts per key (for tests and diagnostics).
  int IdleCount(const std::string& key);
  int OpenCount(const std::string& key);
  // Closes every idle connection.
  void Clear();

  // What the pool holds, key by key, for a status page: the kit, the data source without its
  // password, the database, and the counts. Never the user name or the password.
  struct Figures {
    std::string kit, dataSource, database;
    int open = 0, idle = 0;
  };
  std::vector<Figures> Snapshot();

 private:
  struct Entry {
    std::vector<std::unique_ptr<Link>> idle;
    int open = 0;  // idle and in use
  };
  std::mutex mutex_;
  std::condition_variable returned_;
  std::map<std::string, Entry> entries_;
};

}  // namespace engines
