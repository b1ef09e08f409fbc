/*
 * Merges the two eye pictures into one anaglyph image by drawing a quad over the whole viewport.
 * The constructor builds a small private scene once, with mesh, shader, camera and colour
 * matrices; afterwards only the textures are exchanged. Before render is called, setEyeTexture has
 * to have supplied both pictures, a renderer must be set and the destination target bound. Index 0
 * stands for the left eye and 1 for the right throughout.
 */
#include "qv_s3d_TextureComposer.h"

#include "qv_Camera.h"
#include "qv_FragmentShader.h"
#include "qv_IndexBuffer.h"
#include "qv_Mesh.h"
#include "qv_ShaderProgram.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"
#include "qv_VertexShader.h"
#include "qv_ViewportCleaner.h"

namespace qv::s3d {

// Positions pass straight through as clip coordinates, so corners at -1 and 1 land on the edges of
// the viewport whatever its size.
const char* const TextureComposer::kVertexShader =
    "#pragma QVposition(g_vPosition)\n"
    "#pragma QVtexcoord0(g_tc0);\n"
    "varying   vec2 g_vVSTexcoord0;\n"
    "\n"
    "void main()\n"
    "{\n"
    "    qv_ffunction();\n"
    "    gl_Position = g_vPosition;\n"
    "    g_vVSTexcoord0 = g_tc0.xy;\n"
    "}\n";

// High precision is optional in OpenGL ES 2 fragment shaders, hence the fallback to mediump. The
// two transformed colours are added and alpha is fixed at 1, so the result is opaque.
const char* const TextureComposer::kFragmentShader =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "   precision highp float;\n"
    "#else\n"
    "   precision mediump float;\n"
    "#endif\n"
    "\n"
    "uniform sampler2D tex0;\n"
    "uniform sampler2D tex1;\n"
    "uniform mat3 color_transform_left;\n"
    "uniform mat3 color_transform_right;\n"
    "varying vec2      g_vVSTexcoord0;\n"
    "\n"
    "void main()\n"
    "{\n"
    "   vec3 left = texture2D(tex0, g_vVSTexcoord0.xy).xyz;\n"
    "   vec3 right = texture2D(tex1, g_vVSTexcoord0.xy).xyz;\n"
    "   gl_FragColor = vec4(color_transform_left*left+color_transform_right*right, 1.0);\n"
    "}\n";

// The left eye keeps mostly red, the right eye green and blue: red-cyan
// glasses then give each eye its own picture.
const float TextureComposer::kLeftColorTransform[9] = {
    0.437f, 0.449f, 0.161f, -0.062f, -0.062f, -0.024f, -0.046f, -0.050f, -0.017f,
};
// Matching rows of the two matrices add up to about 1, which keeps greys neutral: white in both
// eyes gives red 1.047 - 0.050 = 0.997, green -0.148 + 1.147 = 0.999 and blue -0.113 + 1.115 =
// 1.002.
const float TextureComposer::kRightColorTransform[9] = {
    -0.011f, -0.032f, -0.007f, 0.377f, 0.761f, 0.009f, -0.026f, -0.093f, 1.234f,
};

namespace {

ozm_BasicString<char> sourceText(const char* text) { return ozm_BasicString<char>(text, int32_t(std::strlen(text))); }

// Makes an array of exactly four vertices, so values must hold 4 * components floats: 12 for the
// positions, 8 for the texture coordinates.
boost::intrusive_ptr<VertexArrayImpl> floatVertices(int32_t components, const float* values) {
  auto array = makeObject<VertexArrayImpl>(4, components, int32_t(IVertexArray::FLOAT));
  array->set(0, 4, m3g_MemBuffer<float>(const_cast<float*>(values), 4 * components, false));
  return array;
}

// A 3 x 3 matrix (rows) in the upper-left corner of an otherwise zero 4 x 4
// matrix; the renderer uploads that corner column by column, so GLSL sees
// the rows given here.
boost::intrusive_ptr<MatrixImpl> colourMatrix(const float* rows) {
  // Widening from 3 to 4 columns moves the entries: rows[5], in row 1 and column 2, goes to index
  // 6. The fourth row and column stay zero.
  float rowMajor[16] = {};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) rowMajor[r * 4 + c] = rows[r * 3 + c];
  }
  auto matrix = makeObject<MatrixImpl>();
  MatrixBase::copyTransposed(matrix->elementsForWrite(), rowMajor);
  return matrix;
}

}  // namespace

TextureComposer::TextureComposer() {
  m_scene = makeObject<SceneImpl>();

  // Corners are listed bottom left, bottom right, top left, top right, the order the strip needs.
  // The texture coordinates follow the same order, with (0, 0) at the bottom left, so the picture
  // is not flipped.
  static const float kPositions[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
  static const float kTexCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  auto vertices = makeObject<VertexBufferImpl>();
  vertices->setPositions(floatVertices(3, kPositions), 1.0f, nullptr);
  vertices->setTexCoords(0, floatVertices(2, kTexCoords), 1.0f, nullptr);

  // One strip of four: the triangles (0, 1, 2) and (2, 1, 3).
  m3g_MemBuffer<int32_t> stripLengths(1);
  stripLengths[0] = 4;
  auto indices = makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), stripLengths, 0);

  auto program = makeObject<ShaderProgramImpl>(makeObject<VertexShaderImpl>(sourceText(kVertexShader)),
                                               makeObject<FragmentShaderImpl>(sourceText(kFragmentShader)));
  m_exterior = makeObject<ExteriorImpl>();
  m_exterior->setShaderProgram(program);

  // The names must match the uniforms in kFragmentShader. The returned handles are kept because
  // later value changes go through them, not through the names.
  m_uniforms = makeObject<ShaderUniformsImpl>();
  m_textureUniforms[0] = m_uniforms->addUniform("tex0", ShaderUniformsImpl::UVT_SAMPLER_2D, 0, false);
  m_textureUniforms[1] = m_uniforms->addUniform("tex1", ShaderUniformsImpl::UVT_SAMPLER_2D, 0, false);
  m_colorTransformUniforms[0] = m_uniforms->addUniform("color_transform_left", ShaderUniformsImpl::UVT_MAT3, 0, false);
  m_colorTransformUniforms[1] = m_uniforms->addUniform("color_transform_right", ShaderUniformsImpl::UVT_MAT3, 0, false);
  m_exterior->addShaderUniforms(m_uniforms);

  // Submeshes and appearances are parallel arrays, so the single strip gets the single exterior at
  // the same index.
  IndexBufferArray submeshes;
  submeshes.allocate(1);
  submeshes[0] = indices;
  ExteriorArray appearances;
  appearances.allocate(1);
  appearances[0] = m_exterior;
  m_scene->addChild(makeObject<MeshImpl>(vertices, submeshes, &appearances));

  // The vertex shader ignores every transform, so this camera only makes
  // the world drawable.
  auto camera = makeObject<CameraImpl>();
  m_scene->addChild(camera);
  m_scene->setActiveCamera(camera);

  // Shows only where the quad is not drawn: blue 127, alpha 0.
  auto background = makeObject<ViewportCleanerImpl>();
  background->setColor(0x0000007Fu);
  m_scene->setBackground(background);

  m_colorTransforms[0] = colourMatrix(kLeftColorTransform);
  m_colorTransforms[1] = colourMatrix(kRightColorTransform);
  // Set once here, since the colour matrices do not depend on the frame; the sampler uniforms get
  // their values later through setEyeTexture.
  m_uniforms->setUniformValue(m_colorTransformUniforms[0], m_colorTransforms[0]);
  m_uniforms->setUniformValue(m_colorTransformUniforms[1], m_colorTransforms[1]);
}

// eye must be 0 or 1, as it indexes the handles without a check. AnaglyphViewSetup calls this when
// it creates an eye's target, not in every frame.
void TextureComposer::setEyeTexture(int32_t eye, const boost::intrusive_ptr<TextureImpl>& texture) {
  m_uniforms->setUniformValue(m_textureUniforms[eye], texture);
}

// Draws into whatever target and viewport are current, so the caller binds and releases them
// around this call.
void TextureComposer::render() { m_renderer->render(m_scene.get()); }

}  // namespace qv::s3d
