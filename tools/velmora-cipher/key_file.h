// New cipher key files: a random key constant written to a file only its owner can read.
#pragma once
#include <string>

namespace velmora_cipher {

// 255 printable ASCII characters (codes 32..126), uniformly from the system's random source.
std::string RandomKeyConstant();

// Writes `key` to `path` with mode 0600. An existing file is kept (failure) unless `replace`; a
// replacement is written beside it and renamed over it, so the old key stays whole until then, and
// keeps the old file's owner and group when the writer may give it them (root).
// Throws vcl::Exception naming the file and the problem.
void WriteKeyFile(const std::string& path, const std::string& key, bool replace);

}  // namespace velmora_cipher
