/*
 * Collects text in one growable com_CharArray. Each constructor delegates to the default one,
 * which makes the array before text or capacity is applied. Object, number and terminated-text
 * appends are converted and passed on to the mid_String or slice overloads. Refused arguments
 * leave the text as it was, and append still returns the buffer, so a chain of calls runs on and
 * the caller must look at the pending exception afterwards.
 */
#include "midp/mid_StringBuffer.h"

#include <cstdio>
#include <cstring>

#include "common/com_Cast.h"
#include "common/com_CharArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_String.h"

mid_StringBuffer::mid_StringBuffer() { com_store(&m_chars, com_CharArray::create(0)); }

mid_StringBuffer::mid_StringBuffer(int32_t capacity) : mid_StringBuffer() { ensureCapacity(capacity); }

mid_StringBuffer::mid_StringBuffer(const mid_String* text) : mid_StringBuffer() { append(text); }

mid_StringBuffer::mid_StringBuffer(const char16_t* text) : mid_StringBuffer() { append(text); }

mid_StringBuffer::mid_StringBuffer(const char* text) : mid_StringBuffer() { append(text); }

mid_StringBuffer::~mid_StringBuffer() { com_clear(&m_chars); }

com_ClassInfo* mid_StringBuffer::getClassInfo() {
  return com_ClassInfo::define<mid_StringBuffer, mid_Object>("mid_StringBuffer");
}

com_ClassInfo* mid_StringBuffer::getClass() const { return getClassInfo(); }

mid_StringBuffer* mid_StringBuffer::append(const char16_t* chars, int32_t offset, int32_t count) {
  // A slice that checkSlice turns down adds nothing; the chain goes on with the same buffer.
  if (!com_Exception::checkSlice(chars, offset, count)) return this;
  if (m_chars != nullptr) m_chars->items.append(chars + offset, count);
  return this;
}

mid_StringBuffer* mid_StringBuffer::append(const mid_String* text) {
  if (text == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return this;
  }
  // An empty mid_String has null chars(), so the length test keeps a null pointer out of the
  // array's append.
  if (m_chars != nullptr && text->length() > 0) m_chars->items.append(text->chars(), text->length());
  return this;
}

mid_StringBuffer* mid_StringBuffer::append(const mid_Object* object) {
  if (object == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return this;
  }
  // The reference holds the string until its text has been appended. mid_String does not derive
  // from mid_Object, so the call below picks the mid_String overload and cannot come back here; a
  // null string from toString raises NullPointerException there.
  com_Ref<mid_String> text;
  object->toString(text.slot());
  return append(text.get());
}

mid_StringBuffer* mid_StringBuffer::append(const char16_t* text) {
  if (text == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return this;
  }
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return append(text, 0, n);
}

mid_StringBuffer* mid_StringBuffer::append(char16_t c) {
  if (m_chars != nullptr) m_chars->items.append(c);
  return this;
}

mid_StringBuffer* mid_StringBuffer::append(const char* text, int32_t offset, int32_t count) {
  if (!com_Exception::checkSlice(text, offset, count)) return this;
  if (m_chars == nullptr) return this;
  // Taken before the window opens, because the old length is where the new characters start: with
  // 3 characters and a count of 2, places 3 and 4 are filled.
  const int32_t at = m_chars->length();
  if (!m_chars->items.window(at, 0, count)) return this;
  // The step through uint8_t prevents sign extension where char is signed: byte 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (int32_t i = 0; i < count; ++i)
    (*m_chars)[at + i] = static_cast<char16_t>(static_cast<uint8_t>(text[offset + i]));
  return this;
}

mid_StringBuffer* mid_StringBuffer::append(const char* text) {
  if (text == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return this;
  }
  return append(text, 0, static_cast<int32_t>(std::strlen(text)));
}

mid_StringBuffer* mid_StringBuffer::append(int32_t value) {
  // The longest value, -2147483648, needs 11 characters and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return append(static_cast<const char*>(text));
}

int32_t mid_StringBuffer::length() const { return m_chars != nullptr ? m_chars->length() : 0; }

void mid_StringBuffer::setLength(int32_t n) {
  if (n < 0) {
    com_Exception::raise(com_Exception::IndexOutOfBoundsException);
    return;
  }
  if (m_chars != nullptr) m_chars->items.resize(n);
}

int32_t mid_StringBuffer::capacity() const { return m_chars != nullptr ? m_chars->items.getCapacity() : 0; }

void mid_StringBuffer::ensureCapacity(int32_t n) {
  if (m_chars != nullptr) m_chars->items.allocate(n);
}

mid_StringBuffer* mid_StringBuffer::deleteChars(int32_t start, int32_t end) {
  // Past this test 0 <= start <= end <= length holds, so the count to remove cannot be negative.
  // From "abcde", 1 to 3 removes "bc"; start equal to end removes nothing.
  if (end < start || start < 0 || end > length()) {
    com_Exception::raise(com_Exception::StringIndexOutOfBoundsException);
    return this;
  }
  m_chars->items.window(start, end - start, 0);
  return this;
}

char16_t mid_StringBuffer::charAt(int32_t index) const {
  // Without an array length() is 0, so any index is refused before m_chars is used.
  if (index < 0 || index >= length()) {
    com_Exception::raise(com_Exception::IndexOutOfBoundsException);
    return 0;
  }
  return (*m_chars)[index];
}

void mid_StringBuffer::setCharAt(int32_t index, char16_t c) {
  if (index < 0 || index >= length()) {
    com_Exception::raise(com_Exception::IndexOutOfBoundsException);
    return;
  }
  (*m_chars)[index] = c;
}

// The receiver shares the live array: later appends show in it, and writes to it change this
// buffer.
void mid_StringBuffer::getCharArray(com_CharArray** out) const { com_store(out, m_chars); }

// The length is passed on, so zero characters inside the text do not cut it short. The empty case
// does not touch the array's data.
void mid_StringBuffer::toString(mid_String** out) const {
  if (length() == 0)
    mid_String::create(out);
  else
    mid_String::create(out, m_chars->data(), 0, length());
}
