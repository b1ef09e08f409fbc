// The player's and the renderer's saved records, read one after the other
// from any bytes through their clamping loads: what loads holds the
// readers' limits and saves and loads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ap_GamePlayer.h"
#include "ap_GameRenderer.h"
#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// Writes the player first and the renderer second. Nothing in between marks the boundary, so
// load() has to read them in the same order.
std::vector<uint8_t> saved(ap_GamePlayer* player, ap_GameRenderer* renderer) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  player->saveState(out.get());
  renderer->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}

// False when the stream failed.
bool load(const uint8_t* data, std::size_t size, ap_GamePlayer* player, ap_GameRenderer* renderer) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> bytes(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(bytes.get()));
  player->loadState(in.get());
  // Runs even if the player's part already failed; the stream's error state is asked once, after
  // both.
  renderer->loadState(in.get());
  return !in->hasError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  // Both objects get a null constructor argument, here and for the second pair, so loading,
  // updating and saving must all manage without it.
  com_Ref<ap_GamePlayer> player(new ap_GamePlayer(nullptr));
  com_Ref<ap_GameRenderer> renderer(new ap_GameRenderer(nullptr));
  const bool ok = load(data, size, player.get(), renderer.get());
  // Comes before the early return, so that an exception left by a short input does not carry over
  // into the next run.
  com_Exception::clear();
  if (!ok) return 0;
  // The limits here are inclusive: 10 hearts pass, 11 or -1 abort.
  if (player->getHearts() < 0 || player->getHearts() > 10) std::abort();
  if (player->getHurtFlash() < 0.0f || player->getHurtFlash() > 1.0f) std::abort();
  if (player->getCanActDelay() < 0 || player->getCanActDelay() > 1000) std::abort();
  if (renderer->getFlashAlpha() < 0 || renderer->getFlashAlpha() > 128) std::abort();
  // Frames run on what was loaded.
  for (int i = 0; i < 3; ++i) {
    player->update(33);
    renderer->update(33);
  }
  // Saved after the three frames, not straight after the load, so the round trip covers values
  // that update() has changed.
  const std::vector<uint8_t> first = saved(player.get(), renderer.get());
  com_Ref<ap_GamePlayer> player2(new ap_GamePlayer(nullptr));
  com_Ref<ap_GameRenderer> renderer2(new ap_GameRenderer(nullptr));
  if (!load(first.data(), first.size(), player2.get(), renderer2.get())) std::abort();
  // A fresh pair has to give back the same bytes. If update() had moved a saved value outside what
  // the loader accepts, clamping would alter it and the records would differ here.
  if (saved(player2.get(), renderer2.get()) != first) std::abort();
  com_Exception::clear();
  return 0;
}
