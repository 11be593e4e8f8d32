// The client side of the remote protocol, for velmora-call --remote: one-shot calls, and an object
// kept across calls (create, calls, release), over one keep-alive connection.
#pragma once
#include <memory>
#include <string>

#include "remote/call_request.h"
#include "remote/late_call.h"

namespace remote {

// What the host answered: a call's outcome (its RESULT or failure), or a refusal or no answer at all
// (REFUSAL says which: the HTTP status and reason, or why the host could not be reached).
struct Reply {
  bool answered = false;  // a call's outcome is in OUTCOME
  late_call::Outcome outcome;
  std::string objectId;   // CreateObject's
  std::string refusal;
};

class RemoteClient {
 public:
  // URL: https://HOST:PORT (http:// on loopback only); CA_FILE: the certificates to trust, empty
  // for the system's. The token goes into every request's Authorization header.
  RemoteClient(const std::string& url, std::string token, const std::string& caFile);
  ~RemoteClient();
  // "" or why the URL cannot be used.
  std::string Error() const;

  Reply Call(const std::string& progId, const std::string& method, const CallRequest& request);
  Reply CreateObject(const std::string& progId);
  Reply CallObject(const std::string& objectId, const std::string& method, const CallRequest& request);
  Reply ReleaseObject(const std::string& objectId);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads the token from FILE: its first line. The file must not be readable by the group or other
// users, nor be a symbolic link. nullopt with ERROR saying why.
std::optional<std::string> ReadTokenFromFile(const std::string& file, std::string& error);

}  // namespace remote
