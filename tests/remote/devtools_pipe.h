// A headless Chromium driven through its DevTools protocol over a pipe (--remote-debugging-pipe: the
// browser reads commands on fd 3 and writes answers and events on fd 4, each a JSON text ended by a
// NUL byte). No port is opened and no helper process sits between the browser and the page.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

class DevToolsBrowser {
 public:
  // Starts the browser with these extra flags; Error() says why it could not be started.
  DevToolsBrowser(const std::string& profileDir, const std::string& logFile, const std::vector<std::string>& flags) {
    int toBrowser[2], fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0) {
      error_ = "pipe2 failed";
      return;
    }
    std::vector<std::string> args = {"/usr/bin/chromium", "--headless", "--remote-debugging-pipe",
                                     "--user-data-dir=" + profileDir, "--no-first-run", "--no-default-browser-check",
                                     "--disable-gpu", "--disable-extensions", "--disable-background-networking"};
    // Chromium's sandbox cannot run as root; as any other user it stays on.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back("about:blank");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      error_ = "chromium cannot be started";
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    out_ = toBrowser[1];
    in_ = fromBrowser[0];
  }
  ~DevToolsBrowser() {
    if (pid_ > 0) {
      Command("Browser.close");
      // Closing ends the process; one that does not end within the bound is killed.
      for (int i = 0; i < 1000 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) ::usleep(10000);
      if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    ::close(out_);
    ::close(in_);
  }
  const std::string& Error() const { return error_; }

  // Sends a command (to the page's session when SESSION is set) and returns its answer's "result";
  // an answer with "error" sets Error() and gives null.
  nlohmann::json Command(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                         const std::string& session = {}) {
    nlohmann::json message = {{"id", ++lastId_}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    std::string text = message.dump() + '\0';
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(out_, text.data() + done, text.size() - done);
      if (n <= 0) {
        error_ = "the browser's pipe is closed";
        return nullptr;
      }
      done += std::size_t(n);
    }
    for (;;) {
      std::optional<nlohmann::json> answer = Next();
      if (!answer) return nullptr;
      if (answer->value("id", 0) != lastId_) continue;
      if (answer->contains("error")) {
        error_ = method + ": " + (*answer)["error"].dump();
        return nullptr;
      }
      return answer->value("result", nlohmann::json::object());
    }
  }
  // Waits up to 60 s for an event of the session (skipping the others); false when none came.
  bool WaitForEvent(const std::string& method, const std::string& session) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (std::chrono::steady_clock::now() > until) {
        error_ = "no " + method + " within 60 s";
        return false;
      }
      std::optional<nlohmann::json> message = Next();
      if (!message) return false;
      if (message->value("method", "") == method && message->value("sessionId", "") == session) return true;
    }
  }
  // A new page, attached, its page events on: its session id ("" on failure).
  std::string NewPage() {
    nlohmann::json target = Command("Target.createTarget", {{"url", "about:blank"}});
    if (!target.is_object() || !target.contains("targetId")) return {};
    nlohmann::json attached = Command("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
    std::string session = attached.is_object() ? attached.value("sessionId", "") : "";
    if (!session.empty() && Command("Page.enable", nlohmann::json::object(), session).is_null()) return {};
    return session;
  }
  // Loads URL in the page and waits for its load event.
  bool Load(const std::string& session, const std::string& url) {
    if (Command("Page.navigate", {{"url", url}}, session).is_null()) return false;
    return WaitForEvent("Page.loadEventFired", session);
  }
  // The value of a JavaScript expression evaluated in the page (by the browser's own tooling, not by
  // the page: its policy runs no script).
  nlohmann::json Evaluate(const std::string& session, const std::string& expression) {
    nlohmann::json r = Command("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
    return r.is_object() && r.contains("result") ? r["result"].value("value", nlohmann::json()) : nlohmann::json();
  }

 private:
  // The next message from the browser, waiting up to 60 s for it.
  std::optional<nlohmann::json> Next() {
    for (;;) {
      std::size_t end = buffer_.find('\0');
      if (end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return nlohmann::json::parse(text, nullptr, false);
      }
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) {
        error_ = "no answer from the browser within 60 s";
        return std::nullopt;
      }
      char chunk[65536];
      ssize_t n = ::read(in_, chunk, sizeof chunk);
      if (n <= 0) {
        error_ = "the browser closed its pipe";
        return std::nullopt;
      }
      buffer_.append(chunk, std::size_t(n));
    }
  }

  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  int lastId_ = 0;
  std::string buffer_, error_;
};

}  // namespace test_support
