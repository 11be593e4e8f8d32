/*
 * Keeps the host's bearer-token file. AddToken and RemoveToken take FILE.lock, read the whole
 * list, change it and write a new file in its place. TokenStore rereads the file whenever its
 * device, inode, size or modification time change. Every read checks the opened descriptor in
 * OpenPrivate, and ParseLines then refuses the whole file at its first bad line. Only SHA-256
 * digests are stored, and a presented token is hashed and compared with all of them.
 */
#include "remote/token_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace remote {
namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr const char* kHashPrefix = "sha256:";

// Two lowercase digits per byte, high nibble first: 0xA7 gives "a7", so 32 bytes make 64
// characters.
std::string Hex(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Accepts either letter case; an odd length or any non-hex character fails.
bool FromHex(std::string_view text, std::string& out) {
  auto value = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  if (text.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += char(hi * 16 + lo);
  }
  return true;
}

std::string Sha256(std::string_view data) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), 32);
}

std::string Errno(const std::string& file) { return file + ": " + std::strerror(errno); }

// Line numbers count blank and comment lines too, so they match what an editor shows. A valid line
// is a name, one space, "sha256:" and exactly 64 hex digits, which decode to 32 bytes. A line
// without a space, or with anything trailing such as a carriage return, fails.
bool ParseLines(const std::string& text, const std::string& file, std::vector<TokenEntry>& entries, std::string& error) {
  entries.clear();
  std::size_t start = 0, number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::size_t space = line.find(' ');
    TokenEntry entry;
    if (space != std::string::npos) entry.name = line.substr(0, space);
    std::string_view hash = space == std::string::npos ? "" : std::string_view(line).substr(space + 1);
    if (!IsTokenName(entry.name) || !hash.starts_with(kHashPrefix) ||
        !FromHex(hash.substr(std::strlen(kHashPrefix)), entry.hash) || entry.hash.size() != 32) {
      error = file + ": line " + std::to_string(number) + " is not \"NAME sha256:HEX\"";
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

// Opens FILE for reading, refusing links and modes that let the group or others in.
int OpenPrivate(const std::string& file, struct stat& st, std::string& error) {
  // O_NOFOLLOW makes a symbolic link fail with ELOOP. O_NONBLOCK keeps a FIFO from blocking the
  // open, and the S_ISREG check then refuses it.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno == ELOOP ? file + ": a symbolic link is not accepted; name the file itself" : Errno(file);
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    error = Errno(file);
  } else if (!S_ISREG(st.st_mode)) {
    error = file + ": not a regular file";
  } else if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    error = file + ": mode " + mode + " lets the group or other users in; use chmod 600";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// Holds FILE.lock, the writers' lock: the file itself is replaced, so it cannot carry the lock.
class WriterLock {
 public:
  // Blocks until no other writer holds the lock; closing the descriptor in the destructor releases
  // it.
  WriterLock(const std::string& file, std::string& error) {
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) error = Errno(file + ".lock");
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool WriteEntries(const std::string& file, const std::vector<TokenEntry>& entries, std::string& error) {
  std::string text = "# velmora-host bearer tokens: NAME sha256:HEX (written by velmora-token)\n";
  for (const TokenEntry& e : entries)
    text += e.name + " " + kHashPrefix + Hex(reinterpret_cast<const unsigned char*>(e.hash.data()), e.hash.size()) + "\n";
  // Beside FILE so that rename stays on one file system and replaces the file in one step: readers
  // see the old list or the new one, never part of either.
  std::string temp = file + ".XXXXXX";
  int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) {
    error = Errno(temp);
    return false;
  }
  // The data is fsynced before the rename, so FILE never names content not yet on disk.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    error = Errno(file);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool IsTokenName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.' || c == '@'))
      return false;
  return true;
}

std::optional<std::string> ReadPrivateFile(const std::string& file, std::size_t maxBytes, std::string& error) {
  struct stat st{};
  int fd = OpenPrivate(file, st, error);
  if (fd < 0) return std::nullopt;
  std::string text;
  if (std::size_t(st.st_size) > maxBytes) {
    error = file + ": larger than " + std::to_string(maxBytes) + " bytes";
    ::close(fd);
    return std::nullopt;
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= maxBytes) text.append(buf, std::size_t(n));
  ::close(fd);
  if (n < 0) {
    error = Errno(file);
    return std::nullopt;
  }
  return text;
}

bool ReadTokenFile(const std::string& file, std::vector<TokenEntry>& entries, std::string& error, bool missingOk) {
  entries.clear();
  struct stat st{};
  // lstat rather than stat: a dangling link is not ENOENT here, so it goes on to be refused as a
  // link instead of reading as empty.
  if (missingOk && ::lstat(file.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::optional<std::string> text = ReadPrivateFile(file, kMaxFileBytes, error);
  return text && ParseLines(*text, file, entries, error);
}

bool AddToken(const std::string& file, const std::string& name, std::string& token, std::string& error) {
  if (!IsTokenName(name)) {
    error = "a client's name is 1 to 64 letters, digits, \"_\", \"-\", \".\" or \"@\"";
    return false;
  }
  // The read, the duplicate check and the write all happen under one lock, so concurrent adds
  // cannot lose each other's entry.
  WriterLock lock(file, error);
  std::vector<TokenEntry> entries;
  if (!lock.held() || !ReadTokenFile(file, entries, error, true)) return false;
  for (const TokenEntry& e : entries)
    if (e.name == name) {
      error = file + ": " + name + " has a token already (remove it first)";
      return false;
    }
  unsigned char random[32];
  if (RAND_bytes(random, sizeof random) != 1) {
    error = "the random generator failed";
    return false;
  }
  // The token is this 64-character hex text, and the stored hash is taken over that text, not over
  // the raw bytes. TOKEN is set only once the file is written.
  std::string fresh = Hex(random, sizeof random);
  OPENSSL_cleanse(random, sizeof random);
  entries.push_back({name, Sha256(fresh)});
  if (!WriteEntries(file, entries, error)) return false;
  token = std::move(fresh);
  return true;
}

bool RemoveToken(const std::string& file, const std::string& name, std::string& error) {
  WriterLock lock(file, error);
  std::vector<TokenEntry> entries;
  if (!lock.held() || !ReadTokenFile(file, entries, error)) return false;
  std::size_t before = entries.size();
  std::erase_if(entries, [&](const TokenEntry& e) { return e.name == name; });
  if (entries.size() == before) {
    error = file + ": no token named " + name;
    return false;
  }
  return WriteEntries(file, entries, error);
}

std::string TokenStore::Load() {
  std::lock_guard lock(mutex_);
  struct stat st{};
  std::string error;
  std::vector<TokenEntry> entries;
  // The stamp is taken before reading, so a change made during the read makes Authenticate reread.
  if (::stat(file_.c_str(), &st) == 0) stamp_ = {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  if (!ReadTokenFile(file_, entries, error)) {
    entries_.clear();
    return error;
  }
  // The empty list is still installed, so every token is refused.
  if (entries.empty()) error = file_ + ": no token in it (velmora-token add NAME --tokens " + file_ + ")";
  entries_ = std::move(entries);
  return error;
}

std::optional<std::string> TokenStore::Authenticate(std::string_view token) {
  struct stat st{};
  Stamp now;
  // If stat fails, as for a removed file, NOW keeps size -1, unlike the stamp of any existing
  // file. After such a stamp the reread runs, fails and clears the list.
  if (::stat(file_.c_str(), &st) == 0) now = {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  {
    std::lock_guard lock(mutex_);
    if (!(now == stamp_)) {
      stamp_ = now;
      std::string error;
      std::vector<TokenEntry> entries;
      if (ReadTokenFile(file_, entries, error)) {
        entries_ = std::move(entries);
      } else {
        entries_.clear();
        std::fprintf(stderr, "velmora-host: tokens refused until the file is fixed: %s\n", error.c_str());
      }
    }
  }
  // The token is hashed outside the lock. Every entry is then compared without stopping at a
  // match, each comparison in constant time, so timing shows neither which entry matched nor how
  // closely.
  const std::string presented = Sha256(token);
  std::lock_guard lock(mutex_);
  const std::string* found = nullptr;
  for (const TokenEntry& e : entries_)
    if (CRYPTO_memcmp(e.hash.data(), presented.data(), 32) == 0) found = &e.name;
  if (!found) return std::nullopt;
  return *found;
}

}  // namespace remote
