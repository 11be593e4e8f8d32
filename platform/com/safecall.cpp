/*
 * Turns a captured exception into the thread's error information and a failing HRESULT: rethrowing
 * tells the kind, the message becomes the description, and only a failing code carried by
 * EOleSysError replaces E_UNEXPECTED.
 */
#include "platform/com/safecall.h"

namespace com {

HRESULT SetErrorFromException(std::exception_ptr error, std::u16string_view source, const IID& iid) {
  std::u16string description;
  HRESULT code = E_UNEXPECTED;
  try {
    std::rethrow_exception(error);
  } catch (const vcl::EOleSysError& e) {
    description = os::AnsiToWide(e.what());
    if (FAILED(e.ErrorCode())) code = e.ErrorCode();
  } catch (const std::exception& e) {
    description = os::AnsiToWide(e.what());
  } catch (...) {
    description = u"Erro desconhecido";
  }
  IErrorInfo* info = CreateErrorInfo(description, source, iid);
  SetErrorInfo(0, info);
  if (info) info->Release();
  return code;
}

}  // namespace com
