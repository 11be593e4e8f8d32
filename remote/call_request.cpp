/*
 * Decodes the JSON bodies of a call and of an object's creation into CallRequest and
 * CreateRequest, and encodes a CallRequest back. ParseObject is the common first step;
 * DecodeCallRequest then hands each member to DecodeArguments or DecodeCaller, which checks each
 * caller field through Field. Every helper reports the first problem in a shared error string and
 * returns early, so a Decoded holds either a request or a reason, never both.
 */
#include "remote/call_request.h"

#include <nlohmann/json.hpp>

namespace remote {
namespace {

using nlohmann::json;

// The body as a JSON object, or why not. An empty body is an empty object. The parser checks the
// text's UTF-8 and keeps no recursion of its own, so deep nesting costs memory bounded by the body.
std::optional<json> ParseObject(std::string_view body, std::string& error) {
  // A body that is empty or only spaces, tabs and line breaks counts as {}, so a call without
  // arguments may send nothing.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return json::object();
  // With exceptions off, malformed or non-UTF-8 text comes back as a discarded value instead of
  // throwing.
  json value = json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded()) {
    error = "the body is not JSON text in UTF-8";
    return std::nullopt;
  }
  if (!value.is_object()) {
    error = "the body must be a JSON object";
    return std::nullopt;
  }
  return value;
}

bool Field(const json& caller, const char* name, std::size_t maxBytes, std::optional<std::string>& out,
           std::string& error) {
  auto it = caller.find(name);
  // A missing member is not an error here: OUT is left as it was, and DecodeCaller decides which
  // members are required.
  if (it == caller.end()) return true;
  if (!it->is_string()) {
    error = std::string("caller.") + name + " must be a text";
    return false;
  }
  const std::string& text = it->get_ref<const std::string&>();
  if (text.size() > maxBytes) {
    error = std::string("caller.") + name + " is longer than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  // Only ASCII control bytes are refused; bytes of 0x80 and above pass, so non-ASCII UTF-8 text is
  // allowed.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) {
      error = std::string("caller.") + name + " holds a control character";
      return false;
    }
  out = text;
  return true;
}

std::optional<CallerFields> DecodeCaller(const json& caller, const RequestLimits& limits, std::string& error) {
  if (!caller.is_object()) {
    error = "caller must be an object";
    return std::nullopt;
  }
  // All keys are vetted before any value is looked at, so {"address": 1} is refused for naming an
  // address, not for its type.
  for (const auto& [key, value] : caller.items()) {
    if (key == "address") {
      error = "caller.address is not accepted: the caller's address is the connection's peer address";
      return std::nullopt;
    }
    if (key != "host" && key != "application" && key != "operator" && key != "database") {
      error = "caller has an unknown member (allowed: host, application, operator, database)";
      return std::nullopt;
    }
  }
  std::optional<std::string> host, application;
  CallerFields fields;
  // The checks stop at the first failing field, whose error text is the one kept.
  if (!Field(caller, "host", limits.maxFieldBytes, host, error) ||
      !Field(caller, "application", limits.maxFieldBytes, application, error) ||
      !Field(caller, "operator", limits.maxFieldBytes, fields.operatorCode, error) ||
      !Field(caller, "database", limits.maxFieldBytes, fields.database, error))
    return std::nullopt;
  // host and application are required; a body that sends only operator is refused here.
  if (!host || !application) {
    error = "caller needs host and application";
    return std::nullopt;
  }
  if (fields.database && !fields.operatorCode) {
    error = "caller.database needs caller.operator";
    return std::nullopt;
  }
  fields.host = std::move(*host);
  fields.application = std::move(*application);
  return fields;
}

std::optional<std::vector<Argument>> DecodeArguments(const json& args, const RequestLimits& limits, std::string& error) {
  if (!args.is_array()) {
    error = "args must be an array";
    return std::nullopt;
  }
  // The count is checked before any element, so an oversized array is refused without looking at
  // its contents.
  if (args.size() > limits.maxArguments) {
    error = "more than " + std::to_string(limits.maxArguments) + " arguments";
    return std::nullopt;
  }
  std::vector<Argument> out;
  out.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const json& a = args[i];
    // Positions are counted from 1 in the messages: the first element is "argument 1".
    const std::string which = "argument " + std::to_string(i + 1);
    if (a.is_string()) {
      const std::string& text = a.get_ref<const std::string&>();
      if (text.size() > limits.maxArgumentBytes) {
        error = which + " is longer than " + std::to_string(limits.maxArgumentBytes) + " bytes";
        return std::nullopt;
      }
      // Only integers are accepted besides texts: 42.0, true and null fall to the last branch and
      // are refused.
      out.emplace_back(text);
    } else if (a.is_number_integer()) {
      // Signed or unsigned, it must fit a 32-bit integer, as int:N does.
      bool fits = a.is_number_unsigned() ? a.get<std::uint64_t>() <= INT32_MAX
                                         : a.get<std::int64_t>() >= INT32_MIN && a.get<std::int64_t>() <= INT32_MAX;
      if (!fits) {
        error = which + " is out of the 32-bit integer range";
        return std::nullopt;
      }
      // After the range check the value fits both int64_t and int32_t, so 3000000000 was refused
      // above while -5 reaches here unchanged.
      out.emplace_back(static_cast<int32_t>(a.get<std::int64_t>()));
    } else {
      error = which + " must be a text or an integer";
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

bool IsName(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
      return false;
  return true;
}

Decoded<CallRequest> DecodeCallRequest(std::string_view body, const RequestLimits& limits) {
  Decoded<CallRequest> out;
  std::optional<json> object = ParseObject(body, out.error);
  if (!object) return out;
  CallRequest request;
  // nlohmann's default object keeps its keys sorted, so when several members are wrong, the
  // message belongs to the first in alphabetical order: "args" before "caller" before any unknown
  // key.
  for (const auto& [key, value] : object->items()) {
    if (key == "args") {
      auto args = DecodeArguments(value, limits, out.error);
      if (!args) return out;
      request.arguments = std::move(*args);
    } else if (key == "caller") {
      request.caller = DecodeCaller(value, limits, out.error);
      if (!request.caller) return out;
    } else if (key == "identity") {
      out.error = "a ready-made identity is not accepted: send caller's fields, the address comes from the connection";
      return out;
    } else {
      out.error = "unknown member (allowed: args, caller)";
      return out;
    }
  }
  // A body without "args" gives no arguments and one without "caller" leaves caller empty; both
  // are valid.
  out.request = std::move(request);
  return out;
}

std::string EncodeCallRequest(const CallRequest& request) {
  // "args" is always written, even when empty; "caller" only when set, with operator and database
  // only when present.
  json args = json::array();
  for (const Argument& a : request.arguments) {
    if (auto* n = std::get_if<int32_t>(&a))
      args.push_back(*n);
    else
      args.push_back(std::get<std::string>(a));
  }
  json body{{"args", args}};
  if (request.caller) {
    json caller{{"host", request.caller->host}, {"application", request.caller->application}};
    if (request.caller->operatorCode) caller["operator"] = *request.caller->operatorCode;
    if (request.caller->database) caller["database"] = *request.caller->database;
    body["caller"] = caller;
  }
  // Text that is not UTF-8 is replaced while serializing, so only UTF-8 arguments come back
  // unchanged through DecodeCallRequest.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Decoded<CreateRequest> DecodeCreateRequest(std::string_view body) {
  Decoded<CreateRequest> out;
  std::optional<json> object = ParseObject(body, out.error);
  if (!object) return out;
  auto it = object->find("progid");
  // Exactly one member is allowed: {"progid":"A","x":1} and the empty body's {} are both refused
  // here.
  if (object->size() != 1 || it == object->end() || !it->is_string()) {
    out.error = "the body must be {\"progid\": \"...\"}";
    return out;
  }
  const std::string& progId = it->get_ref<const std::string&>();
  if (!IsName(progId)) {
    out.error = "progid must be 1 to 128 letters, digits, \"_\" or \".\"";
    return out;
  }
  out.request = CreateRequest{progId};
  return out;
}

}  // namespace remote
