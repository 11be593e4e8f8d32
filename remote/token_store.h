// The bearer tokens that let clients call velmora-host, and the file that keeps them: one line per
// client, "NAME sha256:HEX", HEX the SHA-256 of the token. The tokens themselves are never stored: a
// token is 32 random bytes (64 hex digits) from OpenSSL's generator, so a fast unsalted hash cannot be
// reversed by guessing, and a stolen file lets nobody call.
//
// The file must be a regular file, not a symbolic link, that neither its group nor other users can
// read or write (0600 or 0400): anything else is refused unread. Writers (velmora-token) take
// FILE.lock and replace the file atomically; the host rereads it when it changes, so a token added or
// removed counts from the next request on.
#pragma once
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

struct TokenEntry {
  std::string name;
  std::string hash;  // 32 bytes of SHA-256
};

// A client's name: 1 to 64 letters, digits, "_", "-", "." or "@".
bool IsTokenName(std::string_view name);

// Reads FILE (checked as above). false with ERROR saying why; a missing file is an error too unless
// MISSING_OK, when it reads as empty.
bool ReadTokenFile(const std::string& file, std::vector<TokenEntry>& entries, std::string& error,
                   bool missingOk = false);

// velmora-token's edits, under FILE.lock, each replacing FILE atomically (created 0600 when missing).
// AddToken makes a new token for NAME (a name already there is refused) and hands it back, once.
bool AddToken(const std::string& file, const std::string& name, std::string& token, std::string& error);
bool RemoveToken(const std::string& file, const std::string& name, std::string& error);

// A file that must not be readable by the group or others, and not be a link: mode and kind
// checked on the opened file. The text, or nullopt with ERROR. Used for the client's token file too.
std::optional<std::string> ReadPrivateFile(const std::string& file, std::size_t maxBytes, std::string& error);

// The host's view of the file: the name of the client a presented token belongs to.
class TokenStore {
 public:
  explicit TokenStore(std::string file) : file_(std::move(file)) {}
  // Reads the file; "" or the reason it is refused.
  std::string Load();
  // The client's name, or nullopt. Every stored hash is compared, in constant time, whatever matches.
  // A changed file is reread first; a file that turns bad refuses every token until it is fixed.
  std::optional<std::string> Authenticate(std::string_view token);

 private:
  std::string file_;
  std::mutex mutex_;
  std::vector<TokenEntry> entries_;
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    long long mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  } stamp_;
};

}  // namespace remote
