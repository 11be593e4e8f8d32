// A small file system mounted over a folder (a 64 KiB tmpfs), which a test fills up to the last byte
// and frees again: writes in it then fail with ENOSPC as on a full disk. Mounted read-only instead,
// every file creation fails with EROFS until Free() makes it writable. Needs the right to mount
// (root); Mounted() says whether it worked.
#pragma once
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace test_support {

class FullDisk {
 public:
  explicit FullDisk(std::string folder, bool readOnly = false) : folder_(std::move(folder)), readOnly_(readOnly) {
    mounted_ = ::geteuid() == 0 &&
               ::mount("tmpfs", folder_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, "size=64k") == 0;
  }
  ~FullDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  bool Mounted() const { return mounted_; }

  // Takes every free byte (true when the file system is full afterwards).
  bool Fill() {
    int fd = ::open(Filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char block[1024] = {};
    ssize_t n;
    do n = ::write(fd, block, sizeof block);
    while (n > 0);
    while ((n = ::write(fd, block, 1)) > 0) {
    }
    bool full = n < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
  }
  void Free() {
    if (readOnly_) ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT, "size=64k");
    else ::unlink(Filler().c_str());
  }

 private:
  std::string Filler() const { return folder_ + "/.filler"; }
  std::string folder_;
  bool readOnly_;
  bool mounted_ = false;
};

}  // namespace test_support
