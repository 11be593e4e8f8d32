// The caller identity of a remote call: the fields the request names (machine, application, operator,
// database) with the connection's peer address in the address field, whatever the client claims.
#pragma once
#include <string>
#include <string_view>

#include "remote/call_request.h"

namespace remote {

// The peer's IPv4 address as the identity carries it (four octets): an IPv4 address as it is, an
// IPv4-mapped IPv6 address as its IPv4 part, ::1 as 127.0.0.1, any other IPv6 address as 0.0.0.0
// (the identity has room for IPv4 only; the log of refusals keeps the full address).
std::string PeerIPv4(std::string_view remoteAddr);

// The identity argument (UTF-16, marker included) for FIELDS called from PEER.
std::u16string RemoteIdentity(const CallerFields& fields, std::string_view remoteAddr);

}  // namespace remote
