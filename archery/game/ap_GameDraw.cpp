// The game root's camera, scene walks and drawing passes, and the arrows'
// share of the level walk.
#include "ap_Game.h"
#include "ap_GameArrows.h"
#include "ap_GameBow.h"
#include "ap_GameObjects.h"
#include "ap_GameParts.h"
#include "ap_RES.h"
#include "ap_UtilsM3G.h"
#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_World.h"

void ap_Game::initCamera() {
  com_Ref<m3g_Node> root;
  m_levelScene->getLevelRoot(root.slot());
  if (!root || !com_isInstance<m3g_World>(root.get())) return;
  auto* world = static_cast<m3g_World*>(root.get());
  com_store(&m_camera, world->getActiveCamera());
  if (m_camera == nullptr) return;
  ap_RES::fitCamera(m_camera, true, true);
  if (!m_camera->getTransformTo(world, &m_cameraToWorld)) m_cameraToWorld.setIdentity();
}

void ap_Game::getCamera(m3g_Camera** out) { com_store(out, m_camera); }

void ap_Game::paint(mid_Graphics* graphics, const m3g_Transform* transform, bool overlay) {
  m_renderer->render(graphics, transform, overlay);
}

void ap_Game::walkLevel(ap_GameObjectsWalker* walker) {
  if (walker == nullptr) return;
  walker->begin();
  com_Ref<m3g_Node> root;
  m_levelScene->getLevelRoot(root.slot());
  if (root && !ap_UtilsM3G::walk(root.get(), walker)) return;
  if (!m_arrows->walkScenes(walker)) return;
  m_objects->walkAll(walker);
}

// Two passes by the camera's scope: 1 what lies in the level, 2 what the
// level draws over it. The shooting bonus level's arrows belong to the
// second pass, every other level's come first.
void ap_Game::render3D(m3g_Graphics3D* g3d, const m3g_Transform* view, bool /*flag*/) {
  if (g3d == nullptr || view == nullptr) return;
  m3g_Camera* camera = m_camera != nullptr ? m_camera : g3d->getCamera();
  const bool bonusShooting = getCurLevel();
  if (!bonusShooting) m_arrows->renderAll(g3d, *view);
  const int32_t scope = camera != nullptr ? camera->scope : -1;
  if (camera != nullptr) camera->scope = 1;
  m_levelScene->renderBoxes(g3d);
  m_levelScene->renderEffects(g3d);
  m_objects->render(g3d);
  m_flock->render(g3d);
  m_effects->render(g3d);
  m_levelScene->renderRecordBoard(g3d);
  if (camera != nullptr) camera->scope = 2;
  if (bonusShooting) m_arrows->renderAll(g3d, *view);
  m_levelScene->renderBoxes(g3d);
  m_levelScene->renderEffects(g3d);
  m_objects->render(g3d);
  m_flock->render(g3d);
  m_effects->render(g3d);
  if (camera != nullptr) camera->scope = scope;
  m_arrows->renderTrails(g3d, *view);
#if defined(AP_DEBUG_TOOLS)
  renderDebug3D(g3d);
#endif
}

// The owner's flag means the view moves with its menu: the bow moves with
// the camera, and the aim's direction marker, like during a cinematic,
// is not shown.
void ap_Game::renderArrows(m3g_Graphics3D* g3d, const m3g_Transform* view, bool flag, const m3g_Transform* extra) {
  if (g3d == nullptr || view == nullptr) return;
  const m3g_Transform identity;
  m_arrows->renderArrows(g3d, *view, flag, extra != nullptr ? *extra : identity, flag || m_cinematic->isActive());
}

void ap_Game::renderOverlay3D(m3g_Graphics3D* g3d, const m3g_Transform* view, bool flag, const m3g_Transform* extra) {
  if (g3d == nullptr || view == nullptr) return;
  const m3g_Transform identity;
  m_arrows->renderOverlay(g3d, *view, flag, extra != nullptr ? *extra : identity);
  m3g_Transform camera = *view;
  camera.invert();
  m_tooltips->render(g3d, camera);
  if (m_menuOverlay) m_hud->render(g3d);
}

// The HUD is the 2D layer over the level, unless the owner's menu is
// moving in or out, when the overlay pass drew it with the 3D view. The
// tutorial page draws as the HUD's last pass, so it needs no call here.
void ap_Game::render2D([[maybe_unused]] mid_Graphics* graphics) {
  if (!m_menuOverlay) m_hud->render(m3g_Graphics3D::getInstance(true));
#if defined(AP_DEBUG_TOOLS)
  renderDebug2D(graphics);
#endif
}

bool ap_GameArrows::walkScenes(ap_GameObjectsWalker* walker) {
  if (walker == nullptr) return true;
  if (m_bow != nullptr && m_bow->getScene() != nullptr && !ap_UtilsM3G::walk(m_bow->getScene(), walker)) return false;
  for (ap_GameArrowMeshPart* mesh : m_meshes) {
    if (mesh == nullptr || mesh->getNode() == nullptr) continue;
    if (!ap_UtilsM3G::walk(mesh->getNode(), walker)) return false;
  }
  return true;
}
