/*
 * Gives three boss objects, an octopus, a tree and a dragon, their own scene nodes, destructible
 * parts and attack rules. Constructors look up nodes, aims and guns by name once; each update then
 * advances clocks and progress, and show() applies the result to the nodes. Whether a part still
 * stands is asked of the object, while the octopus and the tree keep a bit mask so that a loss
 * advances the level only once. Loading also ends in show(), so the nodes match the restored state
 * before the next update. The dragon loads only an effect id, which restorePointers() must
 * afterwards turn back into an object.
 */
#include "ap_GameBehaviourBosses.h"

#include <cmath>
#include <string>

#include "ap_GameBehaviourNodes.h"
#include "ap_GameEffect.h"
#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameObjectStates.h"
#include "ap_IGameObject.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/ap_HashContainer.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Particles.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

namespace {

// Guns are kept as hashes, so acceptAnim() compares integers with the hash of an animation's gun
// name.
int32_t nameHash(const char* chars) { return ap_UtilsAlg::hashString(ap_behaviourName(chars).get()); }

void showNode(m3g_Node* node, bool on) {
  if (node != nullptr) node->setRenderingEnable(on);
}

// The generator behind the object's choices: the MIDlet's, or the
// population's in the tools.
mid_Random* randomOf(ap_IGameObject* object) {
  // The result is null when the object is no ap_GameObject and there is no MIDlet. Callers that
  // draw numbers here then fall back to fixed values.
  com_Ref<ap_GameObject> whole;
  com_guardedCast(whole.slot(), object);
  if (whole) return whole->getRandom();
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getRandom() : nullptr;
}

// Looks up a limb's nodes, aim and gun in animation entry 0.
void initLimb(ap_IGameObject* object, ap_BossLimb* limb, const char* node, const char* glow, const char* aim,
              const char* gun) {
  // Both nodes are stored as counted references, which releaseLimb() must give back.
  object->findNode(&limb->limb, 0, ap_behaviourName(node).get());
  object->findNode(&limb->glow, 0, ap_behaviourName(glow).get());
  limb->aim = object->findAim(ap_behaviourName(aim).get());
  limb->gun = nameHash(gun);
}

void releaseLimb(ap_BossLimb* limb) {
  com_clear(&limb->limb);
  com_clear(&limb->glow);
}

// Shows a live limb with its glow at the glow time, hides a lost one.
void showLimb(const ap_BossLimb& limb, bool shown, int32_t glowTime) {
  showNode(limb.limb, shown);
  showNode(limb.glow, shown);
  if (!shown) return;
  ap_animateNode(limb.limb, glowTime);
  ap_animateNode(limb.glow, glowTime);
}

// The limbs whose parts are no longer shown: each clears its bit once and
// advances the level's progress once.
int32_t countLostLimbs(ap_IGameObject* object, int32_t count, int32_t mask) {
  // Bit i of the mask stands for part i still uncounted. With mask 0b111111 and part 2 gone, the
  // result is 0b111011 and progress grows by 1; the next call skips part 2 because its bit is
  // clear. A part that comes back does not set its bit again.
  for (int32_t i = 0; i < count; ++i) {
    if ((mask & (1 << i)) == 0 || object->isPartOn(i)) continue;
    mask &= ~(1 << i);
    object->advanceProgress(1);
  }
  return mask;
}

bool rootIsGroup(ap_IGameObject* object, const char* who) {
  com_Ref<m3g_Node> root;
  object->getAnimNode(root.slot(), 0);
  if (ap_UtilsM3G::isGroup(root.get())) return true;
  ap_gameError().write(who).write("root node is not a group\n");
  return false;
}

void writeAddress(const void* node) {
  com_LogStream::printf("0x%08x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(node)));
}

}  // namespace

// The octopus.

com_ClassInfo* ap_GameBehaviourOctopus::getClassInfo() {
  return com_ClassInfo::define<ap_GameBehaviourOctopus, ap_GameBehaviourBase>("ap_GameBehaviourOctopus");
}
com_ClassInfo* ap_GameBehaviourOctopus::getClass() const { return getClassInfo(); }

ap_GameBehaviourOctopus::ap_GameBehaviourOctopus(ap_IGameObject* object) : ap_GameBehaviourBase(object) {
  initGlow();
  initStars();
  static const char* const Names[Tentacles][4] = {
      {"tentacle_left_top", "tentacle_left_top_glow", "aim_point_lt", "gun_lt"},
      {"tentacle_left_middle", "tentacle_left_middle_glow", "aim_point_l", "gun_l"},
      {"tentacle_left_low", "tentacle_left_low_glow", "aim_point_lb", "gun_lb"},
      {"tentacle_right_top", "tentacle_right_top_glow", "aim_point_rt", "gun_rt"},
      {"tentacle_right_middle", "tentacle_right_middle_glow", "aim_point_r", "gun_r"},
      {"tentacle_right_low", "tentacle_right_low_glow", "aim_point_rb", "gun_rb"}};
  // The row number is the tentacle's part index and its bit in the mask, so reordering the rows
  // would tie nodes and aims to other parts.
  for (int32_t i = 0; i < Tentacles; ++i)
    initLimb(object, &m_limbs[i], Names[i][0], Names[i][1], Names[i][2], Names[i][3]);
  m_headGun = nameHash("gun_head");
}

ap_GameBehaviourOctopus::~ap_GameBehaviourOctopus() {
  for (ap_BossLimb& limb : m_limbs) releaseLimb(&limb);
  com_clear(&m_stars);
}

void ap_GameBehaviourOctopus::initGlow() {
  // Without a group root the flag lookup is skipped and m_flag keeps its initial value.
  if (rootIsGroup(m_object, "ap_GameBehaviourOctopus::initGlow(): "))
    m_flag = m_object->findFlag(ap_behaviourName("AllCages_Destroyed").get());
}

void ap_GameBehaviourOctopus::initStars() {
  com_Ref<m3g_Node> stars;
  m_object->findNode(stars.slot(), 0, ap_behaviourName("head_stars").get());
  if (!ap_UtilsM3G::isGroup(stars.get())) {
    ap_gameError().write("ap_GameBehaviourOctopus::initStars(): ").write("stars node = ");
    writeAddress(stars.get());
    ap_gameError().write(" is not a group\n");
  } else {
    com_Ref<m3g_Appearance> found;
    ap_UtilsM3G::findAppearance(found.slot(), stars.get(), -1);
    com_Ref<m3g_Object3D> copy;
    // The texture and material are replaced on a duplicate, so whatever else uses the found
    // appearance keeps its look.
    if (found) found->duplicate(copy.slot());
    com_Ref<m3g_Appearance> look;
    com_guardedCast(look.slot(), copy.get());
    if (look) {
      com_Ref<m3g_Texture2D> texture;
      m_object->loadTex(texture.slot(), ap_behaviourName("/sta.ctx").get());
      com_store(&look->textures[0], texture.get());
      com_Ref<m3g_Material> material(new m3g_Material());
      material->setColor(m3g_Material::AMBIENT | m3g_Material::DIFFUSE, static_cast<int32_t>(0xFFFFFFFFu));
      com_store(&look->material, material.get());
      ap_UtilsM3G::setAppearance(stars.get(), look.get(), 2);
    }
    // The stars are kept even when no appearance was found to change. They start hidden, and
    // show() turns them on.
    com_store(&m_stars, stars.get());
    showNode(m_stars, false);
  }
  m_unconscious = m_object->findAnim(ap_StepInjured, ap_behaviourName("UNCONSCIOUS").get());
}

int32_t ap_GameBehaviourOctopus::getPartIndex(const ap_AimData& aim, int32_t /*damage*/) {
  // A tentacle whose aim was not found holds an empty aim, so an empty argument has to be ruled
  // out before comparing or it could match that tentacle.
  for (int32_t i = 0; i < Tentacles; ++i)
    if (aim && aim == m_limbs[i].aim) return i;
  return -1;
}

// While a single tentacle stands, only hits on a part count, so the octopus itself loses no hit
// points. With all of them gone the default mode 0 returns.
int32_t ap_GameBehaviourOctopus::getPartMode(int32_t /*part*/) {
  for (int32_t i = 0; i < Tentacles; ++i)
    if (m_object->isPartOn(i)) return 1;
  return 0;
}

bool ap_GameBehaviourOctopus::acceptAnim(const ap_GOSEntry& entry, const ap_AnimData& anim) {
  if (anim.getType() != ap_StepShooting) return true;
  // A tentacle's gun may fire only while that tentacle stands in the given entry. The entry is
  // asked, not the object's current state, because the two can differ when an animation is being
  // chosen.
  const int32_t gun = ap_UtilsAlg::hash(anim.getGunName());
  for (int32_t i = 0; i < Tentacles; ++i)
    if (gun == m_limbs[i].gun) return m_object->isEntryPartOn(entry, i);
  // The head gun is the reverse case: it is refused while any tentacle stands in the entry. Guns
  // unknown to the octopus are accepted.
  if (gun != m_headGun) return true;
  for (int32_t i = 0; i < Tentacles; ++i)
    if (m_object->isEntryPartOn(entry, i)) return false;
  return true;
}

void ap_GameBehaviourOctopus::update(int32_t dt) {
  // The remainder is taken twice because it keeps the sign of its left operand in C++. If the loop
  // were 1000, a time of 100 with dt -300 would give -200, then 800, and so stay within the loop.
  m_glowTime = ((m_glowTime + dt) % GlowLoop + GlowLoop) % GlowLoop;
  m_limbMask = countLostLimbs(m_object, Tentacles, m_limbMask);
  show();
}

void ap_GameBehaviourOctopus::show() {
  // Testing m_unconscious first keeps the stars hidden when the animation was not found, even if
  // the object has no current animation either.
  showNode(m_stars, m_unconscious && m_object->getCurrentAnim() == m_unconscious);
  for (int32_t i = 0; i < Tentacles; ++i) showLimb(m_limbs[i], m_object->isPartOn(i), m_glowTime);
}

bool ap_GameBehaviourOctopus::isEffectEnabled() { return !m_object->isFlagSet(m_flag); }

void ap_GameBehaviourOctopus::setLevelObject(const ap_LevelObjectData& /*object*/) {
  // A new level object starts with every tentacle uncounted, so each loss can advance progress
  // again.
  m_glowTime = 0;
  m_limbMask = m_initialMask;
}

void ap_GameBehaviourOctopus::saveState(mid_DataOutputStream* out) { out->writeInt(m_glowTime); }

void ap_GameBehaviourOctopus::loadState(mid_DataInputStream* in) {
  m_glowTime = ap_UtilsRMS::readInt(in, 0, GlowLoop);
  show();
}

// The tree.

com_ClassInfo* ap_GameBehaviourTree::getClassInfo() {
  return com_ClassInfo::define<ap_GameBehaviourTree, ap_GameBehaviourBase>("ap_GameBehaviourTree");
}
com_ClassInfo* ap_GameBehaviourTree::getClass() const { return getClassInfo(); }

ap_GameBehaviourTree::ap_GameBehaviourTree(ap_IGameObject* object) : ap_GameBehaviourBase(object) {
  if (rootIsGroup(object, "ap_GameBehaviourTree::initGlow(): "))
    m_flag = object->findFlag(ap_behaviourName("AllGraves_Destroyed").get());
  static const char* const Names[Branches][4] = {{"branch_03", "branch_03_glow", "aim_point_lt", "gun_lt"},
                                                 {"branch_04", "branch_04_glow", "aim_point_lb", "gun_lb"},
                                                 {"branch_02", "branch_02_glow", "aim_point_rt", "gun_rt"},
                                                 {"branch_01", "branch_01_glow", "aim_point_rb", "gun_rb"}};
  // Branches take parts 0 to 3 in row order; the eyes follow them from part 4 on.
  for (int32_t i = 0; i < Branches; ++i)
    initLimb(object, &m_branches[i], Names[i][0], Names[i][1], Names[i][2], Names[i][3]);
  // One eye scene serves all the eyes: render() draws it at the transform of whichever eye is
  // open.
  object->loadM3G(&m_eyeScene, ap_behaviourName("/eye.m3g").get(), ap_behaviourName("/etr.ctx").get(), nullptr);
  const com_Ref<mid_String> pupil = ap_behaviourName("pupil");
  ap_UtilsM3G::findNode(&m_pupil, m_eyeScene, pupil.get());
  if (m_pupil == nullptr) {
    ap_gameError().write("ap_GameBehaviourTree::initEyes(): ").write("Node ");
    com_LogStream::printf("0x%08x", static_cast<unsigned>(ap_UtilsAlg::hashString(pupil.get())));
    ap_gameError().write(" is not found in eye.m3g\n");
  }
  for (int32_t j = 0; j < Eyes; ++j) {
    // Aim names count from 1 while eye indexes count from 0, so eye 0 belongs to aim_point_eye1.
    const std::string name = "aim_point_eye" + std::to_string(j + 1);
    m_eyes[j].aim = object->findAim(ap_behaviourName(name.c_str()).get());
  }
  m_waiting = object->findAnim(ap_StepIdle, ap_behaviourName("WAITING").get());
}

ap_GameBehaviourTree::~ap_GameBehaviourTree() {
  for (ap_BossLimb& limb : m_branches) releaseLimb(&limb);
  com_clear(&m_eyeScene);
  com_clear(&m_pupil);
}

// Eye parts are offset by the number of branches: the aim of eye 2 gives part 4 + 2 = 6.
int32_t ap_GameBehaviourTree::getPartIndex(const ap_AimData& aim, int32_t /*damage*/) {
  if (!aim) return -1;
  for (int32_t i = 0; i < Branches; ++i)
    if (aim == m_branches[i].aim) return i;
  for (int32_t j = 0; j < Eyes; ++j)
    if (aim == m_eyes[j].aim) return Branches + j;
  return -1;
}

int32_t ap_GameBehaviourTree::getPartMode(int32_t part) {
  // With two or more branches standing, every hit must go to a part (mode 1). With one left, a hit
  // on a branch part gives mode 2 and reaches the hit points, while an eye still gives mode 1.
  // With none left, every hit gives mode 2.
  int32_t shown = 0;
  for (int32_t i = 0; i < Branches; ++i) shown += m_object->isPartOn(i) ? 1 : 0;
  // The last branch passes its hits on to the tree.
  if (shown == 0 || (shown == 1 && part >= 0 && part < Branches)) return 2;
  return 1;
}

bool ap_GameBehaviourTree::acceptAnim(const ap_GOSEntry& entry, const ap_AnimData& anim) {
  if (anim.getType() != ap_StepShooting) return true;
  const int32_t gun = ap_UtilsAlg::hash(anim.getGunName());
  for (int32_t i = 0; i < Branches; ++i)
    if (gun == m_branches[i].gun) return m_object->isEntryPartOn(entry, i);
  return true;
}

void ap_GameBehaviourTree::openEye(ap_GOSEntry* entry) {
  mid_Random* random = randomOf(m_object);
  // Without a generator eye 0 is opened. The entry must not be null.
  const int32_t j = random != nullptr ? random->nextInt(Eyes) : 0;
  entry->partValues[Branches + j] = 1;
}

// Parts are set in the new entry, not on the object. The first entry closes all eyes and opens
// one. A later entry opens an eye only in the WAITING animation and only when no eye has a
// positive value, so a second eye is never opened beside another.
void ap_GameBehaviourTree::onEntryCreated(const ap_GOSEntry* previous, ap_GOSEntry* entry) {
  if (previous == nullptr) {
    for (int32_t j = 0; j < Eyes; ++j) entry->partValues[Branches + j] = 0;
    openEye(entry);
    return;
  }
  if (!m_waiting || entry->getAnim() != m_waiting) return;
  for (int32_t j = 0; j < Eyes; ++j)
    if (entry->partValues[Branches + j] > 0) return;
  openEye(entry);
}

void ap_GameBehaviourTree::update(int32_t dt) {
  // The first eye found on is taken as the shown one; the search stops there.
  int32_t seen = -1;
  for (int32_t j = 0; j < Eyes && seen == -1; ++j)
    if (m_object->isPartOn(Branches + j)) seen = j;
  // Another eye, or the same one after it was shot, starts the opening from time 0. The same eye
  // counts as new because m_shownEye was set to -1 in between.
  if (seen != -1 && seen != m_shownEye) {
    m_eyeTime = 0;
    m_openEye = m_shownEye = seen;
  } else if (seen == -1) {
    // Shot: the eye scene stays where the open eye was.
    m_shownEye = -1;
  }
  if (m_openEye != -1) {
    // The scene plays its opening once up to OpenEnd, then repeats the stretch from OpenEnd to
    // LoopEnd. If these were 1000 and 2000, time 1900 with dt 200 would give (2100 - 1000) % 1000
    // = 100, so 1100.
    if (m_eyeTime < 0 || m_eyeTime >= OpenEnd) {
      const int64_t loop = LoopEnd - OpenEnd;
      // The sum is made in 64 bits because loadState() admits times up to 0x7FFFFFFF, where adding
      // dt would overflow 32 bits.
      const int64_t into = (static_cast<int64_t>(m_eyeTime) + dt - OpenEnd) % loop;
      m_eyeTime = static_cast<int32_t>(OpenEnd + (into < 0 ? into + loop : into));
    } else {
      // The opening stops exactly at OpenEnd and drops the rest of dt, so the loop is entered at
      // its first moment.
      m_eyeTime = m_eyeTime + dt < OpenEnd ? m_eyeTime + dt : OpenEnd;
    }
  }
  // Every eye with an aim is refreshed, not just the open one. An eye without an aim keeps its
  // last transform.
  for (Eye& eye : m_eyes)
    if (eye.aim) m_object->getAimTrans(0, eye.aim, &eye.transform);
  m_branchMask = countLostLimbs(m_object, Branches, m_branchMask);
  show();
}

void ap_GameBehaviourTree::show() {
  for (int32_t i = 0; i < Branches; ++i) {
    const bool on = m_object->isPartOn(i);
    showNode(m_branches[i].limb, on);
    showNode(m_branches[i].glow, on);
  }
  // The scene's time runs on after the open eye is shot; only the pupil disappears.
  ap_animateNode(m_eyeScene, m_eyeTime);
  showNode(m_pupil, m_shownEye != -1);
}

void ap_GameBehaviourTree::render(m3g_Graphics3D* g3d) {
  // m_openEye is tested rather than m_shownEye, so a shot eye is still drawn in its place. Nothing
  // is drawn while a mesh other than 0 is active.
  if (m_openEye < 0 || m_openEye >= Eyes || m_eyeScene == nullptr || m_object->getActiveMesh() != 0) return;
  if (g3d != nullptr) g3d->render(m_eyeScene, &m_eyes[m_openEye].transform);
}

bool ap_GameBehaviourTree::isEffectEnabled() { return !m_object->isFlagSet(m_flag); }

void ap_GameBehaviourTree::setLevelObject(const ap_LevelObjectData& /*object*/) {
  m_branchMask = m_initialMask;
  m_eyeTime = 0;
  // With no open eye render() draws nothing until update() finds one.
  m_openEye = m_shownEye = -1;
}

void ap_GameBehaviourTree::saveState(mid_DataOutputStream* out) {
  // The order must match loadState(): the eye transforms, the time, the shown eye, the open eye,
  // then the mask.
  for (Eye& eye : m_eyes) ap_UtilsRMS::writeTransform(out, &eye.transform);
  out->writeInt(m_eyeTime);
  out->writeInt(m_shownEye);
  out->writeInt(m_openEye);
  out->writeInt(m_branchMask);
}

void ap_GameBehaviourTree::loadState(mid_DataInputStream* in) {
  for (Eye& eye : m_eyes) ap_UtilsRMS::readTransform(in, &eye.transform, 10000.0f);
  m_eyeTime = ap_UtilsRMS::readInt(in, 0, 0x7FFFFFFF);
  // Eyes are 0..5: a saved 6 would name an eye past the six.
  m_shownEye = ap_UtilsRMS::readInt(in, -1, Eyes - 1);
  m_openEye = ap_UtilsRMS::readInt(in, -1, Eyes - 1);
  // Restoring the mask keeps branches lost before the save from advancing progress a second time.
  m_branchMask = ap_UtilsRMS::readInt(in, 0, m_initialMask);
  show();
}

// The dragon.

com_ClassInfo* ap_GameBehaviourDragon::getClassInfo() {
  return com_ClassInfo::define<ap_GameBehaviourDragon, ap_GameBehaviourBase>("ap_GameBehaviourDragon");
}
com_ClassInfo* ap_GameBehaviourDragon::getClass() const { return getClassInfo(); }

ap_GameBehaviourDragon::ap_GameBehaviourDragon(ap_IGameObject* object) : ap_GameBehaviourBase(object) {
  initGun();
  initWizard();
}

ap_GameBehaviourDragon::~ap_GameBehaviourDragon() {
  com_clear(&m_wizard);
  com_clear(&m_particles);
  com_clear(&m_gun);
  com_clear(&m_fireEffect);
}

mid_Random* ap_GameBehaviourDragon::random() const { return randomOf(m_object); }

void ap_GameBehaviourDragon::initGun() {
  com_Ref<m3g_Node> root;
  m_object->getAnimNode(root.slot(), 0);
  // A missing gun is only logged. update() then uses an identity transform in its place, which
  // puts the gun at the origin.
  ap_UtilsM3G::findNode(&m_gun, root.get(), ap_behaviourName("gun").get());
  if (m_gun == nullptr)
    ap_gameError()
        .write("ap_GameBehaviourDragon()::initGun() ")
        .write("gun node = ")
        .write("gun")
        .write(" is not found\n");
}

void ap_GameBehaviourDragon::initWizard() {
  m_object->loadM3G(&m_wizard, ap_behaviourName("/wzd.m3g").get(), ap_behaviourName("/wiz.ctx").get(), nullptr);
  ap_UtilsM3G::hideNamedMeshes(m_wizard);
  com_Ref<m3g_Node> aim;
  ap_UtilsM3G::findNode(aim.slot(), m_wizard, ap_behaviourName("aim").get());
  if (!aim) {
    ap_gameError()
        .write("ap_GameBehaviourDragon::initWizard(): ")
        .write("Node aim is not found in ")
        .write("/wzd.m3g")
        .write("\n");
    // Leaving here means no particles are made, which is why the other methods test m_particles
    // before using it.
    return;
  }
  // This maps the wizard's coordinates to those of its aim node. Applied after the placement in
  // render(), it puts the aim node, not the scene's origin, on the chosen spot.
  m_wizard->getTransformTo(aim.get(), &m_wizardAim);
  com_Ref<m3g_Texture2D> texture;
  m_object->loadTex(texture.slot(), ap_behaviourName("/efab.ctx").get());
  if (texture) texture->setTranslation(0, 0, 0);
  m3g_ParticlesParams params;
  params.size = 0.3f;
  params.sizeSpread = 0.1f;
  params.shrinkRate = 0;
  params.shrinkRateSpread = 0;
  params.fadeRate = 1.8f;
  params.fadeRateSpread = 0.6f;
  params.speed = 0;
  params.speedSpread = 0;
  params.initialAlpha = 1.0f;
  params.emissionRadius = 1.0f;
  params.emissionHeight = 4.0f;
  params.emissionRate = 160;
  params.continuousEmission = 1;
  com_store(&m_particles, new m3g_Particles(100, texture.get(), params, random()));
}

void ap_GameBehaviourDragon::update(int32_t dt) {
  const ap_AnimData anim = m_object->getCurrentAnim();
  const bool shooting = m_object->isOnRoute() && anim && anim.getType() == ap_StepShooting;
  const int32_t route = m_object->getCurrentRoute().getType();
  // Milliseconds since the shooting clip began, or -1 when there is none on an initial or normal
  // route. At 25 frames a second, 5 frames into the clip give 5 * 1000 / 25 = 200. A rate of 0 or
  // less gives 0.
  int32_t clip = -1;
  if (shooting && (route == ap_RouteInitial || route == ap_RouteNormal)) {
    const int32_t rate = m_object->getTypeData().getFrameRate();
    const int64_t frames = m_object->getAnimFrame() - anim.getStartFrame();
    clip = rate > 0 ? static_cast<int32_t>(frames * 1000 / rate) : 0;
  }
  if (m_wizardTime == WizardNone) {
    // A wizard comes only with a shooting clip that has just begun.
    if (clip >= 0 && clip < 350) {
      mid_Random* generator = random();
      // The distance lies from 8 up to 14, or is exactly 8 without a generator. It is fixed for
      // the whole visit, as are the variant and the gun's position.
      m_distance = 8.0f + 6.0f * (generator != nullptr ? generator->nextFloat() : 0.0f);
      m_variant = generator != nullptr ? generator->nextInt(2) : 0;
      // Starting at the clip's own time keeps the wizard in step: a clip noticed at 200 ms starts
      // him at 200, not 0.
      m_wizardTime = clip;
      m3g_Transform gun;
      if (m_gun != nullptr) m_object->getNodeTransform(m_gun, &gun);
      float at[4] = {0, 0, 0, 1.0f};
      gun.transform(at);
      for (int32_t i = 0; i < 4; ++i) m_gunPosition[i] = at[i];
    }
  } else {
    m_wizardTime += dt;
  }
  // WizardNone is both the end of the wizard's timeline and the mark for no wizard, so times past
  // it are set back to it below.
  if (m_wizardTime <= WizardNone) {
    m3g_Transform player;
    m_object->getPlayerWorldTransform(&player);
    float p[4] = {0, 0, 0, 1.0f};
    player.transform(p);
    float v[4];
    for (int32_t i = 0; i < 4; ++i) v[i] = p[i] - m_gunPosition[i];
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    // A player exactly at the gun's position leaves the direction at zero, avoiding a division by
    // zero.
    if (length != 0) {
      v[0] /= length;
      v[1] /= length;
    }
    m_placement.setIdentity();
    // The spot lies m_distance back from the player towards the gun, with x then stretched and z
    // set to 0. For a player at (10, 0, 0), a gun at the origin and a distance of 8, the direction
    // is (1, 0) and the spot is ((10 - 8) * 1.3, 0, 0) = (2.6, 0, 0).
    m_placement.postTranslate((p[0] - m_distance * v[0]) * 1.3f, p[1] - m_distance * v[1], 0);
  } else {
    m_wizardTime = WizardNone;
  }
  // The particles are updated without a wizard too, so those already emitted can run out.
  if (m_particles != nullptr) m_particles->update(dt);

  // The effect starts once the frame has passed the clip's first shot frame, on any route type.
  // Holding it in m_fireEffect prevents one per update; if it ends while the clip still shoots,
  // the next update makes another.
  if (shooting && m_fireEffect == nullptr && m_object->getAnimFrame() > anim.getShotFrame(0)) {
    m3g_Transform identity;
    com_Ref<mid_Object> made;
    m_object->createEffect(made.slot(), &identity, FireEffectKind);
    com_guardedCast(&m_fireEffect, made.get());
  }
  if (m_fireEffect != nullptr) {
    if (m_fireEffect->isActive()) {
      m3g_Transform gun;
      if (m_gun != nullptr) m_object->getNodeTransform(m_gun, &gun);
      // The effect follows the gun's position without turning with it.
      ap_UtilsM3G::clearRotation(&gun);
      m_fireEffect->setTransform(gun);
    } else {
      com_clear(&m_fireEffect);
    }
  }
  show();
}

void ap_GameBehaviourDragon::show() {
  // The sparks rise while the wizard comes in past its first quarter.
  if (m_particles != nullptr) m_particles->setEmitting(m_wizardTime >= 351 && m_wizardTime < 700);
  // The variants lie one after the other in the scene's animation, each WizardNone long: variant 1
  // at time 400 plays WizardNone + 400.
  if (m_wizardTime != WizardNone) ap_animateNode(m_wizard, m_wizardTime + m_variant * WizardNone);
}

void ap_GameBehaviourDragon::updateIdle(int32_t dt) {
  if (m_wizardTime != WizardNone) {
    // A wizard still coming in turns to vanishing at the mirrored time.
    const int32_t from = m_wizardTime >= 700 ? m_wizardTime : WizardNone - m_wizardTime;
    m_wizardTime = dt + from < WizardNone ? dt + from : WizardNone;
  }
  if (m_particles != nullptr) m_particles->update(dt);
  show();
}

void ap_GameBehaviourDragon::render(m3g_Graphics3D* g3d) {
  if (g3d == nullptr) return;
  if (m_wizardTime != WizardNone && m_wizard != nullptr) {
    // A copy is changed because the particles below start from the same placement.
    m3g_Transform at = m_placement;
    at.postMultiply(m_wizardAim);
    g3d->render(m_wizard, &at);
  }
  if (m_particles != nullptr) {
    m3g_Transform at = m_placement;
    at.postTranslate(0, -0.2f, 0);
    at.postRotate(90.0f, 1.0f, 0, 0);
    m_particles->render(g3d, &at, 1.0f);
  }
}

void ap_GameBehaviourDragon::reset(float /*scale*/, int32_t /*index*/) {
  com_clear(&m_fireEffect);
  // Forgetting the id keeps a later restorePointers() from looking for an effect of an earlier
  // state.
  m_savedEffectId = -1;
  m_wizardTime = WizardNone;
  m_gunPosition[0] = m_gunPosition[1] = m_gunPosition[2] = 0;
  // The fourth component is 1 because this is a point; subtracting it from the player's point then
  // leaves 0 there.
  m_gunPosition[3] = 1.0f;
}

void ap_GameBehaviourDragon::saveState(mid_DataOutputStream* out) {
  // Only the effect's id is written, with -1 for none. The wizard is not saved, and loading sends
  // him away.
  out->writeInt(m_fireEffect != nullptr ? m_fireEffect->getId() : -1);
}

void ap_GameBehaviourDragon::loadState(mid_DataInputStream* in) {
  m_savedEffectId = ap_UtilsRMS::readInt(in, -1, 0x7FFFFFFF);
  m_wizardTime = WizardNone;
  show();
}

// Must run after loadState() and once the restore table holds the loaded objects. It answers false
// when the saved id does not lead to an ap_GameEffect, and leaves m_fireEffect as it was in that
// case.
bool ap_GameBehaviourDragon::restorePointers() {
  if (m_savedEffectId == -1) {
    com_clear(&m_fireEffect);
    return true;
  }
  ap_HashContainer* table = ap_GameObject::getRestoreTable();
  com_Ref<mid_Object> found;
  if (table != nullptr) table->get(m_savedEffectId, found.slot());
  if (!com_isInstance<ap_GameEffect>(found.get())) return false;
  com_guardedCast(&m_fireEffect, found.get());
  return true;
}
