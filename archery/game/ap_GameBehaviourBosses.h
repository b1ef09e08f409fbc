#pragma once

#include <cstdint>

#include "ap_GameBehaviourBase.h"
#include "m3g/m3g_Transform.h"

class ap_GameEffect;
class m3g_Node;
class m3g_Particles;
class mid_Random;

// A tentacle or branch: shown while its part lives, shot from its gun.
struct ap_BossLimb {
  // Both counted.
  m3g_Node* limb = nullptr;
  m3g_Node* glow = nullptr;
  ap_AimData aim;
  // The name hash of the gun node.
  int32_t gun = 0;
};

// The octopus: six tentacles (parts 0..5) must fall before hits on the
// head count; each fallen tentacle advances the level's progress once.
class ap_GameBehaviourOctopus : public ap_GameBehaviourBase {
 public:
  static constexpr int32_t Tentacles = 6;
  // The glow clip loops over this many ms.
  static constexpr int32_t GlowLoop = 3200;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameBehaviourOctopus(ap_IGameObject* object);
  ~ap_GameBehaviourOctopus() override;

  int32_t getPartIndex(const ap_AimData& aim, int32_t damage) override;
  int32_t getPartMode(int32_t part) override;
  bool acceptAnim(const ap_GOSEntry& entry, const ap_AnimData& anim) override;
  void update(int32_t dt) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool isEffectEnabled() override;
  void setLevelObject(const ap_LevelObjectData& object) override;

  int32_t getGlowTime() const { return m_glowTime; }
  int32_t getLimbMask() const { return m_limbMask; }
  const ap_BossLimb& getLimb(int32_t i) const { return m_limbs[i]; }
  m3g_Node* getStars() const { return m_stars; }

 private:
  void initGlow();
  void initStars();
  void show();

  // Counted.
  m3g_Node* m_stars = nullptr;
  ap_AnimData m_unconscious;
  int32_t m_flag = -1;
  ap_BossLimb m_limbs[Tentacles];
  int32_t m_headGun = 0;
  int32_t m_glowTime = 0;
  int32_t m_initialMask = (1 << Tentacles) - 1;
  // Bit i: tentacle i has not yet been counted as lost.
  int32_t m_limbMask = (1 << Tentacles) - 1;
};

// The tree: four branches (parts 0..3), the last of which passes hits to
// the tree, and six eyes (parts 4..9) of which one at a time opens.
class ap_GameBehaviourTree : public ap_GameBehaviourBase {
 public:
  static constexpr int32_t Branches = 4;
  static constexpr int32_t Eyes = 6;
  // The eye opens over the first range and then loops over the second.
  static constexpr int32_t OpenEnd = 500, LoopEnd = 2000;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameBehaviourTree(ap_IGameObject* object);
  ~ap_GameBehaviourTree() override;

  int32_t getPartIndex(const ap_AimData& aim, int32_t damage) override;
  int32_t getPartMode(int32_t part) override;
  bool acceptAnim(const ap_GOSEntry& entry, const ap_AnimData& anim) override;
  void onEntryCreated(const ap_GOSEntry* previous, ap_GOSEntry* entry) override;
  void update(int32_t dt) override;
  void render(m3g_Graphics3D* g3d) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool isEffectEnabled() override;
  void setLevelObject(const ap_LevelObjectData& object) override;

  int32_t getEyeTime() const { return m_eyeTime; }
  int32_t getOpenEye() const { return m_openEye; }
  int32_t getShownEye() const { return m_shownEye; }
  int32_t getBranchMask() const { return m_branchMask; }
  const m3g_Transform& getEyeTransform(int32_t j) const { return m_eyes[j].transform; }
  const ap_BossLimb& getBranch(int32_t i) const { return m_branches[i]; }
  m3g_Node* getEyeScene() const { return m_eyeScene; }
  m3g_Node* getPupil() const { return m_pupil; }

 private:
  struct Eye {
    m3g_Transform transform;
    ap_AimData aim;
  };

  void show();
  void openEye(ap_GOSEntry* entry);

  int32_t m_flag = -1;
  // Both counted.
  m3g_Node* m_eyeScene = nullptr;
  m3g_Node* m_pupil = nullptr;
  ap_AnimData m_waiting;
  int32_t m_eyeTime = 0;
  int32_t m_openEye = -1;
  int32_t m_shownEye = -1;
  Eye m_eyes[Eyes];
  ap_BossLimb m_branches[Branches];
  int32_t m_initialMask = (1 << Branches) - 1;
  int32_t m_branchMask = (1 << Branches) - 1;
};

// The dragon: while it shoots, a wizard comes up between it and the
// player, with sparks, and a fire effect follows its gun.
class ap_GameBehaviourDragon : public ap_GameBehaviourBase {
 public:
  // A wizard time of this value means no wizard; it comes in until half of
  // it and vanishes in the other half.
  static constexpr int32_t WizardNone = 1400;
  static constexpr int32_t FireEffectKind = 6;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameBehaviourDragon(ap_IGameObject* object);
  ~ap_GameBehaviourDragon() override;

  void update(int32_t dt) override;
  void updateIdle(int32_t dt) override;
  void render(m3g_Graphics3D* g3d) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool restorePointers() override;
  void reset(float scale, int32_t index) override;

  int32_t getWizardTime() const { return m_wizardTime; }
  float getWizardDistance() const { return m_distance; }
  int32_t getWizardVariant() const { return m_variant; }
  const m3g_Transform& getPlacement() const { return m_placement; }
  const float* getGunPosition() const { return m_gunPosition; }
  m3g_Particles* getParticles() const { return m_particles; }
  ap_GameEffect* getFireEffect() const { return m_fireEffect; }
  m3g_Node* getWizard() const { return m_wizard; }

 private:
  void initGun();
  void initWizard();
  void show();
  mid_Random* random() const;

  // Counted.
  m3g_Node* m_wizard = nullptr;
  int32_t m_wizardTime = WizardNone;
  float m_distance = 8.0f;
  int32_t m_variant = 0;
  m3g_Transform m_placement;
  float m_gunPosition[4] = {0, 0, 0, 1.0f};
  m3g_Transform m_wizardAim;
  // Both counted.
  m3g_Particles* m_particles = nullptr;
  m3g_Node* m_gun = nullptr;
  // Counted, or null.
  ap_GameEffect* m_fireEffect = nullptr;
  int32_t m_savedEffectId = -1;
};
