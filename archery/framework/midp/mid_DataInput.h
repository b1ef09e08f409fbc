/*
 * Sets the contract for reading numbers, raw bytes and text in sequence. The typed results have no
 * value reserved for failure, so an implementation must report short data in its own way;
 * mid_DataInputStream does it with an error flag.
 */
#pragma once

#include <cstdint>

#include "common/com_Interface.h"

class com_ByteArray;
class mid_String;

// Typed big-endian reading.
class mid_DataInput : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();

  virtual bool readBoolean() = 0;
  virtual int8_t readByte() = 0;
  virtual char16_t readChar() = 0;
  virtual double readDouble() = 0;
  virtual float readFloat() = 0;
  virtual void readFully(com_ByteArray* array) = 0;
  virtual void readFully(com_ByteArray* array, int32_t offset, int32_t length) = 0;
  virtual int32_t readInt() = 0;
  virtual int64_t readLong() = 0;
  virtual int16_t readShort() = 0;
  virtual int32_t readUnsignedByte() = 0;
  virtual int32_t readUnsignedShort() = 0;
  virtual void readUTF(mid_String** out) = 0;
  virtual int32_t skipBytes(int32_t n) = 0;
};
