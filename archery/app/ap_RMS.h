#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class com_ByteArray;
class mid_DataInputStream;
class mid_String;

// The game's save slots: record n of one record store is slot n (1 the
// settings, 2 the statistics, 3 the saved game). Each call opens the store
// and closes it again, so the file is written before the call returns.
class ap_RMS : public mid_Object {
 public:
  static constexpr const char16_t* StoreName = u"resources.Settings";

  explicit ap_RMS(const char16_t* storeName = StoreName);
  ~ap_RMS() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // A reader over slot n (empty for an empty record), or null when the
  // store has fewer records.
  void loadSlot(int32_t n, mid_DataInputStream** out);
  // Pads the store with empty records up to n and sets record n.
  void saveSlot(int32_t n, const com_ByteArray* bytes);
  // Slot n becomes an empty record when it exists.
  void clearSlot(int32_t n);

 private:
  mid_String* m_name = nullptr;
};

// Clamping readers of saved values.
class ap_UtilsRMS {
 public:
  // A big-endian int clamped to [min, max]; a value outside marks the
  // stream failed.
  static int32_t readInt(mid_DataInputStream* in, int32_t min, int32_t max);
  static int32_t readNonNegativeInt(mid_DataInputStream* in);
};
