/*
 * Keeps texture counts balanced for menus with their own scene: load gives back a scene still held
 * before it fetches the new one, and release accepts a scene that is already null.
 */
#include "ap_MenuScene.h"

#include "ap_MenuBase.h"
#include "ap_MenuItems.h"
#include "ap_MenuResources.h"
#include "common/com_Cast.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"

void ap_MenuScene::load(ap_MenuResources* resources, m3g_World** scene, int32_t resource, ap_MenuItemContainer* items) {
  if (resources == nullptr) return;
  if (*scene != nullptr) {
    resources->unloadM3G(*scene);
    com_clear(scene);
  }
  resources->loadM3G(scene, resource);
  ap_MenuBase::initItems(items, *scene);
}

void ap_MenuScene::release(ap_MenuResources* resources, m3g_World** scene, ap_MenuItemContainer* items) {
  if (items != nullptr) items->clear();
  if (*scene != nullptr && resources != nullptr) resources->unloadM3G(*scene);
  com_clear(scene);
}

void ap_MenuScene::paint(m3g_Graphics3D* g3d, m3g_World* scene, ap_MenuItemContainer* items) {
  if (scene == nullptr || g3d == nullptr) return;
  m3g_Transform identity;
  // As a node, the scene is drawn with the current camera and M3G clears nothing first.
  g3d->render(scene, &identity);
  if (items != nullptr) items->drawLabels(g3d, &identity);
}
