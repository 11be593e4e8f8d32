// Many remote clients at once against one velmora-host serving both servers: each client holds one
// keep-alive HTTPS connection and makes its calls in turn, mixed over the print server (a password
// encrypted, then decrypted again and compared) and the payment server (the card library configured,
// which needs no card terminal). Every answer is checked, so a call that failed, got no answer or got
// another call's answer is counted. Shared by the load test and the load benchmark.
#pragma once
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "remote/remote_client.h"
#include "test_support/run_process.h"

namespace test_support {

struct LoadFigures {
  std::uint64_t calls = 0;   // answered as expected
  std::uint64_t failed = 0;  // answered with a failure
  std::uint64_t lost = 0;    // not answered (refused, or no answer at all)
  std::uint64_t wrong = 0;   // answered with a result that is not this call's
  double seconds = 0;        // from the end of the warm-up to the end
  std::vector<std::string> firstErrors;  // the first few, to say what went wrong
};

// Turns the session rows of the site's registry off (TunningID 0) with velmora-reg of the build tree
// BUILD_DIR: a SQLite company database takes one writer at a time, and many clients writing a row at
// every call would wait on its lock (its busy handler sleeps) rather than load the host. "" or why not.
inline std::string WithoutSessionRows(const std::string& buildDir, const std::string& registry) {
  ProcessResult r = RunProcess({buildDir + "/bin/velmora-reg", "add",
                                "HKLM\\Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv", "/v", "TunningID",
                                "/t", "REG_DWORD", "/d", "0", "/f", "--registry", registry});
  return r.exitCode == 0 ? "" : "velmora-reg failed: " + r.err;
}

// Runs CLIENTS clients of CALLS calls each. After WARMUP calls of every client they wait for each
// other and AT_WARM runs (the benchmark reads the host's memory there); then the rest.
inline LoadFigures RunRemoteLoad(const std::string& url, const std::string& token, const std::string& caFile,
                                 int clients, int calls, int warmup, const std::function<void()>& atWarm = {}) {
  LoadFigures figures;
  std::mutex mutex;
  std::atomic<std::uint64_t> good{0}, failed{0}, lost{0}, wrong{0};
  auto note = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    if (figures.firstErrors.size() < 5) figures.firstErrors.push_back(what);
  };
  std::chrono::steady_clock::time_point warmed;
  std::barrier warm(clients, [&]() noexcept {
    if (atWarm) atWarm();
    warmed = std::chrono::steady_clock::now();
  });
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      remote::RemoteClient client(url, token, caFile);
      remote::CallerFields caller{"CAIXA" + std::to_string(c), "PDV", std::string("OPER01"), std::nullopt};
      std::string password, encrypted;
      for (int k = 0; k < calls; ++k) {
        if (k == warmup) warm.arrive_and_wait();
        remote::CallRequest request;
        request.caller = caller;
        std::string progId = "Vopri.rdmPrint", method;
        switch (k % 3) {
          case 0:
            // Of the shape the secrets scan watches for ("Senha" and digits): no log may hold it.
            password = "Senha" + std::to_string(1000000 + c * 10000 + k);
            method = "CriptografaSenha";
            request.arguments = {password};
            break;
          case 1:
            method = "DescriptografaSenha";
            request.arguments = {encrypted};
            break;
          default:
            progId = "Zelto.rdmZelto";
            method = "configuraSitef";
            request.arguments = {std::string("127.0.0.1"), std::string("00000001"), std::string("SE000001")};
        }
        remote::Reply reply = client.Call(progId, method, request);
        if (!reply.answered) {
          ++lost;
          note(method + ": " + reply.refusal);
          continue;
        }
        if (reply.outcome.Failed()) {
          ++failed;
          note(method + ": " + reply.outcome.description);
          continue;
        }
        const auto* text = std::get_if<std::string>(&reply.outcome.result);
        const auto* number = std::get_if<std::int64_t>(&reply.outcome.result);
        bool right = false;
        switch (k % 3) {
          case 0:
            right = text && !text->empty() && *text != password;
            if (right) encrypted = *text;
            break;
          case 1: right = text && *text == password; break;
          default: right = number && *number == 0;
        }
        if (right) ++good;
        else {
          ++wrong;
          note(method + ": unexpected result");
        }
      }
      if (warmup >= calls) warm.arrive_and_wait();
    });
  for (auto& t : threads) t.join();
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - warmed).count();
  figures.calls = good;
  figures.failed = failed;
  figures.lost = lost;
  figures.wrong = wrong;
  return figures;
}

}  // namespace test_support
