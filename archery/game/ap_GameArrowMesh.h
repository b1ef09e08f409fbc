#pragma once

#include <cstdint>

#include "ap_BBox.h"
#include "ap_GameArrowParts.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_IGame;
class m3g_Graphics3D;
class m3g_Node;
class m3g_Particles;
class m3g_Texture2D;
class mid_Random;
class mid_String;

// The drawable arrow of one arrow kind: a private copy of a scene's
// "arrow" node with its box, and the offsets of its tip and of its
// particle emitter. Every arrow of the kind and the bow draw through it.
// The arrow transform that callers pass is the frame of the arrow tip: it
// maps the tip's space to world space.
class ap_GameArrowMesh : public ap_GameArrowMeshPart {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The game is not counted (it outlives the arrows); the node is copied.
  ap_GameArrowMesh(ap_IGame* game, m3g_Node* arrow);
  ~ap_GameArrowMesh() override;

  // Draws the copy at the arrow transform, grown with its view depth so
  // that far arrows stay visible; false, nothing drawn, when its box lies
  // outside the view. A null renderer only makes the test.
  bool draw(m3g_Graphics3D* graphics, const m3g_Transform& view, const m3g_Transform& arrow) override;
  // Counted node of the copy, or null (logged when asked to).
  void findNode(m3g_Node** out, const char16_t* name, bool log);

  // The size factor at that view depth that keeps far arrows, their
  // trails and the target marker visible: 1 up to 5 units, then
  // 1 + sqrt(depth - 5) / 3 (2 at 14, 3 at 41).
  static float distanceScale(float depth);

  const ap_BBox& getBBox() const { return m_bbox; }
  const m3g_Transform& getRootToTip() const { return m_rootToTip; }
  const m3g_Transform& getTipToRoot() const { return m_tipToRoot; }
  const m3g_Transform& getEmitterToRoot() const { return m_emitterToRoot; }

 private:
  ap_BBox m_bbox;
  m3g_Transform m_tipToRoot;
  // Identity when the copy has no "arrow_tip".
  m3g_Transform m_rootToTip;
  // Identity, as the base's emitter to tip, when the copy has no
  // "particle_emitter": the trail leaves from the tip.
  m3g_Transform m_emitterToRoot;
  ap_IGame* m_game;
};

// The particle trail of one arrow: a soft trail (gold and freeze arrows)
// and a spark trail (explosive arrows); an arrow of another kind has none.
class ap_GameArrowEffect : public ap_GameArrowTrailPart {
 public:
  static constexpr int32_t ParticleCount = 100;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The game is not counted. The generator (the MIDlet's when null) is
  // counted by the particle systems.
  explicit ap_GameArrowEffect(ap_IGame* game, mid_Random* random = nullptr);
  ~ap_GameArrowEffect() override;

  // Stops the running trail and starts the one of the arrow kind.
  void start(int32_t kind) override;
  // Living particles fade out.
  void stop() override;
  // Moves the trail's emitter, only while a trail runs.
  void setTransform(const m3g_Transform& transform) override;
  void update(int32_t dt) override;
  void render(m3g_Graphics3D* graphics, m3g_Transform* transform, float scale);
  void render(m3g_Graphics3D* graphics, const m3g_Transform& where, float scale) override;
  const m3g_Transform& getTransform() const { return m_transform; }
  // Not counted.
  m3g_Particles* getTrail() const { return m_trail; }
  m3g_Particles* getSparks() const { return m_sparks; }
  m3g_Particles* getCurrent() const { return m_current; }
  m3g_Texture2D* getGoldTexture() const { return m_goldTexture; }
  m3g_Texture2D* getBlueTexture() const { return m_blueTexture; }
  m3g_Texture2D* getSparkTexture() const { return m_sparkTexture; }

 private:
  // One of the record's fields; only the constructor needs the game today.
  [[maybe_unused]] ap_IGame* m_game;
  m3g_Transform m_transform;
  // Counted.
  m3g_Particles* m_trail = nullptr;
  m3g_Particles* m_sparks = nullptr;
  m3g_Particles* m_current = nullptr;
  m3g_Texture2D* m_goldTexture = nullptr;
  m3g_Texture2D* m_blueTexture = nullptr;
  m3g_Texture2D* m_sparkTexture = nullptr;
};
