/*
 * Decodes numbers, truth values, byte blocks and text from the stream it wraps. Numbers are put
 * together in readBigEndian(), and readUTF() builds on readUnsignedShort() and readFully(), so
 * they share one error flag. The typed reads test that flag before taking bytes, whereas the plain
 * stream calls pass through without looking at it. Both kinds move the same underlying position,
 * so mixing them changes what the next typed read sees.
 */
#include "midp/mid_DataInputStream.h"

#include <bit>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_CharArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_String.h"

mid_DataInputStream::mid_DataInputStream() = default;

mid_DataInputStream::mid_DataInputStream(mid_InputStream* in) { com_store(&m_in, in); }

mid_DataInputStream::~mid_DataInputStream() { com_clear(&m_in); }

com_ClassInfo* mid_DataInputStream::getClassInfo() {
  return com_ClassInfo::define<mid_DataInputStream, mid_InputStream, mid_DataInput>("mid_DataInputStream");
}

com_ClassInfo* mid_DataInputStream::getClass() const { return getClassInfo(); }

// Without an underlying stream the reader behaves as an empty one.

int32_t mid_DataInputStream::available() { return m_in != nullptr ? m_in->available() : 0; }

// The wrapped stream is closed but still held, so later calls are answered by the closed stream.
void mid_DataInputStream::close() {
  if (m_in != nullptr) m_in->close();
}

void mid_DataInputStream::mark(int32_t readLimit) {
  if (m_in != nullptr) m_in->mark(readLimit);
}

bool mid_DataInputStream::markSupported() { return m_in != nullptr && m_in->markSupported(); }

int32_t mid_DataInputStream::read() { return m_in != nullptr ? m_in->read() : -1; }

int32_t mid_DataInputStream::read(com_ByteArray* array) { return m_in != nullptr ? m_in->read(array) : -1; }

int32_t mid_DataInputStream::read(com_ByteArray* array, int32_t offset, int32_t length) {
  return m_in != nullptr ? m_in->read(array, offset, length) : -1;
}

void mid_DataInputStream::reset() {
  if (m_in != nullptr) m_in->reset();
}

int64_t mid_DataInputStream::skip(int64_t n) { return m_in != nullptr ? m_in->skip(n) : 0; }

// Shifts in the most significant byte first: bytes 0x01 and 0x02 give 0x0102, or 258. At most 8
// bytes fit the result. If the data ends midway, the bytes already taken stay consumed and the
// partial value is dropped.
uint64_t mid_DataInputStream::readBigEndian(int k) {
  if (m_error) return 0;
  uint64_t value = 0;
  for (int i = 0; i < k; ++i) {
    const int32_t b = read();
    if (b < 0) {
      m_error = 1;
      return 0;
    }
    value = value << 8 | static_cast<uint64_t>(b & 0xFF);
  }
  return value;
}

bool mid_DataInputStream::readBoolean() {
  if (m_error) return false;
  const int32_t b = read();
  // The -1 read at the end of the data fails this test as well, so it sets the flag like any bad
  // byte.
  if (b == 0 || b == 1) return b == 1;
  m_error = 1;
  return false;
}

// Narrowing to the unsigned type of the same width and then changing the sign keeps the bits: 0xFF
// gives -1.
int8_t mid_DataInputStream::readByte() { return static_cast<int8_t>(static_cast<uint8_t>(readBigEndian(1))); }

char16_t mid_DataInputStream::readChar() { return static_cast<char16_t>(readBigEndian(2)); }

double mid_DataInputStream::readDouble() { return std::bit_cast<double>(readBigEndian(8)); }

// The bits are reinterpreted, not converted: 0x3F800000 gives 1.0f. After an error the zero bits
// give 0.0f.
float mid_DataInputStream::readFloat() { return std::bit_cast<float>(static_cast<uint32_t>(readBigEndian(4))); }

void mid_DataInputStream::readFully(com_ByteArray* array) {
  if (m_error) return;
  // Null must be caught here because the length is taken from the array below.
  if (array == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    m_error = 1;
    return;
  }
  readFully(array, 0, array->length());
}

void mid_DataInputStream::readFully(com_ByteArray* array, int32_t offset, int32_t length) {
  if (m_error) return;
  // Nothing to read is not a short read, even at the end of the data.
  if (array != nullptr && length == 0 && offset >= 0 && offset <= array->length()) return;
  // The underlying read stops at the end of the data (or refuses a bad
  // range); anything short of the request is a truncated record.
  const int32_t got = read(array, offset, length);
  // At the end of the data the read gives -1, which also counts as short of a positive length.
  if (array == nullptr || got < length) m_error = 1;
}

int32_t mid_DataInputStream::readInt() { return static_cast<int32_t>(static_cast<uint32_t>(readBigEndian(4))); }

int64_t mid_DataInputStream::readLong() { return static_cast<int64_t>(readBigEndian(8)); }

int16_t mid_DataInputStream::readShort() { return static_cast<int16_t>(static_cast<uint16_t>(readBigEndian(2))); }

int32_t mid_DataInputStream::readUnsignedByte() { return static_cast<int32_t>(readBigEndian(1)); }

int32_t mid_DataInputStream::readUnsignedShort() { return static_cast<int32_t>(readBigEndian(2)); }

void mid_DataInputStream::readUTF(mid_String** out) {
  const int32_t n = readUnsignedShort();
  com_Ref<com_ByteArray> bytes;
  if (!m_error) {
    // The count comes from two bytes, so a damaged one asks for no more than 65535 bytes.
    bytes.reset(com_ByteArray::create(n));
    if (!bytes)
      m_error = 1;
    else
      readFully(bytes.get());
  }
  if (m_error) {
    mid_String::create(out);
    return;
  }
  com_Ref<com_CharArray> text(com_CharArray::create(0));
  // Each character uses at least one encoded byte, so room for n characters is enough for the
  // whole text.
  if (!text || !text->items.allocate(n)) {
    com_clear(out);
    return;
  }
  const uint8_t* b = bytes->data();
  int32_t i = 0;
  // Stops at a zero byte or at the count, whichever comes first, so the terminator never becomes
  // part of the string.
  while (i < n && b[i] != 0) {
    const uint8_t lead = b[i];
    char16_t c = 0;
    if ((lead & 0xF0) == 0xE0) {
      // A sequence cut short by the count ends the text.
      if (i + 2 >= n) break;
      // Three bytes carry 4, 6 and 6 bits: E2 82 AC gives 0x20AC. A character beyond 16 bits has
      // to arrive as two surrogates, each in its own three-byte sequence.
      c = static_cast<char16_t>((lead & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F));
      i += 3;
    } else if ((lead & 0xE0) == 0xC0) {
      if (i + 1 >= n) break;
      // Two bytes carry 5 and 6 bits: C3 A9 gives 0xE9. C0 80 gives character 0, so a zero inside
      // the text does not end the loop.
      c = static_cast<char16_t>((lead & 0x1F) << 6 | (b[i + 1] & 0x3F));
      i += 2;
    } else {
      c = static_cast<char16_t>(lead & 0x7F);
      i += 1;
    }
    text->items.append(c);
  }
  if (text->length() == 0)
    mid_String::create(out);
  else
    mid_String::create(out, text->data(), 0, text->length());
}

// Neither tests nor sets the error flag; a caller that needs the full distance must compare the
// result with n.
int32_t mid_DataInputStream::skipBytes(int32_t n) { return static_cast<int32_t>(skip(n)); }

bool mid_DataInputStream::hasError() const { return m_error != 0; }

void mid_DataInputStream::setError() { m_error = 1; }
