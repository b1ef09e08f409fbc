// The GL and EGL entry points the runtime binds by name, in the order of
// their slots: every GL ES 1.1, GL ES 2.0 and EGL 1.4 function a game or the
// host may call, 263 in all. One list serves both GL ES versions; what a
// slot is bound to depends on what the loaded libraries export.
//
// The runtime links no GL or EGL library: it loads them at run time and
// keeps the addresses in one table of 263 slots, written only by
// bindGlFunctions. One forwarder per slot, with the standard function's
// exact parameters and result, calls the slot's function with its
// arguments: the forwarders are the only road to GL and EGL, for the games
// (through the function table) and for the host's own GL code alike.
#pragma once

#include <cstdint>

#include "runtime/display/gl_types.h"

namespace k7r {

// X(name, result, parameters, arguments), in slot order: slots 0 to 37 the
// GL ES 1.1 functions with floating-point arguments, 38 to 143 the other
// GL ES 1.1 core functions, 144 the point-size-array extension, 145 to 228
// the GL ES 2.0 functions GL ES 1.1 lacks, 229 to 262 EGL 1.4.
// clang-format off
#define K7R_GL_BINDINGS(X) \
  X(glAlphaFunc, void, (GLenum func, GLclampf ref), (func, ref)) \
  X(glClearColor, void, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha), (red, green, blue, alpha)) \
  X(glClearDepthf, void, (GLclampf depth), (depth)) \
  X(glClipPlanef, void, (GLenum plane, const GLfloat* equation), (plane, equation)) \
  X(glColor4f, void, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
  X(glDepthRangef, void, (GLclampf zNear, GLclampf zFar), (zNear, zFar)) \
  X(glFogf, void, (GLenum pname, GLfloat param), (pname, param)) \
  X(glFogfv, void, (GLenum pname, const GLfloat* params), (pname, params)) \
  X(glFrustumf, void, (GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat zNear, GLfloat zFar), (left, right, bottom, top, zNear, zFar)) \
  X(glGetClipPlanef, void, (GLenum pname, GLfloat* equation), (pname, equation)) \
  X(glGetFloatv, void, (GLenum pname, GLfloat* params), (pname, params)) \
  X(glGetLightfv, void, (GLenum light, GLenum pname, GLfloat* params), (light, pname, params)) \
  X(glGetMaterialfv, void, (GLenum face, GLenum pname, GLfloat* params), (face, pname, params)) \
  X(glGetTexEnvfv, void, (GLenum env, GLenum pname, GLfloat* params), (env, pname, params)) \
  X(glGetTexParameterfv, void, (GLenum target, GLenum pname, GLfloat* params), (target, pname, params)) \
  X(glLightModelf, void, (GLenum pname, GLfloat param), (pname, param)) \
  X(glLightModelfv, void, (GLenum pname, const GLfloat* params), (pname, params)) \
  X(glLightf, void, (GLenum light, GLenum pname, GLfloat param), (light, pname, param)) \
  X(glLightfv, void, (GLenum light, GLenum pname, const GLfloat* params), (light, pname, params)) \
  X(glLineWidth, void, (GLfloat width), (width)) \
  X(glLoadMatrixf, void, (const GLfloat* m), (m)) \
  X(glMaterialf, void, (GLenum face, GLenum pname, GLfloat param), (face, pname, param)) \
  X(glMaterialfv, void, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params)) \
  X(glMultMatrixf, void, (const GLfloat* m), (m)) \
  X(glMultiTexCoord4f, void, (GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q), (target, s, t, r, q)) \
  X(glNormal3f, void, (GLfloat nx, GLfloat ny, GLfloat nz), (nx, ny, nz)) \
  X(glOrthof, void, (GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat zNear, GLfloat zFar), (left, right, bottom, top, zNear, zFar)) \
  X(glPointParameterf, void, (GLenum pname, GLfloat param), (pname, param)) \
  X(glPointParameterfv, void, (GLenum pname, const GLfloat* params), (pname, params)) \
  X(glPointSize, void, (GLfloat size), (size)) \
  X(glPolygonOffset, void, (GLfloat factor, GLfloat units), (factor, units)) \
  X(glRotatef, void, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z)) \
  X(glScalef, void, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
  X(glTexEnvf, void, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
  X(glTexEnvfv, void, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params)) \
  X(glTexParameterf, void, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
  X(glTexParameterfv, void, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params)) \
  X(glTranslatef, void, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
  X(glActiveTexture, void, (GLenum texture), (texture)) \
  X(glAlphaFuncx, void, (GLenum func, GLclampx ref), (func, ref)) \
  X(glBindBuffer, void, (GLenum target, GLuint buffer), (target, buffer)) \
  X(glBindTexture, void, (GLenum target, GLuint texture), (target, texture)) \
  X(glBlendFunc, void, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) \
  X(glBufferData, void, (GLenum target, GLsizeiptr size, const void* data, GLenum usage), (target, size, data, usage)) \
  X(glBufferSubData, void, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data), (target, offset, size, data)) \
  X(glClear, void, (GLbitfield mask), (mask)) \
  X(glClearColorx, void, (GLclampx red, GLclampx green, GLclampx blue, GLclampx alpha), (red, green, blue, alpha)) \
  X(glClearDepthx, void, (GLclampx depth), (depth)) \
  X(glClearStencil, void, (GLint s), (s)) \
  X(glClientActiveTexture, void, (GLenum texture), (texture)) \
  X(glClipPlanex, void, (GLenum plane, const GLfixed* equation), (plane, equation)) \
  X(glColor4ub, void, (GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha), (red, green, blue, alpha)) \
  X(glColor4x, void, (GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha), (red, green, blue, alpha)) \
  X(glColorMask, void, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha), (red, green, blue, alpha)) \
  X(glColorPointer, void, (GLint size, GLenum type, GLsizei stride, const void* pointer), (size, type, stride, pointer)) \
  X(glCompressedTexImage2D, void, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize, const void* data), (target, level, internalformat, width, height, border, imageSize, data)) \
  X(glCompressedTexSubImage2D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const void* data), (target, level, xoffset, yoffset, width, height, format, imageSize, data)) \
  X(glCopyTexImage2D, void, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border), (target, level, internalformat, x, y, width, height, border)) \
  X(glCopyTexSubImage2D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height), (target, level, xoffset, yoffset, x, y, width, height)) \
  X(glCullFace, void, (GLenum mode), (mode)) \
  X(glDeleteBuffers, void, (GLsizei n, const GLuint* buffers), (n, buffers)) \
  X(glDeleteTextures, void, (GLsizei n, const GLuint* textures), (n, textures)) \
  X(glDepthFunc, void, (GLenum func), (func)) \
  X(glDepthMask, void, (GLboolean flag), (flag)) \
  X(glDepthRangex, void, (GLclampx zNear, GLclampx zFar), (zNear, zFar)) \
  X(glDisable, void, (GLenum cap), (cap)) \
  X(glDisableClientState, void, (GLenum array), (array)) \
  X(glDrawArrays, void, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
  X(glDrawElements, void, (GLenum mode, GLsizei count, GLenum type, const void* indices), (mode, count, type, indices)) \
  X(glEnable, void, (GLenum cap), (cap)) \
  X(glEnableClientState, void, (GLenum array), (array)) \
  X(glFinish, void, (), ()) \
  X(glFlush, void, (), ()) \
  X(glFogx, void, (GLenum pname, GLfixed param), (pname, param)) \
  X(glFogxv, void, (GLenum pname, const GLfixed* params), (pname, params)) \
  X(glFrontFace, void, (GLenum mode), (mode)) \
  X(glFrustumx, void, (GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed zNear, GLfixed zFar), (left, right, bottom, top, zNear, zFar)) \
  X(glGetBooleanv, void, (GLenum pname, GLboolean* params), (pname, params)) \
  X(glGetBufferParameteriv, void, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) \
  X(glGetClipPlanex, void, (GLenum pname, GLfixed* equation), (pname, equation)) \
  X(glGenBuffers, void, (GLsizei n, GLuint* buffers), (n, buffers)) \
  X(glGenTextures, void, (GLsizei n, GLuint* textures), (n, textures)) \
  X(glGetError, GLenum, (), ()) \
  X(glGetFixedv, void, (GLenum pname, GLfixed* params), (pname, params)) \
  X(glGetIntegerv, void, (GLenum pname, GLint* params), (pname, params)) \
  X(glGetLightxv, void, (GLenum light, GLenum pname, GLfixed* params), (light, pname, params)) \
  X(glGetMaterialxv, void, (GLenum face, GLenum pname, GLfixed* params), (face, pname, params)) \
  X(glGetPointerv, void, (GLenum pname, void** params), (pname, params)) \
  X(glGetString, const GLubyte*, (GLenum name), (name)) \
  X(glGetTexEnviv, void, (GLenum env, GLenum pname, GLint* params), (env, pname, params)) \
  X(glGetTexEnvxv, void, (GLenum env, GLenum pname, GLfixed* params), (env, pname, params)) \
  X(glGetTexParameteriv, void, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) \
  X(glGetTexParameterxv, void, (GLenum target, GLenum pname, GLfixed* params), (target, pname, params)) \
  X(glHint, void, (GLenum target, GLenum mode), (target, mode)) \
  X(glIsBuffer, GLboolean, (GLuint buffer), (buffer)) \
  X(glIsEnabled, GLboolean, (GLenum cap), (cap)) \
  X(glIsTexture, GLboolean, (GLuint texture), (texture)) \
  X(glLightModelx, void, (GLenum pname, GLfixed param), (pname, param)) \
  X(glLightModelxv, void, (GLenum pname, const GLfixed* params), (pname, params)) \
  X(glLightx, void, (GLenum light, GLenum pname, GLfixed param), (light, pname, param)) \
  X(glLightxv, void, (GLenum light, GLenum pname, const GLfixed* params), (light, pname, params)) \
  X(glLineWidthx, void, (GLfixed width), (width)) \
  X(glLoadIdentity, void, (), ()) \
  X(glLoadMatrixx, void, (const GLfixed* m), (m)) \
  X(glLogicOp, void, (GLenum opcode), (opcode)) \
  X(glMaterialx, void, (GLenum face, GLenum pname, GLfixed param), (face, pname, param)) \
  X(glMaterialxv, void, (GLenum face, GLenum pname, const GLfixed* params), (face, pname, params)) \
  X(glMatrixMode, void, (GLenum mode), (mode)) \
  X(glMultMatrixx, void, (const GLfixed* m), (m)) \
  X(glMultiTexCoord4x, void, (GLenum target, GLfixed s, GLfixed t, GLfixed r, GLfixed q), (target, s, t, r, q)) \
  X(glNormal3x, void, (GLfixed nx, GLfixed ny, GLfixed nz), (nx, ny, nz)) \
  X(glNormalPointer, void, (GLenum type, GLsizei stride, const void* pointer), (type, stride, pointer)) \
  X(glOrthox, void, (GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed zNear, GLfixed zFar), (left, right, bottom, top, zNear, zFar)) \
  X(glPixelStorei, void, (GLenum pname, GLint param), (pname, param)) \
  X(glPointParameterx, void, (GLenum pname, GLfixed param), (pname, param)) \
  X(glPointParameterxv, void, (GLenum pname, const GLfixed* params), (pname, params)) \
  X(glPointSizex, void, (GLfixed size), (size)) \
  X(glPolygonOffsetx, void, (GLfixed factor, GLfixed units), (factor, units)) \
  X(glPopMatrix, void, (), ()) \
  X(glPushMatrix, void, (), ()) \
  X(glReadPixels, void, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels), (x, y, width, height, format, type, pixels)) \
  X(glRotatex, void, (GLfixed angle, GLfixed x, GLfixed y, GLfixed z), (angle, x, y, z)) \
  X(glSampleCoverage, void, (GLclampf value, GLboolean invert), (value, invert)) \
  X(glSampleCoveragex, void, (GLclampx value, GLboolean invert), (value, invert)) \
  X(glScalex, void, (GLfixed x, GLfixed y, GLfixed z), (x, y, z)) \
  X(glScissor, void, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
  X(glShadeModel, void, (GLenum mode), (mode)) \
  X(glStencilFunc, void, (GLenum func, GLint ref, GLuint mask), (func, ref, mask)) \
  X(glStencilMask, void, (GLuint mask), (mask)) \
  X(glStencilOp, void, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass)) \
  X(glTexCoordPointer, void, (GLint size, GLenum type, GLsizei stride, const void* pointer), (size, type, stride, pointer)) \
  X(glTexEnvi, void, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
  X(glTexEnvx, void, (GLenum target, GLenum pname, GLfixed param), (target, pname, param)) \
  X(glTexEnviv, void, (GLenum target, GLenum pname, const GLint* params), (target, pname, params)) \
  X(glTexEnvxv, void, (GLenum target, GLenum pname, const GLfixed* params), (target, pname, params)) \
  X(glTexImage2D, void, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels), (target, level, internalformat, width, height, border, format, type, pixels)) \
  X(glTexParameteri, void, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
  X(glTexParameterx, void, (GLenum target, GLenum pname, GLfixed param), (target, pname, param)) \
  X(glTexParameteriv, void, (GLenum target, GLenum pname, const GLint* params), (target, pname, params)) \
  X(glTexParameterxv, void, (GLenum target, GLenum pname, const GLfixed* params), (target, pname, params)) \
  X(glTexSubImage2D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels)) \
  X(glTranslatex, void, (GLfixed x, GLfixed y, GLfixed z), (x, y, z)) \
  X(glVertexPointer, void, (GLint size, GLenum type, GLsizei stride, const void* pointer), (size, type, stride, pointer)) \
  X(glViewport, void, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
  X(glPointSizePointerOES, void, (GLenum type, GLsizei stride, const void* pointer), (type, stride, pointer)) \
  X(glAttachShader, void, (GLuint program, GLuint shader), (program, shader)) \
  X(glBindAttribLocation, void, (GLuint program, GLuint index, const GLchar* name), (program, index, name)) \
  X(glBindFramebuffer, void, (GLenum target, GLuint framebuffer), (target, framebuffer)) \
  X(glBindRenderbuffer, void, (GLenum target, GLuint renderbuffer), (target, renderbuffer)) \
  X(glBlendColor, void, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha), (red, green, blue, alpha)) \
  X(glBlendEquation, void, (GLenum mode), (mode)) \
  X(glBlendEquationSeparate, void, (GLenum modeRGB, GLenum modeAlpha), (modeRGB, modeAlpha)) \
  X(glBlendFuncSeparate, void, (GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha), (srcRGB, dstRGB, srcAlpha, dstAlpha)) \
  X(glCheckFramebufferStatus, GLenum, (GLenum target), (target)) \
  X(glCompileShader, void, (GLuint shader), (shader)) \
  X(glCreateProgram, GLuint, (), ()) \
  X(glCreateShader, GLuint, (GLenum type), (type)) \
  X(glDeleteFramebuffers, void, (GLsizei n, const GLuint* framebuffers), (n, framebuffers)) \
  X(glDeleteProgram, void, (GLuint program), (program)) \
  X(glDeleteRenderbuffers, void, (GLsizei n, const GLuint* renderbuffers), (n, renderbuffers)) \
  X(glDeleteShader, void, (GLuint shader), (shader)) \
  X(glDetachShader, void, (GLuint program, GLuint shader), (program, shader)) \
  X(glDisableVertexAttribArray, void, (GLuint index), (index)) \
  X(glEnableVertexAttribArray, void, (GLuint index), (index)) \
  X(glFramebufferRenderbuffer, void, (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer), (target, attachment, renderbuffertarget, renderbuffer)) \
  X(glFramebufferTexture2D, void, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level), (target, attachment, textarget, texture, level)) \
  X(glGenerateMipmap, void, (GLenum target), (target)) \
  X(glGenFramebuffers, void, (GLsizei n, GLuint* framebuffers), (n, framebuffers)) \
  X(glGenRenderbuffers, void, (GLsizei n, GLuint* renderbuffers), (n, renderbuffers)) \
  X(glGetActiveAttrib, void, (GLuint program, GLuint index, GLsizei bufsize, GLsizei* length, GLint* size, GLenum* type, GLchar* name), (program, index, bufsize, length, size, type, name)) \
  X(glGetActiveUniform, void, (GLuint program, GLuint index, GLsizei bufsize, GLsizei* length, GLint* size, GLenum* type, GLchar* name), (program, index, bufsize, length, size, type, name)) \
  X(glGetAttachedShaders, void, (GLuint program, GLsizei maxcount, GLsizei* count, GLuint* shaders), (program, maxcount, count, shaders)) \
  X(glGetAttribLocation, int, (GLuint program, const GLchar* name), (program, name)) \
  X(glGetFramebufferAttachmentParameteriv, void, (GLenum target, GLenum attachment, GLenum pname, GLint* params), (target, attachment, pname, params)) \
  X(glGetProgramiv, void, (GLuint program, GLenum pname, GLint* params), (program, pname, params)) \
  X(glGetProgramInfoLog, void, (GLuint program, GLsizei bufsize, GLsizei* length, GLchar* infolog), (program, bufsize, length, infolog)) \
  X(glGetRenderbufferParameteriv, void, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) \
  X(glGetShaderiv, void, (GLuint shader, GLenum pname, GLint* params), (shader, pname, params)) \
  X(glGetShaderInfoLog, void, (GLuint shader, GLsizei bufsize, GLsizei* length, GLchar* infolog), (shader, bufsize, length, infolog)) \
  X(glGetShaderPrecisionFormat, void, (GLenum shadertype, GLenum precisiontype, GLint* range, GLint* precision), (shadertype, precisiontype, range, precision)) \
  X(glGetShaderSource, void, (GLuint shader, GLsizei bufsize, GLsizei* length, GLchar* source), (shader, bufsize, length, source)) \
  X(glGetUniformfv, void, (GLuint program, GLint location, GLfloat* params), (program, location, params)) \
  X(glGetUniformiv, void, (GLuint program, GLint location, GLint* params), (program, location, params)) \
  X(glGetUniformLocation, int, (GLuint program, const GLchar* name), (program, name)) \
  X(glGetVertexAttribfv, void, (GLuint index, GLenum pname, GLfloat* params), (index, pname, params)) \
  X(glGetVertexAttribiv, void, (GLuint index, GLenum pname, GLint* params), (index, pname, params)) \
  X(glGetVertexAttribPointerv, void, (GLuint index, GLenum pname, void** pointer), (index, pname, pointer)) \
  X(glIsFramebuffer, GLboolean, (GLuint framebuffer), (framebuffer)) \
  X(glIsProgram, GLboolean, (GLuint program), (program)) \
  X(glIsRenderbuffer, GLboolean, (GLuint renderbuffer), (renderbuffer)) \
  X(glIsShader, GLboolean, (GLuint shader), (shader)) \
  X(glLinkProgram, void, (GLuint program), (program)) \
  X(glReleaseShaderCompiler, void, (), ()) \
  X(glRenderbufferStorage, void, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height), (target, internalformat, width, height)) \
  X(glShaderBinary, void, (GLsizei n, const GLuint* shaders, GLenum binaryformat, const void* binary, GLsizei length), (n, shaders, binaryformat, binary, length)) \
  X(glShaderSource, void, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length), (shader, count, string, length)) \
  X(glStencilFuncSeparate, void, (GLenum face, GLenum func, GLint ref, GLuint mask), (face, func, ref, mask)) \
  X(glStencilMaskSeparate, void, (GLenum face, GLuint mask), (face, mask)) \
  X(glStencilOpSeparate, void, (GLenum face, GLenum fail, GLenum zfail, GLenum zpass), (face, fail, zfail, zpass)) \
  X(glUniform1f, void, (GLint location, GLfloat x), (location, x)) \
  X(glUniform1fv, void, (GLint location, GLsizei count, const GLfloat* v), (location, count, v)) \
  X(glUniform1i, void, (GLint location, GLint x), (location, x)) \
  X(glUniform1iv, void, (GLint location, GLsizei count, const GLint* v), (location, count, v)) \
  X(glUniform2f, void, (GLint location, GLfloat x, GLfloat y), (location, x, y)) \
  X(glUniform2fv, void, (GLint location, GLsizei count, const GLfloat* v), (location, count, v)) \
  X(glUniform2i, void, (GLint location, GLint x, GLint y), (location, x, y)) \
  X(glUniform2iv, void, (GLint location, GLsizei count, const GLint* v), (location, count, v)) \
  X(glUniform3f, void, (GLint location, GLfloat x, GLfloat y, GLfloat z), (location, x, y, z)) \
  X(glUniform3fv, void, (GLint location, GLsizei count, const GLfloat* v), (location, count, v)) \
  X(glUniform3i, void, (GLint location, GLint x, GLint y, GLint z), (location, x, y, z)) \
  X(glUniform3iv, void, (GLint location, GLsizei count, const GLint* v), (location, count, v)) \
  X(glUniform4f, void, (GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (location, x, y, z, w)) \
  X(glUniform4fv, void, (GLint location, GLsizei count, const GLfloat* v), (location, count, v)) \
  X(glUniform4i, void, (GLint location, GLint x, GLint y, GLint z, GLint w), (location, x, y, z, w)) \
  X(glUniform4iv, void, (GLint location, GLsizei count, const GLint* v), (location, count, v)) \
  X(glUniformMatrix2fv, void, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value), (location, count, transpose, value)) \
  X(glUniformMatrix3fv, void, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value), (location, count, transpose, value)) \
  X(glUniformMatrix4fv, void, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value), (location, count, transpose, value)) \
  X(glUseProgram, void, (GLuint program), (program)) \
  X(glValidateProgram, void, (GLuint program), (program)) \
  X(glVertexAttrib1f, void, (GLuint index, GLfloat x), (index, x)) \
  X(glVertexAttrib1fv, void, (GLuint index, const GLfloat* values), (index, values)) \
  X(glVertexAttrib2f, void, (GLuint index, GLfloat x, GLfloat y), (index, x, y)) \
  X(glVertexAttrib2fv, void, (GLuint index, const GLfloat* values), (index, values)) \
  X(glVertexAttrib3f, void, (GLuint index, GLfloat x, GLfloat y, GLfloat z), (index, x, y, z)) \
  X(glVertexAttrib3fv, void, (GLuint index, const GLfloat* values), (index, values)) \
  X(glVertexAttrib4f, void, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (index, x, y, z, w)) \
  X(glVertexAttrib4fv, void, (GLuint index, const GLfloat* values), (index, values)) \
  X(glVertexAttribPointer, void, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer), (index, size, type, normalized, stride, pointer)) \
  X(eglGetError, EGLint, (), ()) \
  X(eglGetDisplay, EGLDisplay, (EGLNativeDisplayType display), (display)) \
  X(eglInitialize, EGLBoolean, (EGLDisplay display, EGLint* major, EGLint* minor), (display, major, minor)) \
  X(eglTerminate, EGLBoolean, (EGLDisplay display), (display)) \
  X(eglQueryString, const char*, (EGLDisplay display, EGLint name), (display, name)) \
  X(eglGetConfigs, EGLBoolean, (EGLDisplay display, EGLConfig* configs, EGLint size, EGLint* count), (display, configs, size, count)) \
  X(eglChooseConfig, EGLBoolean, (EGLDisplay display, const EGLint* attributes, EGLConfig* configs, EGLint size, EGLint* count), (display, attributes, configs, size, count)) \
  X(eglGetConfigAttrib, EGLBoolean, (EGLDisplay display, EGLConfig config, EGLint attribute, EGLint* value), (display, config, attribute, value)) \
  X(eglCreateWindowSurface, EGLSurface, (EGLDisplay display, EGLConfig config, EGLNativeWindowType window, const EGLint* attributes), (display, config, window, attributes)) \
  X(eglCreatePbufferSurface, EGLSurface, (EGLDisplay display, EGLConfig config, const EGLint* attributes), (display, config, attributes)) \
  X(eglCreatePixmapSurface, EGLSurface, (EGLDisplay display, EGLConfig config, EGLNativePixmapType pixmap, const EGLint* attributes), (display, config, pixmap, attributes)) \
  X(eglDestroySurface, EGLBoolean, (EGLDisplay display, EGLSurface surface), (display, surface)) \
  X(eglQuerySurface, EGLBoolean, (EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint* value), (display, surface, attribute, value)) \
  X(eglBindAPI, EGLBoolean, (EGLenum api), (api)) \
  X(eglQueryAPI, EGLenum, (), ()) \
  X(eglWaitClient, EGLBoolean, (), ()) \
  X(eglReleaseThread, EGLBoolean, (), ()) \
  X(eglCreatePbufferFromClientBuffer, EGLSurface, (EGLDisplay display, EGLenum bufferType, EGLClientBuffer buffer, EGLConfig config, const EGLint* attributes), (display, bufferType, buffer, config, attributes)) \
  X(eglSurfaceAttrib, EGLBoolean, (EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint value), (display, surface, attribute, value)) \
  X(eglBindTexImage, EGLBoolean, (EGLDisplay display, EGLSurface surface, EGLint buffer), (display, surface, buffer)) \
  X(eglReleaseTexImage, EGLBoolean, (EGLDisplay display, EGLSurface surface, EGLint buffer), (display, surface, buffer)) \
  X(eglSwapInterval, EGLBoolean, (EGLDisplay display, EGLint interval), (display, interval)) \
  X(eglCreateContext, EGLContext, (EGLDisplay display, EGLConfig config, EGLContext shareContext, const EGLint* attributes), (display, config, shareContext, attributes)) \
  X(eglDestroyContext, EGLBoolean, (EGLDisplay display, EGLContext context), (display, context)) \
  X(eglMakeCurrent, EGLBoolean, (EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context), (display, draw, read, context)) \
  X(eglGetCurrentContext, EGLContext, (), ()) \
  X(eglGetCurrentSurface, EGLSurface, (EGLint which), (which)) \
  X(eglGetCurrentDisplay, EGLDisplay, (), ()) \
  X(eglQueryContext, EGLBoolean, (EGLDisplay display, EGLContext context, EGLint attribute, EGLint* value), (display, context, attribute, value)) \
  X(eglWaitGL, EGLBoolean, (), ()) \
  X(eglWaitNative, EGLBoolean, (EGLint engine), (engine)) \
  X(eglSwapBuffers, EGLBoolean, (EGLDisplay display, EGLSurface surface), (display, surface)) \
  X(eglCopyBuffers, EGLBoolean, (EGLDisplay display, EGLSurface surface, EGLNativePixmapType target), (display, surface, target)) \
  X(eglGetProcAddress, EGLProc, (const char* name), (name))
// clang-format on

enum GlBindingSlot : int32_t {
// Pastes each entry's name onto a common prefix, so the first entries give kGlSlot_glAlphaFunc = 0
// and kGlSlot_glClearColor = 1, each later one being one higher. The forwarders paste the same
// prefix to index glBindingTable, so a forwarder and its slot can't drift apart. The other three
// arguments go unused here, but the macro must still take them because the list passes four to
// whatever X is; the parentheses around the parameter and argument lists keep their inner commas
// from splitting them into more. The trailing comma lets kGlBindingCount follow the last entry.
#define K7R_GL_SLOT(name, result, parameters, arguments) kGlSlot_##name,
  // The same list is expanded again for kGlBindingNames, glBindingTable and kGlForwarders, so one
  // index means the same function in all of them, and the order of the list is the only thing that
  // ties them together. An entry put in the middle raises the slot of every entry after it by one:
  // a name added before glBindTexture would move that function from 41 to 42. Code that uses the
  // enumerators follows on its own once rebuilt, while a slot kept as a plain number does not. A
  // name listed twice fails to compile here, as a repeated enumerator.
  K7R_GL_BINDINGS(K7R_GL_SLOT)
#undef K7R_GL_SLOT
      kGlBindingCount
};
// The count stands right after the last slot, 262 for eglGetProcAddress, and so equals the number
// of entries: 38 floating-point, 106 other core, 1 extension, 84 GL ES 2.0 and 34 EGL functions
// make 263. The check stops the build when an entry is added or dropped without this number being
// changed too. It sees only the total: two entries that trade places, or one added and another
// removed, still pass although slots have moved.
static_assert(kGlBindingCount == 263, "the binding list has 263 names");

constexpr int32_t kFirstEsTwoSlot = 145;
// Slot of eglGetError, the first EGL entry. EGL runs from here to the end of the list, so slot >=
// kFirstEglSlot is enough to tell an EGL function from a GL one, and kGlBindingCount -
// kFirstEglSlot = 263 - 229 = 34 is how many there are. This holds only while EGL stays the last
// group: a GL function appended after eglGetProcAddress would be counted as EGL. Like the constant
// above, it is kept by hand and has to move with any entry added or removed before it.
constexpr int32_t kFirstEglSlot = 229;

// The slot names, as looked up.
extern const char* const kGlBindingNames[kGlBindingCount];

using GlFunction = void (*)();

// Each slot's function: what the libraries gave for its name, or the
// unavailable entry (returns 0) when none has it. Also before the first
// binding.
extern GlFunction glBindingTable[kGlBindingCount];

// Resolves every name in slot order through getGLProcAddress and stores
// the results. Run by the GL start after loading a library set; a later
// start binds again and overwrites every slot.
void bindGlFunctions();

// The forwarder of each slot, by slot; what the function table holds.
extern const GlFunction kGlForwarders[kGlBindingCount];
// The slot of a name, -1 when none has it.
int32_t findGlBindingSlot(const char* name);

// The forwarders, named as the functions they reach. They check nothing: a
// slot bound to the unavailable entry does nothing and returns 0.
namespace gl {
// The parenthesised parameters of an entry serve as they stand as the function's parameter list:
// the entry for glClearDepthf becomes void glClearDepthf(GLclampf depth); and an entry with ()
// becomes a function without parameters. The definitions in gl_binding.cpp take their signature,
// and the pointer type they cast the slot to, from the same entry. Declaration, definition and
// call therefore agree with one another whatever the entry says, and a wrong type in the list is
// not noticed by the compiler: the library's function would simply be called through a pointer of
// the wrong type.
#define K7R_GL_DECLARE(name, result, parameters, arguments) result name parameters;
// Host code calls these qualified, as in gl::glClear(mask); the namespace keeps them apart from
// global functions of the same names that a GL library or header may bring. A forwarder reads its
// slot anew at each call, so its own address stays valid when bindGlFunctions runs again and the
// next call reaches the newly bound function. That is what allows kGlForwarders to be constant
// while glBindingTable changes. Code that copies a pointer out of glBindingTable instead keeps the
// old function after a later binding. No semicolon follows the list, since each declaration ends
// with its own.
K7R_GL_BINDINGS(K7R_GL_DECLARE)
#undef K7R_GL_DECLARE
}  // namespace gl

}  // namespace k7r
