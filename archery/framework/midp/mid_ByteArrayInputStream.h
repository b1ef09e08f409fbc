#pragma once

#include "midp/mid_InputStream.h"

// Reads from a counted byte array between a read position and an end.
class mid_ByteArrayInputStream : public mid_InputStream {
 public:
  mid_ByteArrayInputStream();
  explicit mid_ByteArrayInputStream(com_ByteArray* array);
  // Reads array[offset .. offset + length), both ends cut to the array.
  mid_ByteArrayInputStream(com_ByteArray* array, int32_t offset, int32_t length);
  ~mid_ByteArrayInputStream() override;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  int32_t available() override;
  void close() override;
  void mark(int32_t readLimit) override;
  bool markSupported() override;
  int32_t read() override;
  using mid_InputStream::read;
  // -1 without an array or at the end; else the bytes copied.
  int32_t read(com_ByteArray* array, int32_t offset, int32_t length) override;
  void reset() override;
  int64_t skip(int64_t n) override;

 protected:
  // Replaces the bytes read (file streams fill themselves this way).
  void setArray(com_ByteArray* array);

 private:
  com_ByteArray* m_array = nullptr;
  int32_t m_end = 0;
  int32_t m_mark = 0;
  int32_t m_position = 0;
};
