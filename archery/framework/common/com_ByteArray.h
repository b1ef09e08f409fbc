#pragma once

#include <cstdint>

#include "common/com_Referenced.h"
#include "common/com_Vector.h"

// Counted array of bytes: the byte storage of streams, record stores and strings.
// Its class is com_Referenced's (it has no record of its own).
class com_ByteArray : public com_Referenced {
public:
    // A new array of `length` zeroed items, or null when memory runs out or
    // the length is negative. The caller takes the first reference.
    static com_ByteArray* create(int32_t length);
    // A new array holding a copy of `length` items.
    static com_ByteArray* create(const uint8_t* source, int32_t length);

    int32_t length() const { return items.size(); }
    uint8_t* data() { return items.data(); }
    const uint8_t* data() const { return items.data(); }
    uint8_t& operator[](int32_t i) { return items[i]; }
    uint8_t operator[](int32_t i) const { return items[i]; }

    com_Vector<uint8_t> items;
};
