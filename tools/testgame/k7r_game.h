/* The game side of the runtime's function table, for test games built as
 * ARM or Thumb code and packed with k7rpack: every one of the 512 named
 * entries with its argument list and result. k7r_names.h lists the same
 * names as an X-macro list, for images that import them all.
 *
 * Results follow the size the table gives each entry: an entry whose
 * result is "bool-like" passes back one byte (uint8_t), a 16-bit result a
 * halfword, a 64-bit result two words (spelt long long, which is int64_t
 * on the TV); entries without a result are void: the call clears r0.
 * The EGL and GL entries have the standard EGL 1.4, OpenGL ES 1.1 and 2.0
 * argument lists, with the standard type names (the same C types as on the
 * TV), so that ordinary GL code compiles against this header alone. */
#ifndef K7R_GAME_H
#define K7R_GAME_H

#include <stddef.h>
#include <stdint.h>

/* The image's entry point: called with 0; the value it returns is ignored. */
int k7rGameEntry(int argument);

/* ---- Records shared with the runtime ---- */

/* Game-supplied drives: 16 words, each a function of the game (see the
 * runtime's file layer for what each is called with). */
typedef struct GameDriveTable {
  /* Function addresses are stored as integers, so each function needs a cast. The compiler then
     cannot check its argument list against what the runtime calls. For a Thumb function, keep bit
     0 of the address set: an interworking branch uses it to choose the instruction set, and
     clearing it would run Thumb code as ARM code. On the TV's 32-bit ARM the table is 16 times 4,
     or 64 bytes. */
  uintptr_t words[16];
} GameDriveTable;

/* Sockets: the address record is shared with the runtime, 268 bytes. */
typedef struct SocketAddress {
  /* The offsets have to stay as they are, since the runtime reads the same bytes: local at 0, path
     at 1 to 128, abstract at 129, padding at 130 and 131, address at 132, port at 136 and text at
     138. The text ends at 138 + 130 = 268, already a multiple of 4, so the compiler adds no tail
     padding. */
  uint8_t local;
  char path[128];
  uint8_t abstract;
  /* Spelled out so that address falls on offset 132, a multiple of 4. The compiler would leave the
     same gap by itself; naming the bytes makes the layout visible and lets a game clear them. */
  uint8_t padding[2];
  uint32_t address; /* network byte order */
  /* Port 80 is 0x0050. In network order its bytes are 00 50, which a little-endian ARM reads back
     as 0x5000, or 20480. An image of 2.0 to 2.4 stores plain 80 instead, so code shared between
     image versions has to choose the order. */
  uint16_t port;    /* network byte order (host order for images 2.0 to 2.4) */
  char text[130];
} SocketAddress;

/* The three allocator functions a game may install or read back. */
typedef struct AllocatorFunctions {
  /* The size is a signed 32-bit value, unlike the size_t of the C library's malloc, so a function
     with the C prototype does not have this pointer's type. A wrapper that takes int32_t should
     deal with negative sizes before it converts to an unsigned type, where -1 would turn into
     4294967295. */
  void* (*allocate)(int32_t size);
  void* (*reallocate)(void* pointer, int32_t size);
  void (*release)(void* pointer);
} AllocatorFunctions;

/* A decompression stream's source: fill destination with count bytes;
 * returns the number delivered. */
typedef struct StreamReadRequest {
  /* The buffer belongs to the caller of the read function; the function writes into it and must
     not go past count bytes. */
  void* destination;
  uint32_t count;
} StreamReadRequest;
/* Both numbers travel through the request and the result: count is the most that may be written,
   the return value is what was written. The userData pointer is untyped, so the function has to
   cast it back to the type that was given to openDecompressionStream. */
typedef int32_t (*StreamReadFunction)(StreamReadRequest* request, void* userData);

/* Handles the runtime hands out and takes back; never looked into. */
typedef int32_t FileHandle;
/* Declared here, at file scope, because closeFileList mentions the type in its argument list
   before openFileList returns it. Without this line each prototype would introduce a struct of its
   own, and the pointer from openFileList would not match the one closeFileList takes. The type
   stays incomplete, so a game can hold the pointer but cannot read through it or take the size of
   the record. */
struct FileList;
/* Needed at file scope for the same reason as FileList: finishSha1 names the type in its arguments
   ahead of startSha1, which returns it. */
struct Sha1Context;

/* ---- EGL 1.4 (entries 0 to 33) ---- */
typedef unsigned int EGLBoolean;
/* EGL's booleans and enums are full words, while the runtime's own bool-like results and GLboolean
   are one byte. Do not swap the types in a prototype, as the caller would then look at the wrong
   number of result bits. */
typedef unsigned int EGLenum;
/* This is int32_t while GLint is plain int. Both have 32 bits, but some ARM toolchains define
   int32_t as long, and then a GLint pointer does not match an EGLint pointer. Use an EGLint
   variable for the values EGL writes back. */
typedef int32_t EGLint;
typedef void* EGLDisplay;
typedef void* EGLConfig;
typedef void* EGLSurface;
typedef void* EGLContext;
typedef void* EGLClientBuffer;
typedef void* EGLNativeDisplayType;
/* An integer rather than a pointer, so the result of getGLNativeDisplay goes into
   eglCreateWindowSurface without a cast. Despite its name, that result is a window and not a
   display: eglGetDisplay takes the pointer type EGLNativeDisplayType. */
typedef uintptr_t EGLNativeWindowType;
typedef uintptr_t EGLNativePixmapType;
/* A generic function type. Cast the pointer to the exact prototype before calling through it: a
   call with the wrong argument types places floats and words where the callee does not look for
   them. */
typedef void (*EGLProc)(void);

/* The declarations run in the order of the table, so a position gives an entry number: this is
   entry 0, and eglWaitNative, the 34th declaration, is entry 33. Within the EGL group the order is
   alphabetical and says nothing about the order of calls. */
EGLBoolean eglBindAPI(EGLenum api);
EGLBoolean eglBindTexImage(EGLDisplay display, EGLSurface surface, EGLint buffer);
/* With configs null the call only stores the number of matches in count, which allows a first call
   to size the array. Otherwise at most size configs are written, and count tells how many of the
   array's elements are valid. */
EGLBoolean eglChooseConfig(EGLDisplay display, const EGLint* attributes, EGLConfig* configs, EGLint size,
                           EGLint* count);
EGLBoolean eglCopyBuffers(EGLDisplay display, EGLSurface surface, EGLNativePixmapType target);
/* Without a client version attribute EGL creates an ES 1.x context. A game that uses the shader
   entries has to ask for version 2 here, and needs a config that supports it. */
EGLContext eglCreateContext(EGLDisplay display, EGLConfig config, EGLContext shareContext, const EGLint* attributes);
EGLSurface eglCreatePbufferFromClientBuffer(EGLDisplay display, EGLenum bufferType, EGLClientBuffer buffer,
                                            EGLConfig config, const EGLint* attributes);
EGLSurface eglCreatePbufferSurface(EGLDisplay display, EGLConfig config, const EGLint* attributes);
EGLSurface eglCreatePixmapSurface(EGLDisplay display, EGLConfig config, EGLNativePixmapType pixmap,
                                  const EGLint* attributes);
/* The surface can be made before any context is current, but GL calls have no target until
   eglMakeCurrent joins a surface and a context. The usual order is eglGetDisplay, eglInitialize,
   eglChooseConfig, this call with eglCreateContext, then eglMakeCurrent. */
EGLSurface eglCreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                                  const EGLint* attributes);
EGLBoolean eglDestroyContext(EGLDisplay display, EGLContext context);
EGLBoolean eglDestroySurface(EGLDisplay display, EGLSurface surface);
EGLBoolean eglGetConfigAttrib(EGLDisplay display, EGLConfig config, EGLint attribute, EGLint* value);
EGLBoolean eglGetConfigs(EGLDisplay display, EGLConfig* configs, EGLint size, EGLint* count);
EGLContext eglGetCurrentContext(void);
EGLDisplay eglGetCurrentDisplay(void);
EGLSurface eglGetCurrentSurface(EGLint which);
EGLDisplay eglGetDisplay(EGLNativeDisplayType display);
/* Reports on the latest EGL call of the calling thread, so read it directly after the call that
   failed; another EGL call in between replaces the code. */
EGLint eglGetError(void);
EGLProc eglGetProcAddress(const char* name);
EGLBoolean eglInitialize(EGLDisplay display, EGLint* major, EGLint* minor);
/* The binding belongs to the calling thread, and a context can be current in only one thread at a
   time. To hand GL work to another thread, first release the context here by passing no surfaces
   and no context. */
EGLBoolean eglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context);
EGLenum eglQueryAPI(void);
EGLBoolean eglQueryContext(EGLDisplay display, EGLContext context, EGLint attribute, EGLint* value);
const char* eglQueryString(EGLDisplay display, EGLint name);
EGLBoolean eglQuerySurface(EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint* value);
EGLBoolean eglReleaseTexImage(EGLDisplay display, EGLSurface surface, EGLint buffer);
EGLBoolean eglReleaseThread(void);
EGLBoolean eglSurfaceAttrib(EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint value);
/* The contents of the back buffer are undefined after the swap unless the surface is set to
   preserve them, so a frame should clear or redraw everything it shows. */
EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface);
EGLBoolean eglSwapInterval(EGLDisplay display, EGLint interval);
EGLBoolean eglTerminate(EGLDisplay display);
EGLBoolean eglWaitClient(void);
EGLBoolean eglWaitGL(void);
EGLBoolean eglWaitNative(EGLint engine);

/* ---- OpenGL ES 1.1 and 2.0 (entries 34 to 265) ---- */
typedef unsigned int GLenum;
/* One byte, so a GLboolean array passed to glGetBooleanv has one byte for each value, not one
   word. */
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
typedef int GLsizei;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
typedef float GLfloat;
typedef float GLclampf;
/* A 16.16 fixed-point number: the value times 65536. So 1.0 is 65536, 0.5 is 32768 and -2.0 is
   -131072. Passing a plain integer 1 to an entry ending in x means 1/65536. */
typedef int32_t GLfixed;
/* Same scale as GLfixed, with the value clamped to 0 to 1, which is 0 to 65536 in raw units. */
typedef int32_t GLclampx;
typedef char GLchar;
/* As wide as a pointer, so 32 bits on the TV but 64 bits where the same code is built for a 64-bit
   host. */
typedef intptr_t GLintptr;
typedef intptr_t GLsizeiptr;

/* The list merges two versions of the API. The matrix, light, fog, material and client-array
   entries belong to ES 1.1, the shader, program, uniform and vertex-attribute entries to ES 2.0.
   Being declared here does not make an entry usable in every context: the version chosen in
   eglCreateContext decides. */
void glActiveTexture(GLenum texture);
void glAlphaFunc(GLenum func, GLclampf ref);
void glAlphaFuncx(GLenum func, GLclampx ref);
void glAttachShader(GLuint program, GLuint shader);
/* The binding takes effect at the next glLinkProgram. Called after the link, it leaves the linked
   program's locations as they were. */
void glBindAttribLocation(GLuint program, GLuint index, const GLchar* name);
void glBindBuffer(GLenum target, GLuint buffer);
void glBindFramebuffer(GLenum target, GLuint framebuffer);
void glBindRenderbuffer(GLenum target, GLuint renderbuffer);
void glBindTexture(GLenum target, GLuint texture);
void glBlendColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void glBlendEquation(GLenum mode);
void glBlendEquationSeparate(GLenum modeRGB, GLenum modeAlpha);
void glBlendFunc(GLenum sfactor, GLenum dfactor);
void glBlendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha);
/* A null data pointer reserves size bytes with undefined contents, to be filled later by
   glBufferSubData. That call can only replace bytes inside the reserved size and never enlarges
   the buffer. */
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
GLenum glCheckFramebufferStatus(GLenum target);
void glClear(GLbitfield mask);
void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void glClearColorx(GLclampx red, GLclampx green, GLclampx blue, GLclampx alpha);
void glClearDepthf(GLclampf depth);
void glClearDepthx(GLclampx depth);
void glClearStencil(GLint s);
void glClientActiveTexture(GLenum texture);
void glClipPlanef(GLenum plane, const GLfloat* equation);
void glClipPlanex(GLenum plane, const GLfixed* equation);
void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
/* Bytes are scaled so that 255 means 1.0. The same full red is 255 here, 1.0f in glColor4f and
   65536 in glColor4x. */
void glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha);
void glColor4x(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha);
void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void glCompileShader(GLuint shader);
/* The imageSize must be exactly what the format gives for the width and height, or the call is
   rejected. For ETC1, with 8 bytes for each 4 by 4 block, a 64 by 64 level is 16 * 16 * 8 = 2048
   bytes. */
void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                            GLint border, GLsizei imageSize, const void* data);
void glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                               GLenum format, GLsizei imageSize, const void* data);
void glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                      GLsizei height, GLint border);
void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                         GLsizei height);
GLuint glCreateProgram(void);
GLuint glCreateShader(GLenum type);
void glCullFace(GLenum mode);
void glCurrentPaletteMatrixOES(GLuint matrixpaletteindex);
void glDeleteBuffers(GLsizei n, const GLuint* buffers);
void glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers);
void glDeleteProgram(GLuint program);
void glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers);
/* A shader still attached to a program is only marked and goes away once it is detached. It can
   thus be deleted right after a successful link without harming the program. */
void glDeleteShader(GLuint shader);
void glDeleteTextures(GLsizei n, const GLuint* textures);
void glDepthFunc(GLenum func);
void glDepthMask(GLboolean flag);
void glDepthRangef(GLclampf zNear, GLclampf zFar);
void glDepthRangex(GLclampx zNear, GLclampx zFar);
void glDetachShader(GLuint program, GLuint shader);
void glDisable(GLenum cap);
void glDisableClientState(GLenum array);
void glDisableVertexAttribArray(GLuint index);
void glDrawArrays(GLenum mode, GLint first, GLsizei count);
/* The last argument has two meanings. With an element array buffer bound it is a byte offset into
   that buffer, cast to a pointer; with none bound it is the address of the indices in memory. For
   16-bit indices, starting at the sixth one means offset 12. */
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void glEnable(GLenum cap);
void glEnableClientState(GLenum array);
void glEnableVertexAttribArray(GLuint index);
void glFinish(void);
void glFlush(void);
void glFogf(GLenum pname, GLfloat param);
void glFogfv(GLenum pname, const GLfloat* params);
void glFogx(GLenum pname, GLfixed param);
void glFogxv(GLenum pname, const GLfixed* params);
void glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer);
void glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level);
void glFrontFace(GLenum mode);
/* Both zNear and zFar must be positive and differ from each other, because they are distances in
   front of the eye. The call multiplies the current matrix, so glLoadIdentity normally comes
   first. */
void glFrustumf(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat zNear, GLfloat zFar);
void glFrustumx(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed zNear, GLfixed zFar);
void glGenBuffers(GLsizei n, GLuint* buffers);
void glGenFramebuffers(GLsizei n, GLuint* framebuffers);
void glGenRenderbuffers(GLsizei n, GLuint* renderbuffers);
void glGenTextures(GLsizei n, GLuint* textures);
void glGenerateMipmap(GLenum target);
void glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufsize, GLsizei* length, GLint* size, GLenum* type,
                       GLchar* name);
void glGetActiveUniform(GLuint program, GLuint index, GLsizei bufsize, GLsizei* length, GLint* size, GLenum* type,
                        GLchar* name);
void glGetAttachedShaders(GLuint program, GLsizei maxcount, GLsizei* count, GLuint* shaders);
/* Signed because -1 means that no active attribute has the name. The attribute entries take a
   GLuint index, where -1 would become 4294967295, so test the result before passing it on. */
int glGetAttribLocation(GLuint program, const GLchar* name);
void glGetBooleanv(GLenum pname, GLboolean* params);
void glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params);
void glGetClipPlanef(GLenum pname, GLfloat* equation);
void glGetClipPlanex(GLenum pname, GLfixed* equation);
/* Returns one recorded error and clears it. Call it until it gives zero before a step under test,
   or an older error is blamed on that step. */
GLenum glGetError(void);
void glGetFixedv(GLenum pname, GLfixed* params);
void glGetFloatv(GLenum pname, GLfloat* params);
void glGetFramebufferAttachmentParameteriv(GLenum target, GLenum attachment, GLenum pname, GLint* params);
/* The pname decides how many values are written, and the call cannot know the size of the array.
   The viewport, for example, needs room for four integers. */
void glGetIntegerv(GLenum pname, GLint* params);
void glGetLightfv(GLenum light, GLenum pname, GLfloat* params);
void glGetLightxv(GLenum light, GLenum pname, GLfixed* params);
void glGetMaterialfv(GLenum face, GLenum pname, GLfloat* params);
void glGetMaterialxv(GLenum face, GLenum pname, GLfixed* params);
void glGetPointerv(GLenum pname, void** params);
/* The bufsize counts the terminating zero, while the value stored in length does not: with a
   bufsize of 64 at most 63 characters of the log arrive. */
void glGetProgramInfoLog(GLuint program, GLsizei bufsize, GLsizei* length, GLchar* infolog);
void glGetProgramiv(GLuint program, GLenum pname, GLint* params);
void glGetRenderbufferParameteriv(GLenum target, GLenum pname, GLint* params);
void glGetShaderInfoLog(GLuint shader, GLsizei bufsize, GLsizei* length, GLchar* infolog);
void glGetShaderPrecisionFormat(GLenum shadertype, GLenum precisiontype, GLint* range, GLint* precision);
void glGetShaderSource(GLuint shader, GLsizei bufsize, GLsizei* length, GLchar* source);
void glGetShaderiv(GLuint shader, GLenum pname, GLint* params);
/* Returns unsigned characters, so a cast is needed before the C string functions take it. The
   string belongs to the GL and must not be freed or changed. */
const GLubyte* glGetString(GLenum name);
void glGetTexEnvfv(GLenum env, GLenum pname, GLfloat* params);
void glGetTexEnviv(GLenum env, GLenum pname, GLint* params);
void glGetTexEnvxv(GLenum env, GLenum pname, GLfixed* params);
void glGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params);
void glGetTexParameteriv(GLenum target, GLenum pname, GLint* params);
void glGetTexParameterxv(GLenum target, GLenum pname, GLfixed* params);
/* Locations are settled by the link, so ask again after each glLinkProgram. The result is -1 for a
   name that is not active, and the glUniform entries silently ignore that location. */
int glGetUniformLocation(GLuint program, const GLchar* name);
void glGetUniformfv(GLuint program, GLint location, GLfloat* params);
void glGetUniformiv(GLuint program, GLint location, GLint* params);
void glGetVertexAttribPointerv(GLuint index, GLenum pname, void** pointer);
void glGetVertexAttribfv(GLuint index, GLenum pname, GLfloat* params);
void glGetVertexAttribiv(GLuint index, GLenum pname, GLint* params);
void glHint(GLenum target, GLenum mode);
GLboolean glIsBuffer(GLuint buffer);
GLboolean glIsEnabled(GLenum cap);
GLboolean glIsFramebuffer(GLuint framebuffer);
GLboolean glIsProgram(GLuint program);
GLboolean glIsRenderbuffer(GLuint renderbuffer);
GLboolean glIsShader(GLuint shader);
GLboolean glIsTexture(GLuint texture);
void glLightModelf(GLenum pname, GLfloat param);
void glLightModelfv(GLenum pname, const GLfloat* params);
void glLightModelx(GLenum pname, GLfixed param);
void glLightModelxv(GLenum pname, const GLfixed* params);
void glLightf(GLenum light, GLenum pname, GLfloat param);
/* A light position is transformed by the modelview matrix of the moment of the call, not of the
   moment of drawing. For a light fixed in the world, set it after the camera transform and before
   any object's transform. */
void glLightfv(GLenum light, GLenum pname, const GLfloat* params);
void glLightx(GLenum light, GLenum pname, GLfixed param);
void glLightxv(GLenum light, GLenum pname, const GLfixed* params);
void glLineWidth(GLfloat width);
void glLineWidthx(GLfixed width);
void glLinkProgram(GLuint program);
void glLoadIdentity(void);
void glLoadMatrixf(const GLfloat* m);
void glLoadMatrixx(const GLfixed* m);
void glLogicOp(GLenum opcode);
void glMaterialf(GLenum face, GLenum pname, GLfloat param);
void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params);
void glMaterialx(GLenum face, GLenum pname, GLfixed param);
void glMaterialxv(GLenum face, GLenum pname, const GLfixed* params);
void glMatrixIndexPointerOES(GLint size, GLenum type, GLsizei stride, const void* pointer);
void glMatrixMode(GLenum mode);
/* The 16 values are in column order, so a translation sits in elements 12, 13 and 14. The product
   places the new matrix on the right: the transform given last is applied to the vertices first. */
void glMultMatrixf(const GLfloat* m);
void glMultMatrixx(const GLfixed* m);
void glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q);
void glMultiTexCoord4x(GLenum target, GLfixed s, GLfixed t, GLfixed r, GLfixed q);
void glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz);
void glNormal3x(GLfixed nx, GLfixed ny, GLfixed nz);
void glNormalPointer(GLenum type, GLsizei stride, const void* pointer);
void glOrthof(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat zNear, GLfloat zFar);
void glOrthox(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed zNear, GLfixed zFar);
/* Sets the row alignment for later transfers, which is 4 bytes by default. An RGB image 5 pixels
   wide has 15 bytes in a row, and GL then expects the next row 16 bytes on; tightly packed rows
   like these need an alignment of 1. */
void glPixelStorei(GLenum pname, GLint param);
void glPointParameterf(GLenum pname, GLfloat param);
void glPointParameterfv(GLenum pname, const GLfloat* params);
void glPointParameterx(GLenum pname, GLfixed param);
void glPointParameterxv(GLenum pname, const GLfixed* params);
void glPointSize(GLfloat size);
void glPointSizePointerOES(GLenum type, GLsizei stride, const void* pointer);
void glPointSizex(GLfixed size);
void glPolygonOffset(GLfloat factor, GLfloat units);
void glPolygonOffsetx(GLfixed factor, GLfixed units);
void glPopMatrix(void);
void glPushMatrix(void);
/* Rows are written with the pack alignment set by glPixelStorei, so the buffer may need more than
   width * height * pixel size. At the default alignment, RGB rows 5 pixels wide take 16 bytes
   each. */
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels);
void glReleaseShaderCompiler(void);
void glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height);
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
/* The angle is in degrees, also in 16.16 form: 90 degrees is 90 * 65536 = 5898240. */
void glRotatex(GLfixed angle, GLfixed x, GLfixed y, GLfixed z);
void glSampleCoverage(GLclampf value, GLboolean invert);
void glSampleCoveragex(GLclampx value, GLboolean invert);
void glScalef(GLfloat x, GLfloat y, GLfloat z);
void glScalex(GLfixed x, GLfixed y, GLfixed z);
void glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
void glShadeModel(GLenum mode);
void glShaderBinary(GLsizei n, const GLuint* shaders, GLenum binaryformat, const void* binary, GLsizei length);
/* A null length means that each string ends in a zero. The second const lets a constant table of
   string pointers be passed as it stands. */
void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length);
void glStencilFunc(GLenum func, GLint ref, GLuint mask);
void glStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask);
void glStencilMask(GLuint mask);
void glStencilMaskSeparate(GLenum face, GLuint mask);
void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass);
void glStencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
/* Applies to the texture unit picked by glClientActiveTexture, which is separate from the unit
   glActiveTexture picks for texture binds. */
void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void glTexEnvf(GLenum target, GLenum pname, GLfloat param);
void glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params);
void glTexEnvi(GLenum target, GLenum pname, GLint param);
void glTexEnviv(GLenum target, GLenum pname, const GLint* params);
void glTexEnvx(GLenum target, GLenum pname, GLfixed param);
void glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params);
void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels);
void glTexParameterf(GLenum target, GLenum pname, GLfloat param);
void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params);
/* The default minifying filter uses mipmaps. A texture with only level 0 stays incomplete until
   this call sets a filter without mipmaps or glGenerateMipmap fills the other levels. */
void glTexParameteri(GLenum target, GLenum pname, GLint param);
void glTexParameteriv(GLenum target, GLenum pname, const GLint* params);
void glTexParameterx(GLenum target, GLenum pname, GLfixed param);
void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params);
void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                     GLenum format, GLenum type, const void* pixels);
void glTranslatef(GLfloat x, GLfloat y, GLfloat z);
void glTranslatex(GLfixed x, GLfixed y, GLfixed z);
void glUniform1f(GLint location, GLfloat x);
void glUniform1fv(GLint location, GLsizei count, const GLfloat* v);
void glUniform1i(GLint location, GLint x);
void glUniform1iv(GLint location, GLsizei count, const GLint* v);
void glUniform2f(GLint location, GLfloat x, GLfloat y);
void glUniform2fv(GLint location, GLsizei count, const GLfloat* v);
void glUniform2i(GLint location, GLint x, GLint y);
void glUniform2iv(GLint location, GLsizei count, const GLint* v);
void glUniform3f(GLint location, GLfloat x, GLfloat y, GLfloat z);
void glUniform3fv(GLint location, GLsizei count, const GLfloat* v);
void glUniform3i(GLint location, GLint x, GLint y, GLint z);
void glUniform3iv(GLint location, GLsizei count, const GLint* v);
void glUniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
/* The count is in vectors, not floats: count 3 reads 12 floats. The values go to the program made
   current by glUseProgram, so that call comes first. */
void glUniform4fv(GLint location, GLsizei count, const GLfloat* v);
void glUniform4i(GLint location, GLint x, GLint y, GLint z, GLint w);
void glUniform4iv(GLint location, GLsizei count, const GLint* v);
void glUniformMatrix2fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value);
void glUniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value);
/* ES 2.0 has no transposing upload: transpose must be false and the matrix already in column
   order. With count 2 the call reads 32 floats. */
void glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value);
void glUseProgram(GLuint program);
void glValidateProgram(GLuint program);
void glVertexAttrib1f(GLuint index, GLfloat x);
void glVertexAttrib1fv(GLuint index, const GLfloat* values);
void glVertexAttrib2f(GLuint index, GLfloat x, GLfloat y);
void glVertexAttrib2fv(GLuint index, const GLfloat* values);
void glVertexAttrib3f(GLuint index, GLfloat x, GLfloat y, GLfloat z);
void glVertexAttrib3fv(GLuint index, const GLfloat* values);
void glVertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void glVertexAttrib4fv(GLuint index, const GLfloat* values);
/* With an array buffer bound at the time of this call, pointer is a byte offset into it; otherwise
   it is an address in memory that must stay valid until the draw calls have used it. A stride of 0
   means tightly packed, so three floats advance 12 bytes. */
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                           const void* pointer);
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void glWeightPointerOES(GLint size, GLenum type, GLsizei stride, const void* pointer);

/* ---- Runtime entries (266 to 515) ----
 * Each group has an error query (take...Error: the code, cleared) and its
 * text; callbacks are (event id, function, user data) and are removed by
 * (event id, function). */

/* Accelerometer */
int32_t takeAccelerometerError(void);
const char* getAccelerometerErrorText(void);
int32_t getAccelerometerProperty(int32_t property);
int32_t getAccelerometerX(void);
int32_t getAccelerometerY(void);
int32_t getAccelerometerZ(void);
int32_t startAccelerometer(void);
void stopAccelerometer(void);

/* Audio */
int32_t takeAudioError(void);
const char* getAudioErrorText(void);
int32_t getAudioProperty(int32_t property);
uint8_t isAudioFormatSupported(int32_t format);
uint8_t isAudioPlaying(void);
int32_t pauseAudio(void);
int32_t playAudioFile(const char* path, int32_t repeats);
int32_t playAudioFromBuffer(const void* buffer, int32_t size, int32_t repeats);
/* The function is passed as an untyped pointer, so a wrong callback signature compiles without
   complaint. The cast has to keep bit 0 of a Thumb function's address. */
int32_t addAudioCallback(int32_t id, void* function, void* userData);
int32_t unpauseAudio(void);
int32_t setAudioProperty(int32_t property, int32_t value);
void stopAudio(void);
/* The pair of id and function is all the call can go by. If one function is added twice under the
   same id with different user data, this call has no way to say which of the two is meant. */
int32_t removeAudioCallback(int32_t id, void* function);

/* Compression */
int32_t decompressBuffer(const void* source, uint32_t sourceLength, void** output, uint32_t* outputLength,
                         int32_t format);
int32_t closeDecompressionStream(int32_t handle);
int32_t openDecompressionStream(int32_t format, StreamReadFunction read, void* userData);
int32_t readDecompressionStream(int32_t handle, void* destination, uint32_t* length);
int32_t takeCompressionError(void);
const char* getCompressionErrorText(void);

/* Config */
int32_t takeConfigError(void);
const char* getConfigErrorText(void);
int32_t readSectionConfigInt(const char* section, const char* key, int32_t* value);
int32_t readConfigIntByHash(uint32_t hash, int32_t* value);
int32_t readSectionConfig(const char* section, const char* key, char* buffer);
int32_t readConfigByHash(uint32_t hash, char* buffer);

/* Crypto */
int32_t takeCryptoError(void);
const char* getCryptoErrorText(void);
uint32_t getRandom32(void);
/* No digest size is passed because SHA-1 always gives 20 bytes, so digest must have room for 20. */
int32_t sha1Digest(const void* data, uint32_t length, uint8_t* digest);
int32_t finishSha1(struct Sha1Context* handle, uint8_t* digest);
struct Sha1Context* startSha1(void);
int32_t updateSha1(struct Sha1Context* handle, const void* data, uint32_t length);
/* The call takes a digest and not the message, so the message is hashed first. Each number comes
   with its length in bytes: a 2048-bit modulus is 256 bytes, and an RSA signature made with it has
   256 bytes too. */
int32_t verifyRsaSignature(const uint8_t* signature, uint32_t signatureLength, const uint8_t* digest,
                           uint32_t digestLength, const uint8_t* modulus, uint32_t modulusLength,
                           const uint8_t* exponent, uint32_t exponentLength);

/* Debug */
int32_t apiStub307(void);
int32_t showErrorDialog(int32_t type, const char* text);
int32_t takeDebugError(void);
const char* getDebugErrorText(void);
int32_t getDebugOption(int32_t option);
uint8_t isDebugBreakRequested(void);
void writeDebugLine(const char* text);
void printDebugText(int32_t x, int32_t y, const char* text, int32_t wrap);
int32_t addDebugCallback(int32_t id, void* function, void* userData);
int32_t setDebugOption(int32_t option, int32_t value);
uint8_t apiStub317(void);
/* The variable arguments follow the C promotions: a float is passed as a double and anything
   narrower than int as an int. */
void apiStub318(int32_t value, ...);
void apiStub319(int32_t value, ...);
void apiStub320(int32_t value, ...);
int32_t removeDebugCallback(int32_t id, void* function);

/* Device */
void apiStub322(int32_t value, ...);
uint8_t takeSuspendedFlag(void);
uint8_t isQuitRequested(void);
int32_t runImageNext(const char* name, const char* appendText, const char* prependText);
void exitWithCode(int32_t code);
int32_t takeDeviceError(void);
const char* getDeviceErrorText(void);
int32_t getDeviceProperty(int32_t number);
const char* getDeviceStringProperty(int32_t number);
/* This is entry 331 and apiEnter is entry 332. The two stand in table order here, which is not the
   order of calls. */
void apiLeave(int32_t lock);
void apiEnter(int32_t lock, uint32_t function);
uint8_t apiStub333(void);
uint8_t apiStub334(void);
int32_t addDeviceCallback(int32_t id, void* function, void* userData);
void postQuitRequest(void);
int32_t setDeviceProperty(int32_t number, int32_t value);
int32_t removeDeviceCallback(int32_t id, void* function);
void interruptYield(void);
/* The 64-bit result comes back in r0 and r1, so a prototype with a 32-bit result would drop the
   upper half. */
unsigned long long yieldToRuntime(int32_t ms);
void yieldUntilWoken(int32_t ms);

/* Extensions */
int32_t getExtension(const char* name, void* table, uint32_t tableBytes);
int32_t takeExtError(void);
const char* getExtErrorText(void);
int32_t getExtensionByHash(uint32_t nameHash, void* table, uint32_t tableBytes);

/* Files */
int32_t addGameDrive(const GameDriveTable* table);
uint8_t fileExists(const char* path);
int32_t closeFile(FileHandle handle);
int32_t deleteFile(const char* path);
int32_t deleteDirectory(const char* path);
uint8_t isFileAtEnd(FileHandle handle);
int32_t flushFile(FileHandle handle);
/* The result is wider than a byte, so keep it in an int32_t until it has been tested. Cut down to
   a signed char, byte 255 becomes -1 and can no longer be told from a negative result. */
int32_t readFileChar(FileHandle handle);
int32_t takeFileError(void);
const char* getFileErrorText(void);
/* Two words, like the free space and modified time below, whereas getFileSize, seekFile and
   tellFile use 32-bit signed values that end at 2147483647 bytes. */
long long queryPathDrive(const char* path, int32_t kind);
char* getFileStringProperty(const char* path, int32_t kind, char* out, uint32_t outSize);
long long getDriveFreeSpace(int32_t slot);
int32_t getFileSystemProperty(int32_t kind);
long long getFileModifiedTime(const char* path);
int32_t getFileSize(FileHandle handle);
int32_t closeFileList(struct FileList* listing);
struct FileList* openFileList(const char* path);
int32_t nextFileListEntry(struct FileList* listing, char* out, uint32_t outSize);
int32_t createDirectory(const char* path);
FileHandle openFile(const char* path, const char* mode);
/* Gives the same handle type as openFile, so the read, seek and close entries take it without a
   separate set of calls. */
FileHandle openFileFromMemory(void* buffer, int32_t size);
int32_t writeFileChar(int32_t byte, FileHandle handle);
/* The buffer has to hold size times count bytes: size 4 and count 256 need 1024. The argument
   order is that of fread, but the result is a signed word and not a size_t. */
int32_t readFileData(void* buffer, uint32_t size, uint32_t count, FileHandle handle);
char* readFileLine(char* buffer, uint32_t maximum, FileHandle handle);
int32_t removeGameDrive(const GameDriveTable* table);
int32_t renameFile(const char* from, const char* to);
int32_t seekFile(FileHandle handle, int32_t offset, int32_t whence);
int32_t apiStub374(void);
int32_t tellFile(FileHandle handle);
int32_t truncateFile(const char* path, int32_t length);
int32_t writeFileData(const void* buffer, uint32_t size, uint32_t count, FileHandle handle);

/* Memory */
void freeMemory(void* pointer);
/* The three entries with Base in their names have exactly the types of the members of
   AllocatorFunctions, as do freeMemory, allocateMemory and reallocateMemory. Release a block
   through the family it came from, since an installed set of functions may make the two differ. */
void k7rFreeBase(void* pointer);
void* allocateMemory(int32_t size);
void* k7rMallocBase(int32_t size);
int32_t takeMemoryError(void);
const char* getMemoryErrorText(void);
int32_t getMemoryProperty(int32_t number);
/* Read the current functions into a record before installing others, so that setAllocatorFunctions
   can put them back later. */
int32_t getAllocatorFunctions(AllocatorFunctions* functions);
void* getHeapAddress(int32_t heap);
int32_t createHeap(int32_t heap);
int32_t destroyHeap(int32_t heap, int32_t refuseIfUsed);
int32_t setMemoryProperty(int32_t number, int32_t value);
int32_t setAllocatorFunctions(const AllocatorFunctions* functions);
void* reallocateMemory(void* pointer, int32_t size);
void* k7rReallocBase(void* pointer, int32_t size);

/* GL subsystem */
int32_t takeGLError(void);
const char* getGLErrorText(void);
int32_t getGLProperty(int32_t index);
/* The TV display, which games pass as the window of eglCreateWindowSurface. */
EGLNativeWindowType getGLNativeDisplay(void);
int32_t addGLCallback(int32_t id, void* function, void* userData);
int32_t removeGLCallback(int32_t id, void* function);
/* Stands in for entries this runtime cannot serve; it ignores whatever it
 * is given and returns 0. */
uint32_t unavailableApiEntry(void);

/* Network helpers */
int32_t textToAddress(uint32_t* address, const char* text);
uint32_t swapBytes32Twin(uint32_t value);
uint16_t swapBytes16Twin(uint16_t value);
int32_t lookUpHost(const char* name, SocketAddress* address, void* callback, void* userData);
void cancelHostLookup(void);
char* addressToText(uint32_t address, char* buffer, uint32_t size);
uint32_t swapBytes32(uint32_t value);
uint16_t swapBytes16(uint16_t value);
char* formatSocketAddress(SocketAddress* address);

/* Keyboard */
uint8_t getFirstPressedKey(void);
void clearKeyboardState(void);
uint16_t takeKeyChar(void);
int32_t getKeyName(char* destination, int32_t key, int32_t terminate);
int32_t takeKeyboardError(void);
const char* getKeyboardErrorText(void);
int32_t getKeyboardProperty(int32_t property);
int32_t getKeyState(int32_t key);
int32_t addKeyboardCallback(int32_t id, void* function, void* userData);
int32_t setKeyboardProperty(int32_t property, int32_t value);
int32_t removeKeyboardCallback(int32_t id, void* function);
int32_t updateKeyboardState(void);

/* Pointer */
int32_t takePointerError(void);
const char* getPointerErrorText(void);
int32_t getPointerProperty(int32_t property);
int32_t getPointerButtonState(int32_t button);
int32_t getTouchState(int32_t touch);
/* Each call gives one coordinate, so a position takes this call and getTouchY with the same touch
   number. */
int32_t getTouchX(int32_t touch);
int32_t getTouchY(int32_t touch);
int32_t getPointerX(void);
int32_t getPointerY(void);
int32_t addPointerCallback(int32_t id, void* function, void* userData);
int32_t setPointerProperty(int32_t property, int32_t value);
int32_t removePointerCallback(int32_t id, void* function);
int32_t updatePointerState(void);

/* Secure storage */
int32_t getSecureData(void* buffer, uint32_t length);
int32_t takeSecureStorageError(void);
const char* getSecureStorageErrorText(void);
int32_t putSecureData(const void* data, uint32_t length);

/* Sockets */
int32_t acceptSocket(int32_t handle, SocketAddress* address, void* callback, void* userData);
int32_t bindSocket(int32_t handle, const SocketAddress* address, int32_t reuse);
int32_t closeSocket(int32_t handle);
int32_t connectSocket(int32_t handle, const SocketAddress* address, void* callback, void* userData);
/* The result is the int32_t handle the other socket entries take. It is a different kind of number
   from a FileHandle, although the compiler sees the same type and will not object if the two are
   mixed up. */
int32_t createSocket(int32_t type, int32_t flags);
int32_t takeSocketError(void);
const char* getSocketErrorText(void);
int32_t getSocketProperty(int32_t property);
int32_t getSocketLocalAddress(int32_t handle, SocketAddress* address);
int32_t getSocketPeerAddress(int32_t handle, SocketAddress* address);
const char* getNetworkString(int32_t kind);
int32_t listenSocket(int32_t handle, int32_t backlog);
int32_t setSocketCallbackId3(int32_t handle, void* callback, void* userData);
int32_t receiveSocket(int32_t handle, void* buffer, uint32_t size, int32_t flags);
int32_t receiveSocketFrom(int32_t handle, void* buffer, uint32_t size, int32_t flags, SocketAddress* from);
int32_t sendSocket(int32_t handle, const void* data, uint32_t length, int32_t flags);
int32_t sendSocketTo(int32_t handle, const void* data, uint32_t length, int32_t flags, const SocketAddress* to);
int32_t setSocketCallbackId4(int32_t handle, void* callback, void* userData);

/* Sound */
int32_t getSoundChannelProperty(int32_t channel, int32_t property);
int32_t pauseSoundChannel(int32_t channel);
int32_t playSound(int32_t channel, const void* samples, int32_t sampleCount, int32_t repeats, int32_t loopFrom);
int32_t setSoundChannelCallback(int32_t channel, int32_t kind, void* function, void* userData);
int32_t resumeSoundChannel(int32_t channel);
int32_t setSoundChannelProperty(int32_t channel, int32_t property, int32_t value);
int32_t stopSoundChannel(int32_t channel);
/* Goes by channel and kind alone, unlike the removal entries of the other groups, which also name
   the function. */
int32_t clearSoundChannelCallbacks(int32_t channel, int32_t kind);
int32_t takeSoundError(void);
const char* getSoundErrorText(void);
int32_t getFreeSoundChannel(void);
int32_t getSoundProperty(int32_t property);
void pauseAllSounds(void);
void resumeAllSounds(void);
int32_t setSoundProperty(int32_t property, int32_t value);
void stopAllSounds(void);

/* Surface */
uint32_t rgbToPixel(int32_t red, int32_t green, int32_t blue);
int32_t takeSurfaceError(void);
const char* getSurfaceErrorText(void);
int32_t getSurfaceProperty(int32_t index);
void addDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height);
void* getSurfacePointer(void);
int32_t addSurfaceCallback(int32_t id, void* function, void* userData);
/* Counting declarations gives 479 here, four less than the number in the name, while at apiStub374
   the two still agree. The table's 516 numbers are covered by 512 names, so past this gap an entry
   number cannot be found by counting lines from the top. */
int32_t apiStub483(void* pointer);
int32_t setSurfaceProperty(int32_t index, int32_t value);
int32_t configureSurface(int32_t type, int32_t pitch, void* pixels, int32_t rotation);
int32_t presentSurface(void);
int32_t removeSurfaceCallback(int32_t id, void* function);

/* Timer */
int32_t cancelTimer(void* callback, void* userData);
int32_t takeTimerError(void);
const char* getTimerErrorText(void);
int32_t getTimerProperty(int32_t property);
long long getUtcOffsetMs(const long long* timeMs);
/* Unsigned, so subtract the earlier time from the later one. The other way round wraps: 5 - 8
   gives 18446744073709551613. Keep all 64 bits as well, because a 32-bit millisecond count starts
   again after about 49.7 days. */
unsigned long long getTimerMs(void);
unsigned long long getUptimeMs(void);
/* Signed, unlike the two clocks above. Mixing it with them in one expression converts it to
   unsigned, so a negative difference would appear as a huge number. */
long long getEpochTimeMs(void);
int32_t setTimer(uint32_t delayMs, void* callback, void* userData);

/* Vibra */
int32_t takeVibraError(void);
const char* getVibraErrorText(void);
int32_t getVibraProperty(int32_t property);
int32_t setVibraProperty(int32_t property, int32_t value);
void stopVibration(void);
int32_t vibrate(int32_t strength, int32_t durationMs);

/* Video */
int32_t takeVideoError(void);
const char* getVideoErrorText(void);
int32_t getVideoProperty(int32_t property);
uint8_t isVideoCodecSupported(int32_t kind);
uint8_t isVideoPlaying(void);
int32_t pauseVideo(void);
int32_t playVideoFile(const char* path, int32_t repeats, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t playVideoFromMemory(const void* buffer, int32_t size, int32_t repeats, int32_t x, int32_t y, int32_t width,
                            int32_t height);
int32_t addVideoCallback(int32_t id, void* function, void* userData);
int32_t unpauseVideo(void);
int32_t setVideoProperty(int32_t property, int32_t value);
void stopVideo(void);
int32_t removeVideoCallback(int32_t id, void* function);

/* From the kit's start-up (k7r_start.c), not from the runtime. */
void* memcpy(void* destination, const void* source, size_t size);
/* The one to use when source and destination overlap, for which memcpy has no defined result. */
void* memmove(void* destination, const void* source, size_t size);
void* memset(void* destination, int value, size_t size);
int memcmp(const void* a, const void* b, size_t size);

#endif
