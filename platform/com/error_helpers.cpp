/*
 * Builds an error-information object in one call: creates it, sets description, source, GUID and
 * help context, and returns its IErrorInfo, or null when creation fails.
 */
#include <string>

#include "platform/com/interfaces.h"

IErrorInfo* CreateErrorInfo(std::u16string_view description, std::u16string_view source, const GUID& iid,
                            uint32_t helpContext) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return nullptr;
  std::u16string d(description), s(source);
  create->SetDescription(d.data());
  create->SetSource(s.data());
  create->SetGUID(iid);
  create->SetHelpContext(helpContext);
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  create->Release();
  return info;
}
