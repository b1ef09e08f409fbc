// A GL table for tests without a context: hands out buffer names, keeps
// what was uploaded to each, and counts the calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "qv_GL.h"

namespace qvtest {

class FakeGL {
 public:
  // The table entries are plain function pointers, so the lambdas capture nothing and reach the
  // object through instance(). That allows one live FakeGL at a time.
  FakeGL() {
    instance() = this;
    m_table.glGenBuffers = [](GLsizei n, GLuint* names) {
      ++instance()->genCalls;
      // Names count up from 1 and are not reused after a delete; 0 is never handed out.
      for (GLsizei i = 0; i < n; ++i) names[i] = instance()->m_nextName++;
    };
    // Deleting only records the name; its contents stay readable.
    m_table.glDeleteBuffers = [](GLsizei n, const GLuint* names) {
      for (GLsizei i = 0; i < n; ++i) instance()->deleted.push_back(names[i]);
    };
    m_table.glBindBuffer = [](GLenum target, GLuint name) { instance()->bound[target] = name; };
    m_table.glBufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
      FakeGL* self = instance();
      ++self->bufferDataCalls;
      self->lastUsage = usage;
      const uint8_t* bytes = static_cast<const uint8_t*>(data);
      // Replaces the former contents of the buffer bound to this target. With nothing bound the
      // bytes land under name 0.
      self->contents[self->bound[target]] = std::vector<uint8_t>(bytes, bytes + size);
    };
    m_table.glGetError = []() -> GLenum { return GL_NO_ERROR; };
    m_previous = qv::gl::installFunctions(&m_table);
  }
  // The former table goes back before instance() is cleared, as the lambdas use that pointer
  // unchecked.
  ~FakeGL() {
    qv::gl::installFunctions(m_previous);
    instance() = nullptr;
  }
  FakeGL(const FakeGL&) = delete;
  FakeGL& operator=(const FakeGL&) = delete;

  // Throws for a name without an upload. Bytes short of a whole T are dropped: 10 bytes read as
  // 4-byte values give 2.
  template <class T>
  std::vector<T> uploaded(GLuint name) const {
    const std::vector<uint8_t>& bytes = contents.at(name);
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
  }

  int genCalls = 0;
  int bufferDataCalls = 0;
  GLenum lastUsage = 0;
  std::vector<GLuint> deleted;
  std::map<GLenum, GLuint> bound;
  std::map<GLuint, std::vector<uint8_t>> contents;

 private:
  static FakeGL*& instance() {
    static FakeGL* current = nullptr;
    return current;
  }

  qv::gl::Functions m_table;
  qv::gl::Functions* m_previous = nullptr;
  GLuint m_nextName = 1;
};

}  // namespace qvtest
