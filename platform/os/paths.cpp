/*
 * Maps Windows-style names onto a host tree rooted at VELMORA_ROOT and supplies small path
 * helpers. Every drive letter lands on the same root, and UNC names go under its unc/ folder.
 */
#include "platform/os/paths.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace os {

std::string WithTrailingSlash(std::string_view folder) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string DriveRoot() {
  const char* root = std::getenv("VELMORA_ROOT");
  // An unset or empty variable falls back to "/".
  return WithTrailingSlash(root && *root ? root : "/");
}

std::string OnDrive(std::string_view windowsPath) {
  std::string_view rest = windowsPath;
  // Example: "C:\data\a.txt" loses "C:" and the leading backslash, giving the root plus
  // "data/a.txt".
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
  std::string out = DriveRoot();
  for (char c : rest) out += c == '\\' ? '/' : c;
  return out;
}

std::string HostPath(std::string_view windowsName) {
  std::string_view rest = windowsName;
  std::string out;
  // The UNC test comes first because a UNC name also starts with a single backslash.
  if (rest.starts_with("\\\\")) {
    out = DriveRoot() + "unc/";
    rest.remove_prefix(2);
  } else if (rest.starts_with("\\") || (rest.size() >= 2 && rest[1] == ':' && std::isalpha(uint8_t(rest[0])))) {
    return OnDrive(rest);
  }
  // A relative name only has its backslashes turned into slashes and stays relative.
  for (char c : rest) out += c == '\\' ? '/' : c;
  return out;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  // readlink does not terminate the buffer, so the string is built from the length it returns.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::string ModulePath(const void* addressInModule) {
  Dl_info info{};
  if (dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr) return ExecutablePath();
  char resolved[PATH_MAX];
  // realpath resolves links and relative parts; when it fails, the loader's name is returned as
  // given.
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return WithTrailingSlash(tmp && *tmp ? tmp : "/tmp");
}

std::string FolderOf(std::string_view path) {
  size_t slash = path.rfind('/');
  // The folder keeps its trailing slash, and a bare file name gives "./".
  return slash == std::string_view::npos ? std::string("./") : std::string(path.substr(0, slash + 1));
}

std::string FileNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0775) == 0) return true;
  // mkdir makes one level only; an existing directory counts as success, but an existing
  // non-directory does not.
  return errno == EEXIST && FolderExists(path);
}

}  // namespace os
