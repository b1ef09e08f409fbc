// Molvane's start for the program runs: one definition for every run.
#include "MolvaneRun.h"

namespace menu_run {

standin::ProgramRun runMolvane(const std::filesystem::path& dir, const std::string& script) {
  standin::ChildOptions options;
  options.dir = dir;
  options.command = {MOLVANE_PATH};
  options.script = script;
  options.timeoutSeconds = 150;
  options.env = {{"KWTV_SCREENSHOT_DIR", dir.string()}, {"KWTV_LOG_LINES", "1"}};
#if defined(__SANITIZE_ADDRESS__)
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
  options.unset = {"KWTV_HEADLESS"};
  return standin::run(options);
}

}  // namespace menu_run
