// Base of the shader classes: the GLSL source text and an info log that
// the renderer fills when it compiles the shader.
#pragma once

#include <cstdint>

#include "ozm_Vector.h"
#include "qv_QVBase.h"

namespace qv {

class ShaderImpl : public QVBaseImpl {
 public:
  explicit ShaderImpl(const ozm_BasicString<char>& source);
  ~ShaderImpl() override;

  int32_t getO3DType() const override { return O3D_Shader; }

  const ozm_BasicString<char>& getSource() const { return m_source; }
  const ozm_BasicString<char>& getInfoLog() const { return m_infoLog; }
  void setInfoLog(const char* text);

 protected:
  ozm_BasicString<char> m_source;
  ozm_BasicString<char> m_infoLog;
};

}  // namespace qv
