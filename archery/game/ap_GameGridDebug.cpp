// The collision grid's debug view: the cells of a layer as nested
// rectangles in the debug lines. Built only into debug configurations,
// beside the debug tools.
#include <algorithm>
#include <cmath>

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

namespace {

constexpr int32_t TraceList = 0;
constexpr int32_t ArrowTraces = 1;

ap_DebugTools* toolsOf(ap_DebugTools* given) {
  if (given != nullptr) return given;
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  ap_DebugHooks* hooks = canvas != nullptr ? canvas->debugTools : nullptr;
  return com_isInstance<ap_DebugTools>(hooks) ? static_cast<ap_DebugTools*>(hooks) : nullptr;
}

}  // namespace

void ap_GameGrid::updateDebug() { drawDebugView(toolsOf(m_debugTools)); }

void ap_GameGrid::beginDebugTrace() {
  ap_DebugTools* tools = toolsOf(m_debugTools);
  m_traceTools = tools != nullptr && tools->getDebugLines() != nullptr ? tools : nullptr;
  if (m_traceTools == nullptr) return;
  if (m_traceTools->getTraceMode() != 0) m_traceTools->getDebugLines()->clear(TraceList);
  m_traceTools->getDebugLines()->clear(GridList);
}

void ap_GameGrid::endDebugTrace() {
  if (m_traceTools == nullptr) return;
  if (m_traceTools->getTraceMode() != 0) m_traceTools->getDebugLines()->updateMesh(TraceList);
  m_traceTools->getDebugLines()->updateMesh(GridList);
  m_traceTools = nullptr;
}

void ap_GameGrid::drawDebugCells(const ap_Rect& rect) {
  if (m_traceTools == nullptr || m_traceTools->getGridMode() != ArrowTrace) return;
  ap_DebugLines* lines = m_traceTools->getDebugLines();
  for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
    for (int32_t x = rect.x; x < rect.x + rect.width; ++x) {
      const ap_RectF cell = m_data->cellToRect(x, y);
      lines->addRect(GridList, {cell.left, cell.top, cell.width, cell.height});
    }
}

// The segment, and at its middle two vertical lines r to each side of it
// in the x/y plane.
void ap_GameGrid::drawDebugSegment(const float start[4], const float end[4], float r) {
  if (m_traceTools == nullptr || m_traceTools->getTraceMode() != ArrowTraces) return;
  ap_DebugLines* lines = m_traceTools->getDebugLines();
  lines->addLine(TraceList, {start[0], start[1], start[2], 1.0f}, {end[0], end[1], end[2], 1.0f});
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len <= 0.0f) return;
  const float sx = -dy / len * r, sy = dx / len * r;
  const float mx = (start[0] + end[0]) * 0.5f, my = (start[1] + end[1]) * 0.5f;
  for (const float side : {1.0f, -1.0f})
    lines->addLine(TraceList, {mx + side * sx, my + side * sy, 1000.0f, 1.0f},
                   {mx + side * sx, my + side * sy, -1000.0f, 1.0f});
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
