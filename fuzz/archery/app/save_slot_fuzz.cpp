// Save slots: any bytes as the store "resources.Settings", each slot read
// through the clamping readers the slots' owners use; then the input saved
// as slot 3 must come back whole, or, past a record's limit, leave slot 3
// empty and the store readable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ap_RMS.h"
#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Transform.h"
#include "midp/FakePlatform.h"
#include "midp/MemoryRecordStoreFiles.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_RecordStore.h"

namespace {

class SlotPlatform : public FakePlatform {
 public:
  mid_RecordStoreFiles* getRecordStoreFiles() override { return &files; }
  MemoryRecordStoreFiles files;
};

void readAll(mid_DataInputStream* in) {
  for (int round = 0; round < 64 && !in->hasError(); ++round) {
    const int32_t n = ap_UtilsRMS::readInt(in, -5, 1000);
    float v[3];
    ap_UtilsRMS::readVector(in, v, 1000.0f);
    m3g_Transform t;
    ap_UtilsRMS::readTransform(in, &t, 1000.0f);
    if (n < -5 || n > 1000) std::abort();
    for (float x : v)
      if (x < -1000.0f || x > 1000.0f) std::abort();
    for (float x : t.m)
      if (x < -1000.0f || x > 1000.0f) std::abort();
    (void)ap_UtilsRMS::readNonNegativeInt(in);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  com_Exception::clear();
  SlotPlatform platform;
  platform.files.file.assign(data, data + size);
  platform.files.exists = true;
  {
    com_Ref<ap_RMS> slots(new ap_RMS());
    for (int32_t n = 0; n <= 4; ++n) {
      com_Ref<mid_DataInputStream> in;
      slots->loadSlot(n, in.slot());
      if (in) readAll(in.get());
      com_Exception::clear();
    }
    // The input itself as a saved game, cut to an even length so both the
    // stored and the refused case occur.
    const int32_t length = static_cast<int32_t>(size) * 64;
    com_Ref<com_ByteArray> game(com_ByteArray::create(length));
    for (int32_t i = 0; i < length; ++i)
      game->data()[i] = static_cast<uint8_t>(data[static_cast<std::size_t>(i) % size]);
    const bool stored = slots->saveSlot(3, game.get());
    com_Exception::clear();
    com_Ref<mid_DataInputStream> back;
    slots->loadSlot(3, back.slot());
    if (length > mid_RecordStore::MaxRecordLength && (stored || back)) std::abort();
    if (stored && length > 0) {
      if (!back) std::abort();
      for (int32_t i = 0; i < length; ++i)
        if (static_cast<uint8_t>(back->readByte()) != static_cast<uint8_t>(game->data()[i])) std::abort();
      if (back->hasError()) std::abort();
    }
  }
  mid_RecordStore::releaseOpenStores();
  com_Exception::clear();
  return 0;
}
