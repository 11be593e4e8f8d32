// Figures of the running process for the status board.
#pragma once
#include <cstdint>

namespace remote {

// The process's resident memory in bytes, from /proc/self/statm; 0 when it cannot be read.
std::uint64_t ResidentBytes();

}  // namespace remote
