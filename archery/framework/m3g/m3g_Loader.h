#pragma once

#include <cstdint>

class com_ByteArray;
class com_RefArray;
class mid_String;

// Reads .m3g scene files into scene-graph objects. The result is the file's
// roots (the objects no later object refers to), in file order; every other
// object lives on through the references of those that use it. A damaged
// file gives null or the objects read so far, with the failure pending.
class m3g_Loader {
 public:
  // Deepest chain of external references followed; a file further down is
  // refused like a reference loop.
  static constexpr int32_t MaxOpenFiles = 8;

  // A resource path: "/x" names x in the data folder.
  static void loadFromString(const mid_String* name, com_RefArray** out);
  // A whole file held in `array` from `offset` on.
  static void loadFromByteArray(com_ByteArray* array, int32_t offset, com_RefArray** out);
};
