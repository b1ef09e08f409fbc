// A GL table for the picture's tests: forwards every call to the table that
// was active when it was made (the system's), records each draw with the
// framebuffer, viewport, program and cube map it used and the vec3 and
// float uniform values its program held, and reads the window back into
// memory when the frame is finished (the adaptation calls glFinish just
// before it swaps the window's buffers, and only then). One recorder at a
// time, on the GL thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "qv_GL.h"

namespace pool_test {

struct RecordedDraw {
  GLuint framebuffer = 0;
  // The texture attached as the framebuffer's colour (0 for the window's).
  GLuint colourTexture = 0;
  std::array<GLint, 4> viewport{};
  GLuint program = 0;
  // A cube map bound on some texture unit (0: none); only the balls'
  // shaders sample one, always on the same unit.
  GLuint cubeMap = 0;
  // The 2D texture bound on the first texture unit (0: none).
  GLuint texture2D = 0;
  // Every vec3 and float uniform the program had been given, by location.
  std::map<GLint, std::array<float, 3>> vec3s;
  std::map<GLint, float> floats;
};

class GLRecorder {
 public:
  GLRecorder() : m_under(qv::gl::functions()) {
    instance() = this;
    m_table = m_under;
    m_table.glBindFramebuffer = [](GLenum target, GLuint name) {
      self().m_framebuffer = name;
      self().m_under.glBindFramebuffer(target, name);
    };
    m_table.glFramebufferTexture2D = [](GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                        GLint level) {
      if (attachment == GL_COLOR_ATTACHMENT0) self().m_colourTexture = texture;
      self().m_under.glFramebufferTexture2D(target, attachment, textarget, texture, level);
    };
    m_table.glViewport = [](GLint x, GLint y, GLsizei w, GLsizei h) {
      self().m_viewport = {x, y, w, h};
      self().m_under.glViewport(x, y, w, h);
    };
    m_table.glUseProgram = [](GLuint program) {
      self().m_program = program;
      self().m_under.glUseProgram(program);
    };
    m_table.glActiveTexture = [](GLenum unit) {
      self().m_unit = unit - GL_TEXTURE0;
      self().m_under.glActiveTexture(unit);
    };
    m_table.glBindTexture = [](GLenum target, GLuint name) {
      if (target == GL_TEXTURE_CUBE_MAP) self().m_cubeMaps[self().m_unit] = name;
      if (target == GL_TEXTURE_2D && self().m_unit == 0) self().m_texture2D = name;
      self().m_under.glBindTexture(target, name);
    };
    m_table.glUniform3fv = [](GLint location, GLsizei count, const GLfloat* v) {
      self().m_vec3s[self().m_program][location] = {v[0], v[1], v[2]};
      self().m_under.glUniform3fv(location, count, v);
    };
    m_table.glUniform1fv = [](GLint location, GLsizei count, const GLfloat* v) {
      self().m_floats[self().m_program][location] = v[0];
      self().m_under.glUniform1fv(location, count, v);
    };
    m_table.glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
      self().record();
      self().m_under.glDrawElements(mode, count, type, indices);
    };
    m_table.glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
      self().record();
      self().m_under.glDrawArrays(mode, first, count);
    };
    m_table.glFinish = []() {
      GLRecorder& r = self();
      if (r.m_framebuffer == 0 && r.m_grabWindow) {
        r.window.assign(size_t(r.m_viewport[2]) * size_t(r.m_viewport[3]) * 4, 0);
        r.windowWidth = r.m_viewport[2];
        r.windowHeight = r.m_viewport[3];
        r.m_under.glReadPixels(0, 0, r.windowWidth, r.windowHeight, GL_RGBA, GL_UNSIGNED_BYTE, r.window.data());
        ++r.windowFrames;
      }
      r.m_under.glFinish();
    };
    m_previous = qv::gl::installFunctions(&m_table);
  }
  ~GLRecorder() {
    qv::gl::installFunctions(m_previous);
    instance() = nullptr;
  }
  GLRecorder(const GLRecorder&) = delete;
  GLRecorder& operator=(const GLRecorder&) = delete;

  // The last window frame's pixel, x from the left and y from the top.
  std::array<int, 3> pixel(int x, int y) const {
    const uint8_t* p = &window[(size_t(windowHeight - 1 - y) * size_t(windowWidth) + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
  }

  void clearDraws() { draws.clear(); }

  std::vector<RecordedDraw> draws;
  std::vector<uint8_t> window;
  int windowWidth = 0;
  int windowHeight = 0;
  int windowFrames = 0;

 private:
  static GLRecorder*& instance() {
    static GLRecorder* current = nullptr;
    return current;
  }
  static GLRecorder& self() { return *instance(); }

  void record() {
    RecordedDraw draw;
    draw.framebuffer = m_framebuffer;
    draw.colourTexture = m_framebuffer != 0 ? m_colourTexture : 0;
    draw.viewport = m_viewport;
    draw.program = m_program;
    for (const auto& [unit, name] : m_cubeMaps)
      if (name != 0) draw.cubeMap = name;
    draw.texture2D = m_texture2D;
    draw.vec3s = m_vec3s[m_program];
    draw.floats = m_floats[m_program];
    draws.push_back(std::move(draw));
  }

  qv::gl::Functions m_under;
  qv::gl::Functions m_table;
  qv::gl::Functions* m_previous = nullptr;
  GLuint m_framebuffer = 0;
  GLuint m_colourTexture = 0;
  std::array<GLint, 4> m_viewport{};
  GLuint m_program = 0;
  GLuint m_unit = 0;
  std::map<GLuint, GLuint> m_cubeMaps;
  GLuint m_texture2D = 0;
  bool m_grabWindow = true;
  std::map<GLuint, std::map<GLint, std::array<float, 3>>> m_vec3s;
  std::map<GLuint, std::map<GLint, float>> m_floats;
};

}  // namespace pool_test
