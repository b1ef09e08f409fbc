// The level scene's and the effects' saved records, one after the other,
// over a level with two effect areas: any bytes through the clamping
// loads; what they leave must hold the readers' limits, run frames, and
// save and load back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "LevelWriter.h"
#include "M3gText.h"
#include "ap_GameEffect.h"
#include "ap_GameEffects.h"
#include "ap_GameLevel.h"
#include "ap_GameSession.h"
#include "ap_IGame.h"
#include "ap_LevelData.h"
#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

namespace {

// Each placeholder name must match a group name in WorldText, and the scene paths matter too:
// loadM3G tells the level's world from an effect's model by the character after the slash.
const char* const LevelText =
    "level @root scene=\"/lvl.m3g\" rate=30 effects=@fx1,@fx2 pool=1 bullet_pool=1\n"
    "effect @fx1 placeholder=\"fxplace\" scene=\"/fx.m3g\" vis_effect=0 sound_first=243 sound_last=243\n"
    "effect @fx2 placeholder=\"still\" scene=\"/fx.m3g\" vis_effect=1 sound_first=243 sound_last=243\n";

// The two placeholders differ on purpose: fxplace carries an animation track, still has none, so
// the effects meet a moving and a fixed area.
const char* const WorldText =
    "controller @ctl speed=1 weight=1 active=0,0\n"
    "keyframes @keys interpolation=176 encoding=0 components=3 duration=1000 valid=0,1 keys=0:0:0:0,1000:0:1:0\n"
    "track @track sequence=@keys controller=@ctl property=275\n"
    "group @fxplace name=fxplace tracks=@track\n"
    "group @still name=still\n"
    "world @w children=@fxplace,@still\n";

// The effect areas' scene and the effects' models: one timeline of 600 ms.
const char* const ModelText =
    "controller @ctl speed=1 weight=1 active=0,0\n"
    "keyframes @keys interpolation=176 encoding=0 components=3 duration=600 valid=0,1 keys=0:0:0:0,600:0:1:0\n"
    "track @track sequence=@keys controller=@ctl property=275\n"
    "group @g name=model tracks=@track\n"
    "world @w children=@g\n";

// The texts are constants of this target, so a failed conversion aborts at once: it means a broken
// fixture, not a finding about the input.
std::string bytesOf(const char* text) {
  std::string bytes, error;
  if (!m3gw::fromText(text, &bytes, &error)) std::abort();
  return bytes;
}

class FuzzGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<FuzzGame, mid_Object, ap_IGame>("FuzzGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }

  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* /*texture1*/,
               const mid_String* /*texture2*/) override {
    // Function statics, so the texts are converted on the first call and the bytes are reused by
    // later runs in the same process.
    static const std::string world = bytesOf(WorldText);
    static const std::string model = bytesOf(ModelText);
    // "/lvl.m3g" has 'l' at index 1 and gives the world; "/fx.m3g" has 'f' there and gives the
    // model, as does a null or one-character name. The length test comes first so that index 1
    // exists.
    const bool isWorld = file != nullptr && file->length() > 1 && file->chars()[1] == u'l';
    const std::string& bytes = isWorld ? world : model;
    com_Ref<com_ByteArray> array(
        com_ByteArray::create(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
    com_Ref<com_RefArray> roots;
    m3g_Loader::loadFromByteArray(array.get(), 0, roots.slot());
    // Stops at the first World among the roots. The loop also requires *out to be null, so a
    // caller that passes a filled slot keeps what it had, and a load without roots leaves the slot
    // as it was.
    for (int32_t i = 0; roots && i < roots->length() && *out == nullptr; ++i)
      if (com_isInstance<m3g_World>(roots->get(i))) com_guardedCast(out, roots->get(i));
  }
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return false; }
  const ap_LevelData* getLevelData() override { return level; }
  void releaseCurrentEffect() override {
    if (effects != nullptr) effects->releaseCurrentEffect();
  }

  // Not owned.
  const ap_LevelData* level = nullptr;
  // Null while the Scene constructor is still building the level scene, and again once the Scene
  // destructor starts; releaseCurrentEffect does nothing in both spans.
  ap_GameEffects* effects = nullptr;
};

// The image is built once per process, while the level object is made from it anew in each run.
const std::vector<uint8_t>& levelImage() {
  static const std::vector<uint8_t> bytes = [] {
    levelwriter::LevelImage image;
    std::string error;
    if (!levelwriter::writeLevel(LevelText, &image, &error)) std::abort();
    return image.bytes;
  }();
  return bytes;
}

// One set of game, level scene and effects wired together. Members are destroyed in reverse order,
// so effects and scene go before the game and session they were constructed with. The level is a
// raw pointer and must outlive the Scene.
struct Scene {
  Scene(ap_LevelData* level, mid_Random* random) {
    session.random = random;
    game.reset(new FuzzGame());
    game->level = level;
    scene.reset(new ap_GameLevel(game.get(), &session));
    effects.reset(new ap_GameEffects(game.get(), &session));
    game->effects = effects.get();
  }
  // Runs before the members are released, so a releaseCurrentEffect call during teardown finds
  // null instead of effects being destroyed.
  ~Scene() { game->effects = nullptr; }

  // Reads the scene's record and then the effects' from one stream, the order save() writes them
  // in. A stream error in the first part skips the second. Bytes left over after both records do
  // not count as a failure.
  bool load(const uint8_t* data, std::size_t size) {
    com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
    com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
    com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
    scene->loadState(in.get());
    if (!in->hasError()) effects->loadState(in.get());
    return !in->hasError();
  }
  std::vector<uint8_t> save() {
    com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
    com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
    scene->saveState(out.get());
    effects->saveState(out.get());
    com_Ref<com_ByteArray> array;
    bytes->toByteArray(array.slot());
    return std::vector<uint8_t>(array->data(), array->data() + array->length());
  }
  // Both clock limits are inclusive: a clock equal to ClockWrap passes, one above it aborts.
  void check() {
    if (scene->getLevelTime() < 0 || scene->getLevelTime() > ap_GameLevel::ClockWrap) std::abort();
    if (scene->getEffectClock() < 0 || scene->getEffectClock() > ap_GameLevel::ClockWrap) std::abort();
    for (int32_t type = 0; type < ap_GameEffect::TypeCount; ++type)
      if (effects->getPool(type)->countActive() > ap_GameEffects::EffectsPerType) std::abort();
  }

  ap_PlainSession session;
  com_Ref<FuzzGame> game;
  com_Ref<ap_GameLevel> scene;
  com_Ref<ap_GameEffects> effects;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 65000) return 0;
  com_Exception::clear();
  const std::vector<uint8_t>& image = levelImage();
  ap_LevelData* level = ap_LevelData::fromBytes(image.data(), static_cast<int32_t>(image.size()));
  // The fixed seed makes a run depend on the input alone, so a failing input can be replayed. Both
  // scenes draw from this one generator.
  com_Ref<mid_Random> random(new mid_Random(1));
  {
    Scene first(level, random.get());
    const bool loaded = first.load(data, size);
    // Checked even when the load failed, because a record cut off midway must still leave values
    // within the limits.
    first.check();
    if (loaded) {
      // A loaded record saves and loads back to itself.
      const std::vector<uint8_t> record = first.save();
      Scene again(level, random.get());
      if (!again.load(record.data(), record.size())) std::abort();
      // Compared with the first save, not with the input: clamping may change what was read, so
      // the input's own bytes need not come back.
      if (again.save() != record) std::abort();
    }
    // Twenty steps of 50 make 1000, which is longer than the models' 600 timeline. These frames
    // also run after a failed load, on whatever it left.
    for (int frame = 0; frame < 20; ++frame) {
      first.scene->update(50);
      first.effects->update(50);
    }
    first.check();
  }
  // Both scenes have ended with the inner block by now; freeing the level any earlier would leave
  // their games with a dangling pointer.
  ap_LevelData::free(level);
  com_Exception::clear();
  return 0;
}
