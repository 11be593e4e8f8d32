// The database entry key of the call running on this thread; empty outside calls and for calls that
// name no database. Read by the configuration lookups when they are given an empty entry key.
#pragma once
#include <string>

namespace frame {

const std::string& CallDatabaseKey();
void SetCallDatabaseKey(const std::string& key);  // keeps at most 255 characters
void ClearCallDatabaseKey();

}  // namespace frame
