#pragma once

// gosim: drives one level's game objects headless and prints what their
// schedules do, frame by frame. The game it stands in for gives straight
// placeholder paths, a player at a fixed place and, optionally, a ground
// plane that attack flights can hit.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ap_GameObjectSounds.h"
#include "ap_IGame.h"
#include "common/com_Ref.h"
#include "midp/mid_Object.h"

class ap_GameEffect;
class ap_GameObject;
class ap_GameObjects;
class ap_GamePlaceholder;
class jgp_Pool;
class m3g_Node;
class m3g_Texture2D;
class mid_Random;

namespace gosim {

struct Path {
  std::string name;
  float from[3] = {0, 0, 0};
  float to[3] = {0, 0, 0};
  // Key times 0..last; the transform moves from `from` to `to`.
  int32_t last = 0;
  // Degrees about x: the path's nodes lean.
  float pitch = 0;
};

struct Action {
  enum Kind { Hit, Freeze, Shatter, Save } kind = Hit;
  int32_t frame = 0;
  std::string aim;
  int32_t damage = 0;
};

struct Options {
  std::vector<uint8_t> level;
  // The level object to follow; empty: every live object.
  std::string object;
  int64_t seed = 1;
  int32_t frameTime = 33;
  int32_t frames = 10;
  std::vector<Path> paths;
  float player[3] = {0, 0, 0};
  bool ground = false;
  float groundZ = 0;
  // Hits, freezes and shatters before the frame's update; a save after it.
  std::vector<Action> actions;
  // Where the population's saved record goes after the last frame; empty:
  // nowhere.
  std::string recordPath;
  // Where the objects' sounds play; null members: the MIDlet's (none in
  // the tool, so nothing sounds).
  ap_GameSoundServices sounds;
  // Scenes of named nodes, a fresh one per load, by file name: a group of
  // a named child group for each name (`--scene`), for files `scenes`
  // does not hold.
  std::map<std::string, std::vector<std::string>> namedScenes;
  // Builds every scene instead of the two above, when set; null leaves the
  // slot empty.
  std::function<void(m3g_Node** out, const std::string& file)> sceneMaker;
  // Script flags set from the start, by name.
  std::vector<std::string> flags;
  // The level scene's root holds an empty group of each of these names
  // (a name twice: two groups), so that types placed on level nodes get
  // their objects.
  std::vector<std::string> levelNodes;
  // The models objects load: .m3g bytes by file name ("/a.m3g"). Every
  // load reads its own copy. A file not here loads nothing.
  std::map<std::string, std::string> scenes;
};

// The game as the objects see it, over one level image: straight paths, a
// player standing still, an optional ground plane at a height.
class SimGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Neither is copied: both must outlive the game.
  SimGame(const Options& options, ap_LevelData* level);
  ~SimGame() override;

  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String*, const mid_String*) override;
  // An empty texture for every name while scenes are given.
  void loadTex(m3g_Texture2D** out, const mid_String* name) override;
  int32_t findFlag(const mid_String* name) override;
  bool isFlagSet(int32_t flag) override { return flagsSet.count(flag) != 0; }
  void advanceProgress(int32_t amount) override { progress += amount; }
  // Effects of a pool of four that recycles its oldest, each with a new id.
  void createEffect(mid_Object** out, int32_t kind, const m3g_Transform* transform) override;
  int32_t nextBonusSlot(ap_GameObject* /*object*/) override { return nextSlot < 8 ? nextSlot++ : -1; }
  void setBonusValue(ap_GameObject* /*object*/, int32_t slot, int32_t value) override { bonusValues[slot] = value; }
  void getCollisionAppearance(m3g_Appearance** out) override;
  void getLevelRoot(m3g_Node** out) override;
  bool walkArrows(ap_GameObject* object) override { return object != nullptr && object == arrowTarget; }
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return false; }
  const ap_LevelData* getLevelData() override { return m_level; }
  void getPlaceholderTransform(ap_GamePlaceholder* placeholder, int32_t time, m3g_Transform* out) override;
  void findGroupPlaceholder(ap_GamePlaceholder** out, int32_t nameHash, const ap_ScriptEntityData& entity) override;
  void getPlayerWorldTransform(m3g_Transform* out) override;
  bool findHit(const float* from, const float* to, float* hit) override;
  void createObject(ap_GameObject** out, const ap_LevelObjectData& object, const ap_ScriptEntityData& entity) override;
  void destroyObject() override;
  void hitObject(ap_GameObject* object) override;
  void findObject(ap_GameObject** out, const ap_LevelObjectData& object) override;
  void getCurrentObject(ap_GOSContainer** out) override;
  // A projectile of the animation's bullet type hangs at the shooter's gun
  // until the second shot frame lets it go on its own route.
  void createBullet(ap_GameObject* shooter, const ap_AnimData& anim) override;
  void spawnEntityObject(ap_GameObject* shooter, const ap_AnimData& anim) override;
  void hitPlayer(const ap_AnimData& /*anim*/, ap_GameObject* /*object*/) override { ++playerHits; }

  ap_GameObjects* objects() const { return m_objects; }
  mid_Random* random() const { return m_random; }
  // Returns a taken effect to its pool, as the game does when it ends.
  void releaseEffect(ap_GameEffect* effect);
  int32_t destroys = 0, leaves = 0, playerHits = 0;
  // The level's progress the objects advanced.
  int32_t progress = 0;
  // Indexes of the script flags that are set.
  std::set<int32_t> flagsSet;
  // Effects made so far, newest last.
  std::vector<com_Ref<ap_GameEffect>> effects;
  int32_t nextSlot = 0;
  std::map<int32_t, int32_t> bonusValues;
  // The object an arrow in flight targets; not counted.
  ap_GameObject* arrowTarget = nullptr;

 private:
  const Options& m_options;
  ap_LevelData* m_level;
  std::vector<com_Ref<ap_GamePlaceholder>> m_placeholders;
  ap_GameObjects* m_objects = nullptr;
  mid_Random* m_random = nullptr;
  jgp_Pool* m_effects = nullptr;
  int32_t m_lastEffectId = 0;
  // Counted: the appearance aim meshes get.
  m3g_Appearance* m_collision = nullptr;
};

// The level of the options, checked; null with a message.
ap_LevelData* loadLevel(const Options& options, std::string* error);
// Every live object's whole schedule, one line an entry.
std::string dump(ap_GameObjects* objects);
// The line `run` prints for one object.
std::string frameLine(int32_t frame, ap_GameObject* object);
// Applies a hit, freeze or shatter to every live object (a hit on the aim
// of that name, none when the type has no such aim) and writes its line.
void applyAction(const Action& action, ap_GameObjects* objects, std::vector<std::string>* lines, int32_t frame);

// One line a frame and object, in the order of the population's walk:
//   FRAME NAME id=N route=TYPE/INDEX step=S anim=NAME hp=H ev=BITS
//   pos=X,Y,Z scale=S mesh=M ph=P
// Hits add "hit AIM: CHANGE" lines; a save adds "save BYTES" and, for the
// game loaded from that record, the dump of both (they must be equal).
// False with a message when the level does not load or an option names
// nothing.
bool run(const Options& options, std::vector<std::string>* lines, std::string* error);

// Every live object's whole schedule, one line an entry.
bool dumpAfterSaveAndLoad(const Options& options, int32_t frames, std::string* before, std::string* after,
                          std::string* error);

// Parses the command line (see gosim_main.cpp).
bool parseArguments(int argc, char** argv, Options* options, std::string* error);

}  // namespace gosim
