#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "GoSim.h"
#include "LevelWriter.h"
#include "M3gText.h"
#include "RecordingSounds.h"
#include "ap_GOStates.h"
#include "ap_GameObject.h"
#include "ap_GameObjects.h"
#include "ap_LevelData.h"
#include "common/com_ByteArray.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

// One object type on a 10 frames-a-second track (a frame is 100 ms) with a
// clip of every kind, and a level object "obj" whose INITIAL route is the
// test's: `initialSteps` lists its step records by label, `extra` adds
// records (steps of that route, or more routes).
inline std::string gameLevelText(const std::string& initialSteps, const std::string& extra,
                                 const std::string& typeFields = "hitpoints=30") {
  return "level @root scene=\"/t.m3g\" rate=10 objects=@obj pool=2 bullet_pool=2 script=@script\n"
         "object @obj name=\"obj\" type=@type routes0=@first routes1=@rest routes2=@ouch routes3=@fall "
         "placeholders=\"p0\",\"p1\" bonus_stage=2\n"
         "objecttype @type name=\"type\" " +
         typeFields +
         " meshes=@m0,@m1 rate=10 collision=1 frozen_texture=\"/ice.ctx\" frozen_first=70 frozen_frames=5 "
         "frozen_mesh=1 anims0=@idle,@rev anims1=@walk,@walkup anims2=@shoot anims3=@jump anims4=@hurt "
         "anims5=@die anims6=@gone aims=@body,@head\n"
         "mesh @m0 scene=\"/a.m3g\" min_hitpoints=0\n"
         "mesh @m1 scene=\"/b.m3g\" min_hitpoints=-1\n"
         "aim @body name=\"body\" damage=10 sound_first=243 sound_last=243\n"
         "aim @head name=\"head\" lethal=1 damage=10 sound_first=243 sound_last=243\n"
         "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1\n"
         "anim @rev name=\"rev\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 reverse=1\n"
         "anim @walk name=\"walk\" type=MOVING mesh=0 start=10 frames=10 speed=1.0 path_speed=0.5 trigger=-1\n"
         "anim @walkup name=\"walkup\" type=MOVING mesh=0 start=10 frames=10 speed=1.0 path_speed=0.5 trigger=-1 "
         "upright=1 blend=1000\n"
         "anim @shoot name=\"shoot\" type=SHOOTING mesh=0 start=20 frames=10 speed=1.0 trigger=28 shot1=23 "
         "shot2=26 w124=-1\n"
         "anim @jump name=\"jump\" type=ATTACKING mesh=0 start=30 frames=10 speed=1.0 trigger=-1 hspeed=5.0 "
         "gravity=-10.0 max_scale=3.0 target_x=0.0 target_y=0.0 target_z=0.0\n"
         "anim @hurt name=\"hurt\" type=INJURED mesh=0 start=40 frames=5 speed=1.0 trigger=-1\n"
         "anim @die name=\"die\" type=DYING mesh=0 start=50 frames=5 speed=1.0 trigger=-1\n"
         "anim @gone name=\"gone\" type=TERMINAL mesh=0 start=60 frames=1 speed=1.0 trigger=-1 code=3\n"
         "route @first name=\"first\" type=INITIAL probability=1 index=0 steps=" +
         initialSteps +
         "\n"
         "route @rest name=\"rest\" type=NORMAL probability=1 index=0 steps=@restidle\n"
         "step @restidle type=IDLE anims=@idle flag1=1 flag2=1 repeat=1 injurable=1\n"
         "route @ouch name=\"ouch\" type=INJURED probability=1 index=0 damage=1 steps=@hurtstep\n"
         "step @hurtstep type=INJURED anims=@hurt flag1=1 flag2=1\n"
         "route @fall name=\"fall\" type=DEAD probability=1 index=0 steps=@dying,@end\n"
         "step @dying type=DYING anims=@die flag1=1 uninterruptible=1\n"
         "step @end type=TERMINAL anims=@gone\n" +
         extra +
         "script @script groups=@wave\n"
         "group @wave name=\"wave\" entities=@show\n"
         "entity @show type=OBJECT object=@obj\n";
}

// An INITIAL route of one idle step that a hit may cut short.
inline std::string IdleStepText() { return "step @s0 type=IDLE anims=@idle flag1=1 flag2=1 repeat=1 injurable=1\n"; }

// The .m3g bytes m3gwriter makes of the text.
inline std::string m3g(const std::string& text) {
  std::string bytes, error;
  EXPECT_TRUE(m3gw::fromText(text, &bytes, &error)) << error;
  return bytes;
}

inline m3g_Transform translation(float x, float y, float z) {
  m3g_Transform t;
  t.postTranslate(x, y, z);
  return t;
}

// A level of that text run by the simulator's game.
class GameTest : public FrameworkTest {
 protected:
  void TearDown() override {
    game.reset();
    ap_LevelData::free(level);
    level = nullptr;
    FrameworkTest::TearDown();
  }

  // Builds the game; false (and a failure) when the text is no level.
  bool build(const std::string& text) {
    levelwriter::LevelImage image;
    std::string error;
    if (!levelwriter::writeLevel(text, &image, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    options.level = image.bytes;
    options.sounds.sounds = sounds.get();
    options.sounds.vibration = vibration.get();
    level = gosim::loadLevel(options, &error);
    if (level == nullptr) {
      ADD_FAILURE() << error;
      return false;
    }
    game.reset(makeGame());
    return true;
  }
  // The game the level runs in; a test may answer some of its questions.
  virtual gosim::SimGame* makeGame() { return new gosim::SimGame(options, level); }

  // The live object of level object 0.
  ap_GameObject* start() {
    com_Ref<ap_GameObject> made;
    game->createObject(made.slot(), level->getObject(0), ap_ScriptEntityData());
    return made.get();
  }

  void frame(int32_t dt) { game->objects()->update(dt); }

  // The bits of the object's last frame.
  static int32_t events(ap_GameObject* object) {
    int32_t bits = 0;
    for (int32_t i = 0; i < object->getStates()->getEventCount(); ++i) bits |= object->getStates()->getEvent(i).bit;
    return bits;
  }

  static const char* animName(ap_GameObject* object) {
    static std::string name;
    name.clear();
    const char16_t* s = object->getCurrentAnim().getName();
    for (; s != nullptr && *s != 0; ++s) name.push_back(static_cast<char>(*s));
    return name.c_str();
  }

  // The population's saved record.
  com_Ref<com_ByteArray> save() {
    return bytesOf([this](mid_DataOutputStream* out) { game->objects()->saveState(out); });
  }
  // False when the stream failed.
  bool load(com_ByteArray* array) {
    return readFrom(array, [this](mid_DataInputStream* in) { game->objects()->loadState(in); });
  }
  static com_Ref<com_ByteArray> bytesOf(const std::function<void(mid_DataOutputStream*)>& write) {
    com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
    com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
    write(out.get());
    com_Ref<com_ByteArray> array;
    bytes->toByteArray(array.slot());
    return array;
  }
  // False when the stream failed.
  static bool readFrom(com_ByteArray* array, const std::function<void(mid_DataInputStream*)>& read) {
    com_Ref<mid_ByteArrayInputStream> bytes(new mid_ByteArrayInputStream(array));
    com_Ref<mid_DataInputStream> in(new mid_DataInputStream(bytes.get()));
    read(in.get());
    return !in->hasError();
  }

  ap_AimData aim(int32_t i) const { return level->getObject(0).getType().getAim(i); }

  gosim::Options options;
  // What the objects' sounds and vibrations ask for.
  com_Ref<RecordingSounds> sounds{new RecordingSounds()};
  com_Ref<RecordingVibration> vibration{new RecordingVibration()};
  ap_LevelData* level = nullptr;
  com_Ref<gosim::SimGame> game;
};
