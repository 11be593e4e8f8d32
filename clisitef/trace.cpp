#include "clisitef/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "paymentserver/card_masking.h"
#include "platform/os/logtext.h"

namespace clisitef {

std::string Quoted(const char* text) {
  return text ? "\"" + zelto::MaskCardNumbers(text) + "\"" : "NULL";
}

void Trace(const std::string& line) {
  const char* path = std::getenv("CLISITEF_TRACE_FILE");
  if (!path || !*path) return;
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string bytes = os::EscapeControlBytes(line) + "\n";
  // One write per line on an O_APPEND file keeps the lines of several processes whole.
  ssize_t written = ::write(fd, bytes.data(), bytes.size());
  (void)written;
  ::close(fd);
}

}  // namespace clisitef
