/*
 * Holds an object's placement as separate parts and composes them into a matrix only when asked.
 * The setters store their part, drop localKept if that part feeds the product of rotation, scale
 * and general matrix, and then call invalidateTransform; a translation change leaves the product
 * alone. Reading a float composite rebuilds the product through keepLocalPart if it was dropped,
 * then adds the translation. Animated values take the same path through updateProperty, which
 * refuses those with too few components.
 */
#include "m3g/m3g_Transformable.h"

#include "common/com_ClassInfo.h"
#include "m3g/m3g_AnimationTrack.h"
#include "math/Matrix4.h"
#include "math/fx_Math.h"

com_ClassInfo* m3g_Transformable::getClassInfo() {
  return com_ClassInfo::define<m3g_Transformable, m3g_Object3D>("m3g_Transformable");
}

com_ClassInfo* m3g_Transformable::getClass() const { return getClassInfo(); }

uint64_t m3g_Transformable::lastGlobalStamp = 0;

// The kept part, the stamps and spreadsInvalidation are not copied but take their in-class
// defaults. The copy's first composite is therefore made from its own fields, and a class that
// overrides invalidateTransform has to set the flag in its copy constructor too.
m3g_Transformable::m3g_Transformable(const m3g_Transformable& source)
    : m3g_Object3D(source),
      generalTransform(source.generalTransform),
      orientation(source.orientation),
      globalInvalid(1) {
  for (int i = 0; i < 3; ++i) {
    scaleFactors[i] = source.scaleFactors[i];
    translation[i] = source.translation[i];
  }
}

bool m3g_Transformable::isCompatible(const m3g_AnimationTrack* track) const {
  switch (track->targetProperty) {
    case m3g_ORIENTATION:
    case m3g_SCALE:
    case m3g_TRANSLATION: return true;
    default: return m3g_Object3D::isCompatible(track);
  }
}

void m3g_Transformable::updateProperty(int32_t property, const float* values, int32_t componentCount,
                                       uint8_t* handled) {
  switch (property) {
    case m3g_SCALE:
      if (componentCount == 1) {
        scaleFactors[0] = scaleFactors[1] = scaleFactors[2] = values[0];
      } else if (componentCount >= 3) {
        scaleFactors[0] = values[0];
        scaleFactors[1] = values[1];
        scaleFactors[2] = values[2];
      } else {
        // Two components name no scale.
        *handled = 0;
        // Leaving here skips the invalidation below: a refused value has changed nothing, so both
        // caches still hold.
        return;
      }
      break;
    case m3g_TRANSLATION:
      if (componentCount < 3) {
        *handled = 0;
        return;
      }
      translation[0] = values[0];
      translation[1] = values[1];
      translation[2] = values[2];
      break;
    case m3g_ORIENTATION:
      if (componentCount < 4) {
        *handled = 0;
        return;
      }
      orientation.set(values[0], values[1], values[2], values[3]);
      orientation.normalize();
      break;
    default: m3g_Object3D::updateProperty(property, values, componentCount, handled); return;
  }
  // The translation is applied outside the kept part, so an object whose position alone is
  // animated keeps it. The false converts to 0, which is LocalNotKept.
  if (property != m3g_TRANSLATION) localKept = false;
  invalidateTransform();
}

void m3g_Transformable::invalidateTransform() { globalInvalid = 1; }

void m3g_Transformable::translate(float dx, float dy, float dz) {
  translation[0] += dx;
  translation[1] += dy;
  translation[2] += dz;
  invalidateTransform();
}

void m3g_Transformable::getTranslation(float* x, float* y, float* z) const {
  *x = translation[0];
  *y = translation[1];
  *z = translation[2];
}

void m3g_Transformable::getTranslation(float out[3]) const { getTranslation(&out[0], &out[1], &out[2]); }

void m3g_Transformable::setScale(float sx, float sy, float sz) {
  scaleFactors[0] = sx;
  scaleFactors[1] = sy;
  scaleFactors[2] = sz;
  localKept = false;
  invalidateTransform();
}

void m3g_Transformable::scale(float sx, float sy, float sz) {
  scaleFactors[0] *= sx;
  scaleFactors[1] *= sy;
  scaleFactors[2] *= sz;
  localKept = false;
  invalidateTransform();
}

void m3g_Transformable::getScale(float out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = scaleFactors[i];
}

void m3g_Transformable::setOrientation(float degrees, float ax, float ay, float az) {
  // A zero axis only makes sense with no rotation at all.
  if (ax == 0.0f && ay == 0.0f && az == 0.0f)
    orientation.setIdentity();
  else
    orientation.setAngleAxis(degrees, ax, ay, az);
  localKept = false;
  invalidateTransform();
}

void m3g_Transformable::setOrientationQuat(const Quaternion& q) {
  orientation = q;
  orientation.normalize();
  localKept = false;
  invalidateTransform();
}

void m3g_Transformable::getOrientation(float out[4]) const {
  orientation.getAngleAxis(&out[0], &out[1], &out[2], &out[3]);
}

// Makes q x orientation, so the new turn comes after the present one. The work is done in a copy
// because mul changes the object it is called on and q is const.
void m3g_Transformable::preRotateQuat(const Quaternion& q) {
  Quaternion r = q;
  r.mul(orientation);
  orientation = r;
  localKept = false;
  invalidateTransform();
}

// Makes orientation x q: the new turn is applied before the present one, about the object's own
// axes.
void m3g_Transformable::postRotateQuat(const Quaternion& q) {
  orientation.mul(q);
  localKept = false;
  invalidateTransform();
}

void m3g_Transformable::setTransform(const m3g_Transform& transform) {
  generalTransform = transform;
  localKept = false;
  invalidateTransform();
}

void m3g_Transformable::setTransform(const float values[16]) {
  generalTransform.set(values);
  localKept = false;
  invalidateTransform();
}

// Gives the general matrix alone, without translation, orientation or scale; getCompositeTransform
// gives the whole.
void m3g_Transformable::getTransform(m3g_Transform* out) const { *out = generalTransform; }

void m3g_Transformable::getTransform(float out[16]) const {
  for (int i = 0; i < 16; ++i) out[i] = generalTransform.m[i];
}

void m3g_Transformable::keepLocalPart() const {
  // The kept part is made by the same steps in the same order as a
  // composite made whole, so the result is the same to the bit.
  localPart = generalTransform;
  if (scaleFactors[0] != 1.0f || scaleFactors[1] != 1.0f || scaleFactors[2] != 1.0f)
    localPart.preScale(scaleFactors[0], scaleFactors[1], scaleFactors[2]);
  // The test is exact: (0, 0, 0, -1) is the same rotation as the identity but still goes through
  // the multiplication.
  if (orientation.x != 0.0f || orientation.y != 0.0f || orientation.z != 0.0f || orientation.w != 1.0f)
    localPart.preRotateQuat(orientation.x, orientation.y, orientation.z, orientation.w);
  localAffine = localPart.isAffine();
  // Not LocalKeptInGlobal, since globalTransform may still hold an older turn, and
  // composeMoveIntoGlobal would then renew its translation column only.
  localKept = LocalKept;
}

void m3g_Transformable::composeWholeIntoGlobal() {
  getCompositeTransform(&globalTransform);
  turnStamp = nextGlobalStamp();
  // Compared as bits so that -0 fails. The short way writes 0 + t over the column, which is right
  // only if the kept column is +0: with 5 kept and a translation of 2 the composite holds 7, not
  // 2.
  const bool columnZero = std::bit_cast<uint32_t>(localPart.m[3]) == 0 &&
                          std::bit_cast<uint32_t>(localPart.m[7]) == 0 && std::bit_cast<uint32_t>(localPart.m[11]) == 0;
  // Has to follow getCompositeTransform, which may run keepLocalPart and so renew localPart,
  // localAffine and localKept.
  localKept = localAffine && columnZero ? LocalKeptInGlobal : LocalKept;
}

void m3g_Transformable::getCompositeTransform(float out[16]) const {
  m3g_Transform c;
  getCompositeTransform(&c);
  for (int i = 0; i < 16; ++i) out[i] = c.m[i];
}

// Starts from the general matrix each time and neither reads nor fills the kept part. Each factor
// is converted to 16.16 before it is multiplied in (a scale of 1.5 becomes 98304), so the last
// bits can differ from a converted float composite.
void m3g_Transformable::getCompositeMatrix4(Matrix4* out) const {
  generalTransform.toMatrix4(out);
  if (scaleFactors[0] != 1.0f || scaleFactors[1] != 1.0f || scaleFactors[2] != 1.0f)
    out->preScale(fx_fromFloat(scaleFactors[0]), fx_fromFloat(scaleFactors[1]), fx_fromFloat(scaleFactors[2]));
  if (orientation.x != 0.0f || orientation.y != 0.0f || orientation.z != 0.0f || orientation.w != 1.0f)
    out->preRotateQuaternion(fx_fromFloat(orientation.x), fx_fromFloat(orientation.y), fx_fromFloat(orientation.z),
                             fx_fromFloat(orientation.w));
  if (translation[0] != 0.0f || translation[1] != 0.0f || translation[2] != 0.0f)
    out->preTranslate(fx_fromFloat(translation[0]), fx_fromFloat(translation[1]), fx_fromFloat(translation[2]));
}
