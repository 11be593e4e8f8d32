#include "printserver/spool_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/os/codepage.h"
#include "platform/os/diagfile.h"

namespace printserver {
namespace {

constexpr const char* kRead = "N\xE3o foi poss\xEDvel ler o arquivo";

bool IsJobName(const std::string& name) {
  return name.size() >= 4 && os::AsciiUpper(name.substr(name.size() - 4)) == ".TXT";
}

JobRefusal Refused(JobRefusal::Kind kind, std::string message) { return {kind, std::move(message)}; }

JobRefusal NotAJob(const std::string& path, const char* why) {
  return Refused(JobRefusal::NotAJob, "O arquivo \"" + os::Utf8ToAnsi(path) + "\" n\xE3o ser\xE1 impresso: " + why +
                                          "; ele fica na pasta");
}

JobRefusal Busy(const std::string& path) {
  return Refused(JobRefusal::Busy, "O arquivo \"" + os::Utf8ToAnsi(path) + "\" est\xE1 em uso por outro processo");
}

}  // namespace

SpoolJob::SpoolJob(SpoolJob&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
SpoolJob& SpoolJob::operator=(SpoolJob&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}
SpoolJob::~SpoolJob() {
  if (fd_ >= 0) ::close(fd_);
}

SpoolFolder::~SpoolFolder() { Close(); }

bool SpoolFolder::Open(const std::string& path) {
  Close();
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0;
}

void SpoolFolder::Close() {
  if (printedFd_ >= 0) ::close(printedFd_);
  if (fd_ >= 0) ::close(fd_);  // lets go of the lock
  printedFd_ = fd_ = -1;
}

bool SpoolFolder::TryLock() { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

bool SpoolFolder::StillAtItsPath() const {
  struct stat here{}, there{};
  return fd_ >= 0 && ::fstat(fd_, &here) == 0 && ::stat(path_.c_str(), &there) == 0 && here.st_dev == there.st_dev &&
         here.st_ino == there.st_ino;
}

int SpoolFolder::PrintedFolder() const {
  if (printedFd_ < 0 && fd_ >= 0) {
    ::mkdirat(fd_, kPrintedFolder, 0750);  // already there: fine; not makeable: the open says so
    printedFd_ = ::openat(fd_, kPrintedFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return printedFd_;
}

std::vector<std::string> SpoolFolder::JobNames(bool printed) const {
  std::vector<std::string> names;
  int folder = printed ? PrintedFolder() : fd_;
  if (folder < 0) return names;
  int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // a cursor of its own
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return names;
  }
  while (dirent* e = ::readdir(dir))
    if (IsJobName(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

SpoolFolder::Identity SpoolFolder::IdentityOf(const std::string& name) const {
  struct stat st{};
  if (fd_ < 0 || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

JobRefusal SpoolFolder::OpenJob(const std::string& name, SpoolJob& job, bool printed) const {
  const std::string path = path_ + (printed ? std::string(kPrintedFolder) + "/" : std::string()) + name;
  int folder = printed ? PrintedFolder() : fd_;
  if (folder < 0) return Refused(JobRefusal::Unreadable, os::FileErrorText(kRead, path, ENOENT));
  // Looked at before it is opened: opening a device or a FIFO may do something by itself.
  struct stat st{};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Refused(JobRefusal::Unreadable, os::FileErrorText(kRead, path, errno));
  if (S_ISDIR(st.st_mode)) return Refused(JobRefusal::Unreadable, os::FileErrorText(kRead, path, EISDIR));
  if (S_ISLNK(st.st_mode)) return NotAJob(path, "\xE9 um link simb\xF3lico");
  if (!S_ISREG(st.st_mode)) return NotAJob(path, "n\xE3o \xE9 um arquivo comum");

  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? NotAJob(path, "\xE9 um link simb\xF3lico")
                                    : Refused(JobRefusal::Unreadable, os::FileErrorText(kRead, path, errno));
  SpoolJob opened;
  opened.fd_ = fd;
  struct stat folderSt{};
  if (::fstat(fd, &st) != 0 || ::fstat(fd_, &folderSt) != 0)
    return Refused(JobRefusal::Unreadable, os::FileErrorText(kRead, path, errno));
  if (!S_ISREG(st.st_mode)) return NotAJob(path, "n\xE3o \xE9 um arquivo comum");
  // A second name would let a job stand for a file elsewhere that the service can read.
  if (st.st_nlink != 1) return NotAJob(path, "tem mais de um nome (link f\xEDsico)");
  if (st.st_uid != ::geteuid() && st.st_uid != 0 && st.st_uid != folderSt.st_uid && st.st_gid != folderSt.st_gid)
    return NotAJob(path, "o dono e o grupo dele n\xE3o s\xE3o os da pasta nem os do servidor");
  // No process may have it open for writing: a read lease is refused while one has. Where leases
  // cannot be had (no right to them, a file system without them) the lock below still catches writers
  // that lock their file.
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  else if (errno == EAGAIN) return Busy(path);
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Busy(path);
    return Refused(JobRefusal::Unreadable, os::FileErrorText(kRead, path, errno));
  }
  job = std::move(opened);
  return {};
}

bool SpoolFolder::MoveToPrinted(const std::string& name) const {
  int printed = PrintedFolder();
  // Never over a file of the same name already there: that one still waits for its archive copy.
  return printed >= 0 && ::renameat2(fd_, name.c_str(), printed, name.c_str(), RENAME_NOREPLACE) == 0;
}

std::string SpoolFolder::Archive(const SpoolJob& job, const std::string& name, const os::LocalTime& now) const {
  const std::string month = os::FormatTime(now, "MMyy");
  const std::string archivePath = path_ + month + "/" + name;
  constexpr const char* kCreate = "N\xE3o foi poss\xEDvel criar o arquivo";
  ::mkdirat(fd_, month.c_str(), 0750);  // only this level; already there is fine
  int folder = ::openat(fd_, month.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return os::FileErrorText(kCreate, archivePath, errno);
  static std::atomic<unsigned> counter{0};
  const std::string temp = ".velmora-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
  int out = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (out < 0) {
    int err = errno;
    ::close(folder);
    return os::FileErrorText(kCreate, archivePath, err);
  }
  int err = 0;
  char buffer[65536];
  for (off_t offset = 0;;) {
    ssize_t n = ::pread(job.fd(), buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    offset += n;
    for (ssize_t done = 0; done < n && err == 0;) {
      ssize_t w = ::write(out, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) err = w < 0 ? errno : EIO;
      else done += w;
    }
    if (err) break;
  }
  if (::close(out) != 0 && err == 0) err = errno;
  // The rename replaces an older copy of the name, or whatever else stands there, itself: a link
  // planted under the name is never written through.
  if (err == 0 && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) err = errno;
  if (err != 0) ::unlinkat(folder, temp.c_str(), 0);
  ::close(folder);
  return err == 0 ? std::string() : os::FileErrorText("Erro ao gravar o arquivo", archivePath, err);
}

int SpoolFolder::Remove(const std::string& name, bool printed) const {
  int folder = printed ? PrintedFolder() : fd_;
  if (folder < 0) return ENOENT;
  return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace printserver
