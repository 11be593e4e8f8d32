/*
 * Implements lookup and editing of the in-memory key tree. Each name lookup is one linear,
 * case-insensitive scan that takes the first match. Paths are walked level by level from a root,
 * new entries are appended, and removals erase in place, which keeps creation order.
 */
#include "platform/registry/tree.h"

#include <algorithm>
#include <utility>

#include "platform/os/codepage.h"

namespace reg {
namespace {

template <class Items>
auto FindNamed(Items& items, std::string_view name) {
  return std::find_if(items.begin(), items.end(),
                      [&](const auto& item) { return os::SameTextIgnoringCase(item.name, name); });
}

}  // namespace

const NamedValue* KeyNode::FindValue(std::string_view valueName) const {
  auto it = FindNamed(values, valueName);
  return it == values.end() ? nullptr : &*it;
}

const KeyNode* KeyNode::FindSubkey(std::string_view keyName) const {
  auto it = FindNamed(subkeys, keyName);
  return it == subkeys.end() ? nullptr : &*it;
}

KeyNode* KeyNode::FindSubkey(std::string_view keyName) {
  auto it = FindNamed(subkeys, keyName);
  return it == subkeys.end() ? nullptr : &*it;
}

// When the name exists, only the value changes. The entry keeps its position and its stored
// spelling, so setting "PATH" over "Path" leaves the name "Path".
void KeyNode::SetValue(std::string_view valueName, Value value) {
  auto it = FindNamed(values, valueName);
  if (it != values.end())
    it->value = std::move(value);
  else
    values.push_back({std::string(valueName), std::move(value)});
}

bool KeyNode::RemoveValue(std::string_view valueName) {
  auto it = FindNamed(values, valueName);
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

bool KeyNode::RemoveSubkey(std::string_view keyName) {
  auto it = FindNamed(subkeys, keyName);
  if (it == subkeys.end()) return false;
  subkeys.erase(it);
  return true;
}

// Empty levels return the root itself. On a miss, stored keeps the names matched so far.
const KeyNode* Tree::Find(Root r, const std::vector<std::string>& levels, std::vector<std::string>* stored) const {
  const KeyNode* node = &root(r);
  if (stored) stored->clear();
  for (const std::string& level : levels) {
    if (!(node = node->FindSubkey(level))) return nullptr;
    if (stored) stored->push_back(node->name);
  }
  return node;
}

KeyNode* Tree::Find(Root r, const std::vector<std::string>& levels) {
  return const_cast<KeyNode*>(std::as_const(*this).Find(r, levels));
}

KeyNode& Tree::Ensure(Root r, const std::vector<std::string>& levels) {
  KeyNode* node = &root(r);
  for (const std::string& level : levels) {
    KeyNode* next = node->FindSubkey(level);
    // A new level takes the caller's spelling, while existing levels keep theirs. Appending may
    // move the siblings in that vector, so pointers to them from earlier lookups no longer hold.
    if (!next) next = &node->subkeys.emplace_back(KeyNode{level, {}, {}});
    node = next;
  }
  return *node;
}

bool Tree::Remove(Root r, const std::vector<std::string>& levels) {
  if (levels.empty()) return false;
  KeyNode* parent = Find(r, std::vector<std::string>(levels.begin(), levels.end() - 1));
  return parent && parent->RemoveSubkey(levels.back());
}

}  // namespace reg
