#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "M3gText.h"
#include "ap_GameParts.h"
#include "ap_IGame.h"
#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_World.h"
#include "midp/mid_String.h"

// A game as the level scene, the effects and the arrow mesh reach it: its
// scenes are m3gwriter texts by file name (a fresh load every call, as a
// test wants to see one object's changes alone), its textures empty ones
// placed off the origin; it counts what it was asked, answers the flag conditions and
// the update flag as told, asks `levelScene` for placeholder
// transforms, and sends the effects' release request to
// whoever `releaser` names.
class SceneGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<SceneGame, mid_Object, ap_IGame>("SceneGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }

  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture1,
               const mid_String* texture2) override {
    const std::string name = narrow(file);
    loads.push_back(name + "|" + narrow(texture1) + "|" + narrow(texture2));
    auto found = scenes.find(name);
    if (found == scenes.end()) return;
    std::string bytes, error;
    if (!m3gw::fromText(found->second, &bytes, &error)) {
      ADD_FAILURE() << name << ": " << error;
      return;
    }
    com_Ref<com_ByteArray> array(
        com_ByteArray::create(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
    com_Ref<com_RefArray> roots;
    m3g_Loader::loadFromByteArray(array.get(), 0, roots.slot());
    // The world when the file has one, else its first node.
    for (int32_t pass = 0; pass < 2 && roots && *out == nullptr; ++pass)
      for (int32_t i = 0; i < roots->length() && *out == nullptr; ++i) {
        com_Referenced* root = roots->get(i);
        if (pass == 0 ? com_isInstance<m3g_World>(root) : com_isInstance<m3g_Node>(root)) com_guardedCast(out, root);
      }
  }
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return false; }
  const ap_LevelData* getLevelData() override { return level; }
  void loadTex(m3g_Texture2D** out, const mid_String* name) override {
    textures.push_back(narrow(name));
    com_Ref<m3g_Texture2D> texture(new m3g_Texture2D());
    // A translation the effects must clear.
    texture->setTranslation(1.0f, 2.0f, 3.0f);
    com_store(out, texture.get());
  }
  bool checkFlagCondition(const ap_FlagConditionData& /*condition*/) override { return conditionHolds; }
  bool getUpdateFlag() override { return updateFlag; }
  bool isOutsideView(const float* extent) override {
    extents.push_back({extent[0], extent[1], extent[2], extent[3]});
    return outside;
  }
  void getPlaceholderTransform(ap_GamePlaceholder* placeholder, int32_t time, m3g_Transform* out) override {
    if (levelScene != nullptr) levelScene->getPlaceholderTransform(placeholder, time, out);
  }
  void releaseCurrentEffect() override {
    ++releases;
    if (releaser != nullptr) releaser->releaseCurrentEffect();
  }

  static std::string narrow(const mid_String* s) {
    std::string text;
    if (s == nullptr) return "-";
    for (int32_t i = 0; i < s->length(); ++i) text.push_back(static_cast<char>(s->chars()[i]));
    return text;
  }

  std::map<std::string, std::string> scenes;
  std::vector<std::string> loads;
  std::vector<std::string> textures;
  std::vector<std::vector<float>> extents;
  // Not owned.
  const ap_LevelData* level = nullptr;
  ap_GameEffectsPart* releaser = nullptr;
  // Answers the placeholder transforms, as the game root does.
  ap_GameLevelPart* levelScene = nullptr;
  bool conditionHolds = true;
  bool updateFlag = false;
  bool outside = false;
  int32_t releases = 0;
};

// A group "name" whose translation runs from y 0 to y 1 over 0..`last` ms
// (none when `last` is 0), with a world around it.
inline std::string animatedWorldText(const std::string& name, int32_t last) {
  std::string text;
  if (last > 0) {
    const std::string end = std::to_string(last);
    text +=
        "controller @ctl speed=1 weight=1 active=0,0\n"
        "keyframes @keys interpolation=176 encoding=0 components=3 duration=" +
        end + " valid=0,1 keys=0:0:0:0," + end +
        ":0:1:0\n"
        "track @track sequence=@keys controller=@ctl property=275\n";
  }
  text += "group @g name=" + name + (last > 0 ? " tracks=@track" : "") + "\nworld @w children=@g\n";
  return text;
}
