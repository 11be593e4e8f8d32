#include "platform/os/diagfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/codepage.h"
#include "platform/os/sigpipe.h"

namespace os {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
  SigpipeBlocked noSigpipe;  // a pipe whose reader went away fails the write, not the process
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

std::string FileErrorText(const std::string& action, const std::string& path, int errnum) {
  return action + " \"" + Utf8ToAnsi(path) + "\": " + Utf8ToAnsi(std::strerror(errnum));
}

AppendResult AppendEntry(const std::string& path, const std::function<std::string(bool existed)>& compose) {
  bool existed = true;
  // Never through a link: a link planted under a log's name would have the entry appended to any
  // file the service can write. New files give nothing to others: logs name files, users and hosts.
  constexpr int kAppend = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kAppend);
  if (fd < 0 && errno == ENOENT) {
    existed = false;
    fd = ::open(path.c_str(), kAppend | O_CREAT | O_EXCL, 0640);
    if (fd < 0 && errno == EEXIST) {  // another writer created it just now
      existed = true;
      fd = ::open(path.c_str(), kAppend);
    }
  }
  if (fd < 0) return {false, FileErrorText("N\xE3o foi poss\xEDvel abrir o arquivo", path, errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return {false, "O arquivo \"" + Utf8ToAnsi(path) + "\" est\xE1 em uso por outro processo"};
  }
  std::string bytes = compose(existed);
  bool ok = WriteAll(fd, bytes);
  int err = errno;
  ::close(fd);  // closing releases the lock
  if (!ok) return {false, FileErrorText("Erro ao gravar o arquivo", path, err)};
  return {true, {}};
}

std::string WriteWholeFile(const std::string& path, const std::string& bytes) {
  // Writes and closes; 0 or the error.
  auto writeAndClose = [&bytes](int fd) {
    int err = WriteAll(fd, bytes) ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
  };
  // Anything but a plain file (a device, a pipe, a link) is written where it stands: a rename would
  // put a new file in its place instead of writing to it.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return FileErrorText("N\xE3o foi poss\xEDvel criar o arquivo", path, errno);
    int err = writeAndClose(fd);
    return err == 0 ? std::string() : FileErrorText("Erro ao gravar o arquivo", path, err);
  }
  // Written beside the file under a name no spool pattern matches, then renamed over it: a reader
  // (the print loop taking a spool file) sees the old file or the whole new one, never a part.
  std::string temp = path + ".velmora-tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    // The message names the file the caller asked for: the temporary name is ours alone.
    return FileErrorText("N\xE3o foi poss\xEDvel criar o arquivo", path, errno);
  }
  int err = writeAndClose(fd);
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  return err == 0 ? std::string() : FileErrorText("Erro ao gravar o arquivo", path, err);
}

}  // namespace os
