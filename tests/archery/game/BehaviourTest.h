#pragma once

#include <map>
#include <string>
#include <vector>

#include "GameTest.h"
#include "SceneBuilder.h"
#include "ap_GameBehaviourBase.h"

// A group that remembers the last time it was posed at.
class RecordingGroup : public m3g_Group {
 public:
  int32_t animate(int32_t worldTime, uint8_t* handled) override {
    lastTime = worldTime;
    ++poses;
    return m3g_Group::animate(worldTime, handled);
  }
  int32_t lastTime = -1;
  int32_t poses = 0;
};

// Plain objects of the behaviour tests: a type `p` (scene "/p.m3g") with
// an idle clip on mesh 0, an injured clip, a dying and a terminal clip on
// its last mesh, and the level object `p` with INITIAL and NORMAL idle
// routes, an INJURED route that takes hit points and a DEAD route. Every
// label is prefixed by `p`; `typeFields` and `objectFields` add fields.
inline std::string plainObjectText(const std::string& p, const std::string& objectFields, const std::string& typeFields,
                                   int32_t meshes = 1) {
  std::string meshList, meshRecords;
  for (int32_t i = 0; i < meshes; ++i) {
    const std::string m = "@" + p + "m" + std::to_string(i);
    meshList += (i ? "," : "") + m;
    meshRecords += "mesh " + m + " scene=\"/" + p + std::to_string(i) +
                   ".m3g\" min_hitpoints=" + std::to_string(i == meshes - 1 ? 0 : -1) + "\n";
  }
  const std::string last = std::to_string(meshes - 1);
  const std::string q = "@" + p;
  return "object " + q + " name=\"" + p + "\" type=" + q + "t routes0=" + q + "r0 routes1=" + q + "r1 routes2=" + q +
         "r2 routes3=" + q + "r3 bonus_stage=2 " + objectFields + "\n" + "objecttype " + q + "t name=\"" + p +
         "\" meshes=" + meshList + " rate=10 collision=1 anims0=" + q + "idle anims4=" + q + "hurt anims5=" + q +
         "die anims6=" + q + "gone " + typeFields + "\n" + meshRecords + "anim " + q +
         "idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1 sound_first=243 "
         "sound_last=243 vibe_first=16 vibe_last=16\n"
         "anim " +
         q +
         "hurt name=\"hurt\" type=INJURED mesh=0 start=40 frames=5 speed=1.0 trigger=-1 sound_first=243 "
         "sound_last=243 vibe_first=16 vibe_last=16\n"
         "anim " +
         q + "die name=\"die\" type=DYING mesh=" + last +
         " start=50 frames=5 speed=1.0 trigger=-1 sound_first=243 sound_last=243 vibe_first=16 vibe_last=16\n"
         "anim " +
         q + "gone name=\"gone\" type=TERMINAL mesh=" + last +
         " start=60 frames=1 speed=1.0 trigger=-1 sound_first=243 sound_last=243 vibe_first=16 vibe_last=16\n"
         "route " +
         q + "r0 name=\"first\" type=INITIAL probability=1 index=0 steps=" + q + "s0\n" + "step " + q +
         "s0 type=IDLE anims=" + q + "idle flag1=1 flag2=1 repeat=1 injurable=1\n" + "route " + q +
         "r1 name=\"rest\" type=NORMAL probability=1 index=0 steps=" + q + "s1\n" + "step " + q +
         "s1 type=IDLE anims=" + q + "idle flag1=1 flag2=1 repeat=1 injurable=1\n" + "route " + q +
         "r2 name=\"ouch\" type=INJURED probability=1 index=0 damage=1 steps=" + q + "s2\n" + "step " + q +
         "s2 type=INJURED anims=" + q + "hurt flag1=1 flag2=1\n" + "route " + q +
         "r3 name=\"fall\" type=DEAD probability=1 index=0 steps=" + q + "s3," + q + "s4\n" + "step " + q +
         "s3 type=DYING anims=" + q + "die flag1=1 uninterruptible=1\n" + "step " + q + "s4 type=TERMINAL anims=" + q +
         "gone\n";
}

// A level of the given objects (labels "@name") and extra records.
inline std::string behaviourLevelText(const std::vector<std::string>& objects, const std::string& records,
                                      const std::string& flags = "") {
  std::string list;
  for (const std::string& o : objects) list += (list.empty() ? "@" : ",@") + o;
  return "level @root scene=\"/t.m3g\" rate=10 objects=" + list + " pool=1 bullet_pool=1 script=@script\n" + records +
         "script @script groups=@wave" + (flags.empty() ? "" : " flags=" + flags) +
         "\n"
         "group @wave name=\"wave\" entities=@show\n"
         "entity @show type=OBJECT object=@" +
         objects[0] + "\n";
}

// A behaviour test: scenes are built per file from node names, each node a
// RecordingGroup; the last scene built for a file is kept by file and node
// name for the test to look at.
class BehaviourTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    options.sceneMaker = [this](m3g_Node** out, const std::string& file) {
      const auto at = scenes.find(file);
      if (at == scenes.end()) return;
      com_Ref<RecordingGroup> root(new RecordingGroup());
      built[file][""] = root.get();
      for (auto name = at->second.rbegin(); name != at->second.rend(); ++name) {
        com_Ref<RecordingGroup> child(new RecordingGroup());
        child->userId = nodeId(name->c_str());
        root->addChild(child.get());
        built[file][*name] = child.get();
        const auto look = looks.find(*name);
        if (look != looks.end()) {
          com_Ref<m3g_Mesh> mesh = namedMesh(nullptr, look->second.second, look->second.first.get());
          child->addChild(mesh.get());
        }
      }
      com_store(out, static_cast<m3g_Node*>(root.get()));
    };
  }

  // The node of the last scene of that file; "" is its root.
  RecordingGroup* node(const std::string& file, const std::string& name) {
    const auto f = built.find(file);
    if (f == built.end()) return nullptr;
    const auto n = f->second.find(name);
    return n == f->second.end() ? nullptr : n->second;
  }

  ap_GameObject* objectNamed(const char* name) {
    for (int32_t i = 0; i < level->getNumObjects(); ++i) {
      const char16_t* n = level->getObject(i).getName();
      if (n != nullptr && std::u16string(n) == std::u16string(name, name + std::char_traits<char>::length(name))) {
        com_Ref<ap_GameObject> found;
        game->findObject(found.slot(), level->getObject(i));
        if (!found) game->createObject(found.slot(), level->getObject(i), ap_ScriptEntityData());
        return found.get();
      }
    }
    return nullptr;
  }

  // Whether the level object of that name plays now.
  bool isLive(const char* name) {
    for (int32_t i = 0; i < level->getNumObjects(); ++i) {
      const char16_t* n = level->getObject(i).getName();
      if (n == nullptr || std::u16string(n) != std::u16string(name, name + std::char_traits<char>::length(name)))
        continue;
      com_Ref<ap_GameObject> found;
      game->findObject(found.slot(), level->getObject(i));
      return found.get() != nullptr;
    }
    return false;
  }

  // Frames until the object has left play; false when it never does.
  bool runUntilGone(const char* name, int32_t frames = 200) {
    for (int32_t i = 0; i < frames && isLive(name); ++i) frame(100);
    return !isLive(name);
  }

  ap_AimData aimNamed(ap_GameObject* object, const char* name) {
    const ap_ObjectTypeData type = object->getTypeData();
    for (int32_t i = 0; i < type.getNumAims(); ++i) {
      const char16_t* n = type.getAim(i).getName();
      if (n != nullptr && std::u16string(n) == std::u16string(name, name + std::char_traits<char>::length(name)))
        return type.getAim(i);
    }
    return ap_AimData();
  }

  // A hit through the simulator, as its --hit does.
  int32_t hit(const char* aim, int32_t damage, int32_t frameNumber = 0) {
    const size_t before = hitLines.size();
    gosim::applyAction(gosim::Action{gosim::Action::Hit, frameNumber, aim, damage}, game->objects(), &hitLines,
                       frameNumber);
    return static_cast<int32_t>(hitLines.size() - before);
  }

  // Node names of each scene file.
  std::map<std::string, std::vector<std::string>> scenes;
  // Node name -> {appearance, mesh scope}: such a node gets one mesh.
  std::map<std::string, std::pair<com_Ref<m3g_Appearance>, int32_t>> looks;
  std::map<std::string, std::map<std::string, RecordingGroup*>> built;
  std::vector<std::string> hitLines;
};
