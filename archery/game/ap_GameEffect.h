#pragma once

#include <cstdint>

#include "ap_Types.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Transform.h"

class ap_IGame;
class m3g_Graphics3D;
class m3g_Node;
class m3g_Particles;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Random;

// An effect of the game (a hit flash, splinters, an explosion) taken from
// one of the game's pools: an optional animated model and up to two
// particle systems played once at a place. Its instance id names it in a
// saved game, and whoever holds it may move it while it is taken. An
// effect made without a game (tools, tests) is empty: it only carries its
// id and transform.
class ap_GameEffect : public jgp_PoolEntity {
 public:
  // Effect types; None asks for no effect.
  static constexpr int32_t TypeCount = 10;
  static constexpr int32_t None = 10;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameEffect(int32_t kind = 0) : m_kind(kind) {}
  // Builds the type's model and particle systems through the game's
  // resource cache. The game is not counted: it outlives its effects. The
  // generator is counted by the particle systems.
  ap_GameEffect(ap_IGame* game, int32_t kind, mid_Random* random);
  ~ap_GameEffect() override;

  void onTake() override;
  void onRelease() override;

  // Places the effect at T's translation and fires its particle systems.
  void start(const m3g_Transform& where);
  void update(int32_t dt);
  void render(m3g_Graphics3D* graphics);
  void saveState(mid_DataOutputStream* out);
  // False when the stream failed.
  bool loadState(mid_DataInputStream* in);

  int32_t getKind() const { return m_kind; }
  int32_t getId() const { return m_id; }
  void setId(int32_t id) { m_id = id; }
  const m3g_Transform& getTransform() const { return m_transform; }
  // Moves the model and the particles' drawing frame along with a carrier.
  void setTransform(const m3g_Transform& transform) { m_transform = transform; }
  const m3g_Transform& getPosition() const { return m_position; }
  int32_t getTime() const { return m_time; }
  const ap_IntRange& getAnimRange() const { return m_animRange; }
  m3g_Node* getModel() const { return m_model; }
  int32_t getParticleCount() const { return m_particleCount; }
  m3g_Particles* getParticles(int32_t i) const { return m_particles[i]; }

 private:
  void addParticles(int32_t count, const char16_t* texture, int32_t setting, mid_Random* random);

  int32_t m_kind;
  // Not counted.
  ap_IGame* m_game = nullptr;
  // Counted; null for particle-only types.
  m3g_Node* m_model = nullptr;
  m3g_Transform m_transform;
  // A pure translation to where the effect was started.
  m3g_Transform m_position;
  int32_t m_time = 0;
  int32_t m_id = -1;
  // The model's key times; the maximum is how long the model plays.
  ap_IntRange m_animRange;
  // Counted, in the order the type lists them; a type has at most two.
  m3g_Particles* m_particles[2] = {nullptr, nullptr};
  int32_t m_particleCount = 0;
};
