#include "common/com_RefArray.h"

com_RefArray* com_RefArray::create(int32_t length)
{
    if (length < 0)
        return nullptr;
    com_RefArray* array = new com_RefArray();
    if (array == nullptr)
        return nullptr;
    if (!array->items.allocate(length) || !array->items.resize(length)) {
        delete array;
        return nullptr;
    }
    return array;
}

void com_RefArray::set(int32_t i, com_Referenced* object)
{
    if (object != nullptr)
        object->addRef();
    com_Referenced* old = items[i];
    items[i] = object;
    if (old != nullptr)
        old->release();
}
