/*
 * Obtains a game-canvas peer from the platform and forwards painting, flushing and key queries to
 * it. The peer is fetched during construction and handed to the mid_Canvas constructor; later
 * calls reach it through peer(). With no peer, drawing calls do nothing and queries give 0 or
 * null.
 */
#include "midp/mid_GameCanvas.h"

#include "common/com_ClassInfo.h"
#include "midp/mid_Peers.h"
#include "midp/mid_Platform.h"

namespace {
// A free function because it runs while the base constructor's argument is evaluated, before the
// object's own members may be used.
mid_CanvasPeer* platformGameCanvasPeer(bool suppressKeyEvents) {
  mid_Platform* platform = mid_Platform::get();
  return platform != nullptr ? platform->getGameCanvasPeer(suppressKeyEvents) : nullptr;
}
}  // namespace

mid_GameCanvas::mid_GameCanvas(bool suppressKeyEvents) : mid_Canvas(platformGameCanvasPeer(suppressKeyEvents)) {}

com_ClassInfo* mid_GameCanvas::getClassInfo() {
  return com_ClassInfo::define<mid_GameCanvas, mid_Canvas>("mid_GameCanvas");
}

com_ClassInfo* mid_GameCanvas::getClass() const { return getClassInfo(); }

void mid_GameCanvas::paint(mid_Graphics* graphics) {
  if (peer() != nullptr) peer()->paint(graphics);
}

void mid_GameCanvas::flushGraphics() {
  if (peer() != nullptr) peer()->flushGraphics();
}

void mid_GameCanvas::flushGraphics(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (peer() != nullptr) peer()->flushGraphics(x, y, width, height);
}

int32_t mid_GameCanvas::getKeyStates() { return peer() != nullptr ? peer()->getKeyStates() : 0; }

// Callers must test for null before drawing, as there are no graphics without a peer.
mid_Graphics* mid_GameCanvas::getGraphics() { return peer() != nullptr ? peer()->getGraphics() : nullptr; }
