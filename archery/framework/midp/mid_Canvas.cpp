/*
 * Forwards canvas queries and commands to the peer held by the mid_Displayable base. Without a
 * peer the queries give 0 and the commands do nothing, so a canvas can be built and called when no
 * platform exists. Subclasses supply paint() and the input callbacks.
 */
#include "midp/mid_Canvas.h"

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "midp/mid_Peers.h"
#include "midp/mid_Platform.h"
#include "midp/mid_String.h"

namespace {
// Gives null when there is no platform, which the canvas methods accept as having no peer.
mid_CanvasPeer* platformCanvasPeer() {
  mid_Platform* platform = mid_Platform::get();
  return platform != nullptr ? platform->getCanvasPeer() : nullptr;
}
}  // namespace

// The peer is fetched as the base's constructor argument, so the platform must be in place before
// the canvas is made.
mid_Canvas::mid_Canvas() : mid_Displayable(platformCanvasPeer()) {}

mid_Canvas::mid_Canvas(mid_CanvasPeer* peer) : mid_Displayable(peer) {}

com_ClassInfo* mid_Canvas::getClassInfo() { return com_ClassInfo::define<mid_Canvas, mid_Displayable>("mid_Canvas"); }

com_ClassInfo* mid_Canvas::getClass() const { return getClassInfo(); }

int32_t mid_Canvas::getGameAction(int32_t keyCode) { return peer() != nullptr ? peer()->getGameAction(keyCode) : 0; }

int32_t mid_Canvas::getKeyCode(int32_t gameAction) { return peer() != nullptr ? peer()->getKeyCode(gameAction) : 0; }

// Without a peer the output is cleared, so the caller is not left with an earlier name.
void mid_Canvas::getKeyName(mid_String** out, int32_t keyCode) {
  if (peer() != nullptr)
    peer()->getKeyName(out, keyCode);
  else
    com_clear(out);
}

int32_t mid_Canvas::hasPointerEvents() { return peer() != nullptr ? peer()->hasPointerEvents() : 0; }

int32_t mid_Canvas::hasPointerMotionEvents() { return peer() != nullptr ? peer()->hasPointerMotionEvents() : 0; }

int32_t mid_Canvas::hasRepeatEvents() { return peer() != nullptr ? peer()->hasRepeatEvents() : 0; }

int32_t mid_Canvas::isDoubleBuffered() { return peer() != nullptr ? peer()->isDoubleBuffered() : 0; }

// The size is asked for at each call, so a resized canvas is covered in full.
void mid_Canvas::repaint() { repaint(0, 0, getWidth(), getHeight()); }

void mid_Canvas::repaint(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (peer() != nullptr) peer()->repaint(x, y, width, height);
}

void mid_Canvas::serviceRepaints() {
  if (peer() != nullptr) peer()->serviceRepaints();
}

void mid_Canvas::setFullScreenMode(bool on) {
  if (peer() != nullptr) peer()->setFullScreenMode(on);
}
