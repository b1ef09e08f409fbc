// Boundary-tag heap allocator over one region handed to it by its owner: a
// game heap (fixed size, never grows) or the runtime's loader heap (grows by
// chunks from the operating system). Small chunks go to fast bins that stay
// unmerged, freed chunks pass through an unsorted bin, 96 size-segregated
// bins with a bin map keep the rest (large bins sorted for best fit), and a
// top chunk borders the end of the memory obtained so far. Memory is never
// given back to the operating system.
//
// Sizes are in machine words: on the TV (32-bit) a chunk has 4-byte size
// words and 8-byte alignment, so a request of n bytes takes a chunk of
// max(16, (n + 11) & ~7) bytes; a 64-bit build doubles the word and the
// alignment.
//
// No locking inside: every allocator is used under its owner's lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace k7r {

using BlockWord = uintptr_t;

// A chunk as its words lie in memory. prevSize is valid only while the chunk
// before is free; size carries bit 0 (previous chunk in use) and bit 1
// (mapped, never set here). The links exist only in free chunks.
struct BlockChunk {
  BlockWord prevSize;
  BlockWord size;
  BlockChunk* next;
  BlockChunk* previous;
};

// A block from the operating system that extends a growable heap; its usable
// memory starts after this header, aligned.
struct GrowthChunk {
  GrowthChunk* next;
  uint8_t* end;  // last byte + 1
};

// The owner's description of the memory the allocator may take.
struct BlockRegion {
  uint8_t* base;  // aligned to 2 words
  BlockWord handedOut;
  BlockWord size;
  uint8_t mayGrow;
  GrowthChunk* growthChunks;  // in allocation order
  uint8_t* newestGrowthEnd;
};

constexpr int kBlockFastBinCount = 10;
constexpr int kBlockBinCount = 96;

// Starts zeroed inside its owner's storage and is initialised by its first
// allocation; there is no destroy (the owner frees the storage and the growth
// chunks).
struct BlockAllocator {
  // The largest fast-bin chunk size once initialised (0: not initialised),
  // with bit 0 set once a chunk has been freed and bit 1 while the fast bins
  // hold chunks.
  BlockWord largestFastSize;
  BlockChunk* fastBins[kBlockFastBinCount];
  BlockChunk* top;
  BlockChunk* lastRemainder;
  // Pseudo-chunk headers of the bin lists; bin 1 is the unsorted bin, whose
  // header is also the initial top (size 0).
  BlockChunk bins[kBlockBinCount];
  uint32_t binMap[3];
  BlockWord contiguous;  // bit 0: new memory is expected right after the old
  BlockWord systemBytes;
  BlockWord maxTotalBytes;
  BlockRegion region;
};

// Twelve words of heap statistics; the largest free block is exact only after
// consolidateFastChunks.
struct BlockHeapStats {
  BlockWord systemBytes;
  BlockWord freeChunks;  // in the bins, plus one for the top
  BlockWord fastChunks;
  BlockWord unused0;
  BlockWord unused1;
  BlockWord maxTotalBytes;
  BlockWord fastBytes;
  BlockWord usedBytes;
  BlockWord freeBytes;  // top + fast bins + bins
  BlockWord topSize;
  BlockWord largestFreeBlock;
  BlockWord topSpare;  // top size less the chunk overhead
};

void* blockMalloc(BlockAllocator* allocator, BlockWord bytes);
void blockFree(BlockAllocator* allocator, void* pointer);
// Null on failure; the old block stays valid then.
void* blockRealloc(BlockAllocator* allocator, void* pointer, BlockWord bytes);
// Merges the fast-bin chunks; also initialises an uninitialised allocator.
void consolidateFastChunks(BlockAllocator* allocator);
void getBlockHeapStats(BlockHeapStats* stats, BlockAllocator* allocator);
void markNonContiguous(BlockAllocator* allocator);
// Size of the chunk that holds the pointer, its header included.
BlockWord blockChunkSize(const void* pointer);

// The allocator's only source of memory: bytes from the region, else (growable
// heaps) a new growth chunk; bytes 0 on a heap with growth chunks gives the end
// of the newest one. Returns -1 cast to a pointer on failure.
uint8_t* takeRegionMemory(BlockRegion* region, BlockWord bytes);
uint8_t* const kNoRegionMemory = reinterpret_cast<uint8_t*>(~uintptr_t{0});

}  // namespace k7r
