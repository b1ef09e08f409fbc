// The vertex stage of a shader program (GLSL ES source, compiled by the
// renderer on first use).
#pragma once

#include "qv_Shader.h"

namespace qv {

class VertexShaderImpl : public ShaderImpl {
 public:
  explicit VertexShaderImpl(const ozm_BasicString<char>& source) : ShaderImpl(source) {}
  ~VertexShaderImpl() override;

  int32_t getO3DType() const override { return O3D_VertexShader; }

  // The GL shader object; 0 until the renderer compiled it.
  int32_t getNameGL() const { return m_nameGL; }
  void setNameGL(int32_t name) { m_nameGL = name; }

 private:
  int32_t m_nameGL = 0;
};

}  // namespace qv
