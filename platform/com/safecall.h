// The boundary of an early-bound method: a failure raised by the method body becomes a failing
// HRESULT plus the thread's error information (description = the message, source = the ProgID,
// interface = the dual interface). An error that carries an automation result code keeps it;
// every other failure gives E_UNEXPECTED.
#pragma once
#include <exception>
#include <string>

#include "platform/com/interfaces.h"
#include "platform/os/codepage.h"
#include "platform/vcl/exception.h"

namespace com {

HRESULT SetErrorFromException(std::exception_ptr error, std::u16string_view source, const IID& iid);

template <class Body>
HRESULT SafeCall(std::u16string_view source, const IID& iid, Body&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (...) {
    return SetErrorFromException(std::current_exception(), source, iid);
  }
}

}  // namespace com
