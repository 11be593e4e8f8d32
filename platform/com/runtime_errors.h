// How the runtime's own failures (an unknown ProgID, a module that will not load) reach the caller:
// a failing code plus the thread's error information, whose description names what went wrong.
#pragma once
#include <string>

#include "platform/com/interfaces.h"

namespace com::runtime {

// Sets the error information (description in Windows-1252) and returns `code`.
HRESULT Fail(HRESULT code, const std::string& ansiDescription);

}  // namespace com::runtime
