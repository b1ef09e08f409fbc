/*
 * A scene node that shows a cropped part of an image, with an optional appearance. The image is
 * never null, so its uses go unchecked, while each use of the appearance is guarded. The crop is
 * set by setCrop, by animation or by a new image, and both picking and spriteCropFactors cut it to
 * the image bounds before placing it. Searches, reference lists and animation handle the node
 * itself first and then pass on to what it holds.
 */
#include "qv_Billboard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/qv_ReferenceWalk.h"
#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_AnimationTrack.h"
#include "qv_Camera.h"
#include "qv_RayIntersection.h"
#include "qv_Scene.h"

namespace qv {

namespace {

const DuplicatorRegistration g_billboardCopy(O3D_Billboard, &copyObject<BillboardImpl>);

// Nearest integer, halves away from zero, within the int32 range
// (-2147483647 .. 2147483647).
int32_t roundedInt(float value) {
  const double rounded = std::round(double(value));
  // Written as a negated comparison so that NaN also ends here and never reaches the integer cast,
  // which would be undefined for it.
  if (!(rounded > -2147483647.0)) return -2147483647;
  if (rounded > 2147483647.0) return 2147483647;
  return int32_t(rounded);
}

int32_t cropSide(float value) {
  // Animated sides are clamped to the range that setCrop enforces by throwing. The bounds also
  // keep std::abs in rayIntersect from overflowing.
  return std::clamp(roundedInt(value), -BillboardImpl::MAX_CROP_DIMENSION, BillboardImpl::MAX_CROP_DIMENSION);
}

struct Point {
  float v[4];
};

float length3(const Point& a, const Point& b) {
  const float dx = a.v[0] - b.v[0];
  const float dy = a.v[1] - b.v[1];
  const float dz = a.v[2] - b.v[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

BillboardImpl::BillboardImpl(bool scaled, const boost::intrusive_ptr<BitmapImpl>& image,
                             const boost::intrusive_ptr<ExteriorImpl>& appearance)
    : m_image(image), m_appearance(appearance), m_scaled(scaled) {
  // Checked before resetCrop, which reads the image's size.
  QV_REQUIRE(m_image, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!image"));
  resetCrop();
}

BillboardImpl::BillboardImpl(const BillboardImpl* source)
    : SceneNodeImpl(source),
      m_image(source->m_image),
      m_appearance(source->m_appearance),
      m_crop{source->m_crop[0], source->m_crop[1], source->m_crop[2], source->m_crop[3]},
      m_scaled(source->m_scaled) {}

BillboardImpl::~BillboardImpl() = default;

void BillboardImpl::resetCrop() {
  m_crop[0] = 0;
  m_crop[1] = 0;
  m_crop[2] = std::min(m_image->getWidth(), MAX_CROP_DIMENSION);
  m_crop[3] = std::min(m_image->getHeight(), MAX_CROP_DIMENSION);
}

void BillboardImpl::setImage(const boost::intrusive_ptr<BitmapImpl>& image) {
  QV_REQUIRE(image, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!image"));
  m_image = image;
  // The old crop was measured in the previous image's pixels, so it is replaced by the full new
  // image, up to the largest allowed side.
  resetCrop();
}

void BillboardImpl::setExterior(const boost::intrusive_ptr<ExteriorImpl>& appearance) {
  m_appearance = appearance;
  SceneImpl::bumpGlobalVersion();
}

void BillboardImpl::setCrop(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t max_dim = MAX_CROP_DIMENSION;
  // Compared as 64-bit magnitudes: the magnitude of INT32_MIN does not fit.
  QV_REQUIRE(std::llabs(int64_t(width)) <= max_dim && std::llabs(int64_t(height)) <= max_dim,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("zunAbs(width) > max_dim || zunAbs(height) > max_dim"));
  // Only a crop that turns empty or stops being empty changes whether the
  // render list holds the sprite.
  const bool wasShown = m_crop[2] != 0 && m_crop[3] != 0;
  const bool wasEmpty = m_crop[2] == 0 && m_crop[3] == 0;
  const bool shown = width != 0 && height != 0;
  if ((wasShown && !shown) || (wasEmpty && shown)) SceneImpl::bumpGlobalVersion();
  m_crop[0] = x;
  m_crop[1] = y;
  m_crop[2] = width;
  m_crop[3] = height;
}

// ---- scene-graph operations ------------------------------------------------------------------

boost::intrusive_ptr<QVBaseImpl> BillboardImpl::find(int32_t userID) {
  boost::intrusive_ptr<QVBaseImpl> found = QVBaseImpl::find(userID);
  if (found) return found;
  if ((found = m_image->find(userID))) return found;
  if (m_appearance && (found = m_appearance->find(userID))) return found;
  return nullptr;
}

int32_t BillboardImpl::getReferences(QVBaseArray* references) {
  int32_t count = QVBaseImpl::getReferences(references);
  ++count;
  appendReferenceTo(references, m_image.get());
  if (m_appearance) {
    ++count;
    appendReferenceTo(references, m_appearance.get());
  }
  return count;
}

int32_t BillboardImpl::findAll(int32_t typeMask, QVBaseArray& found) {
  int32_t added = QVBaseImpl::findAll(typeMask, found);
  // The image counts only if appendUnique added it, so one already in the list is not counted
  // again.
  if (isOfClass(m_image->getO3DType(), typeMask) && appendUnique(found, m_image.get())) ++added;
  added += findAllIn(m_appearance.get(), typeMask, found);
  return added;
}

int32_t BillboardImpl::animateImpl(int32_t worldTime) {
  // The result is the shortest validity of the node and its appearance. A disabled node stops
  // here, and its appearance is not animated through it either.
  if (!isAnimationEnabled()) return QV_VALIDITY_INFINITE;
  int32_t validity = QVBaseImpl::animateImpl(worldTime);
  if (m_appearance && m_appearance->isAnimationEnabled())
    validity = std::min(validity, m_appearance->animateImpl(worldTime));
  return validity;
}

void BillboardImpl::_findAnimationEvents(int32_t from, int32_t to, int32_t unused, AnimationEventArray* events,
                                         int32_t& count) {
  QVBaseImpl::_findAnimationEvents(from, to, unused, events, count);
  if (m_appearance && m_appearance->isAnimationEnabled())
    m_appearance->_findAnimationEvents(from, to, unused, events, count);
}

bool BillboardImpl::isCompatible(AnimationTrackImpl* track) const {
  if (track->getTargetProperty() == IAnimationTrack::CROP) return true;
  return SceneNodeImpl::isCompatible(track);
}

int32_t BillboardImpl::updateProperty(int32_t property, const float* values, int32_t count) {
  if (property != IAnimationTrack::CROP) return SceneNodeImpl::updateProperty(property, values, count);
  m_crop[0] = roundedInt(values[0]);
  m_crop[1] = roundedInt(values[1]);
  // A track with two values moves only the corner; a longer one must supply four and sets the
  // sides as well.
  if (count > 2) {
    m_crop[2] = cropSide(values[2]);
    m_crop[3] = cropSide(values[3]);
  }
  return 1;
}

// ---- picking ------------------------------------------------------------------------------------

bool BillboardImpl::rayIntersect(float& distance, const float* ray, RayIntersectionImpl* intersection,
                                 const MatrixBase*, float x, float y, CameraImpl* camera) {
  // Picks in normalised device coordinates: the sprite's centre and half extents are projected,
  // cut to the visible part of the crop and compared with the viewport point. Only scaled sprites
  // with an appearance can be hit. Equal ray depths are refused below because their difference is
  // a divisor later.
  if (camera == nullptr || !m_appearance || !m_scaled) return false;
  const int32_t cw = std::abs(m_crop[2]);
  const int32_t ch = std::abs(m_crop[3]);
  if (cw == 0 || ch == 0 || ray[6] == ray[7]) return false;

  const int32_t W = m_image->getWidth();
  const int32_t H = m_image->getHeight();
  const int32_t x0 = std::max(m_crop[0], 0);
  // This is the width of the crop that lies on the image. A crop from -10 with width 30 on a 64
  // pixel image gives x0 = 0 and vw = 20.
  const int32_t vw = std::min(m_crop[0] + cw, W) - x0;
  const int32_t y0 = std::max(m_crop[1], 0);
  const int32_t vh = std::min(m_crop[1] + ch, H) - y0;
  if (vw < 0 || vh < 0) return false;

  MatrixBase toCamera;
  if (!getTransformTo(camera, &toCamera)) return false;
  // The node's origin and points half a unit along its x and y axes; their distances in camera
  // space become the sprite's half width and half height.
  Point o{{0.0f, 0.0f, 0.0f, 1.0f}};
  Point a{{0.5f, 0.0f, 0.0f, 1.0f}};
  Point b{{0.0f, 0.5f, 0.0f, 1.0f}};
  for (Point* p : {&o, &a, &b}) {
    toCamera.transform(p->v[0], p->v[1], p->v[2], p->v[3]);
    // The fourth component is divided last, so the other three still see the original divisor.
    for (int32_t i = 0; i < 4; ++i) p->v[i] /= p->v[3];
  }
  const float sx = length3(a, o);
  const float sy = length3(b, o);
  Point p1 = o;
  // The extents are laid along the camera's own axes, so the node's scale counts but its rotation
  // does not turn the rectangle.
  p1.v[0] += sx;
  Point p2 = o;
  p2.v[1] += sy;

  MatrixBase projection;
  camera->getProjection(&projection);
  for (Point* p : {&o, &p1, &p2}) projection.transform(p->v[0], p->v[1], p->v[2], p->v[3]);
  // The depth range is tested before the division, since a centre with w at or below zero would
  // give meaningless coordinates.
  if (o.v[3] <= 0.0f || o.v[2] <= -o.v[3] || o.v[2] > o.v[3]) return false;
  for (Point* p : {&o, &p1, &p2})
    for (int32_t i = 0; i < 4; ++i) p->v[i] /= p->v[3];

  const float hxs = length3(p1, o) / float(m_crop[2]);
  const float hys = length3(p2, o) / float(m_crop[3]);
  // Moves the centre from the whole crop to its visible part. With crop x -10, width 30 and vw 20
  // the bracket is 30 - 20 - 20 = -10, so the centre shifts right by 10 * hxs, which is 5 pixels.
  // The y line has the opposite sign because image rows run downwards.
  const float cx = o.v[0] - (float(m_crop[2]) + 2.0f * float(m_crop[0] - x0) - float(vw)) * hxs;
  const float hx = float(vw) * hxs;
  const float cy = o.v[1] + (float(m_crop[3]) + 2.0f * float(m_crop[1] - y0) - float(vh)) * hys;
  const float hy = float(vh) * hys;

  // Viewport coordinates run from 0 to 1 with y downwards, so (0, 0) becomes (-1, 1).
  const float px = 2.0f * x - 1.0f;
  const float py = 1.0f - 2.0f * y;
  if (px < cx - hx || px > cx + hx || py > cy + hy || py < cy - hy) return false;

  // The ray's depths at parameters 0 and 1 are ray[6] and ray[7]; t is where the sprite's depth
  // lies between them.
  const float t = (o.v[2] - ray[6]) / (ray[7] - ray[6]);
  if (t <= 0.0f || !(t < distance)) return false;
  // Without an intersection object the caller learns only that there is a hit, and distance stays
  // unchanged.
  if (intersection == nullptr) return true;
  distance = t;
  // Maps the hit to image pixels: the left edge gives x0, the right edge x0 + vw. With x0 = 0 and
  // vw = 20 a hit in the middle gives 10, or 0.15625 of a 64 pixel image.
  const float u = std::clamp(float(x0) + float(vw) * (px - (cx - hx)) / (2.0f * hx), 0.0f, float(W));
  const float v = std::clamp(float(y0) + float(vh) * ((cy + hy) - py) / (2.0f * hy), 0.0f, float(H));
  // The initialiser sets unit 0 and leaves the other units at zero.
  float s[RayIntersectionImpl::NUM_TEXTURE_UNITS_FIXED] = {u / float(W)};
  float tc[RayIntersectionImpl::NUM_TEXTURE_UNITS_FIXED] = {v / float(H)};
  intersection->fill(t, s, tc, 0, this, t, nullptr);
  return true;
}

void spriteCropFactors(const BillboardImpl& sprite, int32_t viewportWidth, int32_t viewportHeight, float factors[4]) {
  // Yields a scale and an offset per axis, so that a quad coordinate c from 0 to 1 lands at c *
  // scale + offset relative to the sprite's centre. The signs of the crop sides are dropped.
  const float x = float(sprite.getCropX());
  const float y = float(sprite.getCropY());
  const float w = std::fabs(float(sprite.getCropWidth()));
  const float h = std::fabs(float(sprite.getCropHeight()));
  // An empty crop collapses the quad to a point and avoids the divisions by w and h below.
  if (w == 0.0f || h == 0.0f) {
    factors[0] = factors[1] = factors[2] = factors[3] = 0.0f;
    return;
  }
  const float imageWidth = float(sprite.getImage()->getWidth());
  const float imageHeight = float(sprite.getImage()->getHeight());
  float sx = 1.0f;
  float sy = -1.0f;
  if (!sprite.isScaled()) {
    // Device coordinates span 2 units, so a side is divided by half the viewport: 32 pixels in a
    // 320 pixel viewport give 0.2.
    sx = w / (float(viewportWidth) / 2.0f);
    sy = -h / (float(viewportHeight) / 2.0f);
  }
  const float cx = x + w / 2.0f;
  const float cy = y + h / 2.0f;
  const float x0 = std::max(x, 0.0f);
  const float y0 = std::max(y, 0.0f);
  const float x1 = std::min(imageWidth, x + w);
  const float y1 = std::min(imageHeight, y + h);
  // For crop x -10, width 30 and a 64 pixel image, scaled, the scale is 20 / 30 and the offset (0
  // - 5) / 30, so the visible part runs from about -0.167 to 0.5.
  factors[0] = sx * (x1 - x0) / w;
  factors[1] = sx * (x0 - cx) / w;
  factors[2] = sy * (y1 - y0) / h;
  factors[3] = sy * (y0 - cy) / h;
}

}  // namespace qv
