// The formatter against snprintf on the kinds of text the runtime formats:
// report messages, paths, names and hexadecimal dumps. The peer is the C
// library's snprintf, which code without a formatter of its own calls;
// both sides format the same six format strings with the same arguments
// into the same 256-byte buffer (every text fits) and return its length;
// the formatter's differential test compares its text with snprintf's.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "runtime/kernel/format_print.h"

using namespace k7r;

namespace {

template <typename Formatter>
void formatMessages(benchmark::State& state, Formatter format) {
  char buffer[256];
  int total = 0;
  for (auto _ : state) {
    total += format(buffer, sizeof buffer, "Out of memory in k7rMallocOS allocating %d bytes", 70000);
    total += format(buffer, sizeof buffer, "%s/%s", "ram://saves", "slot1.dat");
    total += format(buffer, sizeof buffer, "Heap %d out of memory. Allocating %d bytes but only %d available (%d LFB).",
                    3, 4096, 1024, 512);
    total += format(buffer, sizeof buffer, "crashlog-%lld.txt", 1765500000123LL);
    total += format(buffer, sizeof buffer, "%08x %08x %08x %08x", 0xdeadbeefu, 0x1234u, 0u, 0xffffffffu);
    total += format(buffer, sizeof buffer, "[%-12s] %5d %+d %#x", "k7r", 42, -7, 255u);
    benchmark::DoNotOptimize(buffer);
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations() * 6);
}

void BM_Engine_FormatPrint(benchmark::State& state) {
  formatMessages(state, [](char* buffer, unsigned size, const char* format, auto... args) {
    return formatIntoBufferBounded(buffer, size, format, args...);
  });
}

void BM_Peer_FormatPrint(benchmark::State& state) {
  formatMessages(state, [](char* buffer, unsigned size, const char* format, auto... args) {
    return std::snprintf(buffer, size, format, args...);
  });
}

BENCHMARK(BM_Engine_FormatPrint);
BENCHMARK(BM_Peer_FormatPrint);

}  // namespace
