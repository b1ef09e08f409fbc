// The arrows' saved record (the bow, then the five pools of arrows with
// their flights and shots): any bytes through the clamping load. What it
// leaves live must keep the pools' sizes, fly to the end without hanging,
// and settle to a record that saves and loads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ap_GameArrows.h"
#include "ap_GameBow.h"
#include "ap_IGame.h"
#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

// A game without scenes or objects that returns finished arrows to their
// pools.
class FuzzGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<FuzzGame, mid_Object, ap_IGame>("FuzzGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void loadM3G(m3g_Node**, const mid_String*, const mid_String*, const mid_String*) override {}
  void getAuxObject(jgp_RasterFont**) override {}
  bool getCurLevel() override { return false; }
  void releaseCurrentArrow() override {
    if (arrows != nullptr) arrows->releaseCurrentArrow();
  }
  ap_GameArrows* arrows = nullptr;
};

int64_t fixedClock() { return 0; }

struct Arrows {
  Arrows() {
    services.random = random.get();
    services.clock = fixedClock;
    services.eventTime = fixedClock;
    arrows.reset(new ap_GameArrows(game.get(), services));
    game->arrows = arrows.get();
  }
  ~Arrows() {
    for (int32_t kind = 0; kind < ap_GameArrows::Kinds; ++kind) arrows->getPool(kind)->releaseAll();
    game->arrows = nullptr;
  }
  com_Ref<FuzzGame> game{new FuzzGame()};
  com_Ref<mid_Random> random{new mid_Random(1)};
  ap_GameArrowServices services;
  com_Ref<ap_GameArrows> arrows;
};

std::vector<uint8_t> saved(ap_GameArrows* arrows) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  arrows->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}

bool load(ap_GameArrows* arrows, const uint8_t* data, std::size_t size) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  arrows->loadState(in.get());
  return !in->hasError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 65000) return 0;
  com_Exception::clear();
  {
    Arrows a;
    const bool loaded = load(a.arrows.get(), data, size) && a.arrows->restorePointers();
    for (int32_t kind = 0; kind < ap_GameArrows::Kinds; ++kind)
      if (a.arrows->getPool(kind)->countActive() > ap_GameArrows::PoolSize) std::abort();
    if (a.arrows->getBonusShots() < 0 || a.arrows->getBonusShots() > 5) std::abort();
    if (loaded) {
      // A text of floats may hold values the writer spells another way
      // (NaN): the record settles after one more round.
      const std::vector<uint8_t> first = saved(a.arrows.get());
      Arrows b;
      if (!load(b.arrows.get(), first.data(), first.size())) std::abort();
      const std::vector<uint8_t> second = saved(b.arrows.get());
      Arrows c;
      if (!load(c.arrows.get(), second.data(), second.size())) std::abort();
      if (saved(c.arrows.get()) != second) std::abort();
    }
    // Every arrow ends: a flight by its miss limit, a stuck arrow without
    // a target at once.
    for (int32_t frame = 0; frame < 200; ++frame) {
      a.arrows->updateBow(100);
      a.arrows->update(100);
    }
    for (int32_t kind = 0; kind < ap_GameArrows::Kinds; ++kind)
      if (a.arrows->getPool(kind)->countActive() != 0) std::abort();
  }
  com_Exception::clear();
  return 0;
}
