// One engine connection of a kit with what belongs to the engine session rather than to the kit
// component: the session settings and the adapted statement texts. The pool hands these around.
#pragma once
#include <memory>
#include <string>

#include "platform/engines/driver/driver.h"
#include "platform/engines/kit/session_state.h"
#include "platform/engines/sql/dialect.h"

namespace engines {

struct Link {
  std::unique_ptr<Driver> driver;
  SessionState session;
  sql::PlanCache plans;
  sql::Target target;
  std::string poolKey;  // empty when not pooled

  explicit Link(std::unique_ptr<Driver> d) : driver(std::move(d)) {
    target = sql::Target{driver->Markers(), driver->SessionIdSql(), driver->NowSql()};
  }
};

}  // namespace engines
