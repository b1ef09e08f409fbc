/* The picture test image: for each frame of picture_pattern.h it sets the
 * surface's pixel type and rotation, fills the surface with the pattern,
 * presents it twice and waits until the test's screenshot of it exists. With
 * [picture] GameContext=1 it first makes an EGL context and window surface
 * of its own, so the tiles are drawn in the game's context. */
#include "../../display/picture_pattern.h"
#include "game_text.h"
#include "k7r_game.h"

static void say(const char* what, int32_t value) {
  char line[128];
  char* end = appendText(line, "picture: ");
  end = appendText(end, what);
  end = appendText(end, " ");
  appendNumber(end, value);
  writeDebugLine(line);
}

/* A pixel of the surface's type is the OR of its three channels' values,
 * packed by the runtime (fixed bits come with each). */
static uint32_t channels[3][256];

static void packChannels(void) {
  for (int32_t v = 0; v < 256; ++v) {
    channels[0][v] = rgbToPixel(v, 0, 0);
    channels[1][v] = rgbToPixel(0, v, 0);
    channels[2][v] = rgbToPixel(0, 0, v);
  }
}

static void fill(int32_t frame) {
  uint8_t* row = (uint8_t*)getSurfacePointer();
  const int32_t width = getSurfaceProperty(0);
  const int32_t height = getSurfaceProperty(1);
  const int32_t pitch = getSurfaceProperty(2);
  const int32_t bytes = (getSurfaceProperty(3) >> 4) & 7;
  for (int32_t y = 0; y < height; ++y, row += pitch) {
    uint8_t* at = row;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t rgb[3];
      picturePatternColour(x, y, frame, rgb);
      uint32_t value = channels[0][rgb[0]] | channels[1][rgb[1]] | channels[2][rgb[2]];
      for (int32_t b = 0; b < bytes; ++b, value >>= 8) *at++ = (uint8_t)value;
    }
  }
}

static void takeGl(void) {
  const int32_t version = getGLProperty(0) >> 8;
  const EGLDisplay display = eglGetDisplay(0);
  EGLint major = 0, minor = 0;
  say("eglInitialize", eglInitialize(display, &major, &minor));
  const EGLint wanted[] = {0x3024, 5, 0x3023, 6, 0x3022, 5, 0x3025, 16, 0x3033, 4, 0x3040, version == 2 ? 4 : 1,
                           0x3038};
  EGLConfig config = 0;
  EGLint found = 0;
  eglChooseConfig(display, wanted, &config, 1, &found);
  const EGLint attributes[] = {0x3098, version, 0x3038};
  const EGLContext context = eglCreateContext(display, config, 0, attributes);
  const EGLSurface window = eglCreateWindowSurface(display, config, getGLNativeDisplay(), 0);
  say("game context current", eglMakeCurrent(display, window, window, context));
  /* The game's own frame under the tiles: none of it may show. */
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(0x4000);
}

static void waitForScreenshot(int32_t frame) {
  char name[32];
  appendText(appendNumber(appendText(name, "shot-"), frame), ".png");
  for (int32_t i = 0; i < 6000 && !fileExists(name) && !isQuitRequested(); ++i) yieldToRuntime(20);
}

int k7rGameEntry(int argument) {
  (void)argument;
  int32_t gameContext = 0;
  readSectionConfigInt("picture", "GameContext", &gameContext);
  if (gameContext) takeGl();
  for (int32_t frame = 0; frame < PICTURE_FRAME_COUNT; ++frame) {
    if (configureSurface(kPictureFrames[frame][0], 0, 0, kPictureFrames[frame][1]) != 0) {
      say("configure failed", frame);
      continue;
    }
    packChannels();
    fill(frame);
    presentSurface();
    presentSurface();
    char line[32];
    appendNumber(appendText(line, "picture-shown-"), frame);
    writeDebugLine(line);
    waitForScreenshot(frame);
  }
  say("done", PICTURE_FRAME_COUNT);
  return 0;
}
