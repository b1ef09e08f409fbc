// The developer overlay: thin coloured lines and dimmed quads drawn straight
// through GL on top of the frame, the TV safe-area frame, plots of values
// and of timed series, vector bars and orientation axes, and the drawer
// through which Bullet shows its world.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <LinearMath/btIDebugDraw.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "DebugSeries.h"

class btCollisionWorld;

class IDebugDraw {
 public:
  virtual ~IDebugDraw() = default;
  // Once, with a current GL context, before the first draw.
  virtual void init() = 0;
  // Forgets the lines and quads and resets the lines' matrices.
  virtual void clear() = 0;
  virtual void setProjection(const glm::mat4& m) = 0;
  virtual void setView(const glm::mat4& m) = 0;
  virtual void setModel(const glm::mat4& m) = 0;
  virtual void addLine(const glm::vec3& a, const glm::vec3& b, const glm::vec4& colour) = 0;
  // Packed colour: red in the lowest byte, alpha in the highest.
  virtual void addLine(const glm::vec3& a, const glm::vec3& b, uint32_t colour) = 0;
  // A dim translucent backdrop over the whole viewport.
  virtual void addQuadFullViewport() = 0;
  virtual void draw() = 0;
};

std::unique_ptr<IDebugDraw> createDebugDraw();

namespace debug_draw {

glm::vec4 unpackColour(uint32_t colour);

// The frame of the TV's safe area (95 % wide, 92.5 % high, lifted a little)
// with its diagonals, in magenta.
class SafeArea {
 public:
  virtual ~SafeArea() = default;
  virtual void draw(IDebugDraw& d);
};

// The line from m·a to m·b (points as positions) in opaque red.
void addLine(IDebugDraw& d, const glm::mat4& m, const glm::vec3& a, const glm::vec3& b);
// The twelve edges of the box from `corner` to `corner + size`, through addLine.
void drawBox(IDebugDraw& d, const glm::mat4& m, const glm::vec3& corner, const glm::vec3& size);

// A plot of the last `capacity` values over a dimmed backdrop, with the
// lines y = -1, 0 and 1 for scale.
class PlotUniform {
 public:
  explicit PlotUniform(int32_t capacity = 100) : capacity(capacity) {}
  virtual ~PlotUniform() = default;
  // The oldest values go while more than `capacity` are held.
  void push(float sample);
  virtual void draw(IDebugDraw& d);

  int32_t capacity;
  std::deque<float> samples;
};

// A sensor vector as three bars from y = 0: x red, y green, z blue.
class GyroDrawer {
 public:
  explicit GyroDrawer(IDebugDraw& drawer) : drawer(drawer) {}
  virtual ~GyroDrawer() = default;
  virtual void draw(const glm::vec3& v);
  IDebugDraw& drawer;
};

// An orientation as its turned unit axes: x red, y green, z blue.
class Axes3DDrawer {
 public:
  explicit Axes3DDrawer(IDebugDraw& drawer) : drawer(drawer) {}
  virtual ~Axes3DDrawer() = default;
  virtual void draw(const glm::quat& q);
  IDebugDraw& drawer;
};

// A series across its window, x from -1 (window start) to 1 (end), in
// green between blue leads to both edges. Adds lines only: the caller sets
// the matrices and draws.
void plotGraph(IDebugDraw& d, const Meterings& series);
// A red bar from y = 0 to each metering's value, placed as plotGraph does.
void plotHistogram(IDebugDraw& d, const Meterings& series);
// A whole plot panel: the dimmed backdrop, the series' graph and the
// markers' bars, drawn through a projection twice as wide as high.
void plotSeries(IDebugDraw& d, const Meterings& series, const Meterings& markers);

// The game's world as Bullet sees it: its debug lines (sent through the
// world's debug drawer into `d`) seen through the camera's projection and
// view, Bullet lengths (scene lengths times `physicsScale`) scaled back to
// the scene's; then drawn.
void drawPhysicsWorld(IDebugDraw& d, btCollisionWorld& world, const glm::mat4& projection, const glm::mat4& view,
                      float physicsScale);

}  // namespace debug_draw

// Bullet's debug lines into the overlay's drawer, opaque, in Bullet's own
// lengths (the view that draws them scales them back). Contact points,
// warnings and texts show nothing.
class BulletDebugDrawer : public btIDebugDraw {
 public:
  // The drawer is not owned: the frame keeps it for as long as this.
  BulletDebugDrawer(IDebugDraw& drawer, float scale) : drawer(drawer), scale(scale) {}

  void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override;
  void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
  void reportErrorWarning(const char*) override {}
  void draw3dText(const btVector3&, const char*) override {}
  void setDebugMode(int mode) override { debugMode = mode; }
  int getDebugMode() const override { return debugMode; }

  IDebugDraw& drawer;
  // Physics lengths are scene lengths times this.
  float scale;
  int debugMode = 0;
};
