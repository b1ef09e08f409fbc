#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class com_ByteArray;

// Abstract byte sink; block writes default to byte-by-byte writes.
class mid_OutputStream : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual void close();
  virtual void flush();
  virtual void write(com_ByteArray* array);
  // A null array raises NullPointerException and a range outside it
  // IndexOutOfBoundsException; nothing is written then.
  virtual void write(com_ByteArray* array, int32_t offset, int32_t length);
  // Writes the low 8 bits.
  virtual void write(int32_t b) = 0;

 protected:
  static bool checkRange(const com_ByteArray* array, int32_t offset, int32_t length);
};
