#pragma once

#include <string>

#include "GameTest.h"
#include "ap_GameObjectAims.h"

// One aimable object type whose "body" aim holds arrows and whose "head"
// lets them pass; its model puts the body at (0, 5, 1) and the head at
// (0, 5, 2) of the object.
inline std::string arrowTargetLevel() {
  return "level @root scene=\"/t.m3g\" rate=10 objects=@obj pool=2 bullet_pool=1 script=@script\n"
         "object @obj name=\"obj\" type=@type routes0=@first bonus_stage=2\n"
         "objecttype @type name=\"type\" aim_priority=2.0 rate=10 collision=1 hitpoints=20 meshes=@m0"
         " anims0=@idle aims=@body,@head\n"
         "mesh @m0 scene=\"/a.m3g\" min_hitpoints=0\n"
         "aim @body name=\"body\" kind=3 radius=1.0 damage=2 stick=1 sound_first=243 sound_last=243\n"
         "aim @head name=\"head\" kind=3 radius=1.0 damage=2 stick=0 sound_first=243 sound_last=243\n"
         "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1\n"
         "route @first name=\"first\" type=INITIAL probability=1 index=0 steps=@s0\n"
         "step @s0 type=IDLE anims=@idle repeat=100 flag1=1 flag2=1\n"
         "script @script groups=@wave\n"
         "group @wave name=\"wave\" entities=@show\n"
         "entity @show type=OBJECT object=@obj\n";
}

inline std::string arrowTargetSquare(const std::string& label, const std::string& name, float x, float y, float z) {
  return "vertexbuffer @vb" + label + " positions=@quad bias=" + std::to_string(x) + "," + std::to_string(y) + "," +
         std::to_string(z) + " scale=0.01\nmesh @" + label + " name=" + name + " buffer=@vb" + label +
         " submeshes=@ib:@ap\n";
}

// Arrows against a live object of that level.
class ArrowTargetTest : public GameTest {
 protected:
  // The object placed at (x, y, z); null (and a failure) when the level
  // does not build.
  ap_GameObject* placed(float x, float y, float z) {
    options.scenes["/a.m3g"] =
        m3g("vertexarray @quad size=2 components=3 values=-50,-50,0,50,-50,0,-50,50,0,50,50,0\n"
            "strips @ib encoding=0 first=0 lengths=4\nappearance @ap\n" +
            arrowTargetSquare("b", "body", 0, 5, 1) + arrowTargetSquare("h", "head", 0, 5, 2) +
            "group @root name=model children=@b,@h\n");
    if (!build(arrowTargetLevel())) return nullptr;
    ap_GameObject* object = start();
    if (object != nullptr) object->setTransform(translation(x, y, z));
    return object;
  }
  // 0 the body, 1 the head.
  static ap_GameObjectAim* aimOf(ap_GameObject* object, int32_t i) { return object->getAnimEntry(0).aims->getAim(i); }
};
