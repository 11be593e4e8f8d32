/*
 * Decides whether a ProgID may be created for remote clients. It looks up the class's
 * InprocServer32 path in the registry and compares its canonical path with the canonical paths of
 * the modules the host loaded. Each answer is cached per ProgID under a mutex.
 */
#include "remote/served_classes.h"

#include <velmora/oleauto.h>

#include <filesystem>

#include "platform/registry/registry.h"
#include "remote/call_text.h"

namespace remote {
namespace {

std::string Canonical(const std::string& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  // Canonicalizing resolves links and relative parts, so two spellings of one file compare equal;
  // a path that does not exist gives "", and that module is dropped.
  return ec ? std::string() : canonical.string();
}

// The module registered for PROGID's class, or "".
std::string ModuleOf(const std::string& progId) {
  CLSID clsid;
  std::u16string name = velmora_call::Utf8ToUtf16(progId);
  if (FAILED(CLSIDFromProgID(name.c_str(), &clsid))) {
    IErrorInfo* info = nullptr;  // the lookup's error information is not this caller's
    if (GetErrorInfo(0, &info) == S_OK && info) info->lpVtbl->Release(info);
    return "";
  }
  OLECHAR text[40];
  // A braced GUID takes 38 characters plus its terminator, so it fits in 40; 0 means the
  // conversion failed.
  if (StringFromGUID2(clsid, text, 40) == 0) return "";
  try {
    reg::Registry registry;
    auto server = registry.Open(reg::Root::ClassesRoot,
                                "CLSID\\" + velmora_call::Utf16ToUtf8(text) + "\\InprocServer32", reg::Access::Read);
    // The key's default value holds the module path; a missing key gives "".
    return server ? server->ReadString("") : std::string();
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

ServedClasses::ServedClasses(const std::vector<std::string>& modules) {
  for (const std::string& m : modules) {
    std::string canonical = Canonical(m);
    if (!canonical.empty()) modules_.insert(canonical);
  }
}

bool ServedClasses::Serves(const std::string& progId) {
  {
    std::lock_guard lock(mutex_);
    auto it = known_.find(progId);
    if (it != known_.end()) return it->second;
  }
  std::string module = ModuleOf(progId);
  // The registered path is canonicalized as well, so it matches however the registry spells it.
  bool served = !module.empty() && modules_.count(Canonical(module)) > 0;
  std::lock_guard lock(mutex_);
  // After 1024 distinct names, new names are still looked up on every request but are not stored.
  if (known_.size() < 1024) known_[progId] = served;  // names come from clients: the memory is bounded
  return served;
}

}  // namespace remote
