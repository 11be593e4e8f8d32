/*
 * Thread-local key of the running call, set and cleared by the call frame.
 */
#include "frame/call_database_key.h"

namespace frame {
namespace {
thread_local std::string t_key;
}

const std::string& CallDatabaseKey() { return t_key; }
void SetCallDatabaseKey(const std::string& key) { t_key = key.substr(0, 255); }
void ClearCallDatabaseKey() { t_key.clear(); }

}  // namespace frame
