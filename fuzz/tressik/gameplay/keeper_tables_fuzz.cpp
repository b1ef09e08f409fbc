// The keeper's four data files in one input, split at NUL bytes: defended
// squares, deflect windows, clip names, clip lines. Whatever the bytes,
// every entry that loads has a name and parsed numbers, the save choice
// answers a loaded name or none, and the clips' clocks stay in their clips.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "AnimationTake.h"
#include "Keeper.h"
#include "KeeperController.h"

namespace {

std::vector<std::string> parts(const std::string& bytes) {
  std::vector<std::string> out(1);
  for (char c : bytes) {
    if (c == '\0' && out.size() < 4)
      out.emplace_back();
    else
      out.back() += c;
  }
  out.resize(4);
  return out;
}

bool hasBlank(const std::string& s) { return s.find_first_of(" \t") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> p = parts(std::string(reinterpret_cast<const char*>(data), size));
  std::istringstream squares(p[0]), windows(p[1]), names(p[2]), clips(p[3]);
  KeeperActionSelectorData tables;
  loadKeeperActionSelectorData(squares, tables, "squares");
  loadKeeperActionSelectorDataTimeSegments(windows, tables, "windows");
  AnimationTake take;
  loadKeeperTake(names, clips, take, "clips");

  for (const auto& element : tables.defendedSquares)
    if (element.first.empty() || hasBlank(element.first) || element.second.empty()) std::abort();
  for (const auto& window : tables.timeSegments)
    if (window.first.empty() || !std::isfinite(window.second.start) || !std::isfinite(window.second.length))
      std::abort();
  if (take.names.size() != take.clips.size()) std::abort();
  for (const std::string& name : take.names)
    if (name.empty()) std::abort();

  // A few arrivals over the goal, moving left, still and right.
  for (float side : {-300.0f, -120.0f, 0.0f, 200.0f})
    for (float up : {0.0f, 100.0f, 200.0f})
      for (float time : {0.05f, 0.35f, 0.8f, 0.999f}) {
        KeeperCatchAnimationSelector::Result r;
        r.side = side;
        r.up = up;
        r.time = time;
        r.approachSpeed = 1000.0f;
        r.sideVelocity = side;
        const AnimationClipName chosen = tables.selectAction(r);
        if (chosen.empty()) continue;
        if (chosen.group != (side > 0 ? "right" : "left")) std::abort();
        bool known = false;
        for (const auto& element : tables.defendedSquares) known = known || element.first == chosen.clip;
        if (!known) std::abort();
      }

  for (const AnimationClipParams& clip : take.clips) {
    AnimationClipTime clock(clip);
    for (int32_t dt : {0, 16, 333, 100000, INT32_MAX}) {
      const bool ended = clock.advance(dt);
      const int64_t length = std::llabs(int64_t(clip.length));
      if (!ended && std::llabs(int64_t(clock.time)) >= length) std::abort();
    }
  }
  return 0;
}
