/*
 * Gathers coloured lines and a dimming backdrop in memory and sends them to GL, with one small
 * shader program for each kind. A picture is made in a fixed order: clear, which also puts the
 * default matrices back, then the matrices, lines and backdrop, then draw. The plots, bars and
 * axes below work through that interface alone and touch no GL themselves. Drawing keeps what was
 * gathered, so it shows again until the next clear.
 */
#include "DebugDraw.h"

#include <tuple>

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <glm/gtc/matrix_transform.hpp>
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

// A perspective projection with near 1 and far 10, given its x and y scales.
glm::mat4 nearOneFarTen(float xScale, float yScale) {
  // The depth terms are -(10 + 1) / (10 - 1) = -1.2222 and -2 * 10 * 1 / (10 - 1) = -2.2222. So z
  // = -1 gives clip z 1.2222 - 2.2222 = -1 with w = 1, the near edge, and z = -10 gives 12.222 -
  // 2.222 = 10 with w = 10, the far edge.
  glm::mat4 p(0.0f);
  p[0][0] = xScale;
  p[1][1] = yScale;
  p[2][2] = -1.2222222f;
  p[2][3] = -1.0f;
  p[3][2] = -2.2222223f;
  return p;
}

glm::mat4 linesProjection() { return nearOneFarTen(-0.15611996f, -0.15611996f); }
// 60 degrees, aspect 1: the panels of single vectors and orientations.
glm::mat4 panelProjection() { return nearOneFarTen(1.7320508f, 1.7320508f); }
// 90 degrees, aspect 0.5: plots twice as wide as high.
glm::mat4 plotProjection() { return nearOneFarTen(2.0f, 1.0f); }

const uint32_t kRed = 0xff0000ffu;
const uint32_t kGreen = 0xff00ff00u;
const uint32_t kBlue = 0xffff0000u;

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
    // Deleting an attached shader only marks it: GL frees it together with the program, so this
    // suits a good link and a failed one alike.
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
  // The vertex count comes from the positions alone, so the colours must hold one entry for each
  // position or GL reads past their end.
  void drawArrays(GLenum mode, const glm::mat4& modelView, const glm::mat4& projection) {
    qv::gl::Functions& gl = qv::gl::functions();
    gl.glUseProgram(program);
    gl.glUniformMatrix4fv(modelViewLocation, 1, GL_FALSE, glm::value_ptr(modelView));
    gl.glUniformMatrix4fv(projectionLocation, 1, GL_FALSE, glm::value_ptr(projection));
    // With no buffer bound GL takes the pointers below as addresses in client memory; with one
    // bound it would read them as offsets into it.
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
    // Moves the scene two units away from the eye. Drawings at z = 0 then have w = 2, between near
    // 1 and far 10; with the identity they would lie at the eye itself, with w = 0.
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
    // The result is source + destination * source alpha. The backdrop's 63/255 and 127/255 turn a
    // white pixel into about 0.25 + 0.50 = 0.75 and a black one into 0.25. The blend state stays
    // set, so the lines drawn next are added to the picture in the same way.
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
  // The matrices are read at draw, so the last ones set hold for every line gathered, even those
  // added earlier; the backdrop ignores them.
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
  // The lines lie at z = 1 and the view that clear restored moves them to z = -1, where w = 1.
  // With x and y scales of 1 these numbers are therefore screen coordinates: 1.9 of 2 across is 95
  // %, and 0.9111 + 0.9389 = 1.85 of 2 is 92.5 %.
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

// The transformed w is dropped without a division, so `m` must be affine: a projection would give
// wrong points.
void addLine(IDebugDraw& d, const glm::mat4& m, const glm::vec3& a, const glm::vec3& b) {
  d.addLine(glm::vec3(m * glm::vec4(a, 1.0f)), glm::vec3(m * glm::vec4(b, 1.0f)), kRed);
}

void drawBox(IDebugDraw& d, const glm::mat4& m, const glm::vec3& corner, const glm::vec3& size) {
  const glm::vec3 c = corner;
  const glm::vec3 x(size.x, 0.0f, 0.0f), y(0.0f, size.y, 0.0f), z(0.0f, 0.0f, size.z);
  // Four edges along each axis, from the corners of the face across it.
  for (const auto& [along, a, b] : {std::tuple{x, y, z}, std::tuple{y, x, z}, std::tuple{z, x, y}})
    for (const glm::vec3& start : {c, c + a, c + b, c + a + b}) addLine(d, m, start, start + along);
}

// The loop lets a lowered `capacity` take hold at the next push. Zero or less keeps nothing, as a
// negative value becomes 0 before the cast to an unsigned size.
void PlotUniform::push(float sample) {
  samples.push_back(sample);
  while (samples.size() > size_t(capacity > 0 ? capacity : 0)) samples.pop_front();
}

void PlotUniform::draw(IDebugDraw& d) {
  d.clear();
  d.setProjection(plotProjection());
  d.addQuadFullViewport();
  for (float y : {0.0f, 1.0f, -1.0f}) d.addLine(glm::vec3(-1.0f, y, 0.0f), glm::vec3(1.0f, y, 0.0f), kBlue);
  // Samples are spread by their own count: four of them sit at x = -1, -0.5, 0 and 0.5, so the
  // last one stays short of the right edge. With none or one the loop adds no line.
  const float n = float(samples.size());
  for (size_t i = 1; i < samples.size(); ++i)
    d.addLine(glm::vec3(float(i - 1) * 2.0f / n - 1.0f, samples[i - 1], 0.0f),
              glm::vec3(float(i) * 2.0f / n - 1.0f, samples[i], 0.0f), kGreen);
  d.draw();
}

void GyroDrawer::draw(const glm::vec3& v) {
  drawer.clear();
  drawer.setProjection(panelProjection());
  drawer.addQuadFullViewport();
  drawer.addLine(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(-1.0f, v.x, 0.0f), kRed);
  drawer.addLine(glm::vec3(0.0f, 0.0f, 0.0f), glm::vec3(0.0f, v.y, 0.0f), kGreen);
  drawer.addLine(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(1.0f, v.z, 0.0f), kBlue);
  drawer.draw();
}

void Axes3DDrawer::draw(const glm::quat& q) {
  drawer.clear();
  drawer.setProjection(panelProjection());
  drawer.addQuadFullViewport();
  // Has to follow clear, which would put the identity back. Turning the model instead of the
  // points leaves the three lines below as plain unit axes.
  drawer.setModel(glm::mat4_cast(q));
  const glm::vec3 origin(0.0f);
  drawer.addLine(origin, glm::vec3(1.0f, 0.0f, 0.0f), kRed);
  drawer.addLine(origin, glm::vec3(0.0f, 1.0f, 0.0f), kGreen);
  drawer.addLine(origin, glm::vec3(0.0f, 0.0f, 1.0f), kBlue);
  drawer.draw();
}

namespace {

// A metering's place across the window; an empty window puts every
// metering at its start rather than dividing by nothing.
float acrossWindow(const Meterings& series, uint64_t time) {
  if (series.end <= series.start) return -1.0f;
  // Converted before subtracting: a time before the start gives a place left of -1, where the
  // unsigned difference would wrap. In a window from 1000 to 3000, time 1500 gives 2 * 500 / 2000
  // - 1 = -0.5.
  const double since = double(time) - double(series.start);
  return float(2.0 * since / double(series.end - series.start) - 1.0);
}

}  // namespace

void plotGraph(IDebugDraw& d, const Meterings& series) {
  // The first segment starts at the left edge at y = 0 and is the blue lead; the ones between
  // meterings are green. An empty series leaves one blue line across the panel at y = 0.
  glm::vec3 previous(-1.0f, 0.0f, 0.0f);
  uint32_t colour = kBlue;
  for (const Metering& m : series.meterings) {
    const glm::vec3 point(acrossWindow(series, m.time), m.value, 0.0f);
    d.addLine(previous, point, colour);
    previous = point;
    colour = kGreen;
  }
  d.addLine(previous, glm::vec3(1.0f, 0.0f, 0.0f), kBlue);
}

void plotHistogram(IDebugDraw& d, const Meterings& series) {
  for (const Metering& m : series.meterings) {
    const float x = acrossWindow(series, m.time);
    d.addLine(glm::vec3(x, 0.0f, 0.0f), glm::vec3(x, m.value, 0.0f), kRed);
  }
}

void plotSeries(IDebugDraw& d, const Meterings& series, const Meterings& markers) {
  d.clear();
  d.setProjection(plotProjection());
  d.addQuadFullViewport();
  plotGraph(d, series);
  // The markers are placed by their own window, so it must equal the series' window for bars and
  // graph to line up.
  plotHistogram(d, markers);
  d.draw();
}

void drawPhysicsWorld(IDebugDraw& d, btCollisionWorld& world, const glm::mat4& projection, const glm::mat4& view,
                      float physicsScale) {
  d.clear();
  d.setProjection(projection);
  // The scale stands to the right of the view and so reaches the points first: with a
  // `physicsScale` of 100 a Bullet length of 250 becomes 2.5 before the camera sees it. A
  // `physicsScale` of 0 has no inverse.
  d.setView(view * glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / physicsScale)));
  world.debugDrawWorld();
  d.draw();
}

}  // namespace debug_draw

void BulletDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) {
  drawer.addLine(glm::vec3(from.x(), from.y(), from.z()), glm::vec3(to.x(), to.y(), to.z()),
                 glm::vec4(colour.x(), colour.y(), colour.z(), 1.0f));
}
