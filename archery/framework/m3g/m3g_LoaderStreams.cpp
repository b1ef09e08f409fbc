#include "m3g/m3g_LoaderStreams.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <new>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Heap.h"

// --- CountedInputStream ---

CountedInputStream::CountedInputStream(mid_InputStream* underlying) { com_store(&m_underlying, underlying); }

CountedInputStream::~CountedInputStream() { com_clear(&m_underlying); }

com_ClassInfo* CountedInputStream::getClassInfo() {
  return com_ClassInfo::define<CountedInputStream, mid_InputStream>("CountedInputStream");
}

com_ClassInfo* CountedInputStream::getClass() const { return getClassInfo(); }

int32_t CountedInputStream::available() { return m_underlying != nullptr ? m_underlying->available() : 0; }

void CountedInputStream::close() {
  if (m_underlying != nullptr) m_underlying->close();
}

int32_t CountedInputStream::read() {
  ++m_count;
  return m_underlying != nullptr ? m_underlying->read() : -1;
}

int64_t CountedInputStream::skip(int64_t n) {
  m_count += static_cast<int32_t>(n);
  return m_underlying != nullptr ? m_underlying->skip(n) : 0;
}

// --- AdlerInputStream ---

AdlerInputStream::AdlerInputStream(mid_InputStream* underlying) : CountedInputStream(underlying) {}

com_ClassInfo* AdlerInputStream::getClassInfo() {
  return com_ClassInfo::define<AdlerInputStream, CountedInputStream>("AdlerInputStream");
}

com_ClassInfo* AdlerInputStream::getClass() const { return getClassInfo(); }

int32_t AdlerInputStream::read() {
  const int32_t c = CountedInputStream::read();
  const int32_t v = c < 0 ? c + 256 : c;
  // Both sums stay in 0..65520 and grow by less than 65521 a byte, so one
  // subtraction is each byte's remainder: the same value as the division,
  // without its multiply chain on every byte of a file.
  m_s1 += v;
  if (m_s1 >= 65521) m_s1 -= 65521;
  m_s2 += m_s1;
  if (m_s2 >= 65521) m_s2 -= 65521;
  return c;
}

int32_t AdlerInputStream::read(com_ByteArray* array, int32_t offset, int32_t length) {
  if (!checkRange(array, offset, length)) return 0;
  int32_t stored = 0;
  while (stored < length) {
    int32_t n = m_underlying != nullptr ? m_underlying->read(array, offset + stored, length - stored) : 0;
    if (n > 0) {
      if (n > length - stored) n = length - stored;
      fold(array->data() + offset + stored, n);
      m_count += n;
      stored += n;
      continue;
    }
    // A block read that gave nothing does not say why; one read() does,
    // and an end of data is then counted and summed as the loop would.
    const int32_t c = read();
    if (c < 0) break;
    (*array)[offset + stored] = static_cast<uint8_t>(c);
    ++stored;
  }
  return stored;
}

namespace {

// Adds to s2 and s1 what `chunks` 16-byte chunks add to them before the
// remainders: s1 as the sum of the bytes, s2 as each byte times the number
// of bytes from it to the end. At most 347 chunks, so that no lane passes
// 2^32.
void adlerChunks(const uint8_t* bytes, int32_t chunks, uint64_t* sum, uint64_t* weighted) {
#if defined(__SSE2__)
  // The byte sums of a chunk come from one sum of absolute differences,
  // its weighted sums (16 down to 1) from two multiply-adds of its widened
  // halves; the s1 before each chunk is added up in `before` and counted
  // sixteen times at the end.
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i s1 = zero;
  __m128i before = zero;
  __m128i s2 = zero;
  for (int32_t c = 0; c < chunks; ++c) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * c));
    before = _mm_add_epi32(before, s1);
    s1 = _mm_add_epi32(s1, _mm_sad_epu8(chunk, zero));
    s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(chunk, zero), weightsLow));
    s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpackhi_epi8(chunk, zero), weightsHigh));
  }
  alignas(16) uint32_t l1[4];
  alignas(16) uint32_t lb[4];
  alignas(16) uint32_t l2[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l1), s1);
  _mm_store_si128(reinterpret_cast<__m128i*>(lb), before);
  _mm_store_si128(reinterpret_cast<__m128i*>(l2), s2);
  uint64_t a = 0;
  uint64_t w = 0;
  for (int32_t k = 0; k < 4; ++k) {
    a += l1[k];
    w += 16 * uint64_t{lb[k]} + l2[k];
  }
  *sum = a;
  *weighted = w;
#else
  // Sixteen lanes: lane k keeps the sum of its bytes (a) and the sum of
  // its sums before each chunk (p), so that the byte at chunk c, lane k,
  // which enters s2 once for each of the 16 (chunks - c) - k bytes from it
  // to the end of the chunks, is counted in 16 (p + a) and taken back k
  // times from a. No lane waits for another.
  uint32_t a[16] = {};
  uint32_t p[16] = {};
  for (int32_t c = 0; c < chunks; ++c) {
    const uint8_t* chunk = bytes + 16 * c;
    for (int32_t k = 0; k < 16; ++k) {
      p[k] += a[k];
      a[k] += chunk[k];
    }
  }
  uint64_t total = 0;
  uint64_t w = 0;
  for (int32_t k = 0; k < 16; ++k) {
    total += a[k];
    w += 16 * uint64_t{p[k] + a[k]} - uint64_t{static_cast<uint32_t>(k)} * a[k];
  }
  *sum = total;
  *weighted = w;
#endif
}

}  // namespace

void AdlerInputStream::fold(const uint8_t* bytes, int32_t n) {
  // The remainders are taken once per run instead of once per byte: the
  // sums are the same modulo 65521, and 5552 bytes is the longest run over
  // which s2 cannot pass 2^32 starting below 65521.
  uint32_t s1 = static_cast<uint32_t>(m_s1);
  uint32_t s2 = static_cast<uint32_t>(m_s2);
  while (n > 0) {
    const int32_t run = n < 5552 ? n : 5552;
    const int32_t chunks = run / 16;
    uint64_t sum = 0;
    uint64_t weighted = 0;
    adlerChunks(bytes, chunks, &sum, &weighted);
    const int32_t i0 = 16 * chunks;
    s2 = static_cast<uint32_t>((s2 + uint64_t{static_cast<uint32_t>(i0)} * s1 + weighted) % 65521);
    s1 = static_cast<uint32_t>((s1 + sum) % 65521);
    for (int32_t i = i0; i < run; ++i) {
      s1 += bytes[i];
      s2 += s1;
    }
    s1 %= 65521;
    s2 %= 65521;
    bytes += run;
    n -= run;
  }
  m_s1 = static_cast<int32_t>(s1);
  m_s2 = static_cast<int32_t>(s2);
}

void AdlerInputStream::reset() {
  m_s1 = 1;
  m_s2 = 0;
}

int64_t AdlerInputStream::skip(int64_t n) {
  for (int64_t i = 0; i < n; ++i) read();
  return n;
}

// --- PeekInputStream ---

PeekInputStream::PeekInputStream(mid_InputStream* underlying, int32_t bufferSize) {
  com_store(&m_underlying, underlying);
  com_store(&m_buffer, com_ByteArray::create(bufferSize > 0 ? bufferSize : 0));
}

PeekInputStream::~PeekInputStream() {
  com_clear(&m_buffer);
  com_clear(&m_underlying);
}

com_ClassInfo* PeekInputStream::getClassInfo() {
  return com_ClassInfo::define<PeekInputStream, mid_InputStream>("PeekInputStream");
}

com_ClassInfo* PeekInputStream::getClass() const { return getClassInfo(); }

void PeekInputStream::rewind() {
  if (m_position > m_filled) {
    com_Exception::raiseWithMessage(com_Exception::IOException, "Peek buffer overrun.");
    return;
  }
  m_position = 0;
}

int32_t PeekInputStream::available() {
  const int32_t below = m_underlying != nullptr ? m_underlying->available() : 0;
  return m_position < m_filled ? m_filled - m_position + below : below;
}

void PeekInputStream::close() {
  if (m_underlying != nullptr) m_underlying->close();
}

int32_t PeekInputStream::read() {
  if (m_position < m_filled) return (*m_buffer)[m_position++];
  const int32_t c = m_underlying != nullptr ? m_underlying->read() : -1;
  if (m_buffer != nullptr && m_filled < m_buffer->length()) (*m_buffer)[m_filled++] = static_cast<uint8_t>(c);
  // Counting on past the buffer lets rewind see the overrun.
  if (m_position < INT32_MAX) ++m_position;
  return c;
}

// --- ZInflater ---

struct ZInflaterHolder {
  z_stream stream;
};

namespace {

voidpf heapAlloc(voidpf /*opaque*/, uInt items, uInt size) {
  const uint64_t bytes = uint64_t{items} * size;
  if (bytes > 0x7fffffff) return Z_NULL;
  return com_Heap::alloc(static_cast<std::size_t>(bytes), "", 0);
}

void heapFree(voidpf /*opaque*/, voidpf block) { com_Heap::free(block, "", 0); }

}  // namespace

ZInflater* ZInflater::create(int32_t size) {
  if (size <= 0) return nullptr;
  void* place = com_Heap::alloc(sizeof(ZInflater), "", 0);
  if (place == nullptr) return nullptr;
  ZInflater* inflater = new (place) ZInflater();
  inflater->m_output = static_cast<uint8_t*>(com_Heap::alloc(static_cast<std::size_t>(size), "", 0));
  if (inflater->m_output == nullptr) {
    destroy(inflater);
    return nullptr;
  }
  inflater->m_outputSize = size;
  auto* holder = static_cast<ZInflaterHolder*>(com_Heap::alloc(sizeof(ZInflaterHolder), "", 0));
  if (holder == nullptr) return inflater;
  std::memset(holder, 0, sizeof(*holder));
  holder->stream.zalloc = heapAlloc;
  holder->stream.zfree = heapFree;
  holder->stream.opaque = holder;
  if (inflateInit(&holder->stream) != Z_OK) {
    com_Heap::free(holder, "", 0);
    return inflater;
  }
  inflater->m_holder = holder;
  return inflater;
}

void ZInflater::destroy(ZInflater* inflater) {
  if (inflater == nullptr) return;
  if (inflater->m_holder != nullptr) {
    inflateEnd(&inflater->m_holder->stream);
    com_Heap::free(inflater->m_holder, "", 0);
  }
  com_Heap::free(inflater->m_output, "", 0);
  inflater->~ZInflater();
  com_Heap::free(inflater, "", 0);
}

void ZInflater::setInput(const uint8_t* bytes, int32_t count) {
  if (m_holder == nullptr) {
    m_state = Failed;
    return;
  }
  if (count < 0) count = 0;
  // zlib reads the caller's bytes where they are (see the header).
  m_holder->stream.next_in = count > 0 ? const_cast<uint8_t*>(bytes) : nullptr;
  m_holder->stream.avail_in = static_cast<uInt>(count);
  m_state = MoreOutput;
}

int32_t ZInflater::step(uint8_t* destination, int32_t size) {
  if (m_holder == nullptr) {
    m_state = Failed;
    return 0;
  }
  z_stream& z = m_holder->stream;
  z.next_out = destination;
  z.avail_out = static_cast<uInt>(size);
  const int result = inflate(&z, Z_NO_FLUSH);
  const int32_t produced = size - static_cast<int32_t>(z.avail_out);
  // Z_BUF_ERROR only says that no progress was possible: the output was
  // full last time and the input has run out since, so more input is due.
  if (result == Z_BUF_ERROR && produced == 0) {
    m_state = NeedsInput;
    return 0;
  }
  // What a failing call wrote is not delivered.
  if (result < 0 || result == Z_NEED_DICT) {
    m_state = Failed;
    return 0;
  }
  if (result == Z_STREAM_END)
    m_state = Finished;
  else if (z.avail_out > 0)
    m_state = NeedsInput;
  else
    m_state = MoreOutput;
  return produced;
}

void ZInflater::fill() {
  if (m_outputAvailable != 0 || m_state != MoreOutput) return;
  m_outputPosition = 0;
  m_outputAvailable = step(m_output, m_outputSize);
}

int32_t ZInflater::read(uint8_t* destination, int32_t n) {
  int32_t result = 0;
  do {
    // Room for a whole buffer, with nothing buffered: inflate there, in
    // the same calls of the same size as into the buffer (so the same
    // bytes and the same point of failure), without the copy out of it.
    if (m_outputAvailable == 0 && m_state == MoreOutput && n - result >= m_outputSize) {
      result += step(destination + result, m_outputSize);
      if (result == n) return n;
      continue;
    }
    fill();
    if (m_outputAvailable > 0) {
      const int32_t wanted = n - result;
      const int32_t take = m_outputAvailable < wanted ? m_outputAvailable : wanted;
      std::memcpy(destination + result, m_output + m_outputPosition, static_cast<std::size_t>(take));
      m_outputPosition += take;
      m_outputAvailable -= take;
      result += take;
      if (result == n) return n;
    }
  } while (m_state == MoreOutput);
  return result;
}

int32_t ZInflater::readByte() {
  // Only an empty output looks at the state: fill's test reads the count
  // and the state in one load, which cannot take the count the previous
  // byte has just stored and waits for that store on every byte.
  if (m_outputAvailable == 0) {
    fill();
    if (m_outputAvailable == 0) return m_state;
  }
  --m_outputAvailable;
  return m_output[m_outputPosition++];
}

// --- ZInputStream ---

ZInputStream::ZInputStream(int32_t inputBufferSize, mid_InputStream* underlying, int32_t compressedLength)
    : CountedInputStream(underlying),
      m_inputSize(inputBufferSize > 0 ? inputBufferSize : 0),
      m_compressedLength(compressedLength > 0 ? compressedLength : 0) {
  com_store(&m_input, com_ByteArray::create(m_inputSize));
  if (m_input != nullptr) m_inflater = ZInflater::create(m_inputSize);
  if (m_inflater != nullptr) {
    const int32_t n = fillInput();
    m_inflater->setInput(m_input->data(), n);
  }
  m_count = 0;
}

ZInputStream::~ZInputStream() {
  ZInflater::destroy(m_inflater);
  com_clear(&m_input);
}

com_ClassInfo* ZInputStream::getClassInfo() {
  return com_ClassInfo::define<ZInputStream, CountedInputStream>("ZInputStream");
}

com_ClassInfo* ZInputStream::getClass() const { return getClassInfo(); }

int32_t ZInputStream::available() { return CountedInputStream::available(); }

void ZInputStream::close() {
  ZInflater::destroy(m_inflater);
  m_inflater = nullptr;
}

int32_t ZInputStream::fillInput() {
  const int32_t left = m_compressedLength - m_consumed;
  const int32_t want = left < m_inputSize ? left : m_inputSize;
  if (want <= 0 || m_underlying == nullptr || m_input == nullptr) return 0;
  const int32_t n = m_underlying->read(m_input, 0, want);
  // An end of data (-1) is no input; the next inflate then stops the read.
  if (n <= 0) return 0;
  m_consumed += n;
  return n;
}

int32_t ZInputStream::read() {
  if (m_inflater == nullptr) return -1;
  for (;;) {
    const int32_t b = m_inflater->readByte();
    if (b >= 0) {
      ++m_count;
      return b;
    }
    if (b != ZInflater::NeedsInput) return -1;
    const int32_t n = fillInput();
    if (n == 0) return -1;
    m_inflater->setInput(m_input->data(), n);
  }
}

int32_t ZInputStream::read(com_ByteArray* array, int32_t offset, int32_t length) {
  if (!checkRange(array, offset, length)) return 0;
  if (m_inflater == nullptr) return -1;
  int32_t delivered = 0;
  for (;;) {
    const int32_t c = m_inflater->read(array->data() + offset + delivered, length - delivered);
    m_count += c;
    delivered += c;
    if (delivered == length) return length;
    const int32_t state = m_inflater->getState();
    if (state == ZInflater::Failed) return -1;
    // The compressed data ended, or its length is used up: the request
    // ends short rather than wait for bytes that will not come.
    const int32_t n = state == ZInflater::NeedsInput ? fillInput() : 0;
    if (n == 0) return delivered > 0 ? delivered : -1;
    m_inflater->setInput(m_input->data(), n);
  }
}

int64_t ZInputStream::skip(int64_t n) {
  // Once a read fails every later one does too, so the loop stops there.
  int64_t done = 0;
  while (done < n && read() != -1) ++done;
  return done;
}
