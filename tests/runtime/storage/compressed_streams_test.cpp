/*
 * Checks decompression streams that pull packed bytes through a read function and hand out plain
 * bytes in pieces of the caller's size, and the call that unpacks a whole buffer. Most tests wrap
 * their bytes in a Source, open a stream on it, read until a read fails or delivers nothing, take
 * the recorded error and close. The format is 0 to detect it, 1 for stored, 2 for zlib, 3 for gzip
 * and 4 for LZMA. A Source must outlive its stream, which keeps pulling from it during reads. The
 * heap tests also run a game heap, so that the LZMA decoder's memory can be counted.
 */
#include "runtime/storage/compressed_streams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include "LzmaEnc.h"
}

#include "../kernel/service_test_support.h"
#include "FileContents.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/file_system.h"
#include "runtime/storage/gzip_header.h"

using namespace k7r;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const std::string& name) {
  return test_support::readBytes(std::string(KWTV_STORAGE_FIXTURES) + "/" + name);
}

// A source of compressed bytes for a stream.
struct Source {
  Bytes bytes;
  // Moves on with each read, also with those made while opening. A test that opens the same source
  // twice has to set it back.
  size_t position = 0;
  int32_t failWith = 0;  // a negative result to return once the bytes run out
};

// Returns the number of bytes copied: up to the count asked for, fewer near the end, and 0 once
// the source is empty unless failWith is set.
int32_t readSource(StreamReadRequest* request, void* userData) {
  auto* source = static_cast<Source*>(userData);
  size_t left = source->bytes.size() - source->position;
  // The failure waits until the bytes are used up, so the stream has had them all before it sees
  // the negative result.
  if (left == 0 && source->failWith < 0) return source->failWith;
  size_t count = std::min<size_t>(left, request->count);
  // An empty source has no data pointer, which memcpy must not be given.
  if (count > 0) std::memcpy(request->destination, source->bytes.data() + source->position, count);
  source->position += count;
  return static_cast<int32_t>(count);
}

// The encoder passes its allocator object as the first argument; malloc needs no state, so it is
// ignored.
void* encoderAllocate(void*, size_t size) { return std::malloc(size); }
void encoderFree(void*, void* block) { std::free(block); }
ISzAlloc encoderAllocator = {encoderAllocate, encoderFree};

struct LzmaPacking {
  uint32_t dictionary;
  int lc, lp, pb;
  // Whether the encoder closes the data with an end marker. Without one, the decoder has to
  // recognise the end by other means.
  bool endMark;
};

// The data packed by the LZMA SDK's own encoder in the stand-alone format:
// properties, dictionary, and `declaredSize` as the 64-bit uncompressed size.
Bytes packLzma(const Bytes& data, const LzmaPacking& packing, uint32_t declaredSize) {
  CLzmaEncProps properties;
  // Fills in defaults, so it has to come before the fields set below.
  LzmaEncProps_Init(&properties);
  properties.level = 5;
  properties.dictSize = packing.dictionary;
  properties.lc = packing.lc;
  properties.lp = packing.lp;
  properties.pb = packing.pb;
  properties.numThreads = 1;
  // 13 header bytes, five of properties and eight of size, then room for the data and half as much
  // again, in case it does not shrink.
  Bytes packed(13 + data.size() + data.size() / 2 + 1024);
  SizeT packedSize = packed.size() - 13;
  // Goes in as the room available and comes back as the bytes written, which the check below holds
  // to 5.
  SizeT propertiesSize = 5;
  // The encoder writes the properties to the first five bytes and the data from byte 13. The eight
  // between are left for the size, filled in below.
  const SRes result =
      LzmaEncode(packed.data() + 13, &packedSize, data.data(), data.size(), &properties, packed.data(), &propertiesSize,
                 packing.endMark ? 1 : 0, nullptr, &encoderAllocator, &encoderAllocator);
  EXPECT_EQ(result, SZ_OK);
  EXPECT_EQ(propertiesSize, 5u);
  // The encoder writes its dictionary rounded up (9 MB as 12 MB, past what
  // detection takes); its matches reach no further than the one it was given.
  for (int i = 0; i < 4; ++i) packed[1 + i] = static_cast<uint8_t>(packing.dictionary >> (8 * i));
  // Little-endian, with the upper four bytes zero: 1000 becomes E8 03 followed by six zeros.
  for (int i = 0; i < 8; ++i) packed[5 + i] = static_cast<uint8_t>(i < 4 ? declaredSize >> (8 * i) : 0);
  packed.resize(13 + packedSize);
  return packed;
}

// Text of words with copies of earlier stretches from up to `reach` bytes
// back, so matches span the whole window.
Bytes wordsWithFarCopies(size_t size, size_t reach) {
  static const char* const words[] = {"table", "cue",  "ball",  "pocket", "rail",
                                      "chalk", "spin", "break", "foul",   "rack"};
  Bytes data;
  // A fixed start makes the text the same in each run.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short cycles, so `next() % 4` would follow a
    // pattern without the shift.
    return state >> 8;
  };
  while (data.size() < size) {
    // Copies start once there are more than 4096 bytes to copy from, and then make up about a
    // quarter of the steps.
    if (data.size() > 4096 && next() % 4 == 0) {
      // From 1 up to `reach` bytes back, but not before the start of the data.
      const size_t back = 1 + next() % std::min(reach, data.size());
      const size_t length = std::min<size_t>(32 + next() % 2000, size - data.size());
      const size_t from = data.size() - back;
      // Copying byte by byte lets a stretch overlap its own output: with `back` at 1 the last byte
      // is repeated `length` times. Indexing, not an iterator, is needed because push_back may
      // move the data.
      for (size_t i = 0; i < length; ++i) data.push_back(data[from + i]);
    } else {
      const char* word = words[next() % 10];
      data.insert(data.end(), word, word + std::strlen(word));
      data.push_back(static_cast<uint8_t>(next() % 3 == 0 ? '\n' : ' '));
    }
  }
  // The last word may run past the size asked for; this cuts it.
  data.resize(size);
  return data;
}

// Brings up the compression subsystem and a thread state, whose error slots the checks read. Tests
// that count memory add a game heap with startGameHeap and must end it with endGameHeap.
class CompressedStreams : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    registerStorageSubsystems();
    ASSERT_EQ(initSubsystems(kSubsystemCompression), 0);
    createThreadState();
    // Comes after createThreadState, since the errors are kept in that thread state.
    resumeErrorRecording();
    plain_ = fixture("plain.bin");
    // Tests take prefixes of up to 1000 bytes from this data, and the comparisons would prove
    // little on a short file.
    ASSERT_GT(plain_.size(), 10000u);
  }
  void TearDown() override {
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
  }
  int32_t takeError(int32_t* severity = nullptr) {
    // The severity is copied out before the take, which is the call that hands over the error.
    if (severity != nullptr) *severity = getThreadState()->errorSlots[kErrorIndexCompression].severity;
    return takeCompressionError();
  }
  // Reads the stream in pieces of the given size until a read delivers
  // nothing or fails; the last result in *result. afterRead, if given, is
  // called after every read.
  static Bytes readAll(int32_t handle, uint32_t piece, int32_t* result,
                       const std::function<void()>& afterRead = nullptr) {
    Bytes out;
    Bytes buffer(piece);
    for (;;) {
      // Goes in as the room and comes back as the bytes delivered, so it must be set again before
      // each read. `piece` must be at least 1: a length of 0 is an argument error.
      uint32_t length = piece;
      *result = readDecompressionStream(handle, buffer.data(), &length);
      // Runs before the loop can end, so the last read, even a failing one, is measured too.
      if (afterRead) afterRead();
      if (*result != 0 || length == 0) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + length);
    }
    return out;
  }
  // Opens a stream of auto-detected format over the bytes and expects its
  // first read to fail with the given code.
  void expectFirstReadFails(const Bytes& packed, int32_t code) {
    Source source{packed};
    const int32_t handle = openDecompressionStream(0, readSource, &source);
    // Opening must succeed: bad contents are met at the first read, not at the open.
    ASSERT_NE(handle, 0);
    uint8_t buffer[64];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(readDecompressionStream(handle, buffer, &length), 1);
    EXPECT_EQ(takeError(), code);
    closeDecompressionStream(handle);
  }
  // A game heap of the given size, in use as while a game runs: the LZMA
  // decoder then takes its memory from it, where the test can count it.
  void startGameHeap(int32_t bytes) {
    services_.set(&HostServices::dispatchDebugEvent, [](const char*) { return 0; });
    setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
    setSubsystemOperations(kSubsystemMemory, {initMemory, terminateMemory});
    ASSERT_EQ(initSubsystems(kSubsystemConfig), 0);
    ASSERT_EQ(initLoaderHeap(), 0);
    // MemSize has to be in the configuration before the memory subsystem starts, as that is when
    // the heap is made. Hence the order: configuration, this text, memory.
    const std::string icf = "[k7r]\nMemSize=" + std::to_string(bytes) + "\n";
    ASSERT_EQ(
        readIcfText(icf.data(), static_cast<uint32_t>(icf.size()), IcfDevice{"KWTV_OB40", "LINUX_EMBED", 40}, "test"),
        0);
    ASSERT_EQ(initSubsystems(kSubsystemMemory), 0);
    // Set last, when the heap is ready, because from then on the decoder's memory comes out of it.
    getDeviceState()->gameRunning = 1;
  }
  void endGameHeap() {
    // Cleared before the heap goes, so that later allocations do not turn to it.
    getDeviceState()->gameRunning = 0;
    terminateSubsystems(kSubsystemMemory);
    terminateLoaderHeap();
  }
  // Reads as readAll does, noting the most of the game heap the stream held
  // after any read.
  static Bytes readAllCountingHeap(int32_t handle, uint32_t piece, int32_t emptyHeap, int32_t* result,
                                   int32_t* mostTaken) {
    return readAll(handle, piece, result,
                   [&] { *mostTaken = std::max(*mostTaken, emptyHeap - getMemoryProperty(kMemoryFreeBytes)); });
  }
  // Bytes of the decoder's probability table for these properties.
  static int32_t lzmaTableBytes(int lc, int lp) { return (1846 + (768 << (lc + lp))) * 2; }
  // What the data.* fixtures unpack to, and the stored fixture itself.
  Bytes plain_;
};

struct DecodeCase {
  const char* file;
  // 0 leaves the format to detection; another value demands that format.
  int32_t format;
  uint32_t piece;
};

class DecodeTable : public CompressedStreams, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTable, DecodesTheFixtureByteForByte) {
  Source source{fixture(GetParam().file)};
  // The stored case is told by its file name, since it ends differently from the compressed ones.
  const bool stored = std::string(GetParam().file) == "plain.bin";
  const int32_t handle = openDecompressionStream(GetParam().format, readSource, &source);
  ASSERT_NE(handle, 0) << takeError();
  // Starts at a value that neither ending gives, so a result left unset cannot pass.
  int32_t result = -1;
  const Bytes decoded = readAll(handle, GetParam().piece, &result);
  EXPECT_TRUE(decoded == plain_) << GetParam().file << ": " << decoded.size() << " bytes";
  // After the end a compressed stream delivers nothing and succeeds; a
  // stored one has no end marker and fails with 1002.
  EXPECT_EQ(result, stored ? 1 : 0);
  // One more read after the end must repeat the ending, not deliver old bytes or report something
  // new.
  uint8_t byte;
  uint32_t length = 1;
  EXPECT_EQ(readDecompressionStream(handle, &byte, &length), stored ? 1 : 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(takeError(), stored ? 1002 : 0);
  EXPECT_EQ(closeDecompressionStream(handle), 0);
}

// The formats are opened both by detection and by number. Pieces of one byte make the decoder stop
// and resume within its data, while large ones ask for many input chunks in a single read.
INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeTable,
                         ::testing::Values(DecodeCase{"data.zlib", 0, 4096}, DecodeCase{"data.zlib", 2, 1},
                                           DecodeCase{"data.zlib", 0, 100}, DecodeCase{"data.gz", 0, 4096},
                                           DecodeCase{"data.gz", 3, 333}, DecodeCase{"data.gz", 0, 50000},
                                           DecodeCase{"data.lzma", 0, 4096}, DecodeCase{"data.lzma", 4, 1},
                                           DecodeCase{"data.lzma", 4, 100000},
                                           DecodeCase{"data-large-dictionary.lzma", 0, 4096},
                                           DecodeCase{"data-large-dictionary.lzma", 4, 1},
                                           DecodeCase{"plain.bin", 1, 1000}, DecodeCase{"plain.bin", 0, 3}));

TEST_F(CompressedStreams, ZlibAndGzipAgreeWithZlibItself) {
  for (const char* name : {"data.zlib", "data.gz"}) {
    const Bytes packed = fixture(name);
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, 15 + 32), Z_OK);  // zlib or gzip, by its header
    // The spare 100 bytes would let an output that is too long show as a difference in length.
    Bytes reference(plain_.size() + 100);
    z.next_in = const_cast<Bytes::value_type*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reference.data();
    z.avail_out = static_cast<uInt>(reference.size());
    // With Z_FINISH zlib must produce everything in this one call, so Z_STREAM_END also proves the
    // buffer was large enough.
    ASSERT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    reference.resize(z.total_out);
    inflateEnd(&z);

    // A null output asks the function to allocate the buffer itself. The caller then owns it and
    // returns it with freeOSMemory.
    void* output = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(decompressBuffer(packed.data(), static_cast<uint32_t>(packed.size()), &output, &length, 0), 0);
    EXPECT_TRUE(Bytes(static_cast<uint8_t*>(output), static_cast<uint8_t*>(output) + length) == reference) << name;
    freeOSMemory(output);
  }
}

TEST_F(CompressedStreams, DecompressBufferIntoACallersSmallerBufferKeepsTheFirstBytes) {
  const Bytes packed = fixture("data.lzma");
  Bytes small(1000);
  // A non-null output is the caller's buffer and `length` its capacity. Running out of room is not
  // an error here: the call returns 0 with the first 1000 bytes, and there is nothing to free.
  void* output = small.data();
  uint32_t length = static_cast<uint32_t>(small.size());
  ASSERT_EQ(decompressBuffer(packed.data(), static_cast<uint32_t>(packed.size()), &output, &length, 4), 0);
  EXPECT_EQ(length, 1000u);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), plain_.begin()));
}

TEST_F(CompressedStreams, DecompressBufferGrowsItsOwnBufferForEachFormat) {
  for (const char* name : {"data.zlib", "data.gz", "data.lzma", "plain.bin"}) {
    const Bytes packed = fixture(name);
    // With no size given, the function has to find the length by decoding. The fixtures hold more
    // than 10000 bytes.
    void* output = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(decompressBuffer(packed.data(), static_cast<uint32_t>(packed.size()), &output, &length, 0), 0) << name;
    EXPECT_TRUE(Bytes(static_cast<uint8_t*>(output), static_cast<uint8_t*>(output) + length) == plain_) << name;
    freeOSMemory(output);
  }
}

TEST_F(CompressedStreams, TinyStoredBuffersComeBackWhole) {
  // The larger sizes lie around 13, the length of an LZMA header, so the data ends before, at and
  // just past the bytes needed to recognise one.
  for (size_t size : {1u, 2u, 5u, 12u, 13u, 14u}) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(0xF0 + i);
    void* output = nullptr;
    uint32_t length = 0;
    // Asks for stored outright, so the outcome does not depend on what detection makes of so few
    // bytes.
    ASSERT_EQ(decompressBuffer(data.data(), static_cast<uint32_t>(size), &output, &length, 1), 0) << size;
    EXPECT_TRUE(Bytes(static_cast<uint8_t*>(output), static_cast<uint8_t*>(output) + length) == data) << size;
    freeOSMemory(output);
  }
}

TEST_F(CompressedStreams, StoredStreamsHandOutHeldBackBytesOnceInOrderThenFailWith1002) {
  Source source{Bytes(plain_.begin(), plain_.begin() + 40)};
  const int32_t handle = openDecompressionStream(0, readSource, &source);
  ASSERT_NE(handle, 0);
  Bytes got;
  // Twenty reads of two bytes cross from the bytes read ahead for detection to those still in the
  // source, where one could be lost or given twice.
  for (int i = 0; i < 20; ++i) {
    uint8_t piece[2];
    uint32_t length = 2;
    ASSERT_EQ(readDecompressionStream(handle, piece, &length), 0);
    got.insert(got.end(), piece, piece + length);
  }
  EXPECT_TRUE(got == Bytes(plain_.begin(), plain_.begin() + 40));
  uint8_t piece[2];
  uint32_t length = 2;
  EXPECT_EQ(readDecompressionStream(handle, piece, &length), 1);
  EXPECT_EQ(length, 0u);
  int32_t severity = 0;
  EXPECT_EQ(takeError(&severity), 1002);
  // Severity 1 marks this as an ordinary data error; a full table of streams gives 2.
  EXPECT_EQ(severity, 1);
  closeDecompressionStream(handle);
}

TEST_F(CompressedStreams, EmptyAndOneByteStreamsAreStored) {
  for (size_t size : {0u, 1u}) {
    // Parentheses make `size` bytes of value 0x78. Braces would make two bytes instead.
    Source source{Bytes(size, 0x78)};
    // 0x78 begins a usual zlib header, but a lone byte is no header, so zlib is refused.
    EXPECT_EQ(openDecompressionStream(2, readSource, &source), 0);
    EXPECT_EQ(takeError(), 1000);
    // The refused open may have read the byte already, so the source is set back for the second
    // open.
    source.position = 0;
    const int32_t handle = openDecompressionStream(1, readSource, &source);
    EXPECT_NE(handle, 0);
    closeDecompressionStream(handle);
  }
}

TEST_F(CompressedStreams, APresetDictionaryHeaderIsNotZlib) {
  // 0x78 0xBB is a valid zlib header with the preset-dictionary bit.
  Source source{Bytes{0x78, 0xBB, 1, 2, 3}};
  // 0x78BB is 31 * 997, so the header's check value holds and the refusal must come from the
  // dictionary bit.
  EXPECT_EQ(openDecompressionStream(2, readSource, &source), 0);
  EXPECT_EQ(takeError(), 1000);
}

TEST_F(CompressedStreams, ARequestedFormatMustMatchTheData) {
  struct {
    const char* file;
    int32_t wrong;
  } cases[] = {{"data.gz", 2}, {"data.zlib", 3}, {"data.lzma", 2}, {"plain.bin", 4}, {"data-unknown-size.lzma", 4}};
  // The last case asks for LZMA by its right number and is still refused, so a matching kind of
  // data is not enough: the header must be one that detection accepts.
  for (const auto& c : cases) {
    Source source{fixture(c.file)};
    EXPECT_EQ(openDecompressionStream(c.wrong, readSource, &source), 0) << c.file;
    int32_t severity = 0;
    EXPECT_EQ(takeError(&severity), 1000) << c.file;
    EXPECT_EQ(severity, 1);
  }
}

// One LZMA header, put over the start of a good fixture, and whether a stream may open on it.
struct LzmaHeaderCase {
  uint8_t properties;
  uint32_t dictionary;
  uint8_t sizeHigh;
  int32_t openResult;  // 0: the open as LZMA fails with the error below
  int32_t error;
};

class LzmaHeaderTable : public CompressedStreams, public ::testing::WithParamInterface<LzmaHeaderCase> {};

TEST_P(LzmaHeaderTable, DetectsOnlyHeadersTheDecoderCanTake) {
  Bytes packed = fixture("data.lzma");
  const LzmaHeaderCase& c = GetParam();
  packed[0] = c.properties;
  for (int i = 0; i < 4; ++i) packed[1 + i] = static_cast<uint8_t>(c.dictionary >> (8 * i));
  // Byte 12 is the top byte of the 64-bit size, so a 1 there declares at least 2^56 bytes.
  packed[12] = c.sizeHigh;
  Source source{packed};
  const int32_t handle = openDecompressionStream(4, readSource, &source);
  // The two sides are compared as truth values, because the handle's number does not matter here.
  EXPECT_EQ(handle != 0, c.openResult != 0);
  EXPECT_EQ(takeError(), c.error);
  if (handle != 0) closeDecompressionStream(handle);
}

// The dictionary limit is 0x900000, or 9 MB: that value opens and one more is refused. The
// properties byte combines three figures as 9 * 5 * 5 = 225 choices, so 224 is the largest valid
// value and 225 the first refused.
INSTANTIATE_TEST_SUITE_P(Headers, LzmaHeaderTable,
                         ::testing::Values(LzmaHeaderCase{0x5D, 0x10000, 0, 1, 0},
                                           LzmaHeaderCase{0x5D, 0x900000, 0, 1, 0},
                                           LzmaHeaderCase{0x5D, 0x900001, 0, 0, 1000},  // not LZMA: stored
                                           LzmaHeaderCase{0x5D, 0x10000, 1, 0, 1000},   // size above 2^32
                                           LzmaHeaderCase{225, 0x10000, 0, 0, 1000},  // properties the decoder refuses
                                           LzmaHeaderCase{226, 0x10000, 0, 0, 1000}));

// While a game runs the decoder's memory counts against the game's heap: a
// header declaring the largest dictionary over a few kilobytes of data takes
// no more than the data needs, at the open and after every read, and decodes
// in a heap far smaller than that dictionary.
TEST_F(CompressedStreams, ADecoderTakesNoLargerDictionaryThanTheDeclaredDataNeeds) {
  // 1 MB, far below the 9 MB a header may declare, so a decoder that took the declared dictionary
  // at its word could not open.
  startGameHeap(1048576);
  // Measured once the heap is set up; later figures are differences from it.
  const int32_t emptyHeap = getMemoryProperty(kMemoryFreeBytes);
  for (const char* name : {"data.lzma", "data-large-dictionary.lzma"}) {
    SCOPED_TRACE(name);
    Source source{fixture(name)};
    const int32_t handle = openDecompressionStream(0, readSource, &source);
    EXPECT_NE(handle, 0) << takeError();
    // Goes on instead of returning, so that endGameHeap below is still reached.
    if (handle == 0) continue;
    // The dictionary (the data's size), the probability table of the
    // properties 0x5D (about 16 KB), the input buffer and the record.
    int32_t taken = emptyHeap - getMemoryProperty(kMemoryFreeBytes);
    int32_t result = -1;
    EXPECT_TRUE(readAllCountingHeap(handle, 4096, emptyHeap, &result, &taken) == plain_);
    // The table for 0x5D takes (1846 + 768 * 8) * 2 = 15980 bytes, which leaves about 8 KB of the
    // 24 KB for the input buffer and the record.
    EXPECT_LT(taken, static_cast<int32_t>(plain_.size()) + 24 * 1024);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(closeDecompressionStream(handle), 0);
    // Closing must give back the whole of it, or the second fixture would start from a smaller
    // heap.
    EXPECT_EQ(getMemoryProperty(kMemoryFreeBytes), emptyHeap);
  }
  endGameHeap();
}

// `name` becomes part of the test's name, so it may hold letters, digits and underscores only.
struct ShortHeaderCase {
  const char* name;
  uint8_t properties;
  uint32_t dictionary;
  uint32_t declaredSize;
};

class ShortLzmaTable : public CompressedStreams, public ::testing::WithParamInterface<ShortHeaderCase> {};

// Thirteen bytes claiming the largest dictionary and a large size, and a few
// bytes of data: the open takes the probability table, a 4 KB window and the
// input buffer, not the claimed megabytes, and the short data then fails as
// short data does.
TEST_P(ShortLzmaTable, AFewBytesClaimingMegabytesTakeOnlyAFirstWindow) {
  // With 16 MB the claimed dictionary could be allocated beside the ordinary table, so it is the
  // bound on `taken`, not a failed open, that shows a decoder taking too much.
  startGameHeap(16 * 1048576);
  const int32_t emptyHeap = getMemoryProperty(kMemoryFreeBytes);
  const ShortHeaderCase& c = GetParam();
  Bytes packed{c.properties};
  for (int i = 0; i < 4; ++i) packed.push_back(static_cast<uint8_t>(c.dictionary >> (8 * i)));
  for (int i = 0; i < 8; ++i) packed.push_back(static_cast<uint8_t>(i < 4 ? c.declaredSize >> (8 * i) : 0));
  // The data of an LZMA stream has to begin with a zero byte; a few bytes more let the decoder
  // start and then run short.
  for (uint8_t b : {0x00, 0x21, 0x1B, 0x49, 0xFE, 0x77, 0x03}) packed.push_back(b);
  Source source{packed};
  const int32_t handle = openDecompressionStream(0, readSource, &source);
  ASSERT_NE(handle, 0) << takeError();
  int32_t taken = emptyHeap - getMemoryProperty(kMemoryFreeBytes);
  // Takes the properties byte apart: 0x5D is 93, which gives 93 % 9 = 3 and 93 / 9 % 5 = 0.
  const int lc = c.properties % 9;
  const int lp = c.properties / 9 % 5;
  // The table's size is known exactly, so the 8 KB are for the 4 KB window, the input buffer and
  // the record. For the properties 224 the table alone is about 6 MB.
  EXPECT_LT(taken, lzmaTableBytes(lc, lp) + 8 * 1024);
  int32_t result = -1;
  readAllCountingHeap(handle, 4096, emptyHeap, &result, &taken);
  EXPECT_LT(taken, lzmaTableBytes(lc, lp) + 8 * 1024);
  // Reading ends in a failure, not in an empty success, because the data stops short of what the
  // header declares.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(takeError(), 1002);
  EXPECT_EQ(closeDecompressionStream(handle), 0);
  EXPECT_EQ(getMemoryProperty(kMemoryFreeBytes), emptyHeap);
  endGameHeap();
}

INSTANTIATE_TEST_SUITE_P(Headers, ShortLzmaTable,
                         ::testing::Values(ShortHeaderCase{"LargestSize", 0x5D, 0x900000, 0xFFFFFFFF},
                                           ShortHeaderCase{"SizeOfTheDictionary", 0x5D, 0x900000, 0x900000},
                                           ShortHeaderCase{"FewContexts", 0, 0x800000, 0x40000000},
                                           ShortHeaderCase{"MostContexts", 224, 0x900000, 0xFFFFFFF0}),
                         [](const auto& info) { return std::string(info.param.name); });

// One way of packing, the amount of data, and how the size in the header relates to it.
struct PackedCase {
  const char* name;
  LzmaPacking packing;
  size_t size;
  int declared;  // 1: the data's size; 0: far less; -1: far more
};

class PackedLzmaTable : public CompressedStreams, public ::testing::WithParamInterface<PackedCase> {};

// Data the SDK's encoder packed with every kind of window: smaller than the
// data (the window wraps), larger (it grows and never wraps), and headers
// whose size is less or more than the data holds. Each decodes byte for
// byte in pieces of any size, and the window stays within what the output
// needs: the data's size when the header gives it, else eight times it.
TEST_P(PackedLzmaTable, DecodesByteForByteWithAWindowThatGrowsWithTheOutput) {
  const PackedCase& c = GetParam();
  // The copies reach back as far as the dictionary does, so a window that loses or misplaces old
  // bytes changes the output.
  const Bytes data = wordsWithFarCopies(c.size, c.packing.dictionary);
  const uint32_t size = static_cast<uint32_t>(c.size);
  // 1000 is far less than the data holds and 0xFFFFFFF0 far more; both stay within the 32-bit
  // sizes detection accepts.
  const uint32_t declared = c.declared > 0 ? size : c.declared == 0 ? 1000 : 0xFFFFFFF0;
  const Bytes packed = packLzma(data, c.packing, declared);
  // An example: 300000 bytes under a 9 MB dictionary with a wrong declared size may use 2400000
  // bytes of window. With the right size the bound is 300000. It is not below 4096 nor above the
  // dictionary.
  const int64_t window =
      std::min<int64_t>(c.packing.dictionary, std::max<int64_t>(4096, c.declared > 0 ? size : 8 * int64_t{size}));
  const int32_t bound = lzmaTableBytes(c.packing.lc, c.packing.lp) + static_cast<int32_t>(window) + 4 * 1024;
  startGameHeap(16 * 1048576);
  const int32_t emptyHeap = getMemoryProperty(kMemoryFreeBytes);
  // From single bytes to more than the whole data at once. The window grows while decoding goes
  // on, so the points at which a read stops must not matter.
  for (uint32_t piece : {1u, 4093u, 65536u, 1048576u}) {
    SCOPED_TRACE(piece);
    Source source{packed};
    const int32_t handle = openDecompressionStream(0, readSource, &source);
    ASSERT_NE(handle, 0) << takeError();
    int32_t taken = 0;
    int32_t result = -1;
    const Bytes decoded = readAllCountingHeap(handle, piece, emptyHeap, &result, &taken);
    // A success even where the header's size is wrong: decoding goes on past a size that is too
    // small, and ends with the data when it is too large.
    EXPECT_EQ(result, 0) << takeError();
    EXPECT_EQ(decoded.size(), data.size());
    EXPECT_TRUE(decoded == data);
    // Checked for each piece size, since a larger read must not make the window grow faster than
    // the output needs.
    EXPECT_LE(taken, bound);
    EXPECT_EQ(closeDecompressionStream(handle), 0);
  }
  endGameHeap();

  // Whole buffers, with no game running: the same bytes.
  void* output = nullptr;
  uint32_t length = 0;
  // Here too the output buffer must follow the real data and not the declared size.
  ASSERT_EQ(decompressBuffer(packed.data(), static_cast<uint32_t>(packed.size()), &output, &length, 4), 0);
  EXPECT_TRUE(Bytes(static_cast<uint8_t*>(output), static_cast<uint8_t*>(output) + length) == data);
  freeOSMemory(output);
}

// The packings vary the window against the data, the literal settings from none to the largest
// allowed, the end marker, and the truth of the declared size.
INSTANTIATE_TEST_SUITE_P(
    Packings, PackedLzmaTable,
    ::testing::Values(PackedCase{"SmallestWindowWraps", {4096, 3, 0, 2, false}, 200000, 1},
                      PackedCase{"WindowWrapsAfterGrowing", {65536, 3, 0, 2, true}, 200000, 1},
                      PackedCase{"WindowGrowsToTheDataSize", {1 << 20, 3, 0, 2, false}, 300000, 1},
                      PackedCase{"MostContexts", {0x900000, 8, 4, 4, true}, 200000, 1},
                      PackedCase{"NoLiteralContexts", {1 << 18, 0, 0, 0, false}, 200000, 1},
                      PackedCase{"DataRunsPastItsDeclaredSize", {0x900000, 3, 0, 2, true}, 300000, 0},
                      PackedCase{"DeclaredSizeFarBeyondTheData", {0x900000, 3, 0, 2, false}, 300000, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompressedStreams, AFifthOpenFailsWithError2AndSlotsRotate) {
  // A source for each open, as two streams pulling from the same one would take each other's
  // bytes.
  Source sources[5];
  int32_t handles[4];
  for (int i = 0; i < 4; ++i) {
    sources[i].bytes = fixture("data.zlib");
    handles[i] = openDecompressionStream(0, readSource, &sources[i]);
    ASSERT_NE(handles[i], 0);
    for (int j = 0; j < i; ++j) EXPECT_NE(handles[i], handles[j]);
  }
  sources[4].bytes = fixture("data.zlib");
  // Four streams can be open at a time. A fifth is refused with severity 2, above the 1 given for
  // bad data.
  EXPECT_EQ(openDecompressionStream(0, readSource, &sources[4]), 0);
  int32_t severity = 0;
  EXPECT_EQ(takeError(&severity), 2);
  EXPECT_EQ(severity, 2);
  EXPECT_EQ(closeDecompressionStream(handles[1]), 0);
  // Only one slot is free, so the new stream must get the handle just closed.
  EXPECT_EQ(openDecompressionStream(0, readSource, &sources[4]), handles[1]);
  // handles[1] now names the stream opened on sources[4], so this closes all four.
  for (int i = 0; i < 4; ++i) closeDecompressionStream(handles[i]);
  // The next open does not reuse the slot just taken.
  Source a{fixture("data.zlib")};
  Source b{fixture("data.zlib")};
  const int32_t first = openDecompressionStream(0, readSource, &a);
  closeDecompressionStream(first);
  const int32_t second = openDecompressionStream(0, readSource, &b);
  // The search for a free slot moves on past the one last used, so a handle kept after its close
  // does not at once name the next stream.
  EXPECT_NE(first, second);
  closeDecompressionStream(second);
}

class TruncatedTable : public CompressedStreams, public ::testing::WithParamInterface<const char*> {};

TEST_P(TruncatedTable, TheReadThatMeetsTheEndFailsWith1002AndDeliversNothing) {
  Bytes packed = fixture(GetParam());
  // The first half keeps the header whole, so the stream opens and the shortage is met while
  // decoding.
  packed.resize(packed.size() / 2);
  Source source{packed};
  const int32_t handle = openDecompressionStream(0, readSource, &source);
  ASSERT_NE(handle, 0);
  Bytes decoded;
  Bytes buffer(256);
  int32_t result = 0;
  uint32_t length = 0;
  for (;;) {
    length = static_cast<uint32_t>(buffer.size());
    result = readDecompressionStream(handle, buffer.data(), &length);
    if (result != 0) break;
    // Success with no bytes means a proper end, so missing data must not look like that.
    ASSERT_GT(length, 0u) << "the end was reported as success";
    decoded.insert(decoded.end(), buffer.begin(), buffer.begin() + length);
  }
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(takeError(), 1002);
  // What came out before the failure must still be right: a true prefix of the data.
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), plain_.begin()));
  EXPECT_LT(decoded.size(), plain_.size());
  length = 10;
  // The failure repeats on the next read and records its error again.
  EXPECT_EQ(readDecompressionStream(handle, buffer.data(), &length), 1);
  EXPECT_EQ(takeError(), 1002);
  closeDecompressionStream(handle);

  void* output = nullptr;
  uint32_t total = 0;
  // The whole-buffer call treats the same shortage differently: it returns 0 and hands over the
  // part it could decode, which the caller can tell only by its length.
  ASSERT_EQ(decompressBuffer(packed.data(), static_cast<uint32_t>(packed.size()), &output, &total, 0), 0);
  EXPECT_TRUE(std::equal(static_cast<uint8_t*>(output), static_cast<uint8_t*>(output) + total, plain_.begin()));
  EXPECT_LT(total, plain_.size());
  freeOSMemory(output);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TruncatedTable, ::testing::Values("data.zlib", "data.gz", "data.lzma"));

class CorruptTable : public CompressedStreams, public ::testing::WithParamInterface<const char*> {};

TEST_P(CorruptTable, BadDataFailsWith1000AndStaysFailed) {
  Bytes packed = fixture(GetParam());
  // The first 40 bytes stay as they are so that the format is still recognised; after that one
  // byte in 97 is changed.
  for (size_t i = 40; i < packed.size(); i += 97) packed[i] ^= 0x5A;
  void* output = nullptr;
  // Starts at 77 so that the 0 expected below must have been written by the failing call.
  uint32_t total = 77;
  EXPECT_EQ(decompressBuffer(packed.data(), static_cast<uint32_t>(packed.size()), &output, &total, 0), 1);
  EXPECT_EQ(takeError(), 1000);
  // After a failure there is no buffer to free, unlike after cut-off data, which returns what was
  // decoded.
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(total, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CorruptTable, ::testing::Values("data.zlib", "data.gz", "data.lzma"));

TEST_F(CompressedStreams, AGzipMagicWithABadHeaderIsDecodedAsZlibAndFails) {
  Bytes packed = fixture("data.gz");
  // Byte 2 of a gzip header is the method, and 8 is deflate. With 7 the magic alone is not enough
  // to take the data as gzip.
  packed[2] = 7;  // not deflate
  expectFirstReadFails(packed, 1000);
}

TEST_F(CompressedStreams, AGzipHeaderLongerThanTheFirstChunkIsNotTakenAsGzip) {
  Bytes packed = fixture("data.gz");
  // A name field that runs past the first 2048 bytes.
  Bytes header(packed.begin(), packed.begin() + 10);
  // Flag 0x08 announces a file name that runs up to a zero byte.
  header[3] = 0x08;
  // The closing zero lands at offset 3010, so the first 2048 bytes do not show where the header
  // ends.
  header.insert(header.end(), 3000, 'n');
  header.push_back(0);
  expectFirstReadFails(header, 1000);
}

TEST_F(CompressedStreams, ANegativeReadResultCountsAsNoBytes) {
  Source source{Bytes(plain_.begin(), plain_.begin() + 20)};
  source.failWith = -5;
  const int32_t handle = openDecompressionStream(1, readSource, &source);
  ASSERT_NE(handle, 0);
  int32_t result = 0;
  const Bytes got = readAll(handle, 8, &result);
  // The -5 is not passed on: the stream ends as stored data does, with result 1 after its 20
  // bytes.
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(got == Bytes(plain_.begin(), plain_.begin() + 20));
  closeDecompressionStream(handle);
}

// A read function that copies honestly but reports 50 bytes too many while bytes are left.
int32_t overclaimingRead(StreamReadRequest* request, void* userData) {
  auto* source = static_cast<Source*>(userData);
  const int32_t stored = readSource(request, userData);
  // Claims more than it was asked for while it still has bytes.
  return source->position < source->bytes.size() ? stored + 50 : stored;
}

TEST_F(CompressedStreams, AReadFunctionClaimingMoreThanAskedIsHeldToTheRequest) {
  Source source{plain_};
  const int32_t handle = openDecompressionStream(1, overclaimingRead, &source);
  ASSERT_NE(handle, 0);
  // The fill value shows any byte written past the 40 asked for.
  Bytes buffer(100, 0xEE);
  uint32_t length = 40;
  ASSERT_EQ(readDecompressionStream(handle, buffer.data(), &length), 0);
  // If the claim were believed, bytes the read function did not write would be handed on, or more
  // than the caller has room for.
  EXPECT_EQ(length, 40u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 40, plain_.begin()));
  EXPECT_EQ(buffer[40], 0xEE);
  closeDecompressionStream(handle);
}

TEST_F(CompressedStreams, ArgumentChecks) {
  Source source{fixture("data.zlib")};
  int32_t severity = 0;
  // Formats end at 4.
  EXPECT_EQ(openDecompressionStream(5, readSource, &source), 0);
  EXPECT_EQ(takeError(&severity), 1);
  EXPECT_EQ(severity, 1);
  EXPECT_EQ(openDecompressionStream(0, nullptr, &source), 0);
  EXPECT_EQ(takeError(), 1);
  uint8_t buffer[4];
  uint32_t length = 4;
  // No stream is open, so handle 1 is in range but names nothing. That is severity 2, while a bad
  // argument to a live stream gives 1.
  EXPECT_EQ(readDecompressionStream(1, buffer, &length), 1);
  EXPECT_EQ(takeError(&severity), 1);
  EXPECT_EQ(severity, 2);
  // Valid handles are 1 to 4, so these two lie just outside on either side.
  EXPECT_EQ(closeDecompressionStream(0), 1);
  EXPECT_EQ(closeDecompressionStream(5), 1);
  const int32_t handle = openDecompressionStream(0, readSource, &source);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(readDecompressionStream(handle, nullptr, &length), 1);
  EXPECT_EQ(takeError(&severity), 1);
  EXPECT_EQ(severity, 1);
  // A length of 0 is refused, because a successful read with 0 bytes is how the end is told.
  length = 0;
  EXPECT_EQ(readDecompressionStream(handle, buffer, &length), 1);
  EXPECT_EQ(readDecompressionStream(handle, buffer, nullptr), 1);
  closeDecompressionStream(handle);
  void* output = nullptr;
  uint32_t total = 0;
  // The input pointer, its size, the output pointer and the format are wrong in turn, with the
  // rest valid, so each check stands on its own.
  EXPECT_EQ(decompressBuffer(nullptr, 4, &output, &total, 0), 1);
  EXPECT_EQ(decompressBuffer(buffer, 0, &output, &total, 0), 1);
  EXPECT_EQ(decompressBuffer(buffer, 4, nullptr, &total, 0), 1);
  EXPECT_EQ(decompressBuffer(buffer, 4, &output, &total, -1), 1);
  output = buffer;
  // A buffer of the caller's with no room is an error, while a null output with length 0 is the
  // request to allocate.
  total = 0;
  EXPECT_EQ(decompressBuffer(buffer, 4, &output, &total, 0), 1);
  EXPECT_EQ(takeError(), 1);
}

TEST_F(CompressedStreams, TerminationClosesOpenStreams) {
  Source source{fixture("data.lzma")};
  ASSERT_NE(openDecompressionStream(0, readSource, &source), 0);
  // The stream is left open on purpose, so ending the subsystem has to release it.
  terminateSubsystems(kSubsystemCompression);
  ASSERT_EQ(initSubsystems(kSubsystemCompression), 0);
  uint8_t buffer[4];
  uint32_t length = 4;
  // After the restart an old handle must not reach a stream from before.
  EXPECT_EQ(readDecompressionStream(1, buffer, &length), 1);
}

struct GzipHeaderCase {
  const char* name;
  Bytes bytes;
  // The length of the header, or 0 when it is incomplete or not accepted.
  uint32_t length;
};

// Needs no subsystem or thread state, because measuring a header depends on its bytes alone.
class GzipHeaderTable : public ::testing::TestWithParam<GzipHeaderCase> {};

TEST_P(GzipHeaderTable, MeasuresCompleteHeadersOnly) {
  const Bytes& bytes = GetParam().bytes;
  EXPECT_EQ(gzipHeaderLength(bytes.data(), static_cast<uint32_t>(bytes.size())), GetParam().length) << GetParam().name;
}

Bytes gzipHeader(uint8_t flags, const Bytes& fields) {
  // The magic, method 8 for deflate, the flags, four bytes of time, one of extra flags, and the
  // system. Optional fields start at offset 10.
  const uint8_t fixed[10] = {0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
  Bytes header(fixed, fixed + 10);
  for (uint8_t byte : fields) header.push_back(byte);
  return header;
}

// Lengths add up from the fixed ten bytes. An extra field has a two-byte length before it: 10 + 2
// + 3 = 15. Name and comment count their closing zero, and the header checksum takes two bytes, so
// the last row is 10 + 3 + 2 + 2 + 2 = 19. The 0xAA bytes stand for data after the header and must
// not be counted.
INSTANTIATE_TEST_SUITE_P(
    Headers, GzipHeaderTable,
    ::testing::Values(GzipHeaderCase{"plain", gzipHeader(0, {0xAA}), 10},
                      GzipHeaderCase{"too short", Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0}, 0},
                      GzipHeaderCase{"not deflate", Bytes{0x1F, 0x8B, 7, 0, 0, 0, 0, 0, 0, 3}, 0},
                      GzipHeaderCase{"reserved flag", gzipHeader(0x20, {}), 0},
                      GzipHeaderCase{"extra", gzipHeader(0x04, {3, 0, 'a', 'b', 'c', 0xAA}), 15},
                      GzipHeaderCase{"extra cut", gzipHeader(0x04, {3, 0, 'a', 'b'}), 0},
                      GzipHeaderCase{"extra length cut", gzipHeader(0x04, {3}), 0},
                      GzipHeaderCase{"name", gzipHeader(0x08, {'n', 0, 0xAA}), 12},
                      GzipHeaderCase{"name unterminated", gzipHeader(0x08, {'n', 'n'}), 0},
                      GzipHeaderCase{"name and comment", gzipHeader(0x18, {'n', 0, 'c', 'c', 0}), 15},
                      GzipHeaderCase{"header crc", gzipHeader(0x02, {1, 2}), 12},
                      GzipHeaderCase{"header crc cut", gzipHeader(0x02, {1}), 0},
                      GzipHeaderCase{"all fields", gzipHeader(0x1E, {1, 0, 'x', 'n', 0, 'c', 0, 9, 9}), 19}));

}  // namespace
