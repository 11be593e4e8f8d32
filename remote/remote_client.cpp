/*
 * Client side of the HTTP protocol. Each public call builds a path and a JSON body and hands them
 * to Impl::Send. Send posts or deletes over one httplib client, which the constructor sets up with
 * certificate verification, keep-alive, timeouts and the bearer header. Send sorts each answer
 * into a Reply: a call's result, a created object's id, a call's failure with its HRESULT, or
 * refusal text. Error() must be empty before any call, because when the URL is refused no HTTP
 * client exists.
 */
#include "remote/remote_client.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "remote/token_store.h"

namespace remote {
namespace {

using nlohmann::json;

HRESULT ParseHresult(const std::string& text) {
  // Only text starting with "0x" is parsed, as hex; anything else becomes E_FAIL. For example,
  // "0x80020009" gives DISP_E_EXCEPTION.
  return text.rfind("0x", 0) == 0 ? HRESULT(std::stoul(text.substr(2), nullptr, 16)) : E_FAIL;
}

}  // namespace

struct RemoteClient::Impl {
  std::unique_ptr<httplib::Client> http;
  std::string url, error;
  httplib::Headers headers;

  Reply Send(const std::string& method, const std::string& path, const std::string& body) {
    Reply reply;
    // Only "DELETE" is treated specially; any other method string sends a POST with the JSON body.
    httplib::Result result = method == "DELETE" ? http->Delete(path.c_str(), headers)
                                                : http->Post(path.c_str(), headers, body, "application/json");
    if (!result) {
      reply.refusal = url + ": no answer (" + httplib::to_string(result.error()) + ")";
      return reply;
    }
    const httplib::Response& res = result.value();
    // A 204, the answer to a release, leaves the reply with nothing set: not answered and no
    // refusal.
    if (res.status == 204) return reply;
    // The parse runs without exceptions; a body that is not JSON gives a discarded value, which is
    // not an object.
    json answer = json::parse(res.body, nullptr, false);
    if (!answer.is_object()) {
      reply.refusal = url + ": " + std::to_string(res.status) + " with an answer that is not the protocol's";
      return reply;
    }
    // A RESULT that is neither an integer nor a string, such as null, still counts as answered,
    // with an empty result.
    if (res.status == 200 && answer.contains("RESULT")) {
      reply.answered = true;
      const json& r = answer["RESULT"];
      if (r.is_number_integer()) reply.outcome.result = r.get<int64_t>();
      else if (r.is_string()) reply.outcome.result = r.get<std::string>();
      return reply;
    }
    if (res.status == 201 && answer.contains("object") && answer["object"].is_string()) {
      reply.objectId = answer["object"].get<std::string>();
      return reply;
    }
    // When "error" is absent, the default empty object leads to the refusal path below.
    const json error = answer.value("error", json::object());
    if (error.is_object() && error.contains("hresult") && error["hresult"].is_string()) {
      reply.answered = true;
      reply.outcome.hr = ParseHresult(error["hresult"].get<std::string>());
      reply.outcome.source = error.value("source", "");
      reply.outcome.description = error.value("description", "");
      return reply;
    }
    std::string reason = error.is_object() ? error.value("reason", std::string()) : std::string();
    // A 403 whose error reason is "the object belongs to another client" becomes "URL: 403 the
    // object belongs to another client"; without a reason, the HTTP reason phrase is used.
    reply.refusal = url + ": " + std::to_string(res.status) + " " + (reason.empty() ? res.reason : reason);
    return reply;
  }
};

RemoteClient::RemoteClient(const std::string& url, std::string token, const std::string& caFile)
    : impl_(std::make_unique<Impl>()) {
  impl_->url = url;
  std::string base = url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.rfind("https://", 0) != 0 && base.rfind("http://", 0) != 0) {
    impl_->error = "--remote takes https://HOST:PORT";
    return;
  }
  impl_->http = std::make_unique<httplib::Client>(base);
  if (!impl_->http->is_valid()) {
    impl_->error = "not a URL velmora-call can reach: " + url;
    return;
  }
  if (!caFile.empty()) impl_->http->set_ca_cert_path(caFile.c_str());
  impl_->http->enable_server_certificate_verification(true);
  impl_->http->set_keep_alive(true);
  impl_->http->set_connection_timeout(std::chrono::seconds(10));
  impl_->http->set_read_timeout(std::chrono::seconds(120));
  // These headers are sent unchanged with every request over this client.
  impl_->headers = {{"Authorization", "Bearer " + token}};
}

RemoteClient::~RemoteClient() = default;

std::string RemoteClient::Error() const { return impl_->error; }

Reply RemoteClient::Call(const std::string& progId, const std::string& method, const CallRequest& request) {
  return impl_->Send("POST", "/v1/" + progId + "/" + method, EncodeCallRequest(request));
}

Reply RemoteClient::CreateObject(const std::string& progId) {
  // The replace handler substitutes invalid UTF-8 in the ProgID instead of throwing from dump.
  return impl_->Send("POST", "/v1/objects", json{{"progid", progId}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

Reply RemoteClient::CallObject(const std::string& objectId, const std::string& method, const CallRequest& request) {
  return impl_->Send("POST", "/v1/objects/" + objectId + "/" + method, EncodeCallRequest(request));
}

Reply RemoteClient::ReleaseObject(const std::string& objectId) {
  return impl_->Send("DELETE", "/v1/objects/" + objectId, "");
}

std::optional<std::string> ReadTokenFromFile(const std::string& file, std::string& error) {
  std::optional<std::string> text = ReadPrivateFile(file, 4096, error);
  if (!text) return std::nullopt;
  // Only the first line is used, and trailing blanks and CR are trimmed; for example, "abc
  // \r\nmore" gives "abc".
  std::string token = text->substr(0, text->find('\n'));
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
  if (token.empty()) {
    error = file + ": no token in it";
    return std::nullopt;
  }
  return token;
}

}  // namespace remote
