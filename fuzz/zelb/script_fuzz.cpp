// The scripted event file is text a tester writes by hand: any bytes must
// parse into events and line errors, never crash, and every event kept must
// be one the dispatcher can deliver.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Script.h"
#include "ScriptTimeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "KWTV_SCREENSHOT_DIR") return std::string("/shots");
    if (name == "HOME") return std::string("/home/tv");
    return std::nullopt;
  };
  zelb::ScriptParseResult parsed = zelb::parseScript(text, env);
  int64_t previous = 0;
  for (const zelb::Event& event : parsed.events) {
    // Delivery order is by time, and no time is negative.
    if (event.timeMs < previous) std::abort();
    previous = event.timeMs;
    if (event.kind == zelb::Event::Kind::Screenshot && event.path.empty()) std::abort();
    if (!zelb::isMilestoneName(event.milestone)) std::abort();
  }
  return 0;
}
