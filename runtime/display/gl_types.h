// The standard EGL 1.4 and OpenGL ES 1.1/2.0 type names, as the TV's
// libraries and the games use them, and the enumerants the runtime's own GL
// code passes. The runtime includes no GL or EGL header: it links no such
// library and reaches every function through its binding table.
#pragma once

#include <cstdint>

namespace k7r {

using EGLBoolean = unsigned int;
using EGLenum = unsigned int;
using EGLint = int32_t;
using EGLDisplay = void*;
using EGLConfig = void*;
using EGLSurface = void*;
using EGLContext = void*;
using EGLClientBuffer = void*;
using EGLNativeDisplayType = void*;
// The TV's native window is its display id; on the desktop stand-in an X
// window id. Both travel in one register.
using EGLNativeWindowType = uintptr_t;
using EGLNativePixmapType = uintptr_t;
using EGLProc = void (*)();

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLbyte = signed char;
using GLshort = short;
using GLint = int;
using GLsizei = int;
using GLubyte = unsigned char;
using GLushort = unsigned short;
using GLuint = unsigned int;
using GLfloat = float;
using GLclampf = float;
using GLfixed = int32_t;
using GLclampx = int32_t;
using GLchar = char;
using GLintptr = intptr_t;
using GLsizeiptr = intptr_t;

constexpr EGLint kEglTrue = 1;
constexpr EGLint kEglFalse = 0;
constexpr EGLint kEglNone = 0x3038;
constexpr EGLint kEglAlphaSize = 0x3021;
constexpr EGLint kEglBlueSize = 0x3022;
constexpr EGLint kEglGreenSize = 0x3023;
constexpr EGLint kEglRedSize = 0x3024;
constexpr EGLint kEglDepthSize = 0x3025;
constexpr EGLint kEglStencilSize = 0x3026;
constexpr EGLint kEglConfigCaveat = 0x3027;
constexpr EGLint kEglSamples = 0x3031;
constexpr EGLint kEglSampleBuffers = 0x3032;
constexpr EGLint kEglSurfaceType = 0x3033;
constexpr EGLint kEglRenderableType = 0x3040;
constexpr EGLint kEglSlowConfig = 0x3050;
constexpr EGLint kEglWindowBit = 0x0004;
constexpr EGLint kEglOpenGlEsBit = 0x0001;
constexpr EGLint kEglOpenGlEs2Bit = 0x0004;
constexpr EGLint kEglContextClientVersion = 0x3098;

constexpr GLenum kGlColorBufferBit = 0x4000;
constexpr GLenum kGlVersion = 0x1F02;
constexpr GLenum kGlTexture2d = 0x0DE1;
constexpr GLenum kGlUnpackAlignment = 0x0CF5;
constexpr GLenum kGlTextureMagFilter = 0x2800;
constexpr GLenum kGlTextureMinFilter = 0x2801;
constexpr GLenum kGlNearest = 0x2600;
constexpr GLenum kGlFragmentShader = 0x8B30;
constexpr GLenum kGlVertexShader = 0x8B31;
constexpr GLenum kGlCompileStatus = 0x8B81;
constexpr GLenum kGlLinkStatus = 0x8B82;
constexpr GLenum kGlTexture0 = 0x84C0;
constexpr GLenum kGlModelView = 0x1700;
constexpr GLenum kGlProjection = 0x1701;
constexpr GLenum kGlTexture = 0x1702;
constexpr GLenum kGlDepthTest = 0x0B71;
constexpr GLenum kGlBlend = 0x0BE2;
constexpr GLenum kGlCullFace = 0x0B44;
constexpr GLenum kGlLighting = 0x0B50;
constexpr GLenum kGlColorMaterial = 0x0B57;
constexpr GLenum kGlFlat = 0x1D00;
constexpr GLenum kGlVertexArray = 0x8074;
constexpr GLenum kGlColorArray = 0x8076;
constexpr GLenum kGlTextureCoordArray = 0x8078;
constexpr GLenum kGlRgb = 0x1907;
constexpr GLenum kGlUnsignedShort565 = 0x8363;
constexpr GLenum kGlShort = 0x1402;
constexpr GLenum kGlUnsignedShort = 0x1403;
constexpr GLenum kGlFloat = 0x1406;
constexpr GLenum kGlFixed = 0x140C;
constexpr GLenum kGlTriangleStrip = 0x0005;

}  // namespace k7r
