// The HTTP server's worker threads. The library keeps one worker on a keep-alive connection for as
// long as the connection lasts, so the pool's size is the number of clients served at once: further
// connections wait in the queue until a worker is free. Each worker enters the automation runtime
// once (CoInitializeEx, multithreaded: the runtime has no apartments, the objects lock for
// themselves) and leaves it when the pool shuts down.
#pragma once
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace remote {

class WorkerPool : public httplib::TaskQueue {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool() override;
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  void Work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace remote
