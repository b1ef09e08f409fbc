// The collision grid's debug view: the cells of a layer as nested
// rectangles in the debug lines. Built only into debug configurations,
// beside the debug tools.
#include <algorithm>

#include "ap_APGameCanvas.h"
#include "ap_DebugLines.h"
#include "ap_DebugTools.h"
#include "ap_GameGrid.h"
#include "common/com_Cast.h"

namespace {

// The grid modes of the debug tools, and the list the grid draws into.
enum GridMode : int32_t { Off = 0, Objects = 1, ArrowTrace = 2, Animations = 3, Statics = 4 };
constexpr int32_t GridList = 3;
// More objects in a cell than this still show as this many rectangles.
constexpr int32_t MostRects = 6;

}  // namespace

void ap_GameGrid::updateDebug() {
  ap_DebugTools* tools = m_debugTools;
  if (tools == nullptr) {
    ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
    ap_DebugHooks* hooks = canvas != nullptr ? canvas->debugTools : nullptr;
    if (com_isInstance<ap_DebugTools>(hooks)) tools = static_cast<ap_DebugTools*>(hooks);
  }
  drawDebugView(tools);
}

void ap_GameGrid::drawDebugView(ap_DebugTools* tools) {
  if (tools == nullptr || tools->getDebugLines() == nullptr) return;
  switch (tools->getGridMode()) {
    case Animations: drawDebugLayer(tools, ap_GameGridData::Animations); break;
    case Statics: drawDebugLayer(tools, ap_GameGridData::Statics); break;
    case Objects: {
      // The moving objects as they stand now: entered for the drawing only.
      const ap_Rect whole{0, 0, ap_GameGridData::Size, ap_GameGridData::Size};
      m_data->placeAt(0, whole, 2);
      m_data->placeAt(0, whole, 1);
      drawDebugLayer(tools, ap_GameGridData::Objects);
      m_data->clearScratch(whole);
      break;
    }
    default: break;
  }
}

void ap_GameGrid::drawDebugLayer(ap_DebugTools* tools, int32_t layer) {
  ap_DebugLines* lines = tools != nullptr ? tools->getDebugLines() : nullptr;
  if (lines == nullptr) return;
  lines->clear(GridList);
  for (int32_t x = 0; x < ap_GameGridData::Size; ++x) {
    for (int32_t y = 0; y < ap_GameGridData::Size; ++y) {
      const int32_t n = std::min(m_data->cell(x, y, layer).size(), MostRects);
      const ap_RectF cell = m_data->cellToRect(x, y);
      for (int32_t k = 0; k < n; ++k) {
        const float dx = static_cast<float>(k) * cell.width / 12.0f;
        const float dy = static_cast<float>(k) * cell.height / 12.0f;
        lines->addRect(GridList, {cell.left + dx, cell.top + dy, cell.width - 2.0f * dx, cell.height - 2.0f * dy});
      }
    }
  }
  lines->updateMesh(GridList);
}
