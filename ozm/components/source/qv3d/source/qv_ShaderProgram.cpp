/*
 * Holds the state of shader and program objects: source text, info logs and the uniform and
 * attribute tables behind the integer and string queries. Nothing here calls GL; new objects carry
 * placeholder logs until setInfoLog replaces them. A program takes itself out of its cache on
 * destruction, through one process-wide hook.
 */
#include "qv_ShaderProgram.h"

#include <atomic>

#include "ozm_Error.h"

namespace qv {

namespace {
std::atomic<ShaderProgramImpl::CacheRemoval> g_cacheRemoval{nullptr};

// Append adds to what is there, so the old text is cleared first; a null text leaves the target
// empty.
void assign(ozm_BasicString<char>& target, const char* text) {
  target.clear();
  target.append(text != nullptr ? text : "", -1);
}
}  // namespace

// ---- shaders ---------------------------------------------------------------------

ShaderImpl::ShaderImpl(const ozm_BasicString<char>& source) : m_source(source) {
  // A copy that ran out of memory shows up only as a length that differs from the source's.
  OZM_THROW_IF(m_source.length() != source.length(), KW_OZM_EXCEPTION_OUT_OF_MEMORY);
  assign(m_infoLog, "Not yet compiled");
}

ShaderImpl::~ShaderImpl() = default;

void ShaderImpl::setInfoLog(const char* text) { assign(m_infoLog, text); }

VertexShaderImpl::~VertexShaderImpl() = default;

FragmentShaderImpl::FragmentShaderImpl(const ozm_BasicString<char>& source) : ShaderImpl(source) {
  // Replaces the "Not yet compiled" that the base constructor has just written.
  m_infoLog = m_source;
}

FragmentShaderImpl::~FragmentShaderImpl() = default;

// ---- program -----------------------------------------------------------------------

ShaderProgramImpl::ShaderProgramImpl(const boost::intrusive_ptr<VertexShaderImpl>& vertexShader,
                                     const boost::intrusive_ptr<FragmentShaderImpl>& fragmentShader)
    : m_vs(vertexShader), m_fs(fragmentShader) {
  OZM_THROW_IF(!m_vs || !m_fs, KW_OZM_EXCEPTION_NULL_POINTER);
  assign(m_infoLog, "Not yet linked");
}

ShaderProgramImpl::~ShaderProgramImpl() {
  // Loaded once, so that the null test and the call see the same pointer even if another thread
  // stores a new hook.
  CacheRemoval removal = g_cacheRemoval.load();
  if (m_cacheOwner != nullptr && removal != nullptr) removal(this);
}

void ShaderProgramImpl::setCacheRemoval(CacheRemoval removal) { g_cacheRemoval.store(removal); }

void ShaderProgramImpl::setInfoLog(const char* text) { assign(m_infoLog, text); }

int32_t ShaderProgramImpl::getInteger(int32_t query, int32_t index) const {
  // The two count queries ignore the index; the others need one below the matching count.
  switch (query) {
    case UNIFORM_COUNT:
      return m_uniforms.size();
    case UNIFORM_TYPE:
      return m_uniforms[index].typeCode;
    case UNIFORM_SIZE:
      return m_uniforms[index].arraySize;
    case ATTRIBUTE_COUNT:
      return m_attributes.size();
    case ATTRIBUTE_TYPE:
      return m_attributes[index].typeCode;
    case ATTRIBUTE_SIZE:
      return m_attributes[index].arraySize;
    default:
      return 0;
  }
}

ozm_BasicString<char> ShaderProgramImpl::getString(int32_t query, int32_t index) const {
  if (query == UNIFORM_NAME) return m_uniforms[index].name;
  if (query == ATTRIBUTE_NAME) return m_attributes[index].name;
  return ozm_BasicString<char>();
}

}  // namespace qv
