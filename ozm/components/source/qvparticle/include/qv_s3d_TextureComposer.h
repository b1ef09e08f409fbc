// The anaglyph picture: a world of one full-screen quad whose program reads
// the left-eye and the right-eye texture at the same point and mixes them
// through two fixed 3 x 3 colour matrices into one red-cyan image. Owned by
// the anaglyph setup; GL thread only.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_Exterior.h"
#include "qv_Matrix.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qv_ShaderUniforms.h"
#include "qv_Texture.h"

namespace qv::s3d {

class TextureComposer {
 public:
  TextureComposer();
  TextureComposer(const TextureComposer&) = delete;
  TextureComposer& operator=(const TextureComposer&) = delete;

  // Eye 0 is the left eye ("tex0"), 1 the right ("tex1").
  void setEyeTexture(int32_t eye, const boost::intrusive_ptr<TextureImpl>& texture);
  void setRenderer(const boost::intrusive_ptr<RendererImpl>& renderer) { m_renderer = renderer; }
  // Draws the composed picture into the bound target's viewport.
  void render();

  SceneImpl* getScene() const { return m_scene.get(); }
  ShaderUniformsImpl* getUniforms() const { return m_uniforms.get(); }

  static const char* const kVertexShader;
  static const char* const kFragmentShader;
  // Rows are the output red, green and blue; columns that eye's input.
  static const float kLeftColorTransform[9];
  static const float kRightColorTransform[9];

 private:
  boost::intrusive_ptr<RendererImpl> m_renderer;
  boost::intrusive_ptr<SceneImpl> m_scene;
  boost::intrusive_ptr<ExteriorImpl> m_exterior;
  boost::intrusive_ptr<ShaderUniformsImpl> m_uniforms;
  int32_t m_textureUniforms[2] = {-1, -1};
  boost::intrusive_ptr<MatrixImpl> m_colorTransforms[2];
  int32_t m_colorTransformUniforms[2] = {-1, -1};
};

}  // namespace qv::s3d
