/*
 * Converts between text and numbers, splits and searches text, and translates between UTF-8,
 * UTF-16 and single code points. The number writers build their text in a local buffer and copy it
 * out only when it fits whole. The UTF-16 readers share one step that joins surrogate pairs, and
 * the code that writes UTF-8 shares one encoder. The decoders do not reject malformed input but
 * take the payload bits as they come.
 */
#include "ozm_StringUtils.h"

#include <cmath>
#include <cstring>

#include <strings.h>

namespace {

// Takes an unsigned char because 0xA0 would be negative in a signed one. The terminator is not
// blank, so loops that skip blanks stop at the end of the text.
bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Digits of value in radix, least significant first then reversed; at
// least one digit.
int writeUnsigned(char* out, uint64_t value, int radix) {
  // Radix 0 would divide by zero, 1 would never finish, and above 36 the letters run out.
  if (radix < 2 || radix > 36) radix = 10;
  int n = 0;
  // In radix 2 the value 6 yields 0, 1, 1, which the reversal below turns into "110".
  do {
    int d = int(value % uint64_t(radix));
    out[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
    value /= uint64_t(radix);
  } while (value != 0);
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    char t = out[i];
    out[i] = out[j];
    out[j] = t;
  }
  out[n] = '\0';
  return n;
}

int writeSigned(char* out, int64_t value, int radix) {
  if (value < 0) {
    out[0] = '-';
    // Negated as unsigned, so that INT64_MIN gives its magnitude 2^63 without signed overflow.
    return 1 + writeUnsigned(out + 1, uint64_t(0) - uint64_t(value), radix);
  }
  return writeUnsigned(out, uint64_t(value), radix);
}

bool isHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point starting at units[i]; a high surrogate followed by a low one
// is joined and `i` left on the low one, so the caller's ++i steps past both.
// An unpaired surrogate is returned as it stands.
uint32_t codePointAt(const uint16_t* units, int32_t count, int32_t& i) {
  if (isHigh(units[i]) && i + 1 < count && isLow(units[i + 1])) {
    // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    const uint32_t cp = 0x10000u + ((uint32_t(units[i]) - 0xD800u) << 10) + (uint32_t(units[i + 1]) - 0xDC00u);
    ++i;
    return cp;
  }
  return units[i];
}

// Counts units, not code points, up to a terminating zero unit.
int32_t measure16(const uint16_t* units) {
  int32_t n = 0;
  while (units[n] != 0) ++n;
  return n;
}

}  // namespace

int ozm_FromString(int32_t& target, const char* text, ozm_ErrorState*) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int i = 0;
  while (isBlank(p[i])) ++i;
  bool negative = false;
  if (p[i] == '-' || p[i] == '+') negative = p[i++] == '-';
  // No overflow check: the digits accumulate modulo 2^32, so "4294967297"
  // reads as 1 and "2147483648" as INT32_MIN.
  uint32_t value = 0;
  while (isDigit(p[i])) value = value * 10u + uint32_t(p[i++] - '0');
  target = int32_t(negative ? 0u - value : value);
  // One more than the characters read, which steps over a separator: "12,7" returns 3, the index
  // of the 7. At the end of the text the terminator is counted too, so check for the end before
  // reading on from there.
  return i + 1;
}

int ozm_FromString(uint32_t& target, const char* text, ozm_ErrorState*) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int i = 0;
  while (isBlank(p[i])) ++i;
  // A minus sign is not accepted: "-5" stores 0 and returns 1.
  if (p[i] == '+') ++i;
  uint32_t value = 0;
  while (isDigit(p[i])) value = value * 10u + uint32_t(p[i++] - '0');
  target = value;
  return i + 1;
}

int ozm_FromString(float& target, const char* text, ozm_ErrorState* state) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int i = 0;
  while (isBlank(p[i])) ++i;
  bool negative = false;
  if (p[i] == '-' || p[i] == '+') negative = p[i++] == '-';
  double value = 0.0;
  // Doubles as the state of the loop: the first '.' sets it to 0.1 and each later digit shrinks it
  // tenfold, so "1.25" sums 1 + 2 * 0.1 + 5 * 0.01.
  double scale = 0.0;  // 0 while in the integer part
  for (;; ++i) {
    unsigned char c = p[i];
    if (isDigit(c)) {
      if (scale == 0.0) {
        value = value * 10.0 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale *= 0.1;
      }
    } else if (c == '.') {
      if (scale == 0.0) scale = 0.1;  // a further '.' is skipped
    } else {
      break;
    }
  }
  int consumed = i;
  unsigned char c = p[i];
  // An 'e' counts as an exponent only when a number can follow, so "2em" reads as 2 and stops at
  // the 'e', leaving the unit to the caller.
  if ((c == 'e' || c == 'E') && (isDigit(p[i + 1]) || p[i + 1] == '.' || p[i + 1] == '-' || p[i + 1] == '+')) {
    int32_t exponent = 0;
    // The integer form adds its extra one here, so "1e3" returns 4, whereas "1.5" returns 3, the
    // index where reading stopped.
    consumed = i + 1 + ozm_FromString(exponent, text + i + 1, state);
    // One multiplication per unit keeps the rounding every caller has seen;
    // once the value is 0 or infinite further steps cannot change it, and
    // without the stop an exponent like 2147483647 would spin for seconds.
    for (; exponent > 0 && value != 0.0 && !std::isinf(value); --exponent) value *= 10.0;
    for (; exponent < 0 && value != 0.0 && !std::isinf(value); ++exponent) value *= 0.1;
  }
  // Summed in double and narrowed once, here.
  target = float(negative ? -value : value);
  return consumed;
}

namespace {

// Longest text of any form: "-" and 64 binary digits, and the terminator.
constexpr int kLongestNumberText = 66;

// Copies a finished text of `length` characters to the caller's buffer when
// it fits in `size` bytes; otherwise leaves an empty text (a cut number
// would read as another number) and returns 0.
int deliver(char* buffer, int size, const char* text, int length) {
  // The terminator needs a byte as well: "123" takes a size of 4.
  if (length + 1 > size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, text, size_t(length) + 1);
  return length;
}

int writeFloat(char* buffer, float value);

}  // namespace

// Negative values get a minus sign in any radix: -255 in radix 16 is "-ff", not a two's complement
// pattern.
int ozm_ToString(char* buffer, int size, int32_t value, int radix) {
  char text[kLongestNumberText];
  return deliver(buffer, size, text, writeSigned(text, value, radix));
}
int ozm_ToString(char* buffer, int size, int64_t value, int radix) {
  char text[kLongestNumberText];
  return deliver(buffer, size, text, writeSigned(text, value, radix));
}
int ozm_ToString(char* buffer, int size, uint32_t value, int radix) {
  char text[kLongestNumberText];
  return deliver(buffer, size, text, writeUnsigned(text, value, radix));
}
int ozm_ToString(char* buffer, int size, uint64_t value, int radix) {
  char text[kLongestNumberText];
  return deliver(buffer, size, text, writeUnsigned(text, value, radix));
}

// The digits are not padded, so the value 0 gives "0x0".
int ozm_ToString(char* buffer, int size, ozm_PointerToString value) {
  char text[kLongestNumberText];
  text[0] = '0';
  text[1] = 'x';
  return deliver(buffer, size, text, 2 + writeUnsigned(text + 2, uint64_t(value.value), 16));
}

int ozm_ToString(char* buffer, int size, float value) {
  char text[kLongestNumberText];
  return deliver(buffer, size, text, writeFloat(text, value));
}

namespace {

// Writes sign, whole part, point and up to eight fraction digits, with a decimal exponent for very
// large or small magnitudes. The longest result stays well inside kLongestNumberText, which the
// caller's buffer must provide.
int writeFloat(char* buffer, float value) {
  // The digit loop below needs a finite value: infinity would reach an
  // out-of-range integer conversion of its logarithm, NaN one of itself.
  if (std::isnan(value)) {
    std::memcpy(buffer, "nan", 4);
    return 3;
  }
  if (std::isinf(value)) {
    const char* text = value < 0 ? "-inf" : "inf";
    std::memcpy(buffer, text, std::strlen(text) + 1);
    return int(std::strlen(text));
  }
  // Zero would otherwise take the exponent branch and its logarithm. Negative zero compares equal
  // and also becomes "0.0".
  if (value == 0.0f) {
    std::memcpy(buffer, "0.0", 4);
    return 3;
  }
  int n = 0;
  double m = value;
  if (m < 0) {
    buffer[n++] = '-';
    m = -m;
  }
  bool hasExponent = false;
  int32_t d = 0;
  if (m > 1e9 || m < 0.0001) {
    hasExponent = true;
    double l = std::log(m) * 0.4342944819032518;
    // Rounds to the nearest power of ten instead of down, so the scaled value may fall below 1:
    // 5e9 has a logarithm near 9.7, takes exponent 10 and leaves about 0.5.
    d = int32_t(l < 0 ? -std::floor(-l + 0.5) : std::floor(l + 0.5));
    m /= std::exp(d * 2.3025851);
  }
  if (m < 1.0) {
    buffer[n++] = '0';
  } else {
    double whole = std::floor(m);
    n += writeUnsigned(buffer + n, uint64_t(whole), 10);
    m -= whole;
  }
  buffer[n++] = '.';
  // Marks where trimming must stop, so that one fraction digit remains and 2 is written as "2.0".
  int fractionStart = n;
  // Digits past the eighth are cut, not rounded. The float nearest 0.1 is about 0.1000000015, so
  // its eight digits are 10000000 and trim to "0.1".
  for (int k = 0; k < 8; ++k) {
    m *= 10.0;
    int digit = int(m);
    if (digit > 9) digit = 9;
    buffer[n++] = char('0' + digit);
    m -= digit;
  }
  while (n > fractionStart + 1 && buffer[n - 1] == '0') --n;
  if (hasExponent) {
    buffer[n++] = 'e';
    if (d < 0) buffer[n++] = '-';
    n += writeUnsigned(buffer + n, uint64_t(d < 0 ? -int64_t(d) : int64_t(d)), 10);
  }
  // Needed without an exponent too, as neither the digit loop nor the trimming writes a
  // terminator.
  buffer[n] = '\0';
  return n;
}

}  // namespace

// Copies the next token and returns the position after it and any blanks, ready for the next call.
// The token buffer needs maximum + 1 bytes.
const char* ozm_NextToken(char* token, int maximum, const char* text, const char* delimiters) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  token[0] = '\0';
  while (isBlank(*p)) ++p;
  int stored = 0;
  auto store = [&](unsigned char c) {
    // Characters beyond the maximum are dropped but still consumed, so the next call does not
    // start inside a long token.
    if (stored < maximum) token[stored++] = char(c);
  };
  // Inside quotes, delimiters are plain text. One that follows the closing quote is not consumed
  // and stays at the front of the returned text.
  if (*p == '\'' || *p == '"') {
    unsigned char quote = *p++;
    while (*p != '\0' && *p != quote) store(*p++);
    if (*p == quote) ++p;
  } else {
    while (*p != '\0') {
      unsigned char c = *p++;
      // Blanks inside an unquoted token are kept: "a b,c" split at "," gives "a b" and returns
      // "c". Null delimiters take the rest of the text.
      if (delimiters != nullptr && c != '\0' && std::strchr(delimiters, c) != nullptr) break;
      store(c);
    }
  }
  token[stored] = '\0';
  while (isBlank(*p)) ++p;
  return reinterpret_cast<const char*>(p);
}

const char* ozm_strpbrk(const char* text, const char* set) {
  // One bit per byte value, so each text character needs a single lookup however long the set is.
  // A comma, 44, is bit 12 of word 1.
  uint32_t bits[8] = {};
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(set); *s != 0; ++s)
    bits[*s >> 5] |= 1u << (*s & 31);
  for (const unsigned char* t = reinterpret_cast<const unsigned char*>(text); *t != 0; ++t)
    if ((bits[*t >> 5] & (1u << (*t & 31))) != 0) return reinterpret_cast<const char*>(t);
  return nullptr;
}

// The value 0 is listed so that the end of a text also ends a word. Characters outside ASCII fall
// to the default and count as part of a word.
int svg_isWordSeparator(int character) {
  switch (character) {
    case 0:
    case '\t':
    case '\n':
    case ' ':
    case '!':
    case '"':
    case '\'':
    case '(':
    case ')':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '{':
    case '}':
    case '|': return 1;
    default: return 0;
  }
}

// Expects the name without its ampersand. A result of 0 leaves the value untouched.
int ozm_convertEntity(const char* name, uint16_t* value) {
  if (name == nullptr) return 0;
  struct Named {
    const char* name;
    uint16_t value;
  };
  static const Named kNamed[] = {{"gt", 62},   {"lt", 60},   {"quot", 34},  {"amp", 38},
                                 {"apos", 39}, {"circ", 94}, {"tilde", 126}};
  if (name[0] == '#') {
    uint32_t v = 0;
    // Only a lower-case x selects hexadecimal, though the digits may be of either case: "#x41" and
    // "#65" both give 65.
    if (name[1] == 'x') {
      for (const char* p = name + 2;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
          v = v * 16 + uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
          v = v * 16 + uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
          v = v * 16 + uint32_t(c - 'A' + 10);
        else
          break;
      }
    } else {
      // Stops at the first character that is no digit, so a trailing semicolon does no harm here,
      // whereas a named entity has to match in full.
      for (const char* p = name + 1; isDigit((unsigned char)*p); ++p) v = v * 10 + uint32_t(*p - '0');
    }
    *value = uint16_t(v);
    return 1;
  }
  for (const Named& n : kNamed) {
    if (strcasecmp(name, n.name) == 0) {
      *value = n.value;
      return 1;
    }
  }
  return 0;
}

uint16_t svg_UTF8_To_Char16(const char* text, int index) {
  if (text == nullptr) return 0;
  // The index counts bytes, not characters, and should point at the first byte of a sequence.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text) + index;
  unsigned char lead = p[0];
  if (lead >= 0xE0) {
    // The text ends right after the lead byte, and reading p[2] would go past the terminator.
    if (p[1] == 0) return uint16_t(lead & 0x0F);
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
    return uint16_t(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
  }
  if (lead >= 0xC0) return uint16_t(((lead & 0x1F) << 6) | (p[1] & 0x3F));
  return uint16_t(lead & 0x7F);
}

// Decodes one code point and returns the position behind it. On the terminator that is one past
// the end, so a caller has to stop when it gets code point 0.
const char* ozm_UTF8_To_Char32(uint32_t* codePoint, const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  unsigned char lead = *p++;
  int more;
  uint32_t v;
  if (lead > 0xEF) {
    more = 3;
    v = lead & 0x7;
  } else if (lead > 0xDF) {
    more = 2;
    v = lead & 0xF;
  } else if (lead > 0xBF) {
    more = 1;
    v = lead & 0x1F;
  } else {
    more = 0;
    v = lead & 0x7F;
  }
  // A sequence cut off by the terminator ends early with the bits gathered so far, and the
  // returned position is then the terminator.
  for (; more > 0 && *p != 0; --more) v = (v << 6) | (*p++ & 0x3F);
  *codePoint = v;
  return reinterpret_cast<const char*>(p);
}

// Writes up to four bytes and no terminator. It does not filter its input: a lone surrogate comes
// out as three bytes. For example, 0xE9 becomes C3 A9.
int ozm_EncodeUTF8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

int svg_Char32_To_UTF8(ozm_BasicString<char>& out, uint32_t codePoint) {
  // Cleared before the check, so a refused code point leaves an empty string.
  out.clear();
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint == 0xFFFE || codePoint == 0xFFFF ||
      codePoint > 0x10FFFF)
    return 0;
  char bytes[4];
  int n = ozm_EncodeUTF8(codePoint, bytes);
  out.append(bytes, n);
  return 1;
}

// With a null output it only measures, so a caller can ask for the size first and then call again
// to fill a buffer of that many bytes. No terminator is written or counted.
size_t ozm_EncodeUTF16AsUTF8(const uint16_t* units, int32_t count, char* out) {
  size_t total = 0;
  char bytes[4];
  for (int32_t i = 0; i < count; ++i) {
    uint32_t cp = codePointAt(units, count, i);
    int n = ozm_EncodeUTF8(cp, bytes);
    if (out != nullptr) std::memcpy(out + total, bytes, size_t(n));
    total += size_t(n);
  }
  return total;
}

void ozm_UTF16_To_UTF8(ozm_BasicString<char>& out, const uint16_t* units, int32_t count) {
  // A negative count means zero-terminated text, and null then reads as empty.
  if (count < 0) count = units != nullptr ? measure16(units) : 0;
  out.clear();
  // A first estimate, exact for ASCII; other text takes up to three bytes per unit.
  if (out.capacity() < count) out.reserve(count);
  char bytes[4];
  for (int32_t i = 0; i < count; ++i) {
    uint32_t cp = codePointAt(units, count, i);
    // The encoder fills the bytes while the arguments are evaluated, before append reads them.
    out.append(bytes, ozm_EncodeUTF8(cp, bytes));
  }
}

void ozm_UTF16_To_UTF8(ozm_BasicString<char>& out, const ozm_BasicString<uint16_t>& in) {
  ozm_UTF16_To_UTF8(out, in.data(), in.length());
}

void ozm_UTF8_To_UTF16(ozm_BasicString<uint16_t>& out, const char* text, int32_t count) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (count < 0) count = p != nullptr ? int32_t(std::strlen(text)) : 0;
  out.clear();
  // Enough for well-formed text, where no sequence gives more units than it has bytes.
  if (out.capacity() < count) out.reserve(count);
  int32_t i = 0;
  // Continuation byte k of the sequence at i, or nothing past the input.
  auto cont = [&](int32_t k) -> uint32_t { return i + k < count ? uint32_t(p[i + k] & 0x3F) : 0u; };
  while (i < count) {
    unsigned char lead = p[i];
    uint32_t cp;
    int32_t length;
    if (lead >= 0xF0) {
      cp = (uint32_t(lead & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
      length = 4;
    } else if (lead >= 0xE0) {
      // The lead byte is shifted whole and the mask drops its marker bits: E2 82 AC sums to
      // 0xE20AC and leaves 0x20AC.
      cp = uint32_t((lead << 12) + (cont(1) << 6) + cont(2)) & 0xFFFFu;
      length = 3;
    } else if (lead >= 0xC0) {
      cp = (uint32_t(lead & 0x1F) << 6) + cont(1);
      length = 2;
    } else {
      cp = lead & 0x7F;
      length = 1;
    }
    // Moved only after decoding, because cont reads relative to i. A cut sequence may carry it
    // past count, which ends the loop.
    i += length;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // 0x1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and lower bits 0x200 give 0xDE00.
      cp -= 0x10000;
      out.append(uint16_t(0xD800 + (cp >> 10)));
      out.append(uint16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.append(uint16_t(cp));
    }
  }
}

void ozm_UTF8_To_UTF16(ozm_BasicString<uint16_t>& out, const ozm_BasicString<char>& in) {
  ozm_UTF8_To_UTF16(out, in.data(), in.length());
}
