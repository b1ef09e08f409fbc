// Per-frame times of a benchmark that times frames one by one, summarised
// as the counters p50_ms (the median) and p99_ms (the 99th percentile).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace bench_support {

class FrameTimes {
 public:
  void add(double seconds) { m_times.push_back(seconds); }
  void report(benchmark::State& state) {
    if (m_times.empty()) return;
    std::sort(m_times.begin(), m_times.end());
    state.counters["p50_ms"] = m_times[m_times.size() / 2] * 1e3;
    state.counters["p99_ms"] = m_times[std::min(m_times.size() - 1, m_times.size() * 99 / 100)] * 1e3;
  }

 private:
  std::vector<double> m_times;
};

}  // namespace bench_support
