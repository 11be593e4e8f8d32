// The status board: latency percentiles from known samples, the page and /metrics with hostile text
// in every field that comes from outside, the metrics text read back line by line in the format, and
// what /healthz answers for the polling loop's reports.
#include "remote/status_board.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "remote/call_statistics.h"
#include "remote/text_escape.h"

using namespace std::chrono_literals;

namespace {

// ---- percentiles -------------------------------------------------------------------------------

struct QuantileCase {
  const char* name;
  std::vector<std::pair<int, std::chrono::nanoseconds>> samples;  // how many of each latency
  double p50, p90, p99;                                            // true values, in seconds
};

// The estimate is never below the true value and at most one bucket (2^(1/8)) above it.
void ExpectEstimate(double estimate, double truth, const char* what) {
  // The 1e-12 slack on each side absorbs floating-point rounding. Above the true value one
  // bucket's width is allowed, so with 8 buckets per doubling a true 5 ms may read up to 5 ×
  // 2^(1/8) ≈ 5.45 ms.
  EXPECT_GE(estimate, truth * (1 - 1e-12)) << what;
  EXPECT_LE(estimate, truth * std::exp2(1.0 / remote::LatencyHistogram::kBucketsPerDoubling) * (1 + 1e-12)) << what;
}

TEST(CallStatistics, PercentilesOfKnownSamples) {
  std::vector<std::pair<int, std::chrono::nanoseconds>> uniform;
  for (int ms = 1; ms <= 100; ++ms) uniform.push_back({1, std::chrono::milliseconds(ms)});
  std::vector<std::pair<int, std::chrono::nanoseconds>> ten;
  for (int ms = 1; ms <= 10; ++ms) ten.push_back({1, std::chrono::milliseconds(ms)});
  // The rank of quantile q among n calls is q·n rounded up. For 50 calls of 300 ns and 50 of 5
  // minutes, p50 is rank 50, the last 300 ns call, and p90 is rank 90, a 5-minute one, so the
  // estimate must hold across nanoseconds to minutes.
  const QuantileCase cases[] = {
      // Ranks round up: p99 of ten calls is the tenth.
      {"ten calls", ten, 5e-3, 9e-3, 10e-3},
      {"one latency", {{1000, 5ms}}, 5e-3, 5e-3, 5e-3},
      {"1 to 100 ms", uniform, 50e-3, 90e-3, 99e-3},
      // The 990th of 1000 calls is the last fast one; with 11 slow calls it is the first slow one.
      {"990 fast, 10 slow", {{990, 1ms}, {10, 1s}}, 1e-3, 1e-3, 1e-3},
      {"989 fast, 11 slow", {{989, 1ms}, {11, 1s}}, 1e-3, 1e-3, 1.0},
      {"sub-microsecond and minutes", {{50, 300ns}, {50, 5min}}, 300e-9, 300.0, 300.0},
  };
  for (const QuantileCase& c : cases) {
    SCOPED_TRACE(c.name);
    remote::CallStatistics stats;
    std::uint64_t total = 0;
    for (auto [count, latency] : c.samples)
      for (int i = 0; i < count; ++i, ++total) stats.Record("Vopri.rdmPrint", "CriptografaSenha", false, latency);
    auto figures = stats.Figures();
    // All samples share one class and method, so there is exactly one row.
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0].count, total);
    ExpectEstimate(figures[0].p50, c.p50, "p50");
    ExpectEstimate(figures[0].p90, c.p90, "p90");
    ExpectEstimate(figures[0].p99, c.p99, "p99");
  }
}

TEST(CallStatistics, CountsFailuresByMethodAndBoundsMadeUpMethods) {
  remote::CallStatistics stats;
  // The third argument marks a failed call. It is true in two of these three, which the failure
  // total below counts.
  stats.Record("Vopri.rdmPrint", "ValidaSenha", true, 1ms);
  stats.Record("Vopri.rdmPrint", "ValidaSenha", false, 1ms);
  stats.Record("Zelto.rdmZelto", "iniciaSiTef", true, 1ms);
  // Callers naming ever new methods: the table stops growing, and no call goes uncounted.
  const int madeUp = 5000;
  for (int i = 0; i < madeUp; ++i) stats.Record("Vopri.rdmPrint", "m" + std::to_string(i), true, 1us);
  auto figures = stats.Figures();
  // The rows stay bounded by kMaxMethods plus one shared row for the names that no longer fit.
  EXPECT_LE(figures.size(), remote::CallStatistics::kMaxMethods + 1);
  std::uint64_t calls = 0, failures = 0;
  std::map<std::string, remote::CallFigures> byName;
  for (const auto& f : figures) {
    calls += f.count;
    failures += f.failures;
    byName[f.progId + "/" + f.method] = f;
  }
  // The sums run over all rows: 3 real calls and 5000 made-up ones, and 2 real failures plus every
  // made-up call. A name left out of the table still has its call counted in the shared row.
  EXPECT_EQ(calls, 3u + madeUp);
  EXPECT_EQ(failures, 2u + madeUp);
  EXPECT_EQ(byName["Vopri.rdmPrint/ValidaSenha"].count, 2u);
  EXPECT_EQ(byName["Vopri.rdmPrint/ValidaSenha"].failures, 1u);
  EXPECT_EQ(byName["Zelto.rdmZelto/iniciaSiTef"].failures, 1u);
  // The spilled names are gathered under (other) for both class and method.
  EXPECT_GT(byName["(other)/(other)"].count, 0u);
}

// ---- hostile text --------------------------------------------------------------------------------

// Text as a printer row, a port, a file name or a caller could write it.
const std::vector<std::string> kHostile = {
    "<script>alert(1)</script>",
    "\"><img src=x onerror=alert(1)>",
    "'; background:url(x)",
    "a&b</td></tr></table><h1>big",
    "line\nbreak\\ \"quoted\"} 1\nvelmora_up 0",
    "bad utf-8 \xC3\x28 and \xFF\xFE end",
    "ctrl \x01\x07\x1B[31m",
};

// A polling-loop snapshot with hostile text in every text field, holding one recent job and one
// failing port per hostile string. Its numbers (2 waiting, 12 s oldest, 28 bytes) are read back in
// the metrics test.
nlohmann::json HostileLoop() {
  nlohmann::json jobs = nlohmann::json::array(), ports = nlohmann::json::array();
  for (const std::string& h : kHostile) {
    // Invalid UTF-8 cannot be in a JSON text; the modules replace it before sending.
    std::string text = remote::ValidUtf8(h);
    jobs.push_back({{"file", text + ".txt"}, {"printer", text}, {"port", text}, {"bytes", 7},
                    {"outcome", "failed"}, {"reason", text}, {"at", 1765750000}});
    ports.push_back({{"printer", text}, {"port", text}, {"reason", text}, {"since", 1765750000}});
  }
  return {{"state", "running"}, {"status", remote::ValidUtf8(kHostile[0])}, {"spool", remote::ValidUtf8(kHostile[3])},
          {"lastPassAt", 1765750000}, {"jobsWaiting", 2}, {"oldestWaitingSeconds", 12}, {"recentJobs", jobs},
          {"failingPorts", ports}, {"printedTotal", 4}, {"failedTotal", 7}, {"bytesTotal", 28}};
}

// A board whose every text from outside is hostile.
class HostileBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    board.SetModules(kHostile);
    board.SetObjectsAlive(3);
    // Each hostile string is both class and method and is passed raw, invalid UTF-8 included, so
    // making the text valid is the board's own work. The metrics test expects one call per string.
    for (const std::string& h : kHostile) board.RecordCall(h, h, true, 2ms);
    board.PutModuleStatus("printloop", HostileLoop().dump());
    nlohmann::json printers = nlohmann::json::array();
    for (const std::string& h : kHostile) {
      std::string t = remote::ValidUtf8(h);
      printers.push_back({{"code", t}, {"name", t}, {"port", t}, {"model", t}, {"mapping", t}});
    }
    board.PutModuleStatus("printers", nlohmann::json{{"branch", remote::ValidUtf8(kHostile[1])},
                                                     {"store", "01"}, {"printers", printers}}
                                          .dump());
    nlohmann::json pool = {{"kit", remote::ValidUtf8(kHostile[4])}, {"dataSource", remote::ValidUtf8(kHostile[2])},
                           {"database", remote::ValidUtf8(kHostile[0])}, {"open", 2}, {"idle", 1}, {"inUse", 1}};
    board.PutModuleStatus("database", nlohmann::json{{"module", remote::ValidUtf8(kHostile[1])},
                                                     {"pools", nlohmann::json::array({pool})}}
                                          .dump());
    // A section whose name is itself hostile text, outside printloop, printers and database, with
    // markup in its value.
    board.PutModuleStatus(remote::ValidUtf8(kHostile[0]), R"({"note":"<b>x</b>"})");
  }
  // Filled by SetUp, so each test of this fixture gets a fresh board.
  remote::StatusBoard board;
};

// Every tag of the page is one of those the renderer writes, with no event handler or link.
TEST_F(HostileBoard, PageEscapesEveryOutsideText) {
  std::string page = board.RenderPage();
  const std::set<std::string> allowed = {"!doctype", "html", "head", "meta", "title", "style", "body", "header",
                                         "h1",       "h2",   "h3",   "p",    "span",  "main",  "section", "ul",
                                         "li",       "div",  "table", "thead", "tbody", "tr",  "th", "td",
                                         "dl",       "dt",   "dd",   "br",   "pre",  "link"};
  // Group 1 is the slash of a closing tag, group 2 is the name ('!' lets the doctype match), and
  // group 3 is everything up to the '>'.
  std::regex tag(R"(<(/?)([!a-zA-Z0-9]+)([^>]*)>)");
  std::map<std::string, int> open;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[2];
    // Lower-cased, so a tag in capitals cannot pass the check under another spelling.
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    EXPECT_TRUE(allowed.count(name)) << "tag <" << name << "> in the page";
    std::string attributes = (*it)[3];
    if (name == "link") {
      EXPECT_EQ(attributes, " rel=\"icon\" href=\"data:,\"");  // the page's empty icon, and nothing else
      continue;
    }
    // No other tag may carry an event handler or any src or href attribute.
    EXPECT_FALSE(std::regex_search(attributes, std::regex(R"(\bon[a-z]+\s*=|src\s*=|href\s*=)"))) << attributes;
    // For these containers an opening tag counts +1 and a closing tag -1. A hostile
    // "</td></tr></table>" that reached the page unescaped would leave a balance below zero.
    if (name == "table" || name == "tr" || name == "td" || name == "section") open[name] += (*it)[1] == "/" ? -1 : 1;
  }
  for (const auto& [name, balance] : open) EXPECT_EQ(balance, 0) << "<" << name << "> not closed as opened";
  // The escaped forms must be present, which shows the hostile text was escaped in place and not
  // dropped.
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(page.find("a&amp;b&lt;/td&gt;"), std::string::npos);
  // No control byte from kHostile may reach the page, the escape that starts a terminal colour
  // sequence included.
  EXPECT_EQ(page.find('\x01'), std::string::npos);
  EXPECT_EQ(page.find('\x1B'), std::string::npos);
  // ValidUtf8 leaves valid text as it is, so the equality shows that the page holds only valid
  // UTF-8.
  EXPECT_EQ(remote::ValidUtf8(page), page) << "the page is not valid UTF-8";
  // Refreshes itself and runs nothing.
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"5\">"), std::string::npos);
  // default-src 'none' is a Content-Security-Policy directive that forbids loading anything from
  // any source.
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}

// ---- the metrics text, read back in the format ------------------------------------------------------

struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

// Reads one sample line "name{key="value",...} value"; an error text, or empty.
std::string ParseSample(const std::string& line, Sample& s) {
  static const std::regex name(R"([a-zA-Z_:][a-zA-Z0-9_:]*)");
  static const std::regex labelName("[a-zA-Z_][a-zA-Z0-9_]*");
  std::smatch m;
  // match_continuous anchors the name at the start of the line, so any text before it fails.
  if (!std::regex_search(line, m, name, std::regex_constants::match_continuous)) return "no metric name";
  s.name = m[0];
  std::size_t i = s.name.size();
  if (i < line.size() && line[i] == '{') {
    ++i;
    while (i < line.size() && line[i] != '}') {
      // The key is whatever lies between the current position and the next =", checked against the
      // label-name rule.
      std::size_t eq = line.find("=\"", i);
      if (eq == std::string::npos) return "a label without =\"";
      std::string key = line.substr(i, eq - i);
      if (!std::regex_match(key, labelName)) return "label name " + key;
      std::string value;
      // Reads up to the unescaped closing quote and takes only the three escapes of the format, so
      // the text a\"b gives the value a"b.
      for (i = eq + 2; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\') {
          if (++i == line.size()) return "an escape at the end";
          if (line[i] != '\\' && line[i] != '"' && line[i] != 'n') return std::string("escape \\") + line[i];
          value += line[i] == 'n' ? '\n' : line[i];
        } else {
          value += line[i];
        }
      }
      if (i == line.size()) return "label value not closed";
      if (!s.labels.emplace(key, value).second) return "label twice: " + key;
      ++i;
      // The comma between labels is optional here, so a trailing comma before the } also passes.
      if (i < line.size() && line[i] == ',') ++i;
    }
    if (i == line.size()) return "labels not closed";
    ++i;
  }
  // One blank, then the value. strtod must use up the rest of the line, so a timestamp after the
  // value fails.
  if (i == line.size() || line[i] != ' ') return "no blank before the value";
  std::string value = line.substr(i + 1);
  char* end = nullptr;
  s.value = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0') return "value " + value;
  return {};
}

// Reads the Prometheus text format 0.0.4, failing the test at every line that is not in it.
std::vector<Sample> ParseMetrics(const std::string& text, std::map<std::string, std::string>& types) {
  std::vector<Sample> samples;
  std::set<std::string> helped;
  const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) (.*))");
  const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|summary|histogram|untyped))");
  // The format wants every line, the last one too, to end with a line feed.
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the text ends without a line feed";
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    SCOPED_TRACE("line " + std::to_string(number) + ": " + line);
    std::smatch m;
    if (std::regex_match(line, m, help)) {
      // A second HELP for the same name fails the test, and so does a second TYPE below.
      EXPECT_TRUE(helped.insert(m[1]).second) << "second HELP";
      continue;
    }
    if (std::regex_match(line, m, type)) {
      EXPECT_TRUE(types.emplace(m[1], m[2]).second) << "second TYPE";
      continue;
    }
    EXPECT_FALSE(line.starts_with("#")) << "a comment that is neither HELP nor TYPE";
    Sample s;
    std::string error = ParseSample(line, s);
    EXPECT_EQ(error, "");
    if (!error.empty()) continue;
    // The family: the name itself, or a summary's _sum and _count.
    std::string family = s.name;
    for (const char* suffix : {"_sum", "_count"})
      if (!types.count(family) && family.ends_with(suffix)) family.resize(family.size() - std::strlen(suffix));
    // Each sample must come after both the TYPE line and the HELP line of its family.
    EXPECT_TRUE(types.count(family)) << "a sample before its TYPE line";
    EXPECT_TRUE(helped.count(family)) << "a sample without HELP";
    samples.push_back(std::move(s));
  }
  return samples;
}

TEST_F(HostileBoard, MetricsReadBackInTheFormat) {
  std::map<std::string, std::string> types;
  auto samples = ParseMetrics(board.RenderMetrics(), types);
  // Every family the board writes carries the velmora_ prefix.
  for (const auto& [family, type] : types) EXPECT_TRUE(family.starts_with("velmora_")) << family;
  EXPECT_EQ(types["velmora_calls_total"], "counter");
  EXPECT_EQ(types["velmora_call_duration_seconds"], "summary");

  // Every hostile class and method comes back as it was (made valid UTF-8), counted once.
  std::map<std::string, double> calls;
  std::set<std::string> quantiles;
  for (const Sample& s : samples) {
    // labels.at throws when a sample lacks the class, method or quantile label, and that fails the
    // test.
    if (s.name == "velmora_calls_total") calls[s.labels.at("class") + "|" + s.labels.at("method")] = s.value;
    if (s.name == "velmora_call_duration_seconds") quantiles.insert(s.labels.at("quantile"));
  }
  // Exactly one row per hostile string: none is merged with another or split in two by its
  // escaping.
  EXPECT_EQ(calls.size(), kHostile.size());
  for (const std::string& h : kHostile) {
    std::string key = remote::ValidUtf8(h) + "|" + remote::ValidUtf8(h);
    EXPECT_EQ(calls[key], 1) << h;
  }
  EXPECT_EQ(quantiles, (std::set<std::string>{"0.5", "0.9", "0.99"}));

  // Returns the first sample with the name. A missing one fails the test and reads as -1.
  auto value = [&](const std::string& name) {
    for (const Sample& s : samples)
      if (s.name == name) return s.value;
    ADD_FAILURE() << name << " missing";
    return -1.0;
  };
  // A hostile text that tried to add its own "velmora_up 0" line changed nothing.
  EXPECT_EQ(value("velmora_up"), 1);
  EXPECT_EQ(value("velmora_objects_alive"), 3);
  // kHostile has seven strings, and SetUp gives each one as a module and as one printer row.
  EXPECT_EQ(value("velmora_modules_loaded"), double(kHostile.size()));
  EXPECT_EQ(value("velmora_printloop_jobs_waiting"), 2);
  EXPECT_EQ(value("velmora_printloop_oldest_job_age_seconds"), 12);
  EXPECT_EQ(value("velmora_printloop_bytes_total"), 28);
  EXPECT_EQ(value("velmora_printers"), double(kHostile.size()));
  // The test sets no value for this one, so only that it is positive is checked.
  EXPECT_GT(value("velmora_host_resident_memory_bytes"), 0);
  int inUse = 0;
  // Sums the in_use connections over all pools, and each pool must carry the hostile kit name back
  // as it was sent.
  for (const Sample& s : samples)
    if (s.name == "velmora_db_pool_connections" && s.labels.at("state") == "in_use") {
      inUse += int(s.value);
      EXPECT_EQ(s.labels.at("kit"), remote::ValidUtf8(kHostile[4]));
    }
  EXPECT_EQ(inUse, 1);
}

// ---- snapshots and health ------------------------------------------------------------------------

TEST(StatusBoard, KeepsTheLastObjectOfASectionAndIgnoresOtherText) {
  remote::StatusBoard board;
  board.PutModuleStatus("printloop", R"({"state":"running","jobsWaiting":4})");
  // Empty text, non-JSON, JSON that is not an object, a cut-off object and two objects in a row:
  // each one leaves the last good snapshot in place.
  for (const char* bad : {"", "not json", "[1,2]", "\"text\"", "42", "{\"state\":", "{} {}"})
    board.PutModuleStatus("printloop", bad);
  EXPECT_NE(board.RenderMetrics().find("velmora_printloop_jobs_waiting 4\n"), std::string::npos);
  // Fields of the wrong type count as missing rather than breaking the page.
  board.PutModuleStatus("printloop", R"({"state":7,"jobsWaiting":"many","recentJobs":{"a":1},"failingPorts":[1,"x",null]})");
  EXPECT_NE(board.RenderPage().find("Polling loop"), std::string::npos);
  EXPECT_NE(board.RenderMetrics().find("velmora_printloop_jobs_waiting 0\n"), std::string::npos);
}

TEST(StatusBoard, HealthFollowsThePollingLoop) {
  struct Case {
    const char* name;
    const char* loop;  // the printloop section, or null when none was sent
    bool healthy;
    const char* reasonPart;
  };
  // Only an ended loop is unhealthy, and no loop at all counts as healthy. The angle brackets in
  // the reason check that it is carried into the plain-text health answer unescaped.
  const Case cases[] = {
      {"no polling loop (a host without the print server)", nullptr, true, ""},
      {"running", R"({"state":"running"})", true, ""},
      {"waiting for the printer cache", R"({"state":"waiting"})", true, ""},
      {"ended on a failure", R"({"state":"ended","endedBecause":"disk <gone>"})", false, "disk <gone>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remote::StatusBoard board;
    if (c.loop) board.PutModuleStatus("printloop", c.loop);
    EXPECT_EQ(board.Healthy(), c.healthy);
    EXPECT_EQ(board.HealthText() == "ok\n", c.healthy) << board.HealthText();
    // For the healthy cases reasonPart is empty, which find always finds, so this line only tests
    // the failing case.
    EXPECT_NE(board.HealthText().find(c.reasonPart), std::string::npos);
    std::string page = board.RenderPage();
    // The page says "not healthy" exactly when the board is not healthy.
    EXPECT_EQ(page.find("not healthy") == std::string::npos, c.healthy);
    EXPECT_NE(board.RenderMetrics().find(std::string("velmora_healthy ") + (c.healthy ? "1" : "0") + "\n"),
              std::string::npos);
  }
}

// Threads recording calls while others render: nothing lost, nothing torn (the sanitizer builds
// check the locking).
TEST(StatusBoard, RecordsFromManyThreadsWhileRendering) {
  remote::StatusBoard board;
  constexpr int kThreads = 4, kCalls = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&board, t] {
      // Threads 0 and 2 record Print, threads 1 and 3 record ValidaSenha, and every tenth call of
      // each thread fails. That gives 2 × 5000 = 10000 calls and 2 × 500 = 1000 failures per
      // method.
      for (int i = 0; i < kCalls; ++i) board.RecordCall("Vopri.rdmPrint", t % 2 ? "ValidaSenha" : "Print", i % 10 == 0, 1us);
    });
  // A fifth thread renders both outputs and replaces the printloop section while the others
  // record.
  threads.emplace_back([&board] {
    for (int i = 0; i < 50; ++i) {
      (void)board.RenderPage();
      (void)board.RenderMetrics();
      board.PutModuleStatus("printloop", R"({"state":"running"})");
    }
  });
  // All threads are joined before the final render, so the counts are complete.
  for (auto& t : threads) t.join();
  std::string metrics = board.RenderMetrics();
  EXPECT_NE(metrics.find("velmora_calls_total{class=\"Vopri.rdmPrint\",method=\"Print\"} 10000\n"), std::string::npos);
  EXPECT_NE(metrics.find("velmora_calls_total{class=\"Vopri.rdmPrint\",method=\"ValidaSenha\"} 10000\n"),
            std::string::npos);
  EXPECT_NE(metrics.find("velmora_call_failures_total{class=\"Vopri.rdmPrint\",method=\"Print\"} 1000\n"),
            std::string::npos);
}

}  // namespace
