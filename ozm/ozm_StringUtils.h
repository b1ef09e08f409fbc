// Text and number conversions, tokens, character references and UTF
// transcoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ozm_Vector.h"

class ozm_ErrorState;

// Text to number. Blanks (space, tab, line feed, carriage return, 0xA0) are
// skipped first; the error state is accepted and never touched; parsing
// never fails. int/unsigned return the characters examined, counting the
// one that ended the number.
int ozm_FromString(int32_t& target, const char* text, ozm_ErrorState* state);
int ozm_FromString(uint32_t& target, const char* text, ozm_ErrorState* state);
int ozm_FromString(float& target, const char* text, ozm_ErrorState* state);

// Selects the pointer form of ozm_ToString: "0x" and lower-case hex digits.
struct ozm_PointerToString {
  uintptr_t value;
};

// Number to text in `size` bytes (66 hold every result: a sign and 64
// binary digits). Returns the length without the terminator; a text that
// does not fit is not written (the buffer gets an empty text) and 0 is
// returned.
int ozm_ToString(char* buffer, int size, int32_t value, int radix);
int ozm_ToString(char* buffer, int size, int64_t value, int radix);
int ozm_ToString(char* buffer, int size, uint32_t value, int radix);
int ozm_ToString(char* buffer, int size, uint64_t value, int radix);
int ozm_ToString(char* buffer, int size, float value);
int ozm_ToString(char* buffer, int size, ozm_PointerToString value);

// Copies the next token (at most maximum characters; the output needs
// maximum + 1 bytes) and returns the position after it and the blanks
// that follow. Quoted tokens run to the matching quote.
const char* ozm_NextToken(char* token, int maximum, const char* text, const char* delimiters);
const char* ozm_strpbrk(const char* text, const char* set);
int svg_isWordSeparator(int character);
// gt lt quot amp apos circ tilde (any ASCII case), "#x<hex>" and "#<decimal>"
// (cut to 16 bits). 1 when recognised.
int ozm_convertEntity(const char* name, uint16_t* value);

uint16_t svg_UTF8_To_Char16(const char* text, int index);
const char* ozm_UTF8_To_Char32(uint32_t* codePoint, const char* text);
int svg_Char32_To_UTF8(ozm_BasicString<char>& out, uint32_t codePoint);

// UTF-16 to UTF-8: surrogate pairs become one 4-byte sequence; a lone
// surrogate is written as its own 3-byte sequence. count -1 measures.
void ozm_UTF16_To_UTF8(ozm_BasicString<char>& out, const uint16_t* units, int32_t count);
void ozm_UTF16_To_UTF8(ozm_BasicString<char>& out, const ozm_BasicString<uint16_t>& in);
// UTF-8 to UTF-16: 4-byte sequences become surrogate pairs; a sequence cut
// short by the end of the input uses the bytes that are there.
void ozm_UTF8_To_UTF16(ozm_BasicString<uint16_t>& out, const char* text, int32_t count);
void ozm_UTF8_To_UTF16(ozm_BasicString<uint16_t>& out, const ozm_BasicString<char>& in);

// Encodes one code point up to U+10FFFF (no checks) into out; returns the
// byte count (1 to 4).
int ozm_EncodeUTF8(uint32_t codePoint, char* out);
// Bytes needed for count UTF-16 units as UTF-8 (as ozm_UTF16_To_UTF8 writes
// them); writes them to out unless out is null.
size_t ozm_EncodeUTF16AsUTF8(const uint16_t* units, int32_t count, char* out);
