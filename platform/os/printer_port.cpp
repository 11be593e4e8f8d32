#include "platform/os/printer_port.h"

#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os/codepage.h"
#include "platform/os/diagfile.h"
#include "platform/os/paths.h"
#include "platform/os/sigpipe.h"

namespace os {
namespace {

// Each address getaddrinfo returns gets at most this long to finish connecting before it counts as
// timed out and the next address is tried.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kPollSliceMs = 200;  // how often a write waiting for its port looks whether it must stop
constexpr int kDrainTimeoutMs = 2000;  // how long a closing job waits for the printer to hang up

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiUpper(text.substr(0, prefix.size())) == AsciiUpper(prefix);
}

std::string SystemError(int errnum) { return Utf8ToAnsi(std::strerror(errnum)); }

// "10 s", or "300 ms" for a time that is no whole number of seconds.
std::string DurationText(std::chrono::milliseconds d) {
  // Example: 10000 ms gives "10 s"; 2500 ms leaves 500 after % 1000, so it gives "2500 ms".
  return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + " s" : std::to_string(d.count()) + " ms";
}

// The name without the blanks Windows drops from the end of a file name (padded text columns).
std::string_view TrimEnd(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// Drops one final colon only: "LPT1:" becomes "LPT1", but "LPT1::" keeps one colon and so is no
// device name.
std::string_view WithoutColon(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return name;
}

// Callers pass O_TRUNC when a job begins and O_APPEND when they reopen within the job.
int OpenForWriting(const std::string& path, int flags) {
  // Non-blocking: a FIFO without a reader fails the open at once, and a write that the port does not
  // take waits in poll, where its time limit and a stop request can end it.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | flags, 0644);
}

// On success returns an empty text and puts a connected non-blocking socket in fdOut; on failure
// fdOut is left untouched and the text names "host:service".
std::string ConnectTcp(const std::string& host, const std::string& service, int& fdOut) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Only a numeric service is accepted, which is what ParseSocketAddress produces.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string where = "\"" + host + ":" + service + "\"";
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0)
    return "N\xE3o foi poss\xEDvel localizar " + where + ": " + Utf8ToAnsi(::gai_strerror(rc));
  // Starts at ECONNREFUSED so an empty address list still yields a reason; otherwise it holds the
  // error of the last address that failed.
  int lastError = ECONNREFUSED;
  for (addrinfo* a = list; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    // The connect's outcome comes from SO_ERROR after the socket turns writable. A poll timeout
    // becomes ETIMEDOUT, and errno is set to the result so the shared failure path below records
    // it.
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = ::poll(&p, 1, kConnectTimeoutMs);
      int soError = rc == 0 ? ETIMEDOUT : 0;
      socklen_t len = sizeof soError;
      if (rc > 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
      rc = soError == 0 ? 0 : -1;
      errno = soError;
    }
    if (rc == 0) {  // stays non-blocking: PrinterPort::Write bounds each send
      ::freeaddrinfo(list);
      fdOut = fd;
      return {};
    }
    lastError = errno;
    ::close(fd);
  }
  ::freeaddrinfo(list);
  return "N\xE3o foi poss\xEDvel conectar a " + where + ": " + SystemError(lastError);
}

// Lets the printer read the whole job before the connection goes: half-close, then wait (briefly)
// for it to hang up, so that no unread reply turns the close into a reset.
void HangUp(int fd) {
  ::shutdown(fd, SHUT_WR);
  // The drain is bounded in total, not per read: each poll waits only for what is left until the
  // deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainTimeoutMs);
  char buffer[512];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, int(left.count()));
    // A signal interrupting poll or recv retries with the time left. A timeout, an error or end of
    // stream (recv returning 0) ends the wait.
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::close(fd);
}

}  // namespace

// Trailing blanks and one final colon are dropped and case is ignored, so "com3: " matches; "LPT0"
// and "LPT10" do not.
bool IsPortDeviceName(std::string_view name) {
  std::string upper = AsciiUpper(WithoutColon(TrimEnd(name)));
  if (upper == "PRN") return true;
  return upper.size() == 4 && (upper.starts_with("LPT") || upper.starts_with("COM")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

std::string DosDeviceLink(std::string_view deviceName) {
  std::string lower;
  // Only ASCII A–Z is lowered and other bytes are copied unchanged. Example: "LPT1:" gives
  // DriveRoot() + "dosdevices/lpt1".
  for (char c : WithoutColon(TrimEnd(deviceName))) lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return DriveRoot() + "dosdevices/" + lower;
}

bool ParseSocketAddress(std::string_view text, std::string& host, std::string& service) {
  constexpr std::string_view kScheme = "socket://";
  if (!StartsWithNoCase(text, kScheme)) return false;
  std::string_view rest = text.substr(kScheme.size());
  std::string_view h, p;
  // A bracketed host must be followed directly by ":" and the port, and the brackets are not kept:
  // "[::1]:9100" gives host "::1".
  if (rest.starts_with('[')) {
    size_t close = rest.find(']');
    if (close == std::string_view::npos || rest.substr(close + 1, 1) != ":") return false;
    h = rest.substr(1, close - 1);
    p = rest.substr(close + 2);
  } else {
    size_t colon = rest.find(':');
    // An unbracketed host may hold no further colon, so a bare IPv6 address such as "::1:9100" is
    // refused.
    if (colon == std::string_view::npos || rest.find(':', colon + 1) != std::string_view::npos) return false;
    h = rest.substr(0, colon);
    p = rest.substr(colon + 1);
  }
  // The five-digit cap keeps the loop below from overflowing. A trailing "/" leaves a non-digit in
  // the port, which is refused.
  if (h.empty() || p.empty() || p.size() > 5 || h.find_first_of("/ \t\\") != std::string_view::npos) return false;
  long port = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  // Leading zeros pass here, and to_string drops them: "09100" becomes service "9100".
  if (port < 1 || port > 65535) return false;
  host = std::string(h);
  service = std::to_string(port);
  return true;
}

std::string ResolvePort(std::string_view name, PortAddress& out) {
  // Reset so nothing from an earlier resolution survives; after a bad socket address, kind is
  // still Socket.
  out = PortAddress{};
  auto socketOrError = [&](std::string_view address) -> std::string {
    out.kind = PortAddress::Kind::Socket;
    if (ParseSocketAddress(address, out.host, out.service)) return {};
    return "Endere\xE7o de porta inv\xE1lido: \"" + std::string(address) + "\"";
  };
  std::string_view trimmed = TrimEnd(name);
  if (StartsWithNoCase(trimmed, "socket://")) return socketOrError(trimmed);
  if (IsPortDeviceName(trimmed)) {
    std::string link = DosDeviceLink(trimmed);
    struct stat st{};
    if (::lstat(link.c_str(), &st) != 0)
      return "A porta \"" + std::string(trimmed) + "\" n\xE3o est\xE1 configurada: falta o link \"" + link + "\"";
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      // readlink adds no terminator, so only its first n bytes are used.
      ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && StartsWithNoCase(std::string_view(target, size_t(n)), "socket://"))
        return socketOrError(std::string_view(target, size_t(n)));
    }
    out.path = link;
    return {};
  }
  // A name made only of blanks is refused here, after trimming.
  if (trimmed.empty()) return "Nome de porta vazio";
  // The name arrives in ANSI, and HostPath takes UTF-8.
  out.path = HostPath(AnsiToUtf8(trimmed));
  return {};
}

std::string PrinterPort::BeginJob(std::string_view portName) {
  // Closes the previous job and clears its flags before address_ is overwritten.
  EndJob();
  if (std::string error = ResolvePort(portName, address_); !error.empty()) return error;
  if (address_.kind == PortAddress::Kind::Socket) {
    if (std::string error = ConnectTcp(address_.host, address_.service, fd_); !error.empty()) return error;
  } else {
    // O_TRUNC empties a file standing in for a printer, so it ends up holding only this job.
    fd_ = OpenForWriting(address_.path, O_TRUNC);
    if (fd_ < 0) return FileErrorText("N\xE3o foi poss\xEDvel abrir a porta", address_.path, errno);
  }
  // Both flags are set only on success, so after a failed BeginJob, Open refuses and Write finds
  // no open port.
  inJob_ = open_ = true;
  return {};
}

std::string PrinterPort::Open() {
  if (!inJob_) return "A porta n\xE3o foi aberta para este trabalho";
  // For a socket, Close keeps fd_, so reopening goes on over the same connection.
  if (open_) Close();
  if (address_.kind == PortAddress::Kind::Socket) {
    // fd_ is -1 here only after a failed Write closed the connection. A socket is never
    // reconnected within a job.
    if (fd_ < 0) return "A conex\xE3o com a porta foi perdida";
  } else {
    // O_APPEND adds to the job's earlier bytes instead of replacing them.
    fd_ = OpenForWriting(address_.path, O_APPEND);
    if (fd_ < 0) return FileErrorText("N\xE3o foi poss\xEDvel abrir a porta", address_.path, errno);
  }
  open_ = true;
  return {};
}

std::string PrinterPort::Write(std::string_view bytes) {
  if (!IsOpen()) return "A porta n\xE3o est\xE1 aberta";
  const bool socket = address_.kind == PortAddress::Kind::Socket;
  const std::string target = socket ? address_.host + ":" + address_.service : address_.path;
  // On a socket, a failure closes the connection and clears open_, so later writes fail at IsOpen;
  // a file keeps its descriptor.
  auto fail = [&](std::string text) {
    if (socket) {  // a broken connection takes no more of the job
      ::close(fd_);
      fd_ = -1;
      open_ = false;
    }
    return text;
  };
  SigpipeBlocked noSigpipe;  // a reader that went away fails the write, not the process
  size_t done = 0;
  // Only poll slices that time out are counted, and any byte taken resets the count. So the limit
  // runs from the last byte taken, not from the start of the call.
  long long waitedMs = 0;  // since the port last took a byte
  while (done < bytes.size()) {
    ssize_t n = socket ? ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                       : ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      waitedMs = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The callback is asked only while the port refuses bytes, and before the time limit is
      // checked.
      if (cancelled_ && cancelled_())
        return fail("Grava\xE7\xE3o na porta \"" + Utf8ToAnsi(target) + "\" interrompida: o servidor est\xE1 parando");
      if (waitedMs >= writeTimeout_.count())
        return fail("Tempo esgotado ao gravar na porta \"" + Utf8ToAnsi(target) +
                    "\": a impressora n\xE3o recebeu dados em " + DurationText(writeTimeout_));
      pollfd p{fd_, POLLOUT, 0};
      // With the default 10000 ms, fifty 200 ms slices that time out bring waitedMs to 10000, and
      // the next refusal fails the write. A slice is never under 1 ms.
      int slice = int(std::min<long long>(kPollSliceMs, writeTimeout_.count() - waitedMs));
      if (::poll(&p, 1, std::max(slice, 1)) == 0) waitedMs += std::max(slice, 1);
      continue;
    }
    // A return of 0 sets no errno, so it is reported as EIO.
    return fail(FileErrorText("Erro ao gravar na porta", target, n < 0 ? errno : EIO));
  }
  return {};
}

std::string PrinterPort::Close() {
  if (!open_) return {};
  open_ = false;
  // A socket only drops open_; its connection stays until EndJob.
  if (address_.kind == PortAddress::Kind::Socket) return {};
  int fd = fd_;
  // fd_ is cleared before close, so a failing close leaves no descriptor behind to close twice.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return FileErrorText("Erro ao fechar a porta", address_.path, errno);
  return {};
}

void PrinterPort::EndJob() {
  if (fd_ >= 0) {
    // Called by BeginJob and the destructor. A connection is half-closed and drained so the
    // printer reads the whole job; a file is just closed.
    if (address_.kind == PortAddress::Kind::Socket) HangUp(fd_);
    else ::close(fd_);
  }
  fd_ = -1;
  inJob_ = open_ = false;
}

}  // namespace os
