// velmora-regsvr: registers or unregisters a server module, as regsvr32 does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/client.h"
#include "platform/os/codepage.h"

namespace {

const char* const kUsage =
    "usage: velmora-regsvr [-u] MODULE\n"
    "Registers the automation class of an in-process server module in the registry file\n"
    "($VELMORA_REGISTRY, default /etc/velmora/registry.reg); with -u, removes it.\n"
    "\n"
    "  -u        unregister\n"
    "  --help    this text\n"
    "\n"
    "example: velmora-regsvr /usr/local/lib/velmora/Vopri.so\n";

// Usage errors exit with 2, while load and registration failures exit with 1.
int Usage(const char* error) {
  std::fprintf(stderr, "velmora-regsvr: %s (usage: velmora-regsvr [-u] MODULE; see --help)\n", error);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  std::string module;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Only "-u" and "/u" are options. Any other word starting with '-' is refused, while other
    // words starting with '/' are taken as module paths.
    if (a == "-u" || a == "/u") unregister = true;
    else if (!a.empty() && a[0] == '-') return Usage(("unknown option " + a).c_str());
    else if (module.empty()) module = a;
    else return Usage("only one module at a time");
  }
  if (module.empty()) return Usage("no module given");
  char resolved[4096];
  // Turns an existing path into an absolute one. If realpath fails, the path is kept as given and
  // the loader reports the problem.
  if (realpath(module.c_str(), resolved)) module = resolved;

  com::ClientFailure failure;
  void* handle = com::LoadServerModule(module, failure);
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  // The entry point is looked up only when the module loaded; either step fills failure with the
  // message printed below.
  void* symbol = handle ? com::ModuleExport(handle, entry, module, failure) : nullptr;
  if (!symbol) {
    std::fprintf(stderr, "velmora-regsvr: %s\n", os::AnsiToUtf8(failure.message).c_str());
    return 1;
  }
  // Both entry points are called through the same function type: no arguments, an HRESULT result.
  HRESULT hr = reinterpret_cast<DllRegisterServerFn>(symbol)();
  if (FAILED(hr)) {
    // The HRESULT is printed as eight hex digits.
    std::fprintf(stderr, "velmora-regsvr: %s in %s failed: HRESULT 0x%08X\n", entry, module.c_str(), unsigned(hr));
    return 1;
  }
  std::printf("%s in %s succeeded.\n", entry, module.c_str());
  return 0;
}
