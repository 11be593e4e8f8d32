/*
 * Turns the connection's peer address into the IPv4 text that the identity argument carries. It
 * then builds that argument from this address and the request's caller fields, so the address
 * field comes from the socket rather than from the client.
 */
#include "remote/peer_identity.h"

#include <arpa/inet.h>

#include <cstring>

#include "remote/call_text.h"

namespace remote {

std::string PeerIPv4(std::string_view remoteAddr) {
  std::string text(remoteAddr);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return text;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return "0.0.0.0";
  char out[INET_ADDRSTRLEN] = "0.0.0.0";
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    ::inet_ntop(AF_INET, &v4, out, sizeof out);
  } else if (IN6_IS_ADDR_LOOPBACK(&v6)) {
    return "127.0.0.1";
  }
  return out;
}

std::u16string RemoteIdentity(const CallerFields& fields, std::string_view remoteAddr) {
  std::vector<std::string> f{PeerIPv4(remoteAddr), fields.host, fields.application};
  if (fields.operatorCode) f.push_back(*fields.operatorCode);
  if (fields.database) f.push_back(*fields.database);
  return velmora_call::IdentityArgument(f);
}

}  // namespace remote
