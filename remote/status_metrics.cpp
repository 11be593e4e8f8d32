// /metrics: the board's figures in the Prometheus text format 0.0.4. Every family has its HELP and
// TYPE lines before its samples; label values go through MetricLabelEscape.
#include <charconv>
#include <cmath>

#include "remote/board_snapshot.h"
#include "remote/text_escape.h"

namespace remote {
namespace {

using nlohmann::json;
using Labels = std::vector<std::pair<const char*, std::string>>;

// Formats a sample value as the text format spells it: NaN, +Inf and -Inf by name, and any other
// value by std::to_chars in its shortest form that reads back to the same double, so 0.25 gives
// "0.25" and 1e20 gives "1e+20". A conversion that does not fit the buffer yields NaN rather than
// a cut-off number.
std::string Value(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : "NaN";
}

// Builds the exposition in one string. Callers must write one Family and then all of that family's
// samples before starting another family, so that every sample follows its own HELP and TYPE
// lines.
class Writer {
 public:
  void Family(const char* name, const char* type, const char* help) {
    out_ += std::string("# HELP ") + name + " " + MetricHelpEscape(help) + "\n# TYPE " + name + " " + type + "\n";
  }
  // Label keys are written as given and only values are escaped. {{"module","db"}} with 1 gives
  // velmora_module_info{module="db"} 1, and with no labels the braces are left out.
  void Sample(const std::string& name, const Labels& labels, double value) {
    out_ += name;
    if (!labels.empty()) {
      out_ += '{';
      bool first = true;
      for (const auto& [key, text] : labels) {
        if (!first) out_ += ',';
        first = false;
        out_ += key;
        out_ += "=\"";
        out_ += MetricLabelEscape(text);
        out_ += '"';
      }
      out_ += '}';
    }
    out_ += ' ';
    out_ += Value(value);
    out_ += '\n';
  }
  // Moves the text out, so it is meant to be called once, after the last family.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

void Host(Writer& w, const BoardSnapshot& s) {
  w.Family("velmora_up", "gauge", "1 while velmora-host answers.");
  // The constant 1 is correct because this text only exists when a scrape was answered.
  w.Sample("velmora_up", {}, 1);
  w.Family("velmora_healthy", "gauge", "1 when /healthz answers ok, 0 when it does not.");
  w.Sample("velmora_healthy", {}, s.health.healthy ? 1 : 0);
  w.Family("velmora_host_uptime_seconds", "gauge", "Seconds since velmora-host started.");
  w.Sample("velmora_host_uptime_seconds", {}, s.uptimeSeconds);
  w.Family("velmora_host_resident_memory_bytes", "gauge", "Resident memory of velmora-host.");
  w.Sample("velmora_host_resident_memory_bytes", {}, double(s.residentBytes));
  w.Family("velmora_modules_loaded", "gauge", "Modules velmora-host loaded.");
  w.Sample("velmora_modules_loaded", {}, double(s.modules.size()));
  w.Family("velmora_module_info", "gauge", "One sample per loaded module, always 1.");
  for (const std::string& m : s.modules) w.Sample("velmora_module_info", {{"module", m}}, 1);
  w.Family("velmora_objects_alive", "gauge", "Remote objects alive.");
  w.Sample("velmora_objects_alive", {}, double(s.objectsAlive));
}

// Each family loops over all of s.calls on its own, so its samples stay together under its header.
// Per class and method the summary gets three quantile samples, then _sum and _count. Each
// quantile works on a fresh copy of the shared labels, so the next sample does not inherit the
// previous quantile label. With no call served, the headers are still written with no samples
// under them.
void Calls(Writer& w, const BoardSnapshot& s) {
  auto labels = [](const CallFigures& c) { return Labels{{"class", c.progId}, {"method", c.method}}; };
  w.Family("velmora_calls_total", "counter", "Calls served, by class and method.");
  for (const CallFigures& c : s.calls) w.Sample("velmora_calls_total", labels(c), double(c.count));
  w.Family("velmora_call_failures_total", "counter", "Calls that failed, by class and method.");
  for (const CallFigures& c : s.calls) w.Sample("velmora_call_failures_total", labels(c), double(c.failures));
  w.Family("velmora_call_duration_seconds", "summary",
           "Call latency by class and method (quantiles from log-scale buckets, at most 9 % high).");
  for (const CallFigures& c : s.calls) {
    for (auto [q, v] : {std::pair{"0.5", c.p50}, {"0.9", c.p90}, {"0.99", c.p99}}) {
      Labels l = labels(c);
      l.emplace_back("quantile", q);
      w.Sample("velmora_call_duration_seconds", l, v);
    }
    w.Sample("velmora_call_duration_seconds_sum", labels(c), c.sumSeconds);
    w.Sample("velmora_call_duration_seconds_count", labels(c), double(c.count));
  }
}

// Writes nothing without a printloop section. The running gauge is 0 only for state "ended"; any
// other state, or none, counts as running.
void PrintLoop(Writer& w, const BoardSnapshot& s) {
  auto it = s.sections.find("printloop");
  if (it == s.sections.end()) return;
  const json& loop = it->second.data;
  w.Family("velmora_printloop_running", "gauge", "1 while the polling loop runs or waits, 0 once it ended on a failure.");
  w.Sample("velmora_printloop_running", {}, TextField(loop, "state") == "ended" ? 0 : 1);
  w.Family("velmora_printloop_report_age_seconds", "gauge", "Seconds since the polling loop's last report.");
  w.Sample("velmora_printloop_report_age_seconds", {}, it->second.ageSeconds);
  // The family is written only when lastPassAt is a number. The age is clamped at 0, so a pass
  // stamped after the snapshot's now gives 0 rather than a negative age.
  if (HasNumber(loop, "lastPassAt")) {
    w.Family("velmora_printloop_last_pass_age_seconds", "gauge", "Seconds since the polling loop's last pass ended.");
    w.Sample("velmora_printloop_last_pass_age_seconds", {}, std::max(0.0, s.now - NumberField(loop, "lastPassAt")));
  }
  w.Family("velmora_printloop_jobs_waiting", "gauge", "Jobs in the spool folder waiting to be printed.");
  w.Sample("velmora_printloop_jobs_waiting", {}, NumberField(loop, "jobsWaiting"));
  w.Family("velmora_printloop_oldest_job_age_seconds", "gauge", "Age of the oldest job waiting; 0 when none waits.");
  w.Sample("velmora_printloop_oldest_job_age_seconds", {}, NumberField(loop, "oldestWaitingSeconds"));
  w.Family("velmora_printloop_jobs_total", "counter", "Jobs the polling loop handled since it started, by outcome.");
  w.Sample("velmora_printloop_jobs_total", {{"outcome", "printed"}}, NumberField(loop, "printedTotal"));
  w.Sample("velmora_printloop_jobs_total", {{"outcome", "failed"}}, NumberField(loop, "failedTotal"));
  w.Family("velmora_printloop_bytes_total", "counter", "Bytes of job text sent to the printers since the loop started.");
  w.Sample("velmora_printloop_bytes_total", {}, NumberField(loop, "bytesTotal"));
  w.Family("velmora_printloop_port_failing", "gauge", "1 for each printer whose port fails now.");
  // One sample per failing port object. The header is still written when the list is empty.
  for (const json* p : ObjectList(loop, "failingPorts"))
    w.Sample("velmora_printloop_port_failing", {{"printer", TextField(*p, "printer")}, {"port", TextField(*p, "port")}}, 1);
}

void Printers(Writer& w, const BoardSnapshot& s) {
  auto it = s.sections.find("printers");
  if (it == s.sections.end()) return;
  w.Family("velmora_printers", "gauge", "Printers in the loaded printer cache.");
  w.Sample("velmora_printers", {}, double(ObjectList(it->second.data, "printers").size()));
}

// Takes every section named database or database.<name>, so several modules can report pools side
// by side. The header is written once, before the first such section's samples, and not at all
// when none exists. The module label falls back to the section name, and each pool gives two
// samples: in_use read from inUse and idle read from idle.
void Database(Writer& w, const BoardSnapshot& s) {
  bool header = false;
  for (const auto& [name, section] : s.sections) {
    if (name != "database" && !name.starts_with("database.")) continue;
    if (!header) {
      w.Family("velmora_db_pool_connections", "gauge", "Pooled database connections, by module, pool and state.");
      header = true;
    }
    std::string module = TextField(section.data, "module", name);
    for (const json* p : ObjectList(section.data, "pools"))
      for (auto [state, key] : {std::pair{"in_use", "inUse"}, {"idle", "idle"}})
        w.Sample("velmora_db_pool_connections",
                 {{"module", module}, {"kit", TextField(*p, "kit")}, {"data_source", TextField(*p, "dataSource")},
                  {"database", TextField(*p, "database")}, {"state", state}},
                 NumberField(*p, key));
  }
}

}  // namespace

// Each helper writes whole families, so no family's samples interleave with another's.
std::string RenderStatusMetrics(const BoardSnapshot& s) {
  Writer w;
  Host(w, s);
  Calls(w, s);
  PrintLoop(w, s);
  Printers(w, s);
  Database(w, s);
  return w.Take();
}

}  // namespace remote
