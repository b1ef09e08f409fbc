/* The runtime host's sample game: a moving pattern drawn with the processor
 * into the surface, beside a quad spinning in OpenGL ES 2. The game owns an
 * EGL context; each frame it draws the quad on the right, then presents the
 * surface with the scissor on the left half, so the surface's tiles land
 * there only. Held arrow keys shift the stripes; a white block follows the
 * pointer and steps 32 pixels with each press of an arrow key, and logs
 * where it is once shown ("sample: marker-at-X-Y-end"); OK plays a short
 * tone through the mixer and logs its channel ("sample: sound-on-N-end")
 * and, once the mixer has played it out, its end ("sample: sound-done-N-end");
 * back (or the TV's end message) ends the game.
 *
 * With [sample] Stills=1 in its ICF the game holds two still pictures for a
 * screenshot each: it keeps showing one frame, logs what it drew
 * ("sample: still-K-shown band-S clock-T": the stripes' shift 0..63 and the
 * clock value that turned the quad) and holds it until still-K.png exists in
 * its folder. The second still is the first frame after the first is
 * released whose stripes and quad are far from the first's, so the two
 * pictures differ however fast the machine runs. */
#include "k7r_game.h"

#define GL_COLOR_BUFFER_BIT 0x4000
#define GL_SCISSOR_TEST 0x0C11
#define GL_DEPTH_TEST 0x0B71
#define GL_FLOAT 0x1406
#define GL_TRIANGLE_STRIP 0x0005
#define GL_VERTEX_SHADER 0x8B31
#define GL_FRAGMENT_SHADER 0x8B30

/* Runtime key codes. */
enum { kKeyLeft = 9, kKeyUp = 10, kKeyRight = 11, kKeyDown = 12, kKeyOk = 78, kKeyBack = 126 };

/* A tenth of a second of a 441 Hz triangle at 22050 Hz, falling away. */
enum { kToneRate = 22050, kToneLength = 2205, kTonePeriod = 50 };
static int16_t tone[kToneLength];

static void makeTone(void) {
  for (int32_t at = 0; at < kToneLength; ++at) {
    const int32_t phase = at % kTonePeriod;
    const int32_t triangle = phase < kTonePeriod / 2 ? phase * 4 - 50 : 150 - phase * 4;
    tone[at] = (int16_t)(triangle * 400 * (kToneLength - at) / kToneLength);
  }
}

enum { kWidth = 1280, kHeight = 720, kHalf = 640 };
/* The band of moving stripes; the rest of the left half stays still. */
enum { kBandTop = 200, kBandBottom = 520 };
/* The block moved by the pointer and the arrow keys' presses. */
enum { kMarkerSize = 24, kMarkerStep = 32, kMarkerStartX = 300, kMarkerStartY = 80 };
enum { kWentDown = 0x2 };

static uint16_t rgb565(int32_t r, int32_t g, int32_t b) {
  return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

static void drawBackground(uint16_t* pixels, int32_t pitch) {
  for (int32_t y = 0; y < kHeight; ++y) {
    uint16_t* row = (uint16_t*)((uint8_t*)pixels + y * pitch);
    for (int32_t x = 0; x < kWidth; ++x) row[x] = rgb565(x >> 2, y >> 2, 96);
  }
}

static int32_t clamp(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : value;
}

/* The background again where the block was, the block where it is. */
static void drawMarker(uint16_t* pixels, int32_t pitch, int32_t oldX, int32_t oldY, int32_t x, int32_t y) {
  for (int32_t row = oldY; row < oldY + kMarkerSize; ++row) {
    uint16_t* line = (uint16_t*)((uint8_t*)pixels + row * pitch);
    for (int32_t column = oldX; column < oldX + kMarkerSize; ++column) {
      line[column] = rgb565(column >> 2, row >> 2, 96);
    }
  }
  for (int32_t row = y; row < y + kMarkerSize; ++row) {
    uint16_t* line = (uint16_t*)((uint8_t*)pixels + row * pitch);
    for (int32_t column = x; column < x + kMarkerSize; ++column) line[column] = 0xFFFF;
  }
}

/* Appends the decimal digits of a value. */
static char* appendNumber(char* out, uint32_t value) {
  char digits[12];
  int32_t count = 0;
  do {
    digits[count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

static char* appendText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

static void logMarker(int32_t x, int32_t y) {
  char line[64];
  char* end = appendText(line, "sample: marker-at-");
  end = appendNumber(end, (uint32_t)x);
  end = appendText(end, "-");
  end = appendNumber(end, (uint32_t)y);
  end = appendText(end, "-end");
  *end = 0;
  writeDebugLine(line);
}

static void logSound(const char* what, int32_t channel) {
  char line[64];
  char* end = appendText(line, what);
  end = appendNumber(end, (uint32_t)channel);
  end = appendText(end, "-end");
  *end = 0;
  writeDebugLine(line);
}

/* The channel the tone plays on, or -1. */
static int32_t playTone(void) {
  const int32_t channel = getFreeSoundChannel();
  if (channel < 0) return -1;
  setSoundChannelProperty(channel, 1, kToneRate);
  if (playSound(channel, tone, kToneLength, 1, 0) != 0) return -1;
  logSound("sample: sound-on-", channel);
  return channel;
}

enum { kStillFirstFrame = 5, kStillCount = 2 };
/* The stripes repeat every 64 pixels and the quad, almost square, nearly
 * every quarter turn: 1047.2 ms of its clock, 5236 in fifths of a
 * millisecond, which stays within about a millisecond over the clock's
 * whole 20-bit range. The second still is shifted between a quarter and
 * three quarters of each from the first. */
enum { kStripePeriod = 64, kQuarterTurnFifths = 5236 };

static int32_t farFromFirstStill(int32_t band, uint32_t clock, int32_t firstBand, uint32_t firstClock) {
  const int32_t shift = (band - firstBand) & (kStripePeriod - 1);
  if (shift < kStripePeriod / 4 || shift > kStripePeriod * 3 / 4) return 0;
  /* The clock's low 20 bits may wrap between the stills: the angle then
   * falls back, and its distance counts either way. */
  const int32_t apart = (int32_t)clock - (int32_t)firstClock;
  const int32_t turn = (apart < 0 ? -apart : apart) * 5 % kQuarterTurnFifths;
  return turn >= kQuarterTurnFifths / 4 && turn <= kQuarterTurnFifths * 3 / 4;
}

static char* appendStill(char* out, int32_t still, const char* suffix) {
  out = appendText(out, "still-");
  out = appendNumber(out, (uint32_t)still);
  out = appendText(out, suffix);
  *out = 0;
  return out;
}

static void logStill(int32_t still, int32_t band, uint32_t clock) {
  char line[96];
  char* end = appendStill(appendText(line, "sample: "), still, "-shown band-");
  end = appendNumber(end, (uint32_t)band);
  end = appendText(end, " clock-");
  end = appendNumber(end, clock);
  *end = 0;
  writeDebugLine(line);
}

/* Stripes 32 pixels wide that travel one pixel every 8 ms, shifted by the
 * arrow keys. */
static void drawBand(uint16_t* pixels, int32_t pitch, int32_t offsetX, int32_t offsetY) {
  const uint16_t light = rgb565(250, 220, 40), dark = rgb565(40, 30, 120);
  for (int32_t y = kBandTop; y < kBandBottom; ++y) {
    uint16_t* row = (uint16_t*)((uint8_t*)pixels + y * pitch);
    const int32_t shifted = y + offsetY;
    for (int32_t x = 0; x < kHalf; ++x) row[x] = (((x + offsetX + (shifted >> 2)) & 63) < 32) ? light : dark;
  }
}

static const char* const kVertexShader =
    "attribute vec2 corner;\n"
    "uniform float angle;\n"
    "void main() {\n"
    "  vec2 turned = vec2(corner.x * cos(angle) - corner.y * sin(angle),\n"
    "                     corner.x * sin(angle) + corner.y * cos(angle));\n"
    "  gl_Position = vec4(0.5 + turned.x * 0.28, turned.y * 0.5, 0.0, 1.0);\n"
    "}\n";
static const char* const kFragmentShader =
    "precision mediump float;\n"
    "void main() { gl_FragColor = vec4(0.9, 0.35, 0.2, 1.0); }\n";

static GLuint compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, 0);
  glCompileShader(shader);
  return shader;
}

int k7rGameEntry(int argument) {
  (void)argument;
  const EGLDisplay display = eglGetDisplay(0);
  EGLint major = 0, minor = 0;
  eglInitialize(display, &major, &minor);
  const EGLint wanted[] = {0x3024, 5, 0x3023, 6, 0x3022, 5, 0x3025, 16, 0x3033, 4, 0x3040, 4, 0x3038};
  EGLConfig config = 0;
  EGLint found = 0;
  eglChooseConfig(display, wanted, &config, 1, &found);
  const EGLint attributes[] = {0x3098, 2, 0x3038};
  const EGLContext context = eglCreateContext(display, config, 0, attributes);
  const EGLSurface window = eglCreateWindowSurface(display, config, getGLNativeDisplay(), 0);
  if (eglMakeCurrent(display, window, window, context) == 0) {
    writeDebugLine("sample: no GL context");
    return 1;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, kVertexShader));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, kFragmentShader));
  glBindAttribLocation(program, 0, "corner");
  glLinkProgram(program);
  const GLint angle = glGetUniformLocation(program, "angle");
  static const GLfloat kCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};

  configureSurface(0x422, 0, 0, 0);
  uint16_t* pixels = (uint16_t*)getSurfacePointer();
  const int32_t pitch = getSurfaceProperty(2);
  drawBackground(pixels, pitch);
  int32_t offsetX = 0, offsetY = 0;
  int32_t markerX = kMarkerStartX, markerY = kMarkerStartY;
  int32_t pointerX = -1, pointerY = -1;
  drawMarker(pixels, pitch, markerX, markerY, markerX, markerY);
  makeTone();
  int32_t stills = 0;
  readSectionConfigInt("sample", "Stills", &stills);
  int32_t stillsDone = stills ? 0 : kStillCount;
  /* The still being held (0 when none), how often it has been presented,
   * its picture, and the first still's picture. */
  int32_t still = 0, stillPresented = 0, stillBand = 0, firstBand = 0;
  uint32_t stillClock = 0, firstClock = 0;
  /* The frame after whose presentation the block's place is logged; -1 when
   * none is due. */
  int32_t markerLogFrame = -1;
  int32_t toneChannel = -1;
  for (int32_t frame = 0; !isQuitRequested() && !(getKeyState(kKeyBack) & 1); ++frame) {
    const uint32_t now = (uint32_t)getTimerMs();
    updateKeyboardState();
    updatePointerState();
    offsetX += (getKeyState(kKeyLeft) & 1) ? 4 : 0;
    offsetX -= (getKeyState(kKeyRight) & 1) ? 4 : 0;
    offsetY += (getKeyState(kKeyUp) & 1) ? 4 : 0;
    offsetY -= (getKeyState(kKeyDown) & 1) ? 4 : 0;
    int32_t x = markerX, y = markerY;
    /* The pointer places the block when it moved since the last frame. */
    const int32_t nowX = getPointerX(), nowY = getPointerY();
    if (pointerX != -1 && (nowX != pointerX || nowY != pointerY)) {
      x = nowX;
      y = nowY;
    }
    pointerX = nowX;
    pointerY = nowY;
    x += (getKeyState(kKeyRight) & kWentDown) ? kMarkerStep : 0;
    x -= (getKeyState(kKeyLeft) & kWentDown) ? kMarkerStep : 0;
    y += (getKeyState(kKeyDown) & kWentDown) ? kMarkerStep : 0;
    y -= (getKeyState(kKeyUp) & kWentDown) ? kMarkerStep : 0;
    if (getKeyState(kKeyOk) & kWentDown) {
      const int32_t channel = playTone();
      if (channel >= 0) toneChannel = channel;
    }
    x = clamp(x, 0, kHalf - kMarkerSize);
    y = clamp(y, 0, kHeight - kMarkerSize);
    /* The stripes travel one pixel every 8 ms; the quad turns with the
     * clock's low 20 bits. */
    int32_t band = offsetX - (int32_t)(now >> 3);
    uint32_t clock = now & 0xFFFFF;
    if (still == 0 && stillsDone < kStillCount &&
        (stillsDone == 0 ? frame >= kStillFirstFrame
                         : farFromFirstStill(band & (kStripePeriod - 1), clock, firstBand, firstClock))) {
      still = stillsDone + 1;
      stillPresented = 0;
      stillBand = band;
      stillClock = clock;
    }
    if (still != 0) {
      band = stillBand;
      clock = stillClock;
    }
    pixels = (uint16_t*)getSurfacePointer();
    drawBand(pixels, pitch, band, offsetY);
    const int32_t moved = x != markerX || y != markerY || frame == 0;
    if (moved) {
      drawMarker(pixels, pitch, markerX, markerY, x, y);
      markerX = x;
      markerY = y;
    }
    /* The band is drawn each frame: the block stays on top of it. */
    if (markerY + kMarkerSize > kBandTop && markerY < kBandBottom) {
      drawMarker(pixels, pitch, markerX, markerY, markerX, markerY);
    }

    /* The surface's presentation leaves its own state behind. */
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.1f, 0.12f, 0.16f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glUniform1f(angle, (GLfloat)clock * 0.0015f);
    glVertexAttribPointer(0, 2, GL_FLOAT, 0, 0, kCorners);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kHalf, kHeight);
    presentSurface();
    /* A picture is logged as shown only once the next frame has been
     * presented too, as the picture test game does: by then the first has
     * reached the window, and a screenshot taken on the line shows it. */
    if (moved) {
      markerLogFrame = frame + 1;
    } else if (frame == markerLogFrame) {
      logMarker(markerX, markerY);
    }
    if (still != 0 && ++stillPresented >= 2) {
      char name[32];
      appendStill(name, still, ".png");
      if (stillPresented == 2) {
        logStill(still, stillBand & (kStripePeriod - 1), stillClock);
      } else if (fileExists(name)) {
        if (still == 1) {
          firstBand = stillBand & (kStripePeriod - 1);
          firstClock = stillClock;
        }
        ++stillsDone;
        still = 0;
      }
    }
    /* The mixer clears the channel's active bit in the block that plays the
     * tone's last sample, which goes out before the output thread can stop. */
    if (toneChannel >= 0 && getSoundChannelProperty(toneChannel, 4) == 0) {
      logSound("sample: sound-done-", toneChannel);
      toneChannel = -1;
    }
    if (frame == 0) writeDebugLine("sample: sample-running");
    yieldToRuntime(1);
  }
  writeDebugLine("sample: bye");
  return 0;
}
