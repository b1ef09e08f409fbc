/*
 * Builds the GLSL programs with their uniform tables for balls, shadows and flat pictures, and the
 * quads they are drawn on. Constructing a shader wraps a program in a new appearance, registers
 * g_matProj, then the derived class's uniforms, and last attaches the table through
 * finishUniforms. From then on the setters write values by the index that add returned, and apply
 * passes on the stored projection, so it has to run between setProjection and the draw. Flat
 * rectangles share the one quad PolyMaskedDrawer rewrites before each draw, while
 * createTexturedMesh gives each mesh a quad and an appearance of its own.
 */
#include "pool_Shaders.h"

#include <cstring>

#include "qv_Camera.h"
#include "qv_CompositingMode.h"
#include "qv_FragmentShader.h"
#include "qv_GL.h"
#include "qv_MemoryObjectBase.h"
#include "qv_PolygonSettings.h"
#include "qv_Renderer.h"
#include "qv_VertexShader.h"

namespace pool {

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

// The length is counted up to the terminating zero, so source must be a non-null, zero-terminated
// string.
ozm_BasicString<char> text(const char* source) { return ozm_BasicString<char>(source, int32_t(std::strlen(source))); }

// What every program's appearance draws with: alpha blending over what is
// there, no depth test or write, both faces, no depth sorting.
intrusive_ptr<qv::ExteriorImpl> makeAppearance(const intrusive_ptr<qv::ShaderProgramImpl>& program) {
  // Each call makes new state objects, so shaders that share a program still have separate
  // appearances, and a uniform table attached to one does not reach another.
  auto exterior = makeObject<qv::ExteriorImpl>();
  exterior->setShaderProgram(program);
  auto compositing = makeObject<qv::CompositingModeImpl>();
  compositing->setBlending(qv::CompositingModeImpl::ALPHA);
  compositing->setDepthWriteEnable(false);
  // With neither depth test nor depth write, a later draw covers an earlier one, so callers have
  // to draw from back to front.
  compositing->setDepthTestEnable(false);
  auto polygons = makeObject<qv::PolygonSettingsImpl>();
  // A projection that flips one axis reverses the winding of a quad; with culling on, the quad
  // could vanish.
  polygons->setCulling(qv::PolygonSettingsImpl::CULL_NONE);
  exterior->setCompositingMode(compositing);
  exterior->setPolygonMode(polygons);
  exterior->setDepthSortEnable(false);
  return exterior;
}

// Both sides are stored column after column: the x translation m[3][0] lands in e[12], and
// swapping c and r would transpose the matrix.
void writeMatrix(qv::MatrixImpl& matrix, const glm::mat4& m) {
  float* e = matrix.elementsForWrite();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) e[4 * c + r] = m[c][r];
}

// The fragment stages run in high precision where the GPU has it.
#define POOL_FRAGMENT_PRECISION         \
  "#ifdef GL_FRAGMENT_PRECISION_HIGH\n" \
  "precision highp float;\n"            \
  "#else\n"                             \
  "precision mediump float;\n"          \
  "#endif\n"

// The shader's program: the one it was given (shared by the shaders of a
// kind) or one of its own.
intrusive_ptr<qv::ShaderProgramImpl> programOrMake(const intrusive_ptr<qv::ShaderProgramImpl>& program,
                                                   const char* vertexSource, const char* fragmentSource) {
  // When a program is given the two texts are not read, so it must come from texts that declare
  // the same attribute and uniform names as the shader that receives it.
  return program ? program : makeProgram(vertexSource, fragmentSource);
}

}  // namespace

// Two calls with the same texts give two separate programs; sharing one means passing its pointer
// on, as the ball shaders allow.
intrusive_ptr<qv::ShaderProgramImpl> makeProgram(const char* vertexSource, const char* fragmentSource) {
  return makeObject<qv::ShaderProgramImpl>(makeObject<qv::VertexShaderImpl>(text(vertexSource)),
                                           makeObject<qv::FragmentShaderImpl>(text(fragmentSource)));
}

// The program is settled first, then the empty table and the matrix object are made, since the
// body already adds to the table. The derived constructor runs after this one and can therefore
// add its own uniforms.
ShaderBase::ShaderBase(const intrusive_ptr<qv::ShaderProgramImpl>& program, const char* vertexSource,
                       const char* fragmentSource)
    : m_exterior(makeAppearance(programOrMake(program, vertexSource, fragmentSource))),
      m_uniforms(makeObject<qv::ShaderUniformsImpl>()),
      m_matrix(makeObject<qv::MatrixImpl>()) {
  // Every vertex text given to this base declares g_matProj, so the base can register it for all
  // of them.
  m_projectionIndex = add("g_matProj", qv::ShaderUniformsImpl::UVT_MAT4);
}

// Changing the projection alone only alters the stored copy; a draw made before this call still
// uses the matrix handed over last.
void ShaderBase::apply() {
  writeMatrix(*m_matrix, m_projection);
  m_uniforms->setUniformValue(m_projectionIndex, m_matrix);
}

// ---- balls -------------------------------------------------------------------------------------

const char* const BallShader::vertex_shader_code =
    "attribute vec2 g_vPosition;\n"
    "attribute vec2 in_texcoord;\n"
    "uniform mat4 g_matProj;\n"
    "varying vec2 uv;\n"
    "varying vec4 pos_xxx;\n"
    "void main() {\n"
    "  qv_ffunction();\n"
    "  uv = in_texcoord;\n"
    "  pos_xxx = g_matProj * vec4(g_vPosition, 0.0, 1.0);\n"
    "  gl_Position = pos_xxx;\n"
    "}\n";

// The quad is the ball's bounding square: inside the unit circle the
// fragment is a point of the sphere with normal n. The square's corners
// lie outside the sphere, where z is held at 0 (its square root would be
// of a negative number, and a NaN colour does not vanish under an alpha
// of 0 everywhere); the soft edge makes them transparent.
const char* const BallShader::fragment_shader_code = POOL_FRAGMENT_PRECISION
    "uniform samplerCube base_tex;\n"
    "uniform sampler2D highlight_texture;\n"
    "uniform float opacity;\n"
    "uniform vec3 highlight_tint;\n"
    "uniform mat3 rotation;\n"
    "uniform vec3 light_pos;\n"
    "uniform vec3 light_dir;\n"
    "varying vec2 uv;\n"
    "varying vec4 pos_xxx;\n"
    "void main() {\n"
    "  vec2 p = vec2(2.0 * uv.x - 1.0, -(2.0 * uv.y - 1.0));\n"
    "  float r = length(p);\n"
    "  float z = sqrt(max(1.0 - p.x * p.x - p.y * p.y, 0.0));\n"
    "  vec3 n = vec3(p, z);\n"
    "  vec4 c = textureCube(base_tex, -(n * rotation), -0.5);\n"
    "  float d = max(dot(light_dir, -n), 0.0) * 0.60;\n"
    "  float sp = max(-dot(reflect(light_dir, n), vec3(0.0, 0.0, -1.0)), 0.0);\n"
    "  float specular = pow(sp, 80.0);\n"
    "  vec2 h = (pos_xxx.xy / pos_xxx.w) * 0.5 + 0.5;\n"
    "  vec2 q = h * 64.0 + 0.5;\n"
    "  vec2 i = floor(q);\n"
    "  vec2 f = fract(q);\n"
    "  q = i + f * f * (3.0 - 2.0 * f);\n"
    "  h = (q - 0.5) / 64.0;\n"
    "  vec3 hc = texture2D(highlight_texture, h).rgb * highlight_tint;\n"
    "  vec3 colour = c.rgb * (d + mix(vec3(0.4, 0.4, 0.4), hc, 1.0 - z)) + vec3(specular);\n"
    "  float alpha = (1.0 - smoothstep(0.9, 1.0, r)) * opacity;\n"
    "  gl_FragColor = vec4(colour, alpha);\n"
    "}\n";

// The names given to add must match the uniforms of the GLSL text letter for letter, while the
// members of the same names hold only their indices. The table is attached last, when it is
// complete.
BallShader::BallShader(const intrusive_ptr<qv::ShaderProgramImpl>& program)
    : ShaderBase(program, vertex_shader_code, fragment_shader_code), m_rotation(makeObject<qv::MatrixImpl>()) {
  using U = qv::ShaderUniformsImpl;
  base_tex = add("base_tex", U::UVT_SAMPLER_CUBE);
  highlight_texture = add("highlight_texture", U::UVT_SAMPLER_2D);
  opacity = add("opacity", U::UVT_FLOAT);
  highlight_tint = add("highlight_tint", U::UVT_VEC3);
  rotation = add("rotation", U::UVT_MAT3);
  light_pos = add("light_pos", U::UVT_VEC3);
  light_dir = add("light_dir", U::UVT_VEC3);
  finishUniforms();
}

// The cube map is kept as the main texture too, so getMainTexture and the sampler name the same
// picture.
void BallShader::setBaseTexture(const intrusive_ptr<qv::TextureImpl>& cube) {
  m_mainTexture = cube;
  m_uniforms->setUniformValue(base_tex, cube);
}

// The fragment stage samples this texture at the fragment's place on the target, not on the ball,
// and eases between texels on a 64 x 64 grid. Its weight is 1 - z: nothing at the ball's centre,
// where a plain 0.4 of ambient light is used, and full at the rim.
void BallShader::setHighlightTexture(qv::TextureImpl* texture) {
  m_uniforms->setUniformValue(highlight_texture, texture);
}

// The matrix should be a pure rotation: its transpose is then its inverse, which takes the visible
// normal back into the ball's own frame, where the cube map is fixed.
void BallShader::setRotation(const float columns[9]) {
  // The uniform takes the upper left 3 x 3 of a column-major 4 x 4.
  float* e = m_rotation->elementsForWrite();
  // The nine packed values are spread over columns four floats long: columns[3] goes to e[4] and
  // columns[8] to e[10].
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) e[4 * c + r] = columns[3 * c + r];
    e[4 * c + 3] = 0.0f;
  }
  // Together with the zeros written in the loop, this completes the fourth row and column of an
  // identity, so the matrix holds no translation.
  e[12] = e[13] = e[14] = 0.0f;
  e[15] = 1.0f;
  m_uniforms->setUniformValue(rotation, m_rotation);
}

// The direction runs from the light towards the ball and should have length 1, since the shader
// does not normalise it. With (0, 0, -1) the ball's centre gets 0.6 diffuse plus 0.4 ambient, its
// full colour, and the specular peak of 1 on top.
void BallShader::setLight(float px, float py, float pz, float dx, float dy, float dz) {
  m_uniforms->setUniformValue(light_pos, px, py, pz);
  m_uniforms->setUniformValue(light_dir, dx, dy, dz);
}

// The shift is applied before the projection, in the units of the corner positions, with y negated
// as in the ball's fragment stage. A light direction of (0.6, 0.2) in x and y moves the shadow by
// (0.3, -0.1).
const char* const BallShadowShader::vertex_shader_code =
    "attribute vec2 g_vPosition;\n"
    "attribute vec2 in_texcoord;\n"
    "uniform mat4 g_matProj;\n"
    "uniform vec3 light_dir;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "  qv_ffunction();\n"
    "  uv = in_texcoord;\n"
    "  gl_Position = g_matProj * vec4(g_vPosition + vec2(light_dir.x, -light_dir.y) * 0.5, 0.0, 1.0);\n"
    "}\n";

// Darkness falls in a straight line from the full opacity at the centre to nothing at radius 1; at
// radius 0.5 half is left. The quad's corners lie at about 1.41, where max holds the alpha at 0.
const char* const BallShadowShader::fragment_shader_code = POOL_FRAGMENT_PRECISION
    "uniform float opacity;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "  float r = length(2.0 * uv - 1.0);\n"
    "  gl_FragColor = vec4(0.0, 0.0, 0.0, max(1.0 - r, 0.0) * opacity);\n"
    "}\n";

// One table serves both stages: the vertex text reads light_dir for the shift and the fragment
// text reads opacity.
BallShadowShader::BallShadowShader(const intrusive_ptr<qv::ShaderProgramImpl>& program)
    : ShaderBase(program, vertex_shader_code, fragment_shader_code) {
  using U = qv::ShaderUniformsImpl;
  light_pos = add("light_pos", U::UVT_VEC3);
  light_dir = add("light_dir", U::UVT_VEC3);
  opacity = add("opacity", U::UVT_FLOAT);
  finishUniforms();
}

// ---- flat shaders ------------------------------------------------------------------------------

const char* const g_strVertexShader =
    "attribute vec2 g_vPosition;\n"
    "attribute vec2 in_texcoord;\n"
    "uniform mat4 g_matProj;\n"
    "varying vec2 out_texcoord;\n"
    "void main() {\n"
    "  out_texcoord = in_texcoord;\n"
    "  gl_Position = g_matProj * vec4(g_vPosition, 0.0, 1.0);\n"
    "}\n";

// Fades in over the first tenth of the length and out over the last, and
// across from the middle line to both edges; the butt (s = 0) twice as dark
// as the tip. The colour uniform is declared for the table's sake only.
const char* const CueShadowShader::g_strFragmentShader = POOL_FRAGMENT_PRECISION
    "uniform vec4 g_vColor;\n"
    "varying vec2 out_texcoord;\n"
    "void main() {\n"
    "  float s = out_texcoord.x;\n"
    "  float t = out_texcoord.y;\n"
    "  float w = smoothstep(0.0, 0.1, s) * (1.0 - smoothstep(0.9, 1.0, s)) * (2.0 - s) * 0.5;\n"
    "  float a = 1.0 - abs(2.0 * t - 1.0);\n"
    "  gl_FragColor = vec4(0.0, 0.0, 0.0, a) * w * 0.2;\n"
    "}\n";

// The null program makes the base build one from the two texts. The darkness is fixed in the
// fragment text: halfway along the middle line the alpha is 1.5 * 0.5 * 0.2 = 0.15.
CueShadowShader::CueShadowShader() : ShaderBase(nullptr, g_strVertexShader, g_strFragmentShader) {
  g_vColor = add("g_vColor", qv::ShaderUniformsImpl::UVT_VEC4);
  finishUniforms();
}

// The tint multiplies all four channels, so (1, 1, 1, 0.5) leaves the colours alone and halves the
// picture's opacity.
const char* const PolyShader::g_strFragmentShader = POOL_FRAGMENT_PRECISION
    "uniform vec4 g_vColor;\n"
    "uniform sampler2D texture;\n"
    "varying vec2 out_texcoord;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(texture, out_texcoord) * g_vColor;\n"
    "}\n";

PolyShader::PolyShader() : ShaderBase(nullptr, g_strVertexShader, g_strFragmentShader) {
  using U = qv::ShaderUniformsImpl;
  g_vColor = add("g_vColor", U::UVT_VEC4);
  texture = add("texture", U::UVT_SAMPLER_2D);
  finishUniforms();
}

// A parameter named texture would hide the member that holds the sampler's index, and the last
// call would then no longer name the uniform.
void PolyShader::setShaderParams(const intrusive_ptr<qv::TextureImpl>& picture, float r, float g, float b, float a) {
  m_mainTexture = picture;
  m_uniforms->setUniformValue(g_vColor, r, g, b, a);
  m_uniforms->setUniformValue(texture, picture);
}

// The window is half the mask high. With power 0.25 it runs from 0.125 at y = 0 to 0.625 at y = 1.
// Only the mask's red channel counts, and it cuts the alpha while the colour stays as it is. A
// power outside 0 to 1 moves the window past the texture's edge.
const char* const PolyMaskedShader::g_strFragmentShader = POOL_FRAGMENT_PRECISION
    "uniform vec4 g_vColor;\n"
    "uniform sampler2D texture;\n"
    "uniform sampler2D mask_texture;\n"
    "uniform float power;\n"
    "varying vec2 out_texcoord;\n"
    "void main() {\n"
    "  vec4 c = texture2D(texture, out_texcoord) * g_vColor;\n"
    "  vec4 mask = texture2D(mask_texture, vec2(out_texcoord.x, out_texcoord.y * 0.5 + power * 0.5));\n"
    "  gl_FragColor = vec4(c.rgb, c.a * mask.r);\n"
    "}\n";

PolyMaskedShader::PolyMaskedShader() : ShaderBase(nullptr, g_strVertexShader, g_strFragmentShader) {
  using U = qv::ShaderUniformsImpl;
  g_vColor = add("g_vColor", U::UVT_VEC4);
  texture = add("texture", U::UVT_SAMPLER_2D);
  mask_texture = add("mask_texture", U::UVT_SAMPLER_2D);
  power = add("power", U::UVT_FLOAT);
  finishUniforms();
}

// The mask and its power are left as they were, so a new picture is cut by the mask set last.
void PolyMaskedShader::setShaderParams(const intrusive_ptr<qv::TextureImpl>& picture, float r, float g, float b,
                                       float a) {
  m_mainTexture = picture;
  m_uniforms->setUniformValue(g_vColor, r, g, b, a);
  m_uniforms->setUniformValue(texture, picture);
}

// Independent of setShaderParams: the two may be called in either order, but both are needed
// before the first draw.
void PolyMaskedShader::setMask(const intrusive_ptr<qv::TextureImpl>& mask, float value) {
  m_uniforms->setUniformValue(mask_texture, mask);
  m_uniforms->setUniformValue(power, value);
}

// ---- meshes ------------------------------------------------------------------------------------

namespace {

// The mesh gets positions but no texture coordinates; a program drawn on it has to derive them
// from the corner, as g_texturedMeshVertexShader does.
void fillUnitQuad(qv::MeshImpl& mesh) {
  auto positions = makeObject<qv::VertexArrayImpl>(4, 3, int32_t(GL_FLOAT));
  float corners[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
  positions->set(0, 4, m3g_MemBuffer<float>(corners, 12, false));
  auto vertices = makeObject<qv::VertexBufferImpl>();
  vertices->setPositions(positions, 1.0f, nullptr);
  vertices->setDefaultColor(int32_t(0xFFFFFFFFu));
  m3g_MemBuffer<int32_t> indices(6);
  // The triangles share the diagonal between corners 1 and 2, and both are wound
  // counter-clockwise.
  const int32_t order[6] = {0, 1, 2, 3, 2, 1};
  for (int32_t i = 0; i < 6; ++i) indices[i] = order[i];
  mesh.setVertexBuffer(vertices);
  mesh.setIndexBuffer(0, makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), 2, indices));
}

}  // namespace

// The geometry is made anew for each mesh, while the appearance is the caller's and may be shared.
void makeQuad(qv::MeshImpl& mesh, const intrusive_ptr<qv::ExteriorImpl>& appearance) {
  fillUnitQuad(mesh);
  mesh.setExterior(0, appearance);
}

void makeQuad(qv::MeshImpl& mesh, const char* vertexSource, const char* fragmentSource) {
  makeQuad(mesh, makeAppearance(makeProgram(vertexSource, fragmentSource)));
}

// The varying carries the raw corner, so a fragment stage used with it must map -1 to 1 onto 0 to
// 1 itself.
const char* const g_texturedMeshVertexShader =
    "#pragma QVposition(g_vPosition)\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "  qv_ffunction();\n"
    "  uv = g_vPosition.xy;\n"
    "  gl_Position = qv_ModelViewProjectionMatrix * g_vPosition;\n"
    "}\n";

const char* const g_texturedMeshFragmentShader = POOL_FRAGMENT_PRECISION
    "uniform sampler2D base_tex;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(base_tex, uv * 0.5 + 0.5);\n"
    "}\n";

// One step is 1/64, a texel only while the texture is 64 wide and high; another size needs a new
// divisor here. The samples reach two texels each way with equal weight, and dividing by their
// number, 25, keeps the brightness.
const char* const g_blurFragmentShader = POOL_FRAGMENT_PRECISION
    "uniform sampler2D base_tex;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "  vec2 centre = uv * 0.5 + 0.5;\n"
    "  vec3 sum = vec3(0.0);\n"
    "  for (int x = -2; x <= 2; ++x) {\n"
    "    for (int y = -2; y <= 2; ++y) sum += texture2D(base_tex, centre + vec2(float(x), float(y)) / 64.0).rgb;\n"
    "  }\n"
    "  gl_FragColor = vec4(sum / 25.0, 1.0);\n"
    "}\n";

// A fragment text of the caller's own must read its texture from base_tex and its corner from the
// varying uv, or it will not fit the table and vertex stage used here.
intrusive_ptr<qv::MeshImpl> createTexturedMesh(const intrusive_ptr<qv::TextureImpl>& texture,
                                               const char* fragmentSource) {
  auto mesh = makeObject<qv::MeshImpl>(1u, 0u);
  makeQuad(*mesh, g_texturedMeshVertexShader,
           fragmentSource != nullptr ? fragmentSource : g_texturedMeshFragmentShader);
  auto uniforms = makeObject<qv::ShaderUniformsImpl>();
  const int32_t sampler = uniforms->addUniform("base_tex", qv::ShaderUniformsImpl::UVT_SAMPLER_2D, 1);
  uniforms->setUniformValue(sampler, texture);
  // This must follow makeQuad, which puts the appearance in place. That appearance is new, so the
  // table affects no other mesh.
  mesh->getExterior(0)->addShaderUniforms(uniforms);
  return mesh;
}

// The corners hold two floats because the vertex stages add z = 0 and w = 1 themselves. The
// attribute names must match those in the GLSL texts. Nothing useful is in the arrays until draw
// fills them.
void PolyMaskedGeometry::init() {
  positions = makeObject<qv::VertexArrayImpl>(4, 2, int32_t(GL_FLOAT));
  texCoords = makeObject<qv::VertexArrayImpl>(4, 2, int32_t(GL_FLOAT));
  vertexBuffer = makeObject<qv::VertexBufferImpl>();
  vertexBuffer->setPositions(positions, 1.0f, nullptr);
  vertexBuffer->setAttribute(text("g_vPosition"), positions, false);
  vertexBuffer->setAttribute(text("in_texcoord"), texCoords, false);
  m3g_MemBuffer<int32_t> indices(6);
  // This order fixes how callers list corners: 1 and 2 must be the two neighbours of 0, and 3 the
  // corner opposite it.
  const int32_t order[6] = {0, 1, 2, 3, 2, 1};
  for (int32_t i = 0; i < 6; ++i) indices[i] = order[i];
  indexBuffer = makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), 2, indices);
}

// The renderer must be set beforehand, as it is used without a check. Both arrays hold four x, y
// pairs in the same corner order. The appearance's uniforms, projection included, must be set
// before the call.
void PolyMaskedDrawer::draw(const float corners[8], const float texCoords[8], qv::ExteriorImpl& appearance) {
  if (!geometry.initialised()) geometry.init();
  if (!camera) camera = makeObject<qv::CameraImpl>();
  geometry.positions->set(0, 4, m3g_MemBuffer<float>(const_cast<float*>(corners), 8, false));
  geometry.texCoords->set(0, 4, m3g_MemBuffer<float>(const_cast<float*>(texCoords), 8, false));
  renderer->setCamera(camera.get(), nullptr);
  renderer->render(geometry.vertexBuffer.get(), geometry.indexBuffer.get(), &appearance, nullptr, -1);
}

}  // namespace pool
