/*
 * Converts between byte vectors and reference-counted byte arrays for the stream tests.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "common/com_ByteArray.h"
#include "common/com_Ref.h"

inline com_Ref<com_ByteArray> makeBytes(const std::vector<uint8_t>& bytes) {
  return com_Ref<com_ByteArray>(com_ByteArray::create(bytes.data(), static_cast<int32_t>(bytes.size())));
}

inline std::vector<uint8_t> bytesOf(const com_ByteArray* array) {
  /* A null array and an empty one both give an empty vector. */
  if (array == nullptr || array->length() == 0) return {};
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}
