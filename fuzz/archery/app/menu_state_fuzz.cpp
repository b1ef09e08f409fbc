// The saved records of a scroller and of a menu's items: the first byte
// chooses which, the rest goes through the clamping load. What is accepted
// must stay within the readers' limits, save and load back to the same
// record, and a scroller must stay finite and near its range through a few
// seconds of updates.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "ap_MenuItems.h"
#include "ap_TouchScroll.h"
#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

constexpr int32_t Items = 4;

template <class T, class Save>
std::vector<uint8_t> saved(T* object, Save save) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(64));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  save(object, out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}

com_Ref<mid_DataInputStream> reader(const uint8_t* data, std::size_t size) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  return com_Ref<mid_DataInputStream>(new mid_DataInputStream(source.get()));
}

void checkScroll(const ap_TouchScroll* s) {
  const float low = s->getMin() - 2 * std::fabs(s->margin);
  const float high = s->getMax() + 2 * std::fabs(s->margin);
  if (!(s->position >= low && s->position <= high)) std::abort();
  if (!std::isfinite(s->velocity) || !std::isfinite(s->acceleration) || !std::isfinite(s->speed)) std::abort();
}

void scroller(const uint8_t* data, std::size_t size) {
  auto save = [](ap_TouchScroll* s, mid_DataOutputStream* out) { s->saveState(out); };
  com_Ref<ap_TouchScroll> scroll(new ap_TouchScroll(nullptr));
  com_Ref<mid_DataInputStream> in = reader(data, size);
  scroll->loadState(in.get());
  checkScroll(scroll.get());
  const std::vector<uint8_t> first = saved(scroll.get(), save);
  com_Ref<ap_TouchScroll> again(new ap_TouchScroll(nullptr));
  com_Ref<mid_DataInputStream> back = reader(first.data(), first.size());
  again->loadState(back.get());
  if (saved(again.get(), save) != first) std::abort();
  // A glide or a step may end one frame's move (at most maxSpeed × 16 ms)
  // past an end, and snapping counts stops from 0, so with a range that is
  // no whole number of steps a stop may lie up to a step outside it; from
  // outside, positions only move back towards the range.
  const float slack = scroll->maxSpeed * 0.016f + std::fmax(scroll->getStep(), 0.0f) + 1e-3f;
  const float low = scroll->getMin() - 2 * std::fabs(scroll->margin) - slack;
  const float high = scroll->getMax() + 2 * std::fabs(scroll->margin) + slack;
  for (int i = 0; i < 200; ++i) {
    scroll->update(16);
    if (!(scroll->position >= low && scroll->position <= high)) std::abort();
  }
}

void items(const uint8_t* data, std::size_t size) {
  auto save = [](ap_MenuItemContainer* c, mid_DataOutputStream* out) { c->saveState(out, false); };
  com_Ref<ap_MenuItemContainer> container(new ap_MenuItemContainer(nullptr, Items));
  com_Ref<mid_DataInputStream> in = reader(data, size);
  container->loadState(in.get());
  for (int32_t i = 0; i < Items; ++i) {
    const ap_MenuItem* item = container->getItem(i);
    if (item->animState < -1 || item->animState > 2) std::abort();
    for (int32_t v : {item->anim.from, item->anim.to, item->anim.current, item->anim.previous})
      if (v < 0 || v > 100000) std::abort();
  }
  const std::vector<uint8_t> first = saved(container.get(), save);
  com_Ref<ap_MenuItemContainer> again(new ap_MenuItemContainer(nullptr, Items));
  com_Ref<mid_DataInputStream> back = reader(first.data(), first.size());
  again->loadState(back.get());
  if (saved(again.get(), save) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  com_Exception::clear();
  if (data[0] & 1)
    items(data + 1, size - 1);
  else
    scroller(data + 1, size - 1);
  com_Exception::clear();
  return 0;
}
