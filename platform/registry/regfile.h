// The registry's text file format, the one regedit exports and imports.
//
// Reading accepts "Windows Registry Editor Version 5.00" files in UTF-16LE (with or without a BOM,
// as regedit writes them) or UTF-8 (with or without a BOM; bytes that are not valid UTF-8 are taken
// as Windows-1252), and "REGEDIT4" files, whose bytes are Windows-1252 and whose hex(1), hex(2) and
// hex(7) data are single-byte text. Writing produces version 5.00: UTF-8 without a BOM and LF line
// ends for the registry's own file, or UTF-16LE with a BOM and CR LF line ends, as regedit exports.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/keyname.h"
#include "platform/registry/status.h"
#include "platform/registry/tree.h"
#include "platform/registry/value.h"

namespace reg {

// One [KEY] or [-KEY] section of a file with its value lines ("name"=- gives a value without data).
struct RegSection {
  Root root = Root::LocalMachine;
  std::vector<std::string> levels;
  bool removeKey = false;
  std::vector<std::pair<std::string, std::optional<Value>>> values;
};

// Parses a whole file; `path` only names the file in messages. A failure names the line.
Result<std::vector<RegSection>> ParseRegFile(std::string_view bytes, std::string_view path);

// Applies the sections in order: [-KEY] removes the key with its subtree (a missing key is no
// error), [KEY] creates the key and then sets or removes its values.
void ApplySections(Tree& tree, const std::vector<RegSection>& sections);
// The same, moving the values out of the sections instead of copying them.
void ApplySections(Tree& tree, std::vector<RegSection>&& sections);

enum class FileEncoding { Utf8, Utf16 };

// The whole tree (a root gets a section only when it holds values of its own).
std::string FormatTree(const Tree& tree, FileEncoding encoding);
// One key and everything under it.
std::string FormatKey(Root root, const std::vector<std::string>& levels, const KeyNode& key, FileEncoding encoding);

}  // namespace reg
