/*
 * Serves bytes from an array that the stream holds without copying. Reads and skips move
 * m_position up to m_end, mark() and reset() save and restore it, and subclasses swap in new
 * contents through setArray(). Closing drops the array, after which reads give -1 and skips give
 * 0.
 */
#include "midp/mid_ByteArrayInputStream.h"

#include <cstring>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"

mid_ByteArrayInputStream::mid_ByteArrayInputStream() = default;

mid_ByteArrayInputStream::mid_ByteArrayInputStream(com_ByteArray* array) { setArray(array); }

mid_ByteArrayInputStream::mid_ByteArrayInputStream(com_ByteArray* array, int32_t offset, int32_t length) {
  com_store(&m_array, array);
  if (array == nullptr) return;
  const int64_t size = array->length();
  // A negative offset or length would put the read position or the end
  // outside the array; both are kept within [0, size].
  const int64_t start = offset < 0 ? 0 : (offset < size ? offset : size);
  // Summed in 64 bits because offset + length can exceed int32_t. With a 10-byte array, offset 8
  // and length 5 give the end 13, cut to 10, so two bytes are readable; offset -2 and length 5
  // give bytes 0 to 2.
  int64_t end = int64_t{offset} + (length < 0 ? 0 : length);
  // An end before the start is raised to the start, so available() does not begin negative.
  end = end < start ? start : (end > size ? size : end);
  m_position = static_cast<int32_t>(start);
  m_end = static_cast<int32_t>(end);
}

mid_ByteArrayInputStream::~mid_ByteArrayInputStream() { com_clear(&m_array); }

com_ClassInfo* mid_ByteArrayInputStream::getClassInfo() {
  return com_ClassInfo::define<mid_ByteArrayInputStream, mid_InputStream>("mid_ByteArrayInputStream");
}

com_ClassInfo* mid_ByteArrayInputStream::getClass() const { return getClassInfo(); }

void mid_ByteArrayInputStream::setArray(com_ByteArray* array) {
  com_store(&m_array, array);
  m_position = 0;
  m_mark = 0;
  // The end is fixed here, so bytes appended to the array later are not read.
  m_end = array != nullptr ? array->length() : 0;
}

int32_t mid_ByteArrayInputStream::available() { return m_end - m_position; }

void mid_ByteArrayInputStream::close() {
  com_clear(&m_array);
  m_position = 0;
  m_end = 0;
  m_mark = 0;
}

void mid_ByteArrayInputStream::mark(int32_t /*readLimit*/) { m_mark = m_position; }

bool mid_ByteArrayInputStream::markSupported() { return true; }

int32_t mid_ByteArrayInputStream::read() {
  if (m_array == nullptr || m_position >= m_end) return -1;
  return (*m_array)[m_position++];
}

int32_t mid_ByteArrayInputStream::read(com_ByteArray* array, int32_t offset, int32_t length) {
  // The target range is checked first, so a bad range gives 0 even at the end of the data.
  if (!checkRange(array, offset, length)) return 0;
  if (m_array == nullptr || m_position >= m_end) return -1;
  const int32_t left = m_end - m_position;
  const int32_t n = length < left ? length : left;
  // The caller may pass the very array being read, so the two ranges can overlap; memmove allows
  // that.
  if (n > 0) std::memmove(array->data() + offset, m_array->data() + m_position, static_cast<std::size_t>(n));
  m_position += n;
  return n;
}

void mid_ByteArrayInputStream::reset() { m_position = m_mark; }

int64_t mid_ByteArrayInputStream::skip(int64_t n) {
  if (m_array == nullptr || n < 0) return 0;
  const int64_t left = m_end - m_position;
  // Cutting n to the bytes left also makes the narrowing below lossless. With 3 bytes left,
  // skip(10) moves by 3 and returns 3.
  if (n > left) n = left;
  m_position += static_cast<int32_t>(n);
  return n;
}
