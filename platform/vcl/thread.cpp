/*
 * Runs Execute on a std::thread and keeps the message of any exception that leaves it. It then
 * calls DoTerminate before setting Finished.
 */
#include "platform/vcl/thread.h"

#include <exception>

namespace vcl {

TThread::~TThread() {
  if (thread_.joinable()) {
    Terminate();
    thread_.join();
  }
}

void TThread::Start() {
  if (!thread_.joinable() && !finished_) thread_ = std::thread([this] { Run(); });
}

void TThread::Terminate() {
  terminated_ = true;
  wake_.Wake();
}

void TThread::WaitFor() {
  // Skipped on the thread itself, because std::thread refuses to join its own thread.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThread::DoTerminate() {
  if (OnTerminate) OnTerminate();
}

void TThread::Run() {
  try {
    Execute();
  } catch (const std::exception& e) {
    fatalError_ = e.what();
  } catch (...) {
    fatalError_ = "exce\xE7\xE3o desconhecida";
  }
  DoTerminate();
  finished_ = true;
}

}  // namespace vcl
