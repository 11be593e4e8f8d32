// Diagnostic files (logs and reports). Every entry is written in one open-append-close under a
// non-blocking exclusive lock: a writer that finds the lock held loses its entry, so entries of
// different writers never interleave. Bytes are written as given (Windows-1252, CR LF line ends).
// A diagnostic file is never reached through a symbolic link, and is made with mode 0640.
#pragma once
#include <functional>
#include <string>

namespace os {

struct AppendResult {
  bool written = false;
  std::string error;  // why the entry was lost, when it was
};

// compose(existed) returns the entry's bytes; `existed` tells whether the file was there before,
// for entries that begin differently in a new file.
AppendResult AppendEntry(const std::string& path, const std::function<std::string(bool existed)>& compose);
inline AppendResult AppendEntry(const std::string& path, const std::string& bytes) {
  return AppendEntry(path, [&](bool) { return bytes; });
}

// Creates or replaces a file with the given bytes, all at once (written beside it, then renamed over
// it). Returns an error text, empty on success.
std::string WriteWholeFile(const std::string& path, const std::string& bytes);

// A readable message (host code page) for the last system error on a file (path in UTF-8).
std::string FileErrorText(const std::string& action, const std::string& path, int errnum);

}  // namespace os
