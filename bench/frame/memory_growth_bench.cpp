// Whether a process that makes late-bound calls for a long time grows: one rdmPrint object from
// Vopri.so's class factory (pooling on, the default entry a SQLite copy of the sample data) takes a
// fixed cycle of late-bound calls -- CriptografaSenha and DescriptografaSenha, ValidaSenha (two log
// lines), some with a caller identity (the frame's session and trace steps), and Impressoras (one query
// and the printer cache) -- 10,000 calls, then on to 1,000,000. Resident set (VmRSS) and the heap in
// use (mallinfo2) are read before the first call, after the first cycle of 100 calls (what the caches
// of the engines and drivers take as every statement runs once) and after each mark; the counters give
// them and the growth per call beyond the first 10,000 (the goal is 0: a host serves calls for months).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/print_server_site.h"
#include "frame/caller_identity.h"
#include "platform/com/dispatch.h"

namespace {

using bench_support::PrintServerSite;

constexpr long kWarmCalls = 10'000;
constexpr long kLongCalls = 1'000'000;

PrintServerSite& Site() {
  static PrintServerSite site({{"Pooling", 1}});
  return site;
}

// VmRSS of this process in bytes.
double ResidentBytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
  return 0;
}

double HeapInUse() { return double(mallinfo2().uordblks); }

struct Call {
  DISPID id;
  std::vector<std::u16string> args;  // in call order
  bool identity;                     // a caller identity goes before the arguments
};

class MixedCalls {
 public:
  explicit MixedCalls(IDispatch* object) : object_(object) {
    const std::string oper = "OPER01";
    identity_ = frame::MakeIdentityArgument("10.0.0.5", "CAIXA01", "PDV", &oper, nullptr);
    const DISPID encrypt = bench_support::DispIdOf(object, u"CriptografaSenha");
    const DISPID decrypt = bench_support::DispIdOf(object, u"DescriptografaSenha");
    const DISPID validate = bench_support::DispIdOf(object, u"ValidaSenha");
    const DISPID printers = bench_support::DispIdOf(object, u"Impressoras");
    const std::u16string stored = Encrypted(u"segredo");
    // 100 calls a cycle: mostly the password services, a tenth of them with an identity, some
    // ValidaSenha and one Impressoras (the store's printers, so the cache file keeps its bytes).
    for (int i = 0; i < 100; ++i) {
      if (i == 50)
        cycle_.push_back({printers, {u"0001", u"01"}, true});
      else if (i % 10 == 3)
        cycle_.push_back({validate, {u"segredo", stored}, i % 20 == 3});
      else if (i % 2 == 0)
        cycle_.push_back({encrypt, {u"segredo"}, i % 10 == 0});
      else
        cycle_.push_back({decrypt, {stored}, i % 10 == 1});
    }
  }

  const std::string& Failure() const { return failure_; }

  // Makes `count` calls of the cycle; false when one failed (Failure says which).
  bool Run(long count) {
    for (long n = 0; n < count; ++n) {
      const Call& call = cycle_[size_t(next_++ % long(cycle_.size()))];
      std::vector<ComVariant> args;  // last first; the identity goes before the first argument
      for (auto it = call.args.rbegin(); it != call.args.rend(); ++it) args.emplace_back(*it);
      if (call.identity) args.emplace_back(identity_);
      DISPPARAMS params{args.data(), nullptr, uint32_t(args.size()), 0};
      EXCEPINFO e;
      com::ClearExcepInfo(&e);
      uint32_t argErr = 0;
      ComVariant result;
      if (FAILED(object_->Invoke(call.id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &e, &argErr))) {
        failure_ = "call " + std::to_string(n) + " (DispID " + std::to_string(call.id) + ") failed: " +
                   com::TakeErrorDescription();
        return false;
      }
      com::ClearExcepInfo(&e);
    }
    return true;
  }

 private:
  std::u16string Encrypted(const std::u16string& plain) {
    IrdmPrint* dual = bench_support::EarlyBound(object_);
    BSTR text = SysAllocString(plain.c_str());
    ComVariant encrypted;
    dual->CriptografaSenha(text, &encrypted);
    SysFreeString(text);
    dual->Release();
    return std::u16string(BstrText(encrypted.bstrVal));
  }

  IDispatch* object_;
  std::string failure_;
  std::u16string identity_;
  std::vector<Call> cycle_;
  long next_ = 0;
};

void BM_MemoryOverMixedLateBoundCalls(benchmark::State& state) {
  for (auto _ : state) {
    IDispatch* object = Site().CreateObject();
    MixedCalls calls(object);
    const double rssStart = ResidentBytes(), heapStart = HeapInUse();
    bool ok = calls.Run(100);  // one cycle: every method and path has run once
    const double rssFirst = ResidentBytes(), heapFirst = HeapInUse();
    ok = ok && calls.Run(kWarmCalls - 100);
    const double rssWarm = ResidentBytes(), heapWarm = HeapInUse();
    ok = ok && calls.Run(kLongCalls - kWarmCalls);
    const double rssLong = ResidentBytes(), heapLong = HeapInUse();
    object->Release();
    if (!ok) return state.SkipWithError(calls.Failure().c_str());
    const double later = double(kLongCalls - kWarmCalls);
    state.counters["rss_start_kb"] = rssStart / 1024;
    state.counters["heap_start_kb"] = heapStart / 1024;
    state.counters["rss_100_kb"] = rssFirst / 1024;
    state.counters["heap_100_kb"] = heapFirst / 1024;
    state.counters["rss_10k_kb"] = rssWarm / 1024;
    state.counters["rss_1m_kb"] = rssLong / 1024;
    state.counters["rss_growth_bytes_per_call"] = (rssLong - rssWarm) / later;
    state.counters["heap_10k_kb"] = heapWarm / 1024;
    state.counters["heap_1m_kb"] = heapLong / 1024;
    state.counters["heap_growth_bytes_per_call"] = (heapLong - heapWarm) / later;
  }
}

}  // namespace

BENCHMARK(BM_MemoryOverMixedLateBoundCalls)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
