// The status page in a real headless browser: velmora-host runs Vopri.so with TLS (a throwaway
// certificate made here) and a token, a job dropped into the spool folder is printed during the test,
// and Chromium, sending the token in the Authorization header as every client does, shows that job
// with its printer and bytes, on a phone's screen and a desktop's, with a hostile printer name shown
// as text. Without the token the browser gets no status.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "devtools_pipe.h"
#include "printserver/printer_rows.h"
#include "remote_host.h"
#include "test_support/tcp_sink.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The base64 SHA-256 of the certificate's public key (its SPKI): what Chromium is told to accept
// for this one certificate, instead of accepting every certificate.
std::string SpkiHash(const std::string& certFile) {
  std::FILE* f = std::fopen(certFile.c_str(), "r");
  if (!f) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!cert) return {};
  unsigned char* der = nullptr;
  int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  X509_free(cert);
  if (length <= 0) return {};
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, std::size_t(length), digest);
  OPENSSL_free(der);
  unsigned char encoded[64];
  int n = EVP_EncodeBlock(encoded, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(encoded), std::size_t(n));
}

// Writes a PNG screenshot of the page (base64 from the browser) to PATH.
void SaveScreenshot(test_support::DevToolsBrowser& browser, const std::string& page, const std::string& path) {
  json shot = browser.Command("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}}, page);
  std::string data = shot.is_object() ? shot.value("data", "") : "";
  std::string png(data.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()), reinterpret_cast<const unsigned char*>(data.data()),
                          int(data.size()));
  if (n <= 0) return;
  png.resize(std::size_t(n) - std::size_t(std::count(data.end() - std::min<std::ptrdiff_t>(2, data.size()), data.end(), '=')));
  std::ofstream(path, std::ios::binary) << png;
}

class StatusPageInABrowser : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(site.error, ""); }
  std::string Spool() const { return site.root.path() + "VELMORA/IMP/FILES/"; }
  std::string Cache() const { return site.root.path() + "VELMORA/IMP/" + printserver::kPrinterCacheFile; }

  remote_test::RemoteSite site;
  test_support::TcpSink printer;
};

}  // namespace

TEST_F(StatusPageInABrowser, ShowsAJobPrintedDuringTheTest) {
  const std::string printerName = "Caixa <i>frente</i> & fundos";
  std::filesystem::create_directories(Spool());
  printserver::WritePrinterCache(Cache(), {{"00001", printerName, printer.Url(), "1", ""}});
  remote_test::HostProcess host(site);
  ASSERT_GT(host.port(), 0) << host.Log();
  const std::string url = host.Url();
  auto client = remote_test::Client(host, site, site.alice);

  test_support::WriteFile(Spool() + "00001-pedido.txt", "pedido do navegador\r");  // 21 bytes of job text
  ASSERT_TRUE(printer.WaitForJobs(1, 30s));
  // The loop reports the job once it is archived, after the printer's wait.
  ASSERT_TRUE(remote_test::WaitFor([&] {
    auto metrics = client->Get("/metrics");
    return metrics && metrics->body.find("velmora_printloop_jobs_total{outcome=\"printed\"} 1\n") != std::string::npos;
  })) << host.Log();

  test_support::DevToolsBrowser browser(site.root.path() + "browser-profile", site.root.path() + "chromium.log",
                                        {"--ignore-certificate-errors-spki-list=" + SpkiHash(site.certificate)});
  ASSERT_EQ(browser.Error(), "");
  std::string page = browser.NewPage();
  ASSERT_FALSE(page.empty()) << browser.Error();
  browser.Command("Network.enable", json::object(), page);
  browser.Command("Network.setExtraHTTPHeaders", {{"headers", {{"Authorization", "Bearer " + site.alice}}}}, page);

  struct Screen {
    const char* name;
    int width, height;
    bool mobile;
  };
  for (const Screen& screen : {Screen{"phone", 390, 844, true}, Screen{"desktop", 1366, 768, false}}) {
    SCOPED_TRACE(screen.name);
    browser.Command("Emulation.setDeviceMetricsOverride",
                    {{"width", screen.width}, {"height", screen.height}, {"deviceScaleFactor", 1}, {"mobile", screen.mobile}},
                    page);
    ASSERT_TRUE(browser.Load(page, url + "/")) << browser.Error();
    EXPECT_EQ(browser.Evaluate(page, "document.title"), "velmora-host status");
    // The last jobs table, row by row, as the browser rendered it.
    json rows = browser.Evaluate(
        page, "[...document.querySelectorAll('#printloop table tbody tr')].map(r => [...r.cells].map(c => c.innerText))");
    ASSERT_TRUE(rows.is_array()) << browser.Error();
    bool shown = false;
    for (const json& row : rows)
      if (row.is_array() && row.size() == 6 && row[1] == "00001-pedido.txt") {
        shown = true;
        EXPECT_EQ(row[2], printerName);  // shown as text, markup and all
        EXPECT_EQ(row[3], printer.Url());
        EXPECT_EQ(row[4], "21");
        EXPECT_EQ(row[5], "printed");
      }
    EXPECT_TRUE(shown) << rows.dump(2);
    EXPECT_EQ(browser.Evaluate(page, "document.querySelectorAll('i, script, img').length"), 0);
    // The page itself never scrolls sideways: wide tables scroll inside their own box.
    EXPECT_EQ(browser.Evaluate(page, "document.documentElement.scrollWidth <= window.innerWidth"), true);
    // $VELMORA_STATUS_SCREENSHOTS names a folder to keep what the browser showed.
    if (const char* shots = std::getenv("VELMORA_STATUS_SCREENSHOTS"))
      SaveScreenshot(browser, page, std::string(shots) + "/status-" + screen.name + ".png");
  }

  // Without the token the browser gets a refusal, not the status.
  browser.Command("Network.setExtraHTTPHeaders", {{"headers", json::object()}}, page);
  ASSERT_TRUE(browser.Load(page, url + "/")) << browser.Error();
  EXPECT_NE(browser.Evaluate(page, "document.title"), "velmora-host status");
  json text = browser.Evaluate(page, "document.body ? document.body.innerText : ''");
  EXPECT_EQ(text.get<std::string>().find("00001-pedido.txt"), std::string::npos) << text;

  EXPECT_EQ(host.Stop(), 0) << host.Log();
  // The token never reaches the host's log.
  EXPECT_EQ(host.Log().find(site.alice), std::string::npos);
}
