#pragma once

#include "common/com_CountedArray.h"

// Counted array of bytes: the byte storage of streams, record stores and strings.
class com_ByteArray : public com_CountedArray<com_ByteArray, uint8_t> {};
