// velmora-host's HTTPS server: the remote protocol (README.md, "Remote calls") on the HTTP library,
// wired to the token store, the object table, the served classes and the status board.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "remote/call_request.h"
#include "remote/object_table.h"

namespace remote {

class StatusBoard;

struct ServerOptions {
  std::string host = "127.0.0.1";  // from --listen ADDR:PORT; port 0 takes a free one
  int port = 0;
  std::string certFile, keyFile;   // both or neither; neither: plain HTTP, loopback only
  std::string tokensFile;          // required
  std::vector<std::string> modules;  // the modules the host loaded: their classes are served
  std::size_t maxConnections = 64;   // worker threads: keep-alive clients served at once
  std::size_t maxBodyBytes = 1 << 20;
  RequestLimits request;
  ObjectLimits objects;
  std::chrono::seconds readTimeout{10}, writeTimeout{10}, keepAliveTimeout{5};
  std::size_t keepAliveMaxRequests = 10000;
};

// Parses "ADDR:PORT" ("[IPV6]:PORT" too) into OPTIONS; false when it is not one.
bool ParseListen(const std::string& text, ServerOptions& options);

// Why OPTIONS may not be served, or "": an address other than loopback needs TLS, and every
// listening host needs a tokens file.
std::string ListenPolicyError(const ServerOptions& options);

class Server {
 public:
  Server(ServerOptions options, StatusBoard& board);
  ~Server();  // stops
  // Loads the tokens and the certificate, binds, starts serving in a thread of its own. "" or why not.
  std::string Start();
  int Port() const;          // the port bound
  std::string Url() const;   // https://HOST:PORT/ (http:// without TLS)
  // Stops accepting, ends the connections, releases every remote object.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace remote
