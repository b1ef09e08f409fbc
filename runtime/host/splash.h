// Splash screens, shown while a game image is read and before its code
// runs. Screens wait in one process-wide list whose head is on show; each
// stays at least its minimum time. The image reader advances the list
// between its read chunks and the run loop runs it to its end before the
// game starts. The one concrete screen is the application splash, described
// by the game's configuration ([k7r] SplashScreen...). Application thread
// only; the list has no lock.
#pragma once

#include <cstdint>
#include <string>

namespace k7r {

// Started once; elapsed when now minus the start is strictly above the
// minimum time.
struct SplashTimer {
  bool started = false;
  uint64_t startMs = 0;
  int64_t minimumMs = 0;

  void start(uint64_t nowMs);
  bool hasElapsed(uint64_t nowMs) const;
};

class k7rISplashScreen {
 public:
  explicit k7rISplashScreen(int64_t minimumMs) { timer.minimumMs = minimumMs; }
  virtual ~k7rISplashScreen() = default;
  virtual void show() = 0;
  // The timer has elapsed and the screen is not inside show.
  virtual bool isFinished(uint64_t nowMs) const;

  SplashTimer timer;
  bool showing = false;
};

class k7rSplashScreenApp : public k7rISplashScreen {
 public:
  k7rSplashScreenApp(int64_t minimumMs, std::string files, bool background, int32_t red, int32_t green, int32_t blue);
  void show() override;

  std::string files;  // SplashScreenFile, ";"-separated
  bool background;
  int32_t red;
  int32_t green;
  int32_t blue;
};

// Appends a screen (the list owns it; null is ignored); the only screen is
// shown at once.
void addSplash(k7rISplashScreen* screen);
// A finished head gives way to the next screen; the last one stays.
void advanceSplashList();
// Shows the list to its end (or a quit) and empties it.
void runSplashList();
int32_t splashScreenCount();
// The application splash of the configuration, or null when it names
// neither a file nor a background.
k7rSplashScreenApp* createAppSplash();
// The end of the runtime's start: the platform's own splash (none here),
// once a process.
void startupSplashHook();

// The file of the lists whose width and height lie closest to the surface
// (the first of equal ones); "" when no triple is whole. A triple with an
// empty item is reported and skipped.
std::string chooseSplashFile(const std::string& files, const std::string& widths, const std::string& heights,
                             int32_t surfaceWidth, int32_t surfaceHeight, int32_t* width, int32_t* height);
// The image size for the surface by SplashScreenScale ("none" when null);
// an unknown value is reported and keeps the size.
void scaleSplashImage(const char* scale, int32_t surfaceWidth, int32_t surfaceHeight, int32_t* width, int32_t* height);
// The image's place on one axis by its alignment setting (first, middle or
// last word; null is the middle); an unknown value is reported and centres.
int32_t alignSplashImage(const char* key, const char* value, const char* first, const char* middle, const char* last,
                         int32_t surfaceSize, int32_t imageSize);

}  // namespace k7r
