#include "remote/call_statistics.h"

#include <algorithm>
#include <cmath>

namespace remote {

int LatencyHistogram::BucketOf(std::int64_t ns) {
  if (ns <= 1) return 0;
  int i = int(std::floor(std::log2(double(ns)) * kBucketsPerDoubling));
  return std::clamp(i, 0, kBuckets - 1);
}

double LatencyHistogram::BucketUpperNs(int i) { return std::exp2(double(i + 1) / kBucketsPerDoubling); }

void LatencyHistogram::Add(std::chrono::nanoseconds elapsed) {
  std::int64_t ns = std::max<std::int64_t>(elapsed.count(), 0);
  ++buckets_[BucketOf(ns)];
  minNs_ = count_ == 0 ? ns : std::min(minNs_, ns);
  maxNs_ = count_ == 0 ? ns : std::max(maxNs_, ns);
  ++count_;
  sumNs_ += double(ns);
}

double LatencyHistogram::Quantile(double q) const {
  if (count_ == 0) return 0;
  // The rank of the call at Q, counted from 1: the smallest latency with at least that many calls at
  // or below it.
  auto rank = std::uint64_t(std::ceil(std::clamp(q, 0.0, 1.0) * double(count_)));
  rank = std::max<std::uint64_t>(rank, 1);
  std::uint64_t seen = 0;
  int i = 0;
  for (; i < kBuckets - 1; ++i) {
    seen += buckets_[i];
    if (seen >= rank) break;
  }
  // The bucket's upper bound, kept within what was seen: a method whose calls all took the same
  // time shows that time.
  double ns = std::clamp(BucketUpperNs(i), double(minNs_), double(maxNs_));
  return ns / 1e9;
}

void CallStatistics::Record(std::string_view progId, std::string_view method, bool failed,
                            std::chrono::nanoseconds elapsed) {
  Method* target = nullptr;
  auto cls = classes_.find(progId);
  if (cls != classes_.end()) {
    auto m = cls->second.find(method);
    if (m != cls->second.end()) target = &m->second;
  }
  if (!target) {
    if (methods_ >= kMaxMethods) {
      progId = kOther;
      method = kOther;
    }
    auto& methods = classes_.try_emplace(std::string(progId)).first->second;
    auto [m, added] = methods.try_emplace(std::string(method));
    methods_ += added;
    target = &m->second;
  }
  target->failures += failed;
  target->latency.Add(elapsed);
}

std::vector<CallFigures> CallStatistics::Figures() const {
  std::vector<CallFigures> out;
  for (const auto& [progId, methods] : classes_)
    for (const auto& [method, m] : methods)
      out.push_back({progId, method, m.latency.Count(), m.failures, m.latency.Quantile(0.5),
                     m.latency.Quantile(0.9), m.latency.Quantile(0.99), m.latency.SumSeconds()});
  return out;
}

}  // namespace remote
