/*
 * Plays the splash scene on a clock of its own, kept in `elapsedMs`, which `getWorldAnimationTime`
 * hands to the base class for animation. `newGame` loads the scene, and `update` moves the clock
 * before calling the base so that the frame is drawn at the new time.
 */
#include "menu_Splash.h"

#include <algorithm>

#include "qv_Storage.h"

namespace menu {

namespace {
uint32_t toByte(float value) {
  if (!(value > 0.0f)) return 0;  // NaN counts as nothing
  if (value >= 1.0f) return 255;
  // Adding 0.5 before truncation rounds to nearest: 0.5 gives 128.
  return uint32_t(0.5f + value * 255.0f);
}
}  // namespace

void Splash::quantiseClearColour(qv::ViewportCleanerImpl& cleaner) {
  const float* color = cleaner.getColor();
  const uint32_t red = toByte(color[0]);
  const uint32_t green = toByte(color[1]);
  const uint32_t blue = toByte(color[2]);
  cleaner.setColor(0xFF000000u | red << 16 | green << 8 | blue);
}

void Splash::newGame() {
  scene.reset();
  scene = qv::StorageImpl::instance()->getScene(scenePath);
  if (scene != nullptr && scene->getBackground() != nullptr) quantiseClearColour(*scene->getBackground());
  startMs = timeController.now();
}

void Splash::update() {
  if (started && !running) {
    running = true;
    elapsedMs = 0;
    startMs = timeController.now();
    lastMs = startMs;
  }
  if (started && running) {
    const uint64_t now = timeController.now();
    // After a 16 ms frame and a 200 ms frame the clock reads 16 + 33 = 49.
    elapsedMs += std::min<uint64_t>(now - lastMs, maxStepMs);
    lastMs = now;
  }
  Screen::update();
  // The clock starts on the update after the one that first finds the
  // scene loaded and shown.
  if (isLoaded() && scene != nullptr && shown && !started) {
    started = true;
    running = false;
  }
}

int32_t Splash::getWorldAnimationTime() { return started && running ? int32_t(uint32_t(elapsedMs)) : 0; }

}  // namespace menu
