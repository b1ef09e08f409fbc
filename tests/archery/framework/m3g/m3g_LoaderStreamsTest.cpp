/*
 * Checks the byte streams that the loader stacks on each other: a counting stream, an Adler-32
 * checksum stream, an inflating stream and a stream that can be rewound. Expected values come from
 * zlib itself, or from a second stream over the same bytes that is read one byte at a time, so
 * block reads must agree with single reads in data, count and checksum. Small helpers build the
 * input: plain bytes, zlib data, repeatable noise and a source that delivers slowly. Much of the
 * care goes to the end of data, which the streams count and report in different ways.
 */
#include "m3g/m3g_LoaderStreams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "common/com_ByteArray.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"

namespace {

class LoaderStreams : public FrameworkTest {};

// The size is passed along with the pointer, so zero bytes inside the string are kept as data.
com_Ref<mid_InputStream> bytesStream(const std::string& bytes) {
  com_Ref<com_ByteArray> array(
      com_ByteArray::create(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
  return com_Ref<mid_InputStream>(new mid_ByteArrayInputStream(array.get()));
}

// compressBound gives the largest size the result can have. compress2 then writes the real size
// back into the same variable, and the string is cut to it. Level 0 stores the bytes without
// packing them, which the tests use to get input as long as the plain data.
std::string compress(const std::string& plain, int level = 6) {
  uLongf size = compressBound(plain.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size(),
            level);
  out.resize(size);
  return out;
}

// The same length and seed give the same bytes on each run, so a failure can be repeated. The top
// byte of the state is taken because the low bits of such a generator repeat after short periods.
std::string pseudoRandom(std::size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// The low half is 1 + 97 + 98 + 99 = 295 = 0x127, and the high half adds up the low half after
// each byte: 98 + 196 + 295 = 589 = 0x24D. With no bytes read the value is 1. A reset restarts the
// checksum but leaves the count at 3.
TEST_F(LoaderStreams, AdlerOfAbcIsTheStandardChecksumAndResetRestartsIt) {
  com_Ref<AdlerInputStream> adler(new AdlerInputStream(bytesStream("abc").get()));
  EXPECT_EQ(adler->getChecksum(), 1u);
  EXPECT_EQ(adler->read(), 'a');
  EXPECT_EQ(adler->read(), 'b');
  EXPECT_EQ(adler->read(), 'c');
  EXPECT_EQ(adler->getChecksum(), 0x024D0127u);
  EXPECT_EQ(adler->getCount(), 3);
  adler->reset();
  EXPECT_EQ(adler->getChecksum(), 1u);
  EXPECT_EQ(adler->getCount(), 3);
}

TEST_F(LoaderStreams, AdlerMatchesZlibOverALongInput) {
  // Random bytes, and the largest byte throughout (the sums wrap most often).
  for (const std::string& data : {pseudoRandom(100000, 7), std::string(100000, '\xff')}) {
    com_Ref<AdlerInputStream> adler(new AdlerInputStream(bytesStream(data).get()));
    for (std::size_t i = 0; i < data.size(); ++i) adler->read();
    // The first argument is the running checksum, and 1 is its value before any data.
    EXPECT_EQ(adler->getChecksum(), adler32(1, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  }
}

// Skipped bytes still have to go through the sums, so a skip cannot simply move the position. The
// read of 'e' shows that exactly four bytes were consumed.
TEST_F(LoaderStreams, AdlerSkipCountsAndSumsLikeReads) {
  com_Ref<AdlerInputStream> skipped(new AdlerInputStream(bytesStream("abcdef").get()));
  com_Ref<AdlerInputStream> read(new AdlerInputStream(bytesStream("abcdef").get()));
  EXPECT_EQ(skipped->skip(4), 4);
  for (int i = 0; i < 4; ++i) read->read();
  EXPECT_EQ(skipped->getChecksum(), read->getChecksum());
  EXPECT_EQ(skipped->getCount(), 4);
  EXPECT_EQ(skipped->read(), 'e');
}

// At the end read() returns -1, and its low byte 0xFF is summed as if it were data. Both halves
// become 256, so one read too many changes the checksum of a section.
TEST_F(LoaderStreams, AdlerFoldsTheEndOfDataIn) {
  com_Ref<AdlerInputStream> adler(new AdlerInputStream(bytesStream("").get()));
  EXPECT_EQ(adler->read(), -1);
  const uint8_t ff = 0xff;
  EXPECT_EQ(adler->getChecksum(), adler32(1, &ff, 1));
}

// A stream over bytes whose block read hands out at most `most` bytes a
// call and, when `stalls`, nothing on every other call although bytes are
// left: what a slow source may do.
class TrickleStream : public mid_InputStream {
 public:
  TrickleStream(std::string bytes, int32_t most, bool stalls)
      : m_bytes(std::move(bytes)), m_most(most), m_stalls(stalls) {}
  int32_t read() override { return m_position < m_bytes.size() ? static_cast<uint8_t>(m_bytes[m_position++]) : -1; }
  int32_t read(com_ByteArray* array, int32_t offset, int32_t length) override {
    if (!checkRange(array, offset, length)) return 0;
    // The call counter starts at 0, so a stalling stream gives nothing on its very first block
    // read. Without m_stalls the counter is not touched.
    if (m_stalls && (m_calls++ % 2) == 0) return 0;
    int32_t n = 0;
    while (n < length && n < m_most && m_position < m_bytes.size())
      (*array)[offset + n++] = static_cast<uint8_t>(m_bytes[m_position++]);
    // The result is 0 both for a stall and at the end of the data. A caller can tell the two apart
    // only with the one-byte read(), which does not stall and returns -1 at the end.
    return n;
  }
  using mid_InputStream::read;

 private:
  std::string m_bytes;
  std::size_t m_position = 0;
  int32_t m_most;
  bool m_stalls;
  int32_t m_calls = 0;
};

// Up to `size` bytes taken one read() at a time, up to the end of data.
std::string oneByteReads(mid_InputStream* stream, int32_t size) {
  std::string out;
  for (int32_t i = 0; i < size; ++i) {
    const int32_t b = stream->read();
    if (b < 0) break;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

struct AdlerBlockCase {
  const char* name;
  std::string data;
  int32_t most;  // bytes a block read of the stream below gives at most
  bool stalls;
};

// Requests of varied sizes, the last ones past the end of the data.
const int32_t requestSizes[] = {1, 7, 5552, 5553, 9000, 65536, 3, 100000, 10};

TEST_F(LoaderStreams, AdlerBlockReadsDeliverCountAndSumLikeOneByteReads) {
  const AdlerBlockCase cases[] = {
      {"empty", "", 1 << 20, false},
      {"abc", "abc", 1 << 20, false},
      {"random whole", pseudoRandom(150000, 9), 1 << 20, false},
      {"largest byte whole", std::string(150000, '\xff'), 1 << 20, false},
      {"random one byte a call", pseudoRandom(20000, 4), 1, false},
      {"largest byte in odd pieces with stalls", std::string(30000, '\xff'), 777, true},
  };
  for (const AdlerBlockCase& c : cases) {
    com_Ref<AdlerInputStream> blocks(new AdlerInputStream(new TrickleStream(c.data, c.most, c.stalls)));
    com_Ref<AdlerInputStream> bytes(new AdlerInputStream(bytesStream(c.data).get()));
    // Room for the largest request behind an offset of 4. The offset is not zero, so that a stream
    // writing to the start of the array would be noticed.
    com_Ref<com_ByteArray> array(com_ByteArray::create(100000 + 4));
    for (int32_t size : requestSizes) {
      const int32_t got = blocks->read(array.get(), 4, size);
      // The same request as the loop over one-byte reads makes it.
      const std::string expected = oneByteReads(bytes.get(), size);
      // At the end of data this stream returns 0 from a block read, where the inflating stream
      // returns -1.
      ASSERT_EQ(got, static_cast<int32_t>(expected.size())) << c.name << " " << size;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(array->data()) + 4, static_cast<std::size_t>(got)), expected)
          << c.name << " " << size;
      EXPECT_EQ(blocks->getCount(), bytes->getCount()) << c.name << " " << size;
      EXPECT_EQ(blocks->getChecksum(), bytes->getChecksum()) << c.name << " " << size;
    }
  }
  EXPECT_EQ(pendingName(), "");
}

TEST_F(LoaderStreams, AdlerBlockReadsSumAsZlibDoesAcrossChunkAndRunEdges) {
  // Lengths on both sides of a 16-byte chunk and of a 5552-byte run (where
  // the remainders are taken), after prefixes read one byte at a time that
  // leave the sums at various points: 46764 bytes of 0xFF leave s1 at
  // 65520, the largest it can be.
  const int32_t lengths[] = {1, 15, 16, 17, 33, 5551, 5552, 5553, 5552 + 16, 2 * 5552 + 1, 3 * 5552 + 15, 70000};
  // The claim for 46764 can be followed: 1 + 46764 * 255 = 11924821, which is one less than 182 *
  // 65521, so the remainder is 65520. Adding more 0xFF bytes from there is the hardest case for
  // sums that are reduced only once per run.
  const int32_t prefixes[] = {0, 1, 300, 5551, 46764};
  for (const bool largest : {false, true}) {
    for (int32_t prefix : prefixes) {
      for (int32_t length : lengths) {
        const std::string data = largest ? std::string(static_cast<std::size_t>(prefix + length), '\xff')
                                         : pseudoRandom(prefix + length, 31);
        com_Ref<AdlerInputStream> adler(new AdlerInputStream(bytesStream(data).get()));
        for (int32_t i = 0; i < prefix; ++i) adler->read();
        com_Ref<com_ByteArray> array(com_ByteArray::create(length));
        ASSERT_EQ(adler->read(array.get(), 0, length), length) << largest << " " << prefix << " " << length;
        EXPECT_EQ(adler->getChecksum(), adler32(1, reinterpret_cast<const Bytef*>(data.data()), data.size()))
            << largest << " " << prefix << " " << length;
        EXPECT_EQ(adler->getCount(), prefix + length);
      }
    }
  }
}

TEST_F(LoaderStreams, InflaterBlockReadsDeliverAndCountLikeOneByteReads) {
  // Requests smaller than, as large as and larger than the inflater's
  // buffer, over stored, packed and damaged data: block reads give the
  // bytes, counts and ends that one-byte reads give.
  const std::string random = pseudoRandom(70000, 41);
  std::string damaged = compress(random + std::string(30000, 'q'), 6);
  std::string damagedEnd = damaged;
  // An exclusive or with a non-zero value is sure to change the byte. The damage lies late in the
  // data, so that good bytes come out before it.
  damaged[damaged.size() - 40] ^= 0x5A;
  // A wrong checksum at the end fails the inflate call that reaches it.
  damagedEnd.back() ^= 0x01;
  struct Case {
    const char* name;
    std::string packed;
  };
  const Case cases[] = {
      {"stored", compress(random, 0)},
      {"packed", compress(std::string(90000, 'z') + random.substr(0, 20000), 9)},
      {"damaged", damaged},
      {"damaged checksum", damagedEnd},
      {"cut", compress(random, 1).substr(0, 40000)},
  };
  // For the 70000 random bytes, the first seven requests take 52772, the one for 100000 gets the
  // remaining 17228, and the last two find the end. The sizes around 8192 hit the larger of the
  // two buffers exactly, one below and one above.
  const int32_t requests[] = {1, 8192, 8191, 8193, 20000, 3, 8192, 100000, 8192, 10};
  for (const Case& c : cases) {
    for (int32_t buffer : {512, 8192}) {
      const auto length = static_cast<int32_t>(c.packed.size());
      com_Ref<ZInputStream> blocks(new ZInputStream(buffer, bytesStream(c.packed).get(), length));
      com_Ref<ZInputStream> bytes(new ZInputStream(buffer, bytesStream(c.packed).get(), length));
      com_Ref<com_ByteArray> array(com_ByteArray::create(100000 + 4));
      for (int32_t size : requests) {
        const int32_t before = blocks->getCount();
        const int32_t got = blocks->read(array.get(), 4, size);
        const std::string expected = oneByteReads(bytes.get(), size);
        // Damaged data fails the whole request (-1) yet counts what came
        // before the damage; otherwise only a request that got nothing is -1.
        if (got != -1)
          EXPECT_EQ(got, static_cast<int32_t>(expected.size())) << c.name << " " << buffer << " " << size;
        else
          EXPECT_TRUE(expected.empty() || std::string(c.name).rfind("damaged", 0) == 0)
              << c.name << " " << buffer << " " << size;
        EXPECT_EQ(blocks->getCount(), bytes->getCount()) << c.name << " " << buffer << " " << size;
        // A result of -1 does not tell how many bytes reached the array before the damage, so the
        // number is taken from the count. This works because the inflating stream does not count
        // the end of data.
        const int32_t delivered = blocks->getCount() - before;
        ASSERT_EQ(delivered, static_cast<int32_t>(expected.size())) << c.name << " " << buffer << " " << size;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(array->data()) + 4, static_cast<std::size_t>(delivered)),
                  expected.substr(0, static_cast<std::size_t>(delivered)))
            << c.name << " " << buffer << " " << size;
      }
    }
  }
  EXPECT_EQ(pendingName(), "");
}

// A request for zero bytes must not touch the stream: on this empty one, a read would fold 0xFF
// into the sums. Offset 2 with length 3 needs 5 bytes of an array of 4, so it raises and leaves
// the count at 0 as well.
TEST_F(LoaderStreams, AdlerBlockReadOfNothingReadsNothing) {
  com_Ref<AdlerInputStream> adler(new AdlerInputStream(bytesStream("").get()));
  com_Ref<com_ByteArray> array(com_ByteArray::create(4));
  EXPECT_EQ(adler->read(array.get(), 2, 0), 0);
  EXPECT_EQ(adler->getCount(), 0);
  EXPECT_EQ(adler->getChecksum(), 1u);
  EXPECT_EQ(adler->read(array.get(), 2, 3), 0);
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  EXPECT_EQ(adler->getCount(), 0);
}

// One byte is left, so skip(10) returns 1, yet the count grows by the 10 asked for: 1 + 10 = 11. A
// read at the end is counted too, as the last lines show.
TEST_F(LoaderStreams, CountedSkipCountsWhatWasAskedFor) {
  com_Ref<CountedInputStream> counted(new CountedInputStream(bytesStream("xy").get()));
  counted->read();
  EXPECT_EQ(counted->skip(10), 1);
  EXPECT_EQ(counted->getCount(), 11);
  counted->resetCount();
  EXPECT_EQ(counted->getCount(), 0);
  EXPECT_EQ(counted->read(), -1);
  EXPECT_EQ(counted->getCount(), 1);
}

// After 12 reads the stream below has 4 bytes left, and a rewind makes that 16 by putting the 12
// buffered ones back in front. The 14 reads that follow cross from the buffer into the stream
// below without a gap.
TEST_F(LoaderStreams, PeekRewindDeliversTheBufferedBytesAgainThenGoesOn) {
  const std::string data = "0123456789abcdef";
  com_Ref<PeekInputStream> peek(new PeekInputStream(bytesStream(data).get(), 12));
  std::string first;
  for (int i = 0; i < 12; ++i) first.push_back(static_cast<char>(peek->read()));
  EXPECT_EQ(first, data.substr(0, 12));
  EXPECT_EQ(peek->available(), 4);
  peek->rewind();
  EXPECT_EQ(pendingName(), "");
  EXPECT_EQ(peek->available(), 16);
  std::string again;
  for (int i = 0; i < 14; ++i) again.push_back(static_cast<char>(peek->read()));
  EXPECT_EQ(again, data.substr(0, 14));
}

// The thirteenth byte no longer fits the buffer of 12, so the start cannot be given again. The
// failed rewind raises but leaves the position alone, and the next byte is the fourteenth, 'd'.
TEST_F(LoaderStreams, PeekRewindAfterThirteenReadsIsAnOverrun) {
  com_Ref<PeekInputStream> peek(new PeekInputStream(bytesStream("0123456789abcdef").get(), 12));
  for (int i = 0; i < 13; ++i) peek->read();
  peek->rewind();
  EXPECT_EQ(pendingName(), "java/io/IOException");
  EXPECT_EQ(peek->read(), 'd');
}

// The random bytes hardly pack, so their compressed form needs several fills of the 8192-byte
// input. The 70000 equal bytes pack to very little but give far more output than one buffer holds.
// After close() the inflater is gone and reads answer as at the end.
TEST_F(LoaderStreams, InflatesSectionsLargerThanItsBuffersByteByByte) {
  for (const std::string& plain : {std::string("hello, scene"), pseudoRandom(50000, 3), std::string(70000, 'z')}) {
    const std::string packed = compress(plain);
    com_Ref<ZInputStream> z(new ZInputStream(8192, bytesStream(packed).get(), static_cast<int32_t>(packed.size())));
    ASSERT_TRUE(z->hasInflater());
    std::string out;
    for (int c = z->read(); c != -1; c = z->read()) out.push_back(static_cast<char>(c));
    EXPECT_EQ(out, plain);
    EXPECT_EQ(z->getCount(), static_cast<int32_t>(plain.size()));
    z->close();
    EXPECT_FALSE(z->hasInflater());
    EXPECT_EQ(z->read(), -1);
  }
  EXPECT_EQ(pendingName(), "");
}

TEST_F(LoaderStreams, BlockReadsDeliverTheWholeRequestAcrossRefills) {
  const std::string plain = pseudoRandom(40000, 11);
  // Level 0 keeps the packed data about as long as the plain data, so the 1024-byte buffer has to
  // be filled many times within one request. Returning after the first fill would give a short
  // block.
  const std::string packed = compress(plain, 0);
  com_Ref<ZInputStream> z(new ZInputStream(1024, bytesStream(packed).get(), static_cast<int32_t>(packed.size())));
  com_Ref<com_ByteArray> buffer(com_ByteArray::create(30000));
  EXPECT_EQ(z->read(buffer.get(), 0, 30000), 30000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->data()), 30000), plain.substr(0, 30000));
  // The last 10000 bytes end the data: the request ends short.
  EXPECT_EQ(z->read(buffer.get(), 0, 30000), 10000);
  EXPECT_EQ(z->read(buffer.get(), 0, 10), -1);
  EXPECT_EQ(z->getCount(), 40000);
}

// The buffer of 8192 is much larger than the section, so each fill must be limited by the
// compressed length and not by the buffer. Otherwise the bytes of the next section would be
// swallowed. Closing the inflating stream leaves the one below usable.
TEST_F(LoaderStreams, TakesExactlyItsCompressedLengthFromTheStreamBelow) {
  const std::string packed = compress("section body");
  com_Ref<mid_InputStream> below = bytesStream(packed + "TAIL");
  com_Ref<ZInputStream> z(new ZInputStream(8192, below.get(), static_cast<int32_t>(packed.size())));
  std::string out;
  for (int c = z->read(); c != -1; c = z->read()) out.push_back(static_cast<char>(c));
  EXPECT_EQ(out, "section body");
  z->close();
  EXPECT_EQ(below->read(), 'T');
}

TEST_F(LoaderStreams, DamagedOrShortDataEndsReadsInsteadOfWaiting) {
  const std::string plain = pseudoRandom(20000, 5);
  std::string packed = compress(plain);
  struct Case {
    std::string bytes;
    int32_t length;
  };
  std::string flipped = packed;
  flipped[packed.size() / 2] ^= 0x55;
  const Case cases[] = {
      {packed, static_cast<int32_t>(packed.size() / 2)},                           // length cut short
      {packed.substr(0, packed.size() / 2), static_cast<int32_t>(packed.size())},  // data cut short
      {flipped, static_cast<int32_t>(flipped.size())},
      {"not zlib at all", 15},
      {"", 0},
  };
  for (const Case& c : cases) {
    com_Ref<ZInputStream> z(new ZInputStream(512, bytesStream(c.bytes).get(), c.length));
    // The plain data has 20000 bytes, so a count that reaches the limit means the stream never
    // reports an end. The limit turns an endless loop into a failed check.
    int32_t n = 0;
    while (z->read() != -1 && n < 1000000) ++n;
    EXPECT_LT(n, 1000000);
    EXPECT_EQ(z->read(), -1);
    EXPECT_EQ(z->skip(5), 0);
  }
}

TEST_F(LoaderStreams, InflatingThroughAnAdlerStreamMatchesInflatingThePlainBytes) {
  // The loader's stack for a compressed section: the inflater fills its
  // input through the checksum stream's block read.
  const std::string plain = pseudoRandom(60000, 21);
  const std::string packed = compress(plain, 1);
  for (int32_t most : {1 << 20, 1000, 1}) {
    com_Ref<AdlerInputStream> adler(new AdlerInputStream(new TrickleStream(packed + "TAIL", most, most == 1000)));
    com_Ref<ZInputStream> z(new ZInputStream(8192, adler.get(), static_cast<int32_t>(packed.size())));
    std::string out;
    for (int c = z->read(); c != -1; c = z->read()) out.push_back(static_cast<char>(c));
    EXPECT_EQ(out, plain) << most;
    // The count equals the packed size, so the inflater did not read on into the tail or past the
    // end, and the checksum covers just the section. The loader's section check depends on this.
    EXPECT_EQ(adler->getCount(), static_cast<int32_t>(packed.size())) << most;
    EXPECT_EQ(adler->getChecksum(), adler32(1, reinterpret_cast<const Bytef*>(packed.data()), packed.size())) << most;
    z->close();
    EXPECT_EQ(adler->read(), 'T');
  }
}

// com_isInstance goes by the class records, so a record with a wrong parent would make these casts
// to base streams fail.
TEST_F(LoaderStreams, ClassRecordsKeepTheStreamHierarchy) {
  com_Ref<AdlerInputStream> adler(new AdlerInputStream(bytesStream("").get()));
  EXPECT_STREQ(adler->getClass()->name, "AdlerInputStream");
  EXPECT_TRUE(com_isInstance<CountedInputStream>(adler.get()));
  EXPECT_TRUE(com_isInstance<mid_InputStream>(adler.get()));
  com_Ref<ZInputStream> z(new ZInputStream(16, bytesStream("").get(), 0));
  EXPECT_TRUE(com_isInstance<CountedInputStream>(z.get()));
  EXPECT_STREQ(PeekInputStream::getClassInfo()->name, "PeekInputStream");
}

}  // namespace
