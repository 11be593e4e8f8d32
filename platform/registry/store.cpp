#include "platform/registry/store.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/os/paths.h"
#include "platform/registry/fileio.h"
#include "platform/registry/messages.h"
#include "platform/registry/regfile.h"

namespace reg {
namespace {

constexpr std::string_view kReadFailed = "Não foi possível ler o arquivo do registro";

bool Writable(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// The real file behind the registry path, resolved once per change: every link (of the file or of a
// folder on its way) followed, so that writers that reach the file by different names take the same
// lock, read and replace the same file, and a link stays a link. A missing file resolves through
// its folder.
std::string RealFile(std::string file) {
  for (int hops = 0; hops < 40; ++hops) {  // as many links as the kernel follows
    char resolved[PATH_MAX];
    if (::realpath(file.c_str(), resolved)) return resolved;
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // A link to a file not made yet: follow it by hand, so the file is made where the link points.
      ssize_t n = ::readlink(file.c_str(), resolved, sizeof resolved - 1);
      if (n <= 0) return file;
      std::string target(resolved, size_t(n));
      file = target.starts_with('/') ? target : os::FolderOf(file) + target;
      continue;
    }
    if (::realpath(os::FolderOf(file).c_str(), resolved)) return std::string(resolved) + "/" + os::FileNameOf(file);
    return file;
  }
  return file;
}

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{true,
                      static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino),
                      static_cast<unsigned long long>(st.st_size),
                      st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                      st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

// Keeps a descriptor open for as long as the returned pointer lives.
std::shared_ptr<const int> Pin(Fd& fd) {
  return std::shared_ptr<const int>(new int(fd.Release()), [](const int* p) {
    ::close(*p);
    delete p;
  });
}

const Snapshot& EmptySnapshot() {
  static const Snapshot empty = std::make_shared<const Tree>();
  return empty;
}

}  // namespace

std::shared_ptr<Store> Store::For(const std::string& file) {
  static std::mutex mutex;
  // Never destroyed: handles may still be used while the process exits.
  static auto* stores = new std::map<std::string, std::shared_ptr<Store>>;
  std::lock_guard lock(mutex);
  std::shared_ptr<Store>& store = (*stores)[file];
  if (!store) store = std::make_shared<Store>(file);
  return store;
}

Result<Store::Loaded> Store::Load(const std::string& path) const {
  // Non-blocking, so that a FIFO in the file's place is refused instead of waiting for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return Loaded{FileIdentity{}, EmptySnapshot(), nullptr};
    return Status(ErrorFor(errno), msg::FileError(kReadFailed, file_, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status(RegError::IoError, msg::FileError(kReadFailed, file_, errno));
  if (!S_ISREG(st.st_mode)) return Status(RegError::IoError, msg::NotARegularFile(file_));
  if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes)
    return Status(RegError::IoError, msg::FileTooLarge(file_, kMaxFileBytes));
  Result<std::vector<RegSection>> sections = std::vector<RegSection>();
  {
    std::string bytes;  // freed once parsed, before the tree is built
    if (!ReadAll(fd.get(), bytes, kMaxFileBytes))
      return Status(RegError::IoError, errno == EFBIG ? msg::FileTooLarge(file_, kMaxFileBytes)
                                                      : msg::FileError(kReadFailed, file_, errno));
    if (!bytes.empty()) sections = ParseRegFile(bytes, file_);  // an empty file is an empty registry
    if (!sections) return sections.status();
  }
  auto tree = std::make_shared<Tree>();
  ApplySections(*tree, std::move(sections).value());
  return Loaded{IdentityOf(st), std::move(tree), Pin(fd)};
}

Result<Snapshot> Store::Read() {
  struct stat st {};
  FileIdentity now;
  if (::stat(file_.c_str(), &st) == 0)
    now = IdentityOf(st);
  else if (errno != ENOENT && errno != ENOTDIR)
    return Status(ErrorFor(errno), msg::FileError(kReadFailed, file_, errno));
  {
    std::lock_guard lock(mutex_);
    if (cached_.tree && cached_.identity == now) return cached_.tree;
  }
  Result<Loaded> loaded = Load(file_);
  if (!loaded) return loaded.status();
  std::lock_guard lock(mutex_);
  cached_ = loaded.value();
  return cached_.tree;
}

Status Store::CheckWritable() const { return CheckWritable(RealFile(file_)); }

Status Store::CheckWritable(const std::string& target) const {
  std::string folder = os::FolderOf(target);
  if (!os::FolderExists(folder)) return Status(RegError::IoError, msg::FolderMissing(folder));
  if (!Writable(folder) || (os::FileExists(target) && !Writable(target)))
    return Status(RegError::AccessDenied, msg::FileNotWritable(file_));
  return {};
}

Result<Store::Loaded> Store::Current(const std::string& target) {
  struct stat st {};
  FileIdentity now;
  if (::stat(target.c_str(), &st) == 0) now = IdentityOf(st);
  {
    std::lock_guard lock(mutex_);
    if (cached_.tree && cached_.identity == now) return cached_;
  }
  return Load(target);
}

Status Store::Change(const std::function<Status(Tree&)>& edit) {
  const std::string target = RealFile(file_);
  if (Status writable = CheckWritable(target); !writable) return writable;
  std::string lockPath = target + ".lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd < 0) lockFd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);  // a lock file we may not write
  Fd lock(lockFd);
  if (!lock.valid())
    return Status(ErrorFor(errno), msg::FileError("Não foi possível abrir o arquivo de bloqueio", lockPath, errno));

  // Reading, editing and formatting a big file take seconds: they run unlocked, and the lock is held
  // only to check that no other writer replaced the file meanwhile and to put the new one in place.
  // When another writer did, the edit runs again on its version; after three such losses it runs with
  // the lock held from the read on, so that a writer never waits for good behind busier ones.
  constexpr int kUnlockedTries = 3;
  auto takeLock = [&]() -> Status {
    while (::flock(lock.get(), LOCK_EX) != 0)
      if (errno != EINTR) return Status(RegError::IoError, msg::FileError("Não foi possível bloquear o arquivo", lockPath, errno));
    return {};
  };
  for (int attempt = 1;; ++attempt) {
    if (attempt > kUnlockedTries)
      if (Status locked = takeLock(); !locked) return locked;
    Result<Loaded> current = Current(target);
    if (!current) return current.status();
    auto changed = std::make_shared<Tree>(*current->tree);
    if (Status edited = edit(*changed); !edited) return edited;
    if (*changed == *current->tree) return {};  // nothing to write
    const std::string bytes = FormatTree(*changed, FileEncoding::Utf8);

    if (Status locked = takeLock(); !locked) return locked;
    struct stat st {};
    FileIdentity now;
    if (::stat(target.c_str(), &st) == 0) now = IdentityOf(st);
    if (now != current->identity) {  // the version read is pinned, so its identity cannot come back
      ::flock(lock.get(), LOCK_UN);
      continue;
    }
    if (Status written = ReplaceFile(target, bytes); !written) return written;

    // Cache what was written, pinned like a parsed version.
    Fd reopened(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    std::lock_guard guard(mutex_);
    if (reopened.valid() && ::fstat(reopened.get(), &st) == 0)
      cached_ = Loaded{IdentityOf(st), std::move(changed), Pin(reopened)};
    else
      cached_ = Loaded{};
    return {};  // closing `lock` releases it
  }
}

}  // namespace reg
