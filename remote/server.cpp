/*
 * Runs velmora-host's HTTP or HTTPS server. Start checks the listen policy, loads the tokens, sets
 * up TLS, limits and routes, binds, then starts a listener thread and a reaper thread that
 * releases idle objects about once a second. Every request first passes Authenticate, which
 * records the client, or the reason for refusal, in thread-local variables. Guarded handlers and
 * OnError read those variables on the same worker thread. Handlers decode the request, check that
 * the class is served, create or look up the object, invoke the method with the peer-based
 * identity first, and answer through Send. Stop halts the listener, then the reaper, then releases
 * what is left.
 */
#include "remote/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <thread>

#include "remote/call_answer.h"
#include "remote/call_text.h"
#include "remote/late_call.h"
#include "remote/peer_identity.h"
#include "remote/served_classes.h"
#include "remote/status_board.h"
#include "remote/token_store.h"
#include "remote/worker_pool.h"

namespace remote {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// The client the request being handled on this worker was authenticated as: the check before routing
// sets it, the handler that follows on the same thread reads it.
thread_local std::string t_client;
// Why it was not authenticated, when it was not ("" otherwise).
thread_local std::string t_authError;

// The password of a Basic credential (base64 of "user:password"); empty when it is not one.
std::string BasicPassword(std::string_view encoded) {
  // Base64 comes in groups of four characters; the 4096 cap bounds the work done on a header from
  // the network.
  if (encoded.empty() || encoded.size() > 4096 || encoded.size() % 4 != 0) return "";
  // Four characters decode to three bytes, so 8 characters reserve 6 bytes.
  std::string decoded(encoded.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                          reinterpret_cast<const unsigned char*>(encoded.data()), int(encoded.size()));
  if (n < 0) return "";
  // EVP_DecodeBlock counts padding as zero bytes in n, so they are cut here: 8 characters ending
  // in "==" give n = 6, of which 4 bytes are real.
  std::size_t padding = encoded.ends_with("==") ? 2 : encoded.ends_with("=") ? 1 : 0;
  decoded.resize(std::size_t(n) - padding);
  std::size_t colon = decoded.find(':');
  // Everything after the first colon is the password, so a token may itself contain colons, and
  // any user name is accepted.
  return colon == std::string::npos ? "" : decoded.substr(colon + 1);
}

// Text from the network, fit for one log line: printable ASCII, at most 200 characters.
std::string Printable(std::string_view text) {
  std::string out;
  // Every byte outside 0x20 to 0x7E, including each byte of a UTF-8 sequence, becomes '?'.
  for (char c : text.substr(0, 200)) out += c >= 0x20 && c < 0x7F ? c : '?';
  if (text.size() > 200) out += "...";
  return out;
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

bool ParseListen(const std::string& text, ServerOptions& options) {
  // The last colon separates the port, so "[::1]:8080" splits into host "[::1]" and port "8080".
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  // host is not empty here, because a colon at position 0 was rejected.
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address goes in brackets
  }
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  int number = std::stoi(port);
  // At most five digits, so stoi cannot overflow. 99999 is rejected, and 0 is accepted, which
  // makes Start bind to any free port.
  if (number > 65535) return false;
  options.host = host;
  options.port = number;
  return true;
}

std::string ListenPolicyError(const ServerOptions& options) {
  // The certificate and the key must both be given or both be left out.
  if (options.certFile.empty() != options.keyFile.empty()) return "--tls-cert and --tls-key go together";
  if (options.tokensFile.empty())
    return "--listen needs --tokens FILE: every request is authenticated (velmora-token add NAME --tokens FILE)";
  if (options.certFile.empty() && !IsLoopback(options.host))
    return "listening on " + options.host + " needs TLS (--tls-cert and --tls-key): only loopback may be plain HTTP";
  return "";
}

struct Server::Impl {
  // tokens, classes and objects are built from options, which is declared before them, so it is
  // already set when they are constructed.
  Impl(ServerOptions o, StatusBoard& b)
      : options(std::move(o)),
        board(b),
        tokens(options.tokensFile),
        classes(options.modules),
        objects(options.objects, [this](std::size_t n) { board.SetObjectsAlive(n); }) {}

  ServerOptions options;
  StatusBoard& board;
  TokenStore tokens;
  ServedClasses classes;
  ObjectTable objects;
  std::unique_ptr<httplib::Server> http;
  std::thread listener, reaper;
  std::mutex reaperMutex;
  std::condition_variable reaperWake;
  bool stopping = false;
  int port = 0;

  // Sends ANSWER; an answer of 400 and above is logged with REASON (never a token, never arguments).
  void Send(const Request& req, Response& res, const Answer& answer, std::string_view reason) {
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
    // Only answers of 400 and above are logged, with the method, path, peer, client when known,
    // status and reason, each passed through Printable.
    if (answer.status >= 400)
      std::fprintf(stderr, "velmora-host: refused %s %s from %s%s%s: %d %s\n", Printable(req.method).c_str(),
                   Printable(req.path).c_str(), Printable(req.remote_addr).c_str(),
                   t_client.empty() ? "" : " (client ", t_client.empty() ? "" : (t_client + ")").c_str(), answer.status,
                   Printable(reason).c_str());
  }
  void Refuse(const Request& req, Response& res, int status, std::string_view reason) {
    Send(req, res, Refusal(status, reason), reason);
  }
  void SendOutcome(const Request& req, Response& res, const late_call::Outcome& out, bool creating) {
    Answer answer = CallAnswer(out, creating);
    Send(req, res, answer, out.Failed() ? "call failed with HRESULT " + HresultText(out.hr) : "");
  }

  // Before routing: the bearer token. A refused request without a body is answered here; one with a
  // body is answered once the library has read the body (within the size limit), so that no unread
  // bytes are left on a keep-alive connection to be taken for the next request.
  HandlerResponse Authenticate(const Request& req, Response& res) {
    // A worker thread serves many requests in turn, so both values are reset, or the previous
    // request's client would carry over.
    t_client.clear();
    t_authError.clear();
    const std::string header = req.get_header_value("Authorization");
    std::optional<std::string> client;
    // This default reason stands unless a Bearer or Basic header is recognized.
    t_authError = "no bearer token (Authorization: Bearer TOKEN)";
    if (header.rfind("Bearer ", 0) == 0) {
      client = tokens.Authenticate(std::string_view(header).substr(7));
      t_authError = "the token is not valid";
    } else if (header.rfind("Basic ", 0) == 0) {
      // A browser's login prompt: any user name, the token as the password.
      client = tokens.Authenticate(BasicPassword(std::string_view(header).substr(6)));
      t_authError = "the token is not valid";
    }
    if (client) {
      t_client = std::move(*client);
      t_authError.clear();
      return HandlerResponse::Unhandled;
    }
    const std::string length = req.get_header_value("Content-Length");
    // A POST with Content-Length 120 and no valid token is passed on, so the library reads its
    // body; then Guarded, or OnError for an unknown route, answers 401.
    if (req.has_header("Transfer-Encoding") || (!length.empty() && length != "0")) return HandlerResponse::Unhandled;
    RefuseUnauthenticated(req, res);
    return HandlerResponse::Handled;
  }
  void RefuseUnauthenticated(const Request& req, Response& res) {
    res.set_header("WWW-Authenticate", "Bearer realm=\"velmora-host\"");
    // A person opening the status page in a browser gets its login prompt: the token goes as password.
    if (req.method == "GET") res.set_header("WWW-Authenticate", "Basic realm=\"velmora-host\", charset=\"UTF-8\"");
    Refuse(req, res, 401, t_authError);
  }
  // Runs a route's handler for an authenticated request only.
  httplib::Server::Handler Guarded(void (Impl::*handler)(const Request&, Response&)) {
    return [this, handler](const Request& req, Response& res) {
      // Only requests that Authenticate passed on because they had a body get here with
      // t_authError set.
      if (!t_authError.empty()) return RefuseUnauthenticated(req, res);
      (this->*handler)(req, res);
    };
  }

  // The library's own refusals (malformed request, body too large or cut short, no such route) get the
  // protocol's JSON body and a log line; answers the handlers made already have a body.
  HandlerResponse OnError(const Request& req, Response& res) {
    // A non-empty body means a handler already wrote the answer, and the library's error path must
    // leave it as it is.
    if (!res.body.empty()) return HandlerResponse::Unhandled;
    if (!t_authError.empty() && res.status == 404) {  // no route: unauthenticated clients learn no routes
      RefuseUnauthenticated(req, res);
      return HandlerResponse::Handled;
    }
    std::string reason = "no such route";
    if (res.status == 413) {
      reason = "the body is larger than " + std::to_string(options.maxBodyBytes) + " bytes";
    } else if (res.status == 400) {
      reason = "malformed request";
      // A body shorter than its Content-Length: the client stopped sending and the read timed out.
      std::string length = req.get_header_value("Content-Length");
      // Allowing fewer than 19 digits keeps stoull within range.
      if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos && length.size() < 19 &&
          req.body.size() < std::stoull(length)) {
        res.status = 408;
        reason = "the request did not arrive within " + std::to_string(options.readTimeout.count()) + " s";
      }
    } else if (res.status != 404) {
      reason = "refused by the HTTP layer";
    }
    // The connection is closed, because after a library error the stream may hold unread or
    // partial bytes.
    res.set_header("Connection", "close");
    Refuse(req, res, res.status, reason);
    return HandlerResponse::Handled;
  }

  // Creates PROGID for the request, answering the failure itself; null then.
  IDispatch* Create(const Request& req, Response& res, const std::string& progId) {
    // A class that is registered but not served gets the same 404 as an unknown one.
    if (!classes.Serves(progId)) {
      Refuse(req, res, 404, "class not served by this host: " + progId);
      return nullptr;
    }
    IDispatch* object = nullptr;
    late_call::Outcome out = late_call::Create(progId, &object);
    // Only a failed creation is answered here; on success, the caller answers after the call.
    if (!object) SendOutcome(req, res, out, true);
    return object;
  }

  void Invoke(const Request& req, Response& res, IDispatch* object, const std::string& progId,
              const std::string& method, const CallRequest& call) {
    std::vector<late_call::Variant> args;
    args.reserve(call.arguments.size() + 1);
    // The identity goes first and is built from the peer address of this connection, not from
    // anything the client sent as an address.
    if (call.caller) args.emplace_back(RemoteIdentity(*call.caller, req.remote_addr));
    for (const Argument& a : call.arguments) {
      if (auto* n = std::get_if<int32_t>(&a))
        args.emplace_back(*n);
      else
        args.emplace_back(velmora_call::Utf8ToUtf16(std::get<std::string>(a)));
    }
    auto start = std::chrono::steady_clock::now();
    late_call::Outcome out = late_call::Call(object, method, args);
    // Only the late-bound call is timed, not the decoding or the creation.
    board.RecordCall(progId, method, out.Failed(), std::chrono::steady_clock::now() - start);
    SendOutcome(req, res, out, false);
  }

  std::optional<CallRequest> DecodeCall(const Request& req, Response& res) {
    Decoded<CallRequest> decoded = DecodeCallRequest(req.body, options.request);
    if (!decoded.request) Refuse(req, res, 400, decoded.error);
    return std::move(decoded.request);
  }

  void OneShot(const Request& req, Response& res) {
    const std::string progId = req.matches[1], method = req.matches[2];
    std::optional<CallRequest> call = DecodeCall(req, res);
    if (!call) return;
    IDispatch* object = Create(req, res, progId);
    if (!object) return;
    Invoke(req, res, object, progId, method, *call);
    // The object of a one-shot call is released after Invoke, whatever the call's outcome.
    object->lpVtbl->Release(object);
  }

  void CreateObject(const Request& req, Response& res) {
    Decoded<CreateRequest> decoded = DecodeCreateRequest(req.body);
    if (!decoded.request) return Refuse(req, res, 400, decoded.error);
    IDispatch* object = Create(req, res, decoded.request->progId);
    if (!object) return;
    std::string id;
    // t_client was set by Authenticate on this same thread for this request.
    if (objects.Add(t_client, decoded.request->progId, object, id) != ObjectTable::Status::Ok) {
      // On LimitReached the table did not take the reference, so it is released here.
      object->lpVtbl->Release(object);
      return Refuse(req, res, 429, "this client holds " + std::to_string(options.objects.perClient) +
                                       " objects already; release one first");
    }
    Send(req, res, CreatedAnswer(id), "");
  }

  void RefuseFor(const Request& req, Response& res, ObjectTable::Status status) {
    // Ok needs nothing here: Invoke or ReleaseObject has already set the answer.
    if (status == ObjectTable::Status::Forbidden) Refuse(req, res, 403, "the object belongs to another client");
    if (status == ObjectTable::Status::NotFound) Refuse(req, res, 404, "no such object (released, or idle too long)");
  }

  void CallObject(const Request& req, Response& res) {
    const std::string id = req.matches[1], method = req.matches[2];
    std::optional<CallRequest> call = DecodeCall(req, res);
    if (!call) return;
    // Invoke runs inside Use with the object's call lock held, so two requests on one object run
    // one after the other.
    auto status = objects.Use(t_client, id, [&](IDispatch* object, const std::string& progId) {
      Invoke(req, res, object, progId, method, *call);
    });
    RefuseFor(req, res, status);
  }

  void ReleaseObject(const Request& req, Response& res) {
    auto status = objects.Release(t_client, req.matches[1]);
    // A successful release answers 204 with no body.
    if (status == ObjectTable::Status::Ok) res.status = 204;
    RefuseFor(req, res, status);
  }

  void Routes() {
    http->set_pre_routing_handler([this](const Request& q, Response& r) { return Authenticate(q, r); });
    http->set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const Request& q, Response& r) { return OnError(q, r); }));
    http->Post("/v1/objects", Guarded(&Impl::CreateObject));
    // The id pattern matches the 32 lowercase hex characters of the table's ids; method names are
    // 1 to 128 word characters.
    http->Post(R"(/v1/objects/([0-9a-f]{32})/([A-Za-z0-9_]{1,128}))", Guarded(&Impl::CallObject));
    http->Delete(R"(/v1/objects/([0-9a-f]{32}))", Guarded(&Impl::ReleaseObject));
    // Because a ProgID needs at least one dot, for example "Shop.Sale", paths under /v1/objects
    // never match this route.
    http->Post(R"(/v1/([A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)+)/([A-Za-z0-9_]{1,128}))", Guarded(&Impl::OneShot));
    http->Get("/", Guarded(&Impl::Page));
    http->Get("/metrics", Guarded(&Impl::Metrics));
    http->Get("/healthz", Guarded(&Impl::Health));
  }

  void Page(const Request&, Response& res) { res.set_content(board.RenderPage(), "text/html; charset=utf-8"); }
  void Metrics(const Request&, Response& res) {
    res.set_content(board.RenderMetrics(), "text/plain; version=0.0.4; charset=utf-8");
  }
  void Health(const Request&, Response& res) {
    // The status answers 503 when the board is not healthy, with the board's text in both cases.
    res.status = board.Healthy() ? 200 : 503;
    res.set_content(board.HealthText(), "text/plain; charset=utf-8");
  }

  void ReapIdle() {
    std::unique_lock lock(reaperMutex);
    // The wait returns false after each second without a stop. With a 300-second limit, an object
    // goes within about a second after its limit passes.
    while (!reaperWake.wait_for(lock, std::chrono::seconds(1), [&] { return stopping; })) {
      // The mutex is dropped during the sweep, so Stop can set stopping without waiting for
      // releases.
      lock.unlock();
      std::size_t n = objects.ReleaseIdle(ObjectTable::Clock::now());
      if (n) std::fprintf(stderr, "velmora-host: released %zu idle object(s)\n", n);
      lock.lock();
    }
  }
};

Server::Server(ServerOptions options, StatusBoard& board) : impl_(std::make_unique<Impl>(std::move(options), board)) {}

Server::~Server() { Stop(); }

std::string Server::Start() {
  Impl& s = *impl_;
  const ServerOptions& o = s.options;
  if (std::string policy = ListenPolicyError(o); !policy.empty()) return policy;
  if (std::string error = s.tokens.Load(); !error.empty()) return error;
  if (!o.certFile.empty()) {
    struct stat st{};
    // Any permission bit for other users refuses the key, so 0644 is refused and 0640 passes; a
    // key that stat cannot read falls through to the load below.
    if (::stat(o.keyFile.c_str(), &st) == 0 && (st.st_mode & 007))
      return o.keyFile + ": other users can read the TLS key; use chmod 600 (or 640 with a group of readers)";
    auto tls = std::make_unique<httplib::SSLServer>(o.certFile.c_str(), o.keyFile.c_str());
    if (!tls->is_valid()) return "cannot load the TLS certificate " + o.certFile + " with its key " + o.keyFile;
    // TLS versions below 1.2 are refused.
    SSL_CTX_set_min_proto_version(tls->ssl_context(), TLS1_2_VERSION);
    s.http = std::move(tls);
  } else {
    s.http = std::make_unique<httplib::Server>();
  }
  const std::size_t workers = o.maxConnections;
  // The pool has one worker per allowed connection.
  s.http->new_task_queue = [workers] { return new WorkerPool(workers); };
  s.http->set_payload_max_length(o.maxBodyBytes);
  s.http->set_read_timeout(o.readTimeout);
  s.http->set_write_timeout(o.writeTimeout);
  s.http->set_keep_alive_timeout(o.keepAliveTimeout.count());
  s.http->set_keep_alive_max_count(o.keepAliveMaxRequests);
  s.http->set_tcp_nodelay(true);
  s.Routes();
  // With port 0 the actual port is chosen by the system and stored; a failed bind gives -1.
  s.port = o.port == 0 ? s.http->bind_to_any_port(o.host) : (s.http->bind_to_port(o.host, o.port) ? o.port : -1);
  if (s.port <= 0) return "cannot listen on " + o.host + ":" + std::to_string(o.port);
  // The board starts at zero objects, since the callback reports only changes.
  s.board.SetObjectsAlive(0);
  // Both threads use s by reference; the destructor's Stop joins them before Impl goes away.
  s.listener = std::thread([&s] { s.http->listen_after_bind(); });
  s.reaper = std::thread([&s] { s.ReapIdle(); });
  return "";
}

int Server::Port() const { return impl_->port; }

std::string Server::Url() const {
  const std::string& host = impl_->options.host;
  return (impl_->options.certFile.empty() ? "http://" : "https://") +
         (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(impl_->port) + "/";
}

void Server::Stop() {
  Impl& s = *impl_;
  // The HTTP server is stopped first, so the listener returns and no new requests come in.
  if (s.http) s.http->stop();
  if (s.listener.joinable()) s.listener.join();
  {
    std::lock_guard lock(s.reaperMutex);
    s.stopping = true;
  }
  s.reaperWake.notify_all();
  if (s.reaper.joinable()) s.reaper.join();
  // Remaining objects are released last, after the listener and the reaper have ended.
  s.objects.ReleaseAll();
}

}  // namespace remote
