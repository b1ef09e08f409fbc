// A small immediate-mode drawer of coloured lines and translucent quads for
// debugging overlays, straight on GLES2 (not through the engine renderer).
// The frame makes one and compiles its program on the first window pass;
// the program adds nothing to it, so a developer's overlay starts from here.
//
// Threads: the frame loop thread only, with the GL context current.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qv_GL.h"

namespace debug_draw {

extern const char* const g_strVertexShader;
extern const char* const g_strFragmentShader;

class IDebugDraw {
 public:
  virtual ~IDebugDraw() = default;
  virtual void init() = 0;
  virtual void clear() = 0;
  virtual void setProjection(glm::mat4 matrix) = 0;
  virtual void setView(glm::mat4 matrix) = 0;
  virtual void setModel(glm::mat4 matrix) = 0;
  virtual void addLine(glm::vec3 from, glm::vec3 to, glm::vec4 colour) = 0;
  // r in bits 0..7, g 8..15, b 16..23, a 24..31.
  virtual void addLine(glm::vec3 from, glm::vec3 to, uint32_t colour) = 0;
  // Two triangles from (x, y) to (x + size.x, y + size.y) at depth z.
  virtual void addQuad(glm::vec3 position, glm::vec3 size) = 0;
  // A quad over the whole viewport in clip space.
  virtual void addQuadFullViewport() = 0;
  // The quads, then the lines; no GL call when there is nothing to draw.
  virtual void draw() = 0;
};

class BaseDrawer {
 public:
  virtual ~BaseDrawer() = default;
  // Compiles and links the program and reads its attribute numbers; 1,
  // or 0 (with the GL log in the program log) when it does not compile or
  // link.
  virtual int createShaders();

  std::vector<glm::vec3> positions;
  std::vector<glm::vec4> colours;
  GLuint program = 0;
  GLint modelViewLocation = -1;
  GLint projectionLocation = -1;
  GLuint positionAttribute = 0;
  GLuint colourAttribute = 1;

 protected:
  // Points the two attributes at the vectors and draws them.
  void drawArrays(GLenum mode);
};

class LinesDrawer : public BaseDrawer {
 public:
  void draw();

  glm::mat4 projection{1.0f};
  glm::mat4 view{1.0f};
  glm::mat4 model{1.0f};
  int unused = -1;
};

class QuadDrawer : public BaseDrawer {
 public:
  void addQuadFullViewport();
  void addQuad(glm::vec3 position, glm::vec3 size);
  void draw();
};

class DebugDraw : public IDebugDraw {
 public:
  DebugDraw();
  void init() override;
  void clear() override;
  void setProjection(glm::mat4 matrix) override { lines.projection = matrix; }
  void setView(glm::mat4 matrix) override { lines.view = matrix; }
  void setModel(glm::mat4 matrix) override { lines.model = matrix; }
  void addLine(glm::vec3 from, glm::vec3 to, glm::vec4 colour) override;
  void addLine(glm::vec3 from, glm::vec3 to, uint32_t colour) override;
  void addQuad(glm::vec3 position, glm::vec3 size) override { quads.addQuad(position, size); }
  void addQuadFullViewport() override { quads.addQuadFullViewport(); }
  void draw() override;

  LinesDrawer lines;
  QuadDrawer quads;
};

// The perspective of the drawer's start: near 1, far 10, aspect 1.
glm::mat4 initialProjection();
glm::vec4 unpackColour(uint32_t colour);

std::unique_ptr<IDebugDraw> createDebugDraw();

// The line from `from` to `to`, both moved by the matrix, in opaque red.
void addLine(IDebugDraw& drawer, const glm::mat4& matrix, glm::vec3 from, glm::vec3 to);
// The twelve edges of the box from origin to origin + size.
void drawBox(IDebugDraw& drawer, const glm::mat4& matrix, glm::vec3 origin, glm::vec3 size);

}  // namespace debug_draw
