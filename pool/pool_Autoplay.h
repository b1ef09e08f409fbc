// The demo match: when the main menu has seen no key and no pointer move for
// the configured time, the computer plays a match on its own; the next key
// or pointer move ends it at the following update.
#pragma once

namespace pool {

class Autoplay {
 public:
  enum class Change { None, Start, Stop };

  // From the configuration: off, or after how many idle seconds.
  void configure(bool enabled, float idleLimit);
  // Any key or pointer move.
  void onInput() { autoplay_idle_time = 0.0f; }
  // Once per update, before the match's own work: counts the idle time and
  // says whether the demo starts or stops now (autoplay_running already
  // follows).
  Change update(float frameTime, bool inMainMenu);

  bool autoplay_enabled = false;
  float autoplay_idle_limit = 0.0f;
  float autoplay_idle_time = 0.0f;
  // The computer plays both sides; keys and the pointer do nothing else
  // than end it.
  bool autoplay_running = false;
};

}  // namespace pool
