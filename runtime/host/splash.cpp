/*
 * Runs a queue of timed screens and draws the configured picture of the game. addSplash shows a
 * screen at once when it is alone; advanceSplashList later deletes a finished head and shows the
 * next one, and runSplashList repeats that until the last screen has had its time or a quit is
 * asked for. The application splash reads its size, scale and alignment settings when it is shown,
 * picks the picture nearest the surface size, scales it, then aligns it. The list holds raw
 * pointers and deletes them, so a screen must come from new and must not be deleted by its caller.
 */
#include "runtime/host/splash.h"

#include <cstdlib>
#include <cstring>
#include <list>
#include <vector>

#include "runtime/display/pixel_formats.h"
#include "runtime/display/surface.h"
#include "runtime/input/keyboard.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/timers.h"
#include "runtime/media/video.h"
#include "runtime/storage/file_api.h"

namespace k7r {

namespace {

// The list lives for the process; its screens are the list's.
std::list<k7rISplashScreen*>& splashList() {
  static std::list<k7rISplashScreen*> list;
  return list;
}

// Set before the hook yields, so a nested call made during the yield returns at the first test.
bool startupSplashDone = false;

// The timer starts before show, so the time spent drawing counts towards the minimum. While
// showing is set, isFinished answers false, which keeps a nested advanceSplashList from deleting
// the screen whose show is still running.
void showScreen(k7rISplashScreen* screen) {
  screen->showing = true;
  screen->timer.start(getUptimeMs());
  screen->show();
  screen->showing = false;
}

// An absent key and a key set to nothing both come back as an empty string, so callers treat them
// alike.
std::string readOwnString(const char* key) {
  char value[256];
  enterInternalUse();
  const bool present = readConfig(key, value) == 0;
  leaveInternalUse();
  return present ? std::string(value) : std::string();
}

bool readOwnInt(const char* key, int32_t* value) {
  enterInternalUse();
  const bool present = readConfigInt(key, value) == 0;
  leaveInternalUse();
  return present;
}

// The next ";"-separated item from at; at moves past it (npos at the end).
std::string nextItem(const std::string& list, size_t& at) {
  // A trailing separator yields one more, empty item: for "a;" the first call returns a and moves
  // at to 2, the second returns nothing and sets npos. An empty list likewise gives one empty
  // item.
  if (at == std::string::npos) return {};
  const size_t end = list.find(';', at);
  std::string item = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? std::string::npos : end + 1;
  return item;
}

bool equalsNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(*a) != lower(*b)) return false;
  }
  // The loop stops at the end of the shorter string, so this is true only when both ended
  // together: "zoom" does not match "zoomEven".
  return *a == *b;
}

// The whole file, empty when it does not read whole.
std::vector<uint8_t> readWholeFile(const char* path) {
  std::vector<uint8_t> bytes;
  enterInternalUse();
  const FileHandle file = openFile(path, "rb");
  if (file != 0) {
    if (seekFile(file, 0, 2) == 0) {
      const int32_t size = tellFile(file);
      if (size > 0 && seekFile(file, 0, 0) == 0) {
        bytes.resize(static_cast<size_t>(size));
        // A short read empties the buffer, so the caller's one test for empty covers it as well as
        // a file that did not open.
        if (readFileData(bytes.data(), 1, static_cast<uint32_t>(size), file) != size) bytes.clear();
      }
    }
    closeFile(file);
  }
  leaveInternalUse();
  return bytes;
}

// Rows are stepped by the pitch, which can be larger than the width in bytes. A 2-byte pixel takes
// the low 16 bits of the colour; sizes other than 2 and 4 bytes are left untouched.
void fillSurface(uint32_t colour) {
  auto* pixels = static_cast<uint8_t*>(getSurfacePointer());
  if (pixels == nullptr) return;
  const int32_t width = getSurfaceProperty(0);
  const int32_t height = getSurfaceProperty(1);
  const int32_t pitch = getSurfaceProperty(2);
  const int32_t bytes = bytesPerPixel(static_cast<uint32_t>(getSurfaceProperty(3)));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<int64_t>(y) * pitch;
    for (int32_t x = 0; x < width; ++x) {
      if (bytes == 2) {
        const auto value = static_cast<uint16_t>(colour);
        std::memcpy(row + x * 2, &value, 2);
      } else if (bytes == 4) {
        std::memcpy(row + x * 4, &colour, 4);
      }
    }
  }
}

}  // namespace

void SplashTimer::start(uint64_t nowMs) {
  // A second start keeps the first start time, so showing a screen again does not lengthen its
  // stay.
  if (started) return;
  started = true;
  startMs = nowMs;
}

bool SplashTimer::hasElapsed(uint64_t nowMs) const {
  // With a start at 1000 and a minimum of 2000, 3000 is not yet elapsed and 3001 is. The signed
  // difference makes a time before the start negative instead of huge.
  return started && static_cast<int64_t>(nowMs - startMs) > minimumMs;
}

bool k7rISplashScreen::isFinished(uint64_t nowMs) const { return timer.hasElapsed(nowMs) && !showing; }

// Each colour part keeps its low 8 bits, so a setting of 300 becomes 44 and -1 becomes 255.
k7rSplashScreenApp::k7rSplashScreenApp(int64_t minimumMs, std::string fileList, bool withBackground, int32_t r,
                                       int32_t g, int32_t b)
    : k7rISplashScreen(minimumMs),
      files(std::move(fileList)),
      background(withBackground),
      red(r & 0xFF),
      green(g & 0xFF),
      blue(b & 0xFF) {}

void k7rSplashScreenApp::show() {
  if (files.empty()) return;
  const int32_t surfaceWidth = getSurfaceProperty(0);
  const int32_t surfaceHeight = getSurfaceProperty(1);
  int32_t width = 0;
  int32_t height = 0;
  const std::string chosen =
      chooseSplashFile(files, readOwnString("SplashScreenWidth"), readOwnString("SplashScreenHeight"), surfaceWidth,
                       surfaceHeight, &width, &height);
  std::vector<uint8_t> image = readWholeFile(chosen.c_str());
  if (!image.empty()) {
    // A size is 0 when its text is 0 or not a number. A single 0 is reported, and any 0 makes the
    // picture take the whole surface: 640 by 0 on a 1280 by 720 surface becomes 1280 by 720.
    if ((width == 0) != (height == 0)) showRuntimeError("SplashScreenWidth should co-exist with SplashScreenHeight.");
    if (width == 0 || height == 0) {
      width = surfaceWidth;
      height = surfaceHeight;
    }
  }
  enterInternalUse();
  const bool exists = fileExists(chosen.c_str()) != 0;
  leaveInternalUse();
  if (!exists) {
    showRuntimeError("Splashscreen not found: %s.  Is this file included in your assets?", chosen.c_str());
    return;
  }
  // The TV shows pictures through its video player: only when it takes
  // JPEG (kind 3), which this one does not.
  enterInternalUse();
  const bool pictures = isVideoCodecSupported(3) != 0;
  leaveInternalUse();
  if (!pictures) return;
  if (background) {
    fillSurface(rgbToPixel(red, green, blue));
    blitSurfaceToDisplay(nullptr, 0, 0, surfaceWidth, surfaceHeight);
  }
  const std::string scale = readOwnString("SplashScreenScale");
  // Scaling comes before alignment because the offsets are worked out from the final width and
  // height.
  scaleSplashImage(scale.empty() ? nullptr : scale.c_str(), surfaceWidth, surfaceHeight, &width, &height);
  const std::string horizontal = readOwnString("SplashScreenAlignmentHor");
  const std::string vertical = readOwnString("SplashScreenAlignmentVer");
  const int32_t x = alignSplashImage("SplashScreenAlignmentHor", horizontal.empty() ? nullptr : horizontal.c_str(),
                                     "Left", "Center", "Right", surfaceWidth, width);
  const int32_t y = alignSplashImage("SplashScreenAlignmentVer", vertical.empty() ? nullptr : vertical.c_str(), "Top",
                                     "Middle", "Bottom", surfaceHeight, height);
  enterInternalUse();
  playVideoFromMemory(image.data(), static_cast<int32_t>(image.size()), 1, x, y, width, height);
  leaveInternalUse();
}

// The three lists are walked in step, and the file list alone ends the loop, so surplus widths or
// heights are ignored. The width and height are written only when a triple is kept; the caller
// must set them beforehand.
std::string chooseSplashFile(const std::string& files, const std::string& widths, const std::string& heights,
                             int32_t surfaceWidth, int32_t surfaceHeight, int32_t* width, int32_t* height) {
  std::string kept;
  int64_t keptDistance = 0;
  size_t fileAt = 0;
  size_t widthAt = 0;
  size_t heightAt = 0;
  while (fileAt != std::string::npos) {
    const std::string file = nextItem(files, fileAt);
    const std::string widthText = nextItem(widths, widthAt);
    const std::string heightText = nextItem(heights, heightAt);
    if (file.empty() || widthText.empty() || heightText.empty()) {
      showRuntimeError(
          "Mismatch in specified splash screen triple (file, width, height) = (%s, %s, %s).  Check your icf "
          "settings.",
          file.c_str(), widthText.c_str(), heightText.c_str());
      continue;
    }
    const int32_t w = static_cast<int32_t>(std::strtol(widthText.c_str(), nullptr, 10));
    const int32_t h = static_cast<int32_t>(std::strtol(heightText.c_str(), nullptr, 10));
    // The distance adds the differences of both axes. On 1280 by 720, a 1920 by 1080 file scores
    // 640 + 360 = 1000 and a 1024 by 768 file scores 256 + 48 = 304, so the second is kept.
    const int64_t distance =
        std::llabs(static_cast<int64_t>(surfaceWidth) - w) + std::llabs(static_cast<int64_t>(surfaceHeight) - h);
    if (kept.empty() || distance < keptDistance) {
      kept = file;
      keptDistance = distance;
      *width = w;
      *height = h;
    }
  }
  return kept;
}

void scaleSplashImage(const char* scale, int32_t surfaceWidth, int32_t surfaceHeight, int32_t* width, int32_t* height) {
  if (scale == nullptr || equalsNoCase(scale, "none")) return;
  const double w = *width;
  const double h = *height;
  if (equalsNoCase(scale, "zoomStretch")) {
    *width = surfaceWidth;
    *height = surfaceHeight;
    return;
  }
  const bool letterBox = equalsNoCase(scale, "letterBox");
  if (!letterBox && !equalsNoCase(scale, "zoomEven")) {
    showRuntimeError("Wrong value: SplashScreenScale=\"%s\". Defaulting to scale \"%s\"", scale, "none");
    return;
  }
  // An empty image has no size to scale.
  if (w <= 0 || h <= 0) return;
  const double across = surfaceWidth / w;
  const double down = surfaceHeight / h;
  // The smaller factor fits the whole image inside the surface, the larger one covers the surface
  // and lets the image overhang. For 640 by 480 on 1280 by 720 the factors are 2 and 1.5:
  // letterBox gives 960 by 720, zoomEven 1280 by 960.
  const double factor = letterBox ? (across < down ? across : down) : (across > down ? across : down);
  *width = static_cast<int32_t>(w * factor);
  *height = static_cast<int32_t>(h * factor);
}

int32_t alignSplashImage(const char* key, const char* value, const char* first, const char* middle, const char* last,
                         int32_t surfaceSize, int32_t imageSize) {
  if (value != nullptr && equalsNoCase(value, first)) return 0;
  // An image larger than the surface gets a negative offset: 1280 - 1600 = -320.
  if (value != nullptr && equalsNoCase(value, last)) return surfaceSize - imageSize;
  if (value != nullptr && !equalsNoCase(value, middle)) {
    showRuntimeError("Wrong value: %s=\"%s\". Defaulting to aligment \"%s\"", key, value, middle);
  }
  return surfaceSize / 2 - imageSize / 2;
}

void addSplash(k7rISplashScreen* screen) {
  if (screen == nullptr) return;
  std::list<k7rISplashScreen*>& list = splashList();
  list.push_back(screen);
  // Later screens wait with their timers unstarted, so each one's minimum time runs from when it
  // is shown.
  if (list.size() == 1 && !screen->showing) showScreen(screen);
}

void advanceSplashList() {
  std::list<k7rISplashScreen*>& list = splashList();
  // With at least two screens here, there is still a front to show after the pop.
  if (list.size() < 2 || !list.front()->isFinished(getUptimeMs())) return;
  delete list.front();
  list.pop_front();
  if (!list.front()->showing) showScreen(list.front());
}

void runSplashList() {
  std::list<k7rISplashScreen*>& list = splashList();
  for (;;) {
    advanceSplashList();
    yieldToRuntime(10);
    updateKeyboardState();
    // advanceSplashList leaves the last screen in place, so its end is tested here.
    if (list.empty() || (list.size() == 1 && list.front()->isFinished(getUptimeMs())) || isQuitRequested()) break;
  }
  for (k7rISplashScreen* screen : list) delete screen;
  list.clear();
}

int32_t splashScreenCount() { return static_cast<int32_t>(splashList().size()); }

k7rSplashScreenApp* createAppSplash() {
  int32_t red = 0;
  int32_t green = 0;
  int32_t blue = 0;
  bool background = readOwnInt("SplashScreenBkR", &red);
  // The read stands to the left of the || so that it is made even when background is already true;
  // the other way round, a set red would leave green and blue unread.
  background = readOwnInt("SplashScreenBkG", &green) || background;
  background = readOwnInt("SplashScreenBkB", &blue) || background;
  char files[256];
  enterInternalUse();
  const bool withFiles = readConfig("SplashScreenFile", files) == 0;
  leaveInternalUse();
  if (!background && !withFiles) return nullptr;
  int32_t minimum = 2000;
  readOwnInt("SplashScreenMinTime", &minimum);
  return new k7rSplashScreenApp(minimum, withFiles ? files : "", background, red, green, blue);
}

void startupSplashHook() {
  // A call made before there is a surface leaves the flag clear, so a later call can still do the
  // work.
  if (isQuitRequested() || startupSplashDone || getSurfacePointer() == nullptr) return;
  startupSplashDone = true;
  yieldToRuntime(1);
  processSurfaceChanges();
  // The platform's own splash: none on this TV.
}

}  // namespace k7r
