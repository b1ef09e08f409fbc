#pragma once

#include "midp/mid_DataOutput.h"
#include "midp/mid_OutputStream.h"

// Big-endian typed writer over another stream. There is no error flag on the
// output side.
class mid_DataOutputStream : public mid_OutputStream, public mid_DataOutput {
 public:
  // The longest count writeUTF can store in its 16-bit field.
  static constexpr int32_t MaxUtfBytes = 65535;

  mid_DataOutputStream();
  explicit mid_DataOutputStream(mid_OutputStream* out);
  ~mid_DataOutputStream() override;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Flushes, then closes the underlying stream.
  void close() override;
  void flush() override;
  void write(com_ByteArray* array) override;
  void write(com_ByteArray* array, int32_t offset, int32_t length) override;
  void write(int32_t b) override;

  void writeBoolean(bool value) override;
  void writeByte(int32_t value) override;
  void writeChar(int32_t value) override;
  // Every code unit as writeChar, no count.
  void writeChars(const mid_String* text) override;
  void writeDouble(double value) override;
  void writeFloat(float value) override;
  void writeInt(int32_t value) override;
  void writeLong(int64_t value) override;
  void writeShort(int32_t value) override;
  // Unsigned 16-bit count N, the encoded characters (1 to 3 bytes each, a
  // character 0 as one byte 00) and a byte 0; N includes that 0. A text
  // whose count would not fit in 16 bits is not written and raises
  // IOException.
  void writeUTF(const mid_String* text) override;

 private:
  void writeBigEndian(uint64_t value, int k);

  mid_OutputStream* m_out = nullptr;
};
