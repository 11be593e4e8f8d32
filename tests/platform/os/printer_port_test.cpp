// Printer ports: names and where they lead, the byte-sink rules of a job, network printers.
#include "platform/os/printer_port.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_support/drive_root.h"
#include "test_support/tcp_sink.h"

using test_support::ReadFile;
namespace fs = std::filesystem;

namespace {

class Ports : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root.path() + "dosdevices"); }
  void Link(const std::string& device, const std::string& target) {
    fs::create_symlink(target, root.path() + "dosdevices/" + device);
  }
  test_support::DriveRoot root;
};

}  // namespace

TEST_F(Ports, NamesLeadToLinksPathsOrSockets) {
  for (const char* device : {"lpt1", "lpt9", "com3", "prn"}) Link(device, "/dev/null");
  Link("lpt2", "socket://10.0.0.5:9100");
  struct Case {
    std::string name;
    os::PortAddress::Kind kind;
    std::string where;  // path, or host:service
  };
  using K = os::PortAddress::Kind;
  std::string r = root.path();
  const Case cases[] = {
      {"LPT1", K::Path, r + "dosdevices/lpt1"},
      {"lpt9:", K::Path, r + "dosdevices/lpt9"},
      {"Com3", K::Path, r + "dosdevices/com3"},
      {"PRN", K::Path, r + "dosdevices/prn"},
      {"LPT1      ", K::Path, r + "dosdevices/lpt1"},  // padded text column
      {"LPT2", K::Socket, "10.0.0.5:9100"},             // a link whose target is a network printer
      {"LPT0", K::Path, "LPT0"},                        // not a device: a file name
      {"LPT10", K::Path, "LPT10"},
      {"C:\\IMP\\out.prn", K::Path, r + "IMP/out.prn"},
      {"\\IMP\\out.prn", K::Path, r + "IMP/out.prn"},
      {"\\\\srv\\impressora1", K::Path, r + "unc/srv/impressora1"},
      {"/var/spool/x.prn", K::Path, "/var/spool/x.prn"},
      {"C:\\IMP\\impress\xE3o.prn", K::Path, r + "IMP/impress\u00E3o.prn"},  // a port column's Windows-1252 name in UTF-8
      {"\\\\srv\\cart\xF5" "es\\fila", K::Path, r + "unc/srv/cart\u00F5es/fila"},
      {"sub\\out.prn", K::Path, "sub/out.prn"},
      {"socket://127.0.0.1:9100", K::Socket, "127.0.0.1:9100"},
      {"SOCKET://printer.local:09100", K::Socket, "printer.local:9100"},
      {"socket://[::1]:9100", K::Socket, "::1:9100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::PortAddress a;
    ASSERT_EQ(os::ResolvePort(c.name, a), "");
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(c.kind == K::Path ? a.path : a.host + ":" + a.service, c.where);
  }
}

TEST_F(Ports, NamesThatLeadNowhere) {
  Link("lpt4", "socket://nohost");
  for (const char* name : {"LPT3", "LPT4", "socket://host", "socket://host:0", "socket://host:65536",
                           "socket://:9100", "socket://a:b:9100", "socket://host:91x", "socket://[::1]9100", ""}) {
    SCOPED_TRACE(name);
    os::PortAddress a;
    EXPECT_NE(os::ResolvePort(name, a), "");
  }
  os::PortAddress a;
  EXPECT_NE(os::ResolvePort("LPT3", a).find(root.path() + "dosdevices/lpt3"), std::string::npos);
}

TEST_F(Ports, AFileHoldsTheWholeLastJob) {
  std::string sink = root.path() + "sink.prn";
  Link("lpt1", sink);
  test_support::WriteFile(sink, "an older job, longer than the new one");
  os::PrinterPort port;
  ASSERT_EQ(port.BeginJob("LPT1"), "");
  EXPECT_EQ(ReadFile(sink), "");  // opening for the job empties it
  EXPECT_EQ(port.Write("A"), "");
  for (const char* part : {"B", "C"}) {
    ASSERT_EQ(port.Open(), "");  // afresh: closes and reopens, appending
    EXPECT_EQ(port.Write(part), "");
    EXPECT_EQ(port.Close(), "");
  }
  EXPECT_NE(port.Write("late"), "");  // closed
  port.EndJob();
  EXPECT_EQ(ReadFile(sink), "ABC");
  EXPECT_NE(port.Open(), "");  // no job

  ASSERT_EQ(port.BeginJob("LPT1"), "");
  EXPECT_EQ(port.Write("Z"), "");
  port.EndJob();
  EXPECT_EQ(ReadFile(sink), "Z");
}

TEST_F(Ports, AJobWhosePortFailedTakesNothing) {
  os::PrinterPort port;
  EXPECT_NE(port.BeginJob("LPT5"), "");  // no link
  EXPECT_NE(port.Open(), "");
  EXPECT_NE(port.Write("x"), "");

  std::string missing = root.path() + "missing/x.prn";
  std::string error = port.BeginJob(missing);
  EXPECT_NE(error.find(missing), std::string::npos) << error;

  std::string fifo = root.path() + "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_NE(port.BeginJob(fifo), "");  // no reader: fails at once instead of hanging
}

TEST_F(Ports, ANetworkPrinterGetsEachJobOverOneConnection) {
  test_support::TcpSink printer;
  Link("lpt1", printer.Url());
  os::PrinterPort port;
  ASSERT_EQ(port.BeginJob("LPT1"), "");
  port.Close();
  for (const char* part : {"\x1B@", "text\r\n", "\x1Bw"}) {
    ASSERT_EQ(port.Open(), "");
    EXPECT_EQ(port.Write(part), "");
    EXPECT_EQ(port.Close(), "");
  }
  port.EndJob();
  ASSERT_EQ(port.BeginJob(printer.Url()), "");
  EXPECT_EQ(port.Write("second"), "");
  port.EndJob();
  ASSERT_TRUE(printer.WaitForJobs(2, std::chrono::seconds(10)));
  EXPECT_EQ(printer.Jobs(), (std::vector<std::string>{"\x1B@text\r\n\x1Bw", "second"}));
}

TEST_F(Ports, ARefusedConnectionFailsTheJob) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);  // nobody listens there now
  std::string where = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  os::PrinterPort port;
  std::string error = port.BeginJob("socket://" + where);
  EXPECT_NE(error.find(where), std::string::npos) << error;
  EXPECT_NE(port.Open(), "");
}

// A printer that takes the connection but never reads: once the buffers are full the send waits for
// its time limit (10 s unless set; 1 s here), and the error says that it timed out and where.
TEST_F(Ports, APrinterThatStopsReadingFailsTheJobWithATimeout) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;  // the connection takes the listener's receive buffer: kept small, no autotuning
  ASSERT_EQ(::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 1), 0);  // the connection completes in the backlog; nothing is ever read
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  std::string where = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  os::PrinterPort port;
  ASSERT_EQ(port.BeginJob("socket://" + where), "");
  port.SetWriteTimeout(std::chrono::seconds(1));
  std::string error = port.Write(std::string(32 << 20, 'x'));  // far more than the send and receive buffers hold
  EXPECT_NE(error.find("Tempo esgotado ao gravar na porta \"" + where + "\""), std::string::npos) << error;
  EXPECT_NE(error.find("n\xE3o recebeu dados em 1 s"), std::string::npos) << error;
  port.EndJob();
  ::close(s);
}
