// The first screen of the soccer game: an animated scene played while the
// menus and the game load behind it. Its clock starts once the scene is
// loaded and shown and advances by the real frame time, but by at most
// 33 ms a frame, so long frames while assets load slow the animation down
// instead of skipping parts of it. When to leave it is the frame's choice.
#pragma once

#include <cstdint>

#include "menu_Screen.h"
#include "qv_ViewportCleaner.h"

namespace menu {

class Splash : public Screen {
 public:
  static constexpr const char* scenePath = "./data/menu/splash.qv";
  static constexpr uint64_t maxStepMs = 33;

  Splash(TimeController& timeController, TextDrawer& textDrawer) : Screen(timeController, textDrawer) {}

  // Loads the scene (dropping any before) and makes its clear colour
  // opaque and 8 bits a channel.
  void newGame();
  void update() override;
  int32_t getWorldAnimationTime() override;

  // Each channel to the nearest of 256 steps, alpha then forced opaque.
  static void quantiseClearColour(qv::ViewportCleanerImpl& cleaner);

  uint64_t startMs = 0;
  bool started = false;
  bool running = false;
  uint64_t lastMs = 0;
  uint64_t elapsedMs = 0;
};

}  // namespace menu
