#include "DebugDraw.h"

#include <glm/gtc/type_ptr.hpp>

#include "qv_GL.h"

namespace {

const char kVertexSource[] =
    "uniform mat4 g_matModelView;\n"
    "uniform mat4 g_matProj;\n"
    "attribute vec4 g_vPosition;\n"
    "attribute vec4 g_vColor;\n"
    "varying vec4 g_vVSColor;\n"
    "void main() {\n"
    "  vec4 vPositionES = g_matModelView * g_vPosition;\n"
    "  gl_Position = g_matProj * vPositionES;\n"
    "  g_vVSColor = g_vColor;\n"
    "}\n";
const char kFragmentSource[] =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision highp float;\n"
    "#else\n"
    "precision mediump float;\n"
    "#endif\n"
    "varying vec4 g_vVSColor;\n"
    "void main() {\n"
    "  gl_FragColor = g_vVSColor;\n"
    "}\n";

glm::mat4 linesProjection() {
  glm::mat4 p(0.0f);
  p[0][0] = p[1][1] = -0.15611996f;
  p[2][2] = -1.2222222f;
  p[2][3] = -1.0f;
  p[3][2] = -2.2222223f;
  return p;
}

GLuint compile(GLenum kind, const char* source) {
  qv::gl::Functions& gl = qv::gl::functions();
  const GLuint shader = gl.glCreateShader(kind);
  gl.glShaderSource(shader, 1, &source, nullptr);
  gl.glCompileShader(shader);
  GLint ok = 0;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  gl.glDeleteShader(shader);
  return 0;
}

class BaseDrawer {
 public:
  virtual ~BaseDrawer() = default;

  // False leaves the drawer without a program: its draws then show nothing.
  virtual bool createShaders() {
    qv::gl::Functions& gl = qv::gl::functions();
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexSource);
    const GLuint fragment = vertex ? compile(GL_FRAGMENT_SHADER, kFragmentSource) : 0;
    if (!vertex || !fragment) {
      if (vertex) gl.glDeleteShader(vertex);
      return false;
    }
    const GLuint made = gl.glCreateProgram();
    gl.glAttachShader(made, vertex);
    gl.glAttachShader(made, fragment);
    gl.glLinkProgram(made);
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    GLint ok = 0;
    gl.glGetProgramiv(made, GL_LINK_STATUS, &ok);
    if (!ok) {
      gl.glDeleteProgram(made);
      return false;
    }
    program = made;
    // The GL door has no attribute binding before the link: take the
    // places the linker chose.
    positionIndex = gl.glGetAttribLocation(program, "g_vPosition");
    colourIndex = gl.glGetAttribLocation(program, "g_vColor");
    modelViewLocation = gl.glGetUniformLocation(program, "g_matModelView");
    projectionLocation = gl.glGetUniformLocation(program, "g_matProj");
    return true;
  }

 protected:
  void drawArrays(GLenum mode, const glm::mat4& modelView, const glm::mat4& projection) {
    qv::gl::Functions& gl = qv::gl::functions();
    gl.glUseProgram(program);
    gl.glUniformMatrix4fv(modelViewLocation, 1, GL_FALSE, glm::value_ptr(modelView));
    gl.glUniformMatrix4fv(projectionLocation, 1, GL_FALSE, glm::value_ptr(projection));
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glEnableVertexAttribArray(GLuint(positionIndex));
    gl.glEnableVertexAttribArray(GLuint(colourIndex));
    gl.glVertexAttribPointer(GLuint(positionIndex), 3, GL_FLOAT, GL_FALSE, 0, positions.data());
    gl.glVertexAttribPointer(GLuint(colourIndex), 4, GL_FLOAT, GL_FALSE, 0, colours.data());
    gl.glDrawArrays(mode, 0, GLsizei(positions.size()));
    gl.glDisableVertexAttribArray(GLuint(positionIndex));
    gl.glDisableVertexAttribArray(GLuint(colourIndex));
  }

 public:
  std::vector<glm::vec3> positions;
  std::vector<glm::vec4> colours;
  GLuint program = 0;
  GLint modelViewLocation = -1;
  GLint projectionLocation = -1;
  GLint positionIndex = 0;
  GLint colourIndex = 1;
};

class LinesDrawer : public BaseDrawer {
 public:
  void reset() {
    positions.clear();
    colours.clear();
    projection = linesProjection();
    view = glm::mat4(1.0f);
    view[3] = glm::vec4(0.0f, 0.0f, -2.0f, 1.0f);
    model = glm::mat4(1.0f);
  }
  void draw() {
    if (positions.empty()) return;
    drawArrays(GL_LINES, view * model, projection);
  }

  glm::mat4 projection = linesProjection();
  glm::mat4 view{1.0f};
  glm::mat4 model{1.0f};
};

class QuadDrawer : public BaseDrawer {
 public:
  void addQuadFullViewport() {
    const glm::vec3 bl(-1.0f, -1.0f, -0.5f), br(1.0f, -1.0f, -0.5f), tl(-1.0f, 1.0f, -0.5f), tr(1.0f, 1.0f, -0.5f);
    for (const glm::vec3& p : {tr, tl, bl, tr, bl, br}) {
      positions.push_back(p);
      colours.push_back(glm::vec4(63.0f, 63.0f, 63.0f, 127.0f) / 255.0f);
    }
  }
  void draw() {
    qv::gl::Functions& gl = qv::gl::functions();
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    drawArrays(GL_TRIANGLES, glm::mat4(1.0f), glm::mat4(1.0f));
  }
};

class DebugDraw : public IDebugDraw {
 public:
  DebugDraw() { m_lines.reset(); }
  void init() override {
    m_lines.createShaders();
    m_quads.createShaders();
  }
  void clear() override {
    m_lines.reset();
    m_quads.positions.clear();
    m_quads.colours.clear();
  }
  void setProjection(const glm::mat4& m) override { m_lines.projection = m; }
  void setView(const glm::mat4& m) override { m_lines.view = m; }
  void setModel(const glm::mat4& m) override { m_lines.model = m; }
  void addLine(const glm::vec3& a, const glm::vec3& b, const glm::vec4& colour) override {
    m_lines.positions.push_back(a);
    m_lines.positions.push_back(b);
    m_lines.colours.push_back(colour);
    m_lines.colours.push_back(colour);
  }
  void addLine(const glm::vec3& a, const glm::vec3& b, uint32_t colour) override {
    addLine(a, b, debug_draw::unpackColour(colour));
  }
  void addQuadFullViewport() override { m_quads.addQuadFullViewport(); }
  void draw() override {
    m_quads.draw();
    m_lines.draw();
  }

 private:
  LinesDrawer m_lines;
  QuadDrawer m_quads;
};

}  // namespace

std::unique_ptr<IDebugDraw> createDebugDraw() { return std::make_unique<DebugDraw>(); }

namespace debug_draw {

glm::vec4 unpackColour(uint32_t colour) {
  return glm::vec4(float(colour & 0xffu), float((colour >> 8) & 0xffu), float((colour >> 16) & 0xffu),
                   float((colour >> 24) & 0xffu)) /
         255.0f;
}

void SafeArea::draw(IDebugDraw& d) {
  d.clear();
  glm::mat4 p(0.0f);
  p[0][0] = p[1][1] = 1.0f;
  p[2][2] = -1.020202f;
  p[2][3] = -1.0f;
  p[3][2] = -0.2020202f;
  d.setProjection(p);
  const float left = -0.95f, right = 0.95f, bottom = -0.9388889f, top = 0.9111111f;
  const glm::vec3 bl(left, bottom, 1.0f), br(right, bottom, 1.0f), tl(left, top, 1.0f), tr(right, top, 1.0f);
  const uint32_t magenta = 0xffff00ffu;
  d.addLine(bl, br, magenta);
  d.addLine(bl, tl, magenta);
  d.addLine(br, tr, magenta);
  d.addLine(tl, tr, magenta);
  d.addLine(bl, tr, magenta);
  d.addLine(tl, br, magenta);
  d.draw();
}

}  // namespace debug_draw
