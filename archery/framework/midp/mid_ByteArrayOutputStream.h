#pragma once

#include "midp/mid_OutputStream.h"

class mid_String;

// Collects written bytes in a counted byte array whose item count is the
// size. Record stores keep the bytes of saved state made this way.
class mid_ByteArrayOutputStream : public mid_OutputStream {
 public:
  static constexpr int32_t DefaultCapacity = 32;

  mid_ByteArrayOutputStream();
  explicit mid_ByteArrayOutputStream(int32_t capacity);
  ~mid_ByteArrayOutputStream() override;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The bytes as a string, one character per byte taken as signed.
  void toString(mid_String** out) const override;
  // Releases the array; the size becomes 0 and later writes are dropped.
  void close() override;
  using mid_OutputStream::write;
  // A length of -1 takes the source array's whole count.
  void write(com_ByteArray* array, int32_t offset, int32_t length) override;
  void write(int32_t b) override;

  int32_t size() const;
  // Size 0, capacity kept.
  void reset();
  // A new array with a copy of the bytes.
  void toByteArray(com_ByteArray** out) const;
  // The stream's own array (no copy).
  void getBuffer(com_ByteArray** out) const;

 private:
  com_ByteArray* m_array = nullptr;
  int32_t m_size = 0;
};
