#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_GameBehaviourMemPlate;
class ap_GameObject;
class ap_GameSession;
class ap_IGame;
class m3g_Node;
class mid_DataInputStream;
class mid_DataOutputStream;

// What a destroyed target leaves behind (a drawn reward, or the end of a
// scenario mission at a bonus stage), and the memory game of the memory
// level: ten plates showing five of seven pictures twice.
class ap_GameBonuses : public mid_Object {
 public:
  static constexpr int32_t Pictures = 7;
  static constexpr int32_t Plates = 10;

  struct Pair {
    // Counted.
    m3g_Node* picture = nullptr;
    ap_GameObject* plateA = nullptr;
    ap_GameObject* plateB = nullptr;
    // Between a load and restorePointers; -1 none.
    int32_t savedA = -1;
    int32_t savedB = -1;
    bool faceUpA = false;
    bool faceUpB = false;
  };

  // Neither is counted: the game owns them and the bonuses.
  ap_GameBonuses(ap_IGame* game, ap_GameSession* session);
  ~ap_GameBonuses() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void applyBonusStage(int32_t stage);
  // The reward words of the animation: score points (68), hearts (72),
  // arrow kinds 2..7 (76..96).
  void applyBonus(const m3g_Transform& where, const ap_AnimData& anim);
  int32_t nextBonusSlot(ap_GameObject* plate);
  void setBonusValue(ap_GameObject* plate, int32_t index, bool faceUp);
  void saveState(mid_DataOutputStream* out) const;
  void loadState(mid_DataInputStream* in);
  bool restorePointers();

  bool isMemoryLevel() const { return m_memoryLevel; }
  int32_t getPictureOrder(int32_t i) const { return m_order[i]; }
  const Pair& getPair(int32_t i) const { return m_pairs[i]; }

 private:
  void detectMemoryLevel();
  void setupMemoryPlates();
  // A draw of the application's generator below n, as the rewards draw.
  int32_t draw(int32_t n) const;
  // Counted: the plate's behaviour; null (a pending class-cast exception)
  // when the object's behaviour is no memory plate's.
  static void plateOf(ap_GameObject* object, ap_GameBehaviourMemPlate** out);

  ap_IGame* m_game;
  ap_GameSession* m_session;
  int32_t m_order[Plates];
  int32_t m_nextPlate = 0;
  bool m_memoryLevel = false;
  Pair m_pairs[Pictures];
};
