/*
 * Holds the program's start-up options as globals and fills them from the command line. Parsing
 * only changes the options it finds, so a second run in the same process keeps earlier values
 * unless resetStartOptions comes first.
 */
#include "pool_Options.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "ozm_Log.h"

bool durnsey_test = false;
bool durnsey_test_dont_quit_after_update = false;
bool durnsey_wip_collision_exact = true;
std::string durnsey_testcase_name;
bool durnsey_bots_test = false;
float durnsey_time_factor = 1.0f;
bool durnsey_test_pause = false;
bool durnsey_profiler = false;
bool durnsey_load_async = true;
bool durnsey_pause = false;

namespace pool {

// Repeats the initial values of the definitions above; a changed default or a new option has to be
// entered in both places.
void resetStartOptions() {
  durnsey_test = false;
  durnsey_test_dont_quit_after_update = false;
  durnsey_wip_collision_exact = true;
  durnsey_testcase_name.clear();
  durnsey_bots_test = false;
  durnsey_time_factor = 1.0f;
  durnsey_test_pause = false;
  durnsey_profiler = false;
  durnsey_load_async = true;
  durnsey_pause = false;
}

void parseStartOptions(int argc, char** argv, RendererHintFunction setHint) {
  ozm_log_internal(1, "arv:\n");
  for (int i = 1; i < argc; ++i) ozm_log_internal(1, "    <%s>\n", argv[i]);

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    const bool hasValue = i + 1 < argc && argv[i + 1] != nullptr;
    if (std::strcmp(arg, "--test") == 0) durnsey_test = true;
    if (std::strcmp(arg, "--test-dont-quit-after-update") == 0) durnsey_test_dont_quit_after_update = true;
    if (std::strcmp(arg, "--wip-collision-exact") == 0) durnsey_wip_collision_exact = true;
    // The index is not moved past the value, so "--testcase --bots-play" sets the name to
    // "--bots-play" and also turns on the bots mode.
    if (std::strcmp(arg, "--testcase") == 0) {
      if (hasValue)
        durnsey_testcase_name = argv[i + 1];
      else
        ozm_log_internal(1, "option %s has no value: ignored\n", arg);
    }
    if (std::strcmp(arg, "--bots-play") == 0) durnsey_bots_test = true;
    // Text that is not a number reads as 0, which makes simulated time stand still. The clamp
    // comes before the cast because a double beyond the float range, such as 1e300, has no defined
    // conversion.
    if (std::strcmp(arg, "--time-factor") == 0) {
      if (hasValue)
        durnsey_time_factor =
            static_cast<float>(std::clamp(std::strtod(argv[i + 1], nullptr), -double(FLT_MAX), double(FLT_MAX)));
      else
        ozm_log_internal(1, "option %s has no value: ignored\n", arg);
    }
    if (std::strcmp(arg, "--test-pause") == 0) durnsey_test_pause = true;
    // Passed on during parsing and not stored, so resetStartOptions cannot take it back.
    if (std::strcmp(arg, "--angle-use-warp") == 0 && setHint != nullptr) setHint("angle-use-warp", "true");
    if (std::strcmp(arg, "--profiler") == 0) durnsey_profiler = true;
    if (std::strcmp(arg, "--no-async-load") == 0) durnsey_load_async = false;
  }
}

}  // namespace pool
