#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_String.h"

// Every framework test starts and ends without a pending exception: the slot
// is process-wide and the first raise would otherwise stick for the rest of
// the binary.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override { com_Exception::clear(); }
  void TearDown() override { com_Exception::clear(); }
};

inline com_Ref<mid_String> makeString(const char16_t* text) {
  com_Ref<mid_String> s;
  mid_String::create(s.slot(), text);
  return s;
}

inline std::u16string toU16(const mid_String* s) {
  if (s == nullptr || s->length() == 0) return std::u16string();
  return std::u16string(s->chars(), static_cast<std::size_t>(s->length()));
}

inline std::string pendingName() {
  const char* name = com_Exception::getPending();
  return name != nullptr ? name : "";
}
