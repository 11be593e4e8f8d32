// The kits' error object: the engine's message unchanged, its code, and the kit component that failed.
#pragma once
#include <string>

#include "platform/vcl/component.h"
#include "platform/vcl/dataset.h"

namespace engines {

class EDAError : public vcl::EDatabaseError {
 public:
  EDAError(const std::string& message, std::string errorCode, vcl::TComponent* component)
      : vcl::EDatabaseError(message), errorCode_(std::move(errorCode)), component_(component) {}
  std::string ClassName() const override { return "EDAError"; }
  // The engine's code (SQLSTATE for PostgreSQL, the result code for SQLite); empty for kit errors.
  const std::string& ErrorCode() const { return errorCode_; }
  // The kit component that failed: a query, a command or the connection itself.
  vcl::TComponent* Component() const { return component_; }

 private:
  std::string errorCode_;
  vcl::TComponent* component_;
};

}  // namespace engines
