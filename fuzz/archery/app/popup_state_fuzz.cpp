// The score popups' saved record: any bytes through the clamping load; what
// it accepts must hold the readers' limits, save and load back to the same
// record, and be gone after a second of updates.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ap_GameTooltips.h"
#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// Gives the record as a plain vector, a copy that outlives the streams and can be compared with !=
// against another save.
std::vector<uint8_t> saved(ap_GameTooltips* tips) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(64));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  tips->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}

void load(ap_GameTooltips* tips, const uint8_t* data, std::size_t size) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  tips->loadState(in.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  // An exception left pending by an earlier input must not colour this one. Size 0 is let through,
  // so an empty record is tried too.
  com_Exception::clear();
  {
    com_Ref<ap_GameTooltips> tips(new ap_GameTooltips(nullptr));
    load(tips.get(), data, size);
    const int32_t live = tips->getPool()->countActive();
    if (live < 0 || live > ap_GameTooltips::PoolSize) std::abort();
    com_Ref<jgp_PoolEntity> e;
    tips->getPool()->getFirstActive(e.slot());
    while (e) {
      // The cast is unchecked: it relies on this pool holding nothing but ap_GameTooltip.
      const auto* popup = static_cast<const ap_GameTooltip*>(e.get());
      if (popup->value < 0 || popup->time < 0 || popup->time > ap_GameTooltip::Lifetime) std::abort();
      if (popup->multiplier < 0 || popup->multiplier > 5 || popup->alpha < 0 || popup->alpha > 255) std::abort();
      if (popup->scene != nullptr) std::abort();  // No game: no badge models.
      // The next entity is taken into its own reference while e still holds the current one; only
      // then does e move on.
      com_Ref<jgp_PoolEntity> next;
      e->getNext(next.slot());
      e = next;
    }
    // Two saves are compared, never a save with the input, since clamping may already have changed
    // what was read. This has to come before the update below, which changes the popups.
    const std::vector<uint8_t> first = saved(tips.get());
    com_Ref<ap_GameTooltips> again(new ap_GameTooltips(nullptr));
    load(again.get(), first.data(), first.size());
    if (saved(again.get()) != first) std::abort();
    // With time known to lie in 0..Lifetime, one step of Lifetime + 1 outlasts even a popup with
    // its whole life ahead.
    tips->update(ap_GameTooltip::Lifetime + 1);
    if (tips->getPool()->countActive() != 0) std::abort();
  }
  com_Exception::clear();
  return 0;
}
