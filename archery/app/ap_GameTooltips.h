#pragma once

#include <cstdint>

#include "jgp_Pool.h"
#include "m3g/m3g_Transform.h"

class ap_IGame;
class jgp_FontGlyph;
class m3g_Appearance;
class m3g_CompositingMode;
class m3g_Graphics3D;
class m3g_Material;
class m3g_Node;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_StringBuffer;

// One popup of a mission: a score number or a bonus badge that rises,
// wobbles and fades for a second.
class ap_GameTooltip : public jgp_PoolEntity {
 public:
  static constexpr int32_t Lifetime = 1000;
  explicit ap_GameTooltip(ap_IGame* game);
  ~ap_GameTooltip() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void onTake() override;
  void onRelease() override;

  // Where it stands: the translation kept, the rotation cleared, and for
  // numbers turned -90 degrees about x.
  void place(const m3g_Transform& where, bool turn);
  // Sets the depth and the badge's appearance or the number's text.
  void prepare();
  // The look at the current time.
  void animate();

  // Not counted.
  ap_IGame* game;
  int32_t value = 0;
  int32_t multiplier = 1;
  m3g_Transform transform;
  m3g_Transform animTransform;
  int32_t alpha = 255;
  // Counted.
  jgp_FontGlyph* glyph = nullptr;
  m3g_Node* scene = nullptr;
  m3g_Appearance* appearance = nullptr;
  m3g_Material* material = nullptr;
  mid_StringBuffer* text = nullptr;
  float depth = 0.0f;
  int32_t time = 0;
  bool direction = false;
};

// The popups of a mission, 32 pooled (the oldest is recycled when all are
// live), updated every frame and drawn far to near in the overlay pass.
class ap_GameTooltips : public mid_Object {
 public:
  static constexpr int32_t PoolSize = 32;
  static constexpr int32_t KindCount = 8;
  static constexpr int32_t NumberKind = 1;

  explicit ap_GameTooltips(ap_IGame* game);
  ~ap_GameTooltips() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // A number popup; nothing in game mode 2 (time attack).
  void showAt(const m3g_Transform& where, int32_t value, int32_t multiplier);
  // A number popup at an object's place.
  void showAtNode(const m3g_Transform& objectTransform, int32_t value);
  // A badge of that kind at an object's place; nothing for a kind without
  // a model.
  void showKind(const m3g_Transform& objectTransform, int32_t kind);
  void update(int32_t dt);
  void render(m3g_Graphics3D* renderer, const m3g_Transform& camera);
  // The live popups, oldest first: kind, value, time, transform,
  // multiplier and alpha each.
  void saveState(mid_DataOutputStream* out);
  // Replaces the live popups by those of the record, read with clamping.
  void loadState(mid_DataInputStream* in);

  // Not counted.
  jgp_Pool* getPool() const { return m_pool; }
  // The popups as the last render drew them, far to near.
  int32_t getDrawnCount() const { return m_drawnCount; }
  ap_GameTooltip* getDrawn(int32_t i) const { return m_drawn[i]; }

 private:
  ap_GameTooltip* takePopup();
  // The index of the popup's scene among the kinds; numbers are kind 1.
  int32_t kindOf(const ap_GameTooltip* popup) const;

  // Counted.
  jgp_Pool* m_pool = nullptr;
  ap_GameTooltip* m_drawList[PoolSize] = {};
  m3g_Node* m_scenes[KindCount] = {};
  m3g_CompositingMode* m_compositing = nullptr;
  // Not counted: the order of the last render, for the overlay's checks.
  ap_GameTooltip* m_drawn[PoolSize] = {};
  int32_t m_drawnCount = 0;
};
