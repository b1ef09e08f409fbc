/*
 * Puts a story page's actors on stage: pooled models that follow scripted clips on the scene
 * clock, stand at placeholders in the layout and may give off particles. The pools are filled once
 * from all pages of the story, and activating a page frees the actors in use and hands out one per
 * record. Each update then chooses a clip, poses the model and reads its placement, which render()
 * uses afterwards. Saved state is a plain run of values in visiting order with no count or type,
 * so the same page must be activated before it is loaded.
 */
#include "ap_BriefingObjects.h"

#include <algorithm>

#include "ap_Briefing.h"
#include "ap_Midlet.h"
#include "ap_Pools.h"
#include "ap_RMS.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsGame.h"
#include "ap_UtilsM3G.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Particles.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

namespace {

com_LogStream& actorErrorLog() { return com_LogStream::get(com_LogStream::Error); }

// A null name adds nothing to the log line.
void actorText(com_LogStream& log, const char16_t* text) {
  if (text != nullptr) log.write(text);
}

// Two nulls match, so a step without a name finds a clip without one. Testing only a for the end
// is enough, because the loop goes on only while both characters are equal: "run" against "runs"
// stops at 0 and 's' and fails.
bool sameClipName(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// Null while there is no midlet; chooseIdle() then picks no idle clip.
mid_Random* actorRandom() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getRandom() : nullptr;
}

}  // namespace

com_ClassInfo* ap_BriefingObject::getClassInfo() {
  return com_ClassInfo::define<ap_BriefingObject, jgp_PoolEntity>("ap_BriefingObject");
}
com_ClassInfo* ap_BriefingObject::getClass() const { return getClassInfo(); }

ap_BriefingObject::ap_BriefingObject(ap_IBriefing* briefing, ap_BriefingActorData type)
    : m_briefing(briefing), m_type(type) {
  const char16_t* model = m_type.getModelFile();
  if (model != nullptr) {
    com_Ref<mid_String> file(new mid_String(model));
    const char16_t* texture = m_type.getTextureFile();
    com_Ref<mid_String> textureFile(texture != nullptr ? new mid_String(texture) : nullptr);
    com_Ref<m3g_World> world;
    m_briefing->loadM3G(world.slot(), file.get(), textureFile.get(), nullptr);
    com_store(&m_node, static_cast<m3g_Node*>(world.get()));
  }
  if (m_node != nullptr) {
    // Must come before the hiding below, because it takes away the name by which the bow would be
    // hidden.
    prepareBow();
    ap_UtilsM3G::hideNamedMeshes(m_node);
    com_Ref<m3g_Node> aim;
    com_Ref<mid_String> aimName(new mid_String(u"aim"));
    ap_UtilsM3G::findNode(aim.slot(), m_node, aimName.get());
    // The early return skips the particles as well, so a model without this node has neither an
    // aim transform of its own nor an effect. An actor with no model at all does reach
    // setupParticles().
    if (!aim) {
      com_LogStream& log = actorErrorLog();
      log.write("ap_BriefingObject::ap_BriefingObject(): ");
      log.write("Node aim is not found in ");
      actorText(log, model);
      log.write("\n");
      return;
    }
    // Maps model space to the space of the aim node, so render() puts that node, not the model's
    // origin, on the placeholder. With an unrotated aim node at height 1, the model is drawn 1
    // lower.
    m_node->getTransformTo(aim.get(), &m_aimTransform);
  }
  setupParticles(m_type.getParticleId());
}

ap_BriefingObject::~ap_BriefingObject() {
  com_clear(&m_particles);
  com_clear(&m_placeholder);
  com_clear(&m_node);
}

void ap_BriefingObject::prepareBow() {
  m3g_Object3D* found = nullptr;
  m_node->find(ap_UtilsAlg::hash(u"bow"), &found);
  com_Ref<m3g_Node> bow;
  com_guardedCast(bow.slot(), found);
  // The cast has taken its own reference by now, so the one handed out by find() is given back.
  com_clear(&found);
  if (!bow) return;
  com_Ref<m3g_Appearance> appearance;
  ap_UtilsM3G::findAppearance(appearance.slot(), bow.get(), -1);
  if (!appearance) return;
  // A named node would be hidden with the model's markers.
  bow->userId = 0;
  // The texture is changed on a copy, so other meshes that share the appearance keep theirs. If no
  // copy can be made, the bow stays visible with its old texture, since its id is already cleared.
  com_Ref<m3g_Object3D> copyObject;
  appearance->duplicate(copyObject.slot());
  com_Ref<m3g_Appearance> copy;
  com_guardedCast(copy.slot(), copyObject.get());
  if (!copy) return;
  com_Ref<mid_String> file(new mid_String(u"/bow.ctx"));
  com_Ref<m3g_Texture2D> texture;
  m_briefing->loadTex(texture.slot(), file.get());
  com_store(&copy->textures[0], texture.get());
  ap_UtilsM3G::setAppearance(bow.get(), copy.get(), 1);
}

void ap_BriefingObject::setupParticles(int32_t id) {
  com_clear(&m_particles);
  // Only id 1 has an effect; any other leaves the actor without particles.
  if (id != 1) return;
  m3g_ParticlesParams params;
  params.size = 0.3f;
  params.sizeSpread = 0.1f;
  params.shrinkRate = 0.0f;
  params.shrinkRateSpread = 0.0f;
  params.fadeRate = 1.8f;
  params.fadeRateSpread = 0.6f;
  params.speed = 0.0f;
  params.speedSpread = 0.0f;
  params.initialAlpha = 1.0f;
  params.emissionRadius = 1.0f;
  params.emissionHeight = 4.0f;
  params.continuousEmission = 1;
  params.emissionRate = 160;
  com_Ref<m3g_Texture2D> texture;
  m_briefing->getParticleID(texture.slot(), 1);
  com_store(&m_particles, new m3g_Particles(ParticleCount, texture.get(), params, actorRandom()));
}

// Emission starts when the actor is taken; from the first update() on, the record's stop frame
// decides it.
void ap_BriefingObject::onTake() {
  if (m_particles != nullptr) m_particles->setEmitting(true);
}

// Forgets the record and the idle cycle, so the next use does not go on with an old clip or start
// time.
void ap_BriefingObject::onRelease() {
  m_record = ap_BriefingObjectData();
  m_idleIndex = m_idleStart = m_lastStart = -1;
  com_clear(&m_placeholder);
  if (m_particles != nullptr) m_particles->setEmitting(false);
}

void ap_BriefingObject::activate(const ap_BriefingObjectData& record) {
  m_record = record;
  // Without a placeholder the actor is still updated but not drawn.
  m_briefing->findPlaceholder(&m_placeholder, record.getPlaceholder());
}

// Frames inside a clip count at the actor's own rate, while the start frames of steps count at the
// story's rate. Swapping this with sceneMs() would shift clips or steps whenever the two rates
// differ.
int32_t ap_BriefingObject::typeMs(int32_t frames) const {
  return ap_UtilsGame::toPermille(m_type.getFrameRate(), frames);
}

int32_t ap_BriefingObject::sceneMs(int32_t frames) const {
  return ap_UtilsGame::toPermille(m_briefing->getData().getFrameRate(), frames);
}

ap_BriefingClipData ap_BriefingObject::findClip(const char16_t* name) const {
  for (int32_t i = 0; i < m_type.getNumClips(); ++i)
    if (sameClipName(m_type.getClip(i).getName(), name)) return m_type.getClip(i);
  return ap_BriefingClipData();
}

// Gives the time to pose at, or -1 once a clip that plays once is over. For a clip starting at
// 1000 ms and lasting 400, dt = 900 gives 1000 + 900 % 400 = 1100 when looped and -1 when not. A
// clip of one frame is held when looped, and otherwise shown only at dt = 0.
int32_t ap_BriefingObject::clipTime(const ap_BriefingClipData& clip, int32_t dt, bool loop) const {
  const int32_t s = typeMs(clip.getFirstFrame());
  const int32_t n = clip.getLength();
  if (n > 1) {
    const int32_t length = typeMs(n);
    // Keeps the remainder below from dividing by zero.
    if (length <= 0) return s;
    if (loop) return s + dt % length;
    return dt < length ? s + dt : -1;
  }
  return loop || dt == 0 ? s : -1;
}

// Picks the step with the latest start that is not after t; the steps need not be sorted. With
// starts at 0, 800 and 2000 ms, t = 1500 gives the second. Of equal starts the later entry wins.
int32_t ap_BriefingObject::findAnim(int32_t t) const {
  int32_t best = -1;
  int32_t bestStart = 0;
  for (int32_t i = 0; i < m_record.getNumAnims(); ++i) {
    const int32_t start = sceneMs(m_record.getAnim(i).getStartFrame());
    if (start > t) continue;
    if (best == -1 || start >= bestStart) {
      best = i;
      bestStart = start;
    }
  }
  if (best == -1) {
    com_LogStream& log = actorErrorLog();
    log.write("ap_BriefingObject::findAnim(): animation is not found ");
    log.write("for object ");
    actorText(log, m_type.getName());
    log.write("\n");
    log.write("ap_BriefingObject::findAnim(): animTime = ");
    log.write(t);
    log.write("\n");
  }
  return best;
}

// Uses the same tie rule as findAnim(), since update() compares the two indices to see whether the
// last step is reached.
int32_t ap_BriefingObject::getLastAnim() const {
  int32_t best = -1;
  for (int32_t i = 0; i < m_record.getNumAnims(); ++i)
    if (best == -1 || m_record.getAnim(i).getStartFrame() >= m_record.getAnim(best).getStartFrame()) best = i;
  if (best == -1) {
    com_LogStream& log = actorErrorLog();
    log.write("ap_BriefingObject::getLastAnim(): animation is not found ");
    log.write("for object ");
    actorText(log, m_type.getName());
    log.write("\n");
  }
  return best;
}

// Draws 0 to 99 and walks the running sum of the weights. With weights 30 and 50, draws 0 to 29
// give the first, 30 to 79 the second, and 80 to 99 give -1, meaning no idle this time.
int32_t ap_BriefingObject::chooseIdle() const {
  mid_Random* random = actorRandom();
  if (random == nullptr) return -1;
  const int32_t r = random->nextInt(100);
  int32_t sum = 0;
  for (int32_t i = 0; i < m_record.getNumIdleChoices(); ++i) {
    sum += m_record.getIdleChoice(i).getWeight();
    if (sum > r) return i;
  }
  return -1;
}

// The caller makes sure that m_node exists.
void ap_BriefingObject::pose(int32_t time) {
  uint8_t handled = 0;
  m_node->animate(time, &handled);
  m_poseTime = time;
}

// A running idle clip goes first, then the step due at this time. Steps loop, except a last step
// with idle choices: it plays once, an idle may follow, and then it plays again. Placement and
// particles are handled even for an actor without a model.
void ap_BriefingObject::update() {
  const int32_t t = m_briefing->getTime();
  if (m_node != nullptr) {
    bool posed = false;
    if (m_idleIndex != -1) {
      const ap_BriefingIdleData idle = m_record.getIdleChoice(m_idleIndex);
      int32_t dt = 0;
      if (m_idleStart == -1)
        m_idleStart = t;
      else
        dt = t - m_idleStart;
      const int32_t c = clipTime(findClip(idle.getName()), dt, false);
      if (c == -1) {
        // The idle is over. Since posed stays false, the last step is picked up again in this same
        // update, with no frame lost between them.
        m_idleIndex = m_idleStart = -1;
      } else {
        pose(c);
        posed = true;
      }
    }
    // Before the record's first step (or without one) the pose stays.
    const int32_t anim = posed ? -1 : findAnim(t);
    if (anim != -1) {
      const ap_BriefingAnimData step = m_record.getAnim(anim);
      const ap_BriefingClipData clip = findClip(step.getName());
      if (anim == getLastAnim() && m_record.getNumIdleChoices() > 0) {
        int32_t dt = 0;
        // The last step is timed from the update that first sees it, not from its start frame, so
        // it begins at its first frame even if that update comes late.
        if (m_lastStart == -1)
          m_lastStart = t;
        else
          dt = t - m_lastStart;
        const int32_t c = clipTime(clip, dt, false);
        if (c != -1) {
          pose(c);
        } else {
          // A chosen idle starts on the next update; until then the pose just reached stays. With
          // none chosen, the step's clip restarts at once from its first frame.
          m_idleIndex = chooseIdle();
          if (m_idleIndex == -1) {
            pose(clipTime(clip, 0, false));
            m_lastStart = t;
          } else {
            m_lastStart = -1;
          }
        }
      } else {
        // Timed from the step's start on the scene clock, so the pose depends on the clock alone
        // and survives a jump in time.
        pose(clipTime(clip, t - sceneMs(step.getStartFrame()), true));
      }
    }
  }
  if (m_placeholder != nullptr) {
    com_Ref<m3g_World> world;
    // The layout may move the placeholder, so its transform is read on each update. Without a
    // world it stays at the identity.
    m_briefing->getWorld(world.slot());
    m_placeTransform.setIdentity();
    if (world) m_placeholder->getTransformTo(world.get(), &m_placeTransform);
  }
  if (m_particles != nullptr) {
    m_particles->setEmitting(t < typeMs(m_record.getParticleStopFrame()));
    // Each call moves the particles on by one frame of the actor's rate, whatever time has passed
    // on the clock.
    m_particles->update(typeMs(1));
  }
}

void ap_BriefingObject::render(m3g_Graphics3D* g3d) {
  // An actor whose placeholder is missing has nowhere to stand.
  if (g3d == nullptr || m_placeholder == nullptr) return;
  // Works on a copy, so the shifts below do not pile up in m_placeTransform from one frame to the
  // next. With a model, the particles also inherit its aim correction.
  m3g_Transform m = m_placeTransform;
  if (m_node != nullptr) {
    m.postMultiply(m_aimTransform);
    g3d->render(m_node, &m);
  }
  if (m_particles != nullptr) {
    m.postTranslate(0.0f, -0.2f, -2.0f);
    m.postRotate(90.0f, 1.0f, 0.0f, 0.0f);
    m_particles->render(g3d, &m, 1.0f);
  }
}

// The order must match loadState(). The flag tells the reader whether particle data follows.
void ap_BriefingObject::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_idleIndex);
  out->writeInt(m_idleStart);
  out->writeInt(m_lastStart);
  out->writeBoolean(m_particles != nullptr);
  if (m_particles != nullptr) m_particles->saveState(out);
}

void ap_BriefingObject::loadState(mid_DataInputStream* in) {
  // The upper bound comes from the current record, so activate() must have run first. Without idle
  // choices only -1 is in range.
  m_idleIndex = ap_UtilsRMS::readInt(in, -1, m_record.getNumIdleChoices() - 1);
  m_idleStart = ap_UtilsRMS::readInt(in, -1, 0x7FFFFFFF);
  m_lastStart = ap_UtilsRMS::readInt(in, -1, 0x7FFFFFFF);
  // State saved without particles removes the effect from this actor too.
  if (!in->readBoolean()) {
    com_clear(&m_particles);
    return;
  }
  if (m_particles != nullptr) {
    m_particles->loadState(in);
    return;
  }
  actorErrorLog().write("partEffect loadState Error partEffect_ not inited\n");
  // The stored state is read into a system of the same make and dropped,
  // so the records after it are read from their place.
  com_Ref<m3g_Particles> skipped(new m3g_Particles(ParticleCount, nullptr, m3g_ParticlesParams(), actorRandom()));
  skipped->loadState(in);
}

// --- the pools ----------------------------------------------------------------

com_ClassInfo* ap_BriefingObjects::getClassInfo() {
  return com_ClassInfo::define<ap_BriefingObjects, mid_Object>("ap_BriefingObjects");
}
com_ClassInfo* ap_BriefingObjects::getClass() const { return getClassInfo(); }

ap_BriefingObjects::ap_BriefingObjects(ap_IBriefing* briefing) : m_briefing(briefing) {
  com_LogStream& log = com_LogStream::get(com_LogStream::Information);
  log.write("ap_BriefingObjects::ap_BriefingObjects() starts\n");
  log.write("Initializing pools...\n");
  com_store(&m_pools, new ap_Pools(MaxTypes));
  log.write("Filling pools...\n");
  const ap_BriefingData data = m_briefing->getData();
  // Walks all the pages in advance, so models are loaded here and not when a page opens.
  for (int32_t p = 0; p < data.getNumPages(); ++p) {
    const ap_BriefingPageData page = data.getPage(p);
    for (int32_t o = 0; o < page.getNumObjects(); ++o) {
      const ap_BriefingActorData type = page.getObject(o).getActor();
      com_Ref<jgp_Pool> existing;
      m_pools->findPool(existing.slot(), type.offset());
      // The offset of the type record serves as pool key, so an actor who appears several times
      // still gets one pool.
      if (existing) continue;
      jgp_Pool* pool = m_pools->add(type.offset(), PerType, 0);
      if (pool == nullptr) continue;
      for (int32_t i = 0; i < PerType; ++i)
        pool->add(com_Ref<ap_BriefingObject>(new ap_BriefingObject(m_briefing, type)).get());
    }
  }
  log.write("ap_BriefingObjects::ap_BriefingObjects() ends\n");
}

ap_BriefingObjects::~ap_BriefingObjects() { com_clear(&m_pools); }

// Answers false for each entity so that the walk never stops early; the cast relies on the
// constructor adding only ap_BriefingObject.
template <class F>
void ap_BriefingObjects::forActive(F f) const {
  m_pools->forEachActive([&f](jgp_PoolEntity* entity, jgp_Pool*) {
    f(static_cast<ap_BriefingObject*>(entity));
    return false;
  });
}

void ap_BriefingObjects::onPageActivated(const ap_BriefingPageData& page) {
  // The old actors go at once, so the new page has the full pools to draw from, and a type can
  // appear on it up to PerType times. Further records are logged and skipped.
  m_pools->freeAll();
  for (int32_t o = 0; o < page.getNumObjects(); ++o) {
    const ap_BriefingObjectData record = page.getObject(o);
    const ap_BriefingActorData type = record.getActor();
    com_Ref<jgp_Pool> pool;
    m_pools->findPool(pool.slot(), type.offset());
    if (!pool) {
      com_LogStream& log = actorErrorLog();
      log.write("ap_BriefingObjects::onPageActivated(): pool ");
      log.write("is not found for ");
      actorText(log, type.getName());
      log.write("\n");
      continue;
    }
    com_Ref<jgp_PoolEntity> taken;
    pool->take(taken.slot());
    if (!taken) {
      com_LogStream& log = actorErrorLog();
      log.write("ap_BriefingObjects::onPageActivated(): too ");
      log.write("many objects for ");
      actorText(log, type.getName());
      log.write("\n");
      continue;
    }
    static_cast<ap_BriefingObject*>(taken.get())->activate(record);
  }
}

void ap_BriefingObjects::update() {
  forActive([](ap_BriefingObject* o) { o->update(); });
}

void ap_BriefingObjects::render(m3g_Graphics3D* g3d) {
  forActive([g3d](ap_BriefingObject* o) { o->render(g3d); });
}

void ap_BriefingObjects::saveState(mid_DataOutputStream* out) {
  forActive([out](ap_BriefingObject* o) { o->saveState(out); });
}

// Each actor must read exactly what it wrote, or all those after it would start at the wrong place
// in the stream.
void ap_BriefingObjects::loadState(mid_DataInputStream* in) {
  forActive([in](ap_BriefingObject* o) { o->loadState(in); });
}

int32_t ap_BriefingObjects::getNumActive() const {
  int32_t n = 0;
  forActive([&n](ap_BriefingObject*) { ++n; });
  return n;
}

void ap_BriefingObjects::getActive(ap_BriefingObject** out, int32_t index) const {
  com_clear(out);
  int32_t i = 0;
  forActive([&](ap_BriefingObject* o) {
    // The walk goes on after a match, but i has moved past the index, so the output is set once at
    // most. It stays null for an index out of range.
    if (i++ == index) com_store(out, o);
  });
}
