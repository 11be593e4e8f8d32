// Class identifiers: a ProgID through the registry, and GUIDs to and from text.
#include <string>

#include "platform/com/creation.h"
#include "platform/com/runtime_errors.h"
#include "platform/os/codepage.h"
#include "platform/registry/registry.h"

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) {
  if (!text || !clsid) return E_POINTER;
  std::u16string wide(text);
  // The narrowed copy is parsed only if the loop below finds every character within ASCII.
  std::string ascii(wide.begin(), wide.end());
  for (char16_t c : wide)
    if (c > 0x7F) return CO_E_CLASSSTRING;
  return GuidFromString(ascii, *clsid) ? S_OK : CO_E_CLASSSTRING;
}

int StringFromGUID2(REFIID guid, char16_t* buffer, int size) {
  std::string text = GuidToString(guid);
  // Returns 0 when the buffer cannot hold the text plus its terminator; otherwise the count
  // includes the terminator.
  if (!buffer || size < int(text.size()) + 1) return 0;
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = char16_t(text[i]);
  buffer[text.size()] = 0;
  return int(text.size()) + 1;
}

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid) {
  if (!progId || !clsid) return E_POINTER;
  std::string name = os::WideToAnsi(progId);
  try {
    reg::Registry registry;
    // The ProgID's key must have a Clsid subkey whose default value is the GUID text.
    reg::Result<reg::Key> key = registry.Open(reg::Root::ClassesRoot, name + "\\Clsid", reg::Access::Read);
    if (key && GuidFromString(key->ReadString(""), *clsid)) return S_OK;
  } catch (const std::exception& e) {
    // Registry errors arrive as exceptions and become E_FAIL, with the message left as the
    // thread's error information.
    return com::runtime::Fail(E_FAIL, e.what());
  }
  return com::runtime::Fail(CO_E_CLASSSTRING, "Classe n\xE3o registrada: " + name);
}
