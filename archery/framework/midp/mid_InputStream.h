#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class com_ByteArray;

// Abstract byte source. The defaults build block reads and skips on the
// one-byte read; a block read returns the number of bytes stored (0 at the
// end of the data, never -1).
class mid_InputStream : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual int32_t available();
  virtual void close();
  virtual void mark(int32_t readLimit);
  virtual bool markSupported();
  // One byte as 0 to 255, or -1 at the end of the data.
  virtual int32_t read() = 0;
  virtual int32_t read(com_ByteArray* array);
  // A null array raises NullPointerException and a range outside it
  // IndexOutOfBoundsException; nothing is read then and 0 is returned.
  virtual int32_t read(com_ByteArray* array, int32_t offset, int32_t length);
  // Raises IOException: this stream keeps no marks.
  virtual void reset();
  // 0 for a negative count.
  virtual int64_t skip(int64_t n);

 protected:
  // Raises for a null array or a range outside it; true when the range is
  // usable.
  static bool checkRange(const com_ByteArray* array, int32_t offset, int32_t length);
};
