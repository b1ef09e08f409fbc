// The C library's heap settings for a benchmark program whose iterations
// each free everything they made (a scene loaded and released, say).
//
// By default glibc hands the freed top of its heap back to the system
// once it passes the trim threshold, and that threshold adapts: after the
// first large block is freed it is twice that block. A load that frees
// all it made leaves the whole heap above the threshold, so every
// iteration takes its pages from the system afresh and pays a page fault
// for each, which the program's own code does not do. On this project's
// virtual machines a fresh page costs 20 to 70 us (against about 0.1 us
// to write a page already held) and the cost moves with the host's load,
// so those faults were most of such a benchmark's time and nearly all of
// its spread. With fixed thresholds (setting either also stops glibc
// adapting them) freed pages stay with the process, and the second and
// later iterations write into pages already held, as a game's heap does
// from its second level on.
//
// The setting lasts for the process and covers both sides of a pair: the
// engine heap takes its segments from the C library too. scripts/bench.sh
// runs every benchmark as a process of its own.
#pragma once

#include <malloc.h>

namespace bench_support {

// Blocks up to mapBytes come from the heap rather than from a mapping of
// their own (unmapped again by free), and the heap's top is given back
// only past trimBytes. False when the allocator ignored the settings: a
// sanitizer's allocator, which replaces the C library's, answers every
// mallopt with 0, and its figures are no measurement anyway.
inline bool setHeapThresholds(int mapBytes, int trimBytes) {
  return mallopt(M_MMAP_THRESHOLD, mapBytes) == 1 && mallopt(M_TRIM_THRESHOLD, trimBytes) == 1;
}

// Blocks up to 32 MiB from the heap, its top kept up to 1 GiB: more than
// any of these programs frees at once. Call it before the first benchmark
// runs.
inline bool keepHeapPages() { return setHeapThresholds(32 << 20, 1 << 30); }

}  // namespace bench_support
