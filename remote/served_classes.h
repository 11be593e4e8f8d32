// Which classes a host serves to remote clients: those whose registered module (InprocServer32) is
// one of the modules the host loaded. Any other registered class is answered as unknown, so a client
// cannot make the host load a module it was not started with. Answers are kept per ProgID: a class
// registered or moved later counts after the host's restart.
#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace remote {

class ServedClasses {
 public:
  // MODULES: the paths the host loaded (compared by the files they name).
  explicit ServedClasses(const std::vector<std::string>& modules);
  bool Serves(const std::string& progId);

 private:
  std::set<std::string> modules_;  // canonical paths
  std::mutex mutex_;
  std::map<std::string, bool, std::less<>> known_;
};

}  // namespace remote
