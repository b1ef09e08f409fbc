// The level scene's debug overlay. Built only into debug configurations,
// beside the debug tools.
#include "ap_DebugTools.h"
#include "ap_GameDebugText.h"
#include "ap_GameLevel.h"
#include "midp/mid_StringBuffer.h"

namespace {

constexpr int32_t EffectListMode = 4;
constexpr int32_t BoxListMode = 5;

}  // namespace

std::vector<ap_DebugTextLine> ap_GameLevel::renderDebug(ap_DebugTools* tools, mid_Graphics* graphics) const {
  if (tools == nullptr || graphics == nullptr) return {};
  const int32_t mode = tools->getDisplayMode();
  if (mode != EffectListMode && mode != BoxListMode) return {};
  ap_DebugTextLines lines(tools, graphics);
  if (mode == EffectListMode) {
    for (const Effect& effect : m_effects) {
      // The record names the placeholder even when the level scene lacks it.
      const char16_t* name = effect.data.getPlaceholder();
      lines.next()->append(name != nullptr ? name : u"")->append(effect.visible ? " V:1" : " V:0");
      lines.draw();
    }
  } else {
    for (size_t i = 0; i < m_boxes.size(); ++i) {
      lines.next()
          ->append("bbox_level ")
          ->append(static_cast<int32_t>(i))
          ->append(m_boxes[i].visible ? " V:1" : " V:0");
      lines.draw();
    }
  }
  return lines.finish();
}
