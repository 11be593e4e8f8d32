// The ordinary exception family of the system: a failure that carries a message text (and, for
// automation errors, a result code). Failures of other kinds (std::bad_alloc, ...) are not of it.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/vcl/object.h"

namespace vcl {

class Exception : public std::runtime_error, public TObject {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The class name reports show ("Erro ......: " line of the creation-failure report).
  std::string ClassName() const override { return "Exception"; }
  const char* Message() const { return what(); }
};

// A failure carrying an automation result code (negative HRESULT) that the automation boundary hands
// to the caller instead of E_UNEXPECTED.
class EOleSysError : public Exception {
 public:
  EOleSysError(const std::string& message, int32_t code) : Exception(message), code_(code) {}
  std::string ClassName() const override { return "EOleSysError"; }
  int32_t ErrorCode() const { return code_; }

 private:
  int32_t code_;
};

// File input/output failure (the file could not be created, opened, written or read).
class EInOutError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EInOutError"; }
};

}  // namespace vcl
