#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class com_ByteArray;
class m3g_Transform;
class mid_DataInputStream;
class mid_DataOutputStream;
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

  // A reader over slot n, or null when the store has fewer records or the
  // record is empty.
  void loadSlot(int32_t n, mid_DataInputStream** out);
  // Pads the store with empty records up to n and sets record n. Bytes
  // longer than a record may hold are refused: slot n is cleared instead,
  // so an older save never comes back in place of the lost one. False when
  // nothing was stored (also when a store with gaps in its ids lacks
  // record n).
  bool saveSlot(int32_t n, const com_ByteArray* bytes);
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
  // The same for a float; NaN passes unchanged and unmarked.
  static float readFloat(mid_DataInputStream* in, float min, float max);
  static void writeVector(mid_DataOutputStream* out, const float xyz[3]);
  static void readVector(mid_DataInputStream* in, float xyz[3], float limit);
  // The identity flag, then the 16 elements row by row unless identity.
  static void writeTransform(mid_DataOutputStream* out, m3g_Transform* transform);
  static void readTransform(mid_DataInputStream* in, m3g_Transform* transform, float limit);
};
