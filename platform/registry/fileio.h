// Whole-file reads and atomic whole-file writes for the registry's files.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry/status.h"

namespace reg {

// A file descriptor closed when it goes out of scope (closing also releases a flock).
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_;
};

// NotFound for a missing file, AccessDenied or IoError otherwise.
Result<std::string> ReadWholeFile(const std::string& path);
// Reads to the end; false with errno set on failure, EFBIG when the file holds more than `limit` bytes.
bool ReadAll(int fd, std::string& out, unsigned long long limit = ~0ull);

// Writes the bytes to a temporary file beside `path`, syncs it and renames it over `path`, so the
// file holds either its old or its new contents. A new file gets `mode`; a replaced one keeps its own
// mode, and its owner and group when this process may give them (root rewriting a service's file).
Status ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// AccessDenied for permission errors, IoError for the others.
RegError ErrorFor(int errnum);

}  // namespace reg
