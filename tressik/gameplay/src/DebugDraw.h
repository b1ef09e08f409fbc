// The developer overlay: thin coloured lines and dimmed quads drawn straight
// through GL on top of the frame, and the TV safe-area frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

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

}  // namespace debug_draw
