// Text from game files becomes a string through the 8-bit constructors:
// every byte widens, sign-extended, to one character, on x86 and on ARM
// (where char is unsigned) alike. Slices come from the input too and stay
// inside it; a negative slice raises the pending exception instead.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_String.h"

namespace {

void expectWidened(const mid_String* made, const char* text, int32_t count) {
  if (made == nullptr) return;  // storage refused: the string is not delivered
  if (made->length() != count) std::abort();
  for (int32_t i = 0; i < count; ++i) {
    const char16_t expected = static_cast<char16_t>(static_cast<uint16_t>(int16_t(int8_t(text[i]))));
    if (made->chars()[i] != expected) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  com_Exception::clear();
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const int32_t length = static_cast<int32_t>(std::strlen(text.c_str()));
  const int32_t total = static_cast<int32_t>(text.size());
  // Slice bounds inside the text, or negative to test the refusal.
  int32_t offset = total == 0 ? 0 : data[0] % (total + 1);
  int32_t count = total - offset == 0 ? 0 : data[1] % (total - offset + 1);
  if (data[0] == 0xFF) offset = -1;
  if (data[1] == 0xFF) count = -1;

  com_Ref<mid_String> whole;
  mid_String::create(whole.slot(), text.c_str());
  expectWidened(whole.get(), text.c_str(), length);

  com_Ref<mid_String> encoded;
  mid_String::create(encoded.slot(), text.c_str(), "UTF-8");
  expectWidened(encoded.get(), text.c_str(), length);

  com_Exception::clear();
  com_Ref<mid_String> slice;
  mid_String::create(slice.slot(), text.data(), offset, count);
  if (offset < 0 || count < 0) {
    if (com_Exception::getPending() == nullptr) std::abort();
  } else {
    expectWidened(slice.get(), text.data() + offset, count);
  }

  com_Exception::clear();
  com_Ref<mid_String> encodedSlice;
  mid_String::create(encodedSlice.slot(), text.data(), offset, count, "ISO-8859-1");
  if (offset >= 0 && count >= 0) expectWidened(encodedSlice.get(), text.data() + offset, count);
  com_Exception::clear();
  return 0;
}
