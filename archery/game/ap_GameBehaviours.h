#pragma once

#include <cstdint>

#include "ap_GameBehaviourBase.h"
#include "common/com_Vector.h"
#include "m3g/m3g_Transform.h"

class ap_VisEffBlinking;
class m3g_Node;

// A life bar over another object: its fill shows the watched object's
// hit points as a share of its type's.
class ap_GameBehaviourMarker : public ap_GameBehaviourBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameBehaviourMarker(ap_IGameObject* object);
  ~ap_GameBehaviourMarker() override;

  void setLevelObject(const ap_LevelObjectData& object) override;
  void reset(float scale, int32_t index) override;
  void update(int32_t dt) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool restorePointers() override;

  // -1 hidden, else 0..100.
  int32_t getPercentage() const { return m_percentage; }

 private:
  void show();

  // Both counted.
  m3g_Node* m_root = nullptr;
  m3g_Node* m_fill = nullptr;
  int32_t m_percentage = 100;
  ap_LevelObjectData m_watched;
};

// A grave with a glowing rune drawn on each of its meshes but the last.
class ap_GameBehaviourDragonGrave : public ap_GameBehaviourBase {
 public:
  // The rune's clip loops over this many ms.
  static constexpr int32_t RuneLoop = 2000;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameBehaviourDragonGrave(ap_IGameObject* object);
  ~ap_GameBehaviourDragonGrave() override;

  void setLevelObject(const ap_LevelObjectData& object) override;
  void update(int32_t dt) override;
  void render(m3g_Graphics3D* g3d) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  void reset(float scale, int32_t index) override;

  // Where the rune is drawn this frame; false when none is: no model, or
  // the object shows its last mesh entry (the broken grave).
  bool getRuneTransform(m3g_Transform* out);
  int32_t getRuneTime() const { return m_runeTime; }
  int32_t getRuneCount() const { return m_runes.size(); }
  m3g_Node* getRune(int32_t i) const { return m_runes[i]; }
  m3g_Node* getModel() const { return m_model; }
  ap_VisEffBlinking* getEffect() const { return m_effect; }

 private:
  void show();

  // Counted.
  m3g_Node* m_model = nullptr;
  // Each counted.
  com_Vector<m3g_Node*> m_runes;
  // Counted.
  ap_VisEffBlinking* m_effect = nullptr;
  int32_t m_runeTime = 0;
};

// A plate of the memory game: turned over by its routes, it shows a bonus
// picture of the game's while face up.
class ap_GameBehaviourMemPlate : public ap_GameBehaviourBase {
 public:
  // The routes each state allows (see acceptRoute).
  enum : int32_t { Folded = 0, Unfolded = 1, UnfoldedPrize = 2, UnfoldedPair = 3, Folding = 4 };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameBehaviourMemPlate(ap_IGameObject* object);
  ~ap_GameBehaviourMemPlate() override;

  int32_t getPartIndex(const ap_AimData& aim, int32_t damage) override;
  bool isBehaviourWalked() override { return true; }
  void onEntryCreated(const ap_GOSEntry* previous, ap_GOSEntry* entry) override;
  bool acceptRoute(const ap_RouteData& route) override;
  void onRouteStarted(const ap_RouteData& route) override;
  void update(int32_t dt) override;
  void render(m3g_Graphics3D* g3d) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  void setLevelObject(const ap_LevelObjectData& object) override;
  void reset(float scale, int32_t index) override;

  void setState(int32_t state) { m_state = state; }
  // Plans this plate and `other` to stay unfolded together past the later
  // of both plans, and gives both the state.
  void setPlateState(ap_GameBehaviourMemPlate* other, int32_t state);

  int32_t getState() const { return m_state; }
  int32_t getBonusSlot() const { return m_bonusSlot; }
  const m3g_Transform& getPictureTransform() const { return m_pictureTransform; }

 private:
  enum Route : int32_t {
    RouteUnfolded,
    RouteUnfoldedPrize,
    RouteUnfoldedPair,
    RouteFolding,
    RouteFolded,
    RouteInjuredUnfolding,
    RouteInjuredUnfolded,
    RouteCount
  };

  // Both counted.
  m3g_Node* m_root = nullptr;
  m3g_Node* m_picture = nullptr;
  int32_t m_bonusSlot = -1;
  m3g_Transform m_pictureTransform;
  int32_t m_state = Folded;
  ap_RouteData m_routes[RouteCount];
  ap_AimData m_aimMain, m_aimBack;
};
