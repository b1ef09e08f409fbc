#include "ap_TouchScroll.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "ap_EventProcessor.h"
#include "ap_RMS.h"
#include "common/com_ClassInfo.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

com_ClassInfo* ap_TouchScrollListener::getClassInfo() {
  return com_ClassInfo::define<ap_TouchScrollListener, com_Interface>("ap_TouchScrollListener");
}

com_ClassInfo* ap_TouchScroll::getClassInfo() {
  return com_ClassInfo::define<ap_TouchScroll, mid_Object>("ap_TouchScroll");
}
com_ClassInfo* ap_TouchScroll::getClass() const { return getClassInfo(); }

ap_TouchScroll::ap_TouchScroll(ap_TouchScrollListener* listener) : listener(listener) {}

int64_t ap_TouchScroll::eventTime() const { return ap_EventProcessor::getInstance()->lastEventTime(); }

namespace {
// A stop index truncated from a float. A tiny step over a wide range gives
// quotients past the int range, whose conversion would be undefined: they
// are held to its ends (NaN counts as 0).
int32_t stopIndexOf(float quotient) {
  if (!(quotient == quotient)) return 0;
  if (quotient >= 2147483647.0f) return INT32_MAX;
  if (quotient <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(quotient);
}
}  // namespace

int32_t ap_TouchScroll::nearestStop(float at) const { return stopIndexOf((at - min + stepSize * 0.5f) / stepSize); }

void ap_TouchScroll::setRange(float newMin, float newMax, float newMargin, float newStepSize) {
  min = newMin;
  max = newMax;
  margin = newMargin;
  stepSize = newStepSize;
  if (stepSize > 0.0f) lastStopIndex = stopIndexOf((max - min + stepSize * 0.5f) / stepSize);
  setPosition(position);
}

void ap_TouchScroll::setPosition(float p) {
  position = std::fmin(std::fmax(p, min - margin), max + margin);
  prevPos = dragStartPos = dragTarget = lastPos = position;
  velocity = speed = prevSpeed = 0.0f;
  stepping = false;
  stepTarget = stepFrom = 0.0f;
  if (stepSize > 0.0f) stopIndex = nearestStop(position);
}

void ap_TouchScroll::beginDrag(int32_t coord) {
  dragging = true;
  dragStartCoord = coord;
  dragStartPos = dragTarget = lastPos = position;
  velocity = 0.0f;
  stepping = false;
  stepTarget = stepFrom = 0.0f;
  lastTime = eventTime();
  if (listener != nullptr) listener->onScrollStart();
}

void ap_TouchScroll::follow(float seconds) {
  const float k = seconds / (seconds + dragSmoothing);
  position += (dragTarget - position) * k;
  position = std::fmin(std::fmax(position, min - margin), max + margin);
  velocity += ((position - lastPos) / seconds - velocity) * k;
  lastPos = position;
}

void ap_TouchScroll::dragTo(int32_t coord) {
  if (!dragging) return;
  stepping = false;
  stepTarget = stepFrom = 0.0f;
  const int64_t now = eventTime();
  const float seconds = static_cast<float>(now - lastTime) * 0.001f;
  // Samples closer than a millisecond carry no usable speed.
  if (seconds < 0.001f) return;
  lastTime = now;
  dragTarget = dragStartPos - static_cast<float>(dragStartCoord - coord) * unitsPerPixel;
  // The rubber band: growing resistance, at most `margin` beyond an end.
  if (dragTarget < min) {
    dragTarget =
        margin > 0.0f ? static_cast<float>(min - (1.0 - std::exp(-(double(min) - dragTarget) / margin)) * margin) : min;
  } else if (dragTarget > max) {
    dragTarget =
        margin > 0.0f ? static_cast<float>(max + (1.0 - std::exp(-(double(dragTarget) - max) / margin)) * margin) : max;
  }
  follow(seconds);
}

void ap_TouchScroll::endDrag(int32_t coord) {
  dragTo(coord);
  dragging = false;
  if (listener != nullptr) listener->onScrollEnd();
}

void ap_TouchScroll::cancelDrag() {
  dragging = false;
  setPosition(dragStartPos);
}

float ap_TouchScroll::step(bool forward, float speedFactor) {
  if (stepSize <= 0.0f) return position;
  dragging = false;
  velocity = forward ? stepSize * speedFactor : -stepSize * speedFactor;
  const int64_t d = forward ? 1 : -1;
  // In 64 bits: a stop index may be the int range's end.
  int64_t index = stepping && stepForward != forward ? d + nearestStop(position) : stopIndex + d;
  if (index > lastStopIndex) index = lastStopIndex;
  if (index < 0) index = 0;
  stopIndex = static_cast<int32_t>(index);
  stepFrom = position;
  stepTarget = min + static_cast<float>(stopIndex) * stepSize;
  stepping = true;
  stepForward = forward;
  return stepTarget;
}

void ap_TouchScroll::stop() {
  dragging = false;
  velocity = 0.0f;
}

float ap_TouchScroll::approach(float from, float low, float high, float seconds) const {
  if (from > high) return std::fmax(from - ((from - high) * snapGain + snapMinSpeed) * seconds, high);
  if (from < low) return std::fmin(from + ((low - from) * snapGain + snapMinSpeed) * seconds, low);
  return from;
}

bool ap_TouchScroll::snapTarget(float at, float* target) const {
  // A step so small that a float cannot count the position's steps
  // exactly (2^24 or more of them, or an overflowing quotient) cannot be
  // snapped to: the stop computed would be off by whole steps, or
  // infinite.
  if (!(stepSize > 0.0f) || !(std::fabs(at / stepSize) < 16777216.0f)) return false;
  const float base = stepSize * std::trunc(at / stepSize);
  const float diff = at - base;
  *target = base;
  if (diff > stepSize / 2.0f)
    *target = base + stepSize;
  else if (diff < -stepSize / 2.0f)
    *target = base - stepSize;
  return std::fabs(at - *target) > 0.001f;
}

bool ap_TouchScroll::isSettled() const {
  float target = 0.0f;
  return !dragging && !stepping && std::fabs(velocity) <= minSpeed && position >= min && position <= max &&
         !snapTarget(position, &target);
}

void ap_TouchScroll::update(int32_t dtMs) {
  // The canvas never updates a frame shorter than a millisecond; nothing
  // may divide by a zero interval here either.
  if (dtMs <= 0) return;
  const float t = static_cast<float>(dtMs) * 0.001f;
  bool changed = false;
  if (dragging) {
    follow(t);
    changed = true;
  } else if (position < min || position > max) {
    velocity = 0.0f;
    position = approach(position, min, max, t);
    if (listener != nullptr) listener->onScrollChanged();
  } else {
    float h = position;
    bool gliding = false;
    if (std::fabs(velocity) > minSpeed) {
      velocity = std::fmin(std::fmax(velocity, -maxSpeed), maxSpeed);
      h = position + t * velocity;
      if (!stepping) {
        velocity =
            velocity > 0.0f ? std::fmax(velocity - t * friction, 0.0f) : std::fmin(velocity + t * friction, 0.0f);
        gliding = true;
      }
    }
    if (stepping) {
      float c = h;
      const float low = std::fmin(stepFrom, c);
      const float high = std::fmax(stepFrom, c);
      if (stepTarget >= low && stepTarget <= high) {
        // Arrived: the step ends on its target.
        c = stepTarget;
        stepping = false;
        stepTarget = stepFrom = 0.0f;
        velocity = 0.0f;
      }
      if (c < min || c > max) velocity = 0.0f;
      position = c;
      changed = true;
    } else {
      bool snapped = false;
      float target = 0.0f;
      if (snapTarget(h, &target)) {
        const float c = approach(position, target, target, t);
        const float g = (std::fabs(velocity) - minSpeed) / maxSpeed;
        if (g < 0.5f) {
          velocity = 0.0f;
          position = c;
        } else {
          position = g * h + (1.0f - g) * c;
        }
        if (position < min || position > max) velocity = 0.0f;
        changed = true;
        snapped = true;
      }
      if (!snapped && gliding) {
        position = h;
        if (h < min || h > max) velocity = 0.0f;
        changed = true;
      }
    }
  }
  speed = (position - prevPos) / t;
  const float a = (speed - prevSpeed) / t;
  const float next = acceleration + (a - acceleration) * t / (t + accelSmoothing);
  if (std::fabs(next - acceleration) > 0.0001f || std::fabs(acceleration) > 0.0001f) {
    acceleration = next;
    prevSpeed = speed;
    prevPos = position;
    if (listener != nullptr) listener->onScrollChanged();
  } else if (changed && listener != nullptr) {
    listener->onScrollChanged();
  }
  if (!stepping && stepSize > 0.0f) stopIndex = nearestStop(position);
}

void ap_TouchScroll::saveState(mid_DataOutputStream* out) {
  for (float value : {min, max, margin, stepSize, position, lastPos, dragStartPos, dragTarget, velocity, acceleration,
                      prevPos, speed, prevSpeed})
    out->writeFloat(value);
  out->writeInt(stopIndex);
  out->writeFloat(stepTarget);
  out->writeFloat(stepFrom);
  out->writeBoolean(stepping);
  out->writeBoolean(stepForward);
}

namespace {
// A float within [low, high]; a value that is no number is as far out of
// range as a value can be: it reads as `low` and marks the stream.
float readBounded(mid_DataInputStream* in, float low, float high) {
  const float value = ap_UtilsRMS::readFloat(in, low, high);
  if (std::isnan(value)) {
    in->setError();
    return low;
  }
  return value;
}
// The fields the record leaves unclamped still have to be numbers: an
// infinite or NaN speed would stay in the filters for ever.
float readFinite(mid_DataInputStream* in) {
  const float value = in->readFloat();
  if (!std::isfinite(value)) {
    in->setError();
    return 0.0f;
  }
  return value;
}
}  // namespace

void ap_TouchScroll::loadState(mid_DataInputStream* in) {
  const float low = readBounded(in, -999999.0f, 999999.0f);
  const float high = readBounded(in, low, 999999.0f);
  const float edge = readBounded(in, 0.0f, 999999.0f);
  const float stepLength = readBounded(in, -999999.0f, 999999.0f);
  setRange(low, high, edge, stepLength);
  const float e = min - 2.0f * std::fabs(margin);
  const float f = max + 2.0f * std::fabs(margin);
  position = readBounded(in, e, f);
  lastPos = readBounded(in, e, f);
  dragStartPos = readBounded(in, e, f);
  dragTarget = readBounded(in, e, f);
  velocity = readBounded(in, -10000.0f, 10000.0f);
  acceleration = readFinite(in);
  prevPos = readBounded(in, e, f);
  speed = readFinite(in);
  prevSpeed = readFinite(in);
  stopIndex = ap_UtilsRMS::readInt(in, 0, 2147483647);
  // A running step ends on its target: a target the record does not keep
  // near the range would move the loaded scroller anywhere.
  stepTarget = readBounded(in, e, f);
  stepFrom = readBounded(in, e, f);
  stepping = in->readBoolean();
  stepForward = in->readBoolean();
  dragging = false;
}
