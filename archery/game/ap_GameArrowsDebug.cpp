// The arrows' debug list. Built only into debug configurations, beside the
// debug tools.
#include "ap_DebugTools.h"
#include "ap_GameArrows.h"
#include "ap_IGame.h"
#include "midp/mid_StringBuffer.h"

namespace {

constexpr int32_t ArrowListMode = 6;

}  // namespace

// Returns an empty list unless both pointers are given and the tools are in mode 6.
std::vector<ap_DebugTextLine> ap_GameArrows::drawDebugList(ap_DebugTools* tools, mid_Graphics* graphics) {
  if (tools == nullptr || graphics == nullptr || tools->getDisplayMode() != ArrowListMode) return {};
  com_Ref<ap_GameArrow> followed;
  m_game->getFollowedArrow(followed.slot());
  ap_DebugTextLines lines(tools, graphics);
  // Runs on across the pools instead of restarting per kind: after three arrows of kind 0, the
  // first arrow of kind 1 is numbered 3.
  int32_t number = 0;
  for (int32_t kind = 0; kind < Kinds; ++kind) {
    if (m_pools[kind] == nullptr) continue;
    visitArrows(m_pools[kind], [&](ap_GameArrow* arrow) {
      mid_StringBuffer* text = lines.next();
      text->append("Arrow")->append(number++)->append(" Type:")->append(kind)->append("; ");
      text->append(arrow == followed.get() ? "LookAt:1" : "LookAt:0")->append("; ");
      arrow->describe(text);
      lines.draw();
      // Answering true would end this pool's walk after its first arrow.
      return false;
    });
  }
  return lines.finish();
}
