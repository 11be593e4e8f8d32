/*
 * Turns a call's outcome, an object's creation or a refusal into an Answer, a status plus a
 * compact JSON body. CallAnswer picks the status of a failure through StatusForFailure and writes
 * the HRESULT through HresultText; every body is serialized by Dump.
 */
#include "remote/call_answer.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace remote {
namespace {

using nlohmann::json;

// Descriptions come from the servers and may hold bytes that are not UTF-8: they are replaced, never
// allowed to stop the answer.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string HresultText(HRESULT hr) {
  char text[16];
  // The cast makes a negative HRESULT print as its 32-bit pattern, e.g. "0x80020009"; the text
  // takes 11 of the 16 bytes, counting the terminator.
  std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
  return text;
}

int StatusForFailure(HRESULT hr, bool creating) {
  switch (hr) {
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
    case REGDB_E_CLASSNOTREG:
    case CO_E_CLASSSTRING:
      return 404;
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_TYPEMISMATCH:
    case DISP_E_OVERFLOW:
    case DISP_E_BADVARTYPE:
      return 400;
    // Every code not listed, however unrelated, lands here, and only CREATING decides between 500
    // and 422.
    default:
      return creating ? 500 : 422;
  }
}

Answer CallAnswer(const late_call::Outcome& outcome, bool creating) {
  if (!outcome.Failed()) {
    // RESULT stays null unless the outcome holds an int64_t or a text; any other alternative of
    // the variant is sent as null.
    json result = nullptr;
    if (auto* n = std::get_if<int64_t>(&outcome.result)) result = *n;
    if (auto* s = std::get_if<std::string>(&outcome.result)) result = *s;
    return {200, Dump(json{{"RESULT", result}})};
  }
  // Source and description are copied as given; bytes in them that are not UTF-8 are replaced by
  // Dump rather than failing the answer.
  json error{{"hresult", HresultText(outcome.hr)}, {"source", outcome.source}, {"description", outcome.description}};
  return {StatusForFailure(outcome.hr, creating), Dump(json{{"error", error}})};
}

Answer CreatedAnswer(std::string_view objectId) { return {201, Dump(json{{"object", std::string(objectId)}})}; }

Answer Refusal(int status, std::string_view reason) {
  return {status, Dump(json{{"error", json{{"reason", std::string(reason)}}}})};
}

}  // namespace remote
