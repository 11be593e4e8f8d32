#include "platform/com/client.h"

#include <dlfcn.h>

#include "platform/os/codepage.h"
#include "platform/registry/registry.h"

namespace com {

void* LoadServerModule(const std::string& path, ClientFailure& failure) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    failure = {CO_E_DLLNOTFOUND, "N\xE3o foi poss\xEDvel carregar o m\xF3" "dulo '" + path + "': " +
                                     os::Utf8ToAnsi(why ? why : "")};
  }
  return module;
}

void* ModuleExport(void* module, const char* name, const std::string& path, ClientFailure& failure) {
  void* symbol = dlsym(module, name);
  if (!symbol) failure = {E_FAIL, "O m\xF3" "dulo '" + path + "' n\xE3o exporta " + name};
  return symbol;
}

IDispatch* CreateObject(const std::string& progId, ClientFailure& failure) {
  failure = {};
  try {
    reg::Registry registry;
    reg::Result<reg::Key> progKey = registry.Open(reg::Root::ClassesRoot, progId + "\\Clsid", reg::Access::Read);
    CLSID clsid;
    if (!progKey || !GuidFromString(progKey->ReadString(""), clsid)) {
      failure = {CO_E_CLASSSTRING, "Classe n\xE3o registrada: " + progId};
      return nullptr;
    }
    reg::Result<reg::Key> server = registry.Open(
        reg::Root::ClassesRoot, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32", reg::Access::Read);
    std::string path = server ? server->ReadString("") : std::string();
    if (path.empty()) {
      failure = {REGDB_E_CLASSNOTREG, "Classe n\xE3o registrada: " + progId + " " + GuidToString(clsid)};
      return nullptr;
    }
    void* module = LoadServerModule(path, failure);
    if (!module) return nullptr;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(ModuleExport(module, "DllGetClassObject", path, failure));
    if (!getClassObject) return nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory) {
      failure = {FAILED(hr) ? hr : E_FAIL, "O m\xF3" "dulo '" + path + "' n\xE3o oferece a classe " + progId};
      return nullptr;
    }
    IDispatch* object = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
    factory->Release();
    if (FAILED(hr)) {
      std::string why = TakeErrorDescription();
      failure = {hr, why.empty() ? "Falha ao criar o objeto " + progId : why};
      return nullptr;
    }
    return object;
  } catch (const std::exception& e) {
    failure = {E_FAIL, e.what()};
    return nullptr;
  }
}

std::string TakeErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR description = nullptr;
  info->GetDescription(&description);
  std::string text = os::WideToAnsi(BstrText(description));
  SysFreeString(description);
  info->Release();
  return text;
}

}  // namespace com
