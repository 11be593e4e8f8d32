// The remote protocol end to end: a real velmora-host serving Vopri.so and Zelto.so over TLS on
// loopback, called by HTTPS clients with bearer tokens. One-shot calls, a card sale on one object,
// the caller's address taken from the connection, every refusal, a client that stalls.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "remote/remote_host.h"

using nlohmann::json;
using namespace remote_test;

namespace {

class RemoteProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(site.error, "");
    host = std::make_unique<HostProcess>(site, std::vector<std::string>{"--max-objects", "3", "--read-timeout", "2"});
    ASSERT_GT(host->port(), 0) << host->Log();
    alice = Client(*host, site, site.alice);
    bob = Client(*host, site, site.bob);
  }
  void TearDown() override {
    EXPECT_EQ(host->Stop(), 0) << host->Log();
    // Refusals are logged, tokens never.
    std::string log = host->Log();
    EXPECT_EQ(log.find(site.alice), std::string::npos);
    EXPECT_EQ(log.find(site.bob), std::string::npos);
  }

  // POSTs BODY to PATH as CLIENT: the status and the answer (null when it is not JSON).
  static std::pair<int, json> Post(httplib::Client& client, const std::string& path, const std::string& body) {
    auto r = client.Post(path.c_str(), body, "application/json");
    if (!r) return {-1, nullptr};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  std::string NewObject(httplib::Client& client, const std::string& progId) {
    auto [status, answer] = Post(client, "/v1/objects", json{{"progid", progId}}.dump());
    EXPECT_EQ(status, 201) << answer;
    return answer.value("object", "");
  }

  static std::string Base64(const std::string& text) {
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    out.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(text.data()), int(text.size())));
    return out;
  }

  RemoteSite site;
  std::unique_ptr<HostProcess> host;
  std::unique_ptr<httplib::Client> alice, bob;
};

}  // namespace

TEST_F(RemoteProtocol, OneShotCallsOnBothServers) {
  auto [status, encrypted] = Post(*alice, "/v1/Vopri.rdmPrint/CriptografaSenha", R"({"args": ["segredo"]})");
  ASSERT_EQ(status, 200) << encrypted;
  ASSERT_TRUE(encrypted["RESULT"].is_string()) << encrypted;
  std::string stored = encrypted["RESULT"];
  EXPECT_FALSE(stored.empty());
  auto [s2, valid] = Post(*alice, "/v1/Vopri.rdmPrint/ValidaSenha", json{{"args", {"segredo", stored}}}.dump());
  EXPECT_EQ(s2, 200);
  EXPECT_EQ(valid["RESULT"].dump(), "\"1\"");

  // The payment server: a configuration that the card library accepts, and one it refuses.
  auto [s3, configured] = Post(*bob, "/v1/Zelto.rdmZelto/configuraSitef", R"({"args": ["127.0.0.1", "00000001", "SE000001"]})");
  EXPECT_EQ(s3, 200) << configured;
  EXPECT_EQ(configured["RESULT"], 0) << configured;

  // A method that runs and fails: 422 with the HRESULT and the server's description.
  auto [s4, failed] = Post(*alice, "/v1/Vopri.rdmPrint/CriaArquivo",
                           json{{"args", {site.root.path() + "no/such/folder/x.txt", "abc"}}}.dump());
  EXPECT_EQ(s4, 422) << failed;
  EXPECT_EQ(failed["error"]["hresult"], "0x8000FFFF") << failed;
  EXPECT_FALSE(failed["error"]["description"].get<std::string>().empty());
}

TEST_F(RemoteProtocol, ACardSaleOnOneObjectGivesWhatTheLocalCallGives) {
  // The sale of scripts/demo, step by step on one remote object, then the same through velmora-call
  // in this process's site: each step's RESULT must be the same.
  std::vector<std::pair<std::string, json>> steps{
      {"configuraSitef", {"127.0.0.1", "00000001", "SE000001"}},
      {"iniciaSiTef", {3, "10000", "123", "20241214", "103000", "OPER01", ""}}};
  for (const char* entry : {"", "", "4111111111111111", "1230", "3", "1", "", "", "", "", "", "", ""})
    steps.push_back({"continuaTransacao", {0, 0, 0, 0, entry, 2001, 0}});
  steps.push_back({"finalizaTransacao", {1, "123", "20241214", "103000"}});

  std::string object = NewObject(*alice, "Zelto.rdmZelto");
  ASSERT_EQ(object.size(), 32u);
  std::string remoteResults;
  for (auto& [method, args] : steps) {
    auto [status, answer] = Post(*alice, "/v1/objects/" + object + "/" + method, json{{"args", args}}.dump());
    ASSERT_EQ(status, 200) << method << ": " << answer;
    const json& result = answer["RESULT"];
    remoteResults += (result.is_string() ? result.get<std::string>() : result.is_null() ? "" : result.dump()) + "\n";
  }
  EXPECT_NE(remoteResults.find("4111"), std::string::npos) << "the sale went through the card steps: " << remoteResults;
  auto released = alice->Delete(("/v1/objects/" + object).c_str());
  ASSERT_TRUE(released);
  EXPECT_EQ(released->status, 204);
  EXPECT_EQ(Post(*alice, "/v1/objects/" + object + "/finalizaTransacao", "{}").first, 404);

  std::vector<std::string> local{BuildPath("bin/velmora-call"), "Zelto.rdmZelto"};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i) local.push_back("--then");
    local.push_back(steps[i].first);
    for (const json& a : steps[i].second) local.push_back(a.is_string() ? a.get<std::string>() : "int:" + a.dump());
  }
  auto run = RunProcess(local);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(remoteResults, run.out);
}

TEST_F(RemoteProtocol, TheIdentitysAddressIsTheConnectionsPeer) {
  // The client names its machine, application and operator; the session row of the call names the
  // address the connection came from. A body that names an address, or brings a ready-made
  // identity, is refused.
  auto [status, answer] = Post(*alice, "/v1/Vopri.rdmPrint/Impressoras",
                               R"({"args": ["0001", "01"], "caller": {"host": "CAIXA77", "application": "PDV",
                                   "operator": "OPER07"}})");
  EXPECT_EQ(status, 200) << answer;
  std::vector<std::string> rows;
  ASSERT_EQ(Sqlite(site.database, "SELECT ADDR, TRIM(HOST), TRIM(APPL), TRIM(OPER), METHOD FROM SEEN", &rows), "");
  EXPECT_EQ(rows, std::vector<std::string>{"127.0.0.1|CAIXA77|PDV|OPER07|Impressoras"});

  auto [s2, withAddress] = Post(*alice, "/v1/Vopri.rdmPrint/Impressoras",
                                R"({"args": ["0001", "01"], "caller": {"address": "10.9.9.9", "host": "CAIXA77", "application": "PDV"}})");
  EXPECT_EQ(s2, 400);
  EXPECT_NE(withAddress["error"]["reason"].get<std::string>().find("peer address"), std::string::npos) << withAddress;
  auto [s3, identity] = Post(*alice, "/v1/Vopri.rdmPrint/Impressoras",
                             json{{"identity", "\u00AB#\u00BB\x0A\x09\x09\x09" "CAIXA77"}, {"args", {"0001", "01"}}}.dump());
  EXPECT_EQ(s3, 400) << identity;
  rows.clear();
  ASSERT_EQ(Sqlite(site.database, "SELECT COUNT(*) FROM SEEN", &rows), "");
  EXPECT_EQ(rows, std::vector<std::string>{"1"});
}

TEST_F(RemoteProtocol, EveryRefusalIsAnsweredAndLogged) {
  std::string bobs = NewObject(*bob, "Zelto.rdmZelto");
  auto none = Client(*host, site, "");
  auto wrong = Client(*host, site, std::string(64, 'a'));
  const std::string big(1200 * 1024, 'x');
  struct Case {
    const char* name;
    httplib::Client* client;
    std::string path, body;
    int status;
    const char* logged;
  } cases[] = {
      {"no token", none.get(), "/v1/Vopri.rdmPrint/CriptografaSenha", R"({"args": ["a"]})", 401, "no bearer token"},
      {"wrong token", wrong.get(), "/v1/Vopri.rdmPrint/CriptografaSenha", R"({"args": ["a"]})", 401, "not valid"},
      {"another client's object", alice.get(), "/v1/objects/" + bobs + "/configuraSitef", "{}", 403, "another client"},
      {"oversized body", alice.get(), "/v1/Vopri.rdmPrint/CriptografaSenha", "{\"args\": [\"" + big + "\"]}", 413,
       "larger than"},
      {"unknown method", alice.get(), "/v1/Vopri.rdmPrint/NoSuchMethod", "{}", 404, "HRESULT 0x80020003"},
      {"unknown class", alice.get(), "/v1/Nada.rdmNada/X", "{}", 404, "not served"},
      {"not JSON", alice.get(), "/v1/Vopri.rdmPrint/CriptografaSenha", "{args", 400, "not JSON"},
      {"too many arguments", alice.get(), "/v1/Vopri.rdmPrint/CriptografaSenha", json{{"args", json(std::vector<int>(33, 1))}}.dump(),
       400, "more than 32"},
      {"a float", alice.get(), "/v1/Vopri.rdmPrint/CriptografaSenha", R"({"args": [1.5]})", 400, "text or an integer"},
      {"wrong argument count", alice.get(), "/v1/Vopri.rdmPrint/CriaArquivo", R"({"args": ["a"]})", 400, "0x8002000E"},
      {"no such route", alice.get(), "/v2/x", "{}", 404, "no such route"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.client->Post(c.path.c_str(), c.body, "application/json");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, c.status) << r->body;
    json answer = json::parse(r->body, nullptr, false);
    EXPECT_TRUE(answer.contains("error")) << r->body;
    EXPECT_TRUE(WaitFor([&] { return host->Log().find(c.logged) != std::string::npos; })) << host->Log();
  }
  // The status page and its siblings are behind the same check, and read-only.
  for (const char* path : {"/", "/metrics", "/healthz"}) {
    SCOPED_TRACE(path);
    auto open = none->Get(path);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->status, 401);
    auto seen = alice->Get(path);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->status, 200);
  }
  // A browser's login prompt: Basic with any user name and the token as password; the refusal of a GET
  // asks for it, and a wrong password or a malformed credential is refused like a wrong token.
  EXPECT_EQ(none->Get("/")->get_header_value("WWW-Authenticate", 1), "Basic realm=\"velmora-host\", charset=\"UTF-8\"");
  struct BasicCase {
    std::string credential;
    int status;
  } basics[] = {{"Basic " + Base64("staff:" + site.alice), 200},
                {"Basic " + Base64(":" + site.alice), 200},
                {"Basic " + Base64("staff:" + site.alice + "x"), 401},
                {"Basic " + Base64(site.alice), 401},
                {"Basic %%%%", 401}};
  for (const BasicCase& c : basics) {
    SCOPED_TRACE(c.credential);
    auto r = none->Get("/", {{"Authorization", c.credential}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
  }
  EXPECT_EQ(alice->Get("/metrics")->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(alice->Post("/healthz", "", "text/plain")->status, 404);

  // A client holds three objects at most (--max-objects 3); releasing one makes room.
  std::vector<std::string> objects{NewObject(*alice, "Vopri.rdmPrint"), NewObject(*alice, "Vopri.rdmPrint"),
                                   NewObject(*alice, "Zelto.rdmZelto")};
  EXPECT_EQ(Post(*alice, "/v1/objects", R"({"progid": "Vopri.rdmPrint"})").first, 429);
  auto stolen = bob->Delete(("/v1/objects/" + objects[0]).c_str());
  EXPECT_EQ(stolen->status, 403);
  EXPECT_EQ(alice->Delete(("/v1/objects/" + objects[0]).c_str())->status, 204);
  EXPECT_FALSE(NewObject(*alice, "Vopri.rdmPrint").empty());
}

TEST_F(RemoteProtocol, AClientThatStallsIsDroppedAtTheReadTimeoutWhileOthersAreServed) {
  // Half a request over TLS: the headers announce 100 bytes of body, 10 come, then nothing.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(host->port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval bound{120, 0};  // a bound on the wait for the host's answer, far above its read timeout
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  ASSERT_EQ(SSL_connect(ssl), 1);
  std::string half = "POST /v1/Vopri.rdmPrint/CriptografaSenha HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                     site.alice + "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"args\": ";
  ASSERT_EQ(SSL_write(ssl, half.data(), int(half.size())), int(half.size()));

  // Meanwhile another client is served.
  auto [status, answer] = Post(*alice, "/v1/Vopri.rdmPrint/CriptografaSenha", R"({"args": ["abc"]})");
  EXPECT_EQ(status, 200) << answer;

  std::string reply;
  char buf[4096];
  int n;
  while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) reply.append(buf, std::size_t(n));
  EXPECT_EQ(reply.rfind("HTTP/1.1 408 ", 0), 0u) << reply;
  EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
  EXPECT_NE(host->Log().find(": 408 the request did not arrive within 2 s"), std::string::npos) << host->Log();
  EXPECT_EQ(Post(*alice, "/v1/Vopri.rdmPrint/CriptografaSenha", R"({"args": ["abc"]})").first, 200);
}

TEST_F(RemoteProtocol, AnIdleObjectIsReleasedAfterTheIdleTime) {
  host.reset();
  host = std::make_unique<HostProcess>(site, std::vector<std::string>{"--idle-timeout", "1"});
  ASSERT_GT(host->port(), 0) << host->Log();
  alice = Client(*host, site, site.alice);
  std::string object = NewObject(*alice, "Vopri.rdmPrint");
  EXPECT_EQ(Post(*alice, "/v1/objects/" + object + "/CriptografaSenha", R"({"args": ["abc"]})").first, 200);
  // Untouched from here on, so the wait is for the host's release, not the test's calls.
  EXPECT_TRUE(WaitFor([&] { return host->Log().find("released 1 idle object(s)") != std::string::npos; }))
      << host->Log();
  EXPECT_EQ(Post(*alice, "/v1/objects/" + object + "/CriptografaSenha", R"({"args": ["abc"]})").first, 404);
}
