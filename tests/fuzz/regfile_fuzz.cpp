// The registry file reader on any bytes. What it accepts must survive the trip back: the tree it
// builds, written in either encoding and read again, is the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/registry/regfile.h"

namespace {

reg::Tree Reread(const reg::Tree& tree, reg::FileEncoding encoding) {
  auto sections = reg::ParseRegFile(reg::FormatTree(tree, encoding), "written.reg");
  if (!sections) {
    std::fprintf(stderr, "written file refused: %s\n", sections.status().message().c_str());
    std::abort();
  }
  reg::Tree again;
  reg::ApplySections(again, sections.value());
  return again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto sections = reg::ParseRegFile(bytes, "fuzz.reg");
  if (!sections) {
    if (sections.status().message().empty()) std::abort();  // a refusal always says why
    return 0;
  }
  reg::Tree tree;
  reg::ApplySections(tree, sections.value());
  if (!(Reread(tree, reg::FileEncoding::Utf8) == tree) || !(Reread(tree, reg::FileEncoding::Utf16) == tree)) {
    std::fprintf(stderr, "the tree changed on its way through a written file\n");
    std::abort();
  }
  return 0;
}
