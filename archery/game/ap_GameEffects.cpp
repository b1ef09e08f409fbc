/*
 * Plays the short effects of a mission, each made of an optional animated model and up to two
 * particle systems. The container builds its effects up front, one pool per type; creating an
 * effect takes one from its pool and start() places it and emits its particles. While updating,
 * the container records the current type and effect, so that an effect that has finished can ask
 * the game to release it and land in the right pool. Saving and loading walk the pools in the same
 * order, so the stream carries no type numbers.
 */
#include "ap_GameEffects.h"

#include "ap_GameEffect.h"
#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameSession.h"
#include "ap_IGame.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "ap_UtilsM3G.h"
#include "common/ap_HashContainer.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Particles.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

namespace {

// Particle settings of the effect types.
enum Setting : int32_t { Burst, Sparks, Splinters, Flash, Explosion1, Explosion2, FrostDust };

// Gives the particle parameters of one setting. Shrinking is off and the initial alpha is full for
// all of them. Burst then changes just gravity and drag, and an unknown setting changes nothing,
// so the remaining fields keep what m3g_ParticlesParams itself starts with.
m3g_ParticlesParams settingOf(int32_t setting) {
  m3g_ParticlesParams p;
  p.shrinkRate = 0.0f;
  p.shrinkRateSpread = 0.0f;
  p.initialAlpha = 1.0f;
  auto set = [&p](float size, float sizeSpread, float fade, float fadeSpread, float speed, float speedSpread,
                  float acceleration, float accelerationSpread, float radius, float height, float gravity, float drag,
                  uint8_t rotated, uint8_t continuous, int32_t rate, int32_t time) {
    p.size = size;
    p.sizeSpread = sizeSpread;
    p.fadeRate = fade;
    p.fadeRateSpread = fadeSpread;
    p.speed = speed;
    p.speedSpread = speedSpread;
    p.acceleration = acceleration;
    p.accelerationSpread = accelerationSpread;
    p.emissionRadius = radius;
    p.emissionHeight = height;
    p.gravity = gravity;
    p.drag = drag;
    p.rotatedQuads = rotated;
    p.continuousEmission = continuous;
    p.emissionRate = rate;
    p.emissionTime = time;
  };
  switch (setting) {
    case Burst:
      p.gravity = 3.0f;
      p.drag = 3.5f;
      break;
    // The arguments follow the lambda's parameter order: Sparks has size 0.5 with spread 0.2, fade
    // 2.0 with spread 1.5, speed 3.5 with spread 2.5. Splinters differs from it only in being
    // smaller and in not rotating its quads.
    case Sparks: set(0.5f, 0.2f, 2.0f, 1.5f, 3.5f, 2.5f, 0, 0, -0.6f, 0, 0, 0, 1, 0, 0, -1); break;
    case Splinters: set(0.2f, 0.1f, 2.0f, 1.5f, 3.5f, 2.5f, 0, 0, -0.6f, 0, 0, 0, 0, 0, 0, -1); break;
    case Flash: set(0.5f, 0.33f, 1.0f, 0.5f, 0, 0.5f, 8.0f, 1.0f, 0, 0, 0, 0, 1, 0, 0, -1); break;
    case Explosion1: set(0.5f, 0.2f, 0.7f, 0.3f, 3.5f, 1.5f, 0, 0, 0.02f, 0, 3.0f, 3.5f, 0, 0, 0, -1); break;
    case Explosion2: set(1.5f, 0.33f, 1.0f, 0.5f, 0, 0.5f, 8.0f, 1.0f, 0, 0, 0, 0, 1, 0, 0, -1); break;
    // The only setting with continuous emission, and the only one with a rate and an emission time
    // other than 0 and -1.
    case FrostDust: set(0.3f, 0.1f, 1.8f, 0.6f, 0, 0, 0, 0, 1.0f, 4.0f, 0, 0, 0, 1, 160, 1200); break;
    default: break;
  }
  return p;
}

// Null stays null, which the loaders take as "no such file". The returned reference is a temporary
// at the call sites, so the string lives until the loading call that uses it has returned.
com_Ref<mid_String> effectText(const char16_t* chars) {
  com_Ref<mid_String> s;
  if (chars != nullptr) mid_String::create(s.slot(), chars);
  return s;
}

// The id registry a loaded effect is entered in: the MIDlet's, else the
// one the population set for tools and tests.
ap_HashContainer* effectRestoreTable() { return ap_GameObject::getRestoreTable(); }

// Ids are not negative, as loadState reads them back from 0 up and -1 marks a released effect.
// Without a MIDlet a local counter serves: it gives 1, 2, 3 and so on, and the mask turns the step
// after 0x7FFFFFFF into 0. The sum is unsigned because signed overflow would be undefined.
int32_t nextEffectId() {
  static int32_t fallback = 0;
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet != nullptr) return midlet->nextUniqueId();
  fallback = static_cast<int32_t>((static_cast<uint32_t>(fallback) + 1) & 0x7FFFFFFFu);
  return fallback;
}

// Oldest first; the pools hold only effects.
template <class Visit>
void forEachActive(jgp_Pool* pool, Visit visit) {
  com_Ref<jgp_PoolEntity> entity;
  pool->getFirstActive(entity.slot());
  while (entity) {
    // The successor is read before the visit, so the walk goes on even if the visitor unlinks the
    // entity.
    com_Ref<jgp_PoolEntity> next;
    entity->getNext(next.slot());
    visit(static_cast<ap_GameEffect*>(entity.get()));
    entity = next;
  }
}

}  // namespace

// --- One effect ---------------------------------------------------------------

com_ClassInfo* ap_GameEffect::getClassInfo() {
  return com_ClassInfo::define<ap_GameEffect, jgp_PoolEntity>("ap_GameEffect");
}
com_ClassInfo* ap_GameEffect::getClass() const { return getClassInfo(); }

// The kind selects the scene, the textures and the particle settings. Without a game neither model
// nor textures are loaded, but the particle systems are still made. An unsupported kind is only
// logged and leaves an effect with nothing to draw.
ap_GameEffect::ap_GameEffect(ap_IGame* game, int32_t kind, mid_Random* random) : m_kind(kind), m_game(game) {
  auto model = [this](const char16_t* scene, const char16_t* texture1, const char16_t* texture2) {
    if (m_game == nullptr) return;
    m_game->loadM3G(&m_model, effectText(scene).get(), effectText(texture1).get(), effectText(texture2).get());
    // The end of this range decides in update() how long the model plays.
    ap_UtilsM3G::collectAnimRanges(m_model, &m_animRange);
  };
  switch (kind) {
    case 0:
      model(u"/efh.m3g", nullptr, u"/efh.ctx");
      addParticles(50, u"/efhp.ctx", Burst, random);
      break;
    case 1:
      model(u"/efh.m3g", nullptr, u"/efh.ctx");
      addParticles(50, u"/efdg.ctx", Burst, random);
      break;
    case 2:
      model(u"/efh.m3g", nullptr, u"/efhb.ctx");
      addParticles(50, u"/efhpb.ctx", Burst, random);
      break;
    case 3:
      model(u"/efh.m3g", nullptr, u"/efhg.ctx");
      addParticles(50, u"/efhpg.ctx", Burst, random);
      break;
    // Kinds 4, 5, 6 and 9 consist of particles alone, which is why the other methods test m_model
    // before they use it.
    case 4: addParticles(25, u"/crt.ctx", Sparks, random); break;
    case 5: addParticles(25, u"/efdgs.ctx", Splinters, random); break;
    case 6: addParticles(25, u"/crt.ctx", Flash, random); break;
    case 7:
      model(u"/efh.m3g", nullptr, u"/efhw.ctx");
      addParticles(50, u"/efhpw.ctx", Burst, random);
      break;
    // The only kind with two particle systems.
    case 8:
      model(u"/efe.m3g", u"/efe.ctx", u"/efh.ctx");
      addParticles(50, u"/efhp.ctx", Explosion1, random);
      addParticles(25, u"/crt.ctx", Explosion2, random);
      break;
    case 9: addParticles(100, u"/efab.ctx", FrostDust, random); break;
    default: ap_gameError().write("unsupported effect type ").write(kind).write("\n"); break;
  }
}

ap_GameEffect::~ap_GameEffect() {
  for (int32_t i = 0; i < m_particleCount; ++i) com_clear(&m_particles[i]);
  com_clear(&m_model);
}

// Appends one system at m_particleCount. The room in m_particles is not checked here, so a new
// kind must not add more systems than the array holds.
void ap_GameEffect::addParticles(int32_t count, const char16_t* texture, int32_t setting, mid_Random* random) {
  com_Ref<m3g_Texture2D> image;
  if (m_game != nullptr) m_game->loadTex(image.slot(), effectText(texture).get());
  if (image) image->setTranslation(0.0f, 0.0f, 0.0f);
  com_store(&m_particles[m_particleCount++], new m3g_Particles(count, image.get(), settingOf(setting), random));
}

// Gives a reused effect a new id and rewinds its model to time 0, as the previous run left it at
// the end. m_position is not reset here: start() or loadState() fills it.
void ap_GameEffect::onTake() {
  m_id = nextEffectId();
  if (m_model != nullptr) {
    m_time = 0;
    uint8_t handled = 0;
    m_model->animate(0, &handled);
  }
  m_transform.setIdentity();
}

void ap_GameEffect::onRelease() { m_id = -1; }

// Takes only the translation of the given transform, elements 3, 7 and 11 of the row-major matrix;
// its rotation and scale are dropped. The particles are emitted at that place at once, so their
// coordinates already contain m_position.
void ap_GameEffect::start(const m3g_Transform& where) {
  m_position.setIdentity();
  m_position.postTranslate(where.m[3], where.m[7], where.m[11]);
  for (int32_t i = 0; i < m_particleCount; ++i) m_particles[i]->emit(m_position.m);
}

// The clock runs until it reaches the end of the model's range and may pass it by part of a step:
// with an end of 1000 and steps of 400 it goes 400, 800, 1200 and then stands still. The effect is
// over when the clock is there and no particle system is alive.
void ap_GameEffect::update(int32_t dt) {
  if (m_time < m_animRange.max) {
    m_time += dt;
    uint8_t handled = 0;
    if (m_model != nullptr) m_model->animate(m_time, &handled);
  }
  bool alive = false;
  // Each system must be updated even when an earlier one is alive, so the loop does not stop at
  // the first.
  for (int32_t i = 0; i < m_particleCount; ++i)
    if (m_particles[i]->update(dt)) alive = true;
  if (alive || m_time < m_animRange.max) return;
  // The effect does not know its pool. The request goes through the game to ap_GameEffects, which
  // has noted this effect as the current one, so it works only from within that update.
  if (m_game != nullptr) m_game->releaseCurrentEffect();
}

void ap_GameEffect::render(m3g_Graphics3D* graphics) {
  if (graphics == nullptr) return;
  if (m_model != nullptr) {
    // The model needs m_position as well as m_transform, with the position applied first. The
    // particles below get m_transform alone, since they were emitted at the position.
    m3g_Transform placed = m_transform;
    placed.postMultiply(m_position);
    graphics->render(m_model, &placed);
  }
  // The particles belong to the level camera's scope 2 (the pass that
  // draws the level, not the HUD's).
  m3g_Camera* camera = graphics->getCamera();
  // Without a camera the particles are skipped too; the model has been drawn by then.
  if (camera == nullptr || (camera->scope & 2) == 0) return;
  for (int32_t i = 0; i < m_particleCount; ++i) m_particles[i]->render(graphics, &m_transform, 1.0f);
}

// The order of the fields must match loadState. The number of particle systems is not written
// because the effect's kind fixes it.
void ap_GameEffect::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_id);
  ap_UtilsRMS::writeTransform(out, &m_position);
  ap_UtilsRMS::writeTransform(out, &m_transform);
  for (int32_t i = 0; i < m_particleCount; ++i) m_particles[i]->saveState(out);
  out->writeInt(m_time);
}

bool ap_GameEffect::loadState(mid_DataInputStream* in) {
  m_id = ap_UtilsRMS::readInt(in, 0, 0x7FFFFFFF);
  ap_HashContainer* table = effectRestoreTable();
  // The id is entered before the rest is read. An id the table refuses marks the stream as failed
  // and ends the load.
  if (table != nullptr && !table->put(m_id, static_cast<jgp_PoolEntity*>(this))) {
    in->setError();
    return false;
  }
  ap_UtilsRMS::readTransform(in, &m_position, 10000.0f);
  ap_UtilsRMS::readTransform(in, &m_transform, 10000.0f);
  for (int32_t i = 0; i < m_particleCount; ++i) m_particles[i]->loadState(in);
  // The clock can pass the end of the range by part of a step, so up to twice the end is accepted:
  // 3200 for a range that ends at 1600. The product is formed in 64 bits because doubling a large
  // end would overflow 32.
  const int64_t limit = 2 * static_cast<int64_t>(m_animRange.max);
  m_time = ap_UtilsRMS::readInt(in, 0, limit > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(limit));
  uint8_t handled = 0;
  // Poses the model at the restored time, as onTake had rewound it.
  if (m_model != nullptr) m_model->animate(m_time, &handled);
  return !in->hasError();
}

// --- The pools ----------------------------------------------------------------

com_ClassInfo* ap_GameEffects::getClassInfo() {
  return com_ClassInfo::define<ap_GameEffects, ap_GameEffectsPart>("ap_GameEffects");
}
com_ClassInfo* ap_GameEffects::getClass() const { return getClassInfo(); }

// Takes the generator from the given session, else from the program's, else makes one. All effects
// are built here, three for each type, so starting one later loads no files.
ap_GameEffects::ap_GameEffects(ap_IGame* game, ap_GameSession* session) : m_game(game) {
  ap_gameInfo().write("ap_GameEffects::ap_GameEffects()");
  if (session == nullptr) session = ap_GameSession::program();
  mid_Random* random = session != nullptr ? session->getRandom() : nullptr;
  if (random == nullptr) {
    // The local reference holds the new generator until m_random has counted it.
    com_Ref<mid_Random> own(new mid_Random());
    com_store(&m_random, own.get());
  } else {
    com_store(&m_random, random);
  }
  for (int32_t type = 0; type < ap_GameEffect::TypeCount; ++type) {
    com_store(&m_pools[type], new jgp_Pool(EffectsPerType, jgp_Pool::RecycleOldest));
    for (int32_t i = 0; i < EffectsPerType; ++i) m_pools[type]->add(new ap_GameEffect(game, type, m_random));
  }
}

// The generator goes last, because the particle systems in the pools were built with it.
ap_GameEffects::~ap_GameEffects() {
  com_clear(&m_currentEffect);
  for (jgp_Pool*& pool : m_pools) com_clear(&pool);
  com_clear(&m_random);
}

// The result is cleared first, so each early return leaves null in it. The pool recycles its
// oldest effect when all three are in use. A null transform starts the effect at the default
// transform.
void ap_GameEffects::createEffect(mid_Object** out, int32_t type, const m3g_Transform* where) {
  com_clear(out);
  if (type < 0 || type >= ap_GameEffect::TypeCount) return;
  com_Ref<jgp_PoolEntity> taken;
  m_pools[type]->take(taken.slot());
  com_Ref<ap_GameEffect> effect;
  com_guardedCast(effect.slot(), taken.get());
  if (!effect) return;
  m3g_Transform at;
  if (where != nullptr) at = *where;
  effect->start(at);
  com_store(out, static_cast<mid_Object*>(effect.get()));
}

void ap_GameEffects::createEffectNear(mid_Object** out, int32_t type, const m3g_Transform* where) {
  m3g_Transform moved;
  if (where != nullptr) moved = *where;
  // The shift is applied on the left, so it acts along the world's axis whatever the rotation: a
  // hit at (1, 3, 0) plays at (1, 2.5, 0).
  moved.preTranslate(0.0f, -0.5f, 0.0f);
  createEffect(out, type, &moved);
}

// Does something only while update() below is running an effect. At other times the type is None,
// which is no index into m_pools.
void ap_GameEffects::releaseCurrentEffect() {
  if (m_currentType == ap_GameEffect::None || m_currentEffect == nullptr) return;
  m_pools[m_currentType]->release(m_currentEffect);
}

void ap_GameEffects::update(int32_t dt) {
  for (int32_t type = 0; type < ap_GameEffect::TypeCount; ++type) {
    m_currentType = type;
    ++m_updateDepth;
    com_Ref<jgp_PoolEntity> entity;
    m_pools[type]->getFirstActive(entity.slot());
    while (entity) {
      // The effect may return to its pool while it updates, which unlinks
      // it: its successor is fetched first.
      com_Ref<jgp_PoolEntity> next;
      entity->getNext(next.slot());
      // The former current effect is kept and put back afterwards, so an update nested in another
      // does not lose the outer one.
      com_Ref<ap_GameEffect> previous(m_currentEffect);
      com_Ref<ap_GameEffect> effect;
      com_guardedCast(effect.slot(), entity.get());
      if (effect) {
        // This counted reference also keeps the effect alive when it releases itself in the call.
        com_store(&m_currentEffect, effect.get());
        effect->update(dt);
        com_store(&m_currentEffect, previous.get());
      }
      entity = next;
    }
    --m_updateDepth;
  }
  // From here on releaseCurrentEffect() does nothing until the next update.
  m_currentType = ap_GameEffect::None;
}

void ap_GameEffects::render(m3g_Graphics3D* graphics) {
  for (jgp_Pool* pool : m_pools) forEachActive(pool, [graphics](ap_GameEffect* effect) { effect->render(graphics); });
}

// Writes the number of active effects before the effects of each pool, oldest first. loadState
// takes them in that order, so the oldest is again the first to be recycled.
void ap_GameEffects::saveState(mid_DataOutputStream* out) {
  for (jgp_Pool* pool : m_pools) {
    out->writeInt(pool->countActive());
    forEachActive(pool, [out](ap_GameEffect* effect) { effect->saveState(out); });
  }
}

// Empties each pool before refilling it. The count is limited to the pool's size, so no effect
// just loaded is recycled for the next. Nothing is returned: a caller learns of a bad stream from
// the stream's error state.
void ap_GameEffects::loadState(mid_DataInputStream* in) {
  for (jgp_Pool* pool : m_pools) {
    pool->releaseAll();
    const int32_t n = ap_UtilsRMS::readInt(in, 0, EffectsPerType);
    for (int32_t i = 0; i < n; ++i) {
      com_Ref<jgp_PoolEntity> taken;
      pool->take(taken.slot());
      if (!taken || !static_cast<ap_GameEffect*>(taken.get())->loadState(in)) return;
    }
    if (in->hasError()) return;
  }
}
