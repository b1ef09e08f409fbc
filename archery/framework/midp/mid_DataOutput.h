/*
 * Declares an abstract interface for writing typed values as bytes, with three raw writes beside
 * the typed ones. The writes are pure virtual, so a concrete implementer supplies them all, and
 * they return nothing, so a caller gets no status from the call itself.
 */
#pragma once

#include <cstdint>

#include "common/com_Interface.h"

class com_ByteArray;
class mid_String;

// Typed big-endian writing.
class mid_DataOutput : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();

  virtual void write(com_ByteArray* array) = 0;
  virtual void write(com_ByteArray* array, int32_t offset, int32_t length) = 0;
  virtual void write(int32_t b) = 0;
  virtual void writeBoolean(bool value) = 0;
  virtual void writeByte(int32_t value) = 0;
  virtual void writeChar(int32_t value) = 0;
  virtual void writeChars(const mid_String* text) = 0;
  virtual void writeDouble(double value) = 0;
  virtual void writeFloat(float value) = 0;
  virtual void writeInt(int32_t value) = 0;
  virtual void writeLong(int64_t value) = 0;
  virtual void writeShort(int32_t value) = 0;
  virtual void writeUTF(const mid_String* text) = 0;
};
