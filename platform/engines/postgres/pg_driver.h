// PostgreSQL backend over libpq. Statements are prepared once per connection (named, parameter
// types left to the server) and run with their values bound as text (bytes in binary form).
#pragma once
#include <memory>

#include "platform/engines/driver/driver.h"

namespace engines {

std::unique_ptr<Driver> MakePostgresDriver();

}  // namespace engines
