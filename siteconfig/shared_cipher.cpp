// The process-wide cipher and its key file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <cryptopp/misc.h>

#include "platform/os/paths.h"
#include "platform/vcl/exception.h"
#include "siteconfig/criptografa.h"

namespace criptografa {
namespace {

// Wipes a text holding key material when it goes out of scope.
struct Wiped {
  std::string text;
  ~Wiped() { CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(text.data()), text.size()); }
};

std::string SystemMessage(int error) { return std::generic_category().message(error); }

[[noreturn]] void FailKeyFile(const std::string& path, const std::string& problem) {
  throw vcl::Exception("Arquivo de chave da criptografia '" + path + "': " + problem);
}

// Constant-initialised, so usable from other libraries' load-time code.
std::mutex preparing;                            // guards the resolver and the preparation
std::unique_ptr<const Cipher> preparedOwner;     // freed (and its key schedule wiped) at unload
std::atomic<const Cipher*> prepared{nullptr};    // read without the lock once set

// Empty: DefaultKeyFile. Caller holds `preparing`.
std::function<std::string()>& KeyFileResolver() {
  static std::function<std::string()> resolver;
  return resolver;
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "uma pasta";
  if (S_ISFIFO(mode)) return "um FIFO";
  if (S_ISSOCK(mode)) return "um socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "um dispositivo";
  return "de tipo desconhecido";
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return text;
}

// The key decrypts every stored connection string: like a private key, its file must be a regular
// file that only its owner can read or write, and that owner is the service's user or root.
void CheckKeyFileSafety(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    FailKeyFile(path, "n\xE3o pode ser lido (" + SystemMessage(error) + ")");
  }
  std::string problem;
  if (!S_ISREG(st.st_mode)) {
    problem = std::string("n\xE3o \xE9 um arquivo comum: \xE9 ") + KindOf(st.st_mode);
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    problem = "pertence ao usu\xE1rio " + std::to_string(st.st_uid) + ", e n\xE3o ao usu\xE1rio do servi\xE7o (" +
              std::to_string(::geteuid()) + ") nem a root";
  } else if (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) {
    problem = "o modo " + ModeText(st.st_mode) +
              " deixa o grupo ou outros usu\xE1rios ler ou gravar a chave; use o modo 0600 (chmod 600)";
  }
  if (problem.empty()) return;
  ::close(fd);
  FailKeyFile(path, problem);
}

}  // namespace

std::string KeyConstantFromFile(const std::string& path) {
  // Non-blocking, so a FIFO in its place is refused at once instead of waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) FailKeyFile(path, "n\xE3o pode ser aberto (" + SystemMessage(errno) + ")");
  CheckKeyFileSafety(fd, path);
  // Two bytes more than a key and its CR LF are enough to tell that a file is too long.
  Wiped content{std::string(kKeyConstantLength + 3, '\0')};
  std::size_t got = 0;
  while (got < content.text.size()) {
    ssize_t r = ::read(fd, content.text.data() + got, content.text.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int error = errno;
      ::close(fd);
      FailKeyFile(path, "n\xE3o pode ser lido (" + SystemMessage(error) + ")");
    }
    if (r == 0) break;
    got += std::size_t(r);
  }
  ::close(fd);
  content.text.resize(got);
  std::string& key = content.text;
  if (!key.empty() && key.back() == '\n') {
    key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
  }
  if (key.size() != kKeyConstantLength) {
    std::string has = got > kKeyConstantLength + 2 ? "mais de " + std::to_string(got - 1) + " bytes"
                                                   : std::to_string(key.size());
    FailKeyFile(path, "deve ter " + std::to_string(kKeyConstantLength) +
                          " caracteres ASCII imprim\xEDveis, tem " + has);
  }
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] < 32 || key[i] > 126)
      FailKeyFile(path, "caractere n\xE3o permitido na posi\xE7\xE3o " + std::to_string(i + 1) +
                            " (s\xF3 ASCII imprim\xEDveis, c\xF3" "digos 32 a 126)");
  return std::move(key);
}

std::string DefaultKeyFile() {
  if (const char* file = std::getenv("VELMORA_CIPHER_KEY_FILE"); file && *file) return file;
  const char* registry = std::getenv("VELMORA_REGISTRY");
  return os::FolderOf(registry && *registry ? registry : "/etc/velmora/registry.reg") + "cipher.key";
}

void SetKeyFileResolver(std::function<std::string()> resolver) {
  std::lock_guard lock(preparing);
  KeyFileResolver() = std::move(resolver);
}

const Cipher& SharedCipher() {
  if (const Cipher* cipher = prepared.load(std::memory_order_acquire)) return *cipher;
  std::lock_guard lock(preparing);
  if (const Cipher* cipher = prepared.load(std::memory_order_relaxed)) return *cipher;
  // A failure throws here and leaves nothing prepared, so the next use tries again.
  const std::string path = KeyFileResolver() ? KeyFileResolver()() : DefaultKeyFile();
  Wiped key{KeyConstantFromFile(path)};
  preparedOwner = std::make_unique<const Cipher>(key.text);
  prepared.store(preparedOwner.get(), std::memory_order_release);
  return *preparedOwner;
}

std::string EncryptText(std::string_view plain) { return SharedCipher().EncryptText(plain); }
std::string DecryptText(std::string_view encrypted) { return SharedCipher().DecryptText(encrypted); }
bool PasswordMatches(std::string_view typed, std::string_view stored) {
  return SharedCipher().PasswordMatches(typed, stored);
}

}  // namespace criptografa
