#pragma once

#include <cstdint>
#include <vector>

#include "ap_BBox.h"
#include "ap_GameDebugText.h"
#include "ap_GameObject.h"
#include "ap_GameParts.h"
#include "ap_LevelData.h"
#include "common/com_Ref.h"

class ap_GameSession;
class ap_GameSoundEmitter;
class ap_DebugTools;
class ap_HashContainer;
class ap_VisEffBase;
class jgp_FontGlyph;
class m3g_Graphics3D;
class m3g_Node;
class m3g_World;
class mid_Graphics;
class mid_String;

// The 3D scene of a mission: the world the level file names, its
// placeholders (named places that objects, waves, effects and cameras
// refer to; their nodes are taken out of the scene, so they are never
// drawn), the script's placeholder groups, the level's animated effect
// areas with their sounds, the culling boxes of level parts and the
// record board. Two clocks run it: the level time animates the world and
// keeps running while the game is paused; the effect clock drives the
// effect areas and stands still then.
class ap_GameLevel : public ap_GameLevelPart {
 public:
  // Both clocks wrap here (0x7FFFFFF).
  static constexpr int32_t ClockWrap = 134217727;
  static constexpr int32_t NoSound = 243;

  struct Effect {
    com_Ref<ap_VisEffBase> visual;
    com_Ref<ap_GamePlaceholder> placeholder;
    // ms into the placeholder's animation, and its value at the last
    // sound check.
    int32_t time = 0;
    int32_t previousTime = 0;
    // The effect's own scene.
    com_Ref<m3g_Node> node;
    // Staggers the effect's own animation against its siblings'.
    uint16_t startOffset = 0;
    ap_LevelEffectData data;
    ap_BBox box;
    // Drawn in the last effects pass.
    bool visible = false;
  };

  struct Box {
    ap_BBox box;
    bool visible = false;
    // The level part the box culls.
    com_Ref<m3g_Node> node;
  };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Neither is counted: the game owns the level, and the session (the
  // running program's when null) outlives the game.
  explicit ap_GameLevel(ap_IGame* game, ap_GameSession* session = nullptr);
  ~ap_GameLevel() override;

  // Counted; made on the first request, null (logged) when the world has
  // no node of that name.
  void initPlaceholder(ap_GamePlaceholder** out, const char16_t* name);
  void getPlaceholder(ap_GamePlaceholder** out, const char16_t* name) override { initPlaceholder(out, name); }
  void findGroupPlaceholder(ap_GamePlaceholder** out, int32_t aliasKey, int32_t groupKey) override;
  void getPlaceholderTransform(ap_GamePlaceholder* placeholder, int32_t time, m3g_Transform* out) override;
  void getLevelRoot(m3g_Node** out) override;
  void update(int32_t dt) override;
  void renderBoxes(m3g_Graphics3D* graphics) override;
  void renderEffects(m3g_Graphics3D* graphics) override;
  void renderRecordBoard(m3g_Graphics3D* graphics) override;
  void resetEmitters() override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  // Debug configurations only: in the tools' display mode 4 one line per
  // effect, in mode 5 one per level box, each saying whether the last pass
  // drew it; the lines drawn.
  std::vector<ap_DebugTextLine> renderDebug(ap_DebugTools* tools, mid_Graphics* graphics) const;

  // The key a script entity's placeholder group is filed under: 0 (the
  // level's own placeholders) unless the entity is a placeholder group.
  static int32_t groupKeyOf(const ap_ScriptEntityData& entity);

  m3g_World* getWorldScene() const { return m_world; }
  int32_t getLevelTime() const { return m_levelTime; }
  int32_t getEffectClock() const { return m_effectClock; }
  const std::vector<Effect>& getEffects() const { return m_effects; }
  const std::vector<Box>& getBoxes() const { return m_boxes; }
  const std::vector<com_Ref<ap_GameSoundEmitter>>& getEmitters() const { return m_emitters; }
  jgp_FontGlyph* getRecordText() const { return m_recordText; }
  // The board's line with its style tags, null without a board.
  mid_String* getRecordLine() const { return m_recordLine; }
  ap_GamePlaceholder* getRecordPlaceholder() const { return m_recordPlaceholder; }

 private:
  void initPlaceholders();
  void initEffects();
  void initLevelBoxes();
  void initRecordBoard();
  void initEmitters();
  // Every sound of every effect's range: load (true) or unload.
  void loadSounds(bool load);

  ap_IGame* m_game;
  ap_GameSession* m_session;
  const ap_LevelData* m_level = nullptr;
  // Counted.
  m3g_World* m_world = nullptr;
  int32_t m_levelTime = 0;
  int32_t m_effectClock = 0;
  // Counted; null without a record board.
  jgp_FontGlyph* m_recordText = nullptr;
  mid_String* m_recordLine = nullptr;
  ap_GamePlaceholder* m_recordPlaceholder = nullptr;
  // Counted: placeholders by the hash of their node names; per placeholder
  // group, a container of its placeholders by the hash of their aliases.
  ap_HashContainer* m_placeholders = nullptr;
  ap_HashContainer* m_groups = nullptr;
  std::vector<Effect> m_effects;
  std::vector<Box> m_boxes;
  // One per sound-emitter record of the level, in its order.
  std::vector<com_Ref<ap_GameSoundEmitter>> m_emitters;
};
