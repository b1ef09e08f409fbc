#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class com_CharArray;
class mid_String;

// Growable UTF-16 text. Unlike mid_String, 8-bit text is taken unsigned here:
// bytes 0x80 to 0xFF stay 0x0080 to 0x00FF. The append operations return the
// buffer itself (not counted) so calls can be chained.
class mid_StringBuffer : public mid_Object {
 public:
  mid_StringBuffer();
  explicit mid_StringBuffer(int32_t capacity);
  explicit mid_StringBuffer(const mid_String* text);
  explicit mid_StringBuffer(const char16_t* text);
  explicit mid_StringBuffer(const char* text);
  ~mid_StringBuffer() override;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  mid_StringBuffer* append(const char16_t* chars, int32_t offset, int32_t count);
  mid_StringBuffer* append(const mid_String* text);
  // Appends the object's toString.
  mid_StringBuffer* append(const mid_Object* object);
  mid_StringBuffer* append(const char16_t* text);
  mid_StringBuffer* append(char16_t c);
  mid_StringBuffer* append(const char* text, int32_t offset, int32_t count);
  mid_StringBuffer* append(const char* text);
  // The "%d" text.
  mid_StringBuffer* append(int32_t value);

  int32_t length() const;
  // Cuts or extends (with characters 0); negative raises
  // IndexOutOfBoundsException.
  void setLength(int32_t n);
  int32_t capacity() const;
  // Grows the capacity to exactly n when it is smaller.
  void ensureCapacity(int32_t n);
  // Removes characters start to end - 1; a bad range raises
  // StringIndexOutOfBoundsException.
  mid_StringBuffer* deleteChars(int32_t start, int32_t end);
  char16_t charAt(int32_t index) const;
  void setCharAt(int32_t index, char16_t c);
  // The buffer's own array (no copy).
  void getCharArray(com_CharArray** out) const;
  void toString(mid_String** out) const override;

 private:
  com_CharArray* m_chars = nullptr;
};
