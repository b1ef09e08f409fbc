#pragma once

#include <cstdint>
#include <cstring>

#include "kwtv/kwtvGLTable.h"

// What opens a GL context on the screen: EGL on a window in the program,
// a recording stand-in in tests. The graphics layer owns the order of the
// start and the shutdown; the backend only does the context's own work.
class kwtvGLBackend {
 public:
  virtual ~kwtvGLBackend() = default;
  // Creates the surface on the platform's display id and a current
  // OpenGL ES 1 context with swap interval 1, and fills `table` with the
  // context's entry points. False (failure logged) leaves no context.
  virtual bool openContext(int32_t displayId, kwtvGLTable* table) = 0;
  virtual void swapBuffers() = 0;
  // Releases the context and the surface and ends the display connection.
  virtual void closeContext() = 0;
};

// The client-array part of the GL state cache: the vertex, normal and
// colour switches, the texture-coordinate switch of units 0 and 1, and the
// active client unit. Its questions are inline: a renderer asks about every
// array of every buffer it binds, and nearly every answer is "already so".
// The object belongs to the graphics layer (kwtvGL::clientArrays hands it
// out); only its own switches and the table's client-array entries write
// it, so a caller that goes straight to the table never leaves it stale.
class kwtvGLClientArrays {
 public:
  // Cached switch of GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY or
  // GL_TEXTURE_COORD_ARRAY (that of the active client texture unit): only
  // a change reaches GL. Other arrays always reach it.
  void setEnabled(GLenum array, bool on) {
    const int32_t slot = slotOf(array);
    if (slot >= 0 && state[slot] == (on ? 1 : 0)) [[likely]]
      return;
    switchArray(array, on);
  }
  // Cached glClientActiveTexture of unit 0 or 1.
  void setActiveTexture(int32_t unit) {
    if (state[ClientUnitSlot] == unit) return;
    switchActiveTexture(unit);
  }
  // The remembered texture-coordinate array switch of unit 0 or 1: 1 on,
  // 0 off, -1 not known.
  int32_t knownTexCoordArray(int32_t unit) const { return state[TexCoordSlot + unit]; }
  // Whether the switches are known to be what binding arrays without
  // texture coordinates leaves: the vertex array on, the normal array as
  // `normals` says, both units' coordinate arrays off and unit 0 the client
  // unit (the colour switch is not asked). A renderer that finds them so
  // issues the array pointers alone; the switches it would set are already
  // set. One load and compare, as a renderer binds every drawn mesh.
  bool plainArraysSet(bool normals) const { return switchesSet(normals, false); }
  // plainArraysSet with the colour array off too: what drawing a buffer
  // without colours or coordinates in its default colour leaves.
  bool bareArraysSet(bool normals) const { return switchesSet(normals, true); }

 private:
  bool switchesSet(bool normals, bool colourAsked) const {
    uint64_t known;
    static_assert(sizeof state == sizeof known, "the switches are one word");
    std::memcpy(&known, state, sizeof known);
    // Bytes 0, 1, 3, 4 and 5 of the switches, and 2 when the colour is
    // asked, in the word's byte order; the colour is asked off.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint64_t asked = colourAsked ? 0x0000FFFFFFFFFFFFull : 0x0000FFFFFF00FFFFull;
    const uint64_t want = 1u | (normals ? 0x100u : 0u);
#else
    const uint64_t asked = colourAsked ? 0xFFFFFFFFFFFF0000ull : 0xFFFF00FFFFFF0000ull;
    const uint64_t want = (1ull << 56) | (normals ? 1ull << 48 : 0u);
#endif
    return (known & asked) == want;
  }
  static constexpr int32_t TexCoordSlot = 3;
  static constexpr int32_t ClientUnitSlot = 5;
  // Vertex, normal, colour, texture coordinates of unit 0 and 1, client
  // unit; -1 means not known. The last two bytes are never used: they make
  // the switches one word for plainArraysSet.
  int8_t state[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

  int32_t slotOf(GLenum array) const {
    switch (array) {
      case GL_VERTEX_ARRAY: return 0;
      case GL_NORMAL_ARRAY: return 1;
      case GL_COLOR_ARRAY: return 2;
      case GL_TEXTURE_COORD_ARRAY: {
        const int32_t unit = state[ClientUnitSlot];
        return unit >= 0 ? TexCoordSlot + unit : -1;
      }
      default: return -1;
    }
  }
  // Remembers the switch; true when it was already so (the call is
  // dropped). A texture-coordinate switch while the client unit is not
  // known reaches GL and makes both units' switches unknown.
  bool sameAsRemembered(GLenum array, bool on);
  // For a unit other than 0 and 1 the active unit becomes unknown.
  bool sameUnitAsRemembered(GLenum texture);
  void reset();
  // Out of line: the calls that reach GL.
  void switchArray(GLenum array, bool on);
  void switchActiveTexture(int32_t unit);
  friend struct kwtvGLClientCache;
};

// The archery program's graphics layer: the screen at 1280 x 720, the one
// GL table with its state cache, side-by-side stereo viewports and the
// renderer's capability answers. Main thread only; the cache and the stereo
// state are plain globals, one set per context.
class kwtvGL {
 public:
  kwtvGL() = delete;

  static constexpr int32_t ScreenWidth = 1280;
  static constexpr int32_t ScreenHeight = 720;

  // The backend `open` uses; not owned. Null: open sets the resolution and
  // leaves GL to the do-nothing table.
  static void setBackend(kwtvGLBackend* backend);
  // Display id, resolution, context through the backend, the table with
  // its cache wrappers, then the initial state. Failures are logged and
  // the program goes on without a usable display.
  static void open();
  static void close();
  static void swapBuffers();
  static bool isOpen();

  // The table every GL call goes through. The object stays the same for
  // the program's life (installing a table rewrites its entries in place),
  // so a caller may keep the reference.
  static const kwtvGLTable& gl();
  // Installs `raw` as the GL entry points: the cached and the viewport
  // entries are wrapped, the cache is reset. open() does this with the
  // backend's table; tests do it with a recording one.
  static void installTable(const kwtvGLTable& raw);
  // Back to the table whose entries do nothing.
  static void uninstallTable();
  // Every cached value back to "unknown", so the next call of each kind
  // reaches GL.
  static void resetStateCache();
  // Cached texturing switch of texture unit 0 or 1; leaves that unit
  // active.
  static void setTextureUnitEnabled(int32_t unit, int32_t flag);
  // The client-array switches of the context, remembered. The object
  // stays the same for the program's life (installing a table or opening
  // a context resets what it remembers), so a caller may keep the
  // reference.
  static kwtvGLClientArrays& clientArrays();

  static int32_t bindTarget(void* target, int32_t hints);
  static int32_t releaseTarget(void* target);

  // Stereo: eye 0 mono, 1 left half, 2 right half of the screen.
  static void setStereoOn(int32_t on);
  static int32_t isStereoOn();
  static int32_t isStereoSupported();
  static void selectEye(int32_t eye);
  // The stored eye while stereo is on, else 0.
  static int32_t getEye();
  static void stereoSettingChanged(void* display, int32_t previous);

  static int32_t getMaxLights() { return 8; }
  static int32_t getMaxTextureUnits() { return 2; }
  static int32_t joinsTriangleStrips() { return 1; }
  static int32_t getMaxTargetSize() { return 2048; }
  static int32_t getMaxTextureSize() { return 1024; }
  static GLenum getInternalFormat(int32_t imageFormat, bool paletted);
  static GLenum getPixelType(int32_t imageFormat);
  static int32_t getBytesPerPixel(int32_t imageFormat);
  static void* passThrough(void* value) { return value; }

  // The configuration to take from those the display offered, in its
  // order: the first whose red, green, blue and alpha sizes are all
  // exactly 8; -1 when none is.
  static int32_t pickConfig(const int32_t (*rgbaSizes)[4], int32_t count);
};
