#pragma once

#include <cstdint>

#include "midp/mid_InputStream.h"

class com_ByteArray;

// The scene loader's stack of input streams: each wraps another stream
// (holding a counted reference to it) and adds one service.

// Counts the bytes delivered; the loader checks section, object and header
// lengths against the count.
class CountedInputStream : public mid_InputStream {
 public:
  explicit CountedInputStream(mid_InputStream* underlying);
  ~CountedInputStream() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  int32_t getCount() const { return m_count; }
  void resetCount() { m_count = 0; }

  int32_t available() override;
  void close() override;
  int32_t read() override;
  using mid_InputStream::read;
  // Counts the n asked for, whatever the underlying stream skips.
  int64_t skip(int64_t n) override;

 protected:
  mid_InputStream* m_underlying = nullptr;
  int32_t m_count = 0;
};

// Keeps the Adler-32 checksum of everything it delivers (an end of data is
// folded in as 255, as the file format's writers did).
class AdlerInputStream : public CountedInputStream {
 public:
  explicit AdlerInputStream(mid_InputStream* underlying);
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  uint32_t getChecksum() const { return static_cast<uint32_t>(m_s2) * 65536u + static_cast<uint32_t>(m_s1); }

  int32_t read() override;
  using CountedInputStream::read;
  // Delivers, counts and sums exactly what the loop over read() would
  // (an end of data included), taking the bytes from the underlying
  // stream's own block read: compressed sections come through here.
  int32_t read(com_ByteArray* array, int32_t offset, int32_t length) override;
  // Restarts the checksum.
  void reset() override;
  // Reads the bytes one by one, so they are counted and summed.
  int64_t skip(int64_t n) override;

 private:
  void fold(const uint8_t* bytes, int32_t n);

  int32_t m_s1 = 1;
  int32_t m_s2 = 0;
};

// Remembers the first bytes it delivers, so the file identifier can be read
// and then delivered again.
class PeekInputStream : public mid_InputStream {
 public:
  PeekInputStream(mid_InputStream* underlying, int32_t bufferSize);
  ~PeekInputStream() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Raises IOException, keeping the position, when more bytes were read
  // than the buffer keeps.
  void rewind();

  int32_t available() override;
  void close() override;
  int32_t read() override;
  using mid_InputStream::read;

 private:
  mid_InputStream* m_underlying = nullptr;
  com_ByteArray* m_buffer = nullptr;
  int32_t m_filled = 0;
  int32_t m_position = 0;
};

struct ZInflaterHolder;

// A zlib inflate stream with an output buffer, all on the framework heap.
class ZInflater {
 public:
  static constexpr int32_t NeedsInput = -2;
  static constexpr int32_t MoreOutput = -4;
  static constexpr int32_t Finished = -8;
  static constexpr int32_t Failed = -1;

  // Null when the heap refuses the object or its buffers; an inflater
  // whose zlib stream did not start has no holder and fails every read.
  static ZInflater* create(int32_t size);
  static void destroy(ZInflater* inflater);

  // The bytes stay the caller's, read where they are: they must stay
  // unchanged until the inflater's state asks for more input.
  void setInput(const uint8_t* bytes, int32_t count);
  // Bytes copied, up to n.
  int32_t read(uint8_t* destination, int32_t n);
  // 0..255, or the state when no byte can be produced now.
  int32_t readByte();
  int32_t getState() const { return m_state; }

 private:
  ZInflater() = default;
  void fill();
  // Inflates into `destination` and sets the state; the bytes produced.
  int32_t step(uint8_t* destination, int32_t size);

  ZInflaterHolder* m_holder = nullptr;
  uint8_t* m_output = nullptr;
  int32_t m_outputSize = 0;
  int32_t m_outputPosition = 0;
  int32_t m_outputAvailable = 0;
  int32_t m_state = NeedsInput;
};

// Inflates zlib data of a known compressed length from the underlying
// stream and counts the inflated bytes. Closing ends the inflater and
// leaves the underlying stream open.
class ZInputStream : public CountedInputStream {
 public:
  ZInputStream(int32_t inputBufferSize, mid_InputStream* underlying, int32_t compressedLength);
  ~ZInputStream() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  bool hasInflater() const { return m_inflater != nullptr; }

  int32_t available() override;
  void close() override;
  // -1 at the end of the compressed data, on corrupt data and without an
  // inflater.
  int32_t read() override;
  using CountedInputStream::read;
  // The bytes delivered, or -1 when none could be.
  int32_t read(com_ByteArray* array, int32_t offset, int32_t length) override;
  int64_t skip(int64_t n) override;

 private:
  int32_t fillInput();

  ZInflater* m_inflater = nullptr;
  com_ByteArray* m_input = nullptr;
  int32_t m_inputSize = 0;
  int32_t m_compressedLength = 0;
  int32_t m_consumed = 0;
};
