// Printer ports. A device name (LPT1-LPT9, COM1-COM9, PRN, any case, an optional final ":") resolves
// through the link named after it in lower case in $VELMORA_ROOT/dosdevices/; "socket://HOST:PORT",
// given directly or as a link's target, is a network printer reached over TCP; any other name is a
// path (a drive-rooted "C:\..." or "\..." lies under the drive root, "\\server\share\..." under
// $VELMORA_ROOT/unc/).
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace os {

bool IsPortDeviceName(std::string_view name);
// $VELMORA_ROOT/dosdevices/<device name in lower case, without ":">.
std::string DosDeviceLink(std::string_view deviceName);

struct PortAddress {
  enum class Kind { Path, Socket } kind = Kind::Path;
  std::string path;           // Kind::Path: the file or device to open
  std::string host, service;  // Kind::Socket
};

// "socket://HOST:PORT" (HOST a name, an IPv4 address or a bracketed IPv6 address).
bool ParseSocketAddress(std::string_view text, std::string& host, std::string& service);

// Empty on success, else why the name leads nowhere (a device without its link, a bad address).
std::string ResolvePort(std::string_view name, PortAddress& out);

// A printer port as a byte sink, one job at a time. BeginJob opens the port for a job, creating or
// emptying a file that stands in for a printer; Open, Write and Close after it belong to the same job
// and append, so the file holds the whole last job. A socket:// port carries the whole job over one
// TCP connection, which EndJob (or the next BeginJob) closes. Every operation returns an error text,
// empty on success; a job whose BeginJob failed takes no more writes. A write never raises SIGPIPE
// and never waits without end: a port that takes no byte for 10 s fails the write (the log says so).
class PrinterPort {
 public:
  PrinterPort() = default;
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;
  ~PrinterPort() { EndJob(); }

  std::string BeginJob(std::string_view portName);  // leaves the port open
  std::string Open();                                // open afresh within the job
  std::string Write(std::string_view bytes);
  std::string Close();                               // flush and close (a connection stays up)
  void EndJob();

  bool IsOpen() const { return fd_ >= 0 && open_; }
  // Asked while a write waits for the port: true ends the write (and so the job) at once.
  void SetCancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
  // How long a write may wait for a port that takes no byte (10 s unless set).
  void SetWriteTimeout(std::chrono::milliseconds timeout) { writeTimeout_ = timeout; }

 private:
  PortAddress address_;
  bool inJob_ = false;
  bool open_ = false;
  int fd_ = -1;
  std::function<bool()> cancelled_;
  std::chrono::milliseconds writeTimeout_{10000};
};

}  // namespace os
