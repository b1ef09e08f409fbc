/*
 * Implements a string of 16-bit characters over one counted character array, where a null array
 * stands for empty text. Constructors raise on bad arguments and cannot report missing storage, so
 * the create functions build the object, compare its length with the one requested and pass it
 * through deliver, which hands out null if the text is incomplete. Methods that make strings build
 * on the same path and fill the caller's slot last. Reads go through length and chars, which hide
 * the null array.
 */
#include "midp/mid_String.h"

#include <cstdio>
#include <cstring>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_CharArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_Object.h"

namespace {

// Counts 16-bit units without the terminator, so a surrogate pair counts as two. The text must not
// be null; callers test that first.
int32_t utf16Length(const char16_t* text) {
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Delivers a freshly made string, or null when any of its storage is missing.
void deliver(mid_String** out, mid_String* made, bool complete) {
  if (made != nullptr && !complete) {
    // Nobody else has seen the object yet, so it can be deleted directly. The slot then receives
    // null, and whatever it held before is replaced.
    delete made;
    made = nullptr;
  }
  com_store(out, made);
}

}  // namespace

mid_String::mid_String() = default;

mid_String::mid_String(const char16_t* chars, int32_t offset, int32_t count) {
  // A refused slice leaves the string empty, as a constructor has no result to signal it with.
  if (com_Exception::checkSlice(chars, offset, count)) assign(chars + offset, count);
}

mid_String::mid_String(const char16_t* text) {
  if (text == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  assign(text, utf16Length(text));
}

mid_String::mid_String(const char* text) {
  if (text == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  assignSignedBytes(text, static_cast<int32_t>(std::strlen(text)));
}

mid_String::mid_String(const char* text, int32_t offset, int32_t count) {
  if (com_Exception::checkSlice(text, offset, count)) assignSignedBytes(text + offset, count);
}

// Every non-null encoding gives the same widening of one byte to one character, so the length
// always equals the byte count.
mid_String::mid_String(const char* text, const char* encoding) {
  if (text == nullptr || encoding == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  assignSignedBytes(text, static_cast<int32_t>(std::strlen(text)));
}

mid_String::mid_String(const char* text, int32_t offset, int32_t count, const char* encoding) {
  // A null encoding is reported before the slice, as a null text would be.
  if (encoding == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  if (com_Exception::checkSlice(text, offset, count)) assignSignedBytes(text + offset, count);
}

mid_String::mid_String(const mid_String* other) {
  if (other == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  assign(other->chars(), other->length());
}

mid_String::~mid_String() { com_clear(&m_chars); }

void mid_String::assign(const char16_t* source, int32_t count) {
  // Returns before looking at source, which is null when the text comes from another empty string.
  if (count == 0) return;
  com_store(&m_chars, com_CharArray::create(source, count));
}

// Bytes are widened with their sign: 0x41 becomes 0x0041, but 0xE9 becomes 0xFFE9. Comparisons
// against such text must expect the 0xFF upper half; getBytes cuts it off again.
void mid_String::assignSignedBytes(const char* text, int32_t count) {
  if (count == 0) return;
  com_store(&m_chars, com_CharArray::create(count));
  // The length stays 0 here, and that is how create notices the missing storage.
  if (m_chars == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    // char is unsigned on ARM: widen through int8_t to sign-extend there too.
    const int16_t widened = static_cast<int8_t>(static_cast<uint8_t>(text[i]));
    (*m_chars)[i] = static_cast<char16_t>(static_cast<uint16_t>(widened));
  }
}

// A string whose text was requested but whose storage could not be had is
// incomplete and is not delivered.
void mid_String::create(mid_String** out) { com_store(out, new mid_String()); }

void mid_String::create(mid_String** out, const char16_t* chars, int32_t offset, int32_t count) {
  mid_String* made = new mid_String(chars, offset, count);
  // Bad arguments count as complete: the constructor has already refused them and the empty string
  // is still delivered. With good arguments, a length other than count means the storage was
  // missing.
  deliver(out, made, made == nullptr || chars == nullptr || offset < 0 || count < 0 || made->length() == count);
}

void mid_String::create(mid_String** out, const char16_t* text) {
  mid_String* made = new mid_String(text);
  // The null test must stand before the length, which would otherwise read through a null text.
  deliver(out, made, made == nullptr || text == nullptr || made->length() == utf16Length(text));
}

void mid_String::create(mid_String** out, const char* text) {
  mid_String* made = new mid_String(text);
  deliver(out, made, made == nullptr || text == nullptr || made->length() == static_cast<int32_t>(std::strlen(text)));
}

void mid_String::create(mid_String** out, const char* text, int32_t offset, int32_t count) {
  mid_String* made = new mid_String(text, offset, count);
  deliver(out, made, made == nullptr || text == nullptr || offset < 0 || count < 0 || made->length() == count);
}

void mid_String::create(mid_String** out, const char* text, const char* encoding) {
  mid_String* made = new mid_String(text, encoding);
  deliver(out, made,
          made == nullptr || text == nullptr || encoding == nullptr ||
              made->length() == static_cast<int32_t>(std::strlen(text)));
}

void mid_String::create(mid_String** out, const char* text, int32_t offset, int32_t count, const char* encoding) {
  mid_String* made = new mid_String(text, offset, count, encoding);
  // Each argument the constructor can refuse is listed, so that a refusal is not mistaken for
  // missing storage.
  deliver(
      out, made,
      made == nullptr || text == nullptr || encoding == nullptr || offset < 0 || count < 0 || made->length() == count);
}

void mid_String::create(mid_String** out, const mid_String* other) {
  mid_String* made = new mid_String(other);
  deliver(out, made, made == nullptr || other == nullptr || made->length() == other->length());
}

com_ClassInfo* mid_String::getClassInfo() { return com_ClassInfo::define<mid_String, com_Referenced>("mid_String"); }

com_ClassInfo* mid_String::getClass() const { return getClassInfo(); }

int32_t mid_String::length() const { return m_chars != nullptr ? m_chars->length() : 0; }

// Null for an empty string, so callers must check the length before they read or copy from it.
const char16_t* mid_String::chars() const { return m_chars != nullptr ? m_chars->data() : nullptr; }

bool mid_String::equals(const mid_String* other) const {
  if (other == nullptr || other->length() != length()) return false;
  // Two empty strings are equal without a comparison, since memcmp must not be given their null
  // pointers.
  return length() == 0 || std::memcmp(chars(), other->chars(), sizeof(char16_t) * length()) == 0;
}

// The terminator test inside the loop keeps it from reading past a shorter text: "abc" against
// "ab" stops at index 2. The last test rejects a longer one, as "abcd" still has a character at
// index 3.
bool mid_String::equals(const char16_t* text) const {
  if (text == nullptr) return false;
  const int32_t n = length();
  const char16_t* own = chars();
  for (int32_t i = 0; i < n; ++i)
    if (text[i] == 0 || text[i] != own[i]) return false;
  return text[n] == 0;
}

// Compares with the object's text form, held only for this call. If toString delivers null, the
// result is false.
bool mid_String::equals(const mid_Object* object) const {
  if (object == nullptr) return false;
  com_Ref<mid_String> text;
  object->toString(text.slot());
  return equals(text.get());
}

int32_t mid_String::indexOf(const mid_String* other, int32_t from) const {
  if (other == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return -1;
  }
  const int32_t n = length();
  const int32_t m = other->length();
  if (from < 0) from = 0;
  // An empty pattern is found at the start position, but no further than the end: from 5 in a
  // string of 3 gives 3.
  if (m == 0) return from < n ? from : n;
  // A pattern longer than the string makes the limit negative and the loop is skipped. For "na" in
  // "banana" from 3, index 3 holds "an" and index 4 matches, the last start that fits.
  for (int32_t i = from; i <= n - m; ++i)
    if (std::memcmp(chars() + i, other->chars(), sizeof(char16_t) * m) == 0) return i;
  return -1;
}

int32_t mid_String::indexOf(char16_t c, int32_t from) const {
  // A start at or beyond the end needs no such correction, as the loop then finds nothing and
  // gives -1.
  if (from < 0) from = 0;
  for (int32_t i = from; i < length(); ++i)
    if (chars()[i] == c) return i;
  return -1;
}

int32_t mid_String::lastIndexOf(char16_t c) const {
  for (int32_t i = length() - 1; i >= 0; --i)
    if (chars()[i] == c) return i;
  return -1;
}

bool mid_String::startsWith(const mid_String* prefix, int32_t offset) const {
  if (prefix == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return false;
  }
  // One limit covers a prefix that is too long as well: 3 characters against a prefix of 5 give
  // -2, which every offset from 0 up exceeds.
  if (offset < 0 || offset > length() - prefix->length()) return false;
  return prefix->length() == 0 ||
         std::memcmp(chars() + offset, prefix->chars(), sizeof(char16_t) * prefix->length()) == 0;
}

void mid_String::substring(mid_String** out, int32_t begin, int32_t end) const {
  if (end < begin || begin < 0 || end > length()) {
    com_Exception::raise(com_Exception::IndexOutOfBoundsException);
    com_clear(out);
    return;
  }
  // The empty range is made without the slice constructor, because an empty string has only a null
  // pointer to offer as its source.
  if (begin == end) {
    create(out);
    return;
  }
  create(out, chars(), begin, end - begin);
}

void mid_String::substring(mid_String** out, int32_t begin) const { substring(out, begin, length()); }

void mid_String::concat(mid_String** out, const mid_String* other) const {
  if (other == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    com_clear(out);
    return;
  }
  if (other->length() == 0) {
    // Nothing to add, so the slot receives this same object and no copy. The cast is needed
    // because the slot's type is not const.
    com_store(out, const_cast<mid_String*>(this));
    return;
  }
  mid_String* made = new mid_String();
  if (made != nullptr) {
    com_store(&made->m_chars, com_CharArray::create(length() + other->length()));
    if (made->m_chars != nullptr) {
      // Only this string can be empty here, as an empty other has already returned. For "ab" and
      // "cde", 5 characters are allocated and "cde" goes in at index 2.
      if (length() > 0) std::memcpy(made->m_chars->data(), chars(), sizeof(char16_t) * length());
      std::memcpy(made->m_chars->data() + length(), other->chars(), sizeof(char16_t) * other->length());
    }
  }
  deliver(out, made, made == nullptr || made->m_chars != nullptr);
}

char16_t mid_String::charAt(int32_t index) const {
  if (index < 0 || index >= length()) {
    com_Exception::raise(com_Exception::IndexOutOfBoundsException);
    return 0;
  }
  return chars()[index];
}

void mid_String::getChars(int32_t begin, int32_t end, char16_t* destination, int32_t destinationIndex) const {
  if (destination == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  // The range within this string is checked in full, but the destination's size is unknown here:
  // the caller must have room for end - begin characters from destinationIndex. No terminator is
  // written.
  if (begin < 0 || end < begin || end > length() || destinationIndex < 0) {
    com_Exception::raise(com_Exception::IndexOutOfBoundsException);
    return;
  }
  if (end > begin) std::memcpy(destination + destinationIndex, chars() + begin, sizeof(char16_t) * (end - begin));
}

int32_t mid_String::compareTo(const mid_String* other) const {
  if (other == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return 0;
  }
  // Length decides before content, so this is not dictionary order: "z" sorts before "aa".
  // Characters are compared only between strings of equal length.
  if (length() != other->length()) return length() < other->length() ? -1 : 1;
  for (int32_t i = 0; i < length(); ++i) {
    const uint16_t a = chars()[i];
    const uint16_t b = other->chars()[i];
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

int32_t mid_String::hashCode() const {
  // Unsigned, so that long strings wrap instead of overflowing a signed value. "ab" gives 31 * 97
  // + 98 = 3105; the empty string gives 0.
  uint32_t h = 0;
  for (int32_t i = 0; i < length(); ++i) h = 31 * h + chars()[i];
  return static_cast<int32_t>(h);
}

// Keeps the low byte of each character: 0xFFE9 returns to 0xE9, while 0x20AC loses its upper half
// and becomes 0xAC. The slot receives null when the array cannot be made.
void mid_String::getBytes(com_ByteArray** out) const {
  com_ByteArray* bytes = com_ByteArray::create(length());
  if (bytes != nullptr)
    for (int32_t i = 0; i < length(); ++i) (*bytes)[i] = static_cast<uint8_t>(chars()[i] & 0xFF);
  com_store(out, bytes);
}

void mid_String::valueOf(mid_String** out, int32_t value) {
  // Enough for the longest value, -2147483648, which takes 11 characters and a terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  create(out, static_cast<const char*>(text));
}

// A single character has no terminator behind it, so it is passed as a slice of 1. Character 0
// thus still gives a string of length 1.
void mid_String::valueOf(mid_String** out, char16_t c) { create(out, &c, 0, 1); }

void mid_String::valueOf(mid_String** out, bool value) { create(out, value ? "true" : "false"); }
