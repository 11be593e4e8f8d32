/*
 * Implements the registry API on top of one Store that a Registry and all its Keys share. Reads
 * take a snapshot from Store::Read and look the key up again by root and levels on every call.
 * Writes pass a lambda that edits the Tree to Store::Change. A Key holds only the store, root,
 * levels and access, never a node, so a key removed meanwhile reads as empty and reports NotFound
 * on write. Registry::Change wraps the tree in an Editor so several edits share one Change, and
 * Import parses its whole file before calling Change.
 */
#include "platform/registry/registry.h"

#include <cstdlib>
#include <utility>

#include "platform/registry/fileio.h"
#include "platform/registry/messages.h"
#include "platform/registry/store.h"

namespace reg {
namespace {

constexpr const char* kDefaultFile = "/etc/velmora/registry.reg";

Status NameStatus(std::string_view name) {
  return IsStorableName(name) ? Status() : Status(RegError::InvalidArgument, msg::BadValueName(name));
}

Status MissingKey(Root root, const std::vector<std::string>& levels) {
  return Status(RegError::NotFound, msg::KeyNotFound(FullKeyName(root, levels)));
}

// Works for subkeys and values alike, both having a name member, and keeps their stored order.
template <class Items>
std::vector<std::string> NamesOf(const Items& items) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const auto& item : items) names.push_back(item.name);
  return names;
}

}  // namespace

std::string DefaultRegistryFile() {
  const char* file = std::getenv("VELMORA_REGISTRY");
  return file && *file ? file : kDefaultFile;
}

// ---- Key -------------------------------------------------------------------------------------

// Runs `read` on the key's node in the current snapshot (nullptr when the key is gone).
template <class Read>
auto Key::Inspect(Read read) const {
  // A default-constructed Key has no store; reading it throws as a missing key with an empty name.
  if (!store_) throw ERegistryException(msg::KeyNotFound(""));
  Result<Snapshot> snapshot = store_->Read();
  if (!snapshot) throw ERegistryException(snapshot.status().message());
  // `read` gets nullptr when this snapshot has no such key, and each read method turns that into
  // an empty result.
  return read(snapshot.value()->Find(root_, levels_));
}

bool Key::ValueExists(std::string_view name) const {
  return Inspect([&](const KeyNode* node) { return node && node->FindValue(name); });
}

std::optional<Value> Key::GetValue(std::string_view name) const {
  return Inspect([&](const KeyNode* node) -> std::optional<Value> {
    const NamedValue* found = node ? node->FindValue(name) : nullptr;
    if (!found) return std::nullopt;
    return found->value;
  });
}

std::string Key::ReadString(std::string_view name) const {
  std::optional<Value> value = GetValue(name);
  if (!value) return {};
  // A value that is present but not text, such as a DWORD, throws InvalidType; an absent value has
  // already returned empty text.
  if (!value->IsText()) throw ERegistryException(msg::InvalidType(name));
  return value->Text();
}

int32_t Key::ReadInteger(std::string_view name) const {
  std::optional<Value> value = GetValue(name);
  if (!value) throw ERegistryException(msg::NoData(name));
  // DWORD data that AsDword rejects throws InvalidType, like any other type.
  std::optional<uint32_t> number = value->type == ValueType::Dword ? value->AsDword() : std::nullopt;
  if (!number) throw ERegistryException(msg::InvalidType(name));
  // The bits are kept as they are: 0xFFFFFFFF reads as -1, the reverse of WriteInteger's uint32_t
  // cast.
  return int32_t(*number);
}

std::vector<std::string> Key::ValueNames() const {
  return Inspect([](const KeyNode* node) { return node ? NamesOf(node->values) : std::vector<std::string>(); });
}

std::vector<std::string> Key::SubkeyNames() const {
  return Inspect([](const KeyNode* node) { return node ? NamesOf(node->subkeys) : std::vector<std::string>(); });
}

Status Key::Change(const std::function<Status(Tree&, KeyNode&)>& edit) const {
  // An unopened key gives NotFound and a read-only key gives AccessDenied, both without calling
  // the store.
  if (!store_) return MissingKey(root_, levels_);
  if (access_ != Access::ReadWrite) return Status(RegError::AccessDenied, msg::ReadOnlyKey(FullName()));
  return store_->Change([&](Tree& tree) {
    // The node is looked up again inside the change, so a key that another process deleted since
    // Open gives NotFound instead of being recreated.
    KeyNode* node = tree.Find(root_, levels_);
    return node ? edit(tree, *node) : MissingKey(root_, levels_);
  });
}

Status Key::SetValue(std::string_view name, const Value& value) const {
  // The name is checked first, so a name that cannot be stored fails before the store is touched.
  if (Status valid = NameStatus(name); !valid) return valid;
  return Change([&](Tree&, KeyNode& node) {
    node.SetValue(name, value);
    return Status();
  });
}

Status Key::DeleteValue(std::string_view name) const {
  return Change([&](Tree&, KeyNode& node) {
    return node.RemoveValue(name) ? Status() : Status(RegError::NotFound, msg::ValueNotFound(name));
  });
}

Status Key::DeleteSubkey(std::string_view relativePath) const {
  Result<std::vector<std::string>> relative = SplitKeyPath(relativePath);
  if (!relative) return relative.status();
  // An empty relative path would name the key itself, so it is refused. On key Software\X, "A\B"
  // removes Software\X\A\B.
  if (relative->empty()) return Status(RegError::InvalidArgument, msg::BadKeyName(relativePath));
  std::vector<std::string> full = levels_;
  full.insert(full.end(), relative->begin(), relative->end());
  // The removal goes by the full path from the root, not through this key's node.
  return Change([&](Tree& tree, KeyNode&) { return tree.Remove(root_, full) ? Status() : MissingKey(root_, full); });
}

// ---- Editor ----------------------------------------------------------------------------------

Status Editor::CreateKey(Root root, std::string_view path) {
  Result<std::vector<std::string>> levels = SplitKeyPath(path);
  if (!levels) return levels.status();
  // Ensure creates every missing level; an existing key is no error.
  tree_.Ensure(root, levels.value());
  return {};
}

Status Editor::SetValue(Root root, std::string_view path, std::string_view name, const Value& value) {
  Result<std::vector<std::string>> levels = SplitKeyPath(path);
  if (!levels) return levels.status();
  if (Status valid = NameStatus(name); !valid) return valid;
  tree_.Ensure(root, levels.value()).SetValue(name, value);
  return {};
}

Status Editor::DeleteValue(Root root, std::string_view path, std::string_view name) {
  Result<std::vector<std::string>> levels = SplitKeyPath(path);
  if (!levels) return levels.status();
  KeyNode* node = tree_.Find(root, levels.value());
  if (!node) return MissingKey(root, levels.value());
  return node->RemoveValue(name) ? Status() : Status(RegError::NotFound, msg::ValueNotFound(name));
}

Status Editor::DeleteKey(Root root, std::string_view path) {
  Result<std::vector<std::string>> levels = SplitKeyPath(path);
  if (!levels) return levels.status();
  // An empty path names the root itself, which cannot be deleted.
  if (levels->empty()) return Status(RegError::InvalidArgument, msg::RootNotDeletable(RootName(root)));
  return tree_.Remove(root, levels.value()) ? Status() : MissingKey(root, levels.value());
}

std::optional<Value> Editor::GetValue(Root root, std::string_view path, std::string_view name) const {
  Result<std::vector<std::string>> levels = SplitKeyPath(path);
  // A path that does not split reads as a missing key, not an error.
  const KeyNode* node = levels ? std::as_const(tree_).Find(root, levels.value()) : nullptr;
  const NamedValue* found = node ? node->FindValue(name) : nullptr;
  if (!found) return std::nullopt;
  return found->value;
}

bool Editor::KeyExists(Root root, std::string_view path) const {
  Result<std::vector<std::string>> levels = SplitKeyPath(path);
  return levels && std::as_const(tree_).Find(root, levels.value());
}

// ---- Registry --------------------------------------------------------------------------------

Registry::Registry() : Registry(DefaultRegistryFile()) {}
Registry::Registry(const std::string& file) : store_(Store::For(file)) {}

const std::string& Registry::file() const { return store_->file(); }

Result<Key> Registry::Open(Root root, std::string_view path, Access access, OpenMode mode) const {
  Result<std::vector<std::string>> levels = SplitKeyPath(path);
  if (!levels) return levels.status();
  // Writability is checked even when the key already exists, so a read-write open fails here
  // rather than at the first write.
  if (access == Access::ReadWrite)
    if (Status writable = store_->CheckWritable(); !writable) return writable;
  Result<Snapshot> snapshot = store_->Read();
  if (!snapshot) return snapshot.status();
  if (!snapshot.value()->Find(root, levels.value())) {
    if (mode == OpenMode::Existing) return MissingKey(root, levels.value());
    // Creating goes through Change whatever the access, so CreateIfMissing with Access::Read still
    // writes the file when the key is missing.
    Status created = store_->Change([&](Tree& tree) {
      tree.Ensure(root, levels.value());
      return Status();
    });
    if (!created) return created;
  }
  Key key;
  key.store_ = store_;
  key.root_ = root;
  // The Key keeps the caller's levels as split from `path`, and finds its node by them on each
  // call.
  key.levels_ = std::move(levels).value();
  key.access_ = access;
  return key;
}

bool Registry::KeyExists(Root root, std::string_view path) const {
  Result<std::vector<std::string>> levels = SplitKeyPath(path);
  Result<Snapshot> snapshot = store_->Read();
  // Both are computed before the test; a bad path or an unreadable file each gives false.
  return levels && snapshot && snapshot.value()->Find(root, levels.value());
}

Status Registry::DeleteKey(Root root, std::string_view path) const {
  // Goes through the Editor, so the rule against deleting a root applies here too.
  return Change([&](Editor& editor) { return editor.DeleteKey(root, path); });
}

Status Registry::Change(const std::function<Status(Editor&)>& edit) const {
  return store_->Change([&](Tree& tree) {
    Editor editor(tree);
    // The Editor refers to the tree only while `edit` runs, and the Status it returns is the
    // result of the whole Change.
    return edit(editor);
  });
}

Status Registry::Import(const std::string& regFile) const {
  Result<std::string> bytes = ReadWholeFile(regFile);
  if (!bytes) return bytes.status();
  // The file is parsed before Change, so a syntax error leaves the registry as it was.
  Result<std::vector<RegSection>> sections = ParseRegFile(bytes.value(), regFile);
  if (!sections) return sections.status();
  return store_->Change([&](Tree& tree) {
    ApplySections(tree, sections.value());
    return Status();
  });
}

Status Registry::Export(Root root, std::string_view path, const std::string& regFile, FileEncoding encoding) const {
  Result<std::vector<std::string>> levels = SplitKeyPath(path);
  if (!levels) return levels.status();
  Result<Snapshot> snapshot = store_->Read();
  if (!snapshot) return snapshot.status();
  std::vector<std::string> stored;
  // `stored` receives the levels that FormatKey names the sections by, instead of the split
  // `path`.
  const KeyNode* node = snapshot.value()->Find(root, levels.value(), &stored);
  if (!node) return MissingKey(root, levels.value());
  return ReplaceFile(regFile, FormatKey(root, stored, *node, encoding));
}

}  // namespace reg
