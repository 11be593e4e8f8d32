// Cost of registry reads (a cached snapshot: one stat per read), of re-reading a changed file, and
// of one locked write, on a site-sized file: the settings key plus a few registered classes; and the
// same read and write on a registry of about 100 MB (20,000 keys under one parent, 50 values each),
// which must take seconds, not minutes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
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

// About 100 MB in the registry's own format: 20,000 sibling keys of 50 text values of 80 characters.
std::string BigFile() {
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  char key[64];
  for (int k = 0; k < 20000; ++k) {
    std::snprintf(key, sizeof key, "[HKEY_LOCAL_MACHINE\\Software\\Big\\Key%05d]\n", k);
    text += key;
    for (int v = 0; v < 50; ++v) text += "\"Value" + std::to_string(v) + "\"=\"" + std::string(80, 'x') + "\"\n";
    text += "\n";
  }
  return text;
}

// What the first query of a process pays on a big registry: reading the whole file into a tree.
void BM_ParseBigFile(benchmark::State& state) {
  const std::string bytes = BigFile();
  for (auto _ : state) {
    reg::Tree tree;
    reg::ApplySections(tree, reg::ParseRegFile(bytes, "bench").value());
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ParseBigFile)->Unit(benchmark::kSecond)->Iterations(3);

// One value added to the big registry as velmora-reg adds it: a fresh process reads the file, edits
// a copy, formats and writes it (the lock is held only for the last step).
void BM_AddValueToBigFile(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
  const std::string folder = ::mkdtemp(pattern.data());
  const std::string file = folder + "/registry.reg";
  std::ofstream(file, std::ios::binary) << BigFile();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(file, file + ".copy", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(file + ".copy", file);  // a new version: nothing cached is reused
    state.ResumeTiming();
    reg::Registry registry(file);
    reg::Status s = registry.Change([&](reg::Editor& e) {
      return e.SetValue(reg::Root::LocalMachine, "Software\\Big\\Key00001", "Novo", reg::Value::Dword(++n));
    });
    if (!s) state.SkipWithError(s.message().c_str());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AddValueToBigFile)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
