// What the call frame costs: a late-bound call (IDispatch::Invoke through the whole frame) against the
// early-bound call of the same method through the dual interface's function table, on one rdmPrint
// object made by Vopri.so's class factory. No caller identity is sent; the frame still runs all of its
// steps, reconnecting the object's connection (from the pool) around the method. Both sides are timed
// in alternating batches within one run; the counters give each side per call, what the frame adds
// and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include "bench/support/print_server_site.h"
#include "platform/com/dispatch.h"

namespace {

using bench_support::PrintServerSite;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 64;

PrintServerSite& Site() {
  static PrintServerSite site({{"Pooling", 1}});
  return site;
}

struct MethodCase {
  std::u16string name;
  std::vector<std::u16string> args;  // in call order
  std::function<HRESULT(IrdmPrint*, const std::vector<BSTR>&, VARIANT*)> early;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void FrameAgainstFunctionTable(benchmark::State& state, const MethodCase& method) {
  IDispatch* object = Site().CreateObject();
  IrdmPrint* dual = bench_support::EarlyBound(object);
  const DISPID id = bench_support::DispIdOf(object, method.name);

  std::vector<BSTR> early;
  for (const auto& a : method.args) early.push_back(SysAllocString(a));
  std::vector<ComVariant> reversed;  // a late-bound caller packs its arguments last first
  for (auto it = method.args.rbegin(); it != method.args.rend(); ++it) reversed.emplace_back(*it);
  DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};

  VARIANT result;
  VariantInit(&result);
  double earlySeconds = 0, lateSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (FAILED(method.early(dual, early, &result))) state.SkipWithError("early-bound call failed");
      VariantClear(&result);
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      EXCEPINFO e;
      com::ClearExcepInfo(&e);
      uint32_t argErr = 0;
      if (FAILED(object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &e, &argErr)))
        state.SkipWithError("late-bound call failed");
      VariantClear(&result);
    }
    auto t2 = Clock::now();
    earlySeconds += Seconds(t1 - t0);
    lateSeconds += Seconds(t2 - t1);
  }
  for (BSTR b : early) SysFreeString(b);
  dual->Release();
  object->Release();

  const double calls = double(state.iterations()) * kBatch;
  const double earlyUs = 1e6 * earlySeconds / calls, lateUs = 1e6 * lateSeconds / calls;
  state.counters["early_us"] = earlyUs;
  state.counters["late_us"] = lateUs;
  state.counters["frame_adds_us"] = lateUs - earlyUs;
  state.counters["ratio"] = earlyUs > 0 ? lateUs / earlyUs : 0;
}

// The stored password ValidaSenha compares against: the cipher's text of "segredo".
std::u16string StoredPassword() {
  IDispatch* object = Site().CreateObject();
  IrdmPrint* dual = bench_support::EarlyBound(object);
  BSTR plain = SysAllocString(u"segredo");
  ComVariant encrypted;
  dual->CriptografaSenha(plain, &encrypted);
  SysFreeString(plain);
  dual->Release();
  object->Release();
  return std::u16string(BstrText(encrypted.bstrVal));
}

void BM_CriptografaSenha(benchmark::State& state) {
  static const MethodCase method{u"CriptografaSenha", {u"segredo"}, [](IrdmPrint* p, const std::vector<BSTR>& a, VARIANT* r) {
                                   return p->CriptografaSenha(a[0], r);
                                 }};
  FrameAgainstFunctionTable(state, method);
}

void BM_ValidaSenha(benchmark::State& state) {
  static const MethodCase method{u"ValidaSenha", {u"segredo", StoredPassword()},
                                 [](IrdmPrint* p, const std::vector<BSTR>& a, VARIANT* r) {
                                   return p->ValidaSenha(a[0], a[1], r);
                                 }};
  FrameAgainstFunctionTable(state, method);
}

}  // namespace

BENCHMARK(BM_CriptografaSenha)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidaSenha)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
