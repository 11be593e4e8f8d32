// Object creation for in-process servers: the registry names the module of a CLSID, the module is
// loaded once per process, and its DllGetClassObject hands out the class factory.
#include "platform/com/creation.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/com/runtime_errors.h"
#include "platform/os/codepage.h"
#include "platform/registry/registry.h"

namespace com::runtime {

// Records the description as the thread's error information, with a fixed source and IID_NULL, and
// hands back the code unchanged so callers can return Fail(...) directly.
HRESULT Fail(HRESULT code, const std::string& ansiDescription) {
  IErrorInfo* info = CreateErrorInfo(os::AnsiToWide(ansiDescription), u"velmora-oleaut", IID_NULL);
  SetErrorInfo(0, info);
  if (info) info->Release();
  return code;
}

}  // namespace com::runtime

namespace {

using com::runtime::Fail;

// The modules this process loaded, by path (a module stays loaded until CoFreeUnusedLibraries).
struct LoadedModules {
  // Guards byPath, which CoGetClassObject and CoFreeUnusedLibraries touch from any thread.
  std::mutex lock;
  std::map<std::string, void*> byPath;
};

LoadedModules& Modules() {
  static LoadedModules* modules = new LoadedModules;  // never destroyed: modules may outlive main()
  return *modules;
}

thread_local int t_initialized = 0;

std::string ServerPath(const CLSID& clsid) {
  reg::Registry registry;
  reg::Result<reg::Key> server = registry.Open(
      reg::Root::ClassesRoot, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32", reg::Access::Read);
  // A missing key gives an empty path, which the caller reports as an unregistered class; registry
  // exceptions pass through.
  return server ? server->ReadString("") : std::string();
}

}  // namespace

// Only the first call on a thread returns S_OK; later ones return S_FALSE and deepen the count,
// which CoUninitialize lowers but never below zero. Object creation does not check this count.
HRESULT CoInitializeEx(void*, uint32_t) { return t_initialized++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_initialized > 0) --t_initialized;
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, void*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;  // only in-process servers exist here
  std::string path;
  try {
    path = ServerPath(clsid);
  } catch (const std::exception& e) {
    return Fail(E_FAIL, e.what());
  }
  if (path.empty()) return Fail(REGDB_E_CLASSNOTREG, "Classe n\xE3o registrada: " + GuidToString(clsid));

  void* module = nullptr;
  {
    LoadedModules& modules = Modules();
    std::lock_guard<std::mutex> lock(modules.lock);
    // operator[] adds a null entry for a new path; the erase below removes it when dlopen fails,
    // so the map keeps only loaded handles.
    void*& loaded = modules.byPath[path];
    if (!loaded) loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!loaded) {
      modules.byPath.erase(path);
      const char* why = dlerror();
      return Fail(CO_E_DLLNOTFOUND, "N\xE3o foi poss\xEDvel carregar o m\xF3" "dulo '" + path + "': " +
                                        os::Utf8ToAnsi(why ? why : ""));
    }
    // The lock ends with this block, before the module is called, so DllGetClassObject can itself
    // create objects without blocking on this non-recursive mutex.
    module = loaded;
  }
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
  if (!getClassObject) return Fail(E_FAIL, "O m\xF3" "dulo '" + path + "' n\xE3o exporta DllGetClassObject");
  HRESULT hr = getClassObject(clsid, iid, object);
  if (FAILED(hr))
    return Fail(hr, "O m\xF3" "dulo '" + path + "' n\xE3o oferece a classe " + GuidToString(clsid));
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  // The factory is always asked for as IID_IClassFactory; the caller's iid applies only to the
  // created instance.
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // A failing factory leaves its own error information on the thread.
  hr = factory->CreateInstance(outer, iid, object);
  // Released on both paths; this reference came from CoGetClassObject.
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  LoadedModules& modules = Modules();
  std::lock_guard<std::mutex> lock(modules.lock);
  for (auto it = modules.byPath.begin(); it != modules.byPath.end();) {
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(it->second, "DllCanUnloadNow"));
    // A module without DllCanUnloadNow, or one that answers anything but S_OK, stays loaded; the
    // iterator advances by erase's return, so removal inside the loop keeps it valid.
    if (canUnload && canUnload() == S_OK) {
      dlclose(it->second);
      it = modules.byPath.erase(it);
    } else {
      ++it;
    }
  }
}
