// The internal renderer's shader programs: compiling and linking a
// program's shaders, or loading its binary from the program-binary cache,
// the tables of its active attributes and uniforms, and the cache's blob.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "ozm_Memory.h"
#include "ozm_Profiler.h"
#include "qv_FragmentShader.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_VertexShader.h"
#include "renderer/qv_RendererInternal.h"
#include "renderer/qv_RendererShared.h"

#ifndef GL_PROGRAM_BINARY_LENGTH_OES
#define GL_PROGRAM_BINARY_LENGTH_OES 0x8741
#endif

namespace qv {

namespace {

// Shader failure messages are formatted into this many bytes at most.
constexpr int32_t MESSAGE_BYTES = 2048;

// These codes are the ones applyUniforms switches on for a user uniform's m_type, so the two lists
// have to change together. A vec4 gives 325 and a cube sampler 337; 335 is given to no type here,
// and a type that is not listed gives 0.
int32_t typeCodeOf(GLenum type) {
  switch (type) {
    case GL_FLOAT: return 320;
    case GL_BOOL: return 321;
    case GL_INT: return 322;
    case GL_FLOAT_VEC2: return 323;
    case GL_FLOAT_VEC3: return 324;
    case GL_FLOAT_VEC4: return 325;
    case GL_BOOL_VEC2: return 326;
    case GL_BOOL_VEC3: return 327;
    case GL_BOOL_VEC4: return 328;
    case GL_INT_VEC2: return 329;
    case GL_INT_VEC3: return 330;
    case GL_INT_VEC4: return 331;
    case GL_FLOAT_MAT2: return 332;
    case GL_FLOAT_MAT3: return 333;
    case GL_FLOAT_MAT4: return 334;
    case GL_SAMPLER_2D: return 336;
    case GL_SAMPLER_CUBE: return 337;
    default: return 0;
  }
}

// Returns a compiled shader whose name the caller must store, or throws. On failure the log is
// read and kept in the ShaderImpl before the GL shader is deleted, because GL drops the log with
// the object. throwShaderError does not return, so a deleted name never reaches the caller.
GLuint compileShader(GLenum kind, const std::string& source, ShaderImpl* shader, int line, const char* format) {
  gl::Functions& gl = gl::functions();
  ozm_Log::getLogOutput().write(kind == GL_VERTEX_SHADER ? "compiling vertex shader\n" : "compiling fragment shader\n");
  GLuint name = gl.glCreateShader(kind);
  const GLchar* text = source.c_str();
  gl.glShaderSource(name, 1, &text, nullptr);
  gl.glCompileShader(name);
  GLint status = 0;
  gl.glGetShaderiv(name, GL_COMPILE_STATUS, &status);
  if (!status) {
    char log[INFO_LOG_BYTES] = {};
    readInfoLog(gl.glGetShaderInfoLog, name, log);
    shader->setInfoLog(log);
    gl.glDeleteShader(name);
    throwShaderError(__FILE__, line, format, log);
  }
  shader->setInfoLog("Compiled successfully");
  return name;
}

void fillSlots(GLuint program, bool uniforms, ozm_Vector<ExternalSlot>& table) {
  gl::Functions& gl = gl::functions();
  GLint count = 0;
  gl.glGetProgramiv(program, uniforms ? GL_ACTIVE_UNIFORMS : GL_ACTIVE_ATTRIBUTES, &count);
  table.clear();
  for (GLint i = 0; i < count; ++i) {
    char name[64] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    if (uniforms) {
      gl.glGetActiveUniform(program, GLuint(i), sizeof name, &length, &size, &type, name);
    } else {
      gl.glGetActiveAttrib(program, GLuint(i), sizeof name, &length, &size, &type, name);
    }
    name[sizeof name - 1] = '\0';
    // Built-in uniforms get no slot, so a uniform's place in the table can differ from its GL
    // index i. Uniform mappings follow the places in the table.
    if (uniforms && std::strncmp(name, "gl_", 3) == 0) continue;
    ExternalSlot slot;
    slot.location = uniforms ? gl.glGetUniformLocation(program, name) : gl.glGetAttribLocation(program, name);
    if (uniforms) {
      // GL reports an array by its first element: "qv_skinned_bones[0]" is cut to
      // "qv_skinned_bones", so that the exact comparison in findSystemUniform matches. The
      // location was already asked for with the full name, and the array's length lives on in
      // arraySize, which sendBones takes as a limit.
      if (char* bracket = std::strchr(name, '[')) *bracket = '\0';
    }
    slot.name = ozm_BasicString<char>(name, -1);
    slot.glType = int32_t(type);
    slot.typeCode = typeCodeOf(type);
    slot.arraySize = size;
    table.append(slot);
  }
}

}  // namespace

void throwShaderError(const char* file, int line, const char* format, const char* argument) {
  char message[MESSAGE_BYTES];
  // A message longer than 2047 characters is cut. A full info log of 1023 characters after the 28
  // of "VertexShader compile error: " makes 1051 and fits.
  std::snprintf(message, sizeof message, format, argument);
  fail(KW_OZM_EXCEPTION_SHADER, withMessage(message), file, line);
}

void readInfoLog(void (*getter)(GLuint, GLsizei, GLsizei*, GLchar*), GLuint name, char (&log)[INFO_LOG_BYTES]) {
  GLsizei length = 0;
  getter(name, INFO_LOG_BYTES, &length, log);
  // The clamp keeps the index inside the array: a reported length of 5000 would write log[1023],
  // and 0 leaves an empty string.
  log[std::clamp<GLsizei>(length, 0, INFO_LOG_BYTES - 1)] = '\0';
}

int32_t RendererInternal::getShaderProgram(ShaderProgramImpl* program) {
  OZM_PROFILE_POINT("qv.getShaderProgram");
  gl::Functions& gl = frameGL();
  // A program is current while its link stamp equals the global resource stamp. Changing the
  // global stamp therefore makes each program rebuild itself the next time it is asked for here.
  const bool stale = program->getLinkStamp() != g_qvResourceTimeStamp;
  if (program->getNameGL() != 0) {
    if (!stale) return program->getNameGL();
    if (g_qvDeleteInvalidatedResource) gl.glDeleteProgram(GLuint(program->getNameGL()));
    program->setNameGL(0);
  }
  GLuint name = gl.glCreateProgram();
  // GL may hand out the name of a program deleted while it was current;
  // that object stays in use until the next glUseProgram, so the new one
  // must be made current even when the names are equal.
  m_currentProgram = -1;
  VertexShaderImpl* vs = program->getVertexShader().get();
  FragmentShaderImpl* fs = program->getFragmentShader().get();
  // glShaderSource is given no lengths below, so it needs the terminating zero that these copies
  // provide.
  const std::string vertexSource = terminated(vs->getSource());
  const std::string fragmentSource = terminated(fs->getSource());
  const int32_t key = ShaderCache::calculateHash(vertexSource.c_str(), fragmentSource.c_str());

  bool linked = false;
  ShaderCache::ShaderInfo cached;
  // With a usable binary neither shader is compiled, and the shaders' own GL names and logs stay
  // as they were. With caching off or no entry, linked stays false and the sources are compiled
  // below.
  if (m_owner->isShaderCachingEnabled() && m_shaderCache.find(key, &cached)) {
    OZM_PROFILE_POINT("qv.getShaderProgram.ogl_glProgramBinaryOES");
    gl.glProgramBinaryOES(name, GLenum(cached.binaryFormat), cached.data, cached.length);
    GLenum error = gl.glGetError();
    GLint status = 0;
    if (error == GL_NO_ERROR) gl.glGetProgramiv(name, GL_LINK_STATUS, &status);
    if (error == GL_NO_ERROR && status) {
      linked = true;
    } else {
      // The rejected binary's program object is replaced by a fresh one, because the compile path
      // below attaches its shaders to name. The whole cache is emptied, not just this entry.
      gl.glDeleteProgram(name);
      name = gl.glCreateProgram();
      ozm_log_internal(0, "Failed to load shader binary to OpenGL. Clearing shader cache!\n");
      m_shaderCache.clear();
    }
  }

  if (!linked) {
    OZM_PROFILE_POINT("qv.getShaderProgram.compile!!!");
    // The stale test of both shaders is the program's: a shader shared by
    // several programs is recompiled by every stale program reaching it.
    auto prepare = [&](int32_t current, auto setName) {
      if (current != 0 && !stale) return GLuint(current);
      if (current != 0 && g_qvDeleteInvalidatedResource) gl.glDeleteShader(GLuint(current));
      // The name is zeroed before compiling, so a compile error leaves the shader with no name
      // rather than an outdated one.
      setName(0);
      return GLuint(0);
    };
    GLuint vertexName = prepare(vs->getNameGL(), [&](int32_t n) { vs->setNameGL(n); });
    GLuint fragmentName = prepare(fs->getNameGL(), [&](int32_t n) { fs->setNameGL(n); });
    try {
      if (vertexName == 0) {
        vertexName = compileShader(GL_VERTEX_SHADER, vertexSource, vs, __LINE__, "VertexShader compile error: %s");
        // Stored before the fragment shader is compiled: if that one throws, the vertex shader
        // still holds its GL name, and the handler has just the program object to delete.
        vs->setNameGL(int32_t(vertexName));
      }
      if (fragmentName == 0) {
        fragmentName =
            compileShader(GL_FRAGMENT_SHADER, fragmentSource, fs, __LINE__, "FragmentShader compile error: %s");
        fs->setNameGL(int32_t(fragmentName));
      }
    } catch (...) {
      // The program keeps the name 0: the next draw tries again.
      gl.glDeleteProgram(name);
      throw;
    }
    gl.glAttachShader(name, vertexName);
    gl.glAttachShader(name, fragmentName);
    gl.glLinkProgram(name);
    GLint status = 0;
    gl.glGetProgramiv(name, GL_LINK_STATUS, &status);
    if (!status) {
      char log[INFO_LOG_BYTES] = {};
      readInfoLog(gl.glGetProgramInfoLog, name, log);
      // The log must be taken before the program is deleted. The ShaderProgramImpl still has the
      // name 0 here, so the next request starts over.
      program->setInfoLog(log);
      gl.glDeleteProgram(name);
      throwShaderError(__FILE__, __LINE__, "Program link error: %s", log);
    }
    if (m_owner->isShaderCachingEnabled()) {
      GLint length = 0;
      gl.glGetProgramiv(name, GL_PROGRAM_BINARY_LENGTH_OES, &length);
      // A length of 0 means GL has no binary to give. That, or a failed allocation, just leaves
      // the program uncached; it is linked and gets used all the same.
      if (length > 0) {
        void* bytes = ozm_alloc_impl(uint32_t(length));
        if (bytes != nullptr) {
          GLenum format = 0;
          gl.glGetProgramBinaryOES(name, length, nullptr, &format, bytes);
          m_shaderCache.put(key, int32_t(format), bytes, length);
          ozm_free_impl(bytes);
        }
      }
    }
  }

  program->setInfoLog("Linked successfully");
  program->setNameGL(int32_t(name));
  // Reached from both the binary and the compile path, and not after a failure.
  // applyShaderAppearance compares this stamp with the appearance's own to notice that a uniform
  // mapping belongs to an earlier link.
  program->setLinkStamp(g_qvResourceTimeStamp);
  fillSlots(name, false, program->attributes());
  fillSlots(name, true, program->uniforms());
  return int32_t(name);
}

int32_t RendererInternal::getShaderProgramCacheData(m3g_MemBuffer<uint8_t>* buffer) {
  std::vector<uint8_t> blob;
  m_shaderCache.save(blob);
  // Meant for two calls: a null buffer asks for the size, then a buffer of exactly that length
  // receives the blob. If the first call returns 5000, a buffer of 4096 or of 8192 bytes throws,
  // and so does one of 5000 if the blob has changed size in between.
  if (buffer != nullptr) {
    QV_REQUIRE(buffer->length() == int32_t(blob.size()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               withMessage("Bad buffer size"));
    std::memcpy(buffer->data(), blob.data(), blob.size());
  }
  return int32_t(blob.size());
}

void RendererInternal::setShaderProgramCacheData(const m3g_MemBuffer<uint8_t>* buffer) {
  if (buffer == nullptr) {
    m_shaderCache.load(nullptr, 0);
    return;
  }
  m_shaderCache.load(buffer->data(), buffer->length());
}

}  // namespace qv
