// Replays one allocation trace shaped like a scene load (many small engine
// objects and containers that grow by re-allocation, vertex and index
// buffers, a few texture-sized blocks, temporaries freed soon after) on the
// engine heap (BM_Engine_*) and on the C library allocator (BM_Peer_*):
// the same calls in the same order on both, in the tuned pairs of one
// thread each timed replay after one on the other heap (see replay()
// below). With several threads each thread replays its own copy, as the
// asset loaders do. A second trace is the containers' growth alone: small
// blocks re-allocated by half again until they are complete, then freed.
//
// Both run in a process whose C library is tuned as a program with this
// pattern tunes it: mallopt so that blocks up to 4 MiB come from the arena
// rather than from mmap, and the arena's top is given back only past
// 256 MiB (by default the thresholds adapt to the trace, and the
// texture-sized blocks and scene unloads make glibc map, unmap and trim
// over and over). The engine heap takes its segments and its direct
// blocks from the C library, so the setting is the program's, on both
// sides. The same pairs in an untuned process (*Untuned) are printed as
// information. mallopt settings last for the process: scripts/bench.sh
// runs every benchmark as a process of its own, and by hand the untuned
// runs are registered first.
//
// The programs always have threads besides the one allocating (the
// platform's callback threads, the loaders), so an idle thread is kept alive
// for the whole run: in a process that never started a second thread the C
// library's allocator leaves out its locking, which no program would see.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "IdleThread.h"
#include "KeptHeapPages.h"
#include "OwnCore.h"
#include "ozm_Memory.h"

namespace {

[[maybe_unused]] const bool idleThreadStarted = bench_support::startIdleThread();

enum class Op : uint8_t { Alloc, Realloc, Free };

struct Event {
  Op op;
  uint32_t slot;
  uint32_t size;
};

constexpr uint32_t kSlots = 4096;

// withTextures: include the texture-sized blocks (direct platform blocks on
// the engine heap), which make the C library map and unmap pages.
std::vector<Event> makeTrace(bool withTextures) {
  std::mt19937 rng(20240601u);
  std::vector<Event> trace;
  std::vector<uint32_t> sizes(kSlots, 0);
  std::vector<uint32_t> live;
  std::vector<uint32_t> containers;  // live blocks that grow like vectors
  std::vector<uint32_t> temporaries;
  auto pickSize = [&]() -> uint32_t {
    uint32_t r = rng() % 1000;
    if (r < 700) return 16 + rng() % 180;                       // engine objects, strings
    if (r < 900) return 200 + rng() % 1800;                     // records, small arrays
    if (r < 985 || !withTextures) return 2048 + rng() % 62000;  // vertex and index buffers
    return 262144 + rng() % 786432;                             // textures
  };
  uint32_t nextFree = 0;
  for (int scene = 0; scene < 4; ++scene) {
    for (int step = 0; step < 20000; ++step) {
      uint32_t r = rng() % 100;
      if (r < 55 && nextFree < kSlots) {
        uint32_t slot = nextFree++;
        sizes[slot] = pickSize();
        trace.push_back({Op::Alloc, slot, sizes[slot]});
        if (rng() % 3 == 0) {
          temporaries.push_back(slot);
        } else {
          live.push_back(slot);
          if (sizes[slot] < 2048) containers.push_back(slot);
        }
      } else if (r < 75 && !containers.empty()) {
        // A vector appending: capacity grows by half until the container
        // is complete at up to 64 KB.
        size_t pick = rng() % containers.size();
        uint32_t slot = containers[pick];
        sizes[slot] += sizes[slot] / 2 + 8;
        trace.push_back({Op::Realloc, slot, sizes[slot]});
        if (sizes[slot] > 65536) {
          containers[pick] = containers.back();
          containers.pop_back();
        }
      } else if (!temporaries.empty()) {
        uint32_t slot = temporaries.back();
        temporaries.pop_back();
        trace.push_back({Op::Free, slot, 0});
      }
    }
    // Unloading the scene frees everything it held.
    for (uint32_t slot : temporaries) trace.push_back({Op::Free, slot, 0});
    for (uint32_t slot : live) trace.push_back({Op::Free, slot, 0});
    temporaries.clear();
    live.clear();
    containers.clear();
    nextFree = 0;
  }
  return trace;
}

// Containers growing as vectors do: up to 512 live at once, each
// re-allocated by half again plus 8 bytes until it passes 16 KB, then freed
// (its contents moved into the finished object).
std::vector<Event> makeReallocTrace() {
  std::mt19937 rng(20240602u);
  std::vector<Event> trace;
  std::vector<uint32_t> sizes(kSlots, 0);
  std::vector<uint32_t> growing;
  std::vector<uint32_t> freeSlots;
  for (uint32_t slot = kSlots; slot-- > 0;) freeSlots.push_back(slot);
  for (int step = 0; step < 100000; ++step) {
    if ((rng() % 100 < 25 || growing.empty()) && growing.size() < 512) {
      uint32_t slot = freeSlots.back();
      freeSlots.pop_back();
      sizes[slot] = 16 + rng() % 180;
      trace.push_back({Op::Alloc, slot, sizes[slot]});
      growing.push_back(slot);
      continue;
    }
    size_t pick = rng() % growing.size();
    uint32_t slot = growing[pick];
    sizes[slot] += sizes[slot] / 2 + 8;
    if (sizes[slot] > 16384) {
      trace.push_back({Op::Free, slot, 0});
      growing[pick] = growing.back();
      growing.pop_back();
      freeSlots.push_back(slot);
    } else {
      trace.push_back({Op::Realloc, slot, sizes[slot]});
    }
  }
  for (uint32_t slot : growing) trace.push_back({Op::Free, slot, 0});
  return trace;
}

const std::vector<Event>& trace(bool withTextures) {
  static const std::vector<Event> full = makeTrace(true);
  static const std::vector<Event> noTextures = makeTrace(false);
  return withTextures ? full : noTextures;
}

const std::vector<Event>& reallocTrace() {
  static const std::vector<Event> growth = makeReallocTrace();
  return growth;
}

struct EngineHeap {
  static void* alloc(uint32_t n) { return ozm_alloc_impl(n); }
  static void* realloc(void* p, uint32_t n) { return ozm_realloc_impl(p, n); }
  static void free(void* p) { ozm_free_impl(p); }
};

struct LibcHeap {
  static void* alloc(uint32_t n) { return std::malloc(n); }
  static void* realloc(void* p, uint32_t n) { return std::realloc(p, n); }
  static void free(void* p) { std::free(p); }
};

// The C library's settings for a program that loads scenes of many blocks
// and texture-sized buffers: fixed thresholds (setting either also stops
// glibc adapting them).
void tuneLibc() {
  static const bool tuned = bench_support::setHeapThresholds(4 << 20, 256 << 20);
  (void)tuned;
}

// The application frame and engine context: allocated at the first replay
// on a heap and never freed, so scene unloads do not take the heap down to
// no block. Not one per replay: the benchmark library calls a benchmark
// several times in a run (the warm-up, each try at an iteration count),
// and a block freed at the end of each call let the engine heap give its
// segments back between calls, so that the first timed iteration of each
// call took fresh pages from the system again, a game's heap never does.
template <class Heap>
void keepResident() {
  static void* const resident = Heap::alloc(4096);
  benchmark::DoNotOptimize(resident);
}

template <class Heap>
void replayOnce(const std::vector<Event>& events, std::vector<void*>& slots) {
  for (const Event& e : events) {
    switch (e.op) {
      case Op::Alloc:
        slots[e.slot] = Heap::alloc(e.size);
        // Touch the block as a constructor would.
        static_cast<char*>(slots[e.slot])[0] = 1;
        break;
      case Op::Realloc: slots[e.slot] = Heap::realloc(slots[e.slot], e.size); break;
      case Op::Free:
        Heap::free(slots[e.slot]);
        slots[e.slot] = nullptr;
        break;
    }
  }
}

// A replay's other heap: none, for the untuned pairs.
struct NoHeap {};

// In the tuned pairs of one thread each timed replay on one heap follows
// one untimed replay of the same events on the other, on slots of its own,
// on both sides of a pair: the two sides do the same work and time each
// its own heap. Timed alone, a heap's warm replays of the trace without
// textures ran for a whole process at about 8 ms or at 10 to 13, which one
// at random from process to process and on either side: a round's ratio
// fell anywhere from 0.73 to 1.24, and the median of twenty rounds moved by
// 0.08 from one whole table to the next. After one of the other heap's,
// the same replays ran at 7.8 to 9.6 ms and a round's ratio at 0.91 to
// 1.10. It is also the replay a game makes: a loader finds its heap's
// blocks cold, the frames drawn since the last load having taken the
// cache.
//
// The untuned pairs replay one heap alone: they show what the C library's
// adaptive thresholds do to a program of this pattern, and the other
// heap's blocks in the same arena would change the course those thresholds
// take. So do the pairs of several threads: their figure is of loaders
// allocating at once, and each thread's untimed replays on the other heap
// would leave the timed ones of the other threads less to wait for.
template <class Heap, class Other = NoHeap>
void replay(benchmark::State& state, const std::vector<Event>& events) {
  // Threads replaying at once, each on a core of its own: see OwnCore.h.
  const bench_support::OwnCore core(state);
  constexpr bool hasOther = !std::is_same_v<Other, NoHeap>;
  const bool turns = hasOther && state.threads() == 1;
  keepResident<Heap>();
  std::vector<void*> slots(kSlots, nullptr);
  std::vector<void*> otherSlots(turns ? kSlots : 0, nullptr);
  // One replay untimed at every call, on the other heap too: the first
  // replay on a heap faults in the pages of its high-water mark, a cost a
  // running game paid once, and on a loaded machine it took from 70 to
  // 240 ms where a warm replay takes 10 to 40. A call whose first, cold
  // replay alone outlasts the minimum time gave that one replay as the
  // run's sample, so runs of either side fell on one mode or the other at
  // random. The calls of the warm-up and each try at an iteration count
  // are separate calls, so the library's warm-up alone does not do this.
  replayOnce<Heap>(events, slots);
  if constexpr (hasOther) {
    if (turns) {
      keepResident<Other>();
      replayOnce<Other>(events, otherSlots);
    }
  }
  for (auto _ : state) {
    if constexpr (hasOther) {
      if (turns) {
        state.PauseTiming();
        replayOnce<Other>(events, otherSlots);
        state.ResumeTiming();
      }
    }
    replayOnce<Heap>(events, slots);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(events.size()));
}

void BM_Engine_HeapTraceUntuned(benchmark::State& state) { replay<EngineHeap>(state, trace(state.range(0) != 0)); }
void BM_Peer_HeapTraceUntuned(benchmark::State& state) { replay<LibcHeap>(state, trace(state.range(0) != 0)); }
void BM_Engine_HeapReallocTraceUntuned(benchmark::State& state) { replay<EngineHeap>(state, reallocTrace()); }
void BM_Peer_HeapReallocTraceUntuned(benchmark::State& state) { replay<LibcHeap>(state, reallocTrace()); }

void BM_Engine_HeapTrace(benchmark::State& state) {
  tuneLibc();
  replay<EngineHeap, LibcHeap>(state, trace(state.range(0) != 0));
}
void BM_Peer_HeapTrace(benchmark::State& state) {
  tuneLibc();
  replay<LibcHeap, EngineHeap>(state, trace(state.range(0) != 0));
}
void BM_Engine_HeapReallocTrace(benchmark::State& state) {
  tuneLibc();
  replay<EngineHeap, LibcHeap>(state, reallocTrace());
}
void BM_Peer_HeapReallocTrace(benchmark::State& state) {
  tuneLibc();
  replay<LibcHeap, EngineHeap>(state, reallocTrace());
}

// Argument: 1 with texture-sized blocks, 0 without. One thread is timed by
// its CPU time, three by the wall clock (they wait for each other), each
// of the three on a core of its own. The untuned runs come first: see
// above.
BENCHMARK(BM_Engine_HeapTraceUntuned)->Arg(1)->Arg(0)->Threads(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_HeapTraceUntuned)->Arg(1)->Arg(0)->Threads(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_HeapReallocTraceUntuned)->Threads(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_HeapReallocTraceUntuned)->Threads(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_HeapTrace)->Arg(1)->Arg(0)->Threads(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_HeapTrace)->Arg(1)->Arg(0)->Threads(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_HeapTrace)->Arg(1)->Arg(0)->Threads(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_HeapTrace)->Arg(1)->Arg(0)->Threads(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_HeapReallocTrace)->Threads(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_HeapReallocTrace)->Threads(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
