// Byte-string and memory routines of the runtime host.
//
// They follow the C library's contracts except where callers depend on the
// difference: bytes compare as signed values (0x80..0xFF order below ASCII),
// case folding covers only the ASCII letters, and searching for the NUL
// character finds nothing.
#pragma once

#include <cstdint>

namespace k7r {

char* copyString(char* destination, const char* source);
char* appendString(char* destination, const char* source);
// Appends at most n bytes of the source and always a NUL.
char* appendStringBounded(char* destination, const char* source, uint32_t n);
// Copies at most n bytes and fills the rest of the n bytes with NULs; adds no
// NUL when the source has n bytes or more.
char* copyStringPadded(char* destination, const char* source, uint32_t n);
// Returns the source's length; writes min(length, size - 1) bytes and a NUL
// unless size is 0.
uint32_t copyStringTruncated(char* destination, const char* source, uint32_t size);
// Returns destination length + source length whatever was appended; appends
// nothing when size - 1 is not above the destination's length (or size is 0).
uint32_t appendStringTruncated(char* destination, const char* source, uint32_t size);

uint32_t stringLength(const char* text);
uint32_t boundedStringLength(const char* text, uint32_t n);
uint32_t wideStringLength(const uint16_t* text);

// The character is compared with each byte taken as a signed value, so a byte
// 0xE9 is found only by searching for -23. NUL is never found.
char* findChar(const char* text, int character);
char* findLastChar(const char* text, int character);
// An empty text yields null even for an empty pattern.
char* findSubstring(const char* text, const char* pattern);
uint32_t spanInSet(const char* text, const char* set);
uint32_t spanNotInSet(const char* text, const char* set);

int compareString(const char* a, const char* b);
int compareStringBounded(const char* a, const char* b, uint32_t n);
int compareStringNoCase(const char* a, const char* b);
int compareStringNoCaseBounded(const char* a, const char* b, uint32_t n);
int compareBytes(const void* a, const void* b, uint32_t n);

// Name hash of the runtime (djb2 over signed bytes, modulo 2^32) with the
// letters A-Z folded to lower case, as extension names are hashed.
uint32_t hashNameNoCase(const char* name);

int toUpperAscii(int value);
int toLowerAscii(int value);

void* copyMemoryBlock(void* destination, const void* source, uint32_t n);
void* moveBytes(void* destination, const void* source, uint32_t n);
void* fillBytes(void* destination, int value, uint32_t n);
void clearBytes(void* destination, uint32_t n);
// Does nothing and returns 1; the crash report calls it after the backtrace.
int noOperation();

}  // namespace k7r
