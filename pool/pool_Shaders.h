// The pool program's own GLSL programs, each wrapped in a small object that
// owns an engine appearance with the program, its render states (alpha
// blending, no depth test or write, no culling, no depth sorting) and its
// uniform table; and the quad meshes the picture draws: the unit quad, the
// textured full-screen mesh of a scene layer, and the one quad every flat
// rectangle is drawn with.
//
// Uniform values live in each shader's own table, so a frame sets only
// what changes, by the index addUniform returned. The GL program is made
// by the renderer the first time it draws with it; a program text it
// refuses fails that draw with the engine's shader failure.
//
// Threads: shaders and meshes are made on the load thread (no GL) and used
// on the frame loop thread.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_Matrix.h"
#include "qv_Mesh.h"
#include "qv_ShaderProgram.h"
#include "qv_ShaderUniforms.h"
#include "qv_Texture.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace qv {
class CameraImpl;
class RendererImpl;
}  // namespace qv

namespace pool {

// A program from vertex and fragment text.
boost::intrusive_ptr<qv::ShaderProgramImpl> makeProgram(const char* vertexSource, const char* fragmentSource);

class Shader {
 public:
  // Stores the projection; apply hands it to the program.
  virtual void setProjection(const glm::mat4& projection) = 0;
  // Sets g_matProj to the stored projection (the identity until one was
  // given). Every other uniform keeps its last value.
  virtual void apply() = 0;
  virtual boost::intrusive_ptr<qv::ExteriorImpl> getExterior() const = 0;
  // The texture last given to the shader; null unless set.
  virtual boost::intrusive_ptr<qv::TextureImpl> getMainTexture() const = 0;

 protected:
  // Shaders are owned by their concrete type; nothing deletes one through
  // this interface.
  ~Shader() = default;
};

// What every shader holds: its appearance, uniform table, the matrix
// object g_matProj is set from, the projection and the main texture.
class ShaderBase : public Shader {
 public:
  void setProjection(const glm::mat4& projection) override { m_projection = projection; }
  void apply() override;
  boost::intrusive_ptr<qv::ExteriorImpl> getExterior() const override { return m_exterior; }
  boost::intrusive_ptr<qv::TextureImpl> getMainTexture() const override { return m_mainTexture; }
  qv::ShaderUniformsImpl& uniforms() const { return *m_uniforms; }
  const glm::mat4& projection() const { return m_projection; }

 protected:
  // Builds the appearance around the program (null: one made from the two
  // texts); the uniform table is added by the derived class once it has
  // added its uniforms (finishUniforms).
  ShaderBase(const boost::intrusive_ptr<qv::ShaderProgramImpl>& program, const char* vertexSource,
             const char* fragmentSource);
  ~ShaderBase() = default;
  int32_t add(const char* name, int32_t type) { return m_uniforms->addUniform(name, type, 1); }
  void finishUniforms() { m_exterior->addShaderUniforms(m_uniforms); }

  boost::intrusive_ptr<qv::ExteriorImpl> m_exterior;
  boost::intrusive_ptr<qv::ShaderUniformsImpl> m_uniforms;
  int32_t m_projectionIndex = 0;
  boost::intrusive_ptr<qv::MatrixImpl> m_matrix;
  glm::mat4 m_projection{1.0f};
  boost::intrusive_ptr<qv::TextureImpl> m_mainTexture;
};

// A ball: the sphere shaded inside its bounding square from its cube map,
// orientation, light and the blurred reflection of the table.
class BallShader final : public ShaderBase {
 public:
  static const char* const vertex_shader_code;
  static const char* const fragment_shader_code;
  // The balls share one program (their uniform values are per shader);
  // null makes one of the shader's own.
  explicit BallShader(const boost::intrusive_ptr<qv::ShaderProgramImpl>& program = nullptr);

  void setBaseTexture(const boost::intrusive_ptr<qv::TextureImpl>& cube);
  void setHighlightTexture(qv::TextureImpl* texture);
  void setOpacity(float value) { m_uniforms->setUniformValue(opacity, value); }
  void setHighlightTint(float r, float g, float b) { m_uniforms->setUniformValue(highlight_tint, r, g, b); }
  // The 3 x 3 matrix, column after column; the shader samples the cube map
  // in the direction of its transpose applied to the sphere's normal.
  void setRotation(const float columns[9]);
  void setLight(float px, float py, float pz, float dx, float dy, float dz);

  int32_t base_tex = 0;
  int32_t highlight_texture = 0;
  int32_t opacity = 0;
  int32_t highlight_tint = 0;
  int32_t rotation = 0;
  int32_t light_pos = 0;
  int32_t light_dir = 0;

 private:
  boost::intrusive_ptr<qv::MatrixImpl> m_rotation;
};

// A ball's soft round shadow, moved by half the light's horizontal part.
class BallShadowShader final : public ShaderBase {
 public:
  static const char* const vertex_shader_code;
  static const char* const fragment_shader_code;
  explicit BallShadowShader(const boost::intrusive_ptr<qv::ShaderProgramImpl>& program = nullptr);

  void setOpacity(float value) { m_uniforms->setUniformValue(opacity, value); }
  void setLightDirection(float dx, float dy, float dz) { m_uniforms->setUniformValue(light_dir, dx, dy, dz); }

  int32_t light_pos = 0;
  int32_t light_dir = 0;
  int32_t opacity = 0;
};

// The three flat shaders share one vertex stage.
extern const char* const g_strVertexShader;

// The cue's shadow: a soft dark band, darker at the butt.
class CueShadowShader final : public ShaderBase {
 public:
  static const char* const g_strFragmentShader;
  CueShadowShader();
  int32_t g_vColor = 0;
};

// A textured rectangle tinted by a colour.
class PolyShader final : public ShaderBase {
 public:
  static const char* const g_strFragmentShader;
  PolyShader();
  // The picture to draw (also the main texture) and its tint.
  void setShaderParams(const boost::intrusive_ptr<qv::TextureImpl>& texture, float r, float g, float b, float a);
  int32_t g_vColor = 0;
  int32_t texture = 0;
};

// A textured rectangle whose alpha is cut by a two-band mask; power slides
// the sampled window from the upper band (0) to the lower one (1).
class PolyMaskedShader final : public ShaderBase {
 public:
  static const char* const g_strFragmentShader;
  PolyMaskedShader();
  void setShaderParams(const boost::intrusive_ptr<qv::TextureImpl>& texture, float r, float g, float b, float a);
  void setMask(const boost::intrusive_ptr<qv::TextureImpl>& mask, float power);
  int32_t g_vColor = 0;
  int32_t texture = 0;
  int32_t mask_texture = 0;
  int32_t power = 0;
};

// Gives a one-submesh mesh the unit quad ((-1, -1) to (1, 1) at z 0, two
// triangles) and the appearance.
void makeQuad(qv::MeshImpl& mesh, const boost::intrusive_ptr<qv::ExteriorImpl>& appearance);
// The same quad with a new appearance of a program from the two texts:
// alpha blending, no depth test or write, no depth sorting.
void makeQuad(qv::MeshImpl& mesh, const char* vertexSource, const char* fragmentSource);

// The vertex stage of createTexturedMesh: uv is the quad corner (-1 to 1).
extern const char* const g_texturedMeshVertexShader;
// Its default fragment stage: the texture over the whole quad.
extern const char* const g_texturedMeshFragmentShader;
// The reflection's blur: the 5 x 5 texels of a 64 x 64 texture around the
// point, averaged into an opaque colour.
extern const char* const g_blurFragmentShader;

// A one-submesh mesh on the unit quad whose appearance samples `texture`
// as base_tex with the given fragment text (null: the default, which shows
// the texture).
boost::intrusive_ptr<qv::MeshImpl> createTexturedMesh(const boost::intrusive_ptr<qv::TextureImpl>& texture,
                                                      const char* fragmentSource);

// The one quad every flat rectangle is drawn with: its corners and
// texture coordinates are rewritten before each draw (the renderer reads
// them from memory at the draw).
struct PolyMaskedGeometry {
  boost::intrusive_ptr<qv::VertexArrayImpl> positions;
  boost::intrusive_ptr<qv::VertexArrayImpl> texCoords;
  boost::intrusive_ptr<qv::VertexBufferImpl> vertexBuffer;
  boost::intrusive_ptr<qv::IndexBufferImpl> indexBuffer;

  // The two 4 x 2 arrays, the buffer that carries them as the attributes
  // g_vPosition and in_texcoord, and two triangles 0, 1, 2 and 3, 2, 1.
  void init();
  bool initialised() const { return vertexBuffer != nullptr; }
};

struct PolyMaskedDrawer {
  PolyMaskedGeometry geometry;
  // Not counted: the frame owns the renderer and outlives the drawer.
  qv::RendererImpl* renderer = nullptr;
  // The camera every rectangle sets (its projection is the identity; the
  // shaders project with their own matrix).
  boost::intrusive_ptr<qv::CameraImpl> camera;

  // Draws the quad with these corners and texture coordinates and the
  // appearance (made ready by the caller), initialising the geometry on
  // first use. The renderer must have a target bound.
  void draw(const float corners[8], const float texCoords[8], qv::ExteriorImpl& appearance);
};

}  // namespace pool
