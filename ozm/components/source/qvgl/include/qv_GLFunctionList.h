// The GL ES 2.0 entry points the engine, the graphics adaptation and the
// start-up call, as X-macro lists:
//   X(return type, name, parameter types...)
// Adding an entry here adds it to qv::gl::Functions, to the no-GL default
// table and to the system table of useSystemGL.
#pragma once

// Everything in the table: the core entry points and the extensions.
#define QV_GL_FUNCTION_LIST(X) \
  QV_GL_CORE_FUNCTION_LIST(X)  \
  QV_GL_EXTENSION_FUNCTION_LIST(X)

// Entry points the GLES2 library exports by name.
#define QV_GL_CORE_FUNCTION_LIST(X)                                                        \
  X(void, glGenBuffers, GLsizei, GLuint*)                                                  \
  X(void, glDeleteBuffers, GLsizei, const GLuint*)                                         \
  X(void, glBindBuffer, GLenum, GLuint)                                                    \
  X(void, glBindFramebuffer, GLenum, GLuint)                                               \
  X(void, glBindRenderbuffer, GLenum, GLuint)                                              \
  X(void, glBufferData, GLenum, GLsizeiptr, const void*, GLenum)                           \
  X(void, glBufferSubData, GLenum, GLintptr, GLsizeiptr, const void*)                      \
  X(GLenum, glCheckFramebufferStatus, GLenum)                                              \
  X(GLenum, glGetError)                                                                    \
  X(void, glActiveTexture, GLenum)                                                         \
  X(void, glAttachShader, GLuint, GLuint)                                                  \
  X(void, glBlendColor, GLfloat, GLfloat, GLfloat, GLfloat)                                \
  X(void, glBlendEquationSeparate, GLenum, GLenum)                                         \
  X(void, glBlendFunc, GLenum, GLenum)                                                     \
  X(void, glBlendFuncSeparate, GLenum, GLenum, GLenum, GLenum)                             \
  X(void, glClear, GLbitfield)                                                             \
  X(void, glClearColor, GLfloat, GLfloat, GLfloat, GLfloat)                                \
  X(void, glClearDepthf, GLfloat)                                                          \
  X(void, glClearStencil, GLint)                                                           \
  X(void, glColorMask, GLboolean, GLboolean, GLboolean, GLboolean)                         \
  X(void, glCompileShader, GLuint)                                                         \
  X(GLuint, glCreateProgram)                                                               \
  X(GLuint, glCreateShader, GLenum)                                                        \
  X(void, glCullFace, GLenum)                                                              \
  X(void, glDeleteFramebuffers, GLsizei, const GLuint*)                                    \
  X(void, glDeleteProgram, GLuint)                                                         \
  X(void, glDeleteRenderbuffers, GLsizei, const GLuint*)                                   \
  X(void, glDeleteShader, GLuint)                                                          \
  X(void, glDepthFunc, GLenum)                                                             \
  X(void, glDepthMask, GLboolean)                                                          \
  X(void, glDepthRangef, GLfloat, GLfloat)                                                 \
  X(void, glDetachShader, GLuint, GLuint)                                                  \
  X(void, glDisable, GLenum)                                                               \
  X(void, glDisableVertexAttribArray, GLuint)                                              \
  X(void, glDrawArrays, GLenum, GLint, GLsizei)                                            \
  X(void, glDrawElements, GLenum, GLsizei, GLenum, const void*)                            \
  X(void, glEnable, GLenum)                                                                \
  X(void, glEnableVertexAttribArray, GLuint)                                               \
  X(void, glFinish)                                                                        \
  X(void, glFramebufferRenderbuffer, GLenum, GLenum, GLenum, GLuint)                       \
  X(void, glFramebufferTexture2D, GLenum, GLenum, GLenum, GLuint, GLint)                   \
  X(void, glFrontFace, GLenum)                                                             \
  X(void, glGenFramebuffers, GLsizei, GLuint*)                                             \
  X(void, glGenRenderbuffers, GLsizei, GLuint*)                                            \
  X(void, glGetActiveAttrib, GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)  \
  X(void, glGetActiveUniform, GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*) \
  X(GLint, glGetAttribLocation, GLuint, const GLchar*)                                     \
  X(void, glGetIntegerv, GLenum, GLint*)                                                   \
  X(void, glGetProgramInfoLog, GLuint, GLsizei, GLsizei*, GLchar*)                         \
  X(void, glGetProgramiv, GLuint, GLenum, GLint*)                                          \
  X(void, glGetShaderInfoLog, GLuint, GLsizei, GLsizei*, GLchar*)                          \
  X(void, glGetShaderiv, GLuint, GLenum, GLint*)                                           \
  X(const GLubyte*, glGetString, GLenum)                                                   \
  X(GLint, glGetUniformLocation, GLuint, const GLchar*)                                    \
  X(void, glLinkProgram, GLuint)                                                           \
  X(void, glPolygonOffset, GLfloat, GLfloat)                                               \
  X(void, glReadPixels, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)             \
  X(void, glRenderbufferStorage, GLenum, GLenum, GLsizei, GLsizei)                         \
  X(void, glScissor, GLint, GLint, GLsizei, GLsizei)                                       \
  X(void, glShaderSource, GLuint, GLsizei, const GLchar* const*, const GLint*)             \
  X(void, glStencilFuncSeparate, GLenum, GLenum, GLint, GLuint)                            \
  X(void, glStencilMaskSeparate, GLenum, GLuint)                                           \
  X(void, glStencilOpSeparate, GLenum, GLenum, GLenum, GLenum)                             \
  X(void, glUniform1fv, GLint, GLsizei, const GLfloat*)                                    \
  X(void, glUniform1iv, GLint, GLsizei, const GLint*)                                      \
  X(void, glUniform2fv, GLint, GLsizei, const GLfloat*)                                    \
  X(void, glUniform2iv, GLint, GLsizei, const GLint*)                                      \
  X(void, glUniform3fv, GLint, GLsizei, const GLfloat*)                                    \
  X(void, glUniform3iv, GLint, GLsizei, const GLint*)                                      \
  X(void, glUniform4fv, GLint, GLsizei, const GLfloat*)                                    \
  X(void, glUniform4iv, GLint, GLsizei, const GLint*)                                      \
  X(void, glUniformMatrix2fv, GLint, GLsizei, GLboolean, const GLfloat*)                   \
  X(void, glUniformMatrix3fv, GLint, GLsizei, GLboolean, const GLfloat*)                   \
  X(void, glUniformMatrix4fv, GLint, GLsizei, GLboolean, const GLfloat*)                   \
  X(void, glUseProgram, GLuint)                                                            \
  X(void, glValidateProgram, GLuint)                                                       \
  X(void, glVertexAttrib4fv, GLuint, const GLfloat*)                                       \
  X(void, glVertexAttribPointer, GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)   \
  X(void, glViewport, GLint, GLint, GLsizei, GLsizei)                                      \
  QV_GL_TEXTURE_FUNCTION_LIST(X)

// Core entry points of GL textures.
#define QV_GL_TEXTURE_FUNCTION_LIST(X)                                                                  \
  X(void, glGenTextures, GLsizei, GLuint*)                                                              \
  X(void, glDeleteTextures, GLsizei, const GLuint*)                                                     \
  X(void, glBindTexture, GLenum, GLuint)                                                                \
  X(void, glTexImage2D, GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)     \
  X(void, glCompressedTexImage2D, GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*) \
  X(void, glTexParameteri, GLenum, GLenum, GLint)                                                       \
  X(void, glPixelStorei, GLenum, GLint)

// Extension entry points, looked up at run time; an entry the driver does
// not offer keeps its do-nothing default, so a call through it is safe.
// Callers check the extension string before relying on one.
#define QV_GL_EXTENSION_FUNCTION_LIST(X)                                    \
  X(void, glGetProgramBinaryOES, GLuint, GLsizei, GLsizei*, GLenum*, void*) \
  X(void, glProgramBinaryOES, GLuint, GLenum, const void*, GLint)           \
  X(void, glBindVertexArrayOES, GLuint)                                     \
  X(void, glDeleteVertexArraysOES, GLsizei, const GLuint*)                  \
  X(void, glGenVertexArraysOES, GLsizei, GLuint*)
