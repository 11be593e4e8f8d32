/*
 * Maps printer ports onto shared folders with symbolic links. A port's dosdevices link is created
 * pointing at the share's folder under the UNC root, read back to detect an existing mapping, and
 * removed on delete. Each answer pairs an exit code with the message text of the Windows command.
 */
#include "platform/os/net_use.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/paths.h"
#include "platform/os/printer_port.h"

namespace os {
namespace {

constexpr const char* kDone = "The command completed successfully.";
constexpr const char* kInUse = "The local device name is already in use.";
constexpr const char* kBadDevice = "The specified device name is invalid.";
constexpr const char* kBadName = "The network name cannot be found.";
constexpr const char* kNotConnected = "The network connection could not be found.";

// One server or share name: no path tricks, no characters that mean something to a path.
bool IsPlainName(std::string_view name) {
  // Refusing "." and ".." and any slash keeps the joined path inside the UNC root.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

std::string UncRoot() { return DriveRoot() + "unc/"; }

// isLink is true whenever readlink succeeds, even for an empty target; a missing path or a
// non-link gives false and an empty text.
std::string ReadLink(const std::string& link, bool& isLink) {
  char target[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  isLink = n >= 0;
  return n > 0 ? std::string(target, size_t(n)) : std::string();
}

}  // namespace

std::string ShareFolder(std::string_view uncPath) {
  if (!uncPath.starts_with("\\\\")) return {};
  std::string_view rest = uncPath.substr(2);
  // Only the first backslash splits: in "\\srv\lp\x" the share is "lp\x", which IsPlainName then
  // refuses.
  size_t slash = rest.find('\\');
  if (slash == std::string_view::npos) return {};
  std::string_view server = rest.substr(0, slash), share = rest.substr(slash + 1);
  if (!IsPlainName(server) || !IsPlainName(share)) return {};
  return UncRoot() + std::string(server) + "/" + std::string(share);
}

NetUseResult NetUseConnect(std::string_view port, std::string_view uncPath) {
  if (!IsPortDeviceName(port)) return {2, kBadDevice};
  std::string target = ShareFolder(uncPath);
  if (target.empty()) return {2, kBadName};
  struct stat st{};
  // stat follows links, so a share that is itself a link counts when its target exists.
  if (::stat(target.c_str(), &st) != 0) return {2, kBadName};

  std::string link = DosDeviceLink(port);
  CreateFolder(DriveRoot() + "dosdevices");
  // symlink() never replaces: of two commands racing for one port, one wins and the other is told.
  if (::symlink(target.c_str(), link.c_str()) == 0) return {0, kDone};
  if (errno != EEXIST) return {2, std::string("System error: ") + std::strerror(errno)};
  bool isLink = false;
  // An existing link with the same target is a repeated connect and succeeds; a link to anything
  // else, or an entry that is not a link, is reported as in use.
  if (ReadLink(link, isLink) == target && isLink) return {0, kDone};
  return {2, kInUse};
}

NetUseResult NetUseDelete(std::string_view port) {
  if (!IsPortDeviceName(port)) return {2, kBadDevice};
  std::string link = DosDeviceLink(port);
  bool isLink = false;
  std::string target = ReadLink(link, isLink);
  // Only links into the UNC root are removed, so a port linked to a local device is refused.
  if (!isLink || !target.starts_with(UncRoot())) return {2, kNotConnected};
  // ENOENT means the link vanished after it was read, which still leaves the port unmapped.
  if (::unlink(link.c_str()) != 0 && errno != ENOENT) return {2, std::string("System error: ") + std::strerror(errno)};
  return {0, kDone};
}

}  // namespace os
