// SQLite backend: one database file per connection. The connection registers two SQL functions of
// its own: velmora_session_id() (a number unique among this machine's connections: process id and a
// counter) and velmora_sysdate() (the platform clock's local date and time as ISO text).
#pragma once
#include <memory>

#include "platform/engines/driver/driver.h"

namespace engines {

std::unique_ptr<Driver> MakeSqliteDriver();

}  // namespace engines
