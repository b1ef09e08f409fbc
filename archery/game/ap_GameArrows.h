#pragma once

#include <cstdint>
#include <vector>

#include "ap_ArrowShot.h"
#include "ap_GameArrowParts.h"
#include "ap_GameDebugText.h"
#include "ap_GameParts.h"
#include "common/com_Ref.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Transform.h"

class ap_DebugTools;
class ap_GameArrowPhysics;
class ap_GameBow;
class ap_IGame;
class ap_SoundEmitter;
class m3g_Graphics3D;
class m3g_Node;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Graphics;
class mid_StringBuffer;

// One arrow in the world: launched from a predicted shot, flown by its own
// physics, reported to the game when the predicted hit time comes, then
// stuck to the struck aim for a while or returned to its pool.
class ap_GameArrow : public jgp_PoolEntity {
 public:
  enum State : int32_t { Flying = 0, Stuck = 1 };
  static constexpr int32_t NoSound = 243;
  static constexpr int32_t FuseSound = 74;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The mesh is counted (shared by the kind's arrows); the game is not.
  ap_GameArrow(ap_GameArrowMeshPart* mesh, ap_IGame* game, const ap_GameArrowServices& services);
  ~ap_GameArrow() override;

  void onTake() override;
  void onRelease() override;

  void launch(const ap_ArrowShot& shot);
  void update(int32_t dt);
  void draw(m3g_Graphics3D* g3d, const m3g_Transform& view);
  void drawTrail(m3g_Graphics3D* g3d, const m3g_Transform& view);
  bool isTargeting(ap_GameObject* object) const;
  // The hit still to be reported falls within the next `dt` ms of flight
  // and was registered on the object (the struck one or one of a blast).
  bool reportsHitWithin(ap_GameObject* object, int32_t dt) const;
  int32_t getId() const { return m_id; }
  void describe(mid_StringBuffer* text);
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);
  bool restorePointers();

  int32_t getTime() const { return m_time; }
  int32_t getState() const { return m_state; }
  int32_t getStuckTime() const { return m_stuckTime; }
  bool isHitProcessed() const { return m_hitProcessed; }
  const m3g_Transform& getTransform() const { return m_transform; }
  const ap_ArrowShot& getShot() const { return m_shot; }
  ap_GameArrowPhysics* getPhysics() const { return m_physics; }
  ap_GameArrowTrailPart* getTrail() const { return m_trail; }
  int32_t getSoundHandle() const { return m_soundHandle; }

 private:
  // Keep flying (true) or done (false).
  bool flyUpdate(int32_t dt);
  bool stick();
  bool stuckUpdate(int32_t dt);
  void aimTransform(m3g_Transform* out);

  int32_t m_time = 0;
  bool m_hitProcessed = false;
  m3g_Transform m_transform;
  // All counted.
  ap_GameArrowMeshPart* m_mesh = nullptr;
  ap_ArrowShot m_shot;
  ap_IGame* m_game;
  ap_GameArrowServices m_services;
  m3g_Transform m_stuckOffset;
  ap_GameArrowPhysics* m_physics = nullptr;
  int32_t m_id = -1;
  bool m_drawn = false;
  int32_t m_state = Flying;
  int32_t m_stuckTime = 0;
  ap_GameArrowTrailPart* m_trail = nullptr;
  m3g_Transform m_trailTransform;
  ap_SoundEmitter* m_emitter = nullptr;
  int32_t m_soundHandle = NoSound;
};

// Everything that flies from the bow: the bow, one mesh per arrow kind
// (0 normal, 1 iron, 2 gold, 3 freeze, 4 explosive) and a pool of nine
// arrows per kind that recycles its oldest arrow when all are taken.
class ap_GameArrows : public ap_GameArrowsPart {
 public:
  static constexpr int32_t Kinds = 5;
  static constexpr int32_t PoolSize = 9;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The game is not counted: it owns the arrows.
  explicit ap_GameArrows(ap_IGame* game, const ap_GameArrowServices& services = ap_GameArrowServices());
  ~ap_GameArrows() override;

  // ap_GameArrowsPart.
  void updateBow(int32_t dt) override;
  void update(int32_t dt) override;
  void updateTrail(int32_t dt) override;
  void updatePose(int32_t dt) override;
  void setBowEnabled(bool enabled) override;
  void resetAim(int32_t pointer) override;
  void resetBowMode() override;
  void pointerPressed(int32_t x, int32_t y, int32_t pointer) override;
  void pointerReleased(int32_t x, int32_t y, int32_t pointer) override;
  void pointerDragged(int32_t x, int32_t y, int32_t pointer) override;
  bool hasNoBonus() override;
  int32_t getBonusShots() override;
  void applyArrowBonus(int32_t kind) override;
  bool isObjectTargeted(ap_GameObject* object) override;
  bool reportsHitWithin(ap_GameObject* object, int32_t dt) override;
  void launchArrow(ap_GameArrow** out, const ap_ArrowShot& shot) override;
  void releaseCurrentArrow() override;
  void createPhysics(ap_GameArrowPhysics** out, int32_t kind) override;
  void getBowCameraTransform(m3g_Transform* out) override;
  void getArrowStartTransform(m3g_Transform* out) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool restorePointers() override;

  // Counted arrow from the pool of the shot's kind, or null.
  void takeArrowFor(ap_GameArrow** out, const ap_ArrowShot& shot);
  // The bow camera transform (times `extra` when given) for the arrows on
  // the bow, the markers and the trail of the string's arrow.
  void renderArrows(m3g_Graphics3D* g3d, const m3g_Transform& view, bool withExtra, const m3g_Transform& extra,
                    bool hideDirection) override;
  void renderOverlay(m3g_Graphics3D* g3d, const m3g_Transform& view, bool withExtra,
                     const m3g_Transform& extra) override;
  void renderTrails(m3g_Graphics3D* g3d, const m3g_Transform& view) override;
  void renderAll(m3g_Graphics3D* g3d, const m3g_Transform& view) override;
  bool walkScenes(ap_GameObjectsWalker* walker) override;
  // A counted mesh of the scene's "arrow" node, or null.
  void loadMesh(ap_GameArrowMeshPart** out, const char16_t* scene, const char16_t* texture);

  // Visits the pool's active arrows oldest first, the next one fetched
  // before each visit; true when a visit answered true and ended the walk.
  template <class Visit>
  static bool visitArrows(jgp_Pool* pool, Visit visit) {
    com_Ref<jgp_PoolEntity> entity;
    pool->getFirstActive(entity.slot());
    while (entity) {
      com_Ref<jgp_PoolEntity> next;
      entity->getNext(next.slot());
      if (visit(static_cast<ap_GameArrow*>(entity.get()))) return true;
      entity = next;
    }
    return false;
  }
  // Debug configurations only: in the tools' display mode 6 one line per
  // arrow of every pool, oldest first; the lines drawn.
  std::vector<ap_DebugTextLine> drawDebugList(ap_DebugTools* tools, mid_Graphics* graphics);

  ap_GameBow* getBow() const { return m_bow; }
  jgp_Pool* getPool(int32_t kind) const { return kind >= 0 && kind < Kinds ? m_pools[kind] : nullptr; }
  ap_GameArrowMeshPart* getMesh(int32_t kind) const { return kind >= 0 && kind < Kinds ? m_meshes[kind] : nullptr; }
  // Counted; the arrow the update walk is at, or null.
  ap_GameArrow* getCurrentArrow() const { return m_currentArrow; }

 private:
  // All counted.
  ap_GameBow* m_bow = nullptr;
  ap_IGame* m_game;
  ap_GameArrowServices m_services;
  int32_t m_poolSize = PoolSize;
  jgp_Pool* m_pools[Kinds] = {};
  ap_GameArrow* m_currentArrow = nullptr;
  int32_t m_updateDepth = 0;
  int32_t m_currentPool = -1;
  ap_GameArrowMeshPart* m_meshes[Kinds] = {};
  m3g_Transform m_arrowStartTransform;
  m3g_Transform m_bowCameraBase;
  bool m_bowEnabled = true;
};
