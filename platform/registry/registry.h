// The registry: keys and typed values under HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT, kept in one
// text file in regedit's format ($VELMORA_REGISTRY, default /etc/velmora/registry.reg) that several
// processes share. Names and texts are Windows-1252.
//
//   reg::Registry registry;
//   reg::Result<reg::Key> key = registry.Open(reg::Root::LocalMachine, "Software\\X", reg::Access::ReadWrite,
//                                             reg::OpenMode::CreateIfMissing);
//   if (!key) return key.status();          // key.status().code() == RegError::AccessDenied, ...
//   std::string dir = key->ReadString("TmpFileDir");
//   reg::Status written = key->WriteString("DBConnType", "CORELAB");
//
// Opening, writing, import and export report failures as Status values. Reading a value of the wrong
// type raises ERegistryException (a vcl::Exception) "Tipo de dado inválido para '<name>'", as callers
// expect of the platform.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/keyname.h"
#include "platform/registry/regfile.h"
#include "platform/registry/status.h"
#include "platform/registry/value.h"
#include "platform/vcl/exception.h"

namespace reg {

class Store;

// The failure raised by typed reads; the message is the whole story, as with every vcl::Exception.
class ERegistryException : public vcl::Exception {
 public:
  using vcl::Exception::Exception;
  std::string ClassName() const override { return "ERegistryException"; }
};

enum class Access { Read, ReadWrite };
enum class OpenMode { Existing, CreateIfMissing };

// $VELMORA_REGISTRY, or /etc/velmora/registry.reg when it is unset or empty.
std::string DefaultRegistryFile();

// An open key. Reads see the file as it is at the moment of the read. Every write is one locked
// read-modify-write of the file; writes need a key opened with Access::ReadWrite. The empty name is
// the key's default value. A Key may be read from several threads at once.
class Key {
 public:
  Key() = default;  // not open
  bool IsOpen() const { return store_ != nullptr; }
  Root root() const { return root_; }
  const std::vector<std::string>& levels() const { return levels_; }
  Access access() const { return access_; }
  std::string FullName() const { return FullKeyName(root_, levels_); }

  // Reads. A key deleted meanwhile reads as empty. When the registry file can no longer be read or
  // parsed, these raise ERegistryException with the reason.
  bool ValueExists(std::string_view name) const;
  std::optional<Value> GetValue(std::string_view name) const;
  // REG_SZ or REG_EXPAND_SZ (not expanded); empty text when the value is absent.
  std::string ReadString(std::string_view name) const;
  // REG_DWORD only; raises ERegistryException when the value is absent too.
  int32_t ReadInteger(std::string_view name) const;
  std::vector<std::string> ValueNames() const;   // in creation order
  std::vector<std::string> SubkeyNames() const;  // in creation order

  // Writes (NotFound when the key was deleted meanwhile).
  Status SetValue(std::string_view name, const Value& value) const;
  Status WriteString(std::string_view name, std::string_view text) const { return SetValue(name, Value::String(text)); }
  Status WriteExpandString(std::string_view name, std::string_view text) const {
    return SetValue(name, Value::ExpandString(text));
  }
  Status WriteInteger(std::string_view name, int32_t number) const { return SetValue(name, Value::Dword(uint32_t(number))); }
  Status WriteQword(std::string_view name, uint64_t number) const { return SetValue(name, Value::Qword(number)); }
  Status WriteBinary(std::string_view name, std::string_view bytes) const { return SetValue(name, Value::Binary(bytes)); }
  Status WriteMultiString(std::string_view name, const std::vector<std::string>& items) const {
    return SetValue(name, Value::MultiString(items));
  }
  Status DeleteValue(std::string_view name) const;         // NotFound when absent
  Status DeleteSubkey(std::string_view relativePath) const;  // with everything under it

 private:
  friend class Registry;
  Status Change(const std::function<Status(Tree&, KeyNode&)>& edit) const;
  template <class Read>
  auto Inspect(Read read) const;

  std::shared_ptr<Store> store_;
  Root root_ = Root::LocalMachine;
  std::vector<std::string> levels_;
  Access access_ = Access::Read;
};

// Several changes made in one locked read-modify-write (Registry::Change).
class Editor {
 public:
  explicit Editor(Tree& tree) : tree_(tree) {}
  Status CreateKey(Root root, std::string_view path);
  // Creates the key when missing.
  Status SetValue(Root root, std::string_view path, std::string_view name, const Value& value);
  Status DeleteValue(Root root, std::string_view path, std::string_view name);  // NotFound when absent
  Status DeleteKey(Root root, std::string_view path);                          // NotFound when absent
  std::optional<Value> GetValue(Root root, std::string_view path, std::string_view name) const;
  bool KeyExists(Root root, std::string_view path) const;

 private:
  Tree& tree_;
};

class Registry {
 public:
  Registry();  // the file DefaultRegistryFile() names now
  explicit Registry(const std::string& file);
  const std::string& file() const;

  // Opening for writing, or creating, fails with AccessDenied when the file or its folder cannot be
  // written, and with IoError when the folder is missing. A missing file is an empty registry.
  Result<Key> Open(Root root, std::string_view path, Access access, OpenMode mode = OpenMode::Existing) const;
  bool KeyExists(Root root, std::string_view path) const;
  Status DeleteKey(Root root, std::string_view path) const;  // with everything under it

  // Applies every change `edit` makes at once; nothing is written when it fails or throws.
  Status Change(const std::function<Status(Editor&)>& edit) const;

  // Merges a .reg file into the registry, applying its deletions; all or nothing.
  Status Import(const std::string& regFile) const;
  // Writes a key and everything under it to a .reg file (version 5.00; UTF-16LE as regedit writes).
  Status Export(Root root, std::string_view path, const std::string& regFile,
                FileEncoding encoding = FileEncoding::Utf16) const;

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace reg
