// The HUD's and the cinematic camera's saved records (the first byte
// chooses: even the HUD, odd the camera): any bytes through their clamping
// loads; what they leave must hold the readers' limits, run frames, and
// settle: loaded once more, a saved record saves the same bytes again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "M3gText.h"
#include "ap_GameCinematicMode.h"
#include "ap_GameHUD.h"
#include "ap_GameSession.h"
#include "ap_IGame.h"
#include "ap_RES.h"
#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_World.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// A game that hands out the HUD scene and asks for nothing else.
class SceneGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<SceneGame, mid_Object, ap_IGame>("SceneGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  // The names are ignored; the HUD and the cinematic camera both get the same scene content.
  void loadM3G(m3g_Node** out, const mid_String*, const mid_String*, const mid_String*) override {
    com_Ref<m3g_World> world = scene();
    com_store(out, world.get());
  }
  // A caller that asks for a font gets null and has to run without one.
  void getAuxObject(jgp_RasterFont** out) override { *out = nullptr; }
  bool getCurLevel() override { return false; }
  int32_t getProgressMax() override { return 3; }

  // A fresh copy of the scene for each HUD: the HUD changes its nodes.
  static com_Ref<m3g_World> scene() {
    // The text is converted once per process, while the loader parses the resulting bytes at every
    // call; that parsing is what makes each copy separate.
    static const std::string bytes = [] {
      std::ifstream file(HUD_SCENE_TEXT);
      std::stringstream text;
      text << file.rdbuf();
      std::string out, error;
      if (!m3gw::fromText(text.str(), &out, &error)) std::abort();
      return out;
    }();
    com_Ref<com_ByteArray> array(
        com_ByteArray::create(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
    com_Ref<com_RefArray> roots;
    m3g_Loader::loadFromByteArray(array.get(), 0, roots.slot());
    com_Ref<m3g_World> world;
    // The first root has to be a world. The abort below also covers a failed load and an empty
    // root list, and points at the scene text, not at the fuzz input.
    if (roots && roots->length() > 0) com_guardedCast(world.slot(), roots->get(0));
    if (!world) std::abort();
    return world;
  }
};

// Takes the load as a callable so that the HUD and the camera share one stream setup. The result
// is the stream's error state after the load, not a verdict on the values.
template <class Load>
bool readInto(const uint8_t* data, std::size_t size, Load load) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  load(in.get());
  return !in->hasError();
}

// Counterpart of readInto; the callable lets the caller pass the HUD's extra saveState argument.
template <class Save>
std::vector<uint8_t> written(Save save) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(512));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  save(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}

// The bounds are inclusive. The side position needs the separate finite test because a NaN
// compares false with both -1 and 1 and would slip through the range test.
void checkHUD(ap_GameHUD* hud) {
  const float side = hud->getSidePosition();
  if (!std::isfinite(side) || side < -1.0f || side > 1.0f) std::abort();
  if (hud->getHeartsTime() < 0 || hud->getHeartsTime() > 10000) std::abort();
  if (hud->getHeartsTarget() < 0 || hud->getHeartsTarget() > 10000) std::abort();
  if (hud->getBonusKind() < 0 || hud->getBonusKind() > 8) std::abort();
  if (hud->getBonusCount() < 0 || hud->getBonusCount() > 5) std::abort();
}

void runHUD(const uint8_t* data, std::size_t size) {
  // Shared by both HUDs and kept between inputs, so any state a run leaves in it is seen by the
  // next.
  static ap_PlainSession session;
  com_Ref<SceneGame> game(new SceneGame());
  com_Ref<ap_GameHUD> hud(new ap_GameHUD(game.get(), &session));
  // Comes before loadState for both HUDs, so that the two records compared below come from objects
  // prepared in the same way.
  hud->initAfterListener();
  const bool loaded = readInto(data, size, [&](mid_DataInputStream* in) { hud->loadState(in); });
  checkHUD(hud.get());
  if (loaded) {
    // This save follows the clamping load, so it may differ from the input; only the next round
    // has to match byte for byte. It must also precede the frames below, which may change the
    // state.
    const std::vector<uint8_t> first = written([&](mid_DataOutputStream* out) { hud->saveState(out, true); });
    com_Ref<ap_GameHUD> again(new ap_GameHUD(game.get(), &session));
    again->initAfterListener();
    if (!readInto(first.data(), first.size(), [&](mid_DataInputStream* in) { again->loadState(in); })) std::abort();
    if (written([&](mid_DataOutputStream* out) { again->saveState(out, true); }) != first) std::abort();
    again->release();
  }
  // The frames run even if the load failed, and the second check shows that update keeps the
  // limits as well as the load does.
  for (int i = 0; i < 20; ++i) hud->update(100);
  checkHUD(hud.get());
  hud->release();
}

// The load result is dropped on purpose: a record that ends early has to meet the same limits as a
// complete one. The state must lie in 0 to 3, and a group id of -1 stands for no group.
void runCinematic(const uint8_t* data, std::size_t size) {
  com_Ref<SceneGame> game(new SceneGame());
  com_Ref<ap_GameCinematicMode> camera(new ap_GameCinematicMode(game.get()));
  readInto(data, size, [&](mid_DataInputStream* in) { camera->loadState(in); });
  if (camera->getState() < 0 || camera->getState() > 3 || camera->getMoveTime() < 0 || camera->getFollowTime() < 0 ||
      camera->getGroupId() < -1)
    std::abort();
  // No group can be found here: only a record without one restores.
  const bool restored = camera->restorePointers();
  // Checked in both directions: with group id -1 restorePointers must succeed, and with an id such
  // as 7 it must fail.
  if (restored != (camera->getGroupId() == -1)) std::abort();
  // A camera whose restore failed still runs its frames, but only a restored one, which has no
  // group, must be inactive after them.
  for (int i = 0; i < 5; ++i) camera->update(100);
  if (restored && camera->isActive()) std::abort();
}

}  // namespace

// The first byte is only the selector and is cut off before the load. A one-byte input is
// therefore valid and tests an empty record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  // The static initialiser runs init once per process, before the first HUD or camera is
  // constructed.
  static const bool ready = [] {
    ap_RES::init(1280, 720);
    return true;
  }();
  (void)ready;
  // The pending exception outlives a call, so it is cleared on entry and again on exit to keep
  // inputs independent of each other.
  com_Exception::clear();
  if ((data[0] & 1) == 0)
    runHUD(data + 1, size - 1);
  else
    runCinematic(data + 1, size - 1);
  com_Exception::clear();
  return 0;
}
