// The scripted event file: plain text, one timed event per line (format in
// zelb/README.md).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Event.h"

namespace zelb {

struct ScriptParseResult {
  // By offset, lines of the same offset in file order: for the events of
  // one milestone that is their delivery order.
  std::vector<Event> events;
  // "line N: what is wrong"; a bad line is left out, the others stay.
  std::vector<std::string> errors;
};

// Looks an environment variable up; empty optional when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// `env` expands ${NAME} in screenshot paths and supplies
// KWTV_SCREENSHOT_DIR, against which relative screenshot paths resolve.
ScriptParseResult parseScript(std::string_view text, const EnvLookup& env);

// Environment lookup through getenv.
std::optional<std::string> processEnv(std::string_view name);

}  // namespace zelb
