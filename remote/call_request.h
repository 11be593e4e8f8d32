// The request decoder of the remote protocol: the JSON body of a call (or of an object's creation)
// into what the host calls with. Pure: no HTTP, no automation runtime; bodies come from the network,
// so everything in them is checked (types, sizes, counts, members) and anything else is refused with
// a reason fit to send back. tests/fuzz/remote_request_fuzz.cpp feeds it arbitrary bytes.
//
//   call:    {"args": ["text", 42, ...], "caller": {"host": "CAIXA01", "application": "PDV",
//             "operator": "OPER01", "database": "212"}}        (both members optional; {} or "" = no args)
//   create:  {"progid": "Zelto.rdmZelto"}
//
// The caller identity's address is never taken from the body: it is the connection's peer address.
// A body that names one ("address") or sends a ready-made identity text ("identity") is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace remote {

struct RequestLimits {
  std::size_t maxArguments = 32;
  std::size_t maxArgumentBytes = 64 * 1024;  // one text argument, in UTF-8 bytes
  std::size_t maxFieldBytes = 64;            // one identity field (the identity cuts them shorter still)
};

// A text (UTF-8) or a 32-bit integer, as velmora-call's ARG and int:N.
using Argument = std::variant<std::string, int32_t>;

struct CallerFields {
  bool operator==(const CallerFields&) const = default;
  std::string host, application;
  std::optional<std::string> operatorCode, database;  // a database needs an operator
};

struct CallRequest {
  bool operator==(const CallRequest&) const = default;
  std::vector<Argument> arguments;
  std::optional<CallerFields> caller;
};

struct CreateRequest {
  std::string progId;
};

// One of the two: the request, or why it was refused.
template <typename T>
struct Decoded {
  std::optional<T> request;
  std::string error;
};

Decoded<CallRequest> DecodeCallRequest(std::string_view body, const RequestLimits& limits);
Decoded<CreateRequest> DecodeCreateRequest(std::string_view body);

// The body of REQUEST, as velmora-call --remote sends it: what DecodeCallRequest reads back.
std::string EncodeCallRequest(const CallRequest& request);

// A ProgID or method name as a path segment may carry it: letters, digits, "_" and "." (a ProgID),
// 1 to 128 characters.
bool IsName(std::string_view text);

}  // namespace remote
