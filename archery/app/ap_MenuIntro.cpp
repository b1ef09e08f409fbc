/*
 * Plays a short animated scene behind a menu and brings its two logo nodes to rest before the
 * scene ends. The constructor prepares the scene once: it looks up the nodes, puts fog on the
 * meshes and changes the blending of two of them. After that update() drives one interval that
 * poses the whole world, and once the final part is reached it poses the logos again at a held
 * time. skip() jumps the interval to that part unless the saved first-run mark forbids it. paint()
 * renders the pose the last update() left.
 */
#include "ap_MenuIntro.h"

#include "ap_Midlet.h"
#include "ap_UtilsAlg.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_World.h"
#include "standin/ap_StandIns.h"

namespace {

// The node named `name` under `root`, cast to a node (a failed cast leaves
// null with the pending ClassCastException).
void findIntroNode(m3g_Node** out, m3g_Object3D* root, const char16_t* name) {
  com_clear(out);
  if (root == nullptr) return;
  m3g_Object3D* found = nullptr;
  root->find(ap_UtilsAlg::hash(name), &found);
  com_guardedCast(out, found);
  com_clear(&found);
}

// Statistics of the running game, or null (tests without a MIDlet).
ap_Statistics* introRecords() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getStatistics() : nullptr;
}

// The intro's milestones are logged: a scripted run of the program waits
// for them instead of guessing how long the machine takes.
com_LogStream& introLog() { return com_LogStream::get(com_LogStream::Information); }

}  // namespace

com_ClassInfo* ap_MenuIntro::getClassInfo() { return com_ClassInfo::define<ap_MenuIntro, mid_Object>("ap_MenuIntro"); }
com_ClassInfo* ap_MenuIntro::getClass() const { return getClassInfo(); }

ap_MenuIntro::ap_MenuIntro(m3g_World* world) {
  com_store(&m_world, world);
  m_anim.set(0, 0);
  com_store(&m_fog, new m3g_Fog());
  // Linear fog begins at distance 12 and is complete at 25, so a point at 18.5 is half fogged.
  m_fog->mode = m3g_Fog::LINEAR;
  m_fog->nearDistance = 12.0f;
  m_fog->farDistance = 25.0f;
  m_fog->color[0] = 0xD7D7;
  m_fog->color[1] = 0xD8D8;
  m_fog->color[2] = 0xFFFF;
  m_fog->color[3] = 0;
  // A missing dummy node leaves null, the search below it then finds nothing, and update() tests
  // each logo before posing it. Both logos are named ml0, so each is looked up under its own
  // parent.
  findIntroNode(&m_dummyDown, m_world, u"Dummy_down");
  findIntroNode(&m_downLogo, m_dummyDown, u"ml0");
  findIntroNode(&m_dummyUp, m_world, u"Dummy_up");
  findIntroNode(&m_upLogo, m_dummyUp, u"ml0");
  applyFog(m_world, m_fog, ap_UtilsAlg::hash(u"nofog"));
  setMeshBlending(u"logo_00", 64);
  setMeshBlending(u"kw1_0", 65);
  m_anim.set(0, Length);
  m3g_Node* kw = nullptr;
  findIntroNode(&kw, m_world, u"kw");
  if (com_isInstance<m3g_Group>(kw)) kw->setRenderingEnable(false);
  com_clear(&kw);
}

ap_MenuIntro::~ap_MenuIntro() {
  com_clear(&m_dummyDown);
  com_clear(&m_dummyUp);
  com_clear(&m_downLogo);
  com_clear(&m_upLogo);
  com_clear(&m_fog);
  com_clear(&m_world);
}

// Walks the tree and sets the fog on submesh 0 of the meshes it meets. A group whose user id is
// noFogId passes null down, which stays null for its whole subtree and removes the fog there.
void ap_MenuIntro::applyFog(m3g_Node* node, m3g_Fog* fog, int32_t noFogId) {
  if (com_isInstance<m3g_Mesh>(node)) {
    m3g_Mesh* mesh = static_cast<m3g_Mesh*>(node);
    if (mesh->getSubmeshCount() == 0 || mesh->getAppearance(0) == nullptr) return;
    // The appearance is copied before it is changed, because other meshes may share it.
    m3g_Object3D* copy = nullptr;
    mesh->getAppearance(0)->duplicate(&copy);
    m3g_Appearance* appearance = nullptr;
    com_guardedCast(&appearance, copy);
    com_clear(&copy);
    if (appearance == nullptr) return;
    com_store(&appearance->fog, fog);
    if (fog != nullptr)
      appearance->layerWord |= m3g_Appearance::FogBit;
    else
      appearance->layerWord &= ~m3g_Appearance::FogBit;
    mesh->setAppearance(0, appearance);
    com_clear(&appearance);
    return;
  }
  if (!com_isInstance<m3g_Group>(node)) return;
  m3g_Fog* childFog = node->userId == noFogId ? nullptr : fog;
  for (m3g_Node* child = static_cast<m3g_Group*>(node)->firstChild; child != nullptr; child = child->nextSibling)
    applyFog(child, childFog, noFogId);
}

// Works on copies of both the appearance and its compositing mode, as either may be shared. An
// appearance without a mode gets a new one.
void ap_MenuIntro::setMeshBlending(const char16_t* name, int32_t blending) {
  m3g_Node* node = nullptr;
  findIntroNode(&node, m_world, name);
  if (com_isInstance<m3g_Mesh>(node)) {
    m3g_Mesh* mesh = static_cast<m3g_Mesh*>(node);
    if (mesh->getSubmeshCount() > 0 && mesh->getAppearance(0) != nullptr) {
      m3g_Object3D* copy = nullptr;
      mesh->getAppearance(0)->duplicate(&copy);
      m3g_Appearance* appearance = nullptr;
      com_guardedCast(&appearance, copy);
      com_clear(&copy);
      m3g_CompositingMode* mode = nullptr;
      if (appearance->compositingMode != nullptr) {
        appearance->compositingMode->duplicate(&copy);
        com_guardedCast(&mode, copy);
        com_clear(&copy);
      } else {
        com_store(&mode, new m3g_CompositingMode());
      }
      mode->setBlending(blending);
      com_store(&appearance->compositingMode, mode);
      mesh->setAppearance(0, appearance);
      com_clear(&mode);
      com_clear(&appearance);
    }
  }
  com_clear(&node);
}

void ap_MenuIntro::update(int32_t dt) {
  if (m_anim.finished) return;
  m_anim.advance(dt);
  uint8_t handled = 1;
  if (m_world != nullptr) m_world->animate(m_anim.current, &handled);
  // Animating the world has just moved the logos as well, so they are put back to the held time
  // afterwards; in the reverse order the held pose would be lost.
  if (m_frozen) {
    if (m_downLogo != nullptr) m_downLogo->animate(m_frozenTime, &handled);
    if (m_upLogo != nullptr) m_upLogo->animate(m_frozenTime, &handled);
    return;
  }
  // A step from 6150 to 6250 holds the logos at 6250, not 6200. A step beyond 7000 is clamped to
  // 7000 and still gets here, so a long frame cannot miss the mark.
  if (m_anim.current >= FinalPart) {
    m_frozenTime = m_anim.current;
    m_frozen = true;
    introLog().write("Intro - played to its final part\n");
    ap_Statistics* records = introRecords();
    if (records != nullptr && records->firstRunMark) {
      records->firstRunMark = false;
      records->saveState();
    }
  }
}

void ap_MenuIntro::skip() {
  ap_Statistics* records = introRecords();
  if (m_frozen || (records != nullptr && records->firstRunMark)) return;
  // Read before the interval is replaced: after a skip at 2000 the logos keep their pose of 2000
  // while the scene goes on from 6200.
  m_frozenTime = m_anim.current;
  m_anim.set(FinalPart, Length);
  m_frozen = true;
  introLog().write("Intro - skipped to its final part\n");
}

void ap_MenuIntro::paint(m3g_Graphics3D* g3d, m3g_Transform* transform) {
  if (g3d != nullptr && m_world != nullptr) g3d->render(m_world, transform);
}
