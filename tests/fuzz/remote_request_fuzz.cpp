// The remote protocol's request decoder on arbitrary bodies, as any client on the network may send
// them. Input: the body, as it is.
// Besides not crashing: a decoded call keeps within the limits, and its body as velmora-call writes
// it decodes to the same request; a decoded creation names a valid ProgID.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remote/call_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  remote::RequestLimits limits;
  limits.maxArguments = 8;
  limits.maxArgumentBytes = 64;
  auto call = remote::DecodeCallRequest(body, limits);
  if (call.request.has_value() == !call.error.empty()) std::abort();  // one of the two, always
  if (call.request) {
    if (call.request->arguments.size() > limits.maxArguments) std::abort();
    for (const auto& a : call.request->arguments)
      if (auto* text = std::get_if<std::string>(&a); text && text->size() > limits.maxArgumentBytes) std::abort();
    if (const auto& caller = call.request->caller) {
      for (const std::string& field : {caller->host, caller->application, caller->operatorCode.value_or(""),
                                       caller->database.value_or("")})
        for (unsigned char c : field)
          if (c < 0x20 || field.size() > limits.maxFieldBytes) std::abort();
      if (caller->database && !caller->operatorCode) std::abort();
    }
    auto again = remote::DecodeCallRequest(remote::EncodeCallRequest(*call.request), limits);
    if (!again.request || !(*again.request == *call.request)) std::abort();
  }
  auto create = remote::DecodeCreateRequest(body);
  if (create.request && !remote::IsName(create.request->progId)) std::abort();
  return 0;
}
