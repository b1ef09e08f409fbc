// The runtime host's number parsers on any text: the end they report lies
// within the text, and no double comes back NaN (the parser has no way to
// spell one).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/kernel/format_scan.h"

using namespace k7r;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int base = data[0] % 38;  // 0, 2..36 and the invalid 1 and 37
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* begin = text.c_str();
  const char* limit = begin + text.size();
  const char* end = nullptr;

  double value = parseDouble(begin, &end);
  if (end < begin || end > limit || std::isnan(value)) std::abort();
  end = nullptr;
  parseSignedInteger(begin, &end, base);
  if (end != nullptr && (end < begin || end > limit)) std::abort();
  end = nullptr;
  parseUnsignedInteger(begin, &end, base);
  if (end != nullptr && (end < begin || end > limit)) std::abort();
  parseDecimal(begin);
  parseDecimalForward(begin);
  return 0;
}
