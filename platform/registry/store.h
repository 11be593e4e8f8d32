// The registry file shared by processes. Readers take a snapshot: the parsed file, parsed again only
// when the file changed (its inode, size or times differ), so a read costs one stat. A change resolves
// the path to the real file once (links followed), edits a copy of the current version, writes it to a
// temporary file beside it and, under an exclusive flock of "<real file>.lock", renames that over the
// file if no other writer replaced it meanwhile: readers see the old or the new file, never a
// half-written one, and concurrent writers in any process lose nothing.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/registry/status.h"
#include "platform/registry/tree.h"

namespace reg {

using Snapshot = std::shared_ptr<const Tree>;

// The largest registry file read; a larger one (or one that grows past it while read) is refused
// with a message naming the limit.
inline constexpr unsigned long long kMaxFileBytes = 256ull << 20;

// What tells one version of the file from another; `present` is false for a missing file.
struct FileIdentity {
  bool present = false;
  unsigned long long device = 0, inode = 0, size = 0;
  long long mtimeNs = 0, ctimeNs = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class Store {
 public:
  // The one store of that file in this process (shared, so that every handle shares the cache).
  static std::shared_ptr<Store> For(const std::string& file);

  const std::string& file() const { return file_; }

  // The current contents; a missing file is an empty registry.
  Result<Snapshot> Read();
  // Whether a change could be written: the folder exists and it and the file are writable.
  Status CheckWritable() const;
  // Applies `edit` to a copy of the current contents and writes the result, holding the lock only to
  // check that the file is still the version edited and to replace it; when another writer replaced
  // it meanwhile, `edit` runs again on the new version. Nothing is written when `edit` fails or throws.
  Status Change(const std::function<Status(Tree&)>& edit);

  explicit Store(std::string file) : file_(std::move(file)) {}

 private:
  // One version of the file as parsed. The open descriptor pins the file's inode, so that a later
  // version can never show up with the same inode number while this one is cached.
  struct Loaded {
    FileIdentity identity;
    Snapshot tree;
    std::shared_ptr<const int> pin;
  };

  // Opens, fstats and parses the file at `path` (the registry path or the real file behind it) as
  // it is now. Only a regular file of at most kMaxFileBytes is read.
  Result<Loaded> Load(const std::string& path) const;
  Status CheckWritable(const std::string& target) const;
  // The cached version when the file at `target` is still that version, else a fresh Load.
  Result<Loaded> Current(const std::string& target);

  const std::string file_;
  std::mutex mutex_;  // guards cached_
  Loaded cached_;
};

}  // namespace reg
