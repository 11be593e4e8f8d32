/*
 * Reads whole files and replaces them atomically through a temporary file beside the target,
 * mapping errno values to registry error codes and texts. Fd owns a descriptor and closes it when
 * it leaves scope, and Release hands the descriptor over so ReplaceFile can close it itself and
 * check the result before renaming.
 */
#include "platform/registry/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/registry/messages.h"

namespace reg {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes, hence the loop; a return of 0 counts as failure.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::Release() { return std::exchange(fd_, -1); }

RegError ErrorFor(int errnum) {
  return errnum == EACCES || errnum == EPERM || errnum == EROFS ? RegError::AccessDenied : RegError::IoError;
}

bool ReadAll(int fd, std::string& out, unsigned long long limit) {
  // The fstat size only reserves memory for a regular file within the limit. The loop still reads
  // to end of file, so a pipe is read whole.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) <= limit)
    out.reserve(size_t(st.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // Checked before appending, so out never passes the limit: with a limit of 100 and 90 bytes
    // read, a read of 20 fails with EFBIG.
    if (out.size() + size_t(n) > limit) {
      errno = EFBIG;
      return false;
    }
    out.append(buffer, size_t(n));
  }
}

Result<std::string> ReadWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string bytes;
  if (fd.valid() && ReadAll(fd.get(), bytes)) return bytes;
  // errno still comes from open or ReadAll; a missing file gives NotFound.
  RegError code = errno == ENOENT ? RegError::NotFound : ErrorFor(errno);
  return Status(code, msg::FileError("Não foi possível ler o arquivo", path, errno));
}

Status ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode) {
  // mkostemp rewrites the six X's in place with a unique suffix, so temp must be a writable copy.
  std::string temp = path + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return Status(ErrorFor(errno), msg::FileError("Não foi possível criar o arquivo", temp, errno));
  struct stat st {};
  bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed) {
    // An existing file's permission bits replace the requested mode.
    mode = st.st_mode & 07777;
    // Another owner's file (the service's, rewritten by root) stays theirs; a writer that may not
    // give it away (not root) leaves the new file its own, as before.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      // The result is ignored: a process that may not give the file away keeps the new file as its
      // own.
      int kept = ::fchown(fd.get(), st.st_uid, st.st_gid);
      (void)kept;
    }
  }
  // The data is synced and the descriptor closed before the rename, so path never names a
  // half-written file. The chain stops at the first failing step.
  bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 &&
            ::close(fd.Release()) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
  int err = errno;
  // errno was saved at once, before unlink could overwrite it; the temporary file is removed on
  // any failure.
  if (!ok) {
    ::unlink(temp.c_str());
    return Status(ErrorFor(err), msg::FileError("Não foi possível gravar o arquivo", path, err));
  }
  return {};
}

}  // namespace reg
