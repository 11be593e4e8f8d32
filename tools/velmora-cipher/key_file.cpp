#include "tools/velmora-cipher/key_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/codepage.h"
#include "platform/vcl/exception.h"
#include "siteconfig/criptografa.h"

namespace velmora_cipher {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& problem, int error) {
  throw vcl::Exception(os::Utf8ToAnsi("Arquivo de chave '" + path + "': " + problem + " (" + std::strerror(error) + ")"));
}

void FillRandom(unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::getrandom(buffer + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw vcl::Exception(os::Utf8ToAnsi(std::string("Fonte de números aleatórios indisponível: ") + std::strerror(errno)));
    got += std::size_t(n);
  }
}

// Writes everything and flushes it to the disk; false with errno set on failure.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += std::size_t(n);
  }
  return ::fsync(fd) == 0;
}

}  // namespace

std::string RandomKeyConstant() {
  constexpr unsigned kPrintable = 95;             // codes 32..126
  constexpr unsigned kLimit = 256 / kPrintable * kPrintable;  // bytes above it would favour low codes
  std::string key;
  unsigned char buffer[256];
  while (key.size() < criptografa::kKeyConstantLength) {
    FillRandom(buffer, sizeof buffer);
    for (unsigned char b : buffer)
      if (b < kLimit && key.size() < criptografa::kKeyConstantLength) key += char(32 + b % kPrintable);
  }
  ::explicit_bzero(buffer, sizeof buffer);
  return key;
}

void WriteKeyFile(const std::string& path, const std::string& key, bool replace) {
  std::string target = path;
  int fd;
  if (replace) {
    target = path + ".XXXXXX";
    fd = ::mkstemp(target.data());  // made with mode 0600
  } else {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
      throw vcl::Exception(os::Utf8ToAnsi("Arquivo de chave '" + path + "' já existe (use --force para substituí-lo)"));
  }
  if (fd < 0) Fail(path, "não pode ser criado", errno);
  // A replacement keeps the old file's owner and group (root renewing the key of a service's user
  // must not take the key away from that user); the mode is always 0600.
  struct stat old;
  if (replace && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    int kept = ::fchown(fd, old.st_uid, old.st_gid);
    (void)kept;  // not allowed to give the file away (not root): it stays the writer's own
  }
  bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, key);
  int error = errno;
  ::close(fd);
  if (written && replace && ::rename(target.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(target.c_str());
    Fail(path, "não pode ser gravado", error);
  }
}

}  // namespace velmora_cipher
