#include "frame/module_info.h"

#include "platform/os/paths.h"

namespace frame {
namespace {
// Made on first use: the module's load code runs before other files' globals are constructed.
struct ModuleFacts {
  std::string path, name, initFailure;
};
ModuleFacts& Facts() {
  static ModuleFacts facts;
  return facts;
}
}  // namespace

const std::string& LibraryPath() { return Facts().path; }
std::string LibraryFolder() { return os::FolderOf(Facts().path); }
const std::string& LibraryName() { return Facts().name; }

void SetLibraryPath(const std::string& path) {
  Facts().path = path;
  Facts().name = os::FileNameOf(path).substr(0, 15);
}

const std::string& InitFailure() { return Facts().initFailure; }
void SetInitFailure(const std::string& reason) { Facts().initFailure = reason; }

}  // namespace frame
