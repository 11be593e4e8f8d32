/*
 * Converts between root names and Root values, and splits, joins and validates backslash-separated
 * key paths. ParseKeyName treats the text before the first backslash as the root and hands the
 * rest to SplitKeyPath, and FullKeyName and JoinKeyPath rebuild names from levels.
 */
#include "platform/registry/keyname.h"

#include "platform/os/codepage.h"
#include "platform/registry/messages.h"

namespace reg {

const char* RootName(Root root) {
  // Any value other than LocalMachine gives the classes-root name.
  return root == Root::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CLASSES_ROOT";
}

std::optional<Root> RootFromName(std::string_view name) {
  std::string upper = os::AsciiUpper(name);
  if (upper == "HKEY_LOCAL_MACHINE" || upper == "HKLM") return Root::LocalMachine;
  if (upper == "HKEY_CLASSES_ROOT" || upper == "HKCR") return Root::ClassesRoot;
  return std::nullopt;
}

// The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
bool IsStorableName(std::string_view name) { return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

Result<std::vector<std::string>> SplitKeyPath(std::string_view path) {
  std::string_view rest = path;
  // Only one leading and one trailing backslash are dropped, so "\\a" leaves an empty first level,
  // which is refused.
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  std::vector<std::string> levels;
  // An empty path, or a lone backslash, names the root itself.
  if (rest.empty()) return levels;
  while (true) {
    size_t slash = rest.find('\\');
    std::string_view level = rest.substr(0, slash);
    if (level.empty() || !IsStorableName(level)) return Status(RegError::InvalidArgument, msg::BadKeyName(path));
    // Checked before adding, so exactly kMaxKeyDepth levels pass and one more is refused.
    if (levels.size() == kMaxKeyDepth) return Status(RegError::InvalidArgument, msg::KeyTooDeep(kMaxKeyDepth));
    levels.emplace_back(level);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return levels;
}

std::string JoinKeyPath(const std::vector<std::string>& levels) {
  std::string out;
  for (const std::string& level : levels) {
    if (!out.empty()) out += '\\';
    out += level;
  }
  return out;
}

Result<KeyName> ParseKeyName(std::string_view fullName) {
  size_t slash = fullName.find('\\');
  std::optional<Root> root = RootFromName(fullName.substr(0, slash));
  if (!root) return Status(RegError::InvalidArgument, msg::BadRoot(fullName.substr(0, slash)));
  Result<std::vector<std::string>> levels =
      SplitKeyPath(slash == std::string_view::npos ? std::string_view() : fullName.substr(slash));
  if (!levels) return levels.status();
  return KeyName{*root, std::move(levels).value()};
}

std::string FullKeyName(Root root, const std::vector<std::string>& levels) {
  std::string out = RootName(root);
  // Example: LocalMachine with {"Software", "X"} gives "HKEY_LOCAL_MACHINE\Software\X".
  for (const std::string& level : levels) out += '\\' + level;
  return out;
}

}  // namespace reg
