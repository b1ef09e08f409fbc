#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class com_RefArray;
class m3g_Appearance;
class m3g_Graphics3D;
class m3g_Image2D;
class mid_InputStream;
class mid_String;

// An image made of texture tiles whose sizes suit the GL texture rules,
// read from the game's image containers (".ctx"). It lives beside the
// scene graph because its tiles are appearances on textures and the
// renderer draws glyphs through it, while its own drawing goes through the
// renderer.
class mid_Image : public mid_Object {
 public:
  // No tile is longer than this.
  static constexpr int32_t MaxTile = 1024;
  // Containers claiming a larger picture are refused.
  static constexpr int32_t MaxSide = 65535;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  mid_Image() = default;
  ~mid_Image() override;

  // Reads a container: either -1, width, height, part count N and N image
  // records (the tiles row by row), or one image record alone, whose own
  // width and height are the image's. A container whose size is unusable
  // or whose part count is not the number of tiles its size needs raises
  // IOException and delivers null; a record that cannot be read gives a
  // tile with an empty image.
  static void createImage(mid_InputStream* stream, mid_Image** out);
  // A container from the data folder; a missing file raises IOException
  // and delivers null.
  static void createImageByName(const mid_String* name, mid_Image** out);
  // The 16 x 16 opaque white image that rectangles are filled with.
  static void createWhite(mid_Image** out);
  // The length of the next tile when `remaining` pixels are left: 4 for 4
  // or fewer, else the smallest power of two from 8 that covers them, at
  // most MaxTile.
  static int32_t tileSize(int32_t remaining);
  // How many tiles cover `length` pixels.
  static int32_t tileCount(int32_t length);
  // The tile of an image: an appearance with a texture on it (linear
  // filters, clamped), drawn with the renderer's 2D compositing mode.
  static void makeTile(m3g_Image2D* image, m3g_Appearance** out);

  int32_t getWidth() const { return width; }
  int32_t getHeight() const { return height; }
  // The tile's appearance (not counted), or null.
  m3g_Appearance* getTile(int32_t index) const;
  // Draws the source rectangle (image pixels) into the destination
  // rectangle (target pixels) tile by tile through the renderer's 2D
  // batch. Flag bit 0 flips the picture vertically, bit 1 mirrors it.
  void render(m3g_Graphics3D* renderer, float sx, float sy, float sw, float sh, float dx, float dy, float dw, float dh,
              int32_t color, int32_t flags);
  // For glyphs: the tile holding the whole region (x, y, width, height in
  // image pixels), which then become fractions of that tile's texture;
  // null, and the values unchanged, when the region crosses a tile border
  // or a size is below 0.1.
  m3g_Appearance* findTile(float* x, float* y, float* w, float* h) const;

  // Counted: the tiles' appearances, row by row.
  com_RefArray* tiles = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t columns = 0;
};
