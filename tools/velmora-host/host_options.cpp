/*
 * Turns velmora-host's argv into HostOptions: words without a leading dash are module paths, and
 * each dash-led word takes the next argument as its value. Numeric limits are range-checked into a
 * remote::ServerOptions. After the loop, the parser rejects an empty module list and any server
 * option given without --listen. It then copies the modules into the server options and lets
 * remote::ListenPolicyError decide whether the listening setup is allowed. Every error returns
 * nullopt with a message that main reports with exit status 2.
 */
#include "host_options.h"

#include <cstdlib>

namespace host {

// Printed by main when ParseOptions sets help.
const char* const kUsage =
    "Usage: velmora-host [--listen ADDR:PORT [--tls-cert FILE --tls-key FILE] --tokens FILE\n"
    "                    [LIMITS...]] MODULE...\n"
    "\n"
    "Loads each server module (for example Vopri.so, whose polling loop then runs) and keeps them\n"
    "loaded until SIGTERM or SIGINT; then unloads them in reverse order and exits 0. A MODULE without\n"
    "a \"/\" names a file in the current folder when there is one, else the dynamic loader looks for it.\n"
    "\n"
    "With --listen it also serves the loaded modules' classes over HTTPS (remote calls, see the README:\n"
    "POST /v1/PROGID/METHOD, objects under /v1/objects) and its status page at /, /metrics and\n"
    "/healthz, every request authenticated with a bearer token (Authorization: Bearer TOKEN).\n"
    "  --listen ADDR:PORT     address and port to listen on ([::1]:8443 for IPv6; port 0 takes a\n"
    "                         free one); the URL is printed on standard error once listening\n"
    "  --tls-cert FILE        the certificate (PEM, chain included) and its private key; required on\n"
    "  --tls-key FILE         any address but loopback, where plain HTTP is allowed without them\n"
    "  --tokens FILE          the clients' token hashes (velmora-token add NAME --tokens FILE), mode 0600\n"
    "  --max-connections N    clients served at once, one worker thread each (default 64)\n"
    "  --max-body BYTES       largest request body (default 1048576)\n"
    "  --max-args N           arguments per call (default 32); --max-arg-bytes BYTES each (default 65536)\n"
    "  --max-objects N        remote objects a client may hold (default 16)\n"
    "  --idle-timeout SECONDS a remote object unused this long is released (default 300)\n"
    "  --read-timeout SECONDS a request (or response) that stalls this long is dropped (default 10)\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 when a module cannot be loaded or unloaded or the server\n"
    "cannot start (certificate, tokens file, address in use), 2 on a bad command line, including a\n"
    "--listen address other than loopback without TLS.\n"
    "\n"
    "Under systemd (Type=notify, $NOTIFY_SOCKET set) it reports READY=1 once every module is loaded\n"
    "(and the server listens), and the print server's polling loop feeds the watchdog (WATCHDOG=1) and\n"
    "the status line at every pass; a loop that ends on a failure asks for the watchdog's action at\n"
    "once. Without $NOTIFY_SOCKET nothing is sent.\n";

namespace {

// Only plain decimal digits are accepted, so signs, spaces and "0x" fail; the 12-digit cap keeps
// strtoull far below overflow. E.g. "4097" for --max-connections fails the 1..4096 range.
bool Number(const std::string& text, unsigned long long min, unsigned long long max, unsigned long long& out) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::strtoull(text.c_str(), nullptr, 10);
  return out >= min && out <= max;
}

}  // namespace

std::optional<HostOptions> ParseOptions(int argc, char** argv, std::string& error) {
  HostOptions options;
  remote::ServerOptions server;
  bool listen = false, limitsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Returns at once with help set and skips all later checks; an error in an earlier argument
    // has already returned nullopt.
    if (a == "--help" || a == "-h") {
      options.help = true;
      return options;
    }
    // Modules may be interleaved with options; their order here is the load order, and the reverse
    // order is used for unloading.
    if (!a.starts_with("-")) {
      options.modules.push_back(a);
      continue;
    }
    if (i + 1 >= argc) {
      // An option with no value left is reported as needing one when it starts with "--"; a
      // single-dash word such as "-v" is reported as unknown.
      error = a.starts_with("--") ? a + " needs a value" : "unknown option " + a;
      return std::nullopt;
    }
    // The value is taken whatever it looks like, so "--tokens --listen" sets the tokens file to
    // "--listen".
    std::string value = argv[++i];
    unsigned long long n = 0;
    auto number = [&](unsigned long long min, unsigned long long max) {
      // Set even when the number is rejected, so that the post-loop check can refuse any limit
      // given without --listen.
      limitsGiven = true;
      if (Number(value, min, max, n)) return true;
      error = a + " takes a number from " + std::to_string(min) + " to " + std::to_string(max);
      return false;
    };
    if (a == "--listen") {
      listen = true;
      if (!remote::ParseListen(value, server)) {
        error = "--listen takes ADDR:PORT (for example 0.0.0.0:8443 or [::1]:8443), not " + value;
        return std::nullopt;
      }
    } else if (a == "--tls-cert") {
      server.certFile = value;
    } else if (a == "--tls-key") {
      server.keyFile = value;
    } else if (a == "--tokens") {
      server.tokensFile = value;
    } else if (a == "--max-connections") {
      if (!number(1, 4096)) return std::nullopt;
      server.maxConnections = n;
    } else if (a == "--max-body") {
      // 1ull << 30 is 1073741824 bytes, the largest accepted body; the smallest is 1024.
      if (!number(1024, 1ull << 30)) return std::nullopt;
      server.maxBodyBytes = n;
    } else if (a == "--max-args") {
      // 0 is accepted, which allows calls with no arguments only.
      if (!number(0, 1024)) return std::nullopt;
      server.request.maxArguments = n;
    } else if (a == "--max-arg-bytes") {
      if (!number(1, 1ull << 30)) return std::nullopt;
      server.request.maxArgumentBytes = n;
    } else if (a == "--max-objects") {
      if (!number(0, 100000)) return std::nullopt;
      server.objects.perClient = n;
    } else if (a == "--idle-timeout") {
      // 86400 * 7 is 604800 seconds, so the idle timeout ranges from one second to one week.
      if (!number(1, 86400 * 7)) return std::nullopt;
      server.objects.idle = std::chrono::seconds(n);
    } else if (a == "--read-timeout") {
      if (!number(1, 3600)) return std::nullopt;
      // The single value sets both the read and the write timeout.
      server.readTimeout = server.writeTimeout = std::chrono::seconds(n);
    } else {
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  if (options.modules.empty()) {
    error = "no module given";
    return std::nullopt;
  }
  // TLS, token and limit options have no effect without a server, so they are refused rather than
  // silently ignored.
  if (!listen && (limitsGiven || !server.certFile.empty() || !server.keyFile.empty() || !server.tokensFile.empty())) {
    error = "the server's options go with --listen";
    return std::nullopt;
  }
  if (listen) {
    // The server gets the same module list, in the same order, as the loader.
    server.modules = options.modules;
    // An empty text means the setup is allowed; per the usage text, an address other than loopback
    // without both --tls-cert and --tls-key is refused here.
    error = remote::ListenPolicyError(server);
    if (!error.empty()) return std::nullopt;
    options.listen = std::move(server);
  }
  return options;
}

}  // namespace host
