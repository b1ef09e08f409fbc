#pragma once

#include <cstdint>

#include "ap_GameObjectSounds.h"
#include "ap_GameObjectsWalker.h"
#include "ap_LevelData.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_DebugTools;
class ap_GameObject;
class ap_GameObjectAim;
class ap_GOSContainer;
class ap_HashContainer;
class ap_IGame;
class ap_Pools;
class m3g_Graphics3D;
class m3g_Node;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Graphics;
class mid_Random;

// Every game object of a mission: one pool per object type, filled when the
// mission is built, and the walks through which the game visits them.
class ap_GameObjects : public mid_Object {
 public:
  static constexpr int32_t MaxTypes = 32;

  // Not counted: the game owns the population.
  explicit ap_GameObjects(ap_IGame* game);
  ~ap_GameObjects() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Once the game exists: every object's second initialisation, then the
  // level's placed objects.
  void initAfterListener();
  // Counted, or null (logged) when the type has no pool or none is free.
  void createObject(ap_GameObject** out, const ap_ObjectTypeData& type);
  // Releases the object under visit; called from its own update.
  void destroyObject();
  void findObject(ap_GameObject** out, const ap_LevelObjectData& object);
  // The first live object attached to `parent` at its node of that name,
  // or null.
  void findObjectByParent(ap_GameObject** out, ap_GameObject* parent, const char16_t* nodeName);
  // The live object with the highest positive auto-aim priority and its
  // aim, or null and no aim.
  void findAimedObject(ap_GameObject** out, const m3g_Transform& view, float coneDegrees, ap_GameObjectAim** aim);
  void walkObjects(ap_GameObjectsWalker* walker);
  // The shared walker interface's begin takes no argument: a walker that
  // needs one is given it before the walk.
  void walkBehaviourObjects(ap_GameObjectsWalker* walker);
  void walkAll(ap_GameObjectsWalker* walker);
  void update(int32_t dt);
  // The game's pass after the grid and the arrows have moved this frame:
  // the debug aim marks, which follow this frame's bow and poses, while
  // the debug overlay shows them; nothing in a build without debug tools.
  void postUpdate(int32_t dt);
  // Only the behaviours' idle step (while the game does not run its update).
  void updateIdleAnimOnly(int32_t dt);
  void render(m3g_Graphics3D* g3d);
  void destroyAttackingObjects();
  // Debug configurations only. While the tools' aim-mark mode is on, debug
  // line list 1 is redrawn with the aims of every live object (mode 3: only
  // the aim auto-aim would choose from `view`).
  void updateDebugAimMarks(ap_DebugTools* tools, const m3g_Transform& view);
  // The tools' object lists: display mode 1 each placed object's state
  // line, mode 8 the auto-aim priorities from `view`.
  // The number of lines drawn.
  int32_t drawDebugLists(ap_DebugTools* tools, mid_Graphics* graphics, const m3g_Transform& view);
  void stopSounds();
  void getStateContainer(ap_GOSContainer** out) const;
  void getCurrentObject(ap_GameObject** out) const;
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);
  bool restorePointers();

  ap_Pools* getPools() const { return m_pools; }
  int32_t getWalkDepth() const { return m_walkDepth; }
  // The generator objects choose with when no MIDlet runs (tools and
  // tests); not counted, it must outlive the population.
  void setRandom(mid_Random* random);
  // Where the objects' sounds play; before initAfterListener. The MIDlet's
  // services when not given.
  void setSoundServices(const ap_GameSoundServices& services) { m_soundServices = services; }

 private:
  void initObjects();
  // Every object of every pool by index, live or not, until `visit`
  // answers false.
  template <class Visit>
  void forEachPooled(Visit visit);
  // The live objects, pool by pool, oldest first; with the flag only the
  // pools whose first object's behaviour asks for the behaviour walk.
  void walkLive(ap_GameObjectsWalker* walker, bool behaviourPoolsOnly);
  void makePool(const ap_ObjectTypeData& type, int32_t kind, int32_t size);

  // Counted.
  ap_GameObject* m_currentObject = nullptr;
  int32_t m_walkDepth = 0;
  ap_Pools* m_pools = nullptr;
  ap_GOSContainer* m_stateContainer = nullptr;
  // Not counted.
  ap_IGame* m_game;
  mid_Random* m_random = nullptr;
  ap_GameSoundServices m_soundServices;
  // The instance ids when no MIDlet counts them.
  int32_t m_idCounter = -1;
  // Counted: where loaded objects enter by id when no MIDlet keeps the
  // table; made by the first load.
  ap_HashContainer* m_restoreTable = nullptr;
};
