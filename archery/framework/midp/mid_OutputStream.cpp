/*
 * Provides the default behaviour of a byte sink, where only the one-byte write is left to
 * subclasses. The whole-array write calls the ranged write, which sends each byte through the
 * one-byte form; close and flush do nothing by default.
 */
#include "midp/mid_OutputStream.h"

#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"

com_ClassInfo* mid_OutputStream::getClassInfo() {
  return com_ClassInfo::define<mid_OutputStream, mid_Object>("mid_OutputStream");
}

com_ClassInfo* mid_OutputStream::getClass() const { return getClassInfo(); }

void mid_OutputStream::close() {}

void mid_OutputStream::flush() {}

// The null test must come first, because the array's length is read to build the range.
void mid_OutputStream::write(com_ByteArray* array) {
  if (array == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  write(array, 0, array->length());
}

bool mid_OutputStream::checkRange(const com_ByteArray* array, int32_t offset, int32_t length) {
  return com_checkArrayRange(array, offset, length);
}

// The whole range is checked before the first byte goes out, so a bad range never causes a partial
// write.
void mid_OutputStream::write(com_ByteArray* array, int32_t offset, int32_t length) {
  if (!checkRange(array, offset, length)) return;
  for (int32_t i = 0; i < length; ++i) write(static_cast<int32_t>((*array)[offset + i]));
}
