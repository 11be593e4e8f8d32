// Sixteen remote clients at once, each on its own keep-alive connection, calling both servers of one
// velmora-host in turn: every call answered with its own result, none failed or lost, and the host's
// board counted each one by method. (The full load, 64 clients × 1,000 calls with the host's memory
// measured, is bench/remote's remote_load_bench.) The site writes no session row per call: on its
// SQLite file many clients would wait on the single writer lock instead of loading the host.
#include <gtest/gtest.h>

#include <regex>

#include "remote_host.h"
#include "remote_load.h"

namespace {

// The count of velmora_calls_total for a class and method in the metrics text; -1 when missing.
long long CallsCounted(const std::string& metrics, const std::string& progId, const std::string& method) {
  std::smatch m;
  std::regex line("velmora_calls_total\\{class=\"" + progId + "\",method=\"" + method + "\"\\} ([0-9]+)\n");
  return std::regex_search(metrics, m, line) ? std::stoll(m[1]) : -1;
}

TEST(RemoteLoad, EveryCallOfManyClientsIsAnsweredWithItsOwnResult) {
  remote_test::RemoteSite site;
  ASSERT_EQ(site.error, "");
  ASSERT_EQ(test_support::WithoutSessionRows(std::getenv("VELMORA_TEST_BIN"), site.registry), "");
  remote_test::HostProcess host(site);
  ASSERT_GT(host.port(), 0) << host.Log();
  constexpr int kClients = 16, kCalls = 150;
  test_support::LoadFigures figures =
      test_support::RunRemoteLoad(host.Url(), site.alice, site.certificate, kClients, kCalls, kCalls / 3);
  EXPECT_EQ(figures.failed, 0u);
  EXPECT_EQ(figures.lost, 0u);
  EXPECT_EQ(figures.wrong, 0u);
  EXPECT_EQ(figures.calls, std::uint64_t(kClients * kCalls));
  for (const std::string& e : figures.firstErrors) ADD_FAILURE() << e;

  // The host counted them too, by method.
  auto metrics = remote_test::Client(host, site, site.alice)->Get("/metrics");
  ASSERT_TRUE(metrics);
  const long long each = kClients * kCalls / 3;
  EXPECT_EQ(CallsCounted(metrics->body, "Vopri.rdmPrint", "CriptografaSenha"), each) << metrics->body;
  EXPECT_EQ(CallsCounted(metrics->body, "Vopri.rdmPrint", "DescriptografaSenha"), each);
  EXPECT_EQ(CallsCounted(metrics->body, "Zelto.rdmZelto", "configuraSitef"), each);
  EXPECT_EQ(host.Stop(), 0) << host.Log();
}

}  // namespace
