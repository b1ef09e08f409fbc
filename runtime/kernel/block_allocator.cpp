#include "runtime/kernel/block_allocator.h"

#include <cstring>

#include "runtime/kernel/os_memory.h"

namespace k7r {

namespace {

constexpr BlockWord kWord = sizeof(BlockWord);
constexpr BlockWord kAlign = 2 * kWord;
constexpr BlockWord kAlignMask = kAlign - 1;
constexpr int kAlignShift = kWord == 4 ? 3 : 4;
constexpr BlockWord kMinChunk = 4 * kWord;
// Fast-bin chunks go up to 72 bytes with 4-byte words.
constexpr BlockWord kMaxFast = 72 * kWord / 4;
constexpr BlockWord kMinLargeSize = 32 * kAlign;
constexpr int kMinLargeShift = kAlignShift + 5;
// Requests this large or larger would wrap the chunk size arithmetic.
constexpr BlockWord kRequestLimit = BlockWord{0} - 2 * kMinChunk;
// A free that leaves a chunk this large merges the fast bins.
constexpr BlockWord kConsolidationThreshold = 0x20000;

constexpr BlockWord kPrevInUse = 0x1;
constexpr BlockWord kMapped = 0x2;
constexpr BlockWord kSizeBits = kPrevInUse | kMapped;

// Flag bits kept in largestFastSize.
constexpr BlockWord kAnyFreed = 0x1;
constexpr BlockWord kHaveFastChunks = 0x2;

constexpr int kUnsortedBin = 1;

// Memory a growth chunk needs besides the bytes asked for: its header and the
// alignment of the usable start.
constexpr BlockWord kGrowthOverhead = sizeof(GrowthChunk) + kAlign;
constexpr BlockWord kSmallGrowth = 0x8000;

inline BlockChunk* chunkAt(const void* base, BlockWord offset) {
  return reinterpret_cast<BlockChunk*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(base)) + offset);
}
inline BlockChunk* chunkBefore(BlockChunk* chunk, BlockWord offset) {
  return reinterpret_cast<BlockChunk*>(reinterpret_cast<uint8_t*>(chunk) - offset);
}
inline BlockChunk* memoryToChunk(const void* memory) {
  return reinterpret_cast<BlockChunk*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(memory)) - 2 * kWord);
}
inline void* chunkToMemory(BlockChunk* chunk) { return reinterpret_cast<uint8_t*>(chunk) + 2 * kWord; }
inline BlockWord chunkSize(const BlockChunk* chunk) { return chunk->size & ~kSizeBits; }
inline bool previousInUse(const BlockChunk* chunk) { return (chunk->size & kPrevInUse) != 0; }
inline bool inUseAt(BlockChunk* chunk, BlockWord size) { return (chunkAt(chunk, size)->size & kPrevInUse) != 0; }
inline void setInUseAt(BlockChunk* chunk, BlockWord size) { chunkAt(chunk, size)->size |= kPrevInUse; }
inline void setHeadSize(BlockChunk* chunk, BlockWord size) { chunk->size = (chunk->size & kSizeBits) | size; }
inline void setFoot(BlockChunk* chunk, BlockWord size) { chunkAt(chunk, size)->prevSize = size; }

inline BlockWord requestToSize(BlockWord bytes) {
  BlockWord size = (bytes + kWord + kAlignMask) & ~kAlignMask;
  return size < kMinChunk ? kMinChunk : size;
}

inline int fastBinIndex(BlockWord size) { return static_cast<int>(size >> kAlignShift) - 2; }
inline bool inSmallRange(BlockWord size) { return size < kMinLargeSize; }
inline int smallBinIndex(BlockWord size) { return static_cast<int>(size >> kAlignShift); }

int largeBinIndex(BlockWord size) {
  BlockWord ratio = size >> kMinLargeShift;  // size / smallest large size, >= 1
  int log2 = 31 - __builtin_clz(static_cast<uint32_t>(ratio > 0xFFFFFFFFu ? 0xFFFFFFFFu : ratio));
  int index = 32 + 4 * log2 + static_cast<int>((size >> (log2 + kMinLargeShift - 2)) & 3);
  return index > kBlockBinCount - 1 ? kBlockBinCount - 1 : index;
}

inline int binIndexFor(BlockWord size) { return inSmallRange(size) ? smallBinIndex(size) : largeBinIndex(size); }

inline BlockChunk* bin(BlockAllocator* av, int index) { return &av->bins[index]; }
inline BlockChunk* unsortedBin(BlockAllocator* av) { return &av->bins[kUnsortedBin]; }

inline void markBin(BlockAllocator* av, int index) { av->binMap[index >> 5] |= 1u << (index & 31); }

inline void unlinkChunk(BlockChunk* chunk) {
  BlockChunk* next = chunk->next;
  BlockChunk* previous = chunk->previous;
  next->previous = previous;
  previous->next = next;
}

inline bool haveFastChunks(const BlockAllocator* av) { return (av->largestFastSize & kHaveFastChunks) != 0; }
// largestFastSize carries two flags in its low bits; the size limit is the rest.
inline BlockWord maxFastOf(BlockWord state) { return state & ~(kAnyFreed | kHaveFastChunks); }
inline BlockWord maxFast(const BlockAllocator* av) { return maxFastOf(av->largestFastSize); }

void initialiseAllocator(BlockAllocator* av) {
  for (int i = 0; i < kBlockBinCount; ++i) {
    BlockChunk* header = bin(av, i);
    header->prevSize = 0;
    header->size = 0;
    header->next = header->previous = header;
  }
  for (BlockChunk*& fast : av->fastBins) fast = nullptr;
  std::memset(av->binMap, 0, sizeof av->binMap);
  av->largestFastSize = kMaxFast;
  av->contiguous = 1;
  av->lastRemainder = nullptr;
  // Until memory arrives the top is the unsorted bin's header, of size 0.
  av->top = unsortedBin(av);
}

// Large bins are kept in decreasing size order, equal sizes newest first.
// Their walks run from both ends at once: every step of a walk is a cache
// miss, and two independent chains miss in parallel. Each walk stops where
// the one-ended walk would have, so the order of the bin is unchanged.

// The chunk a new chunk of `size` goes in front of in a non-empty large bin:
// the first one that is not larger, or the header when all are larger.
BlockChunk* largeBinSuccessor(BlockChunk* header, BlockWord size) {
  BlockChunk* high = header->next;
  BlockChunk* low = header->previous;
  BlockWord highSize = chunkSize(high);
  const BlockWord lowSize = chunkSize(low);
  if (size < lowSize) return header;
  // From here the smallest is not larger, so the walk from the low end meets
  // a larger chunk (or the high walk's stop) before it reaches the header.
  for (;;) {
    if (highSize <= size) return high;
    BlockChunk* lower = low->previous;
    high = high->next;
    const BlockWord lowerSize = chunkSize(lower);
    highSize = chunkSize(high);
    if (lowerSize > size) return low;
    low = lower;
  }
}

// The best fit for `needed` in a large bin: its smallest chunk of at least
// `needed` bytes, the one nearest the bin's end among equals; null when the
// bin is empty or its largest chunk is too small.
BlockChunk* largeBinBestFit(BlockChunk* header, BlockWord needed) {
  BlockChunk* high = header->next;
  if (high == header) return nullptr;
  BlockChunk* low = header->previous;
  const BlockWord highSize = chunkSize(high);
  const BlockWord lowSize = chunkSize(low);
  if (highSize < needed) return nullptr;
  if (lowSize >= needed) return low;
  // high fits and low does not: the answer lies between them. The header's
  // size of 0 stops the high walk at the end of the list.
  for (;;) {
    BlockChunk* lower = high->next;
    BlockChunk* higher = low->previous;
    const BlockWord lowerSize = chunkSize(lower);
    const BlockWord higherSize = chunkSize(higher);
    if (lowerSize < needed) return high;
    if (higherSize >= needed) return higher;
    high = lower;
    low = higher;
  }
}

// Puts a free chunk at the front of the unsorted bin with its boundary tags.
void placeUnsorted(BlockAllocator* av, BlockChunk* chunk, BlockWord size) {
  BlockChunk* unsorted = unsortedBin(av);
  BlockChunk* first = unsorted->next;
  chunk->next = first;
  chunk->previous = unsorted;
  unsorted->next = chunk;
  first->previous = chunk;
  chunk->size = size | kPrevInUse;
  setFoot(chunk, size);
}

// Splits size - needed bytes off the chunk into the (empty) unsorted bin, or
// hands out the whole chunk when the rest would be under the minimum.
void* splitToUnsorted(BlockAllocator* av, BlockChunk* victim, BlockWord size, BlockWord needed, bool small) {
  BlockWord remainderSize = size - needed;
  if (remainderSize < kMinChunk) {
    setInUseAt(victim, size);
    return chunkToMemory(victim);
  }
  BlockChunk* remainder = chunkAt(victim, needed);
  BlockChunk* unsorted = unsortedBin(av);
  unsorted->next = unsorted->previous = remainder;
  remainder->next = remainder->previous = unsorted;
  if (small) av->lastRemainder = remainder;
  victim->size = needed | kPrevInUse;
  remainder->size = remainderSize | kPrevInUse;
  setFoot(remainder, remainderSize);
  return chunkToMemory(victim);
}

void* takeFromTop(BlockAllocator* av, BlockWord needed) {
  BlockChunk* victim = av->top;
  BlockWord size = chunkSize(victim);
  if (size < needed + kMinChunk) return nullptr;
  BlockChunk* remainder = chunkAt(victim, needed);
  av->top = remainder;
  victim->size = needed | kPrevInUse;
  remainder->size = (size - needed) | kPrevInUse;
  return chunkToMemory(victim);
}

void freeChunk(BlockAllocator* av, BlockChunk* chunk);

void* growBlockHeap(BlockAllocator* av, BlockWord needed) {
  if (haveFastChunks(av)) {
    consolidateFastChunks(av);
    // needed - kAlignMask maps back to the same chunk size.
    return blockMalloc(av, needed - kAlignMask);
  }
  BlockChunk* oldTop = av->top;
  const BlockWord oldSize = chunkSize(oldTop);
  uint8_t* const oldEnd = reinterpret_cast<uint8_t*>(oldTop) + oldSize;

  BlockWord size = needed + kMinChunk;
  if (av->contiguous & 1) size -= oldSize;
  if (static_cast<intptr_t>(size) <= 0) return nullptr;
  uint8_t* start = takeRegionMemory(&av->region, size);
  if (start == kNoRegionMemory) return nullptr;
  av->systemBytes += size;

  if (start == oldEnd && oldSize != 0) {
    oldTop->size = (size + oldSize) | kPrevInUse;
  } else {
    // The new memory does not follow the old top, so the heap is not
    // contiguous any more; asking the region for the old top's size again
    // would only take another, unrelated growth chunk.
    if (oldSize != 0) av->contiguous &= ~BlockWord{1};
    uint8_t* end = start + size;
    GrowthChunk* newest = av->region.growthChunks;
    while (newest != nullptr && newest->next != nullptr) newest = newest->next;
    if (newest != nullptr && start > reinterpret_cast<uint8_t*>(newest) && start < newest->end) {
      // A growth chunk is used up to its end; the bytes beyond the request
      // count as system bytes too, so that used = system - free stays exact.
      av->systemBytes += static_cast<BlockWord>(newest->end - end);
      end = newest->end;
    }
    uint8_t* aligned = start;
    BlockWord misalign = reinterpret_cast<uintptr_t>(start + 2 * kWord) & kAlignMask;
    if (misalign != 0) aligned += kAlign - misalign;
    BlockChunk* top = reinterpret_cast<BlockChunk*>(aligned);
    top->size = (static_cast<BlockWord>(end - aligned) & ~kAlignMask) | kPrevInUse;
    av->top = top;
    if (oldSize != 0) {
      // Close the old top with two fence words so that nothing merges across
      // the gap, and free what is left of it.
      BlockWord keptSize = (oldSize - 3 * kWord) & ~kAlignMask;
      oldTop->size = keptSize | kPrevInUse;
      chunkAt(oldTop, keptSize)->size = kWord | kPrevInUse;
      chunkAt(oldTop, keptSize + kWord)->size = kWord | kPrevInUse;
      if (keptSize >= kMinChunk) freeChunk(av, oldTop);
    }
  }
  if (av->systemBytes > av->maxTotalBytes) av->maxTotalBytes = av->systemBytes;
  return takeFromTop(av, needed);
}

// Joins a free chunk just below `chunk` into it: takes it off its bin, adds
// its length to `size` and returns where the joined chunk starts (`chunk`
// itself when the one below is in use).
BlockChunk* joinFreePrevious(BlockChunk* chunk, BlockWord& size) {
  if (previousInUse(chunk)) return chunk;
  BlockWord previousSize = chunk->prevSize;
  size += previousSize;
  BlockChunk* previous = chunkBefore(chunk, previousSize);
  unlinkChunk(previous);
  return previous;
}

// Merges a chunk too large for the fast bins with its free neighbours into
// the front of the unsorted bin, or into the top. `head` is the chunk's size
// word as read by the caller.
[[gnu::always_inline]] inline void freeIntoBins(BlockAllocator* av, BlockChunk* chunk, BlockWord head) {
  BlockWord size = head & ~kSizeBits;
  BlockChunk* next = chunkAt(chunk, size);
  // Unlinking the chunk below writes only link words, never this size word.
  const BlockWord nextHead = next->size;
  const BlockWord nextSize = nextHead & ~kSizeBits;
  if (!(head & kPrevInUse)) {
    const BlockWord previousSize = chunk->prevSize;
    size += previousSize;
    chunk = chunkBefore(chunk, previousSize);
    unlinkChunk(chunk);
  }
  if (next != av->top) {
    if (!inUseAt(next, nextSize)) {
      unlinkChunk(next);
      size += nextSize;
    } else {
      next->size = nextHead & ~kPrevInUse;
    }
    placeUnsorted(av, chunk, size);
  } else {
    size += nextSize;
    chunk->size = size | kPrevInUse;
    av->top = chunk;
  }
  if (size >= kConsolidationThreshold && haveFastChunks(av)) consolidateFastChunks(av);
}

// `head` is the chunk's size word, already read by the caller.
[[gnu::always_inline]] inline void freeChunk(BlockAllocator* av, BlockChunk* chunk, BlockWord head) {
  const BlockWord size = head & ~kSizeBits;
  const BlockWord state = av->largestFastSize;
  if (size <= maxFastOf(state)) {
    av->largestFastSize = state | kAnyFreed | kHaveFastChunks;
    BlockChunk*& first = av->fastBins[fastBinIndex(size)];
    chunk->next = first;
    first = chunk;
    return;
  }
  av->largestFastSize = state | kAnyFreed;
  freeIntoBins(av, chunk, head);
}

void freeChunk(BlockAllocator* av, BlockChunk* chunk) { freeChunk(av, chunk, chunk->size); }

// Cuts an in-use chunk of `size` bytes to `needed` and frees the rest when
// it makes a chunk; a smaller rest stays in the chunk. `nextMarked`: the
// chunk after `size` bytes already has its previous-in-use bit.
void* trimInUse(BlockAllocator* av, BlockChunk* chunk, BlockWord size, BlockWord needed, bool nextMarked) {
  const BlockWord remainderSize = size - needed;
  if (remainderSize < kMinChunk) {
    setHeadSize(chunk, size);
    if (!nextMarked) setInUseAt(chunk, size);
  } else {
    setHeadSize(chunk, needed);
    BlockChunk* remainder = chunkAt(chunk, needed);
    remainder->size = remainderSize | kPrevInUse;
    if (!nextMarked) setInUseAt(remainder, remainderSize);
    freeChunk(av, remainder, remainderSize | kPrevInUse);
  }
  return chunkToMemory(chunk);
}

}  // namespace

uint8_t* takeRegionMemory(BlockRegion* region, BlockWord bytes) {
  if (bytes == 0 && region->growthChunks != nullptr) return region->newestGrowthEnd;
  if (region->size - region->handedOut >= bytes) {
    uint8_t* memory = region->base + region->handedOut;
    region->handedOut += bytes;
    return memory;
  }
  if (!region->mayGrow) return kNoRegionMemory;
  BlockWord chunkBytes = bytes < kSmallGrowth ? kSmallGrowth + kGrowthOverhead : bytes + kGrowthOverhead;
  if (chunkBytes < bytes || chunkBytes > 0xFFFFFFFFu) return kNoRegionMemory;
  uint8_t* block = static_cast<uint8_t*>(k7rMallocOS(static_cast<uint32_t>(chunkBytes), true));
  if (block == nullptr) {
    region->newestGrowthEnd = nullptr;
    return kNoRegionMemory;
  }
  GrowthChunk* chunk = reinterpret_cast<GrowthChunk*>(block);
  chunk->next = nullptr;
  chunk->end = block + chunkBytes;
  GrowthChunk** link = &region->growthChunks;
  while (*link != nullptr) link = &(*link)->next;
  *link = chunk;
  region->newestGrowthEnd = chunk->end;
  uintptr_t usable = (reinterpret_cast<uintptr_t>(block) + sizeof(GrowthChunk) + kAlignMask) & ~uintptr_t{kAlignMask};
  return reinterpret_cast<uint8_t*>(usable);
}

namespace {

// Everything a request needs beyond a fast-bin chunk or an exact small-bin
// chunk: out of line, so that those two, the most common small requests,
// run without a stack frame.
[[gnu::noinline]] void* mallocFromBins(BlockAllocator* av, const BlockWord needed) {
  if (!(av->largestFastSize & kAnyFreed)) {
    // Nothing was ever freed: every request is cut from the top.
    if (av->largestFastSize == 0) consolidateFastChunks(av);
    if (void* memory = takeFromTop(av, needed)) return memory;
    return growBlockHeap(av, needed);
  }

  // The caller found the fast bin and the exact small bin empty.
  int index;
  if (inSmallRange(needed)) {
    index = smallBinIndex(needed);
  } else {
    index = largeBinIndex(needed);
    if (haveFastChunks(av)) consolidateFastChunks(av);
  }

  BlockChunk* unsorted = unsortedBin(av);
  for (BlockChunk* victim; (victim = unsorted->previous) != unsorted;) {
    BlockChunk* before = victim->previous;
    BlockWord size = chunkSize(victim);
    if (inSmallRange(needed) && before == unsorted && victim == av->lastRemainder && size > needed + kMinChunk) {
      return splitToUnsorted(av, victim, size, needed, true);
    }
    unsorted->previous = before;
    before->next = unsorted;
    if (size == needed) {
      setInUseAt(victim, size);
      return chunkToMemory(victim);
    }
    int victimIndex = binIndexFor(size);
    BlockChunk* back = bin(av, victimIndex);
    BlockChunk* forward = back->next;
    if (!inSmallRange(size) && forward != back) {
      forward = largeBinSuccessor(back, size);
      back = forward->previous;
    }
    markBin(av, victimIndex);
    victim->previous = back;
    victim->next = forward;
    forward->previous = victim;
    back->next = victim;
  }

  if (!inSmallRange(needed)) {
    BlockChunk* header = bin(av, index);
    if (BlockChunk* victim = largeBinBestFit(header, needed)) {
      unlinkChunk(victim);
      return splitToUnsorted(av, victim, chunkSize(victim), needed, false);
    }
  }

  // Best fit from the next marked bin above; empty bins found on the way lose
  // their bit.
  for (int next = index + 1; next < kBlockBinCount;) {
    uint32_t block = static_cast<uint32_t>(next) >> 5;
    uint32_t map = av->binMap[block] >> (next & 31);
    if (map == 0) {
      next = static_cast<int>((block + 1) << 5);
      continue;
    }
    next += __builtin_ctz(map);
    BlockChunk* header = bin(av, next);
    BlockChunk* victim = header->previous;
    if (victim == header) {
      av->binMap[block] &= ~(1u << (next & 31));
      ++next;
      continue;
    }
    unlinkChunk(victim);
    return splitToUnsorted(av, victim, chunkSize(victim), needed, inSmallRange(needed));
  }

  if (void* memory = takeFromTop(av, needed)) return memory;
  return growBlockHeap(av, needed);
}

}  // namespace

void* blockMalloc(BlockAllocator* av, BlockWord bytes) {
  if (bytes >= kRequestLimit) return nullptr;
  const BlockWord needed = requestToSize(bytes);
  const BlockWord state = av->largestFastSize;
  if (state & kAnyFreed) {
    if (needed <= maxFastOf(state)) {
      BlockChunk*& head = av->fastBins[fastBinIndex(needed)];
      if (BlockChunk* victim = head) {
        head = victim->next;
        return chunkToMemory(victim);
      }
    }
    if (inSmallRange(needed)) {
      BlockChunk* header = bin(av, smallBinIndex(needed));
      BlockChunk* victim = header->previous;
      if (victim != header) {
        BlockChunk* before = victim->previous;
        header->previous = before;
        before->next = header;
        setInUseAt(victim, needed);
        return chunkToMemory(victim);
      }
    }
  }
  return mallocFromBins(av, needed);
}

void blockFree(BlockAllocator* av, void* pointer) {
  if (pointer == nullptr) return;
  BlockChunk* chunk = memoryToChunk(pointer);
  const BlockWord head = chunk->size;
  if (head & kMapped) return;
  freeChunk(av, chunk, head);
}

void* blockRealloc(BlockAllocator* av, void* pointer, BlockWord bytes) {
  if (pointer == nullptr) return blockMalloc(av, bytes);
  if (bytes >= kRequestLimit) return nullptr;
  BlockChunk* oldChunk = memoryToChunk(pointer);
  if (oldChunk->size & kMapped) return nullptr;
  const BlockWord needed = requestToSize(bytes);
  const BlockWord oldSize = chunkSize(oldChunk);
  // The chunk after an in-use chunk has its previous-in-use bit set already.
  if (oldSize >= needed) return trimInUse(av, oldChunk, oldSize, needed, true);

  BlockChunk* next = chunkAt(oldChunk, oldSize);
  const BlockWord nextSize = chunkSize(next);
  if (next == av->top) {
    if (oldSize + nextSize >= needed + kMinChunk) {
      setHeadSize(oldChunk, needed);
      av->top = chunkAt(oldChunk, needed);
      av->top->size = (oldSize + nextSize - needed) | kPrevInUse;
      return pointer;
    }
  } else if (!inUseAt(next, nextSize) && oldSize + nextSize >= needed) {
    // The chunk after the absorbed free one has its bit clear.
    unlinkChunk(next);
    return trimInUse(av, oldChunk, oldSize + nextSize, needed, false);
  }
  void* memory = blockMalloc(av, needed - kAlignMask);
  if (memory == nullptr) return nullptr;
  BlockChunk* fresh = memoryToChunk(memory);
  // Consolidation inside blockMalloc may have merged the free chunks around
  // the old one, so its size word and neighbours are read again from here on.
  if (fresh == next) return trimInUse(av, oldChunk, oldSize + chunkSize(fresh), needed, true);
  std::memcpy(memory, pointer, oldSize - kWord);
  freeChunk(av, oldChunk);
  return memory;
}

void consolidateFastChunks(BlockAllocator* av) {
  if (av->largestFastSize == 0) {
    initialiseAllocator(av);
    return;
  }
  av->largestFastSize &= ~kHaveFastChunks;
  const int lastFastBin = fastBinIndex(maxFast(av));
  for (int i = 0; i <= lastFastBin; ++i) {
    BlockChunk* chunk = av->fastBins[i];
    av->fastBins[i] = nullptr;
    while (chunk != nullptr) {
      BlockChunk* following = chunk->next;
      BlockWord size = chunkSize(chunk);
      BlockChunk* next = chunkAt(chunk, size);
      BlockWord nextSize = chunkSize(next);
      chunk = joinFreePrevious(chunk, size);
      if (next != av->top) {
        bool nextInUse = inUseAt(next, nextSize);
        next->size = nextSize;  // clears its previous-in-use bit
        if (!nextInUse) {
          size += nextSize;
          unlinkChunk(next);
        }
        placeUnsorted(av, chunk, size);
      } else {
        size += nextSize;
        chunk->size = size | kPrevInUse;
        av->top = chunk;
      }
      chunk = following;
    }
  }
}

void getBlockHeapStats(BlockHeapStats* stats, BlockAllocator* av) {
  if (av->top == nullptr || av->largestFastSize == 0) consolidateFastChunks(av);
  const BlockWord topSize = chunkSize(av->top);
  BlockWord freeBytes = topSize;
  BlockWord freeChunks = 1;
  intptr_t largest = static_cast<intptr_t>(topSize) - static_cast<intptr_t>(kMinChunk);
  BlockWord fastChunks = 0;
  BlockWord fastBytes = 0;
  for (BlockChunk* fast : av->fastBins) {
    for (; fast != nullptr; fast = fast->next) {
      ++fastChunks;
      fastBytes += chunkSize(fast);
      if (static_cast<intptr_t>(chunkSize(fast)) > largest) largest = static_cast<intptr_t>(chunkSize(fast));
    }
  }
  for (int i = 1; i < kBlockBinCount; ++i) {
    BlockChunk* header = bin(av, i);
    for (BlockChunk* chunk = header->previous; chunk != header; chunk = chunk->previous) {
      ++freeChunks;
      freeBytes += chunkSize(chunk);
      if (static_cast<intptr_t>(chunkSize(chunk)) > largest) largest = static_cast<intptr_t>(chunkSize(chunk));
    }
  }
  stats->systemBytes = av->systemBytes;
  stats->freeChunks = freeChunks;
  stats->fastChunks = fastChunks;
  stats->unused0 = 0;
  stats->unused1 = 0;
  stats->maxTotalBytes = av->maxTotalBytes;
  stats->fastBytes = fastBytes;
  stats->freeBytes = freeBytes + fastBytes;
  stats->usedBytes = av->systemBytes - stats->freeBytes;
  stats->topSize = topSize;
  stats->largestFreeBlock = largest > static_cast<intptr_t>(kWord) ? static_cast<BlockWord>(largest) - kWord : 0;
  const BlockWord overhead = (av->largestFastSize & kAnyFreed) ? kMinChunk + kWord : kMinChunk;
  stats->topSpare = topSize > overhead ? topSize - overhead : 0;
}

void markNonContiguous(BlockAllocator* allocator) { allocator->contiguous &= ~BlockWord{1}; }

BlockWord blockChunkSize(const void* pointer) { return chunkSize(memoryToChunk(pointer)); }

}  // namespace k7r
