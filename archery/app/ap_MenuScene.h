#pragma once

#include <cstdint>

class ap_MenuItemContainer;
class ap_MenuResources;
class m3g_Graphics3D;
class m3g_World;

// What the menus with a scene of their own share: the scene is loaded by
// the texture store and the items bound to it on showing, both dropped on
// hiding, and the scene drawn over the shared menu scene with the items'
// labels. Game thread only.
namespace ap_MenuScene {

// Replaces `*scene` (counted) with menu resource `resource` and binds
// `items` to it; without a store nothing is loaded.
void load(ap_MenuResources* resources, m3g_World** scene, int32_t resource, ap_MenuItemContainer* items);
// Unbinds the items, gives the scene's textures back and clears `*scene`.
void release(ap_MenuResources* resources, m3g_World** scene, ap_MenuItemContainer* items);
// The scene with an identity transform, then the items' labels (none when
// `items` is null).
void paint(m3g_Graphics3D* g3d, m3g_World* scene, ap_MenuItemContainer* items);

}  // namespace ap_MenuScene
