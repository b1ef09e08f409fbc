/*
 * Provides the default behaviour of a byte source on top of the one-byte read(), the one method a
 * subclass must supply. The whole-array read calls the ranged read, which calls read() per byte,
 * so overriding the ranged form changes both.
 */
#include "midp/mid_InputStream.h"

#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"

com_ClassInfo* mid_InputStream::getClassInfo() {
  return com_ClassInfo::define<mid_InputStream, mid_Object>("mid_InputStream");
}

com_ClassInfo* mid_InputStream::getClass() const { return getClassInfo(); }

// The default 0 does not mean the data has ended; a negative read() does.
int32_t mid_InputStream::available() { return 0; }

void mid_InputStream::close() {}

void mid_InputStream::mark(int32_t /*readLimit*/) {}

bool mid_InputStream::markSupported() { return false; }

int32_t mid_InputStream::read(com_ByteArray* array) {
  if (array == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return 0;
  }
  return read(array, 0, array->length());
}

bool mid_InputStream::checkRange(const com_ByteArray* array, int32_t offset, int32_t length) {
  return com_checkArrayRange(array, offset, length);
}

// The range is checked before any byte is consumed, so a bad call does not advance the stream.
// With offset 2, length 5 and three bytes left, indexes 2 to 4 are filled and 3 is returned.
int32_t mid_InputStream::read(com_ByteArray* array, int32_t offset, int32_t length) {
  if (!checkRange(array, offset, length)) return 0;
  int32_t stored = 0;
  while (stored < length) {
    const int32_t b = read();
    if (b < 0) break;
    (*array)[offset + stored] = static_cast<uint8_t>(b);
    ++stored;
  }
  return stored;
}

void mid_InputStream::reset() { com_Exception::raise(com_Exception::IOException); }

// The count is tested before reading, so no byte beyond n is consumed. With three bytes left,
// skip(10) returns 3.
int64_t mid_InputStream::skip(int64_t n) {
  int64_t passed = 0;
  while (passed < n && read() >= 0) ++passed;
  return passed;
}
