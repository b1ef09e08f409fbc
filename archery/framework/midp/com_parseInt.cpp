/*
 * Parses decimal integers from C strings and mid_String objects. Both entry points share
 * parseDigits, which stops at an end pointer for the byte array and at the terminating zero for a
 * plain string.
 */
#include "midp/com_parseInt.h"

#include "common/com_ByteArray.h"
#include "common/com_Ref.h"
#include "midp/mid_String.h"

namespace {

// Reads from `text` up to `end` (or its terminating zero when end is null).
int32_t parseDigits(const char* text, const char* end) {
  auto more = [&](const char* p) { return end != nullptr ? p < end : *p != 0; };
  const char* p = text;
  while (more(p) && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  bool negative = false;
  if (more(p) && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Unsigned arithmetic makes overflow wrap with a defined result: "4294967297" gives 1. Negating
  // it unsigned also lets "-2147483648" through without signed overflow.
  uint32_t value = 0;
  while (more(p) && *p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    ++p;
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace

int32_t com_atoi(const char* text) { return text != nullptr ? parseDigits(text, nullptr) : 0; }

int32_t com_parseInt(const mid_String* text) {
  if (text == nullptr) return 0;
  com_Ref<com_ByteArray> bytes;
  text->getBytes(bytes.slot());
  if (!bytes || bytes->length() == 0) return 0;
  const char* start = reinterpret_cast<const char*>(bytes->data());
  return parseDigits(start, start + bytes->length());
}
