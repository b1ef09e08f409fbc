#pragma once

#include "midp/mid_DataInput.h"
#include "midp/mid_InputStream.h"

// Big-endian typed reader over another stream. It never raises at the end of
// the data: a short or bad value sets the error flag, every later typed read
// gives 0 (an empty string for readUTF) without touching the stream, and the
// caller tests hasError() once after reading a whole record.
class mid_DataInputStream : public mid_InputStream, public mid_DataInput {
 public:
  mid_DataInputStream();
  explicit mid_DataInputStream(mid_InputStream* in);
  ~mid_DataInputStream() override;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Passed straight to the underlying stream.
  int32_t available() override;
  void close() override;
  void mark(int32_t readLimit) override;
  bool markSupported() override;
  int32_t read() override;
  int32_t read(com_ByteArray* array) override;
  int32_t read(com_ByteArray* array, int32_t offset, int32_t length) override;
  void reset() override;
  int64_t skip(int64_t n) override;

  // Only bytes 0 and 1 are truth values; anything else is an error.
  bool readBoolean() override;
  int8_t readByte() override;
  char16_t readChar() override;
  double readDouble() override;
  float readFloat() override;
  // Fewer bytes than asked set the error flag.
  void readFully(com_ByteArray* array) override;
  void readFully(com_ByteArray* array, int32_t offset, int32_t length) override;
  int32_t readInt() override;
  int64_t readLong() override;
  int16_t readShort() override;
  int32_t readUnsignedByte() override;
  int32_t readUnsignedShort() override;
  // The count, the encoded bytes and the terminating 0 written by
  // mid_DataOutputStream::writeUTF. A truncated text sets the error flag
  // and gives an empty string.
  void readUTF(mid_String** out) override;
  int32_t skipBytes(int32_t n) override;

  bool hasError() const;
  // Nothing clears the flag.
  void setError();

 private:
  // k bytes big-endian; 0 and the error flag when the data ends.
  uint64_t readBigEndian(int k);

  mid_InputStream* m_in = nullptr;
  uint8_t m_error = 0;
};
