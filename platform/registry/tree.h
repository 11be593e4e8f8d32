// The registry's contents in memory: two roots, each a tree of keys with their values. Keys and
// values stay in creation order; names are found without regard to case. A Tree is a plain value:
// copy it to change it while others keep reading the original.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/keyname.h"
#include "platform/registry/value.h"

namespace reg {

struct NamedValue {
  std::string name;
  Value value;
  friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

struct KeyNode {
  std::string name;
  std::vector<NamedValue> values;
  std::vector<KeyNode> subkeys;

  const NamedValue* FindValue(std::string_view valueName) const;
  const KeyNode* FindSubkey(std::string_view keyName) const;
  KeyNode* FindSubkey(std::string_view keyName);
  // Replaces the value of that name where it stands, or appends it.
  void SetValue(std::string_view valueName, Value value);
  bool RemoveValue(std::string_view valueName);
  bool RemoveSubkey(std::string_view keyName);

  friend bool operator==(const KeyNode&, const KeyNode&) = default;
};

struct Tree {
  std::array<KeyNode, 2> roots{KeyNode{RootName(Root::LocalMachine), {}, {}},
                               KeyNode{RootName(Root::ClassesRoot), {}, {}}};

  KeyNode& root(Root r) { return roots[static_cast<size_t>(r)]; }
  const KeyNode& root(Root r) const { return roots[static_cast<size_t>(r)]; }

  // `stored`, when given, receives the names of the levels as the tree holds them.
  const KeyNode* Find(Root r, const std::vector<std::string>& levels, std::vector<std::string>* stored = nullptr) const;
  KeyNode* Find(Root r, const std::vector<std::string>& levels);
  // Finds the key, creating the missing levels.
  KeyNode& Ensure(Root r, const std::vector<std::string>& levels);
  // Removes the key with everything under it; false when it was not there. A root is not removed.
  bool Remove(Root r, const std::vector<std::string>& levels);

  friend bool operator==(const Tree&, const Tree&) = default;
};

}  // namespace reg
