#include "ps_Emitter.h"

#include <cmath>

#include "ozm_Error.h"

namespace qv {

EmitterPointImpl::EmitterPointImpl(const float* centerXY, float discRadius) : radius(discRadius) {
  center[0] = centerXY[0];
  center[1] = centerXY[1];
}

float* EmitterPointImpl::getLocation() {
  return nextLocation([this](float* out) {
    float x = 0.0f;
    float y = 0.0f;
    // Rejection keeps the draw uniform over the disc; a radius of 0 gives
    // the centre at once.
    do {
      x = Random_Float(-radius, radius);
      y = Random_Float(-radius, radius);
    } while (x * x + y * y > radius * radius);
    out[0] = center[0] + x;
    out[1] = center[1] + y;
    out[2] = 0.0f;
  });
}

float* EmitterPlaneImpl::getLocation() {
  return nextLocation([this](float* out) {
    float x = width > 0.0f ? Random_Float(-width, width) * 0.5f : 0.0f;
    float y = height > 0.0f ? Random_Float(-height, height) * 0.5f : 0.0f;
    out[0] = center[0] + x;
    out[1] = center[1] + y;
    out[2] = 0.0f;
  });
}

float* EmitterCircleImpl::getLocation() {
  return nextLocation([this](float* out) {
    float angle = angleMin < angleMax ? Random_GaussianApproximation(angleMin, angleMax) : 0.0f;
    float c = std::cos(angle);
    float s = std::sin(angle);
    out[0] = center[0] + Random_Float(innerRadius * c, outerRadius * c);
    out[1] = center[1] + Random_Float(innerRadius * s, outerRadius * s);
    out[2] = 0.0f;
  });
}

EmitterCompositeImpl::~EmitterCompositeImpl() { children.clear(); }

float* EmitterCompositeImpl::getLocation() {
  return nextLocation([this](float* out) {
    if (children.size() == 0) return;
    int32_t index = Random_Int(0, children.size());
    const float* child = children[index]->getLocation();
    out[0] = child[0];
    out[1] = child[1];
    out[2] = 0.0f;
  });
}

void EmitterCompositeImpl::add(boost::intrusive_ptr<EmitterImpl> child) {
  OZM_REQUIRE(children.append(child), KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!children.append(child)");
}

void EmitterCompositeImpl::remove(int32_t index) {
  if (index < 0 || index >= children.size()) return;
  children.erase(index, 1);
}

}  // namespace qv
