#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class m3g_Graphics3D;
class mid_Image;
struct m3g_Surface;

// The 2D drawing context of the screen: rectangles, lines, images and image
// regions under an origin, a clip rectangle, a colour, an alpha and a blend
// mode. It has no rasteriser of its own: every primitive becomes a quad or
// a line of the renderer's 2D batch. It also selects the stereo eye that
// the following drawing goes to.
//
// The clip is kept in surface pixels, right and bottom exclusive. Lines
// ignore the origin and the clip (callers rely on drawing across them).
class mid_Graphics : public mid_Object {
 public:
  // Anchors.
  enum : int32_t { HCENTER = 1, VCENTER = 2, LEFT = 4, RIGHT = 8, TOP = 16, BOTTOM = 32, BASELINE = 64 };
  // Blend modes of the drawing calls (their low 4 bits); anything else
  // blends by alpha.
  enum : int32_t { BlendAdd = 1, BlendAlpha = 2, BlendModulate = 3 };

  // Not owned: the surface outlives the graphics.
  explicit mid_Graphics(m3g_Surface* surface);
  ~mid_Graphics() override;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Origin (0, 0), clip the whole surface, colour white.
  void reset();
  void translate(int32_t dx, int32_t dy);
  int32_t getTranslateX() const { return m_originX; }
  int32_t getTranslateY() const { return m_originY; }
  void setClip(int32_t x, int32_t y, int32_t width, int32_t height);
  void clipRect(int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t getClipX() const { return m_clipLeft - m_originX; }
  int32_t getClipY() const { return m_clipTop - m_originY; }
  int32_t getClipWidth() const { return m_clipRight - m_clipLeft; }
  int32_t getClipHeight() const { return m_clipBottom - m_clipTop; }
  bool isClipEmpty() const { return m_clipEmpty != 0; }

  void setColor(int32_t rgb);
  // Components outside 0 to 255 raise IllegalArgumentException; the colour
  // is set from them all the same.
  void setColor(int32_t red, int32_t green, int32_t blue);
  void setGrayScale(int32_t value);
  int32_t getColor() const { return m_color; }
  int32_t getRed() const { return (m_color >> 16) & 0xFF; }
  int32_t getGreen() const { return (m_color >> 8) & 0xFF; }
  int32_t getBlue() const { return m_color & 0xFF; }
  int32_t getGrayScale() const { return (getRed() + getGreen() + getBlue()) / 3; }
  void setAlpha(int32_t alpha) { m_alpha = alpha & 0xFF; }
  int32_t getAlpha() const { return m_alpha; }
  static int32_t getDisplayColor(int32_t rgb) { return rgb & 0x1F3F1F; }

  void fillRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode);
  void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void drawRect(int32_t x, int32_t y, int32_t width, int32_t height);
  void drawImage(mid_Image* image, int32_t x, int32_t y, int32_t anchor, int32_t mode);
  void drawRegion(mid_Image* image, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height, int32_t transform,
                  int32_t x, int32_t y, int32_t anchor, int32_t mode);

  // The renderer bound to this surface, its 2D blending set for `mode`
  // (what is queued is drawn first when that changes).
  m3g_Graphics3D* begin3D(int32_t mode);
  m3g_Surface* getSurface() const { return m_surface; }

  // Eye 1 or 2 for the following drawing, anything else both (mono).
  void setStereoEye(int32_t eye);
  int32_t getStereoEye() const;
  void setStereoMode(int32_t on);
  int32_t getStereoMode() const;
  int32_t isStereoSupported() const;
  void stereoSettingChanged() {}

  static bool isValidAnchor(int32_t anchor);

 private:
  // Drawing colour: alpha in the top byte.
  int32_t argb() const { return static_cast<int32_t>((static_cast<uint32_t>(m_alpha) << 24) | m_color); }
  void drawImagePart(mid_Image* image, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                     int32_t transform, int32_t x, int32_t y, int32_t anchor, int32_t mode);

  int32_t m_originX = 0;
  int32_t m_originY = 0;
  int32_t m_clipLeft = 0;
  int32_t m_clipTop = 0;
  int32_t m_clipRight = 0;
  int32_t m_clipBottom = 0;
  uint8_t m_clipEmpty = 0;
  int32_t m_color = 0xFFFFFF;
  int32_t m_alpha = 255;
  // Counted.
  mid_Image* m_white = nullptr;
  m3g_Surface* m_surface;
};
