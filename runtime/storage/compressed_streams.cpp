#include "runtime/storage/compressed_streams.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" {
#include "LzmaDec.h"
}

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/gzip_header.h"

namespace k7r {

uint32_t gzipHeaderLength(const uint8_t* bytes, uint32_t count) {
  if (count < 10 || bytes[0] != 0x1F || bytes[1] != 0x8B || bytes[2] != 8 || (bytes[3] & 0xE0) != 0) return 0;
  const uint8_t flags = bytes[3];
  uint32_t at = 10;
  if ((flags & 0x04) != 0) {
    if (count - at < 2) return 0;
    const uint32_t extra = static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8;
    at += 2;
    if (count - at < extra) return 0;
    at += extra;
  }
  for (uint8_t bit : {uint8_t{0x08}, uint8_t{0x10}}) {
    if ((flags & bit) == 0) continue;
    const void* end = std::memchr(bytes + at, 0, count - at);
    if (end == nullptr) return 0;
    at = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - bytes) + 1;
  }
  if ((flags & 0x02) != 0) {
    if (count - at < 2) return 0;
    at += 2;
  }
  return at;
}

namespace {

constexpr uint32_t kZlibInputSize = 2048;
constexpr uint32_t kLzmaInputSize = 1024;
constexpr uint32_t kLzmaHeaderSize = 13;
constexpr uint32_t kLzmaLargestDictionary = 0x900000;
constexpr uint32_t kLzmaSmallestDictionary = 4096;  // the decoder's own minimum

struct DecompressionStream {
  z_stream zlib;
  int32_t lastError;  // 0, or the code the stream failed with for good
  uint8_t* zlibInput;
  StreamReadFunction read;
  void* userData;
  uint8_t gzipHeaderPending;
  uint8_t zlibStarted;
  int32_t format;
  uint8_t endOfInput;  // the read function is not called again
  uint8_t callDirect;  // 0: the read function is game code
  // Bytes read while detecting the format, handed to the decoder first.
  uint8_t heldBack[kLzmaHeaderSize];
  uint32_t heldBackPosition;
  uint32_t heldBackCount;
  uint8_t lzmaReady;
  CLzmaDec* lzma;
  uint8_t* lzmaInput;
  uint32_t lzmaInputPosition;
  uint32_t lzmaInputAvailable;
  uint8_t lzmaFinished;
  uint8_t lzmaGameHeap;       // set up while a game ran: its memory is the game heap's
  uint32_t lzmaDeclaredSize;  // the header's uncompressed size (low half)
};

struct CompressionState {
  // Source of the running decompressBuffer call.
  uint32_t sourceRemaining;
  const uint8_t* sourceCursor;
  uint8_t inUse[kDecompressionStreamCount];
  DecompressionStream streams[kDecompressionStreamCount];
  int32_t nextSlot;
};

CompressionState compression;

void compressionError(int32_t code, int32_t severity) { setSubsystemError(kErrorIndexCompression, code, severity); }

bool insideInternalUse() {
  ThreadState* thread = getThreadState();
  return thread != nullptr && thread->internalUseDepth > 0;
}

uint32_t littleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Memory of the LZMA decoder: the game heap while a game runs (so a game's
// decoder counts against its heap), OS memory otherwise.
void* lzmaAllocate(bool gameHeap, size_t size) {
  if (size > INT32_MAX) return nullptr;
  if (gameHeap) return allocateMemory(static_cast<int32_t>(size));
  return k7rMallocOS(static_cast<uint32_t>(size), false);
}

void* lzmaReallocate(bool gameHeap, void* block, uint32_t size) {
  if (size > INT32_MAX) return nullptr;
  if (gameHeap) return reallocateMemory(block, static_cast<int32_t>(size));
  return k7rReallocOS(block, size, false);
}

void lzmaFree(bool gameHeap, void* block) {
  if (block == nullptr) return;
  if (gameHeap) {
    freeMemory(block);
  } else {
    freeOSMemory(block);
  }
}

void* lzmaAllocGame(void*, size_t size) { return lzmaAllocate(true, size); }
void lzmaFreeGame(void*, void* block) { lzmaFree(true, block); }
void* lzmaAllocOS(void*, size_t size) { return lzmaAllocate(false, size); }
void lzmaFreeOS(void*, void* block) { lzmaFree(false, block); }
ISzAlloc lzmaGameAllocator = {lzmaAllocGame, lzmaFreeGame};
ISzAlloc lzmaOSAllocator = {lzmaAllocOS, lzmaFreeOS};

ISzAlloc* lzmaAllocatorOf(bool gameHeap) { return gameHeap ? &lzmaGameAllocator : &lzmaOSAllocator; }

// The buffer decompressBuffer hands over: from the game heaps while the
// Memory subsystem runs (games free it with freeMemory), else OS memory.
void* reallocateOutput(void* block, uint32_t size) {
  if (size > INT32_MAX) return nullptr;
  if (isSubsystemInitialised(kSubsystemMemory)) return reallocateMemory(block, static_cast<int32_t>(size));
  return k7rReallocOS(block, size, false);
}

void freeOutput(void* block) {
  if (isSubsystemInitialised(kSubsystemMemory)) {
    freeMemory(block);
  } else {
    freeOSMemory(block);
  }
}

DecompressionStream* streamOf(int32_t handle) {
  if (handle < 1 || handle > kDecompressionStreamCount || compression.inUse[handle - 1] == 0) return nullptr;
  return &compression.streams[handle - 1];
}

int32_t allocateSlot(StreamReadFunction read, void* userData) {
  for (int32_t k = 0; k < kDecompressionStreamCount; ++k) {
    const int32_t slot =
        static_cast<int32_t>((static_cast<uint32_t>(compression.nextSlot) + k) % kDecompressionStreamCount);
    if (compression.inUse[slot] != 0) continue;
    compression.nextSlot += 1;
    compression.inUse[slot] = 1;
    DecompressionStream& stream = compression.streams[slot];
    std::memset(&stream, 0, sizeof stream);
    stream.read = read;
    stream.userData = userData;
    stream.callDirect = !isGameRunning() || insideInternalUse() ? 1 : 0;
    return slot + 1;
  }
  return 0;
}

void releaseSlot(int32_t handle) {
  compression.inUse[handle - 1] = 0;
  std::memset(&compression.streams[handle - 1], 0, sizeof(DecompressionStream));
}

uint32_t callReadFunction(DecompressionStream& stream, uint8_t* destination, uint32_t count) {
  StreamReadRequest request{destination, count};
  int32_t got;
  if (stream.callDirect != 0) {
    got = stream.read(&request, stream.userData);
  } else {
    got = hostServices().callGameFunction(reinterpret_cast<void*>(stream.read), reinterpret_cast<uintptr_t>(&request),
                                          reinterpret_cast<uintptr_t>(stream.userData));
  }
  if (got < 0) got = 0;
  // A read function that claims more than it was asked for is held to the
  // request: the bytes beyond it are not ours to hand on.
  if (static_cast<uint32_t>(got) > count) got = static_cast<int32_t>(count);
  return static_cast<uint32_t>(got);
}

// Held-back bytes (when takeHeldBack) and then the read function. Bytes held
// back are handed out even after the input has ended: they were read
// before, and a short stream would otherwise lose them.
uint32_t readStreamInput(DecompressionStream& stream, uint8_t* destination, uint32_t count, bool takeHeldBack) {
  uint32_t taken = 0;
  if (takeHeldBack && stream.heldBackCount > 0) {
    taken = stream.heldBackCount < count ? stream.heldBackCount : count;
    std::memcpy(destination, stream.heldBack + stream.heldBackPosition, taken);
    stream.heldBackPosition += taken;
    stream.heldBackCount -= taken;
    if (taken == count) return taken;
  }
  if (stream.endOfInput != 0) return taken;
  const uint32_t wanted = count - taken;
  const uint32_t got = callReadFunction(stream, destination + taken, wanted);
  if (got < wanted) stream.endOfInput = 1;
  return taken + got;
}

int32_t detectStreamFormat(DecompressionStream& stream) {
  uint8_t* header = stream.heldBack;
  stream.heldBackCount = readStreamInput(stream, header, 2, false);
  if (stream.heldBackCount < 2) return kCompressionStored;
  if (header[0] == 0x1F && header[1] == 0x8B) return kCompressionGzip;
  const uint32_t word = static_cast<uint32_t>(header[0]) << 8 | header[1];
  if ((header[0] & 0x0F) == 8 && (header[0] >> 4) <= 7 && word % 31 == 0 && (header[1] & 0x20) == 0) {
    return kCompressionZlib;
  }
  stream.heldBackCount += readStreamInput(stream, header + 2, kLzmaHeaderSize - 2, false);
  if (stream.heldBackCount < kLzmaHeaderSize) return kCompressionStored;
  const uint32_t dictionary = littleEndian32(header + 1);
  if (header[0] <= 225 && dictionary <= kLzmaLargestDictionary && header[9] == 0 && header[10] == 0 &&
      header[11] == 0 && header[12] == 0) {
    return kCompressionLzma;
  }
  return kCompressionStored;
}

int32_t startZlibDecoder(DecompressionStream& stream, int32_t format) {
  stream.zlibInput = static_cast<uint8_t*>(k7rMallocOS(kZlibInputSize, false));
  if (stream.zlibInput == nullptr) {
    compressionError(8, 2);
    return 1;
  }
  // The record size and version are this build's own: zlib checks them
  // against the library it was built as.
  int result;
  if (format == kCompressionZlib) {
    result = inflateInit_(&stream.zlib, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
  } else {
    stream.gzipHeaderPending = 1;
    result = inflateInit2_(&stream.zlib, -15, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
  }
  if (result != Z_OK) {
    compressionError(6, 1);
    freeOSMemory(stream.zlibInput);
    stream.zlibInput = nullptr;
    return 1;
  }
  stream.zlibStarted = 1;
  return 0;
}

void endLzmaDecoder(DecompressionStream& stream) {
  const bool gameHeap = stream.lzmaGameHeap != 0;
  // A decoder set up on a game heap that is gone now has nothing left to free.
  if (gameHeap && !isGameRunning()) return;
  if (stream.lzma != nullptr) {
    LzmaDec_Free(stream.lzma, lzmaAllocatorOf(gameHeap));
    lzmaFree(gameHeap, stream.lzma);
  }
  lzmaFree(gameHeap, stream.lzmaInput);
  stream.lzma = nullptr;
  stream.lzmaInput = nullptr;
  stream.lzmaReady = 0;
}

// The decoder's window grows with the output instead of being taken whole at
// the open: the header's dictionary and uncompressed size are only claims,
// and thirteen bytes claiming 9 MB (or game code that happens to look like a
// header) must not take 9 MB before a byte is decoded. Until the window has
// reached the whole dictionary it is never wrapped, so every byte produced
// so far is in it and the decoder's own check (no match reaches back past the
// first byte produced) keeps every match inside it.
//
// The window doubles up to the declared size, or up to the dictionary once
// the output has run past that size (the size does not bound the output);
// once doubling would reach a quarter of that goal it goes straight to it.
// So valid data takes no more than its size (or its dictionary, if smaller),
// the window stays within eight times the output (or 4 KB), and the window
// a step copies from is at most half the new one (but for the first step
// and the one past the declared size).
uint32_t nextLzmaWindow(const CLzmaDec& decoder, uint32_t declaredSize) {
  const uint32_t window = static_cast<uint32_t>(decoder.dicBufSize);
  const uint32_t dictionary = decoder.prop.dicSize;
  // A byte beyond the declared size: the end marker after the last byte
  // decodes without growing the window.
  uint32_t goal = dictionary;
  if (declaredSize >= window && declaredSize < dictionary) goal = declaredSize + 1;
  if (window * 2 >= goal / 4) return goal;
  return window * 2;
}

// The decode-to-buffer loop of the decoder's own, over a window of ours that
// grows before it first wraps. SZ_ERROR_MEM when the window cannot grow.
SRes decodeLzmaToBuffer(DecompressionStream& stream, uint8_t* destination, SizeT* destinationLength,
                        const uint8_t* source, SizeT* sourceLength, ELzmaStatus* status) {
  CLzmaDec& decoder = *stream.lzma;
  SizeT outputLeft = *destinationLength;
  SizeT inputLeft = *sourceLength;
  *destinationLength = 0;
  *sourceLength = 0;
  for (;;) {
    if (decoder.dicPos == decoder.dicBufSize) {
      if (decoder.dicBufSize < decoder.prop.dicSize) {
        const uint32_t grown = nextLzmaWindow(decoder, stream.lzmaDeclaredSize);
        auto* window = static_cast<uint8_t*>(lzmaReallocate(stream.lzmaGameHeap != 0, decoder.dic, grown));
        if (window == nullptr) return SZ_ERROR_MEM;
        decoder.dic = window;
        decoder.dicBufSize = grown;
      } else {
        decoder.dicPos = 0;
      }
    }
    const SizeT start = decoder.dicPos;
    const SizeT limit = outputLeft < decoder.dicBufSize - start ? start + outputLeft : decoder.dicBufSize;
    SizeT consumed = inputLeft;
    const SRes result = LzmaDec_DecodeToDic(&decoder, limit, source, &consumed, LZMA_FINISH_ANY, status);
    source += consumed;
    inputLeft -= consumed;
    *sourceLength += consumed;
    const SizeT produced = decoder.dicPos - start;
    std::memcpy(destination, decoder.dic + start, produced);
    destination += produced;
    outputLeft -= produced;
    *destinationLength += produced;
    if (result != SZ_OK) return result;
    if (produced == 0 || outputLeft == 0) return SZ_OK;
  }
}

int32_t startLzmaDecoder(DecompressionStream& stream) {
  const bool gameHeap = isGameRunning();
  stream.lzmaGameHeap = gameHeap ? 1 : 0;
  uint8_t header[kLzmaHeaderSize];
  if (readStreamInput(stream, header, kLzmaHeaderSize, true) < kLzmaHeaderSize) {
    compressionError(1000, 1);
    return 1;
  }
  stream.lzma = static_cast<CLzmaDec*>(lzmaAllocate(gameHeap, sizeof(CLzmaDec)));
  if (stream.lzma == nullptr) {
    compressionError(8, 1);
    return 1;
  }
  LzmaDec_Construct(stream.lzma);
  const SRes result = LzmaDec_AllocateProbs(stream.lzma, header, LZMA_PROPS_SIZE, lzmaAllocatorOf(gameHeap));
  if (result != SZ_OK) {
    compressionError(result == SZ_ERROR_MEM ? 8 : 1000, 1);
    endLzmaDecoder(stream);
    return 1;
  }
  // The first window; it grows as the output fills it (nextLzmaWindow).
  stream.lzmaDeclaredSize = littleEndian32(header + 5);
  stream.lzma->dic = static_cast<uint8_t*>(lzmaAllocate(gameHeap, kLzmaSmallestDictionary));
  if (stream.lzma->dic == nullptr) {
    compressionError(8, 1);
    endLzmaDecoder(stream);
    return 1;
  }
  stream.lzma->dicBufSize = kLzmaSmallestDictionary;
  LzmaDec_Init(stream.lzma);
  stream.lzmaInput = static_cast<uint8_t*>(lzmaAllocate(gameHeap, kLzmaInputSize));
  if (stream.lzmaInput == nullptr) {
    compressionError(8, 1);
    endLzmaDecoder(stream);
    return 1;
  }
  stream.lzmaReady = 1;
  return 0;
}

void endStream(DecompressionStream& stream) {
  if (stream.lzmaReady != 0 || stream.lzma != nullptr) {
    endLzmaDecoder(stream);
  }
  if (stream.zlibStarted != 0) inflateEnd(&stream.zlib);
  if (stream.zlibInput != nullptr) freeOSMemory(stream.zlibInput);
  stream.zlibStarted = 0;
  stream.zlibInput = nullptr;
}

// Opens a stream in a free slot over the read function: the handle, or 0
// after recording why.
int32_t openStream(int32_t format, StreamReadFunction read, void* userData) {
  const int32_t handle = allocateSlot(read, userData);
  if (handle == 0) {
    compressionError(2, 2);
    return 0;
  }
  DecompressionStream& stream = compression.streams[handle - 1];
  const int32_t detected = detectStreamFormat(stream);
  if (format != kCompressionAny && format != detected) {
    compressionError(1000, 1);
    releaseSlot(handle);
    return 0;
  }
  int32_t failed = 0;
  switch (detected) {
    case kCompressionLzma:
      stream.format = kCompressionLzma;
      failed = startLzmaDecoder(stream);
      break;
    case kCompressionStored: stream.format = kCompressionStored; break;
    default:
      stream.format = format;
      failed = startZlibDecoder(stream, detected == kCompressionZlib ? kCompressionZlib : kCompressionGzip);
      break;
  }
  if (failed != 0) {
    endStream(stream);
    releaseSlot(handle);
    return 0;
  }
  return handle;
}

void failStream(DecompressionStream& stream, int32_t code, uint32_t* length) {
  stream.lastError = code;
  *length = 0;
  compressionError(code, 1);
}

int32_t readZlibStream(DecompressionStream& stream, uint8_t* destination, uint32_t* length) {
  if (stream.gzipHeaderPending != 0) {
    stream.gzipHeaderPending = 0;
    const uint32_t filled = readStreamInput(stream, stream.zlibInput, kZlibInputSize, true);
    const uint32_t header = gzipHeaderLength(stream.zlibInput, filled);
    if (header == 0) {
      // Not a gzip member after all: decode the same bytes as a zlib stream.
      inflateEnd(&stream.zlib);
      if (inflateInit_(&stream.zlib, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
        stream.zlibStarted = 0;
        failStream(stream, 6, length);
        return 1;
      }
    }
    stream.zlib.next_in = stream.zlibInput + header;
    stream.zlib.avail_in = filled - header;
  }
  stream.zlib.next_out = destination;
  stream.zlib.avail_out = *length;
  int result = Z_OK;
  while (result == Z_OK && stream.zlib.avail_out > 0) {
    result = inflate(&stream.zlib, Z_NO_FLUSH);
    if (result != Z_BUF_ERROR) continue;
    if (stream.endOfInput != 0) {
      failStream(stream, 1002, length);
      return 1;
    }
    stream.zlib.next_in = stream.zlibInput;
    stream.zlib.avail_in = readStreamInput(stream, stream.zlibInput, kZlibInputSize, true);
    result = inflate(&stream.zlib, Z_NO_FLUSH);
  }
  if (result == Z_OK || result == Z_STREAM_END) {
    *length -= stream.zlib.avail_out;
    return 0;
  }
  failStream(stream, result == Z_DATA_ERROR || result == Z_NEED_DICT ? 1000 : result == Z_BUF_ERROR ? 1002 : 6, length);
  return 1;
}

bool lzmaMayHaveFinished(const CLzmaDec& decoder) {
  return decoder.needFlush == 0 && decoder.tempBufSize == 0 && decoder.remainLen == 0 && decoder.code == 0;
}

int32_t readLzmaStream(DecompressionStream& stream, uint8_t* destination, uint32_t* length) {
  if (stream.lzmaFinished != 0) {
    *length = 0;
    return 0;
  }
  const uint32_t wanted = *length;
  uint32_t produced = 0;
  while (produced < wanted) {
    if (stream.lzmaInputAvailable == 0 && stream.endOfInput == 0) {
      stream.lzmaInputPosition = 0;
      stream.lzmaInputAvailable = readStreamInput(stream, stream.lzmaInput, kLzmaInputSize, true);
    }
    SizeT outCount = wanted - produced;
    SizeT inCount = stream.lzmaInputAvailable;
    ELzmaStatus status;
    const SRes result = decodeLzmaToBuffer(stream, destination + produced, &outCount,
                                           stream.lzmaInput + stream.lzmaInputPosition, &inCount, &status);
    if (result != SZ_OK) {
      failStream(stream, result == SZ_ERROR_MEM ? 8 : 1000, length);
      return 1;
    }
    stream.lzmaInputPosition += static_cast<uint32_t>(inCount);
    stream.lzmaInputAvailable -= static_cast<uint32_t>(inCount);
    produced += static_cast<uint32_t>(outCount);
    const bool inputOver = stream.endOfInput != 0 && stream.lzmaInputAvailable == 0;
    // The decoder reports that it may have finished without an end marker
    // only when its output limit falls on the data's last byte; a read asking
    // for more meets the end of the input at the same point, which its own
    // test (nothing pending, the range code at zero) tells from short data.
    // Data without an end marker, as the encoder writes by default, would
    // otherwise fail its last read unless that read ended on its last byte.
    if (status == LZMA_STATUS_FINISHED_WITH_MARK ||
        (inputOver &&
         (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || (outCount == 0 && lzmaMayHaveFinished(*stream.lzma))))) {
      stream.lzmaFinished = 1;
      break;
    }
    // Input is over and the decoder cannot finish on what it has.
    if (inputOver && outCount == 0) {
      failStream(stream, 1002, length);
      return 1;
    }
  }
  *length = produced;
  return 0;
}

int32_t readStream(DecompressionStream& stream, uint8_t* destination, uint32_t* length) {
  if (stream.lastError != 0) {
    compressionError(stream.lastError, 1);
    *length = 0;
    return 1;
  }
  switch (stream.format) {
    case kCompressionStored: {
      const uint32_t got = readStreamInput(stream, destination, *length, true);
      if (got == 0) {
        failStream(stream, 1002, length);
        return 1;
      }
      *length = got;
      return 0;
    }
    case kCompressionLzma: return readLzmaStream(stream, destination, length);
    default: return readZlibStream(stream, destination, length);
  }
}

int32_t readMemorySource(StreamReadRequest* request, void*) {
  const uint32_t count = request->count < compression.sourceRemaining ? request->count : compression.sourceRemaining;
  std::memcpy(request->destination, compression.sourceCursor, count);
  compression.sourceCursor += count;
  compression.sourceRemaining -= count;
  return static_cast<int32_t>(count);
}

}  // namespace

int initCompression() {
  claimStateBlock(kStateBlockCompression, &compression, sizeof compression);
  return 0;
}

void terminateCompression() {
  for (int32_t handle = 1; handle <= kDecompressionStreamCount; ++handle) {
    if (compression.inUse[handle - 1] != 0) closeDecompressionStream(handle);
  }
  releaseStateBlock(kStateBlockCompression, &compression, sizeof compression);
}

int32_t openDecompressionStream(int32_t format, StreamReadFunction read, void* userData) {
  if (format < 0 || format > kCompressionLzma || read == nullptr) {
    compressionError(1, 1);
    return 0;
  }
  return openStream(format, read, userData);
}

int32_t readDecompressionStream(int32_t handle, void* destination, uint32_t* length) {
  DecompressionStream* stream = streamOf(handle);
  if (stream == nullptr) {
    compressionError(1, 2);
    return 1;
  }
  if (destination == nullptr || length == nullptr || *length == 0) {
    compressionError(1, 1);
    return 1;
  }
  return readStream(*stream, static_cast<uint8_t*>(destination), length);
}

int32_t closeDecompressionStream(int32_t handle) {
  DecompressionStream* stream = streamOf(handle);
  if (stream == nullptr) {
    compressionError(1, 2);
    return 1;
  }
  endStream(*stream);
  releaseSlot(handle);
  return 0;
}

int32_t decompressBuffer(const void* source, uint32_t sourceLength, void** output, uint32_t* outputLength,
                         int32_t format) {
  if (source == nullptr || output == nullptr || format < 0 || format > kCompressionLzma || sourceLength == 0 ||
      (*output != nullptr && (outputLength == nullptr || *outputLength == 0))) {
    compressionError(1, 1);
    return 1;
  }
  compression.sourceCursor = static_cast<const uint8_t*>(source);
  compression.sourceRemaining = sourceLength;
  const int32_t handle = openStream(format, readMemorySource, nullptr);
  if (handle == 0) return 1;
  DecompressionStream& stream = compression.streams[handle - 1];

  bool failed = false;
  uint8_t* buffer = nullptr;
  uint32_t total = 0;
  if (*output != nullptr) {
    uint32_t length = *outputLength;
    buffer = static_cast<uint8_t*>(*output);
    if (readStream(stream, buffer, &length) != 0) failed = true;
    total = length;
  } else {
    uint32_t capacity = sourceLength;
    for (;;) {
      // Grows by half, and by at least a byte so tiny inputs make progress.
      uint64_t next = static_cast<uint64_t>(capacity) * 3 / 2;
      if (next <= capacity) next = static_cast<uint64_t>(capacity) + 1;
      if (next > UINT32_MAX) {
        compressionError(8, 1);
        failed = true;
        break;
      }
      capacity = static_cast<uint32_t>(next);
      auto* grown = static_cast<uint8_t*>(reallocateOutput(buffer, capacity));
      if (grown == nullptr) {
        compressionError(8, 1);
        failed = true;
        break;
      }
      buffer = grown;
      const uint32_t asked = capacity - total;
      uint32_t length = asked;
      const int32_t result = readStream(stream, buffer + total, &length);
      total += length;
      if (result != 0) {
        failed = true;
        break;
      }
      if (length < asked) {
        if (total > 0) {
          if (auto* shrunk = static_cast<uint8_t*>(reallocateOutput(buffer, total))) buffer = shrunk;
        }
        break;
      }
    }
  }
  // Input that ends early still gives what was decoded before.
  if (failed && stream.lastError == 1002) failed = false;
  closeDecompressionStream(handle);
  if (failed) {
    if (*output == nullptr && buffer != nullptr) freeOutput(buffer);
    *output = nullptr;
    if (outputLength != nullptr) *outputLength = 0;
    return 1;
  }
  *output = buffer;
  if (outputLength != nullptr) *outputLength = total;
  return 0;
}

}  // namespace k7r
