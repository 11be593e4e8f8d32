// The job text of a spool file, from any file bytes, whole and streamed in pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "printserver/print_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = printserver::JobText(bytes);
  // Nothing after an end-of-file byte, every line ends in CR LF, and a job text read again as a file
  // gives itself back.
  bool sound = text.find('\x1A') == std::string::npos && (text.empty() || text.ends_with("\r\n"));
  for (size_t cr = text.find('\r'); sound && cr != std::string::npos; cr = text.find('\r', cr + 1))
    sound = cr + 1 < text.size() && text[cr + 1] == '\n';
  if (!sound || printserver::JobText(text) != text) std::abort();
  // Converted a piece at a time, as a job streams from its file, the text is the same wherever the
  // pieces end (a CR at the end of one piece, its LF at the start of the next).
  if (size > 0) {
    const size_t piece = size_t(data[0] % 7) + 1;
    printserver::JobTextConverter converter;
    std::string streamed;
    for (size_t at = 0; at < size; at += piece) streamed += converter.Convert(bytes.substr(at, piece));
    streamed += converter.Finish();
    if (streamed != text) std::abort();
  }
  return 0;
}
