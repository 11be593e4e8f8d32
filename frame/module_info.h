// Facts about the loaded server module: its path and `LibraryName` (the file name, at most 15
// characters), taken when the module is loaded; and whether its load-time initialisation failed.
#pragma once
#include <string>

namespace frame {

const std::string& LibraryPath();
std::string LibraryFolder();   // with its final "/"
const std::string& LibraryName();
// Set by the module's load code from its own path (tests set it to stand where they like).
void SetLibraryPath(const std::string& path);

// A load-time initialisation that failed leaves the module loaded but unusable: every creation
// request then fails with this reason. Empty when the module initialised.
const std::string& InitFailure();
void SetInitFailure(const std::string& reason);

}  // namespace frame
