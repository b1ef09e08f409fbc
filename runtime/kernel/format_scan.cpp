#include "runtime/kernel/format_scan.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace k7r {

namespace {

// Powers of ten, each the double nearest to its power.
const double kNegativePowers[59] = {1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12,
                                    1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23, 1e-24,
                                    1e-25, 1e-26, 1e-27, 1e-28, 1e-29, 1e-30, 1e-31, 1e-32, 1e-33, 1e-34, 1e-35, 1e-36,
                                    1e-37, 1e-38, 1e-39, 1e-40, 1e-41, 1e-42, 1e-43, 1e-44, 1e-45, 1e-46, 1e-47, 1e-48,
                                    1e-49, 1e-50, 1e-51, 1e-52, 1e-53, 1e-54, 1e-55, 1e-56, 1e-57, 1e-58, 1e-59};
const double kTensPowers[10] = {1e0, 1e10, 1e20, 1e30, 1e40, 1e50, 1e60, 1e70, 1e80, 1e90};
const double kUnitPowers[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

inline bool isSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// Digit value for the unsigned parser: 0-9, a-f, A-F only.
inline int hexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Digit value for the signed parser: letters up to base 36.
inline int alphaDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

void* defaultAllocate(uint32_t bytes) { return std::malloc(bytes); }
void* defaultReallocate(void* block, uint32_t bytes) { return std::realloc(block, bytes); }
const ScanAllocator kDefaultScanAllocator{defaultAllocate, defaultReallocate};
std::atomic<const ScanAllocator*> scanAllocator{&kDefaultScanAllocator};

// Number text collected by one directive, or the membership table of a scan
// set. It lives on the scanning call's stack: one process-wide area would let
// two threads scanning at once corrupt each other's numbers.
struct ScanWorkArea {
  unsigned char text[256];
  uint32_t length;

  void clear() { length = 0; }
  void append(int c) {
    // At most 255 characters are kept; further ones are consumed regardless.
    if (length < 255) text[length++] = static_cast<unsigned char>(c);
  }
  const char* terminated() {
    text[length] = '\0';
    return reinterpret_cast<const char*>(text);
  }
};

constexpr int kEnd = -1;

struct ScanInput {
  FormatStream* stream;

  int read() {
    if (stream->lookAhead >= 0) {
      int c = stream->lookAhead;
      stream->lookAhead = -1;
      ++stream->count;
      return c;
    }
    unsigned char byte = static_cast<unsigned char>(*stream->cursor);
    if (byte == 0) return kEnd;
    ++stream->cursor;
    ++stream->count;
    return byte;
  }
  void giveBack(int c) {
    if (c == kEnd) return;
    stream->lookAhead = c;
    --stream->count;
  }
  // Gives back a multi-byte character: the lead byte becomes the look-ahead
  // and the continuation bytes are read again from the string.
  void giveBackSequence(int lead, uint32_t continuationBytes) {
    stream->cursor -= continuationBytes;
    stream->count -= continuationBytes;
    giveBack(lead);
  }
  void skipSpace() {
    int c;
    do {
      c = read();
    } while (isSpace(c));
    giveBack(c);
  }
};

// One decoded input character of the wide forms.
struct WideChar {
  bool ok;  // false: end of input or malformed UTF-8 (ends the call)
  uint32_t value;
  int lead;
  uint32_t continuationBytes;
};

WideChar readUtf8(ScanInput& input) {
  int lead = input.read();
  if (lead == kEnd) return {false, 0, lead, 0};
  uint32_t extra;
  uint32_t value;
  if (lead < 0x80) return {true, static_cast<uint32_t>(lead), lead, 0};
  if (lead < 192) return {false, 0, lead, 0};  // stray continuation byte
  if (lead <= 223) {
    extra = 1;
    value = lead & 0x1F;
  } else if (lead <= 239) {
    extra = 2;
    value = lead & 0x0F;
  } else if (lead <= 247) {
    extra = 3;
    value = lead & 0x07;
  } else if (lead <= 251) {
    extra = 4;
    value = lead & 0x03;
  } else if (lead <= 253) {
    extra = 5;
    value = lead & 0x01;
  } else
    return {false, 0, lead, 0};
  for (uint32_t i = 0; i < extra; ++i) {
    int c = input.read();
    if (c == kEnd || (c & 0xC0) != 0x80) return {false, 0, lead, 0};
    value = (value << 6) | static_cast<uint32_t>(c & 0x3F);
  }
  return {true, value, lead, extra};
}

enum class Length { None, Short, Long, LongLong };

struct Directive {
  bool suppress = false;
  bool grouping = false;
  bool allocate = false;
  uint32_t width = 0;  // 0: no limit
  Length length = Length::None;
  bool wide() const { return length == Length::Long; }
};

// Stores one integer as the length says. 64-bit lengths store 64 bits,
// extended from the 32-bit conversion.
void storeInteger(const Directive& d, void* target, uint32_t value, bool isSigned) {
  switch (d.length) {
    case Length::Short: *static_cast<uint16_t*>(target) = static_cast<uint16_t>(value); break;
    case Length::LongLong:
      if (isSigned)
        *static_cast<int64_t*>(target) = static_cast<int32_t>(value);
      else
        *static_cast<uint64_t*>(target) = value;
      break;
    default: *static_cast<uint32_t*>(target) = value; break;
  }
}

// Destination of a text conversion: a caller's buffer, or a buffer the
// engine allocates and grows ('a' forms).
class TextSink {
 public:
  TextSink(void* target, bool allocate, uint32_t unitSize)
      : unitSize_(unitSize), allocate_(allocate), place_(static_cast<void**>(target)) {
    if (allocate_) {
      capacity_ = 100;
      buffer_ = static_cast<unsigned char*>(scanAllocator.load()->allocate(capacity_ * unitSize_));
      *place_ = buffer_;
    } else {
      buffer_ = static_cast<unsigned char*>(target);
    }
  }
  bool valid() const { return buffer_ != nullptr; }
  // False when an allocated buffer can grow no more; the text stored so far
  // is then terminated in its last unit.
  bool put(uint32_t value) {
    if (allocate_ && length_ + 1 >= capacity_) {
      if (!grow()) {
        store(capacity_ - 1, 0);
        return false;
      }
    }
    store(length_++, value);
    return true;
  }
  void terminate() { store(length_, 0); }

 private:
  bool grow() {
    const ScanAllocator* allocator = scanAllocator.load();
    uint32_t doubled = capacity_ * 2;
    void* bigger = allocator->reallocate(buffer_, doubled * unitSize_);
    if (bigger == nullptr) {
      doubled = capacity_ + 1;
      bigger = allocator->reallocate(buffer_, doubled * unitSize_);
    }
    if (bigger == nullptr) return false;
    buffer_ = static_cast<unsigned char*>(bigger);
    capacity_ = doubled;
    *place_ = buffer_;
    return true;
  }
  void store(uint32_t index, uint32_t value) {
    if (unitSize_ == 4)
      std::memcpy(buffer_ + index * 4, &value, 4);
    else
      buffer_[index] = static_cast<unsigned char>(value);
  }

  uint32_t unitSize_;
  bool allocate_;
  void** place_;
  unsigned char* buffer_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
};

class ScanEngine {
 public:
  ScanEngine(FormatStream* stream, va_list args) : input_{stream} { va_copy(args_, args); }
  ~ScanEngine() { va_end(args_); }

  int run(const char* format);

 private:
  // Each returns false when the call must end.
  bool integer(const Directive& d, char conversion);
  bool floating(const Directive& d);
  bool string(const Directive& d);
  bool characters(const Directive& d);
  bool scanSet(const Directive& d, const char*& format);

  void* target(const Directive& d) { return d.suppress ? nullptr : va_arg(args_, void*); }
  void assigned(const Directive& d) {
    if (!d.suppress) ++items_;
  }

  ScanInput input_;
  va_list args_;
  ScanWorkArea work_;
  int items_ = 0;
};

int ScanEngine::run(const char* format) {
  bool pendingSpace = false;
  const char* p = format;
  for (;;) {
    unsigned char f = static_cast<unsigned char>(*p);
    if (f == 0) return items_;
    if (isSpace(f)) {
      pendingSpace = true;
      ++p;
      continue;
    }
    if (f != '%') {
      // Bytes 128..255 match without any white-space skip; the pending skip
      // stays pending for the next ASCII byte or directive.
      if (f < 128 && pendingSpace) {
        input_.skipSpace();
        pendingSpace = false;
      }
      int c = input_.read();
      if (c == kEnd) return items_;
      if (c != f) {
        input_.giveBack(c);
        return items_;
      }
      ++p;
      continue;
    }

    ++p;
    work_.clear();
    Directive d;
    bool widthTaken = false;
    if (isDecimalDigit(*p)) {
      uint32_t number = 0;
      while (isDecimalDigit(*p)) number = number * 10 + static_cast<uint32_t>(*p++ - '0');
      if (*p == '$') {
        ++p;  // positions are skipped: arguments are always taken in order
      } else {
        d.width = number;
        widthTaken = true;
      }
    }
    if (!widthTaken) {
      for (;; ++p) {
        if (*p == '*')
          d.suppress = true;
        else if (*p == '\'')
          d.grouping = true;
        else
          break;
      }
      while (isDecimalDigit(*p)) d.width = d.width * 10 + static_cast<uint32_t>(*p++ - '0');
    }
    for (;; ++p) {
      char c = *p;
      if (c == 'h') {
        if (d.length != Length::None) return items_;
        d.length = Length::Short;
      } else if (c == 'l') {
        if (d.length == Length::None)
          d.length = Length::Long;
        else if (d.length == Length::Long)
          d.length = Length::LongLong;
        else
          return items_;
      } else if (c == 'L' || c == 'q') {
        if (d.length != Length::None) return items_;
        d.length = Length::LongLong;
      } else if (c == 'a') {
        if (d.length != Length::None || d.allocate) return items_;
        d.allocate = true;
      } else {
        break;
      }
    }
    const char conversion = *p;
    if (conversion == '\0') return items_;
    ++p;

    const bool skipsOnlyWhenPending = conversion == 'c' || conversion == 'C' || conversion == '[' || conversion == 'n';
    if (!skipsOnlyWhenPending || pendingSpace) input_.skipSpace();
    pendingSpace = false;

    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'p':
        if (!integer(d, conversion)) return items_;
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        if (!floating(d)) return items_;
        break;
      case 's':
      case 'S':
        if (conversion == 'S') d.length = Length::Long;
        if (!string(d)) return items_;
        break;
      case 'c':
      case 'C':
        if (conversion == 'C') d.length = Length::Long;
        if (!characters(d)) return items_;
        break;
      case '[':
        if (!scanSet(d, p)) return items_;
        break;
      case 'n':
        if (!d.suppress) {
          void* place = va_arg(args_, void*);
          if (place == nullptr) return items_;
          if (d.length == Length::Short)
            *static_cast<uint16_t*>(place) = static_cast<uint16_t>(input_.stream->count);
          else
            *static_cast<int*>(place) = static_cast<int>(input_.stream->count);
        }
        break;
      case '%': {
        int c = input_.read();
        if (c != '%') {
          input_.giveBack(c);
          return items_;
        }
        break;
      }
      default: break;  // unknown conversions match nothing and scanning goes on
    }
  }
}

bool ScanEngine::integer(const Directive& d, char conversion) {
  const uint32_t width = d.width == 0 ? UINT32_MAX : d.width;
  uint32_t used = 0;
  int base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16 : 10;
  const bool prefixChosen = conversion == 'i';
  const bool signedConversion = conversion == 'd' || conversion == 'i';

  int c = input_.read();
  if (c == '+' || c == '-') {
    work_.append(c);
    ++used;
    c = used < width ? input_.read() : kEnd;
  }
  bool leadingZero = false;
  if (used < width && c == '0') {
    work_.append(c);
    ++used;
    leadingZero = true;
    c = used < width ? input_.read() : kEnd;
    if (used < width && (c == 'x' || c == 'X') && (base == 16 || prefixChosen)) {
      ++used;
      base = 16;
      c = used < width ? input_.read() : kEnd;
    }
  }
  if (prefixChosen && base != 16) base = leadingZero ? 8 : 10;
  const bool groupingAccepted = d.grouping && (conversion == 'd' || conversion == 'u');
  while (used < width && c != kEnd) {
    bool accepted = base == 16 ? hexDigitValue(c) < 16 : (c >= '0' && c < '0' + base) || (groupingAccepted && c == ',');
    if (!accepted) break;
    work_.append(c);
    ++used;
    c = used < width ? input_.read() : kEnd;
  }
  input_.giveBack(c);
  if (work_.length == 0 || (work_.length == 1 && (work_.text[0] == '+' || work_.text[0] == '-'))) return false;

  const char* text = work_.terminated();
  const char* end = text;
  uint32_t value = signedConversion ? static_cast<uint32_t>(parseSignedInteger(text, &end, base))
                                    : parseUnsignedInteger(text, &end, base);
  if (end == text) return false;
  if (d.suppress) return true;
  void* place = va_arg(args_, void*);
  if (place == nullptr) return false;
  if (conversion == 'p') {
    // A pointer slot is a whole pointer (one word on the TV).
    *static_cast<void**>(place) = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
  } else {
    storeInteger(d, place, value, signedConversion);
  }
  ++items_;
  return true;
}

bool ScanEngine::floating(const Directive& d) {
  const uint32_t width = d.width == 0 ? UINT32_MAX : d.width;
  uint32_t used = 0;
  bool negative = false;
  int c = input_.read();
  if (c == '-' || c == '+') {
    negative = c == '-';
    ++used;
    c = used < width ? input_.read() : kEnd;
  }
  bool point = false;
  bool exponent = false;
  bool afterExponentLetter = false;
  while (used < width && c != kEnd) {
    bool accepted = true;
    bool justSawExponent = false;
    if (isDecimalDigit(c)) {
      work_.append(c);
    } else if ((c == 'e' || c == 'E') && work_.length != 0 && !exponent) {
      work_.append('e');
      exponent = true;
      justSawExponent = true;
    } else if ((c == '-' || c == '+') && afterExponentLetter) {
      work_.append(c);
    } else if (c == '.' && !point && !exponent) {
      work_.append(c);
      point = true;
    } else if (c == ',' && d.grouping && !point) {
      work_.append(c);
    } else {
      accepted = false;
    }
    if (!accepted) break;
    afterExponentLetter = justSawExponent;
    ++used;
    c = used < width ? input_.read() : kEnd;
  }
  input_.giveBack(c);
  if (work_.length == 0) return false;
  const char* text = work_.terminated();
  const char* end = text;
  double value = parseDouble(text, &end);
  if (end == text) return false;
  if (negative) value = -value;
  if (d.suppress) return true;
  void* place = va_arg(args_, void*);
  if (place == nullptr) return false;
  if (d.length == Length::Long)
    *static_cast<double*>(place) = value;
  else if (d.length == Length::LongLong)
    *static_cast<long double*>(place) = value;
  else
    *static_cast<float*>(place) = static_cast<float>(value);
  ++items_;
  return true;
}

bool ScanEngine::string(const Directive& d) {
  const uint32_t width = d.width == 0 ? UINT32_MAX : d.width;
  void* place = target(d);
  if (!d.suppress && place == nullptr) return false;
  TextSink sink(place, d.allocate && !d.suppress, d.wide() ? 4 : 1);
  if (!d.suppress && !sink.valid()) return false;

  if (d.wide()) {
    WideChar w = readUtf8(input_);
    if (!w.ok) return false;
    for (uint32_t used = 0;;) {
      if (isSpace(static_cast<int>(w.value))) {
        input_.giveBackSequence(w.lead, w.continuationBytes);
        break;
      }
      if (!d.suppress && !sink.put(w.value)) {
        ++items_;
        return false;
      }
      if (++used >= width) break;
      w = readUtf8(input_);
      if (!w.ok) {
        if (w.lead == kEnd) break;
        return false;  // malformed UTF-8 ends the call
      }
    }
  } else {
    int c = input_.read();
    if (c == kEnd) return false;
    for (uint32_t used = 0;;) {
      if (isSpace(c)) {
        input_.giveBack(c);
        break;
      }
      if (!d.suppress && !sink.put(static_cast<uint32_t>(c))) {
        ++items_;
        return false;
      }
      if (++used >= width) break;
      c = input_.read();
      if (c == kEnd) break;
    }
  }
  if (!d.suppress) sink.terminate();
  assigned(d);
  return true;
}

bool ScanEngine::characters(const Directive& d) {
  const uint32_t width = d.width == 0 ? 1 : d.width;
  void* place = target(d);
  if (!d.suppress && place == nullptr) return false;
  // %ac gets a buffer but, like %c, no terminating NUL.
  TextSink sink(place, d.allocate && !d.suppress, d.wide() ? 4 : 1);
  if (!d.suppress && !sink.valid()) return false;
  for (uint32_t used = 0; used < width; ++used) {
    uint32_t value;
    if (d.wide()) {
      WideChar w = readUtf8(input_);
      if (!w.ok) {
        if (used == 0 || w.lead != kEnd) return false;
        break;
      }
      value = w.value;
    } else {
      int c = input_.read();
      if (c == kEnd) {
        if (used == 0) return false;
        break;  // an early end keeps what was read, and the item counts
      }
      value = static_cast<uint32_t>(c);
    }
    if (!d.suppress && !sink.put(value)) {
      ++items_;
      return false;
    }
  }
  assigned(d);
  return true;
}

bool ScanEngine::scanSet(const Directive& d, const char*& format) {
  const uint32_t width = d.width == 0 ? UINT32_MAX : d.width;
  // The first input character is read before the set is built.
  WideChar first{};
  int c = kEnd;
  if (d.wide())
    first = readUtf8(input_);
  else
    c = input_.read();

  unsigned char* members = work_.text;  // the work area is the membership table
  std::memset(members, 0, sizeof work_.text);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(format);
  bool negated = false;
  if (*p == '^') {
    negated = true;
    ++p;
  }
  const unsigned char* firstMember = p;
  if (*p == ']' || *p == '-') members[*p++] = 1;
  while (*p != ']') {
    if (*p == 0) return false;
    // A '-' between two characters is a range when the second is not below
    // the first; otherwise (and before the closing ']') it is a member.
    if (*p == '-' && p > firstMember && p[1] != ']' && p[1] != 0) {
      unsigned char low = p[-1];
      unsigned char high = p[1];
      if (high >= low) {
        for (unsigned v = low; v <= high; ++v) members[v] = 1;
        p += 2;
        continue;
      }
    }
    members[*p++] = 1;
  }
  format = reinterpret_cast<const char*>(p + 1);

  auto belongs = [&](uint32_t value) { return value < 256 && (members[value] != 0) != negated; };

  void* place = target(d);
  if (!d.suppress && place == nullptr) return false;
  TextSink sink(place, d.allocate && !d.suppress, d.wide() ? 4 : 1);
  if (!d.suppress && !sink.valid()) return false;
  uint32_t matched = 0;
  if (d.wide()) {
    WideChar w = first;
    for (;;) {
      if (!w.ok) {
        if (w.lead != kEnd) return false;  // malformed input ends the call
        break;
      }
      // A decoded value above 255 ends the run and is not stored.
      if (matched >= width || !belongs(w.value)) {
        input_.giveBackSequence(w.lead, w.continuationBytes);
        break;
      }
      if (!d.suppress && !sink.put(w.value)) {
        ++items_;
        return false;
      }
      ++matched;
      if (matched >= width) break;
      w = readUtf8(input_);
    }
  } else {
    for (;;) {
      if (c == kEnd) break;
      if (!belongs(static_cast<uint32_t>(c))) {
        input_.giveBack(c);
        break;
      }
      if (!d.suppress && !sink.put(static_cast<uint32_t>(c))) {
        ++items_;
        return false;
      }
      ++matched;
      if (matched >= width) break;
      c = input_.read();
    }
  }
  if (matched == 0) return false;
  if (!d.suppress) sink.terminate();
  assigned(d);
  return true;
}

}  // namespace

void setScanAllocator(const ScanAllocator* allocator) {
  scanAllocator.store(allocator != nullptr ? allocator : &kDefaultScanAllocator);
}

int scanWithFormat(FormatStream* stream, const char* format, va_list args) {
  ScanEngine engine(stream, args);
  return engine.run(format);
}

int scanString(const char* input, const char* format, ...) {
  // The scan stream never writes through its cursor.
  FormatStream stream{const_cast<char*>(input), 0, 0, kFormatStreamUnbounded, -1};
  va_list args;
  va_start(args, format);
  int result = scanWithFormat(&stream, format, args);
  va_end(args);
  return result;
}

namespace {

// value * 10^exponent (or / when negative), in the rounding steps the
// parser has always used.
double scaleByPowerOfTen(double value, uint32_t exponent, bool negative) {
  double scale = kTensPowers[(exponent / 10) % 10] * kUnitPowers[exponent % 10];
  for (uint32_t h = exponent / 100; h > 0; --h) scale *= 1e100;
  return negative ? value * (1.0 / scale) : value * scale;
}

}  // namespace

double parseDouble(const char* text, const char** end) {
  const char* p = text;
  while (isSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';

  double value = 0;
  bool anyDigit = false;
  // Integer digits past the double range are counted instead of multiplied
  // in, so a negative exponent can bring the number back into range (the
  // value is then value * 10^droppedDigits). Without this the sum would be
  // infinite, and infinite times a reciprocal scale is infinite or, once the
  // scale itself overflows, NaN.
  uint32_t droppedDigits = 0;
  while (isDecimalDigit(*p)) {
    double next = value * 10 + (*p++ - '0');
    if (std::isinf(next)) {
      if (droppedDigits < 100000) ++droppedDigits;
    } else {
      value = next;
    }
    anyDigit = true;
  }
  const char* afterNumber = p;
  if (*p == '.') {
    ++p;
    afterNumber = p;  // a lone point is consumed
    int k = 0;
    while (isDecimalDigit(*p)) {
      if (k < 59) value += (*p - '0') * kNegativePowers[k];
      ++k;
      ++p;
      anyDigit = true;
    }
    afterNumber = p;
  }
  if (!anyDigit) {
    // No digits: the end is after the white space and sign, or after a lone
    // point.
    if (end != nullptr) *end = afterNumber;
    return 0;
  }
  bool scaled = false;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (*q == '-' || *q == '+') negativeExponent = *q++ == '-';
    if (isDecimalDigit(*q)) {
      // Longer exponents saturate: anything from 1000 up gives the same result.
      uint32_t exponent = 0;
      while (isDecimalDigit(*q)) {
        if (exponent < 100000) exponent = exponent * 10 + static_cast<uint32_t>(*q - '0');
        ++q;
      }
      afterNumber = q;
      if (exponent >= 1000) {
        value = negativeExponent ? 0.0 : 1.7976931348623157e308;
        scaled = true;
      } else if (value != 0 && droppedDigits != 0 && negativeExponent) {
        // The dropped digits and the exponent cancel first.
        if (droppedDigits >= exponent)
          value = scaleByPowerOfTen(value, droppedDigits - exponent, false);
        else
          value = scaleByPowerOfTen(value, exponent - droppedDigits, true);
        scaled = true;
      } else if (value != 0 && droppedDigits == 0) {
        // A zero mantissa is left alone: with hundreds of 3 and more the
        // scale overflows to infinity and 0 * infinity would give NaN.
        value = scaleByPowerOfTen(value, exponent, negativeExponent);
        scaled = true;
      }
    }
  }
  if (droppedDigits != 0 && !scaled) value = HUGE_VAL;
  if (end != nullptr) *end = afterNumber;
  // The sign negates a non-zero result only: -0 parses as +0.
  if (negative && value != 0) value = -value;
  return value;
}

namespace {

// Leading white space and sign of the integer readers. A '+' is skipped even
// after a '-', so "-+5" reads as -5.
const char* skipSpaceAndSign(const char* p, bool& negative) {
  while (isSpace(static_cast<unsigned char>(*p))) ++p;
  negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (*p == '+') ++p;
  return p;
}

// Digits from p for as long as `digitValue` rates them below `base`, wrapping
// modulo 2^32 as the callers' results do. *end is set after the last digit,
// or to p when there is none.
template <class DigitValue>
uint32_t accumulateDigits(const char* p, int base, DigitValue digitValue, const char** end) {
  const char* stop = p;
  uint32_t value = 0;
  for (int digit; (digit = digitValue(static_cast<unsigned char>(*p))) < base; ++p) {
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    stop = p + 1;
  }
  if (end != nullptr) *end = stop;
  return value;
}

}  // namespace

uint32_t parseUnsignedInteger(const char* text, const char** end, int base) {
  const char* p = text;
  while (isSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  if (base == 0) {
    if (p[0] == '0' && p[1] == 'x' && hexDigitValue(static_cast<unsigned char>(p[2])) < 16) {
      base = 16;
      p += 2;
    } else if (p[0] == '0') {
      base = 8;
      ++p;
    } else {
      base = 10;
    }
  }
  const uint32_t value = accumulateDigits(p, base, hexDigitValue, end);
  return negative ? 0u - value : value;
}

int32_t parseSignedInteger(const char* text, const char** end, int base) {
  bool negative = false;
  const char* p = skipSpaceAndSign(text, negative);
  if ((base == 16 || base == 0) && p[0] == '0' && p[1] == 'x') {
    base = 16;
    p += 2;
  } else if (base == 0) {
    base = p[0] == '0' ? 8 : 10;
  }
  const uint32_t value = accumulateDigits(p, base, alphaDigitValue, end);
  return static_cast<int32_t>(negative ? 0u - value : value);
}

int parseDecimal(const char* text) {
  bool negative = false;
  const char* p = skipSpaceAndSign(text, negative);
  uint32_t value = 0;
  while (isDecimalDigit(*p)) value = value * 10 + static_cast<uint32_t>(*p++ - '0');
  return static_cast<int>(negative ? 0u - value : value);
}

int parseDecimalForward(const char* text) { return parseDecimal(text); }

}  // namespace k7r
