// The block allocator against the C library's malloc on the same random
// trace of malloc, realloc and free calls (sizes 0..64 KiB, mostly small).
// Both sides are warm: one allocator (one malloc arena) serves every
// repetition of the trace, which ends with every block freed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "runtime/kernel/block_allocator.h"

using namespace k7r;

namespace {

enum class Op : uint8_t { Malloc, Free, Realloc };

struct Step {
  Op op;
  uint32_t slot;
  uint32_t bytes;
};

constexpr uint32_t kSlots = 2000;

const std::vector<Step>& trace() {
  static const std::vector<Step> steps = [] {
    std::vector<Step> out;
    std::mt19937 random(11);
    std::vector<bool> used(kSlots, false);
    auto drawSize = [&]() -> uint32_t {
      uint32_t kind = random() % 100;
      if (kind < 80) return random() % 513;
      if (kind < 95) return 512 + random() % 7681;
      return 8192 + random() % (65536 - 8192 + 1);
    };
    for (int i = 0; i < 200000; ++i) {
      uint32_t slot = random() % kSlots;
      if (!used[slot]) {
        out.push_back({Op::Malloc, slot, drawSize()});
        used[slot] = true;
      } else if (random() % 100 < 70) {
        out.push_back({Op::Free, slot, 0});
        used[slot] = false;
      } else {
        out.push_back({Op::Realloc, slot, drawSize()});
      }
    }
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
      if (used[slot]) out.push_back({Op::Free, slot, 0});
    }
    return out;
  }();
  return steps;
}

// The engine's heap lives as long as the program, as malloc's arena does: a
// heap made afresh for every repetition would pay for faulting in its pages
// there, which the peer's arena paid once.
BlockAllocator* warmHeap() {
  static BlockAllocator* const heap = [] {
    constexpr BlockWord kRegion = 64u << 20;
    auto* allocator = static_cast<BlockAllocator*>(std::calloc(1, sizeof(BlockAllocator)));
    allocator->region.base = static_cast<uint8_t*>(std::aligned_alloc(16, kRegion));
    allocator->region.size = kRegion;
    blockFree(allocator, blockMalloc(allocator, kRegion - 5 * sizeof(BlockWord)));
    return allocator;
  }();
  return heap;
}

void BM_Engine_BlockAllocatorTrace(benchmark::State& state) {
  std::vector<void*> slots(kSlots, nullptr);
  const std::vector<Step>& steps = trace();
  BlockAllocator& allocator = *warmHeap();
  for (auto _ : state) {
    for (const Step& step : steps) {
      switch (step.op) {
        case Op::Malloc: slots[step.slot] = blockMalloc(&allocator, step.bytes); break;
        case Op::Free: blockFree(&allocator, slots[step.slot]); break;
        case Op::Realloc: slots[step.slot] = blockRealloc(&allocator, slots[step.slot], step.bytes); break;
      }
    }
    benchmark::DoNotOptimize(slots.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(steps.size()));
}

void BM_Peer_BlockAllocatorTrace(benchmark::State& state) {
  std::vector<void*> slots(kSlots, nullptr);
  const std::vector<Step>& steps = trace();
  for (auto _ : state) {
    for (const Step& step : steps) {
      switch (step.op) {
        case Op::Malloc: slots[step.slot] = std::malloc(step.bytes); break;
        case Op::Free: std::free(slots[step.slot]); break;
        case Op::Realloc: slots[step.slot] = std::realloc(slots[step.slot], step.bytes); break;
      }
    }
    benchmark::DoNotOptimize(slots.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(steps.size()));
}

BENCHMARK(BM_Engine_BlockAllocatorTrace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_BlockAllocatorTrace)->Unit(benchmark::kMillisecond);

}  // namespace
