#pragma once

// What the arrows and the bow use of the arrow's drawable mesh and its
// particle trail, and of the application around them. The mesh and the
// trail are built elsewhere; the classes here are their stand-ins (the
// mesh holds its node and draws nothing, the trail only remembers whether
// it runs), and the real ones plug in through ap_GameArrowPartsMaker.
#include <cstdint>

#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_IGame;
class ap_Settings;
class ap_Sounds;
class ap_VibeTonz;
class m3g_Graphics3D;
class m3g_Node;
class mid_Random;

// The drawable arrow of one kind, shared by every arrow of that kind and
// the bow.
class ap_GameArrowMeshPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The scene's "arrow" node, counted.
  explicit ap_GameArrowMeshPart(m3g_Node* node = nullptr);
  ~ap_GameArrowMeshPart() override;
  // Not counted; null without one.
  virtual m3g_Node* getNode() const { return m_node; }
  // From the particle emitter to the arrow tip; identity without one.
  virtual const m3g_Transform& getEmitterToTip() const { return m_emitterToTip; }
  // Drawn at the arrow transform (the tip's frame); false when culled.
  virtual bool draw(m3g_Graphics3D* /*g3d*/, const m3g_Transform& /*view*/, const m3g_Transform& /*arrow*/) {
    return false;
  }

 protected:
  m3g_Node* m_node = nullptr;
  m3g_Transform m_emitterToTip;
};

// The particle trail of one arrow (gold, freeze and explosive kinds).
class ap_GameArrowTrailPart : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Stops the running trail, then starts the kind's (none for 0 and 1).
  virtual void start(int32_t kind) { m_active = kind >= 2 && kind <= 4; }
  // Living particles fade out.
  virtual void stop() {}
  // Moves the emitter while a trail runs.
  virtual void setTransform(const m3g_Transform& /*where*/) {}
  virtual void update(int32_t /*dt*/) {}
  virtual void render(m3g_Graphics3D* /*g3d*/, const m3g_Transform& /*where*/, float /*scale*/) {}
  bool isActive() const { return m_active; }

 protected:
  bool m_active = false;
};

// Makes the meshes and trails; the default makes the stand-ins above.
class ap_GameArrowPartsMaker {
 public:
  virtual ~ap_GameArrowPartsMaker() = default;
  // Counted into the slot; the node is the scene's "arrow" node.
  virtual void makeMesh(ap_GameArrowMeshPart** out, ap_IGame* game, m3g_Node* node);
  virtual void makeTrail(ap_GameArrowTrailPart** out, ap_IGame* game);
};

// The application's services the arrows and the bow use. Null members are
// the running program's (the MIDlet's); none is counted, all must outlive
// the arrows.
struct ap_GameArrowServices {
  ap_Sounds* sounds = nullptr;
  mid_Random* random = nullptr;
  ap_VibeTonz* vibration = nullptr;
  ap_Settings* settings = nullptr;
  ap_GameArrowPartsMaker* parts = nullptr;
  // Milliseconds: the clock of the bow's draw steps and the time of the
  // input event that started a draw.
  int64_t (*clock)() = nullptr;
  int64_t (*eventTime)() = nullptr;

  // The members left null filled from the running program.
  ap_GameArrowServices resolved() const;
};
