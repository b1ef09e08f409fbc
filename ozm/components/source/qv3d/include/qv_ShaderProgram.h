// A vertex and a fragment shader paired for drawing. The renderer compiles
// and links the pair on first use and fills in the GL name, the link stamp,
// the info log and the active uniforms and attributes.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "ozm_Vector.h"
#include "qv_FragmentShader.h"
#include "qv_QVBase.h"
#include "qv_StateSerial.h"
#include "qv_VertexShader.h"

namespace qv {

// One active uniform or attribute of a linked program.
struct ExternalSlot {
  ozm_BasicString<char> name;
  int32_t location = 0;
  int32_t glType = 0;
  // The uniform type code (320 .. 337), 0 for other GL types.
  int32_t typeCode = 0;
  int32_t arraySize = 0;
};

class ShaderProgramImpl : public QVBaseImpl {
 public:
  // Query codes of getInteger and getString.
  enum : int32_t {
    UNIFORM_COUNT = 1,
    UNIFORM_NAME = 2,
    UNIFORM_TYPE = 3,
    UNIFORM_SIZE = 4,
    ATTRIBUTE_COUNT = 5,
    ATTRIBUTE_NAME = 6,
    ATTRIBUTE_TYPE = 7,
    ATTRIBUTE_SIZE = 8,
  };

  // Both shaders are required (type 6 "!m_vs || !m_fs").
  ShaderProgramImpl(const boost::intrusive_ptr<VertexShaderImpl>& vertexShader,
                    const boost::intrusive_ptr<FragmentShaderImpl>& fragmentShader);
  ~ShaderProgramImpl() override;

  int32_t getO3DType() const override { return O3D_ShaderProgram; }

  const boost::intrusive_ptr<VertexShaderImpl>& getVertexShader() const { return m_vs; }
  const boost::intrusive_ptr<FragmentShaderImpl>& getFragmentShader() const { return m_fs; }
  int32_t getNameGL() const { return m_nameGL; }
  void setNameGL(int32_t name) { m_nameGL = name; }
  // The GL-resource generation of the last link; -1 until linked.
  int32_t getLinkStamp() const { return m_linkStamp; }
  // The program's identity for caches of what was made for it: unlike its
  // address (or its stamp, which every program of a generation shares) no
  // later program has it.
  uint32_t getSerial() const { return m_serial; }
  void setLinkStamp(int32_t stamp) { m_linkStamp = stamp; }
  const ozm_BasicString<char>& getInfoLog() const { return m_infoLog; }
  void setInfoLog(const char* text);

  // The indices are not checked: callers pass indices below the counts.
  int32_t getInteger(int32_t query, int32_t index) const;
  ozm_BasicString<char> getString(int32_t query, int32_t index) const;

  // Filled by the renderer after linking (uniforms without "gl_" names).
  ozm_Vector<ExternalSlot>& uniforms() { return m_uniforms; }
  ozm_Vector<ExternalSlot>& attributes() { return m_attributes; }
  const ozm_Vector<ExternalSlot>& uniforms() const { return m_uniforms; }
  const ozm_Vector<ExternalSlot>& attributes() const { return m_attributes; }

  // The renderer whose program cache lists this program (not owned).
  void* getCacheOwner() const { return m_cacheOwner; }
  void setCacheOwner(void* owner) { m_cacheOwner = owner; }

  // Called by every program's destructor while it still names a cache
  // owner; the renderer installs it to drop the program from its cache.
  typedef void (*CacheRemoval)(ShaderProgramImpl* program);
  static void setCacheRemoval(CacheRemoval removal);

 private:
  boost::intrusive_ptr<VertexShaderImpl> m_vs;
  boost::intrusive_ptr<FragmentShaderImpl> m_fs;
  int32_t m_linkStamp = -1;
  int32_t m_nameGL = 0;
  ozm_BasicString<char> m_infoLog;
  ozm_Vector<ExternalSlot> m_uniforms;
  ozm_Vector<ExternalSlot> m_attributes;
  void* m_cacheOwner = nullptr;
  uint32_t m_serial = nextStateSerial();
};

}  // namespace qv
