// The status page: one self-contained HTML document with its CSS inline, no script, refreshing itself
// every 5 s. Laid out in one column of sections whose tables scroll sideways on a narrow screen, so
// it reads on a phone as on a desktop. Every text that comes from outside the host's own code (module
// names, printer names, ports, file names, failure reasons, methods) goes through HtmlEscape.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "remote/board_snapshot.h"
#include "remote/text_escape.h"

namespace remote {
namespace {

using nlohmann::json;

// The style must stay inline because the Content-Security-Policy in RenderStatusPage allows inline
// styles only. The .scroll wrapper lets wide tables scroll sideways, and the media rule tightens
// spacing below 600 px.
constexpr const char* kStyle =
    "body{font-family:system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;margin:0;background:#f4f5f7;"
    "color:#1d2430;font-size:15px;line-height:1.4}"
    "header{background:#1d2430;color:#fff;padding:12px 16px}"
    "header h1{margin:0;font-size:1.3em}header p{margin:4px 0 0;font-size:.9em;color:#c9d1dc}"
    "main{max-width:1100px;margin:0 auto;padding:8px}"
    "section{background:#fff;border-radius:6px;box-shadow:0 1px 2px rgba(0,0,0,.12);margin:10px 0;"
    "padding:10px 14px}"
    "h2{font-size:1.1em;margin:0 0 8px}h3{font-size:1em;margin:12px 0 6px}"
    ".scroll{overflow-x:auto}table{border-collapse:collapse;width:100%;font-size:.92em}"
    "th,td{text-align:left;padding:4px 8px;border-bottom:1px solid #e3e6ea;vertical-align:top}"
    "th{background:#f0f2f5;white-space:nowrap}td:first-child{white-space:nowrap}.why{display:inline-block;min-width:14em}td.n,th.n{text-align:right;white-space:nowrap}"
    "dl{display:grid;grid-template-columns:max-content 1fr;gap:2px 14px;margin:0}dt{color:#5a6472}"
    "dd{margin:0;overflow-wrap:anywhere}.ok{color:#17803d;font-weight:600}.bad{color:#c0262d;font-weight:600}"
    ".badge{display:inline-block;padding:1px 8px;border-radius:10px;font-weight:600}"
    ".badge.ok{background:#ddf5e4}.badge.bad{background:#fde2e2}.muted{color:#6b7480}"
    "pre{white-space:pre-wrap;overflow-wrap:anywhere;font-size:.85em}"
    "@media (max-width:600px){body{font-size:14px}main{padding:4px}section{padding:8px}"
    "th,td{padding:3px 5px}}";

std::string Esc(std::string_view text) { return HtmlEscape(text); }

// Prints one double with a printf FORMAT that must take exactly one double. The default rounds to
// a whole number, so 1234.6 gives "1235".
std::string Number(double value, const char* format = "%.0f") {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// A latency for people: 850 µs, 12.3 ms, 1.20 s.
std::string Latency(double seconds) {
  // Zero or less, as for a quantile with no sample, shows a dash. Below 0.1 s two decimals are
  // kept: 0.00085 gives "850 µs", 0.0123 gives "12.30 ms", 0.25 gives "250.0 ms" and 1.2 gives
  // "1.20 s".
  if (seconds <= 0) return "—";
  if (seconds < 1e-3) return Number(seconds * 1e6, "%.0f µs");
  if (seconds < 1) return Number(seconds * 1e3, seconds < 0.1 ? "%.2f ms" : "%.1f ms");
  return Number(seconds, "%.2f s");
}

// An age or a duration for people: 42 s, 3 min 5 s, 2 h 10 min, 3 d 4 h.
std::string Age(double seconds) {
  // A negative input, such as a time stamped after the snapshot, clamps to 0, and the fraction is
  // cut off. Two units are shown with the smaller truncated: 185 gives "3 min 5 s", 7800 gives "2
  // h 10 min" and 273600 gives "3 d 4 h".
  auto s = static_cast<long long>(std::max(0.0, seconds));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  if (s < 86400) return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
  return std::to_string(s / 86400) + " d " + std::to_string(s % 86400 / 3600) + " h";
}

// Divides by 1048576, so 52428800 bytes gives "50.0 MB".
std::string Megabytes(double bytes) { return Number(bytes / 1048576.0, "%.1f MB"); }

// A time of the epoch in the host's local time, "2026-12-14 23:05:09".
std::string LocalTime(double epochSeconds) {
  // The cast drops fractions of a second. localtime_r fills a local tm, so concurrent renders
  // share no static buffer, and a failed conversion shows "?".
  std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return "?";
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

// The time and how long ago it was, or a dash when the field is missing.
std::string When(const BoardSnapshot& s, const json& object, const char* key) {
  // Measures the age against the snapshot's now rather than the clock at render time, so the "ago"
  // agrees with the page's "as of" stamp.
  if (!HasNumber(object, key)) return "—";
  double at = NumberField(object, key);
  return Esc(LocalTime(at)) + " <span class=\"muted\">(" + Age(s.now - at) + " ago)</span>";
}

struct Column {
  const char* title;
  bool numeric = false;
};

// Writes a table into OUT over its own lifetime: the constructor opens it and writes the header
// row, and the destructor closes it. Each use therefore sits in its own block, so that the table
// is closed before the caller appends what follows it.
class Table {
 public:
  explicit Table(std::string& out, std::initializer_list<Column> columns) : out_(out) {
    out_ += "<div class=\"scroll\"><table><thead><tr>";
    for (const Column& c : columns) {
      out_ += c.numeric ? "<th class=\"n\">" : "<th>";
      // Titles go in unescaped, so only literal text is passed.
      out_ += c.title;
      out_ += "</th>";
      numeric_.push_back(c.numeric);
    }
    out_ += "</tr></thead><tbody>";
  }
  ~Table() { out_ += "</tbody></table></div>"; }
  // A row of cells already escaped.
  void Row(std::initializer_list<std::string> cells) {
    out_ += "<tr>";
    std::size_t i = 0;
    for (const std::string& cell : cells) {
      // A cell beyond the declared columns gets a plain td.
      out_ += i < numeric_.size() && numeric_[i] ? "<td class=\"n\">" : "<td>";
      out_ += cell;
      out_ += "</td>";
      ++i;
    }
    out_ += "</tr>";
  }

 private:
  std::string& out_;
  std::vector<bool> numeric_;
};

// TERM goes in as is and must be a literal; the value must arrive already escaped.
void Definition(std::string& out, const char* term, const std::string& escapedValue) {
  out += "<dt>";
  out += term;
  out += "</dt><dd>";
  out += escapedValue;
  out += "</dd>";
}

// TEXT goes in unescaped, so only literal strings are passed.
void Empty(std::string& out, const char* text) {
  out += "<p class=\"muted\">";
  out += text;
  out += "</p>";
}

// The pointer refers into S and is valid only while that snapshot lives. It is null when no module
// pushed the section.
const json* SectionData(const BoardSnapshot& s, const char* name) {
  auto it = s.sections.find(name);
  return it == s.sections.end() ? nullptr : &it->second.data;
}

void Modules(std::string& out, const BoardSnapshot& s) {
  out += "<section id=\"modules\"><h2>Loaded modules</h2>";
  if (s.modules.empty()) Empty(out, "None.");
  else {
    out += "<ul>";
    for (const std::string& m : s.modules) out += "<li>" + Esc(m) + "</li>";
    out += "</ul>";
  }
  // Plural by count: 1 gives "1 remote object", while 0 or 2 give "remote objects".
  out += "</section><section id=\"objects\"><h2>Objects alive</h2><p>" + std::to_string(s.objectsAlive) +
         " remote object" + (s.objectsAlive == 1 ? "" : "s") + "</p></section>";
}

void Calls(std::string& out, const BoardSnapshot& s) {
  out += "<section id=\"calls\"><h2>Calls by method</h2>";
  if (s.calls.empty()) Empty(out, "No call served yet.");
  else {
    // Scoped to this else block, so its destructor closes the table before </section> is appended.
    Table t(out, {{"Class"}, {"Method"}, {"Calls", true}, {"Failures", true}, {"p50", true}, {"p90", true},
                  {"p99", true}});
    // A nonzero failure count is shown red. Latencies go through Latency, so an empty quantile
    // shows a dash.
    for (const CallFigures& c : s.calls)
      t.Row({Esc(c.progId), Esc(c.method), std::to_string(c.count),
             c.failures ? "<span class=\"bad\">" + std::to_string(c.failures) + "</span>" : "0", Latency(c.p50),
             Latency(c.p90), Latency(c.p99)});
  }
  out += "</section>";
}

void PrintLoop(std::string& out, const BoardSnapshot& s) {
  out += "<section id=\"printloop\"><h2>Polling loop</h2>";
  const json* loop = SectionData(s, "printloop");
  if (!loop) {
    Empty(out, "No polling loop has reported (the print server is not loaded, or has not started it).");
    out += "</section>";
    return;
  }
  // A missing state reads "unknown". Only "ended" gets the red badge and the "Ended because" line,
  // the same test the board uses for health.
  std::string state = TextField(*loop, "state", "unknown");
  out += "<dl>";
  Definition(out, "State",
             std::string("<span class=\"badge ") + (state == "ended" ? "bad" : "ok") + "\">" + Esc(state) + "</span>");
  Definition(out, "Status", Esc(TextField(*loop, "status", "—")));
  if (state == "ended") Definition(out, "Ended because", "<span class=\"bad\">" + Esc(TextField(*loop, "endedBecause", "—")) + "</span>");
  Definition(out, "Spool folder", Esc(TextField(*loop, "spool", "—")));
  Definition(out, "Last pass", When(s, *loop, "lastPassAt"));
  // Truncated to int for display. The oldest-job age appears only when something waits and the
  // field is a number.
  int waiting = int(NumberField(*loop, "jobsWaiting"));
  Definition(out, "Jobs waiting", std::to_string(waiting));
  if (waiting > 0 && HasNumber(*loop, "oldestWaitingSeconds"))
    Definition(out, "Oldest waiting", Age(NumberField(*loop, "oldestWaitingSeconds")));
  // Shown only when positive, so the usual case adds no line.
  if (HasNumber(*loop, "leftAlone") && NumberField(*loop, "leftAlone") > 0)
    Definition(out, "Entries left alone", Number(NumberField(*loop, "leftAlone")));
  Definition(out, "Printed since start",
             Number(NumberField(*loop, "printedTotal")) + " jobs, " + Number(NumberField(*loop, "bytesTotal")) + " bytes");
  out += "</dl><h3>Last jobs</h3>";
  auto jobs = ObjectList(*loop, "recentJobs");
  if (jobs.empty()) Empty(out, "No job printed yet.");
  else {
    Table t(out, {{"Time"}, {"File"}, {"Printer"}, {"Port"}, {"Bytes", true}, {"Outcome"}});
    for (const json* j : jobs) {
      std::string outcome = TextField(*j, "outcome");
      std::string reason = TextField(*j, "reason");
      // Any outcome other than "printed" is styled as a failure. A non-empty reason goes on a
      // second line of the same cell.
      std::string cell = std::string("<span class=\"") + (outcome == "printed" ? "ok" : "bad") + "\">" + Esc(outcome) +
                         "</span>";
      if (!reason.empty()) cell += "<br><span class=\"muted why\">" + Esc(reason) + "</span>";
      // The time cell falls back to a dash when "at" is not a number.
      t.Row({HasNumber(*j, "at") ? Esc(LocalTime(NumberField(*j, "at"))) : "—", Esc(TextField(*j, "file")),
             Esc(TextField(*j, "printer")), Esc(TextField(*j, "port")), Number(NumberField(*j, "bytes")), cell});
    }
  }
  out += "<h3>Failing ports</h3>";
  auto ports = ObjectList(*loop, "failingPorts");
  if (ports.empty()) Empty(out, "None.");
  else {
    Table t(out, {{"Printer"}, {"Port"}, {"Reason"}, {"Since"}});
    for (const json* p : ports)
      t.Row({Esc(TextField(*p, "printer")), Esc(TextField(*p, "port")),
             "<span class=\"bad\">" + Esc(TextField(*p, "reason")) + "</span>", When(s, *p, "since")});
  }
  out += "</section>";
}

void Printers(std::string& out, const BoardSnapshot& s) {
  out += "<section id=\"printers\"><h2>Printer cache</h2>";
  const json* cache = SectionData(s, "printers");
  if (!cache) {
    Empty(out, "No printer cache loaded.");
    out += "</section>";
    return;
  }
  out += "<dl>";
  std::string branch = TextField(*cache, "branch"), store = TextField(*cache, "store");
  // With neither branch nor store pushed, the line shows a muted note instead of "branch , store
  // ".
  Definition(out, "Store",
             branch.empty() && store.empty() ? std::string("<span class=\"muted\">not read by this process</span>")
                                             : "branch " + Esc(branch) + ", store " + Esc(store));
  Definition(out, "Cache file", Esc(TextField(*cache, "cache", "—")));
  Definition(out, "Loaded", When(s, *cache, "loadedAt"));
  out += "</dl>";
  auto printers = ObjectList(*cache, "printers");
  if (printers.empty()) Empty(out, "No printer.");
  else {
    Table t(out, {{"Code"}, {"Name"}, {"Port"}, {"Model"}, {"Mapped to"}});
    for (const json* p : printers)
      t.Row({Esc(TextField(*p, "code")), Esc(TextField(*p, "name")), Esc(TextField(*p, "port")),
             Esc(TextField(*p, "model")), Esc(TextField(*p, "mapping"))});
  }
  out += "</section>";
}

// Every section named database or database.<name> gets its own heading, from its module field or
// else the section name.
void Database(std::string& out, const BoardSnapshot& s) {
  out += "<section id=\"database\"><h2>Database connections and pool</h2>";
  bool any = false;
  for (const auto& [name, section] : s.sections) {
    if (name != "database" && !name.starts_with("database.")) continue;
    any = true;
    out += "<h3>" + Esc(TextField(section.data, "module", name)) + "</h3>";
    auto pools = ObjectList(section.data, "pools");
    // A section with no pools gets a note and no table. The Table below lives in the loop body, so
    // it closes before the next section's heading.
    if (pools.empty()) {
      Empty(out, "No pooled connection.");
      continue;
    }
    Table t(out, {{"Kit"}, {"Data source"}, {"Database"}, {"Open", true}, {"In use", true}, {"Idle", true}});
    for (const json* p : pools)
      t.Row({Esc(TextField(*p, "kit")), Esc(TextField(*p, "dataSource")), Esc(TextField(*p, "database")),
             Number(NumberField(*p, "open")), Number(NumberField(*p, "inUse")),
             Number(NumberField(*p, "idle"))});
  }
  // Stays false only when no section matched, giving a single note for the whole part.
  if (!any) Empty(out, "No module has reported its connections.");
  out += "</section>";
}

// Sections this page has no layout for, shown as their JSON text.
void OtherSections(std::string& out, const BoardSnapshot& s) {
  for (const auto& [name, section] : s.sections) {
    // These names must match the ones the functions above lay out, or a section would be shown
    // twice or not at all.
    if (name == "printloop" || name == "printers" || name == "database" || name.starts_with("database.")) continue;
    // Pretty-printed with a two-space indent and ensure_ascii off. Invalid UTF-8 is replaced
    // instead of throwing, so a malformed module string cannot abort the render, and the result is
    // escaped like any module text.
    out += "<section><h2>" + Esc(name) + "</h2><pre>" +
           Esc(section.data.dump(2, ' ', false, json::error_handler_t::replace)) + "</pre></section>";
  }
}

}  // namespace

std::string RenderStatusPage(const BoardSnapshot& s) {
  std::string out;
  // Reserved up front so the many small appends rarely reallocate.
  out.reserve(16384);
  // Besides the 5 s refresh, the policy forbids every source except inline style, so no script,
  // image or outside stylesheet can load.
  out +=
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta http-equiv=\"refresh\" content=\"5\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      // An icon of its own, so that browsers ask for no /favicon.ico (which would come without the token
      // and be refused, and logged, at every refresh).
      "<link rel=\"icon\" href=\"data:,\">"
      "<title>velmora-host status</title><style>";
  out += kStyle;
  out += "</style></head><body><header><h1>velmora-host</h1><p>";
  // The reason comes from the board's health check and is escaped. Uptime, memory and the "as of"
  // time all come from the same snapshot.
  out += s.health.healthy ? "<span class=\"badge ok\">healthy</span>"
                          : "<span class=\"badge bad\">not healthy</span> " + Esc(s.health.reason);
  out += " · up " + Age(s.uptimeSeconds) + " · resident memory " + Megabytes(double(s.residentBytes)) + " · as of " +
         Esc(LocalTime(s.now)) + ", refreshed every 5 s</p></header><main>";
  // Sections come in a fixed order, with sections that have no layout last.
  Modules(out, s);
  Calls(out, s);
  PrintLoop(out, s);
  Printers(out, s);
  Database(out, s);
  OtherSections(out, s);
  out += "</main></body></html>\n";
  return out;
}

}  // namespace remote
