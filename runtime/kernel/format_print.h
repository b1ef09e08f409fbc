// The runtime host's own printf-style formatter.
//
// Callers rely on its differences from the C library: %#x of 0 prints 0x0,
// precision 0 still prints the digit 0, zero padding stays on together with a
// precision, null strings print as <NULL>, %n stores 0, %p/%e/%g print one
// 32-bit word as 0x%08x, %f prints at most four truncated fraction digits,
// the byte 0xFF is never written, and the bounded forms return the number of
// characters stored rather than the length the whole text would have had.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace k7r {

// Cursor record shared by the print and the scan engine. The stream lives on
// the caller's stack for one call; the buffer belongs to the caller.
struct FormatStream {
  // Print: next byte to write. Scan: next byte of the input (never written).
  char* cursor;
  // Bounded print only: size of the destination in bytes.
  uint32_t capacity;
  // Print: bytes stored so far, the final NUL included. Scan: input bytes
  // consumed so far (a character given back is not counted).
  uint32_t count;
  int32_t kind;
  // Scan: one character read and given back, -1 when none.
  int lookAhead;
};

enum FormatStreamKind : int32_t {
  kFormatStreamUnbounded = 1,  // print into a buffer without limit; scan a NUL-terminated string
  kFormatStreamBounded = 2,
};

// Directive flags passed from printWithFormat to formatInteger.
enum FormatFlag : int {
  kFormatZeroPad = 0x01,
  kFormatSigned = 0x02,
  kFormatPlus = 0x04,
  kFormatSpace = 0x08,
  kFormatLeft = 0x10,
  kFormatAlternate = 0x20,
  kFormatUpperCase = 0x40,
};

// The two entries below carry no format(printf) attribute on purpose: the
// compiler would check %e/%g/%E/%G against a double and %ls/%S against
// wchar_t, while the formatter reads a 32-bit word (pass a uint32_t, e.g. a
// float's bit pattern) and 16-bit units (pass a const uint16_t*). A caller
// following the compiler's advice would have undefined behaviour.

// Formats without a bound and always terminates; the caller guarantees room.
// Returns the bytes stored before the NUL.
int formatIntoBuffer(char* destination, const char* format, ...);
// Stores at most size - 1 characters and always a NUL inside the buffer;
// returns the number of characters stored. Size 0 writes nothing.
int formatIntoBufferBounded(char* destination, uint32_t size, const char* format, ...);
int formatIntoBufferBoundedV(char* destination, uint32_t size, const char* format, va_list args);

// The engine. Returns the bytes it stored minus one (the NUL it appends
// counts in the stream).
int printWithFormat(FormatStream* stream, const char* format, va_list args);
// Writes one integer; base 2..36 (others write nothing), width and precision
// -1 when not given, flags from FormatFlag.
void formatInteger(FormatStream* stream, uint64_t value, int base, int width, int precision, int flags);

}  // namespace k7r
