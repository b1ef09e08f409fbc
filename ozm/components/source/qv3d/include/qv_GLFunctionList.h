// The GL ES 2.0 entry points the engine calls, as one X-macro list:
//   X(return type, name, parameter types...)
// Adding an entry here adds it to qv::gl::Functions, to the no-GL default
// table and to the system table of useSystemGL.
#pragma once

#define QV_GL_FUNCTION_LIST(X)                                         \
  X(void, glGenBuffers, GLsizei, GLuint*)                              \
  X(void, glDeleteBuffers, GLsizei, const GLuint*)                     \
  X(void, glBindBuffer, GLenum, GLuint)                                \
  X(void, glBufferData, GLenum, GLsizeiptr, const void*, GLenum)       \
  X(GLenum, glGetError)
