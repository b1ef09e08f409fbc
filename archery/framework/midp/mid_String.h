#pragma once

#include <cstdint>

#include "common/com_Referenced.h"

class com_ByteArray;
class com_CharArray;
class mid_Object;

// Immutable UTF-16 string. It stands on com_Referenced alone. Every operation
// that produces text makes a new string. Bad arguments raise a pending
// exception (com_Exception) and the operation delivers null, 0 or false.
class mid_String : public com_Referenced {
 public:
  mid_String();
  // count code units from `offset`; null raises NullPointerException and a
  // negative offset or count IndexOutOfBoundsException (the string is
  // empty then).
  mid_String(const char16_t* chars, int32_t offset, int32_t count);
  explicit mid_String(const char16_t* text);
  // 8-bit text, one character per byte, the byte taken as signed: bytes
  // 0x80 to 0xFF become 0xFF80 to 0xFFFF.
  explicit mid_String(const char* text);
  mid_String(const char* text, int32_t offset, int32_t count);
  // The encoding is not used, but a null encoding raises
  // NullPointerException.
  mid_String(const char* text, const char* encoding);
  mid_String(const char* text, int32_t offset, int32_t count, const char* encoding);
  explicit mid_String(const mid_String* other);
  ~mid_String() override;

  // Each constructor as a function delivering the new string in a slot;
  // null when memory runs out.
  static void create(mid_String** out);
  static void create(mid_String** out, const char16_t* chars, int32_t offset, int32_t count);
  static void create(mid_String** out, const char16_t* text);
  static void create(mid_String** out, const char* text);
  static void create(mid_String** out, const char* text, int32_t offset, int32_t count);
  static void create(mid_String** out, const char* text, const char* encoding);
  static void create(mid_String** out, const char* text, int32_t offset, int32_t count, const char* encoding);
  static void create(mid_String** out, const mid_String* other);

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  int32_t length() const;
  // The code units (not terminated); null for an empty string.
  const char16_t* chars() const;

  bool equals(const mid_String* other) const;
  bool equals(const char16_t* text) const;
  // Compares with the object's toString.
  bool equals(const mid_Object* object) const;

  int32_t indexOf(const mid_String* other, int32_t from = 0) const;
  int32_t indexOf(char16_t c, int32_t from = 0) const;
  int32_t lastIndexOf(char16_t c) const;
  bool startsWith(const mid_String* prefix, int32_t offset = 0) const;
  void substring(mid_String** out, int32_t begin, int32_t end) const;
  void substring(mid_String** out, int32_t begin) const;
  void concat(mid_String** out, const mid_String* other) const;
  char16_t charAt(int32_t index) const;
  void getChars(int32_t begin, int32_t end, char16_t* destination, int32_t destinationIndex) const;
  // 0 when equal; a shorter string orders first; strings of equal length
  // order by the first differing code unit, unsigned. -1, 0 or 1.
  int32_t compareTo(const mid_String* other) const;
  // h = 31 * h + c over the code units, 32-bit wrap-around.
  int32_t hashCode() const;
  // The low byte of each code unit.
  void getBytes(com_ByteArray** out) const;

  static void valueOf(mid_String** out, int32_t value);
  static void valueOf(mid_String** out, char16_t c);
  static void valueOf(mid_String** out, bool value);

 private:
  void assign(const char16_t* chars, int32_t count);
  void assignSignedBytes(const char* text, int32_t count);

  com_CharArray* m_chars = nullptr;
};
