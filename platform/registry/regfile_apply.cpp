// Applying a file's sections to a tree. A big file holds many thousands of keys under one parent and
// many values under one key; finding each name by a walk over its siblings would make reading it
// quadratic. The index below finds a name in constant time, built for a key the first time a section
// reaches it.
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/os/codepage.h"
#include "platform/registry/regfile.h"

namespace reg {
namespace {

class NameIndex {
 public:
  KeyNode& Ensure(KeyNode& root, const std::vector<std::string>& levels) {
    KeyNode* node = &root;
    for (const std::string& level : levels) {
      Names& names = NamesOf(*node);
      std::string folded = os::FoldedCase(level);
      auto found = names.subkeys.find(folded);
      if (found != names.subkeys.end()) {
        node = &node->subkeys[found->second];
        continue;
      }
      // A vector that grows moves its elements: their entries, keyed by address, are dropped first
      // (the nodes under them stay where they are).
      if (node->subkeys.size() == node->subkeys.capacity())
        for (const KeyNode& sub : node->subkeys) byNode_.erase(&sub);
      names.subkeys.emplace(std::move(folded), node->subkeys.size());
      node = &node->subkeys.emplace_back(KeyNode{level, {}, {}});
    }
    return *node;
  }

  template <class V>
  void SetValue(KeyNode& key, std::string_view name, V&& value) {
    Names& names = NamesOf(key);
    auto [at, added] = names.values.emplace(os::FoldedCase(name), key.values.size());
    if (added)
      key.values.push_back({std::string(name), std::forward<V>(value)});
    else
      key.values[at->second].value = std::forward<V>(value);
  }

  void RemoveValue(KeyNode& key, std::string_view name) {
    if (key.RemoveValue(name)) byNode_.erase(&key);  // positions after it moved: index it again
  }

  void Remove(Tree& tree, Root root, const std::vector<std::string>& levels) {
    if (tree.Remove(root, levels)) byNode_.clear();  // nodes were freed and moved: start afresh
  }

 private:
  struct Names {
    std::unordered_map<std::string, size_t> subkeys, values;  // folded name -> position
  };

  Names& NamesOf(const KeyNode& node) {
    auto [at, added] = byNode_.try_emplace(&node);
    if (added) {
      for (size_t i = 0; i < node.subkeys.size(); ++i) at->second.subkeys.emplace(os::FoldedCase(node.subkeys[i].name), i);
      for (size_t i = 0; i < node.values.size(); ++i) at->second.values.emplace(os::FoldedCase(node.values[i].name), i);
    }
    return at->second;
  }

  std::unordered_map<const KeyNode*, Names> byNode_;
};

template <class Sections>
void Apply(Tree& tree, Sections&& sections) {
  constexpr bool kMove = !std::is_lvalue_reference_v<Sections>;
  NameIndex index;
  for (auto& section : sections) {
    if (section.removeKey) {
      index.Remove(tree, section.root, section.levels);
      continue;
    }
    KeyNode& key = index.Ensure(tree.root(section.root), section.levels);
    for (auto& [name, value] : section.values) {
      if (!value)
        index.RemoveValue(key, name);
      else if constexpr (kMove)
        index.SetValue(key, name, std::move(*value));
      else
        index.SetValue(key, name, *value);
    }
  }
}

}  // namespace

void ApplySections(Tree& tree, const std::vector<RegSection>& sections) { Apply(tree, sections); }
void ApplySections(Tree& tree, std::vector<RegSection>&& sections) { Apply(tree, std::move(sections)); }

}  // namespace reg
