#include "ps_ConfettiColors.h"

#include "ozm_Error.h"

namespace {

int32_t hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The low 24 bits of the hexadecimal number in [begin, end), or false when
// the line holds anything but blanks around at least one digit. Keeping
// only 24 bits while reading avoids the overflow of long lines (a 32-bit
// unsigned long on the TV saturates where a 64-bit one does not).
bool parseColorLine(const char* begin, const char* end, uint32_t* rgb) {
  while (begin < end && isBlank(*begin)) ++begin;
  while (end > begin && isBlank(end[-1])) --end;
  if (begin == end) return false;
  uint32_t value = 0;
  for (const char* p = begin; p < end; ++p) {
    int32_t digit = hexDigitValue(*p);
    if (digit < 0) return false;
    value = ((value << 4) | uint32_t(digit)) & 0xffffffu;
  }
  *rgb = value;
  return true;
}

}  // namespace

namespace qv {

ozm_Vector<ParticleColor> readConfettiColors(const char* text, int32_t length) {
  ozm_Vector<ParticleColor> colors;
  int32_t position = 0;
  while (text != nullptr && position < length) {
    int32_t lineEnd = position;
    while (lineEnd < length && text[lineEnd] != '\n') ++lineEnd;
    int32_t contentEnd = lineEnd;
    if (contentEnd > position && text[contentEnd - 1] == '\r') --contentEnd;
    uint32_t rgb = 0;
    if (parseColorLine(text + position, text + contentEnd, &rgb)) {
      ParticleColor color;
      color.r = float((rgb >> 16) & 255u) / 255.0f;
      color.g = float((rgb >> 8) & 255u) / 255.0f;
      color.b = float(rgb & 255u) / 255.0f;
      color.a = 1.0f;
      OZM_REQUIRE(colors.append(color), KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!colors.append(color)");
    }
    position = lineEnd + 1;
  }
  if (colors.size() == 0)
    OZM_REQUIRE(colors.append(ParticleColor()), KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!colors.append(white)");
  return colors;
}

}  // namespace qv
