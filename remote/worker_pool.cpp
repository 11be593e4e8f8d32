/*
 * Runs httplib's jobs on a fixed set of threads that share one mutex-guarded queue. enqueue
 * appends a job and wakes one worker; shutdown sets stopping_, wakes all workers and joins them.
 */
#include "remote/worker_pool.h"

#include <velmora/oleauto.h>

namespace remote {

WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    // Lets shutdown run twice: once explicitly and again from the destructor.
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void WorkerPool::Work() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // A worker exits only once the queue is empty, so every queued job runs before the pool
      // stops.
      if (jobs_.empty()) break;  // stopping, and every queued connection served
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
  CoUninitialize();
}

}  // namespace remote
