/*
 * Byte-string, character-set, memory-block and name-hash routines that share no state, so calls
 * need no particular order. Text and name arguments are read without a null check. The copy and
 * append routines measure the source first and then move the bytes in one block, so source and
 * destination must not overlap. Comparisons and character searches go through signed bytes, while
 * set membership indexes by the unsigned byte value.
 */
#include "runtime/kernel/string_helpers.h"

#include <bitset>
#include <cstring>

namespace k7r {

namespace {

// Bytes are compared as signed 8-bit values whatever the signedness of
// `char` on the target (unsigned on ARM).
inline int signedByte(char c) { return static_cast<int8_t>(c); }

// Folding upwards puts the characters between 'Z' and 'a' after the letters: '_' (95) against 'a'
// (folded to 65) gives 30. Negative bytes pass through unchanged.
inline int foldUpper(int8_t c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

std::bitset<256> byteSet(const char* set) {
  std::bitset<256> members;
  // Without the unsigned cast, byte 0xE9 could become -23 and turn into an index far outside the
  // 256 bits. The loop ends at NUL, so NUL is never a member.
  for (; *set != '\0'; ++set) members.set(static_cast<uint8_t>(*set));
  return members;
}

}  // namespace

char* copyString(char* destination, const char* source) {
  std::memcpy(destination, source, std::strlen(source) + 1);
  return destination;
}

char* appendString(char* destination, const char* source) {
  copyString(destination + std::strlen(destination), source);
  return destination;
}

char* appendStringBounded(char* destination, const char* source, uint32_t n) {
  char* end = destination + std::strlen(destination);
  // The bounded scan reads no further than n bytes, so the source may lack a NUL. The destination
  // needs room for its own text, the bytes counted here and one NUL.
  uint32_t length = boundedStringLength(source, n);
  std::memcpy(end, source, length);
  end[length] = '\0';
  return destination;
}

char* copyStringPadded(char* destination, const char* source, uint32_t n) {
  uint32_t length = boundedStringLength(source, n);
  std::memcpy(destination, source, length);
  // The length never exceeds n, so the subtraction cannot wrap; at equality nothing is filled.
  std::memset(destination + length, 0, n - length);
  return destination;
}

uint32_t copyStringTruncated(char* destination, const char* source, uint32_t size) {
  uint32_t length = stringLength(source);
  if (size != 0) {
    // With length 5 and size 4, three bytes and a NUL are written and 5 is returned; a result of
    // size or more therefore tells the caller that text was cut.
    uint32_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(destination, source, copied);
    destination[copied] = '\0';
  }
  return length;
}

uint32_t appendStringTruncated(char* destination, const char* source, uint32_t size) {
  uint32_t destinationLength = stringLength(destination);
  uint32_t sourceLength = stringLength(source);
  // Size 0 would wrap the room below into a huge count: nothing is appended.
  if (size != 0 && size - 1 > destinationLength) {
    // Size 8 with 5 bytes present leaves room for 2: a 4-byte source gives two bytes, a NUL at
    // index 7 and a result of 9.
    uint32_t room = size - destinationLength - 1;
    uint32_t copied = sourceLength < room ? sourceLength : room;
    std::memcpy(destination + destinationLength, source, copied);
    destination[destinationLength + copied] = '\0';
  }
  return destinationLength + sourceLength;
}

uint32_t stringLength(const char* text) { return static_cast<uint32_t>(std::strlen(text)); }

uint32_t boundedStringLength(const char* text, uint32_t n) {
  uint32_t length = 0;
  while (length < n && text[length] != '\0') ++length;
  return length;
}

uint32_t wideStringLength(const uint16_t* text) {
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

char* findChar(const char* text, int character) {
  if (character == 0) return nullptr;
  for (; *text != '\0'; ++text) {
    if (signedByte(*text) == character) return const_cast<char*>(text);
  }
  return nullptr;
}

char* findLastChar(const char* text, int character) {
  if (character == 0) return nullptr;
  const char* found = nullptr;
  for (; *text != '\0'; ++text) {
    if (signedByte(*text) == character) found = text;
  }
  return const_cast<char*>(found);
}

char* findSubstring(const char* text, const char* pattern) {
  // strstr would return the text itself when both strings are empty.
  if (*text == '\0') return nullptr;
  if (*pattern == '\0') return const_cast<char*>(text);
  return const_cast<char*>(std::strstr(text, pattern));
}

uint32_t spanInSet(const char* text, const char* set) {
  std::bitset<256> members = byteSet(set);
  uint32_t length = 0;
  while (text[length] != '\0' && members.test(static_cast<uint8_t>(text[length]))) ++length;
  return length;
}

uint32_t spanNotInSet(const char* text, const char* set) {
  // An empty set spans the whole text, and the loop needs its own NUL test because the set never
  // holds NUL.
  std::bitset<256> members = byteSet(set);
  uint32_t length = 0;
  while (text[length] != '\0' && !members.test(static_cast<uint8_t>(text[length]))) ++length;
  return length;
}

int compareString(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int difference = signedByte(*a) - signedByte(*b);
    // Equal bytes make one NUL test enough for both strings. A string that ends first sorts after
    // one continuing with a negative byte: 0 - (-23) is 23.
    if (difference != 0 || *a == '\0') return difference;
  }
}

int compareStringBounded(const char* a, const char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    int difference = signedByte(a[i]) - signedByte(b[i]);
    if (difference != 0 || a[i] == '\0') return difference;
  }
  return 0;
}

int compareStringNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int difference = foldUpper(static_cast<int8_t>(*a)) - foldUpper(static_cast<int8_t>(*b));
    if (difference != 0 || *a == '\0') return difference;
  }
}

int compareStringNoCaseBounded(const char* a, const char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    int difference = foldUpper(static_cast<int8_t>(a[i])) - foldUpper(static_cast<int8_t>(b[i]));
    if (difference != 0 || a[i] == '\0') return difference;
  }
  return 0;
}

int compareBytes(const void* a, const void* b, uint32_t n) {
  const int8_t* left = static_cast<const int8_t*>(a);
  const int8_t* right = static_cast<const int8_t*>(b);
  for (uint32_t i = 0; i < n; ++i) {
    // Zero bytes do not end this comparison, unlike the string versions.
    if (left[i] != right[i]) return left[i] - right[i];
  }
  return 0;
}

int toUpperAscii(int value) { return (value >= 'a' && value <= 'z') ? value - ('a' - 'A') : value; }

int toLowerAscii(int value) { return (value >= 'A' && value <= 'Z') ? value + ('a' - 'A') : value; }

// The block operations only need the library's results; the library already
// moves aligned words where it can.
void* copyMemoryBlock(void* destination, const void* source, uint32_t n) {
  // The library call requires valid pointers even for a zero count, so the test lets callers pass
  // null with n 0.
  if (n != 0) std::memcpy(destination, source, n);
  return destination;
}

void* moveBytes(void* destination, const void* source, uint32_t n) {
  // Unlike copyMemoryBlock, this accepts overlapping ranges.
  if (n != 0) std::memmove(destination, source, n);
  return destination;
}

void* fillBytes(void* destination, int value, uint32_t n) {
  if (n != 0) std::memset(destination, value & 0xFF, n);
  return destination;
}

void clearBytes(void* destination, uint32_t n) {
  if (n != 0) std::memset(destination, 0, n);
}

int noOperation() { return 1; }

uint32_t hashNameNoCase(const char* name) {
  uint32_t hash = 5381;
  for (; *name != '\0'; ++name) {
    int8_t c = static_cast<int8_t>(*name);
    if (c >= 'A' && c <= 'Z') c = static_cast<int8_t>(c + ('a' - 'A'));
    // Sign extension makes byte 0xE9 subtract 23 modulo 2^32. "A" and "a" both give 5381 * 33 + 97
    // = 177670.
    hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(c));
  }
  return hash;
}

}  // namespace k7r
