/*
 * Reads fields of a section's JSON defensively: each reader returns the caller's fallback, false
 * or nothing when the value is not an object, the key is missing or the field has another type, so
 * no read throws on malformed module data.
 */
#include "remote/board_snapshot.h"

namespace remote {

std::string TextField(const nlohmann::json& object, const char* key, std::string fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// HasNumber has already checked that the key exists and holds a number, so the dereference is
// valid; an integer field also comes back as a double.
double NumberField(const nlohmann::json& object, const char* key, double fallback) {
  return HasNumber(object, key) ? object.find(key)->get<double>() : fallback;
}

bool HasNumber(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_number();
}

// The pointers point into OBJECT itself and stay valid only while it lives unchanged; non-object
// elements are skipped, so [1, {}, "x"] yields one pointer.
std::vector<const nlohmann::json*> ObjectList(const nlohmann::json& object, const char* key) {
  std::vector<const nlohmann::json*> out;
  if (!object.is_object()) return out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& element : *it)
    if (element.is_object()) out.push_back(&element);
  return out;
}

}  // namespace remote
