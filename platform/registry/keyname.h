// Roots and key paths. A key path is the names of its levels joined by "\"; names keep the case they
// were created with and compare without regard to case (accented letters too).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/status.h"

namespace reg {

enum class Root { LocalMachine, ClassesRoot };

// "HKEY_LOCAL_MACHINE" or "HKEY_CLASSES_ROOT".
const char* RootName(Root root);
// The long name or its short form (HKLM, HKCR), case ignored.
std::optional<Root> RootFromName(std::string_view name);

// The deepest key the registry holds, counted in levels below its root (as Windows allows). Deeper
// paths are refused by name, in files and in calls alike, so no reader or writer recurses without end.
inline constexpr size_t kMaxKeyDepth = 512;

// The levels of a path relative to a root. A leading or trailing "\" is ignored; an empty level
// inside ("a\\b"), a name holding a line break, or more than kMaxKeyDepth levels cannot be stored
// and are refused.
Result<std::vector<std::string>> SplitKeyPath(std::string_view path);
std::string JoinKeyPath(const std::vector<std::string>& levels);

struct KeyName {
  Root root;
  std::vector<std::string> levels;
};
// A full key name: a root name, then optionally "\" and a path ("HKLM\Software\X").
Result<KeyName> ParseKeyName(std::string_view fullName);
std::string FullKeyName(Root root, const std::vector<std::string>& levels);

// A value name that can be stored (no line break, no NUL).
bool IsStorableName(std::string_view name);

}  // namespace reg
