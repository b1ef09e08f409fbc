/*
 * Draws rectangles, lines and images on a surface through the shared m3g_Graphics3D. Origin, clip
 * and colour are plain state here, and changing them does not touch the renderer. Each drawing
 * call goes through begin3D, which binds the surface and sets the blending, and then checks that
 * the renderer is bound. Fills and images are moved by the origin and cut to the clip before that,
 * so an invisible one costs no binding or flush.
 */
#include "m3g/mid_Graphics.h"

#include <algorithm>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_ImageRenderer.h"
#include "m3g/mid_Image.h"

namespace {

// Only the low four bits choose the blending; a value that matches neither case falls back to
// plain alpha.
int32_t blendingOf(int32_t mode) {
  switch (mode & 0xF) {
    case mid_Graphics::BlendAdd: return m3g_CompositingMode::ALPHA_ADD;
    case mid_Graphics::BlendModulate: return m3g_CompositingMode::MODULATE;
    default: return m3g_CompositingMode::ALPHA;
  }
}

}  // namespace

mid_Graphics::mid_Graphics(m3g_Surface* surface) : m_surface(surface) {
  mid_Image::createWhite(&m_white);
  // The reset reads the surface's size, so m_surface has to be set by then.
  reset();
}

mid_Graphics::~mid_Graphics() { com_clear(&m_white); }

com_ClassInfo* mid_Graphics::getClassInfo() { return com_ClassInfo::define<mid_Graphics, mid_Object>("mid_Graphics"); }

com_ClassInfo* mid_Graphics::getClass() const { return getClassInfo(); }

// Without a surface the clip is 0 by 0 and marked empty, which makes fills and images return
// early.
void mid_Graphics::reset() {
  m_originX = 0;
  m_originY = 0;
  m_clipLeft = 0;
  m_clipTop = 0;
  m_clipRight = m_surface != nullptr ? m_surface->width : 0;
  m_clipBottom = m_surface != nullptr ? m_surface->height : 0;
  m_clipEmpty = m_clipRight <= 0 || m_clipBottom <= 0;
  m_color = 0xFFFFFF;
}

void mid_Graphics::translate(int32_t dx, int32_t dy) {
  m_originX += dx;
  m_originY += dy;
}

// Replaces the clip instead of narrowing it. The result is kept in surface coordinates, so a later
// translate does not move it.
void mid_Graphics::setClip(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t surfaceWidth = m_surface != nullptr ? m_surface->width : 0;
  const int32_t surfaceHeight = m_surface != nullptr ? m_surface->height : 0;
  const int32_t left = std::max(x + m_originX, 0);
  const int32_t top = std::max(y + m_originY, 0);
  if (width <= 0 || height <= 0 || left >= surfaceWidth || top >= surfaceHeight) {
    m_clipLeft = m_clipTop = m_clipRight = m_clipBottom = 0;
    m_clipEmpty = 1;
    return;
  }
  m_clipLeft = left;
  m_clipTop = top;
  // The right edge comes from the unclamped x, so cutting the left side does not shift it: origin
  // 10, x -15 and width 30 give left 0 and right 25.
  m_clipRight = std::min(x + m_originX + width, surfaceWidth);
  m_clipBottom = std::min(y + m_originY + height, surfaceHeight);
  // A rectangle wholly left of or above the surface gets this far: with its left at -50 and width
  // 30, right is -20 against left 0. The flag, not the edges, tells that nothing is visible.
  m_clipEmpty = m_clipRight <= m_clipLeft || m_clipBottom <= m_clipTop;
}

// Intersects with the present clip, so it can only shrink: a clip of 0 to 100 cut by x 80 and
// width 50 at origin 0 leaves 80 to 100. An empty clip stays empty until setClip or reset.
void mid_Graphics::clipRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (m_clipEmpty) return;
  if (width <= 0 || height <= 0) {
    m_clipLeft = m_clipTop = m_clipRight = m_clipBottom = 0;
    m_clipEmpty = 1;
    return;
  }
  const int32_t left = std::max(m_clipLeft, x + m_originX);
  const int32_t top = std::max(m_clipTop, y + m_originY);
  const int32_t right = std::min(m_clipRight, x + m_originX + width);
  const int32_t bottom = std::min(m_clipBottom, y + m_originY + height);
  if (right <= left || bottom <= top) {
    m_clipLeft = m_clipTop = m_clipRight = m_clipBottom = 0;
    m_clipEmpty = 1;
    return;
  }
  m_clipLeft = left;
  m_clipTop = top;
  m_clipRight = right;
  m_clipBottom = bottom;
}

// The mask drops the top byte, so an alpha passed in the value is ignored.
void mid_Graphics::setColor(int32_t rgb) { m_color = rgb & 0xFFFFFF; }

void mid_Graphics::setColor(int32_t red, int32_t green, int32_t blue) {
  if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255)
    com_Exception::raise(com_Exception::IllegalArgumentException);
  m_color = ((red << 16) | (green << 8) | blue) & 0xFFFFFF;
}

void mid_Graphics::setGrayScale(int32_t value) {
  if (value < 0 || value > 255) {
    com_Exception::raise(com_Exception::IllegalArgumentException);
    // Leaves the current colour as it was.
    return;
  }
  setColor(value, value, value);
}

// Returns null when there is no renderer. A returned one may still be unbound, which is why
// callers test isBound before drawing.
m3g_Graphics3D* mid_Graphics::begin3D(int32_t mode) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  if (renderer == nullptr) return nullptr;
  renderer->bindTarget(m_surface);
  const int32_t blending = blendingOf(mode);
  if (renderer->compositing2D != nullptr && renderer->compositing2D->getBlending() != blending) {
    // Drawing already queued was meant for the old blending, so it is flushed before the mode
    // changes. Calls that keep the same blending skip this and can stay in one batch.
    renderer->flush();
    renderer->compositing2D->setBlending(blending);
  }
  return renderer;
}

void mid_Graphics::fillRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode) {
  if (width <= 0 || height <= 0 || m_clipEmpty || m_white == nullptr) return;
  // The sums are made in 64 bits so that a huge rectangle cannot wrap: x 2147483647 with width 10
  // stays right of the clip and is dropped by the test below.
  const int64_t left = std::max<int64_t>(int64_t{x} + m_originX, m_clipLeft);
  const int64_t top = std::max<int64_t>(int64_t{y} + m_originY, m_clipTop);
  const int64_t right = std::min<int64_t>(int64_t{x} + m_originX + width, m_clipRight);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + m_originY + height, m_clipBottom);
  if (right <= left || bottom <= top) return;
  m3g_Graphics3D* renderer = begin3D(mode);
  if (renderer == nullptr || !renderer->isBound()) return;
  const float side = static_cast<float>(m_white->getWidth());
  // The whole white image is stretched over the clipped rectangle, and the colour argument tints
  // it. No source offset is needed, since every part of it looks alike.
  m_white->render(renderer, 0.0f, 0.0f, side, side, static_cast<float>(left), static_cast<float>(top),
                  static_cast<float>(right - left), static_cast<float>(bottom - top), argb(), 0);
}

void mid_Graphics::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  m3g_Graphics3D* renderer = begin3D(BlendAlpha);
  if (renderer == nullptr || !renderer->isBound()) return;
  renderer->drawLine(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2),
                     argb());
}

void mid_Graphics::drawRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  // The last column and row belong to the rectangle: x 5 and width 10 put the right edge at 14.
  const int32_t right = x + width - 1;
  const int32_t bottom = y + height - 1;
  drawLine(x, y, right, y);
  drawLine(x, y, x, bottom);
  drawLine(right, y, right, bottom);
  drawLine(x, bottom, right, bottom);
}

// An anchor needs exactly one horizontal and one vertical bit, so 0 is refused, as is any anchor
// with BASELINE.
bool mid_Graphics::isValidAnchor(int32_t anchor) {
  if ((anchor & BASELINE) != 0) return false;
  const int32_t horizontal = anchor & (LEFT | HCENTER | RIGHT);
  const int32_t vertical = anchor & (TOP | VCENTER | BOTTOM);
  // Clearing the lowest set bit must leave nothing: 4 & 3 is 0 and passes, 6 & 5 is 4 and fails.
  const auto oneBit = [](int32_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; };
  return oneBit(horizontal) && oneBit(vertical);
}

void mid_Graphics::drawImage(mid_Image* image, int32_t x, int32_t y, int32_t anchor, int32_t mode) {
  if (image == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  if (!isValidAnchor(anchor)) {
    com_Exception::raise(com_Exception::IllegalArgumentException);
    return;
  }
  drawImagePart(image, 0, 0, image->getWidth(), image->getHeight(), 0, x, y, anchor, mode);
}

void mid_Graphics::drawRegion(mid_Image* image, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                              int32_t transform, int32_t x, int32_t y, int32_t anchor, int32_t mode) {
  if (image == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  // A region may touch the image's far edges but not cross them, and the 64-bit sums keep a large
  // offset from wrapping past the test. A zero width or height is accepted here and later draws
  // nothing.
  const bool inside = sourceX >= 0 && sourceY >= 0 && width >= 0 && height >= 0 &&
                      int64_t{sourceX} + width <= image->getWidth() && int64_t{sourceY} + height <= image->getHeight();
  if (!inside || !isValidAnchor(anchor)) {
    com_Exception::raise(com_Exception::IllegalArgumentException);
    return;
  }
  drawImagePart(image, sourceX, sourceY, width, height, transform, x, y, anchor, mode);
}

// Expects a checked anchor and a non-null image, as both callers ensure. LEFT and TOP need no
// shift because x and y already name that corner.
void mid_Graphics::drawImagePart(mid_Image* image, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                                 int32_t transform, int32_t x, int32_t y, int32_t anchor, int32_t mode) {
  if (m_clipEmpty) return;
  if ((anchor & RIGHT) != 0) x -= width;
  // Integer division puts the odd pixel on the right: a width of 7 moves x by 3.
  if ((anchor & HCENTER) != 0) x -= width / 2;
  if ((anchor & BOTTOM) != 0) y -= height;
  if ((anchor & VCENTER) != 0) y -= height / 2;
  x += m_originX;
  y += m_originY;
  // Cutting the near side moves the source along with the target. With transform 0, x -4, width 10
  // and a clip starting at 0 become source offset 4, width 6 and x 0.
  if (x < m_clipLeft) {
    const int32_t cut = m_clipLeft - x;
    sourceX += cut;
    width -= cut;
    x = m_clipLeft;
  }
  if (y < m_clipTop) {
    const int32_t cut = m_clipTop - y;
    sourceY += cut;
    height -= cut;
    y = m_clipTop;
  }
  if (sourceX >= image->getWidth() || sourceY >= image->getHeight()) return;
  // The far side needs only a smaller size. An image starting beyond the clip, or cut by more than
  // its width, ends up with a size of zero or less and is dropped by the next test.
  width = std::min(width, m_clipRight - x);
  height = std::min(height, m_clipBottom - y);
  if (width <= 0 || height <= 0) return;
  m3g_Graphics3D* renderer = begin3D(mode);
  if (renderer == nullptr || !renderer->isBound()) return;
  // Source and target sizes are equal, so pixels are not scaled.
  image->render(renderer, static_cast<float>(sourceX), static_cast<float>(sourceY), static_cast<float>(width),
                static_cast<float>(height), static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                static_cast<float>(height), argb(), transform);
}

void mid_Graphics::setStereoEye(int32_t eye) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  if (renderer != nullptr) {
    renderer->bindTarget(m_surface);
    // Queued drawing belongs to the eye selected so far, so it must go out before the switch.
    renderer->flush();
  }
  // Any value other than 1 or 2 selects 0.
  kwtvGL::selectEye(eye == 1 || eye == 2 ? eye : 0);
}

int32_t mid_Graphics::getStereoEye() const { return kwtvGL::getEye(); }

void mid_Graphics::setStereoMode(int32_t on) { kwtvGL::setStereoOn(on != 0 ? 1 : 0); }

int32_t mid_Graphics::getStereoMode() const { return kwtvGL::isStereoOn(); }

int32_t mid_Graphics::isStereoSupported() const { return kwtvGL::isStereoSupported(); }
