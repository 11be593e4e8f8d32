// Results of registry operations. Inside the platform a failure the caller should expect (a missing
// key, a file that cannot be written) is a value, not an exception: a Status with a code and a
// Windows-1252 message, or a Result<T> that holds either the value or that Status.
#pragma once
#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace reg {

enum class RegError {
  None,
  NotFound,         // key or value missing
  AccessDenied,     // the registry file or its folder cannot be written, or the key is open read-only
  InvalidArgument,  // a key or value name that cannot be stored, a bad root
  BadFormat,        // a registry file that cannot be parsed
  IoError,          // reading or writing a file failed otherwise (missing folder, disk full, ...)
};

class Status {
 public:
  Status() = default;
  Status(RegError code, std::string message) : code_(code), message_(std::move(message)) {}
  static Status Ok() { return {}; }

  bool ok() const { return code_ == RegError::None; }
  explicit operator bool() const { return ok(); }
  RegError code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  RegError code_ = RegError::None;
  std::string message_;
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit, so functions can return values
  Result(Status failure) : status_(std::move(failure)) {  // NOLINT: implicit, ditto for failures
    assert(!status_.ok());
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace reg
