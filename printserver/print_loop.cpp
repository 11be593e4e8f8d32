#include "printserver/print_loop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/os/codepage.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "printserver/Vopri00100.h"
#include "printserver/print_job.h"
#include "printserver/printer_port.h"
#include "printserver/printer_rows.h"

namespace printserver {
namespace {

using std::chrono::milliseconds;

std::mutex g_instanceMutex;
std::atomic<TrdmPrint*> g_instance{nullptr};

// The running loop. A plain pointer, never destroyed with the statics at exit: stopping the loop is
// StopLoop's, which runs before the module goes away.
std::mutex g_loopMutex;
onLoop* g_loop = nullptr;

// Only one process polls a spool folder at a time: the loop holds an exclusive lock on the folder
// itself while it polls. The lock goes with the descriptor, so a process that dies lets go of it.
class SpoolLock {
 public:
  SpoolLock() = default;
  SpoolLock(const SpoolLock&) = delete;
  SpoolLock& operator=(const SpoolLock&) = delete;
  ~SpoolLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool TryLock(const std::string& folder) {
    if (fd_ < 0) fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }

 private:
  int fd_ = -1;
};

// What tells one spool file from another of the same name written later.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator<(const FileIdentity& o) const {
    return std::tie(dev, ino, size, mtimeNs) < std::tie(o.dev, o.ino, o.size, o.mtimeNs);
  }
};

struct SpoolEntry {
  std::string name;
  FileIdentity id;
};

bool IsJobName(const std::string& name) {
  return name.size() >= 4 && os::AsciiUpper(name.substr(name.size() - 4)) == ".TXT";
}

// The entries named "*.txt" (files and folders alike), in the order the file system lists them; none
// when the folder cannot be read.
std::vector<SpoolEntry> ListJobs(const std::string& spool) {
  std::vector<SpoolEntry> entries;
  DIR* dir = ::opendir(spool.c_str());
  if (!dir) return entries;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (!IsJobName(name)) continue;
    SpoolEntry entry{name, {}};
    struct stat st{};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      entry.id = {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

}  // namespace

TrdmPrint* PrintInstance() { return g_instance.load(std::memory_order_acquire); }

TrdmPrint& EnsurePrintInstance() {
  if (TrdmPrint* existing = PrintInstance()) return *existing;
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (TrdmPrint* existing = g_instance.load(std::memory_order_relaxed)) return *existing;
  // Made as the class factory makes every instance, but belonging to no caller.
  auto* created = static_cast<TrdmPrint*>(RdmPrintClass().createDataModule());
  g_instance.store(created, std::memory_order_release);
  return *created;
}

void ReleasePrintInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  delete g_instance.exchange(nullptr);
}

void onLoop::Execute() {
  if (TrdmPrint* instance = PrintInstance()) Loop(*instance, *this);
  Terminate();
}

void Loop(TrdmPrint& instance, TLoop& thread) {
  try {
    std::string cache = instance.ReturnPath("IMP") + kPrinterCacheFile;
    while (!os::FileExists(cache)) {
      if (thread.Terminated()) return;
      thread.Wait(milliseconds(5000));
    }
    std::string spool = instance.ReturnPath("FILES");
    SpoolLock lock;
    while (!lock.TryLock(spool)) {
      if (thread.Terminated()) return;
      thread.Wait(milliseconds(1000));
    }
    // Loaded once the folder is ours, so a loop that waited for another process starts with the
    // printers of the moment it takes over.
    instance.cdsImpressoras->LoadFromFile(cache);

    std::set<FileIdentity> undeletable;  // printed once, never to be printed again
    std::set<FileIdentity> unarchived;   // printed, waiting for their archive copy
    while (!thread.Terminated()) {
      os::ReapChildren();
      bool printed = false;
      for (const SpoolEntry& entry : ListJobs(spool)) {
        if (thread.Terminated()) return;  // between two jobs
        if (undeletable.count(entry.id)) continue;
        JobOutcome outcome;
        if (unarchived.count(entry.id)) {
          outcome = ArchiveTxtFile(instance, spool + entry.name, entry.name);
        } else {
          instance.WriteLog("Arquivo a ser impresso: " + spool + entry.name);
          outcome = OpenTxtFile(instance, spool + entry.name, entry.name, PrinterCode(entry.name));
        }
        if (outcome != JobOutcome::Unarchived) unarchived.erase(entry.id);
        switch (outcome) {
          case JobOutcome::Done: printed = true; break;
          case JobOutcome::Unarchived: unarchived.insert(entry.id); break;
          case JobOutcome::Undeletable: undeletable.insert(entry.id); break;
          case JobOutcome::Failed: break;
        }
      }
      // An empty folder, or a pass in which every entry failed, waits instead of spinning.
      if (!printed) thread.Wait(milliseconds(1000));
    }
  } catch (const std::exception& e) {
    instance.WriteLog(std::string("Loop - ") + e.what());
  }
}

void executeLoop() {
  try {
    EnsurePrintInstance();
    // A process that ends without unloading the module stops its loop at exit. What the loop uses
    // is never destroyed, so it may still be running while the statics go.
    static const bool stopAtExit = std::atexit([] { StopLoop(); }) == 0;
    (void)stopAtExit;
    std::lock_guard<std::mutex> lock(g_loopMutex);
    if (g_loop && !g_loop->Finished()) return;
    if (g_loop) {
      g_loop->WaitFor();
      delete std::exchange(g_loop, nullptr);
    }
    auto loop = std::make_unique<onLoop>();
    loop->Start();
    g_loop = loop.release();
  } catch (const std::exception& e) {
    if (TrdmPrint* instance = PrintInstance()) instance->WriteLog(std::string("executeLoop - ") + e.what());
  }
}

void StopLoop() {
  std::unique_ptr<onLoop> loop;
  {
    std::lock_guard<std::mutex> lock(g_loopMutex);
    loop.reset(std::exchange(g_loop, nullptr));
  }
  if (loop) {
    loop->Terminate();
    loop->WaitFor();
  }
  EndPortJob();
  os::ReapChildren();
}

bool LoopRunning() {
  std::lock_guard<std::mutex> lock(g_loopMutex);
  return g_loop && !g_loop->Finished();
}

}  // namespace printserver
