// The spool folder as the print loop holds it: opened once, and every job, archive copy and printed
// file reached through that open folder, never by following a name the folder's writers control.
// Anyone who may write the folder can drop a job, so each entry is checked before it is read: a job
// is a regular file with one name (no link, no second hard link to something else), owned by the
// service's user, root or the folder's owner, or of the folder's group, and no process has it open
// for writing (a read lease probe; writers that lock it while writing are seen too).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/os/clock.h"

namespace printserver {

// Why an entry cannot be taken now, and whether it may become takeable by itself.
struct JobRefusal {
  enum Kind { None, Busy, Unreadable, NotAJob } kind = None;
  std::string message;  // for the log, in the host code page
  explicit operator bool() const { return kind != None; }
};

// An open spool file: its descriptor, and what tells it from a later file of the same name.
class SpoolJob {
 public:
  SpoolJob() = default;
  SpoolJob(SpoolJob&& other) noexcept;
  SpoolJob& operator=(SpoolJob&& other) noexcept;
  ~SpoolJob();
  int fd() const { return fd_; }

 private:
  friend class SpoolFolder;
  int fd_ = -1;
};

class SpoolFolder {
 public:
  // Subfolder of the spool folder holding the jobs that were sent to their printer and are waiting
  // for their archive copy: a job leaves the spool listing the moment its last byte is sent.
  static constexpr const char* kPrintedFolder = ".impressos";

  SpoolFolder() = default;
  SpoolFolder(const SpoolFolder&) = delete;
  SpoolFolder& operator=(const SpoolFolder&) = delete;
  ~SpoolFolder();

  // Opens the folder (its path ends with "/"); false when it cannot be opened.
  bool Open(const std::string& path);
  // Takes the folder's exclusive lock without waiting: one loop per folder, whichever process.
  bool TryLock();
  // True while the path still names the folder that was opened (it was not moved away or replaced).
  bool StillAtItsPath() const;
  void Close();
  const std::string& Path() const { return path_; }

  // The names of the entries matching "*.txt" (any letter case, of any kind), in the order the file
  // system lists them; with `printed`, those of the printed-jobs folder.
  std::vector<std::string> JobNames(bool printed = false) const;
  // The identity (device, inode, size, modification time) of an entry, for remembering what was done
  // to it; zeros when it cannot be read.
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    auto operator<=>(const Identity&) const = default;
  };
  Identity IdentityOf(const std::string& name) const;

  // Opens a job for reading when it may be taken; else says why not.
  JobRefusal OpenJob(const std::string& name, SpoolJob& job, bool printed = false) const;
  // Moves a job that was sent out of the spool listing into the printed-jobs folder; false when it
  // cannot be moved (it stays, and is deleted as before once archived).
  bool MoveToPrinted(const std::string& name) const;
  // Writes the archive copy of a job (read from its descriptor) into the month's folder, created when
  // missing: a fresh file, under a short temporary name, renamed over an older copy of the name.
  // Empty on success, else the error text naming the archive file.
  std::string Archive(const SpoolJob& job, const std::string& name, const os::LocalTime& now) const;
  // Deletes a job from the spool folder (or the printed-jobs folder); 0 or the errno.
  int Remove(const std::string& name, bool printed = false) const;

 private:
  int PrintedFolder() const;  // opened (and made) on first use; -1 when it cannot be
  std::string path_;
  int fd_ = -1;
  mutable int printedFd_ = -1;
};

}  // namespace printserver
