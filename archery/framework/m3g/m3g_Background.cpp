/*
 * Holds the clear settings of a viewport and lets animation change its colour, alpha and crop. A
 * crop set by code and one written by animation live in separate arrays, and flag bits tell which
 * is in force. An animated sample sets those bits; setCrop, and setImage through it, clears them.
 */
#include "m3g/m3g_Background.h"

#include "common/com_Cast.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Image2D.h"

com_ClassInfo* m3g_Background::getClassInfo() {
  return com_ClassInfo::define<m3g_Background, m3g_Object3D>("m3g_Background");
}

com_ClassInfo* m3g_Background::getClass() const { return getClassInfo(); }

m3g_Background::~m3g_Background() { com_clear(&image); }

void m3g_Background::find(int32_t id, m3g_Object3D** out) {
  m3g_Object3D::find(id, out);
  if (*out == nullptr && image != nullptr && image->userId == id) com_store(out, static_cast<m3g_Object3D*>(image));
}

bool m3g_Background::isCompatible(const m3g_AnimationTrack* track) const {
  switch (track->targetProperty) {
    case m3g_ALPHA:
    case m3g_COLOR:
    case m3g_CROP: return true;
    default: return false;
  }
}

void m3g_Background::updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) {
  switch (property) {
    case m3g_COLOR: m3g_setRgb(color, values, componentCount); break;
    case m3g_ALPHA: color[3] = m3g_toFixedSaturated(m3g_clamp01(values[0])); break;
    case m3g_CROP:
      // A crop needs at least x and y. With fewer values nothing is stored and the property is
      // reported as unhandled.
      if (componentCount < 2) {
        *handled = 0;
        return;
      }
      animatedCrop[0] = values[0];
      animatedCrop[1] = values[1];
      flags |= AnimatedCropPosition;
      // Three values count as a position only: the size is taken when both width and height are
      // present, and its bit is left as it was otherwise.
      if (componentCount >= 4) {
        animatedCrop[2] = values[2] > 0.0f ? values[2] : 0.0f;
        animatedCrop[3] = values[3] > 0.0f ? values[3] : 0.0f;
        flags |= AnimatedCropSize;
      }
      break;
    default: m3g_Object3D::updateProperty(property, values, componentCount, handled); break;
  }
}

void m3g_Background::duplicateImpl(m3g_Object3D** out) { com_clear(out); }

void m3g_Background::setImage(m3g_Image2D* newImage) {
  com_store(&image, newImage);
  // Passing null drops the image but leaves the crop and its animation bits unchanged.
  if (newImage != nullptr) setCrop(0, 0, newImage->width, newImage->height);
}

void m3g_Background::setCrop(int32_t x, int32_t y, int32_t width, int32_t height) {
  crop[0] = x;
  crop[1] = y;
  crop[2] = width;
  crop[3] = height;
  // Both bits go together, so an animated size cannot outlive a newly set position.
  flags &= static_cast<uint8_t>(~(AnimatedCropPosition | AnimatedCropSize));
}

void m3g_Background::setImageMode(int32_t modeX, int32_t modeY) {
  flags = static_cast<uint8_t>(modeX == BORDER ? (flags | BorderX) : (flags & ~BorderX));
  flags = static_cast<uint8_t>(modeY == BORDER ? (flags | BorderY) : (flags & ~BorderY));
}
