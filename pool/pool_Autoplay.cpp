/*
 * Counts idle time up to a limit and reports a start or stop once, by flipping autoplay_running in
 * the same call.
 */
#include "pool_Autoplay.h"

namespace pool {

void Autoplay::configure(bool enabled, float idleLimit) {
  autoplay_enabled = enabled;
  autoplay_idle_limit = idleLimit;
  autoplay_idle_time = 0.0f;
  autoplay_running = false;
}

Autoplay::Change Autoplay::update(float frameTime, bool inMainMenu) {
  if (!autoplay_enabled) return Change::None;
  if (autoplay_idle_time >= autoplay_idle_limit) {
    // Idle time outside the main menu counts too, so the demo may start on the first update back
    // there.
    if (autoplay_running || !inMainMenu) return Change::None;
    autoplay_running = true;
    return Change::Start;
  }
  autoplay_idle_time += frameTime;
  if (!autoplay_running) return Change::None;
  autoplay_running = false;
  return Change::Stop;
}

}  // namespace pool
