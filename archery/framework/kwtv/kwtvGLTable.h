/*
 * Expands one macro list of OpenGL ES 1.x calls into a struct of function pointers, one member for
 * each call and under the GL function's own name. The do-nothing functions and their table in
 * kwtvGL.cpp are expanded from the same list, so all of them stay in step. Each row has four
 * parts, and the macro passed in uses those it needs: the struct takes the first three, the
 * do-nothing functions all four, their table only the name. A new GL call starts as a row here,
 * and is cached only if KWTV_GL_WRAPPED in kwtvGL.cpp names it as well.
 */
#pragma once

#include <GLES/gl.h>
#include <GLES/glext.h>

// Every OpenGL ES 1.x entry point the archery program calls, as one X-macro
// list: X(result, name, (parameters), (arguments)). All GL calls go through
// the table built from it (kwtvGL::gl()), so a test can install a table that
// records or counts them, and the state cache can wrap single entries.
#define KWTV_GL_ENTRIES(X)                                                                                           \
  X(GLenum, glGetError, (), ())                                                                                      \
  X(void, glDepthFunc, (GLenum func), (func))                                                                        \
  X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))                           \
  X(void, glBlendFunc, (GLenum s, GLenum d), (s, d))                                                                 \
  X(void, glShadeModel, (GLenum mode), (mode))                                                                       \
  X(void, glFrontFace, (GLenum mode), (mode))                                                                        \
  X(void, glClear, (GLbitfield mask), (mask))                                                                        \
  X(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                                        \
  X(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                                         \
  X(void, glLightModelxv, (GLenum pname, const GLfixed* params), (pname, params))                                    \
  X(void, glClearDepthx, (GLfixed depth), (depth))                                                                   \
  X(void, glHint, (GLenum target, GLenum mode), (target, mode))                                                      \
  X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),                            \
    (mode, count, type, indices))                                                                                    \
  X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                             \
  X(void, glActiveTexture, (GLenum unit), (unit))                                                                    \
  X(void, glClientActiveTexture, (GLenum unit), (unit))                                                              \
  X(void, glGenTextures, (GLsizei n, GLuint * names), (n, names))                                                    \
  X(void, glBindTexture, (GLenum target, GLuint name), (target, name))                                               \
  X(void, glCompressedTexImage2D,                                                                                    \
    (GLenum target, GLint level, GLenum format, GLsizei w, GLsizei h, GLint border, GLsizei size, const void* data), \
    (target, level, format, w, h, border, size, data))                                                               \
  X(void, glTexImage2D,                                                                                              \
    (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format, GLenum type,     \
     const void* pixels),                                                                                            \
    (target, level, internal, w, h, border, format, type, pixels))                                                   \
  X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                                                \
  X(void, glDeleteTextures, (GLsizei n, const GLuint* names), (n, names))                                            \
  X(void, glEnable, (GLenum cap), (cap))                                                                             \
  X(void, glDisable, (GLenum cap), (cap))                                                                            \
  X(void, glEnableClientState, (GLenum array), (array))                                                              \
  X(void, glDisableClientState, (GLenum array), (array))                                                             \
  X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void* p), (size, type, stride, p))        \
  X(void, glNormalPointer, (GLenum type, GLsizei stride, const void* p), (type, stride, p))                          \
  X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const void* p), (size, type, stride, p))         \
  X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* p), (size, type, stride, p))      \
  X(void, glMatrixMode, (GLenum mode), (mode))                                                                       \
  X(void, glPushMatrix, (), ())                                                                                      \
  X(void, glPopMatrix, (), ())                                                                                       \
  X(void, glLoadIdentity, (), ())                                                                                    \
  X(void, glLoadMatrixx, (const GLfixed* m), (m))                                                                    \
  X(void, glLoadMatrixf, (const GLfloat* m), (m))                                                                    \
  X(void, glMultMatrixf, (const GLfloat* m), (m))                                                                    \
  X(void, glAlphaFuncx, (GLenum func, GLfixed ref), (func, ref))                                                     \
  X(void, glFogx, (GLenum pname, GLfixed param), (pname, param))                                                     \
  X(void, glFogf, (GLenum pname, GLfloat param), (pname, param))                                                     \
  X(void, glFogxv, (GLenum pname, const GLfixed* params), (pname, params))                                           \
  X(void, glLightModelx, (GLenum pname, GLfixed param), (pname, param))                                              \
  X(void, glLightx, (GLenum light, GLenum pname, GLfixed param), (light, pname, param))                              \
  X(void, glLightxv, (GLenum light, GLenum pname, const GLfixed* params), (light, pname, params))                    \
  X(void, glMaterialx, (GLenum face, GLenum pname, GLfixed param), (face, pname, param))                             \
  X(void, glMaterialxv, (GLenum face, GLenum pname, const GLfixed* params), (face, pname, params))                   \
  X(void, glTexEnvx, (GLenum target, GLenum pname, GLfixed param), (target, pname, param))                           \
  X(void, glTexEnvxv, (GLenum target, GLenum pname, const GLfixed* params), (target, pname, params))                 \
  X(void, glTexParameterx, (GLenum target, GLenum pname, GLfixed param), (target, pname, param))                     \
  X(void, glClearColorx, (GLfixed r, GLfixed g, GLfixed b, GLfixed a), (r, g, b, a))                                 \
  X(void, glColor4x, (GLfixed r, GLfixed g, GLfixed b, GLfixed a), (r, g, b, a))                                     \
  X(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))                                         \
  X(void, glDepthRangex, (GLfixed n, GLfixed f), (n, f))                                                             \
  X(void, glDepthMask, (GLboolean flag), (flag))                                                                     \
  X(void, glCullFace, (GLenum mode), (mode))                                                                         \
  X(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                                  \
  X(void, glFlush, (), ())                                                                                           \
  X(void, glFinish, (), ())

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
// Not every platform's glext.h defines this constant, so it is supplied here, and the guard leaves
// a definition from the header in force. kwtvGL::getInternalFormat returns it for image format
// 110. The value is the one registered for the S3TC texture compression extension and is what a
// driver recognises, so it is not free to change. The other compressed formats used there have no
// such fallback and must come from the GL headers.
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

// A plain aggregate without default values: a table declared with no initialiser holds
// indeterminate pointers, so start from a complete one, as open() does with the do-nothing table.
// The cache wrappers call through these pointers without a null check, so every member needs a
// function before the table is installed. Assigning a table copies the pointers alone, and the
// copy is then independent: installTable relies on this when it keeps the previous entries aside
// while replacing them. Callers write gl().glClear(mask), which reads like the GL call itself but
// goes through whatever is installed.
struct kwtvGLTable {
// The glDepthFunc row becomes void (GL_APIENTRY* glDepthFunc)(GLenum func). GL_APIENTRY gives the
// pointer the platform's calling convention; the do-nothing functions and the wrappers carry the
// same mark, or their addresses might not fit the member. A row's parameters stand in parentheses
// so that the preprocessor takes them as one argument despite their commas, as with the four of
// glColorMask. Their names mean nothing in a pointer type, but the functions generated from the
// same row need them to match `args`, which is unused here.
#define KWTV_GL_MEMBER(result, name, params, args) result(GL_APIENTRY* name) params;
  // Members follow the order of the list, from glGetError to glFinish, and the do-nothing table is
  // initialised by position. Both come from the same rows, so moving a row moves the member and
  // its initialiser together. A table written by hand in another order could go wrong without a
  // compile error, since neighbours such as glShadeModel and glFrontFace have the same signature;
  // assign such entries by name instead.
  KWTV_GL_ENTRIES(KWTV_GL_MEMBER)
#undef KWTV_GL_MEMBER
};
