// The game root's debug draws. Built only into debug configurations,
// beside the debug tools.
#include "ap_APGameCanvas.h"
#include "ap_DebugLines.h"
#include "ap_DebugTools.h"
#include "ap_Game.h"
#include "ap_GameArrows.h"
#include "ap_GameLevel.h"
#include "ap_GameObjects.h"
#include "ap_GameScores.h"
#include "ap_GameScript.h"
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

// The overlays of the tools' display modes, each drawing only in its own
// modes: the objects' lists (the auto-aim list chosen from where the player
// looks), the script's, the level's, the arrows' and the scores'. Parts
// made for tests in place of the level or the arrows have no overlay.
std::vector<ap_DebugTextLine> ap_Game::renderDebug2D(mid_Graphics* graphics) {
  ap_DebugTools* tools = findDebugTools();
  if (tools == nullptr || graphics == nullptr) return {};
  m3g_Transform view;
  getPlayerWorldTransform(&view);
  m_objects->drawDebugLists(tools, graphics, view);
  std::vector<ap_DebugTextLine> drawn = m_script->drawDebug(tools, graphics);
  const auto add = [&drawn](std::vector<ap_DebugTextLine> lines) {
    drawn.insert(drawn.end(), lines.begin(), lines.end());
  };
  if (com_isInstance<ap_GameLevel>(m_levelScene))
    add(static_cast<ap_GameLevel*>(m_levelScene)->renderDebug(tools, graphics));
  if (com_isInstance<ap_GameArrows>(m_arrows))
    add(static_cast<ap_GameArrows*>(m_arrows)->drawDebugList(tools, graphics));
  add(m_scores->drawDebug(tools, graphics));
  return drawn;
}
