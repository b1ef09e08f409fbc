#pragma once

#include <cstdint>

#include "common/com_Referenced.h"
#include "common/com_Vector.h"

// Counted array of UTF-16 code units: the character storage of strings and string buffers.
// Its class is com_Referenced's (it has no record of its own).
class com_CharArray : public com_Referenced {
public:
    // A new array of `length` zeroed items, or null when memory runs out or
    // the length is negative. The caller takes the first reference.
    static com_CharArray* create(int32_t length);
    // A new array holding a copy of `length` items.
    static com_CharArray* create(const char16_t* source, int32_t length);

    int32_t length() const { return items.size(); }
    char16_t* data() { return items.data(); }
    const char16_t* data() const { return items.data(); }
    char16_t& operator[](int32_t i) { return items[i]; }
    char16_t operator[](int32_t i) const { return items[i]; }

    com_Vector<char16_t> items;
};
