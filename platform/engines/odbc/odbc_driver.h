// ODBC backend over the unixODBC driver manager: the connection string goes to the driver manager as
// it stands, statements run as they are with "?" markers, values bound by type. Text goes through
// the wide (UTF-16) calls, so every driver sees the same characters.
#pragma once
#include <memory>

#include "platform/engines/driver/driver.h"

namespace engines {

std::unique_ptr<Driver> MakeOdbcDriver();

}  // namespace engines
