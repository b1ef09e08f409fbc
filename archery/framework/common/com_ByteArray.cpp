/*
 * Creates byte arrays of a set length, empty or copied from a source, returning null on failure.
 */
#include "common/com_ByteArray.h"

#include <cstring>

com_ByteArray* com_ByteArray::create(int32_t length)
{
    if (length < 0)
        return nullptr;
    // Zero is a valid length; only negative ones are refused.
    com_ByteArray* array = new com_ByteArray();
    if (array == nullptr)
        return nullptr;
    if (!array->items.allocate(length) || !array->items.resize(length)) {
        delete array;
        return nullptr;
    }
    return array;
}

com_ByteArray* com_ByteArray::create(const uint8_t* source, int32_t length)
{
    com_ByteArray* array = create(length);
    // With a null source the array keeps its length but nothing is copied.
    if (array != nullptr && length > 0 && source != nullptr)
        std::memcpy(array->data(), source, sizeof(uint8_t) * static_cast<std::size_t>(length));
    return array;
}
