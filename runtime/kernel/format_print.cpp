#include "runtime/kernel/format_print.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace k7r {

namespace {

const char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Every byte, literal or converted, goes through here. 0xFF is never written
// (it still took its column of the field); a bounded stream stops storing
// once it is full but the engine goes on consuming arguments.
inline void putByte(FormatStream* stream, uint8_t byte) {
  if (byte == 0xFF) return;
  if (stream->kind == kFormatStreamBounded && stream->count >= stream->capacity) return;
  *stream->cursor++ = static_cast<char>(byte);
  ++stream->count;
}

// Padding: byte is a space or '0', never 0xFF.
void putRepeated(FormatStream* stream, uint8_t byte, int times) {
  if (times <= 0) return;
  if (stream->kind == kFormatStreamBounded) {
    // Padding beyond a full buffer would only be dropped byte by byte.
    uint32_t room = stream->capacity > stream->count ? stream->capacity - stream->count : 0;
    if (static_cast<uint32_t>(times) > room) times = static_cast<int>(room);
  }
  std::memset(stream->cursor, byte, static_cast<size_t>(times));
  stream->cursor += times;
  stream->count += static_cast<uint32_t>(times);
}

// Bytes a bounded stream can still store; an unbounded one is never full.
inline uint32_t roomLeft(const FormatStream* stream) {
  if (stream->kind != kFormatStreamBounded) return UINT32_MAX;
  return stream->capacity > stream->count ? stream->capacity - stream->count : 0;
}

// putByte for each of `length` units (the low byte of each) without its
// per-byte stream checks: 0xFF bytes are left out and take no room, and a
// bounded stream stores until it is full.
template <typename Unit>
void putRun(FormatStream* stream, const Unit* text, uint32_t length) {
  // An unbounded stream's room stays at its maximum: it never fills.
  const uint32_t used = stream->kind == kFormatStreamBounded ? 1 : 0;
  uint32_t room = roomLeft(stream);
  char* out = stream->cursor;
  char* const start = out;
  const Unit* const end = text + length;
  while (text != end && room != 0) {
    const uint8_t byte = static_cast<uint8_t>(*text++);
    if (byte == 0xFF) continue;
    *out++ = static_cast<char>(byte);
    room -= used;
  }
  stream->cursor = out;
  stream->count += static_cast<uint32_t>(out - start);
}

// putRun for text that holds no 0xFF byte, such as digits.
void putPlain(FormatStream* stream, const char* text, uint32_t length) {
  const uint32_t room = roomLeft(stream);
  if (length > room) length = room;
  char* out = stream->cursor;
  for (uint32_t i = 0; i < length; ++i) out[i] = text[i];
  stream->cursor = out + length;
  stream->count += length;
}

// How literal text in a format treats each byte: '%' and the NUL end the
// text, 0xFF is left out, every other byte is copied.
enum LiteralByte : uint8_t { kLiteralCopied, kLiteralLeftOut, kLiteralEnd };

constexpr struct LiteralByteTable {
  LiteralByte of[256];
  constexpr LiteralByteTable() : of() {
    of[0] = kLiteralEnd;
    of[static_cast<uint8_t>('%')] = kLiteralEnd;
    of[0xFF] = kLiteralLeftOut;
  }
} kLiteralBytes;

// Puts the literal text from p up to the next '%' or the end of the format
// (as putRun would) in one pass, and returns where it stopped.
const char* putLiteral(FormatStream* stream, const char* p) {
  const uint32_t used = stream->kind == kFormatStreamBounded ? 1 : 0;
  uint32_t room = roomLeft(stream);
  char* out = stream->cursor;
  char* const start = out;
  for (;;) {
    const uint8_t byte = static_cast<uint8_t>(*p);
    const LiteralByte kind = kLiteralBytes.of[byte];
    if (kind == kLiteralEnd) break;
    ++p;
    if (kind == kLiteralLeftOut) continue;
    if (room == 0) {
      // A full bounded stream stores nothing more; the format is still read.
      while (kLiteralBytes.of[static_cast<uint8_t>(*p)] != kLiteralEnd) ++p;
      break;
    }
    *out++ = static_cast<char>(byte);
    room -= used;
  }
  stream->cursor = out;
  stream->count += static_cast<uint32_t>(out - start);
  return p;
}

template <typename Unit>
uint32_t unitLength(const Unit* text) {
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

template <typename Unit>
void formatText(FormatStream* stream, const Unit* text, int width, int precision, int flags) {
  static const Unit kNullUnits[] = {'<', 'N', 'U', 'L', 'L', '>', 0};
  if (text == nullptr) text = kNullUnits;
  uint32_t length = unitLength(text);
  // Unsigned comparison: precision -1 means no cut.
  if (static_cast<uint32_t>(precision) < length) length = static_cast<uint32_t>(precision);
  int padding = width > static_cast<int>(length) ? width - static_cast<int>(length) : 0;
  if (!(flags & kFormatLeft)) putRepeated(stream, ' ', padding);
  // Of a 16-bit unit only its low byte is written.
  putRun(stream, text, length);
  if (flags & kFormatLeft) putRepeated(stream, ' ', padding);
}

void putDigit(FormatStream* stream, double digit) {
  // Rounding of the subtractions can leave a value a hair outside 0..9.
  int value = static_cast<int>(digit);
  if (value < 0) value = 0;
  if (value > 9) value = 9;
  putByte(stream, static_cast<uint8_t>('0' + value));
}

// Fixed point with at most four truncated fraction digits; the subtraction
// errors show on purpose (0.25 prints as 0.2499), callers rely on it.
void formatFixed(FormatStream* stream, double value) {
  if (std::isnan(value)) {
    formatText<char>(stream, "nan", -1, -1, 0);
    return;
  }
  if (value < 0) {
    putByte(stream, '-');
    value = -value;
  }
  if (std::isinf(value)) {
    formatText<char>(stream, "inf", -1, -1, 0);
    return;
  }
  if (value >= 2147483648.0) {
    // Outside the 32-bit integer part the whole part is printed (clamped to
    // 64 bits) and no fraction: such values carry no fraction digits anyway.
    uint64_t whole = value >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(value);
    formatInteger(stream, whole, 10, -1, 1, 0);
    return;
  }
  int32_t whole = static_cast<int32_t>(value);
  formatInteger(stream, static_cast<uint64_t>(static_cast<int64_t>(whole)), 10, -1, 1, 0);
  double fraction = value - whole;
  if (fraction == 0) return;
  putByte(stream, '.');
  double digit = std::trunc(fraction * 10);
  putDigit(stream, digit);
  fraction -= digit / 10;
  if (fraction == 0) return;
  digit = std::trunc(fraction * 100);
  putDigit(stream, digit);
  fraction -= digit / 100;
  if (fraction == 0) return;
  digit = std::trunc(fraction * 1000);
  putDigit(stream, digit);
  fraction -= digit / 1000;
  if (fraction == 0) return;
  putDigit(stream, std::trunc(fraction * 10000));
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A width or precision written in the format; absurd lengths saturate
// instead of overflowing.
int parseCount(const char*& p) {
  int value = 0;
  while (isDigit(*p)) {
    if (value < 100000000) value = value * 10 + (*p - '0');
    ++p;
  }
  return value;
}

// 'Z' is accepted (and ignored) only in front of these conversions.
inline bool isZSizedConversion(char c) {
  return c == 'X' || c == 'b' || c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x';
}

// Writes the digits of value so that they end just before `end`, and
// returns where they start. The base is a constant, so each division is a
// multiplication; once the value fits in 32 bits the rest is done in 32
// bits (a 64-bit division is a library call on the 32-bit TV).
template <unsigned Base>
char* digitsBefore(char* end, uint64_t value, const char* alphabet) {
  while (value > UINT32_MAX) {
    *--end = alphabet[value % Base];
    value /= Base;
  }
  uint32_t low = static_cast<uint32_t>(value);
  do {
    *--end = alphabet[low % Base];
    low /= Base;
  } while (low != 0);
  return end;
}

char* digitsBefore(char* end, uint64_t value, unsigned base, const char* alphabet) {
  switch (base) {
    case 10: return digitsBefore<10>(end, value, alphabet);
    case 16: return digitsBefore<16>(end, value, alphabet);
    case 8: return digitsBefore<8>(end, value, alphabet);
    case 2: return digitsBefore<2>(end, value, alphabet);
    default: break;
  }
  do {
    *--end = alphabet[value % base];
    value /= base;
  } while (value != 0);
  return end;
}

}  // namespace

void formatInteger(FormatStream* stream, uint64_t value, int base, int width, int precision, int flags) {
  if (base < 2 || base > 36) return;
  if (flags & kFormatLeft) flags &= ~kFormatZeroPad;

  char sign = 0;
  if (flags & kFormatSigned) {
    if (static_cast<int64_t>(value) < 0) {
      sign = '-';
      value = 0 - value;
    } else if (flags & kFormatPlus) {
      sign = '+';
    } else if (flags & kFormatSpace) {
      sign = ' ';
    }
  }
  int prefixColumns = 0;
  if (flags & kFormatAlternate) {
    if (base == 8) prefixColumns = 1;
    if (base == 16) prefixColumns = 2;
  }

  const char* alphabet = (flags & kFormatUpperCase) ? kUpperDigits : kLowerDigits;
  char digits[64];
  char* const digitsEnd = digits + sizeof digits;
  const char* first = digitsBefore(digitsEnd, value, static_cast<unsigned>(base), alphabet);
  const int digitCount = static_cast<int>(digitsEnd - first);

  int digitColumns = precision > digitCount ? precision : digitCount;
  int padding = width - (sign != 0 ? 1 : 0) - prefixColumns - digitColumns;
  if (padding < 0) padding = 0;

  if (!(flags & (kFormatLeft | kFormatZeroPad))) putRepeated(stream, ' ', padding);
  if (sign != 0) putByte(stream, static_cast<uint8_t>(sign));
  if (prefixColumns != 0) {
    putByte(stream, '0');
    if (base == 16) putByte(stream, (flags & kFormatUpperCase) ? 'X' : 'x');
  }
  if (flags & kFormatZeroPad) putRepeated(stream, '0', padding);
  putRepeated(stream, '0', digitColumns - digitCount);
  putPlain(stream, first, static_cast<uint32_t>(digitCount));
  if (flags & kFormatLeft) putRepeated(stream, ' ', padding);
}

namespace {

// The arguments of one print, read in order by the directive reader ('*'
// widths and precisions) and by the conversions.
struct PrintArguments {
  va_list list;
};

// A directive as written between its '%' and its conversion letter.
struct PrintDirective {
  int flags = 0;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  // 'h', 'l', 'w', 'L' (any 64-bit form: ll, L, I64) or 0 for none.
  char length = 0;
};

// Reads the flags, width, precision and length that follow a '%', taking
// '*' values from the arguments; returns where the conversion letter is.
const char* readDirective(const char* p, PrintArguments& arguments, PrintDirective& directive) {
  int& flags = directive.flags;
  for (;; ++p) {
    if (*p == '-')
      flags |= kFormatLeft;
    else if (*p == '+')
      flags |= kFormatPlus;
    else if (*p == ' ')
      flags |= kFormatSpace;
    else if (*p == '#')
      flags |= kFormatAlternate;
    else if (*p == '0')
      flags |= kFormatZeroPad;
    else
      break;
  }

  if (*p >= '1' && *p <= '9') {
    directive.width = parseCount(p);
  } else if (*p == '*') {
    ++p;
    int width = va_arg(arguments.list, int);
    if (width < 0) {
      flags |= kFormatLeft;
      width = width == INT32_MIN ? INT32_MAX : -width;
    }
    directive.width = width;
  }

  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      const int precision = va_arg(arguments.list, int);
      directive.precision = precision < 0 ? 0 : precision;
    } else {
      directive.precision = parseCount(p);
    }
  }

  if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'w') {
    directive.length = *p++;
    if (*p == 'l') {
      directive.length = 'L';
      ++p;
    }
  } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
    directive.length = 'L';
    p += 3;
  } else if (*p == 'Z' && isZSizedConversion(p[1])) {
    ++p;
  }
  return p;
}

void convertSigned(FormatStream* stream, const PrintDirective& directive, PrintArguments& arguments) {
  int64_t value;
  if (directive.length == 'L') value = va_arg(arguments.list, long long);
  // 'l' is int-sized on the TV; reading a long keeps a native 64-bit
  // caller that passes a long from leaving junk in the upper half.
  else if (directive.length == 'l')
    value = static_cast<int32_t>(va_arg(arguments.list, long));
  else
    value = va_arg(arguments.list, int);
  formatInteger(stream, static_cast<uint64_t>(value), 10, directive.width, directive.precision,
                directive.flags | kFormatSigned);
}

void convertUnsigned(FormatStream* stream, char conversion, const PrintDirective& directive,
                     PrintArguments& arguments) {
  uint64_t value;
  if (directive.length == 'L')
    value = va_arg(arguments.list, unsigned long long);
  else if (directive.length == 'l')
    value = static_cast<uint32_t>(va_arg(arguments.list, unsigned long));
  else
    value = va_arg(arguments.list, unsigned int);
  const int base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : conversion == 'b' ? 2 : 16;
  int flags = directive.flags;
  if (conversion == 'X') flags |= kFormatUpperCase;
  formatInteger(stream, value, base, directive.width, directive.precision, flags & ~(kFormatPlus | kFormatSpace));
}

// %p, %e, %E, %g and %G: one word as 0x and (without a width) eight hex
// digits.
void convertWord(FormatStream* stream, char conversion, const PrintDirective& directive, PrintArguments& arguments) {
  // %p takes a whole pointer (one word on the TV); the float letters take
  // one 32-bit word, never a double.
  const uint64_t value =
      conversion == 'p' ? reinterpret_cast<uintptr_t>(va_arg(arguments.list, void*)) : va_arg(arguments.list, uint32_t);
  putByte(stream, '0');
  putByte(stream, 'x');
  int width = directive.width;
  int flags = directive.flags;
  if (width < 0) {
    width = 8;
    flags |= kFormatZeroPad;
  }
  formatInteger(stream, value, 16, width, directive.precision,
                flags & ~(kFormatPlus | kFormatSpace | kFormatUpperCase));
}

void convertChar(FormatStream* stream, const PrintDirective& directive, PrintArguments& arguments) {
  const uint8_t byte = static_cast<uint8_t>(va_arg(arguments.list, int));
  const int padding = directive.width > 1 ? directive.width - 1 : 0;
  if (!(directive.flags & kFormatLeft)) putRepeated(stream, ' ', padding);
  if (byte == 0) {
    // A zero argument still stores a NUL byte and counts it.
    if (!(stream->kind == kFormatStreamBounded && stream->count >= stream->capacity)) {
      *stream->cursor++ = '\0';
      ++stream->count;
    }
  } else {
    putByte(stream, byte);
  }
  if (directive.flags & kFormatLeft) putRepeated(stream, ' ', padding);
}

// %s takes 8-bit text unless 'l' or 'w' makes it 16-bit; %S the other way
// round, with 'h' for 8-bit text.
void convertText(FormatStream* stream, char conversion, const PrintDirective& directive, PrintArguments& arguments) {
  const bool wide = conversion == 's' ? directive.length == 'l' || directive.length == 'w' : directive.length != 'h';
  if (wide)
    formatText(stream, va_arg(arguments.list, const uint16_t*), directive.width, directive.precision, directive.flags);
  else
    formatText(stream, va_arg(arguments.list, const char*), directive.width, directive.precision, directive.flags);
}

void convertArgument(FormatStream* stream, char conversion, const PrintDirective& directive,
                     PrintArguments& arguments) {
  switch (conversion) {
    case 'd':
    case 'i': convertSigned(stream, directive, arguments); break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'b': convertUnsigned(stream, conversion, directive, arguments); break;
    case 'p':
    case 'e':
    case 'E':
    case 'g':
    case 'G': convertWord(stream, conversion, directive, arguments); break;
    case 'f': formatFixed(stream, va_arg(arguments.list, double)); break;
    case 'c':
    case 'C': convertChar(stream, directive, arguments); break;
    case 's':
    case 'S': convertText(stream, conversion, directive, arguments); break;
    case 'n': {
      int* target = va_arg(arguments.list, int*);
      if (target != nullptr) *target = 0;
      break;
    }
    case '%': putByte(stream, '%'); break;
    default:
      putByte(stream, '%');
      putByte(stream, static_cast<uint8_t>(conversion));
      break;
  }
}

}  // namespace

int printWithFormat(FormatStream* stream, const char* format, va_list args) {
  const uint32_t startCount = stream->count;
  PrintArguments arguments;
  va_copy(arguments.list, args);
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      p = putLiteral(stream, p);
      continue;
    }
    PrintDirective directive;
    p = readDirective(p + 1, arguments, directive);
    const char conversion = *p;
    if (conversion == '\0') {
      // A directive cut off by the end of the format prints just the '%'.
      putByte(stream, '%');
      break;
    }
    ++p;
    convertArgument(stream, conversion, directive, arguments);
  }
  va_end(arguments.list);

  if (!(stream->kind == kFormatStreamBounded && stream->count >= stream->capacity)) {
    *stream->cursor = '\0';
    ++stream->count;
  }
  return static_cast<int>(stream->count - startCount) - 1;
}

int formatIntoBuffer(char* destination, const char* format, ...) {
  FormatStream stream{destination, 0, 0, kFormatStreamUnbounded, -1};
  va_list args;
  va_start(args, format);
  int result = printWithFormat(&stream, format, args);
  va_end(args);
  return result;
}

int formatIntoBufferBoundedV(char* destination, uint32_t size, const char* format, va_list args) {
  // A size of 0 would put the NUL before the buffer; nothing is written.
  if (size == 0) return 0;
  FormatStream stream{destination, size, 0, kFormatStreamBounded, -1};
  printWithFormat(&stream, format, args);
  if (stream.count == stream.capacity) destination[size - 1] = '\0';
  return static_cast<int>(stream.count) - 1;
}

int formatIntoBufferBounded(char* destination, uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = formatIntoBufferBoundedV(destination, size, format, args);
  va_end(args);
  return result;
}

}  // namespace k7r
