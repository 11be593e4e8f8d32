/*
 * Writes and removes the registry entries of a server module's class under the classes root.
 * RegisterServer and UnregisterServer each make their edits inside one reg::Registry().Change
 * callback. Every key path is built from the ServerClass's ids by the small key helpers. Chain
 * folds the statuses of the edits, and the first failure decides the HRESULT.
 */
#include "frame/registration.h"

#include "platform/os/codepage.h"
#include "platform/os/paths.h"
#include "platform/registry/registry.h"

namespace frame {

constinit const GUID CATID_ApplicationServers = MakeGuid("{13E85B3C-9508-11D2-AB63-00C04FA35CFA}");

namespace {

using reg::Root;
using reg::Value;

constexpr Root kClasses = Root::ClassesRoot;
// The proxy/stub class of automation-compatible interfaces.
const char* const kAutomationProxy = "{00020424-0000-0000-C000-000000000046}";

std::string ClassKey(const ServerClass& c) { return "CLSID\\" + GuidToString(c.clsid); }
// Major and minor joined with a dot: the defaults 1 and 0 give "1.0".
std::string Version(const ServerClass& c) {
  return std::to_string(c.versionMajor) + "." + std::to_string(c.versionMinor);
}
std::string TypeLibKey(const ServerClass& c) { return "TypeLib\\" + GuidToString(c.libid); }
std::string InterfaceKey(const ServerClass& c) { return "Interface\\" + GuidToString(c.dispatch->iid); }
std::string CategoryKey() { return "Component Categories\\" + GuidToString(CATID_ApplicationServers); }
std::string ImplementedCategoryKey(const ServerClass& c) {
  return ClassKey(c) + "\\Implemented Categories\\" + GuidToString(CATID_ApplicationServers);
}

// Returns the first failing status, or an ok one. The arguments of a braced list are all evaluated
// before Chain runs, so every edit in a list is attempted even after one fails; Chain only picks
// which status is reported.
reg::Status Chain(std::initializer_list<reg::Status> steps) {
  for (const reg::Status& s : steps)
    if (!s.ok()) return s;
  return {};
}

// The type library: its version key with the module path, and the dual interface it describes.
reg::Status RegisterTypeLibrary(reg::Editor& e, const ServerClass& c, const std::string& path) {
  std::string lib = TypeLibKey(c) + "\\" + Version(c);
  std::string itf = InterfaceKey(c);
  return Chain({
      e.SetValue(kClasses, lib, "", Value::String(c.typeLibName + " Library")),
      e.SetValue(kClasses, lib + "\\0\\linux64", "", Value::String(path)),
      e.SetValue(kClasses, lib + "\\FLAGS", "", Value::String("0")),
      e.SetValue(kClasses, lib + "\\HELPDIR", "", Value::String(os::FolderOf(path))),
      e.SetValue(kClasses, itf, "", Value::String(os::WideToAnsi(c.dispatch->name))),
      e.SetValue(kClasses, itf + "\\ProxyStubClsid32", "", Value::String(kAutomationProxy)),
      e.SetValue(kClasses, itf + "\\TypeLib", "", Value::String(GuidToString(c.libid))),
      e.SetValue(kClasses, itf + "\\TypeLib", "Version", Value::String(Version(c))),
  });
}

// Deletes a key when it is there; a missing key is no failure.
reg::Status Remove(reg::Editor& e, const std::string& path) {
  // NotFound counts as success. Unregistering a class that was never registered, or was registered
  // only in part, therefore still ends in S_OK.
  reg::Status s = e.DeleteKey(kClasses, path);
  return s.code() == reg::RegError::NotFound ? reg::Status() : s;
}
reg::Status RemoveValue(reg::Editor& e, const std::string& path, const std::string& name) {
  reg::Status s = e.DeleteValue(kClasses, path, name);
  return s.code() == reg::RegError::NotFound ? reg::Status() : s;
}

}  // namespace

HRESULT RegisterServer(const ServerClass& c, const std::string& modulePath) {
  const std::string description;  // the type library gives the class no description
  const std::string cls = ClassKey(c);
  const std::string clsid = GuidToString(c.clsid);
  reg::Status status = reg::Registry().Change([&](reg::Editor& e) {
    // The type-library entries come first; if any of them fails, none of the class entries below
    // is attempted.
    reg::Status typeLib = RegisterTypeLibrary(e, c, modulePath);
    if (!typeLib.ok()) return typeLib;
    // Elements of a braced list are evaluated left to right. So the AppID key's GetValue reads the
    // class default value written earlier in this same list, falling back to description when that
    // read fails.
    return Chain({
        e.SetValue(kClasses, cls, "", Value::String(description)),
        // Linux paths have no short form: the module's path is written as it stands.
        e.SetValue(kClasses, cls + "\\InprocServer32", "", Value::String(modulePath)),
        e.SetValue(kClasses, cls + "\\InprocServer32", "ThreadingModel", Value::String("Free")),
        e.SetValue(kClasses, c.progId, "", Value::String(description)),
        e.SetValue(kClasses, c.progId + "\\Clsid", "", Value::String(clsid)),
        e.SetValue(kClasses, cls + "\\ProgID", "", Value::String(c.progId)),
        e.SetValue(kClasses, cls + "\\Version", "", Value::String(Version(c))),
        e.SetValue(kClasses, cls + "\\TypeLib", "", Value::String(GuidToString(c.libid))),
        e.SetValue(kClasses, CategoryKey(), "409", Value::String("Application Servers")),
        e.CreateKey(kClasses, ImplementedCategoryKey(c)),
        e.SetValue(kClasses, "AppID\\" + clsid, "",
                   e.GetValue(kClasses, cls, "").value_or(Value::String(description))),
        e.SetValue(kClasses, cls, "AppID", Value::String(clsid)),
        e.SetValue(kClasses, cls, "Sockets", Value::String("1")),
        e.SetValue(kClasses, cls, "Web", Value::String("1")),
    });
  });
  return status.ok() ? S_OK : E_FAIL;
}

HRESULT UnregisterServer(const ServerClass& c) {
  const std::string cls = ClassKey(c);
  reg::Status status = reg::Registry().Change([&](reg::Editor& e) {
    // Keys and values are removed child before parent, ending with the class key itself; the
    // category key written under Component Categories is left in place.
    return Chain({
        Remove(e, TypeLibKey(c)),
        Remove(e, InterfaceKey(c)),
        RemoveValue(e, cls, "Sockets"),
        RemoveValue(e, cls, "Web"),
        Remove(e, ImplementedCategoryKey(c)),
        Remove(e, cls + "\\Implemented Categories"),
        Remove(e, "AppID\\" + GuidToString(c.clsid)),
        Remove(e, cls + "\\TypeLib"),
        Remove(e, cls + "\\Version"),
        Remove(e, cls + "\\ProgID"),
        Remove(e, c.progId),
        Remove(e, cls + "\\InprocServer32"),
        Remove(e, cls),
    });
  });
  return status.ok() ? S_OK : E_FAIL;
}

}  // namespace frame
