// Decompressing input streams: stored, zlib, gzip and LZMA (the LZMA SDK's
// stand-alone format with its 13-byte header), detected from the first
// bytes. At most four streams are open at a time, behind handles 1..4. Each
// stream pulls its compressed bytes through a read function.
//
// No lock of its own: the slots are shared by every thread and the runtime
// calls these with the API lock held; only one decompressBuffer runs at a
// time (its source lives in the subsystem's state).
#pragma once

#include <cstdint>

namespace k7r {

enum CompressionFormat : int32_t {
  kCompressionAny = 0,  // only as a request
  kCompressionStored = 1,
  kCompressionZlib = 2,
  kCompressionGzip = 3,
  kCompressionLzma = 4,
};

constexpr int32_t kDecompressionStreamCount = 4;

// What a read function is asked for: it stores up to count bytes at
// destination and returns how many it stored (a negative result counts as
// none; fewer than asked ends the input for good).
struct StreamReadRequest {
  void* destination;
  uint32_t count;
};
using StreamReadFunction = int32_t (*)(StreamReadRequest* request, void* userData);

// Started and stopped as the Compression subsystem (bit 0x200000).
int initCompression();
void terminateCompression();

// Handle 1..4, or 0 (error index 21 holds the reason).
int32_t openDecompressionStream(int32_t format, StreamReadFunction read, void* userData);
// length: in, the bytes wanted; out, the bytes delivered.
int32_t readDecompressionStream(int32_t handle, void* destination, uint32_t* length);
int32_t closeDecompressionStream(int32_t handle);
// Decodes a whole buffer. With *output set, into that buffer of *outputLength
// bytes (the rest is dropped); else into a buffer it allocates and hands
// over: from the game heaps (freeMemory) while the Memory subsystem runs,
// else OS memory (freeOSMemory).
int32_t decompressBuffer(const void* source, uint32_t sourceLength, void** output, uint32_t* outputLength,
                         int32_t format);

}  // namespace k7r
