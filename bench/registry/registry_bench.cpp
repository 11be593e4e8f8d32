// Cost of registry reads (a cached snapshot: one stat per read), of re-reading a changed file, and
// of one locked write, on a site-sized file: the settings key plus a few registered classes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/registry/regfile.h"
#include "platform/registry/registry.h"

namespace {

const char* const kWebSrv = "Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv";

class SiteRegistry {
 public:
  SiteRegistry() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    registry_ = reg::Registry(folder_ + "/registry.reg");
    registry_.Change([](reg::Editor& e) {
      for (int i = 0; i < 30; ++i)
        e.SetValue(reg::Root::LocalMachine, kWebSrv, "Setting" + std::to_string(i), reg::Value::String("value " + std::to_string(i)));
      e.SetValue(reg::Root::LocalMachine, kWebSrv, "MaxPoolSize", reg::Value::Dword(100));
      for (int c = 0; c < 20; ++c) {
        std::string clsid = "CLSID\\{00000000-0000-0000-0000-0000000000" + std::to_string(10 + c) + "}";
        e.SetValue(reg::Root::ClassesRoot, clsid + "\\InprocServer32", "", reg::Value::String("/opt/velmora/m.so"));
        e.SetValue(reg::Root::ClassesRoot, clsid + "\\InprocServer32", "ThreadingModel", reg::Value::String("Free"));
      }
      return reg::Status();
    });
  }
  ~SiteRegistry() { std::filesystem::remove_all(folder_); }
  reg::Registry& registry() { return registry_; }

 private:
  std::string folder_;
  reg::Registry registry_{"/nonexistent"};
};

void BM_ReadStringCached(benchmark::State& state) {
  SiteRegistry site;
  reg::Key key = site.registry().Open(reg::Root::LocalMachine, kWebSrv, reg::Access::Read).value();
  for (auto _ : state) benchmark::DoNotOptimize(key.ReadString("Setting29"));
}
BENCHMARK(BM_ReadStringCached);

void BM_OpenAndReadInteger(benchmark::State& state) {
  SiteRegistry site;
  for (auto _ : state) {
    reg::Key key = site.registry().Open(reg::Root::LocalMachine, kWebSrv, reg::Access::Read).value();
    benchmark::DoNotOptimize(key.ReadInteger("MaxPoolSize"));
  }
}
BENCHMARK(BM_OpenAndReadInteger);

// What a reader pays once after every change: parsing the whole file.
void BM_ParseFile(benchmark::State& state) {
  SiteRegistry site;
  std::ifstream in(site.registry().file(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    reg::Tree tree;
    reg::ApplySections(tree, reg::ParseRegFile(bytes, "bench").value());
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ParseFile);

void BM_WriteOneValue(benchmark::State& state) {
  SiteRegistry site;
  reg::Key key = site.registry().Open(reg::Root::LocalMachine, kWebSrv, reg::Access::ReadWrite).value();
  int n = 0;
  for (auto _ : state) key.WriteInteger("Counter", ++n);
}
BENCHMARK(BM_WriteOneValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
