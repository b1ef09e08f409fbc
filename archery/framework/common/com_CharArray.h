#pragma once

#include "common/com_CountedArray.h"

// Counted array of UTF-16 code units: the character storage of strings and string buffers.
class com_CharArray : public com_CountedArray<com_CharArray, char16_t> {};
