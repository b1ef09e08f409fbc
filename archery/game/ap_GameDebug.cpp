// The game root's debug draws. Built only into debug configurations,
// beside the debug tools.
#include "ap_APGameCanvas.h"
#include "ap_DebugLines.h"
#include "ap_DebugTools.h"
#include "ap_Game.h"
#include "ap_GameObjects.h"
#include "common/com_Cast.h"
#include "m3g/m3g_Transform.h"

ap_DebugTools* ap_Game::findDebugTools() const {
  if (m_debugTools != nullptr) return m_debugTools;
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  ap_DebugHooks* hooks = canvas != nullptr ? canvas->debugTools : nullptr;
  return com_isInstance<ap_DebugTools>(hooks) ? static_cast<ap_DebugTools*>(hooks) : nullptr;
}

// Over everything of the level view, the depth test off: what the grid,
// the prediction and the objects put into the debug lines.
void ap_Game::renderDebug3D(m3g_Graphics3D* g3d) {
  ap_DebugTools* tools = findDebugTools();
  if (tools == nullptr || g3d == nullptr || tools->getDebugLines() == nullptr) return;
  tools->getDebugLines()->render(g3d);
}

// The objects' lists, with the auto-aim list chosen from where the player
// looks.
void ap_Game::renderDebug2D(mid_Graphics* graphics) {
  ap_DebugTools* tools = findDebugTools();
  if (tools == nullptr || graphics == nullptr) return;
  m3g_Transform view;
  getPlayerWorldTransform(&view);
  m_objects->drawDebugLists(tools, graphics, view);
}
