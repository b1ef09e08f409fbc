/*
 * Holds shader sources, a program that pairs a vertex with a fragment shader, and the tables of
 * its uniforms and attributes. Info logs start with placeholder text and are replaced through
 * setInfoLog. On destruction the program first leaves its cache, then deletes its GL objects if
 * they belong to the current resource generation.
 */
#include "qv_ShaderProgram.h"

#include <atomic>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_GL.h"

namespace qv {

namespace {
std::atomic<ShaderProgramImpl::CacheRemoval> g_cacheRemoval{nullptr};

// Null text counts as empty. The text must not point into target, which is cleared before text is
// read.
void assign(ozm_BasicString<char>& target, const char* text) {
  target.clear();
  target.append(text != nullptr ? text : "", -1);
}
}  // namespace

// ---- shaders ---------------------------------------------------------------------

ShaderImpl::ShaderImpl(const ozm_BasicString<char>& source) : m_source(source) {
  // A length mismatch after the copy is how a failed allocation of the string shows.
  QV_REQUIRE(m_source.length() == source.length(), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             failedCheck("m_source.length() != source.length()"));
  assign(m_infoLog, "Not yet compiled");
}

ShaderImpl::~ShaderImpl() = default;

void ShaderImpl::setInfoLog(const char* text) { assign(m_infoLog, text); }

VertexShaderImpl::~VertexShaderImpl() = default;

FragmentShaderImpl::FragmentShaderImpl(const ozm_BasicString<char>& source) : ShaderImpl(source) {
  m_infoLog = m_source;
}

FragmentShaderImpl::~FragmentShaderImpl() = default;

// ---- program -----------------------------------------------------------------------

ShaderProgramImpl::ShaderProgramImpl(const boost::intrusive_ptr<VertexShaderImpl>& vertexShader,
                                     const boost::intrusive_ptr<FragmentShaderImpl>& fragmentShader)
    : m_vs(vertexShader), m_fs(fragmentShader) {
  QV_REQUIRE(m_vs && m_fs, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!m_vs || !m_fs"));
  assign(m_infoLog, "Not yet linked");
}

ShaderProgramImpl::~ShaderProgramImpl() {
  // The hook is read once, so the null test and the call use the same pointer. It runs while the
  // members are still intact.
  CacheRemoval removal = g_cacheRemoval.load();
  if (m_cacheOwner != nullptr && removal != nullptr) removal(this);
  // The GL objects of the current generation die with the program (without
  // a context the table is the no-GL one and nothing happens). A shader is
  // deleted only when no other program holds it: a shared shader keeps
  // its name for the programs that still link with it.
  if (m_nameGL != 0 && m_linkStamp == g_qvResourceTimeStamp) {
    gl::Functions& gl = gl::functions();
    gl.glDeleteProgram(GLuint(m_nameGL));
    // This program's own reference still counts here, so a count of 1 means that nobody else holds
    // the shader.
    if (m_vs && m_vs->getRefCount() == 1 && m_vs->getNameGL() != 0) {
      gl.glDeleteShader(GLuint(m_vs->getNameGL()));
      m_vs->setNameGL(0);
    }
    if (m_fs && m_fs->getRefCount() == 1 && m_fs->getNameGL() != 0) {
      gl.glDeleteShader(GLuint(m_fs->getNameGL()));
      m_fs->setNameGL(0);
    }
  }
}

void ShaderProgramImpl::setCacheRemoval(CacheRemoval removal) { g_cacheRemoval.store(removal); }

void ShaderProgramImpl::setInfoLog(const char* text) { assign(m_infoLog, text); }

// The two count queries ignore index. The others use it unchecked, so it must lie between 0 and
// the matching count minus 1. An unknown query gives 0, and getString gives an empty string.
int32_t ShaderProgramImpl::getInteger(int32_t query, int32_t index) const {
  switch (query) {
    case UNIFORM_COUNT: return m_uniforms.size();
    case UNIFORM_TYPE: return m_uniforms[index].typeCode;
    case UNIFORM_SIZE: return m_uniforms[index].arraySize;
    case ATTRIBUTE_COUNT: return m_attributes.size();
    case ATTRIBUTE_TYPE: return m_attributes[index].typeCode;
    case ATTRIBUTE_SIZE: return m_attributes[index].arraySize;
    default: return 0;
  }
}

ozm_BasicString<char> ShaderProgramImpl::getString(int32_t query, int32_t index) const {
  if (query == UNIFORM_NAME) return m_uniforms[index].name;
  if (query == ATTRIBUTE_NAME) return m_attributes[index].name;
  return ozm_BasicString<char>();
}

}  // namespace qv
