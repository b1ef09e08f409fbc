// Text and number conversions of the engine runtime: numbers from scene
// text, tokens, character references, and UTF-8 / UTF-16 in both
// directions, each checked against what it promises.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ozm_StringUtils.h"

namespace {

void numbers(const std::string& text) {
  int32_t i = 0;
  uint32_t u = 0;
  float f = 0;
  char out[66];
  if (ozm_FromString(i, text.c_str(), nullptr) > int(text.size()) + 1) std::abort();
  if (ozm_FromString(u, text.c_str(), nullptr) > int(text.size()) + 1) std::abort();
  // With an exponent the float form counts the character that ended it, as
  // the integer forms do.
  if (ozm_FromString(f, text.c_str(), nullptr) > int(text.size()) + 1) std::abort();
  // Whatever was read writes back within the documented 66 bytes, and a
  // smaller size is never written past.
  int n = ozm_ToString(out, 66, f);
  if (n < 1 || n >= 66 || out[n] != '\0') std::abort();
  n = ozm_ToString(out, 66, i, 2 + int(u % 35));
  if (n < 1 || n >= 66) std::abort();
  n = ozm_ToString(out, 66, uint64_t(u) * uint64_t(u), 2);
  if (n < 1 || n >= 66) std::abort();
  const int room = 1 + int(u % 40);
  char* exact = static_cast<char*>(std::malloc(size_t(room)));
  n = ozm_ToString(exact, room, int64_t(i) * int64_t(u), 2 + int(u % 35));
  if (n >= room || exact[n] != '\0') std::abort();
  std::free(exact);
}

void tokens(const std::string& text) {
  char token[17];
  const char* p = text.c_str();
  const char* end = p + text.size();
  for (int guard = 0; *p != '\0' && guard < 1000; ++guard) {
    const char* next = ozm_NextToken(token, 16, p, ",; ");
    if (next <= p && *p != '\0') break;  // no progress: the caller would stop too
    if (next > end) std::abort();
    p = next;
  }
  uint16_t value = 0;
  ozm_convertEntity(text.c_str(), &value);
  ozm_strpbrk(text.c_str(), "&;<");
}

void utf8(const std::string& text) {
  // Walk code points over the terminated text.
  const char* p = text.c_str();
  const char* end = p + text.size();
  for (int guard = 0; p < end && *p != '\0' && guard < 5000; ++guard) {
    uint32_t codePoint = 0;
    const char* next = ozm_UTF8_To_Char32(&codePoint, p);
    if (next <= p || next > end) std::abort();
    ozm_BasicString<char> back;
    svg_Char32_To_UTF8(back, codePoint & 0x1FFFFF);
    p = next;
  }
  if (!text.empty()) svg_UTF8_To_Char16(text.c_str(), 0);
  ozm_BasicString<uint16_t> wide;
  ozm_UTF8_To_UTF16(wide, text.data(), int32_t(text.size()));
  ozm_BasicString<char> narrow;
  ozm_UTF16_To_UTF8(narrow, wide);
}

void utf16(const std::string& bytes) {
  std::vector<uint16_t> units(bytes.size() / 2);
  if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
  ozm_BasicString<char> narrow;
  ozm_UTF16_To_UTF8(narrow, units.data(), int32_t(units.size()));
  // The measured size is the size written.
  size_t measured = ozm_EncodeUTF16AsUTF8(units.data(), int32_t(units.size()), nullptr);
  std::vector<char> encoded(measured + 1);
  if (ozm_EncodeUTF16AsUTF8(units.data(), int32_t(units.size()), encoded.data()) != measured) std::abort();
  if (narrow.length() != int32_t(measured)) std::abort();
  units.push_back(0);
  ozm_BasicString<char> measuredByTerminator;
  ozm_UTF16_To_UTF8(measuredByTerminator, units.data(), -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint8_t which = in.byte();
  std::string text = in.rest();
  switch (which % 4) {
    case 0: numbers(text); break;
    case 1: tokens(text); break;
    case 2: utf8(text); break;
    case 3: utf16(text); break;
  }
  return 0;
}
