// The fragment stage of a shader program (GLSL ES source, compiled
// unchanged by the renderer on first use).
#pragma once

#include "qv_Shader.h"

namespace qv {

class FragmentShaderImpl : public ShaderImpl {
 public:
  // The info log holds the source text until the renderer compiles it.
  explicit FragmentShaderImpl(const ozm_BasicString<char>& source);
  ~FragmentShaderImpl() override;

  int32_t getO3DType() const override { return O3D_FragmentShader; }

  // The GL shader object; 0 until the renderer compiled it.
  int32_t getNameGL() const { return m_nameGL; }
  void setNameGL(int32_t name) { m_nameGL = name; }

 private:
  int32_t m_nameGL = 0;
};

}  // namespace qv
