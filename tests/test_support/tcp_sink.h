// A network printer for tests: listens on 127.0.0.1 (an ephemeral port) and keeps the bytes of every
// connection, one entry per connection once the peer has closed its side, and when each connection's
// first byte arrived.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A TCP port of 127.0.0.1 where nothing listens at this moment.
inline int FreeTcpPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class TcpSink {
 public:
  TcpSink() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    thread_ = std::thread([this] { Serve(); });
  }
  ~TcpSink() {
    if (::write(stop_[1], "x", 1) < 0) {}
    thread_.join();
    ::close(listen_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  int Port() const { return port_; }
  std::string Url() const { return "socket://127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> Jobs() {
    std::lock_guard<std::mutex> lock(m_);
    return jobs_;
  }
  // True once `count` connections have ended, false after the timeout.
  bool WaitForJobs(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return jobs_.size() >= count; });
  }
  // When the first byte of connection `index` arrived (0-based, in arrival order, counting the
  // connections that sent anything); none after the timeout.
  std::optional<std::chrono::steady_clock::time_point> WaitForFirstByte(size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, timeout, [&] { return firstBytes_.size() > index; })) return std::nullopt;
    return firstBytes_[index];
  }

 private:
  // One connection at a time, in the order they arrive: each job is read to its end.
  void Serve() {
    for (;;) {
      pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0) continue;
      if (p[1].revents) return;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string bytes;
      char buffer[4096];
      for (;;) {
        pollfd q[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        ::poll(q, 2, -1);
        if (q[1].revents) {
          ::close(fd);
          return;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        if (bytes.empty()) {
          auto now = std::chrono::steady_clock::now();
          std::lock_guard<std::mutex> lock(m_);
          firstBytes_.push_back(now);
          cv_.notify_all();
        }
        bytes.append(buffer, size_t(n));
      }
      ::close(fd);
      {
        std::lock_guard<std::mutex> lock(m_);
        jobs_.push_back(std::move(bytes));
      }
      cv_.notify_all();
    }
  }

  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> jobs_;
  std::vector<std::chrono::steady_clock::time_point> firstBytes_;
};

}  // namespace test_support
