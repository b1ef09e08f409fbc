#pragma once

#include <cstdint>

#include "ap_GameObjectSounds.h"
#include "ap_GameObjectStates.h"
#include "ap_IGameObject.h"
#include "ap_LevelData.h"
#include "common/com_Vector.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Transform.h"

struct ap_AimBest;
struct ap_AimSegment;
struct ap_AimSphere;
class ap_DebugLines;
class ap_GameBehaviourBase;
class ap_GameObjectAim;
class ap_GameObjectAims;
class ap_GameObjectDestroyer;
class ap_GameObjectSounds;
class ap_GameObjectToParent;
class ap_GOSContainer;
class ap_IGame;
class ap_VisEffBase;
class ap_HashContainer;
class m3g_Appearance;
class m3g_Graphics3D;
class m3g_Node;
class m3g_RayIntersection;
class m3g_Texture2D;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Random;
class mid_StringBuffer;

// A named node of the level scene taken out of its parent, shared by the
// objects that move along it.
class ap_GamePlaceholder : public mid_Object {
 public:
  ap_GamePlaceholder();
  ~ap_GamePlaceholder() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Counted.
  m3g_Node* node = nullptr;
  // From the node's former parent to the level root.
  m3g_Transform transform;
  // Not owned.
  const char16_t* name = nullptr;
  // The time range of the node's animation tracks; {0, 0} without any.
  int32_t rangeMin = 0, rangeMax = 0;
};

// One thing of a mission in the 3D world: made once in its type's pool,
// taken for a placed object of the level with a fresh id, driven by its
// schedule and released back to the pool.
class ap_GameObject : public jgp_PoolEntity, public ap_IGameObject {
 public:
  // Pool kinds: a placed object with its node in the level scene, a bullet
  // type named by a SHOOTING animation, a type without a level node.
  enum : int32_t { PoolPlaced = 0, PoolBullet = 1, PoolOwn = 2 };

  struct AnimEntry {
    // All counted but meshData.
    m3g_Texture2D* texture;
    m3g_Appearance* appearance;
    m3g_Node* node;
    m3g_Transform aimOffset;
    ap_MeshData meshData;
    ap_GameObjectAims* aims;
  };

  ap_GameObject(ap_IGame* game, const ap_ObjectTypeData& type, int32_t poolKind);
  ~ap_GameObject() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Pool hooks: a new id on take; reset on release.
  void onTake() override { assignNewId(); }
  void onRelease() override { reset(); }
  virtual void assignNewId();
  virtual void reset();

  // ap_IGameObject
  void getTransform(m3g_Transform* out) override { *out = m_transform; }
  ap_ObjectTypeData getTypeData() override { return m_type; }
  void getAnimNode(m3g_Node** out, int32_t index) override;
  void loadImg(mid_Object** out, const mid_String* name) override;
  void loadTex(m3g_Texture2D** out, const mid_String* name) override;
  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture, const mid_String* extra) override;
  void findNode(m3g_Node** out, int32_t index, const mid_String* name) override;
  void createEffect(mid_Object** out, const m3g_Transform* position, int32_t kind) override;
  ap_AnimData findAnim(int32_t list, const mid_String* name) override;
  ap_AimData findAim(const mid_String* name) override;
  void findObject(ap_GameObject** out, const ap_LevelObjectData& object) override;
  void getAimTrans(int32_t index, const ap_AimData& aim, m3g_Transform* out) override;
  void getNodeTransform(m3g_Node* node, m3g_Transform* out) override;
  int32_t getActiveMesh() override { return m_activeMesh; }
  int32_t getPoolKind() override { return m_poolKind; }
  void getCollisionAppearance(m3g_Appearance** out) override;
  bool isOnRoute() override;
  ap_AnimData getCurrentAnim() override;
  ap_RouteData getCurrentRoute() override;
  int32_t getAnimFrame() override;
  int32_t findFlag(const mid_String* name) override;
  bool isFlagSet(int32_t flag) override;
  int32_t getPartIndex(const ap_AimData& aim, int32_t damage) override;
  bool isEntryPartOn(const ap_GOSEntry& entry, int32_t part) override;
  bool isPartOn(int32_t part) override;
  int32_t getPartMode(int32_t part) override;
  void advanceProgress(int32_t amount) override;
  void getPlayerWorldTransform(m3g_Transform* out) override;
  int32_t nextBonusSlot() override;
  void renderBonus(mid_Graphics* graphics, int32_t slot, const m3g_Transform* transform) override;
  void setBonusValue(int32_t slot, int32_t value) override;
  int32_t getScheduleEnd() override;
  void addScheduleEntry(const ap_RouteData& route, int32_t step, int32_t end) override;

  // Binds a taken object to its placed-object record and the script entity
  // that made it (null for objects the level places).
  void setLevelObject(const ap_LevelObjectData& object, const ap_ScriptEntityData& entity);
  // Once per object, after the game exists.
  void initAfterListener();
  void update(int32_t dt);
  void render(m3g_Graphics3D* g3d);
  void setScheduleTime(int32_t t);
  void applyStateAnimation();
  void setTransform(const m3g_Transform& t);
  bool restart();
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);

  int32_t getId() const { return m_id; }
  int32_t getHealth();
  bool isVisible();
  bool isVisibleWithMesh(int32_t index) { return m_visible && m_activeMesh == index; }
  bool isAimable();
  int32_t getMoveDirection();
  bool hasAltTexture() const { return m_altTexture != nullptr; }
  bool isFrozen() const;
  void stopSounds();
  void requestDestroy();
  void getPlaceholderTransform(int32_t time, int32_t index, m3g_Transform* out);
  // Counted, or null.
  void getPlaceholder(ap_GamePlaceholder** out, int32_t index) const;
  void getAttackPoint(const ap_AnimData& anim, float out[4]);
  // The hits of an arrow: the damage the states took (0 or negative).
  int32_t registerHit(const ap_AimData& aim, int32_t power);
  int32_t registerStrike(const ap_AimData& aim);
  int32_t genAnimIdx(const ap_GOSEntry& entry);
  void describe(mid_StringBuffer* text);
  bool findHit(const float* from, const float* to, float* hitPoint);
  // Counted: the population's shared states.
  void getStateContainer(ap_GOSContainer** out);
  float getAimSetValue(int32_t index) const;

  // Aim points. The x/y extent of every entry's box under its transform.
  void getExtent2D(float out[4]);
  bool hasAims() const;
  // The active entry's searches (see ap_GameObjectAims).
  bool findNearestAim(const ap_AimSegment& segment, ap_AimBest* best);
  bool findAreaAim(const ap_AimSphere& sphere, ap_AimBest* best);
  bool pickAim(m3g_RayIntersection* record, const int32_t ray[6], ap_GameObjectAim** out);
  // 0, and no aim, for a type never auto-aimed (collision kind 2) or an
  // object that cannot be aimed at now; a tenth when an arrow already
  // flies at it.
  float getAutoAimPriority(const m3g_Transform& view, float coneDegrees, ap_GameObjectAim** out);
  // The active entry's aims into debug line list 1 (debug configurations
  // only).
  void drawDebugAims(ap_DebugLines* lines);
  // An aim's key: its entry index in the high 16 bits, its index in the
  // entry's set in the low ones; -1 for none.
  static int32_t encodeAimKey(const ap_GameObjectAim* aim);
  ap_GameObjectAim* decodeAimKey(int32_t key) const;
  // The table loaded objects enter by id so that references to them can be
  // resolved: the MIDlet's while one runs, else the one a population
  // without a MIDlet keeps (tools and tests). Not counted; may be null.
  static ap_HashContainer* getRestoreTable();
  static void setFallbackRestoreTable(ap_HashContainer* table);
  void onEntryCreated(const ap_GOSEntry* previous, ap_GOSEntry* entry);
  void onRouteStarted(const ap_RouteData& route);
  bool acceptRoute(const ap_RouteData& route);
  bool checkFlagCondition(const ap_FlagConditionData& condition);

  // Replaces the behaviour the factory made, for behaviours made outside
  // it; counted.
  void setBehaviour(ap_GameBehaviourBase* behaviour);
  // The link to a parent (see ap_GameObjectToParent).
  bool attachTo(ap_GameObject* parent, const char16_t* gunName);
  void detach();
  bool isAttached() const;
  // Counted, or null.
  void getParent(ap_GameObject** out) const;
  void getParentNode(m3g_Node** out) const;
  // Counted gun node of that name hash, or null.
  void getGun(m3g_Node** out, int32_t key) const;
  ap_GameObjectToParent* getLink() const { return m_toParent; }
  // Not counted; the game's.
  ap_IGame* getGame() const { return m_game; }
  // Not counted; null before the second initialisation.
  ap_GameBehaviourBase* getBehaviour() const { return m_behaviour; }
  ap_LevelObjectData getLevelObject() const { return m_levelObject; }
  // The placed record's mark: a hit that ends or freezes the object makes
  // no aim sound. Objects in their pool play no record and are not silent.
  bool isSilentOnFinalHit() const { return m_levelObject && m_levelObject.isSilentOnFinalHit(); }
  ap_ScriptEntityData getSpawnEntity() const { return m_spawnEntity; }
  ap_GameObjectStates* getStates() const { return m_states; }
  ap_GameObjectSounds* getSounds() const { return m_sounds; }
  ap_GameObjectDestroyer* getDestroyer() const { return m_destroyer; }
  int32_t getAnimEntryCount() const { return m_animEntries.size(); }
  const AnimEntry& getAnimEntry(int32_t i) const { return m_animEntries[i]; }
  float getRenderScale() const { return m_renderScale; }
  bool isFirstUpdateDone() const { return m_firstUpdateDone; }
  bool isDrawnThisFrame() const { return m_drawnThisFrame; }
  // The canvas frame time of the last update (at least 1 ms): the states
  // size degenerate entries and step attack flights by it.
  int32_t getFrameTime() const { return m_frameTime; }
  // The generator that chooses routes, animations and placeholders: the
  // MIDlet's, or the population's when there is no MIDlet (tools).
  mid_Random* getRandom() const;
  void setRandom(mid_Random* random);
  // Before the second initialisation: where the object's sounds play.
  void setSoundServices(const ap_GameSoundServices& services) { m_soundServices = services; }
  bool gridMark = false;

 private:
  void loadDynamicMesh(const ap_MeshData& mesh);
  void fillGuns();
  void dispatchEvents();
  void clearEntries();

  // Counted.
  ap_GameBehaviourBase* m_behaviour = nullptr;
  int32_t m_poolKind;
  com_Vector<ap_GamePlaceholder*> m_placeholders;
  ap_LevelObjectData m_levelObject;
  ap_ScriptEntityData m_spawnEntity;
  ap_ObjectTypeData m_type;
  // Not counted.
  ap_IGame* m_game;
  com_Vector<AnimEntry> m_animEntries;
  // Counted.
  ap_HashContainer* m_guns = nullptr;
  ap_GameObjectStates* m_states = nullptr;
  com_Vector<ap_AnimData> m_animCandidates;
  m3g_Transform m_transform;
  bool m_visible = true;
  // All counted.
  ap_VisEffBase* m_visualEffect = nullptr;
  ap_GameObjectToParent* m_toParent = nullptr;
  ap_GameObjectDestroyer* m_destroyer = nullptr;
  float m_renderScale = 1.0f;
  int32_t m_activeMesh = 0;
  m3g_Texture2D* m_altTexture = nullptr;
  int32_t m_id = -1;
  bool m_firstUpdateDone = false;
  bool m_drawnThisFrame = false;
  ap_GameObjectSounds* m_sounds = nullptr;
  int32_t m_frameTime = 1;
  // Not counted: the population's, which outlives its objects.
  mid_Random* m_random = nullptr;
  int32_t* m_idCounter = nullptr;
  ap_GameSoundServices m_soundServices;

  friend class ap_GameObjects;
};
