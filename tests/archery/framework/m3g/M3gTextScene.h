#pragma once

// Scenes of the tests written as m3gwriter text and read back through the
// M3G loader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "M3gText.h"
#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Loader.h"

// The first root of the file written from `text` as a T, or null (and a
// failure when the text is no scene).
template <class T>
com_Ref<T> loadTextScene(const std::string& text) {
  std::string bytes;
  std::string error;
  EXPECT_TRUE(m3gw::fromText(text, &bytes, &error)) << error;
  com_Ref<com_ByteArray> array(
      com_ByteArray::create(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
  com_Ref<com_RefArray> roots;
  m3g_Loader::loadFromByteArray(array.get(), 0, roots.slot());
  com_Ref<T> root;
  if (roots && roots->length() > 0) com_guardedCast(root.slot(), roots->get(0));
  return root;
}
