/*
 * Turns typed values into bytes, most significant first, and passes them to the stream held in
 * m_out. Integers go through writeBigEndian, floating-point values are first reinterpreted as
 * integers of the same width, and writeUTF builds its text in one array for a block write. While
 * m_out is null, as after the default constructor, output is dropped without an error.
 */
#include "midp/mid_DataOutputStream.h"

#include <bit>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_String.h"

mid_DataOutputStream::mid_DataOutputStream() = default;

mid_DataOutputStream::mid_DataOutputStream(mid_OutputStream* out) { com_store(&m_out, out); }

mid_DataOutputStream::~mid_DataOutputStream() { com_clear(&m_out); }

com_ClassInfo* mid_DataOutputStream::getClassInfo() {
  return com_ClassInfo::define<mid_DataOutputStream, mid_OutputStream, mid_DataOutput>("mid_DataOutputStream");
}

com_ClassInfo* mid_DataOutputStream::getClass() const { return getClassInfo(); }

// m_out is not cleared here, so the stream stays referenced until the destructor and a later write
// is still forwarded to it.
void mid_DataOutputStream::close() {
  flush();
  if (m_out != nullptr) m_out->close();
}

void mid_DataOutputStream::flush() {
  if (m_out != nullptr) m_out->flush();
}

void mid_DataOutputStream::write(com_ByteArray* array) {
  if (m_out != nullptr) m_out->write(array);
}

void mid_DataOutputStream::write(com_ByteArray* array, int32_t offset, int32_t length) {
  if (m_out != nullptr) m_out->write(array, offset, length);
}

void mid_DataOutputStream::write(int32_t b) {
  if (m_out != nullptr) m_out->write(b);
}

// k is the byte count, 1 to 8; a larger one would shift by 64 or more, which C++ leaves undefined.
// writeInt(258) shifts by 24, 16, 8 and 0 and so writes 0, 0, 1, 2.
void mid_DataOutputStream::writeBigEndian(uint64_t value, int k) {
  for (int shift = 8 * (k - 1); shift >= 0; shift -= 8) write(static_cast<int32_t>((value >> shift) & 0xFF));
}

void mid_DataOutputStream::writeBoolean(bool value) { write(value ? 1 : 0); }

void mid_DataOutputStream::writeByte(int32_t value) { write(value & 0xFF); }

void mid_DataOutputStream::writeChar(int32_t value) { writeBigEndian(static_cast<uint32_t>(value) & 0xFFFF, 2); }

void mid_DataOutputStream::writeChars(const mid_String* text) {
  if (text == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  for (int32_t i = 0; i < text->length(); ++i) writeChar(text->chars()[i]);
}

// The bit pattern is kept, not the numeric value: 1.0 goes out as 3F F0 and six 00 bytes, where a
// plain cast would write the integer 1.
void mid_DataOutputStream::writeDouble(double value) {
  writeLong(static_cast<int64_t>(std::bit_cast<uint64_t>(value)));
}

void mid_DataOutputStream::writeFloat(float value) { writeInt(static_cast<int32_t>(std::bit_cast<uint32_t>(value))); }

void mid_DataOutputStream::writeInt(int32_t value) { writeBigEndian(static_cast<uint32_t>(value), 4); }

void mid_DataOutputStream::writeLong(int64_t value) { writeBigEndian(static_cast<uint64_t>(value), 8); }

void mid_DataOutputStream::writeShort(int32_t value) { writeBigEndian(static_cast<uint32_t>(value) & 0xFFFF, 2); }

void mid_DataOutputStream::writeUTF(const mid_String* text) {
  if (text == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  const char16_t* chars = text->chars();
  // Starts at 1 for the closing 0 byte. Units U+0041, U+00E9 and U+20AC add 1, 2 and 3, giving 7,
  // so the output is 00 07 41 C3 A9 E2 82 AC 00.
  int64_t encoded = 1;
  for (int32_t i = 0; i < text->length(); ++i) encoded += chars[i] < 0x80 ? 1 : (chars[i] < 0x800 ? 2 : 3);
  // The count field is 16 bits: a longer text would be stored with a
  // wrapped count and corrupt everything written after it.
  if (encoded > MaxUtfBytes) {
    com_Exception::raise(com_Exception::IOException);
    return;
  }
  com_Ref<com_ByteArray> bytes(com_ByteArray::create(static_cast<int32_t>(encoded)));
  // Leaves before the count is written, so that no count goes out without its bytes.
  if (!bytes) return;
  uint8_t* b = bytes->data();
  int32_t at = 0;
  for (int32_t i = 0; i < text->length(); ++i) {
    // Each 16-bit unit is encoded by itself, so a surrogate pair takes 3 + 3 bytes. The thresholds
    // must match the counting loop above, which sized the array.
    const uint32_t c = chars[i];
    if (c < 0x80) {
      b[at++] = static_cast<uint8_t>(c);
    } else if (c < 0x800) {
      b[at++] = static_cast<uint8_t>(0xC0 | c >> 6);
      b[at++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {
      b[at++] = static_cast<uint8_t>(0xE0 | c >> 12);
      b[at++] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
      b[at++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
  }
  b[at] = 0;
  writeShort(static_cast<int32_t>(encoded));
  write(bytes.get());
}
