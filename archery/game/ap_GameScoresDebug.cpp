// The scores' debug text. Built only into debug configurations, beside the
// debug tools.
#include "ap_DebugTools.h"
#include "ap_GameScores.h"
#include "midp/mid_StringBuffer.h"

namespace {

constexpr int32_t ScoresMode = 7;

}  // namespace

std::vector<ap_DebugTextLine> ap_GameScores::drawDebug(ap_DebugTools* tools, mid_Graphics* graphics) const {
  if (tools == nullptr || graphics == nullptr || tools->getDisplayMode() != ScoresMode) return {};
  ap_DebugTextLines lines(tools, graphics);
  lines.next()->append("numOfSuccessiveHits_ = ")->append(m_successiveHits);
  lines.draw();
  return lines.finish();
}
