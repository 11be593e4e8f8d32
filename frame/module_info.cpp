#include "frame/module_info.h"

#include "platform/os/paths.h"

namespace frame {
namespace {
std::string g_path, g_name, g_initFailure;
}

const std::string& LibraryPath() { return g_path; }
std::string LibraryFolder() { return os::FolderOf(g_path); }
const std::string& LibraryName() { return g_name; }

void SetLibraryPath(const std::string& path) {
  g_path = path;
  g_name = os::FileNameOf(path).substr(0, 15);
}

const std::string& InitFailure() { return g_initFailure; }
void SetInitFailure(const std::string& reason) { g_initFailure = reason; }

}  // namespace frame
