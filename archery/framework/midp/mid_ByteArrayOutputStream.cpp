/*
 * Appends written bytes to a growing array and keeps m_size equal to its item count. The result
 * can be taken as a string, as a copy, or as the live array itself, which goes on changing with
 * later writes.
 */
#include "midp/mid_ByteArrayOutputStream.h"

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "midp/mid_String.h"

mid_ByteArrayOutputStream::mid_ByteArrayOutputStream() : mid_ByteArrayOutputStream(DefaultCapacity) {}

mid_ByteArrayOutputStream::mid_ByteArrayOutputStream(int32_t capacity) {
  com_store(&m_array, com_ByteArray::create(0));
  // Only reserves room: the item count stays 0, so the first write lands at index 0.
  if (m_array != nullptr && capacity > 0) m_array->items.allocate(capacity);
}

mid_ByteArrayOutputStream::~mid_ByteArrayOutputStream() { com_clear(&m_array); }

com_ClassInfo* mid_ByteArrayOutputStream::getClassInfo() {
  return com_ClassInfo::define<mid_ByteArrayOutputStream, mid_OutputStream>("mid_ByteArrayOutputStream");
}

com_ClassInfo* mid_ByteArrayOutputStream::getClass() const { return getClassInfo(); }

void mid_ByteArrayOutputStream::toString(mid_String** out) const {
  // After close() the array is null but the size is 0, so this branch also keeps the code below
  // from using a null array.
  if (m_size == 0) {
    mid_String::create(out);
    return;
  }
  mid_String::create(out, reinterpret_cast<const char*>(m_array->data()), 0, m_size);
}

void mid_ByteArrayOutputStream::close() {
  com_clear(&m_array);
  m_size = 0;
}

void mid_ByteArrayOutputStream::write(com_ByteArray* array, int32_t offset, int32_t length) {
  // The offset is taken off: a 10-byte array with offset 4 gives length 6.
  if (array != nullptr && length == -1) length = array->length() - offset;
  if (!checkRange(array, offset, length) || m_array == nullptr) return;
  // The size follows only a successful append, so a failed one leaves it as it was.
  if (m_array->items.append(array->data() + offset, length)) m_size = m_array->length();
}

void mid_ByteArrayOutputStream::write(int32_t b) {
  if (m_array != nullptr && m_array->items.append(static_cast<uint8_t>(b & 0xFF))) m_size = m_array->length();
}

int32_t mid_ByteArrayOutputStream::size() const { return m_size; }

void mid_ByteArrayOutputStream::reset() {
  // This empties the shared array too, so a holder from getBuffer() sees its bytes go.
  if (m_array != nullptr) m_array->items.resize(0);
  m_size = 0;
}

void mid_ByteArrayOutputStream::toByteArray(com_ByteArray** out) const {
  com_store(out, com_ByteArray::create(m_array != nullptr ? m_array->data() : nullptr, m_size));
}

void mid_ByteArrayOutputStream::getBuffer(com_ByteArray** out) const { com_store(out, m_array); }
