// One moment of the status board, as its renderers (the page, the metrics) read it. The modules'
// sections are JSON objects whose shapes remote/README.md documents; renderers read them defensively
// (a field of another type counts as missing), as a module may send anything.
#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "remote/call_statistics.h"

namespace remote {

// What /healthz answers: healthy, or the reason it is not.
struct Health {
  bool healthy = true;
  std::string reason;
};

struct BoardSnapshot {
  std::vector<std::string> modules;
  std::size_t objectsAlive = 0;
  std::vector<CallFigures> calls;
  double uptimeSeconds = 0;
  std::uint64_t residentBytes = 0;
  double now = 0;  // seconds since the epoch, for the ages of the times the modules report
  struct Section {
    nlohmann::json data;   // always an object
    double ageSeconds = 0;  // since the module sent it
  };
  std::map<std::string, Section> sections;
  Health health;
};

// Safe readers of a section's fields: the field when it has the type, else the fallback.
std::string TextField(const nlohmann::json& object, const char* key, std::string fallback = {});
double NumberField(const nlohmann::json& object, const char* key, double fallback = 0);
bool HasNumber(const nlohmann::json& object, const char* key);
// The field's elements that are objects; none when it is not an array.
std::vector<const nlohmann::json*> ObjectList(const nlohmann::json& object, const char* key);

std::string RenderStatusPage(const BoardSnapshot& snapshot);
std::string RenderStatusMetrics(const BoardSnapshot& snapshot);

}  // namespace remote
