/*
 * Creates arrays of UTF-16 units, optionally filled from a source, returning null on failure.
 */
#include "common/com_CharArray.h"

#include <cstring>

com_CharArray* com_CharArray::create(int32_t length)
{
    if (length < 0)
        return nullptr;
    com_CharArray* array = new com_CharArray();
    if (array == nullptr)
        return nullptr;
    if (!array->items.allocate(length) || !array->items.resize(length)) {
        delete array;
        return nullptr;
    }
    return array;
}

com_CharArray* com_CharArray::create(const char16_t* source, int32_t length)
{
    com_CharArray* array = create(length);
    // The length counts units, not bytes, hence the sizeof factor; a null source copies nothing.
    if (array != nullptr && length > 0 && source != nullptr)
        std::memcpy(array->data(), source, sizeof(char16_t) * static_cast<std::size_t>(length));
    return array;
}
