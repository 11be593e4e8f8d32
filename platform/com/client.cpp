/*
 * Implements the client helpers: loading a module and finding its exports through dlopen and
 * dlsym, creating an object by ProgID through the runtime, and collecting the thread's error
 * description. Each failure fills a ClientFailure with an HRESULT and a message.
 */
#include "platform/com/client.h"

#include <dlfcn.h>

#include "platform/os/codepage.h"
#include "platform/com/creation.h"

namespace com {

void* LoadServerModule(const std::string& path, ClientFailure& failure) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // dlerror is read right after the failed dlopen, since a later dl call would replace its text.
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
  // Reset first, so a success leaves hr at S_OK and the message empty.
  failure = {};
  std::u16string name = os::AnsiToWide(progId);
  CLSID clsid;
  IDispatch* object = nullptr;
  HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) {
    // Taken before the message is built, so a description left by the runtime or module wins over
    // the generic one.
    std::string why = TakeErrorDescription();
    failure = {hr, why.empty() ? "Falha ao criar o objeto " + progId : why};
    return nullptr;
  }
  return object;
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
