// Start-up options of the pool program, read once from the command line
// before the frame exists and only read afterwards. The frame hands the
// bots-play mode, the time factor and the pause to its match when it is
// made; the bots-play keys then change the match's copies.
#pragma once

#include <string>

extern bool durnsey_test;
extern bool durnsey_test_dont_quit_after_update;
// Starts true, so the exact collision substep is always used.
extern bool durnsey_wip_collision_exact;
extern std::string durnsey_testcase_name;
extern bool durnsey_bots_test;
extern float durnsey_time_factor;
extern bool durnsey_test_pause;
extern bool durnsey_profiler;
extern bool durnsey_load_async;
extern bool durnsey_pause;

namespace pool {

// Receives "angle-use-warp" = "true" for --angle-use-warp, at once.
using RendererHintFunction = void (*)(const char* name, const char* value);

// Puts every option back to its start value (tests run the parser more
// than once in one process).
void resetStartOptions();

// Logs the argument vector ("arv:" and one "    <arg>" line per argument
// after the program name) and sets the globals. An argument after
// --testcase or --time-factor is read as its value and is examined as an
// option as well. A value option that is the last argument is ignored with
// one log line; nothing past the vector is read.
void parseStartOptions(int argc, char** argv, RendererHintFunction setHint);

}  // namespace pool
