/*
 * Collects coloured line and quad vertices in memory and draws them with GLES2 calls of its own.
 * DebugDraw passes lines to a LinesDrawer and quads to a QuadDrawer, each with its own vertex
 * vectors and its own linked program. init() has to build the programs under a current GL context
 * before draw() shows anything; where a build fails, program stays 0 and that drawer draws
 * nothing. Vertices stay queued from frame to frame until clear() drops them.
 */
#include "pool_DebugDraw.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "ozm_Log.h"

namespace debug_draw {

const char* const g_strVertexShader =
    "uniform mat4 g_matModelView;\n"
    "uniform mat4 g_matProj;\n"
    "attribute vec4 g_vPosition;\n"
    "attribute vec4 g_vColor;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  gl_Position = g_matProj * (g_matModelView * g_vPosition);\n"
    "  v_color = g_vColor;\n"
    "}\n";

// GLES2 gives fragment shaders no default float precision, so one is declared before the varying;
// highp is optional there, hence the test.
const char* const g_strFragmentShader =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision highp float;\n"
    "#else\n"
    "precision mediump float;\n"
    "#endif\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  gl_FragColor = v_color;\n"
    "}\n";

namespace {

constexpr GLsizei kLogCharacters = 1024;

// Returns 0 on failure, which GL never gives to a real shader, so callers can test the result as a
// flag.
GLuint compile(GLenum stage, const char* source) {
  auto& gl = qv::gl::functions();
  const GLuint shader = gl.glCreateShader(stage);
  gl.glShaderSource(shader, 1, &source, nullptr);
  gl.glCompileShader(shader);
  GLint compiled = 0;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    char log[kLogCharacters] = {};
    gl.glGetShaderInfoLog(shader, kLogCharacters, nullptr, log);
    ozm_log_internal(1, "debug_draw: shader does not compile: %s\n", log);
    gl.glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Premultiplied by alpha, to match the blend function in QuadDrawer::draw(): over white, each
// channel becomes 63/255 + (1 - 127/255), about 0.75.
const glm::vec4 kQuadColour(63.0f / 255.0f, 63.0f / 255.0f, 63.0f / 255.0f, 127.0f / 255.0f);

}  // namespace

// glm indexes the column first, so m[2][3] = -1 puts -z into w. At z = -1 clip z is 1.2222 -
// 2.2222 = -1 and w is 1, the near limit; at z = -10 both are 10, the far limit.
glm::mat4 initialProjection() {
  glm::mat4 m(0.0f);
  m[0][0] = -0.15611996f;
  m[1][1] = -0.15611996f;
  m[2][2] = -1.2222222f;
  m[2][3] = -1.0f;
  m[3][2] = -2.2222223f;
  return m;
}

glm::vec4 unpackColour(uint32_t colour) {
  constexpr float kScale = 0.003921569f;
  return glm::vec4(static_cast<float>(colour & 0xFF) * kScale, static_cast<float>((colour >> 8) & 0xFF) * kScale,
                   static_cast<float>((colour >> 16) & 0xFF) * kScale, static_cast<float>(colour >> 24) * kScale);
}

int BaseDrawer::createShaders() {
  auto& gl = qv::gl::functions();
  const GLuint vertex = compile(GL_VERTEX_SHADER, g_strVertexShader);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, g_strFragmentShader);
  if (!vertex || !fragment) {
    if (vertex) gl.glDeleteShader(vertex);
    if (fragment) gl.glDeleteShader(fragment);
    return 0;
  }
  const GLuint linked = gl.glCreateProgram();
  gl.glAttachShader(linked, vertex);
  gl.glAttachShader(linked, fragment);
  gl.glLinkProgram(linked);
  // An attached shader is only marked for deletion here; GL frees it together with the program.
  gl.glDeleteShader(vertex);
  gl.glDeleteShader(fragment);
  GLint ok = 0;
  gl.glGetProgramiv(linked, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[kLogCharacters] = {};
    gl.glGetProgramInfoLog(linked, kLogCharacters, nullptr, log);
    ozm_log_internal(1, "debug_draw: program does not link: %s\n", log);
    gl.glDeleteProgram(linked);
    return 0;
  }
  // The engine's GL table has no glBindAttribLocation: the linker's
  // choice of attribute numbers is read back instead.
  const GLint position = gl.glGetAttribLocation(linked, "g_vPosition");
  const GLint colour = gl.glGetAttribLocation(linked, "g_vColor");
  if (position < 0 || colour < 0) {
    ozm_log_internal(1, "debug_draw: program lacks its attributes\n");
    gl.glDeleteProgram(linked);
    return 0;
  }
  // The members are set only after the checks above have passed, so a failed build leaves program
  // as it was.
  positionAttribute = static_cast<GLuint>(position);
  colourAttribute = static_cast<GLuint>(colour);
  program = linked;
  modelViewLocation = gl.glGetUniformLocation(program, "g_matModelView");
  projectionLocation = gl.glGetUniformLocation(program, "g_matProj");
  return 1;
}

void BaseDrawer::drawArrays(GLenum mode) {
  auto& gl = qv::gl::functions();
  gl.glEnableVertexAttribArray(positionAttribute);
  gl.glEnableVertexAttribArray(colourAttribute);
  // These point into client memory, so no buffer may be bound to GL_ARRAY_BUFFER, or GL would take
  // them for offsets. Three floats fill the vec4 position, w becoming 1. The vertex count comes
  // from positions, so colours must hold as many entries.
  gl.glVertexAttribPointer(positionAttribute, 3, GL_FLOAT, GL_FALSE, 0, positions.data());
  gl.glVertexAttribPointer(colourAttribute, 4, GL_FLOAT, mode == GL_TRIANGLES ? GL_TRUE : GL_FALSE, 0, colours.data());
  gl.glDrawArrays(mode, 0, static_cast<GLsizei>(positions.size()));
  gl.glDisableVertexAttribArray(positionAttribute);
  gl.glDisableVertexAttribArray(colourAttribute);
}

void LinesDrawer::draw() {
  // Without a program (it did not build) nothing can be drawn.
  if (positions.empty() || program == 0) return;
  auto& gl = qv::gl::functions();
  gl.glUseProgram(program);
  const glm::mat4 modelView = view * model;
  gl.glUniformMatrix4fv(modelViewLocation, 1, GL_FALSE, glm::value_ptr(modelView));
  gl.glUniformMatrix4fv(projectionLocation, 1, GL_FALSE, glm::value_ptr(projection));
  drawArrays(GL_LINES);
}

void QuadDrawer::addQuad(glm::vec3 p, glm::vec3 size) {
  // The corners a, b, c, d run around the rectangle, which is split along a-c into two triangles;
  // size.z is not read.
  const glm::vec3 a(p.x, p.y, p.z), b(p.x + size.x, p.y, p.z), c(p.x + size.x, p.y + size.y, p.z),
      d(p.x, p.y + size.y, p.z);
  for (const glm::vec3& corner : {a, b, c, a, c, d}) {
    positions.push_back(corner);
    colours.push_back(kQuadColour);
  }
}

// QuadDrawer::draw() uses identity matrices, so x and y from -1 to 1 span the viewport.
void QuadDrawer::addQuadFullViewport() { addQuad(glm::vec3(-1.0f, -1.0f, -0.5f), glm::vec3(2.0f, 2.0f, 0.0f)); }

void QuadDrawer::draw() {
  if (positions.empty() || program == 0) return;
  auto& gl = qv::gl::functions();
  gl.glUseProgram(program);
  const glm::mat4 identity(1.0f);
  gl.glUniformMatrix4fv(modelViewLocation, 1, GL_FALSE, glm::value_ptr(identity));
  gl.glUniformMatrix4fv(projectionLocation, 1, GL_FALSE, glm::value_ptr(identity));
  // Blending stays enabled after this call, so lines drawn next are blended too.
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  drawArrays(GL_TRIANGLES);
}

DebugDraw::DebugDraw() {
  lines.projection = initialProjection();
  lines.view = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -1.0f, -2.0f));
}

void DebugDraw::init() {
  lines.createShaders();
  quads.createShaders();
}

// Keeps the linked programs, so init() is not needed again, but resets the line matrices: set them
// after this call.
void DebugDraw::clear() {
  lines.positions.clear();
  lines.colours.clear();
  quads.positions.clear();
  quads.colours.clear();
  lines.model = glm::mat4(1.0f);
  lines.view = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -2.0f));
  lines.projection = initialProjection();
}

void DebugDraw::addLine(glm::vec3 from, glm::vec3 to, glm::vec4 colour) {
  lines.positions.push_back(from);
  lines.positions.push_back(to);
  lines.colours.push_back(colour);
  lines.colours.push_back(colour);
}

void DebugDraw::addLine(glm::vec3 from, glm::vec3 to, uint32_t colour) { addLine(from, to, unpackColour(colour)); }

void DebugDraw::draw() {
  quads.draw();
  lines.draw();
}

std::unique_ptr<IDebugDraw> createDebugDraw() { return std::make_unique<DebugDraw>(); }

void addLine(IDebugDraw& drawer, const glm::mat4& matrix, glm::vec3 from, glm::vec3 to) {
  // w = 1 lets the matrix translate the point. The resulting w is dropped without a division, so
  // the matrix has to be affine.
  const glm::vec4 a = matrix * glm::vec4(from, 1.0f);
  const glm::vec4 b = matrix * glm::vec4(to, 1.0f);
  drawer.addLine(glm::vec3(a), glm::vec3(b), 0xFF0000FFu);
}

void drawBox(IDebugDraw& drawer, const glm::mat4& matrix, glm::vec3 o, glm::vec3 s) {
  // Corners 0 to 3 circle the face at o.z and 4 to 7 the opposite one in the same order, so i and
  // i + 4 share an edge.
  const glm::vec3 corner[8] = {o,
                               o + glm::vec3(s.x, 0, 0),
                               o + glm::vec3(s.x, s.y, 0),
                               o + glm::vec3(0, s.y, 0),
                               o + glm::vec3(0, 0, s.z),
                               o + glm::vec3(s.x, 0, s.z),
                               o + glm::vec3(s.x, s.y, s.z),
                               o + glm::vec3(0, s.y, s.z)};
  static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                   {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& edge : edges) addLine(drawer, matrix, corner[edge[0]], corner[edge[1]]);
}

}  // namespace debug_draw
