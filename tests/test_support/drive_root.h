// A temporary drive root: $VELMORA_ROOT points at a fresh folder for the test's lifetime.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_support/temp_dir.h"

namespace test_support {

// DriveRoot sets $VELMORA_ROOT to a fresh temporary folder for the object's lifetime, creating a
// VELMORA subfolder unless told not to.
class DriveRoot {
 public:
  explicit DriveRoot(bool withVelmoraFolder = true) {
    ::setenv("VELMORA_ROOT", dir_.path().c_str(), 1);
    if (withVelmoraFolder) std::filesystem::create_directories(dir_.path() + "/VELMORA");
  }
  // The destructor unsets the variable rather than restoring any value it had before.
  ~DriveRoot() { ::unsetenv("VELMORA_ROOT"); }
  std::string path() const { return dir_.path() + "/"; }

 private:
  TempDir dir_;
};

// ReadFile returns the whole file as raw bytes; a file that cannot be opened gives an empty
// string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// WriteFile truncates any existing file, so its contents become exactly the given bytes.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace test_support
