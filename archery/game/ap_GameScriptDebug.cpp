// The level script's debug texts. Built only into debug configurations,
// beside the debug tools.
#include "ap_DebugTools.h"
#include "ap_GameScript.h"
#include "midp/mid_StringBuffer.h"

namespace {

// The two values getDisplayMode() can return for which the script draws; with any other value it
// returns no lines.
constexpr int32_t WavesMode = 2;
constexpr int32_t FlagsMode = 3;

}  // namespace

// The cheap tests come first, so the line builder is made only when something will be drawn. In
// each pass next() hands out the buffer, the appends fill it and draw() shows it, so all the text
// must be appended before draw().
std::vector<ap_DebugTextLine> ap_GameScript::drawDebug(ap_DebugTools* tools, mid_Graphics* graphics) const {
  if (tools == nullptr || graphics == nullptr) return {};
  const int32_t mode = tools->getDisplayMode();
  if (mode != WavesMode && mode != FlagsMode) return {};
  ap_DebugTextLines lines(tools, graphics);
  if (mode == WavesMode) {
    lines.next()->append("waves: ")->append(m_progress)->append(" / ")->append(m_progressMax);
    lines.draw();
    for (int32_t i = 0; i < m_groups.size(); ++i) {
      const ap_GameScriptGroup* group = m_groups[i];
      if (!group->isActive()) continue;
      const char16_t* name = group->getData().getName();
      mid_StringBuffer* text = lines.next()->append(name != nullptr ? name : u"");
      // Only a group with infinity data gets the limit and the progress.
      if (group->getData().getInfinity()) {
        text->append("; infinite; maxActive: ")->append(group->getMaxActive())->append("; progress: ");
        // The cast cuts off the fraction: a progress of 0.375 shows as 37%.
        text->append(static_cast<int32_t>(group->getInfiniteProgress() * 100.0f))->append("%");
      }
      lines.draw();
    }
  } else {
    for (int32_t i = 0; i < m_flags.size(); ++i) {
      const char16_t* name = m_flags[i]->getData().getName();
      lines.next()
          ->append(name != nullptr ? name : u"")
          ->append(": ")
          ->append(m_flags[i]->getValue() ? "true" : "false");
      lines.draw();
    }
  }
  return lines.finish();
}
