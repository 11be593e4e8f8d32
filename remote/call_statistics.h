// The calls velmora-host served, by class and method: how many, how many failed, and their latency
// in a fixed histogram of log-scale buckets, so that the memory a method takes never grows with the
// number of its calls. Not thread-safe: the status board guards it.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// Latencies from 1 ns to about 18 minutes, eight buckets per doubling: an estimate is at most 9 %
// above the true value (and never outside the smallest and largest latency seen).
class LatencyHistogram {
 public:
  static constexpr int kBucketsPerDoubling = 8;
  static constexpr int kDoublings = 40;
  static constexpr int kBuckets = kBucketsPerDoubling * kDoublings;

  void Add(std::chrono::nanoseconds elapsed);
  // The latency below which the fraction Q (0 to 1) of the calls fell, in seconds; 0 without calls.
  double Quantile(double q) const;
  std::uint64_t Count() const { return count_; }
  double SumSeconds() const { return sumNs_ / 1e9; }

  // The upper bound of bucket I, in nanoseconds.
  static double BucketUpperNs(int i);
  static int BucketOf(std::int64_t ns);

 private:
  std::array<std::uint64_t, kBuckets> buckets_{};
  std::uint64_t count_ = 0;
  double sumNs_ = 0;
  std::int64_t minNs_ = 0, maxNs_ = 0;
};

// One method's figures, as the page and /metrics show them.
struct CallFigures {
  std::string progId, method;
  std::uint64_t count = 0, failures = 0;
  double p50 = 0, p90 = 0, p99 = 0;  // seconds
  double sumSeconds = 0;
};

class CallStatistics {
 public:
  // Distinct class and method pairs kept apart; the calls of any pair after that are counted under
  // kOther, so that callers naming made-up methods cannot make the table grow without end.
  static constexpr std::size_t kMaxMethods = 256;
  static constexpr std::string_view kOther = "(other)";

  void Record(std::string_view progId, std::string_view method, bool failed, std::chrono::nanoseconds elapsed);
  // Every method's figures, ordered by class and method.
  std::vector<CallFigures> Figures() const;

 private:
  struct Method {
    std::uint64_t failures = 0;
    LatencyHistogram latency;
  };
  std::map<std::string, std::map<std::string, Method, std::less<>>, std::less<>> classes_;
  std::size_t methods_ = 0;
};

}  // namespace remote
