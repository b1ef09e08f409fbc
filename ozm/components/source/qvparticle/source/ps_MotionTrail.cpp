/*
 * Draws a fading ribbon behind a moving point. The constructor builds the mesh, shaders and
 * uniforms once; afterwards updateVertices appends a pair of vertices across the path, and
 * updateIndexes joins that pair to the one before it with two triangles. The two share
 * m_vertexCount and must be called in that order for each point, because updateIndexes writes only
 * the newest segment and does not go back to fill one that was skipped. The fragment shader fades
 * the ribbon by point number.
 */
#include "ps_MotionTrail.h"

#include "qv_FragmentShader.h"
#include "qv_ShaderProgram.h"
#include "qv_Storage.h"
#include "qv_Texture2D.h"
#include "qv_VertexShader.h"

namespace {

// aCoord.x is the side of the ribbon, 0 or 1, and aCoord.y is the point number. Interpolating y
// between pairs makes the fade smooth along a segment.
const char kTrailVertexShader[] =
    "#pragma QVposition(aPosition)\n"
    "attribute vec2 aCoord;\n"
    "varying vec2 vCoord;\n"
    "void main()\n"
    "{\n"
    "    qv_ffunction();\n"
    "    gl_Position = qv_ModelViewProjectionMatrix * aPosition;\n"
    "    vCoord = aCoord;\n"
    "}\n";

// The alpha factor a runs from 0 at the oldest visible point to just below
// 1 at the newest; with a visible-segment count V only the newest V + 1
// points have a >= 0.
const char kTrailFragmentShader[] =
    "precision highp float;\n"
    "varying vec2 vCoord;\n"
    "uniform float uVerticesCnt;\n"
    "uniform float uVisibleSegmentCnt;\n"
    "uniform float uTransparency;\n"
    "uniform sampler2D uTexture;\n"
    "void main()\n"
    "{\n"
    "    float a = 0.0;\n"
    "    float pointCnt = uVisibleSegmentCnt + 1.0;\n"
    "    if (pointCnt == 0.0 || uVerticesCnt < pointCnt)\n"
    "        a = vCoord.y / uVerticesCnt;\n"
    "    else\n"
    "        a = (vCoord.y - (uVerticesCnt - pointCnt)) / pointCnt;\n"
    "    vec4 color = texture2D(uTexture, vec2(vCoord.x, 0.0));\n"
    "    gl_FragColor = vec4(color.rgb, color.a * uTransparency * a);\n"
    "}\n";

// Triangles the index buffer always holds; unused ones are degenerate
// (all indices 0).
constexpr int32_t kTriangleSlots = 341;
// The newest segment's first index must stay below this: 171 segments.
constexpr int32_t kSegmentIndexLimit = 1024;
constexpr int32_t kTriangles = 8;

boost::intrusive_ptr<qv::ImageBaseImpl> loadTrailImage(const char* path) {
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  return storage->getImage(path, false);
}

}  // namespace

MotionTrail::MotionTrail(const char* path) : MotionTrail(loadTrailImage(path)) {}

MotionTrail::MotionTrail(const boost::intrusive_ptr<qv::ImageBaseImpl>& image) {
  auto appearance = qv::makeObject<qv::ExteriorImpl>();
  m_uniforms = qv::makeObject<qv::ShaderUniformsImpl>();

  auto compositing = qv::makeObject<qv::CompositingModeImpl>();
  compositing->setBlending(qv::CompositingModeImpl::ALPHA_ADD);
  appearance->setCompositingMode(compositing);

  m_verticesCntUniform = m_uniforms->addUniform("uVerticesCnt", qv::ShaderUniformsImpl::UVT_FLOAT, 0, false);
  m_transparencyUniform = m_uniforms->addUniform("uTransparency", qv::ShaderUniformsImpl::UVT_FLOAT, 0, false);
  m_uniforms->setUniformValue(m_transparencyUniform, 1.0f);
  m_visibleSegmentCntUniform =
      m_uniforms->addUniform("uVisibleSegmentCnt", qv::ShaderUniformsImpl::UVT_FLOAT, 0, false);
  // -1 makes pointCnt 0 in the shader, so the whole trail shows: with 10 points the newest, number
  // 9, gets 0.9. A value of 4 makes pointCnt 5, so point 5 gets 0 and point 9 gets (9 - 5) / 5 =
  // 0.8.
  m_uniforms->setUniformValue(m_visibleSegmentCntUniform, -1.0f);
  m_textureUniform = m_uniforms->addUniform("uTexture", qv::ShaderUniformsImpl::UVT_SAMPLER_2D, 0, false);

  auto texture = qv::makeObject<qv::Texture2DImpl>(image);
  texture->setFiltering(qv::ITexture::FILTER_LINEAR, qv::ITexture::FILTER_LINEAR);
  m_uniforms->setUniformValue(m_textureUniform, boost::intrusive_ptr<qv::TextureImpl>(texture));

  auto vertexShader = qv::makeObject<qv::VertexShaderImpl>(ozm_BasicString<char>(kTrailVertexShader, -1));
  auto fragmentShader = qv::makeObject<qv::FragmentShaderImpl>(ozm_BasicString<char>(kTrailFragmentShader, -1));
  appearance->setShaderProgram(qv::makeObject<qv::ShaderProgramImpl>(vertexShader, fragmentShader));
  appearance->addShaderUniforms(m_uniforms);

  m_mesh = qv::makeObject<qv::MeshImpl>(1u, 0u);
  m_mesh->setExterior(0, appearance);
  m_vertexBuffer = qv::makeObject<qv::VertexBufferImpl>();
  m_mesh->setVertexBuffer(m_vertexBuffer);

  m_positions = qv::makeObject<qv::VertexArrayImpl>(kMaxVertices, 3, qv::IVertexArray::FLOAT);
  m_texCoords = qv::makeObject<qv::VertexArrayImpl>(kMaxVertices, 2, qv::IVertexArray::FLOAT);
  m_vertexBuffer->setAttribute(ozm_BasicString<char>("aCoord", -1), m_texCoords, false);

  m3g_MemBuffer<int32_t> indices(m_indices, kIndexCapacity, false);
  // Created at full size; updateIndexes later calls reset with the number of triangles in use.
  m_indexBuffer = qv::makeObject<qv::IndexBufferImpl>(kTriangles, kTriangleSlots, indices);
  m_mesh->setIndexBuffer(0, m_indexBuffer);
}

// Adds one point as two vertices, half the width to either side along direction. At (5, 5, 0) with
// width 2 and direction (0, 1, 0) they are (5, 6, 0) and (5, 4, 0). The ribbon is as wide as width
// only if direction has length 1.
void MotionTrail::updateVertices(float x, float y, float z, float width, const float* direction) {
  int32_t n = m_vertexCount;
  // An empty trail restarts the count, so setting m_vertexCount to 0 is enough to restart the fade
  // numbering as well.
  if (n == 0) m_addedPoints = 0;
  ++m_addedPoints;
  // A full trail keeps its points: the owner adds one per frame while the
  // ball flies, which passes 512 within seconds at high frame rates.
  if (n + 2 <= kMaxVertices) {
    float half[3] = {width * direction[0] * 0.5f, width * direction[1] * 0.5f, width * direction[2] * 0.5f};
    // Both vertices of a pair carry the same point number: n = 6 gives 3.
    float k = float(n / 2);
    float positions[6] = {x + half[0], y + half[1], z + half[2], x - half[0], y - half[1], z - half[2]};
    float coords[4] = {0.0f, k, 1.0f, k};
    m_vertexBuffer->setPositions(m_positions, 1.0f, nullptr);
    m_positions->set(n, 2, m3g_MemBuffer<float>(positions, 6, false));
    m_texCoords->set(n, 2, m3g_MemBuffer<float>(coords, 4, false));
    m_vertexCount = n + 2;
  }
  // Counts the points added, including those a full trail did not store. The stored points
  // therefore keep fading: with the whole trail visible, point 100 drops from 0.5 at a count of
  // 200 to 0.25 at 400.
  m_uniforms->setUniformValue(m_verticesCntUniform, float(m_addedPoints));
}

// Joins the last two pairs, so it needs four vertices. b is the number of the newest pair and p
// the place of its six indices. n = 4 gives b = 1, p = 0 and triangles (1, 0, 2) and (1, 2, 3); n
// = 6 gives b = 2, p = 6 and (3, 2, 4) and (3, 4, 5).
void MotionTrail::updateIndexes() {
  int32_t n = m_vertexCount;
  if (n < 4) return;
  int32_t b = (n - 2) / 2;
  int32_t p = 6 * (b - 1);
  // p grows by 6 per segment: b = 171 gives 1020 and is still written, b = 172 gives 1026 and
  // returns with the index buffer as it was.
  if (p >= kSegmentIndexLimit) return;
  m_indices[p + 0] = 2 * b - 1;
  m_indices[p + 1] = 2 * b - 2;
  m_indices[p + 2] = 2 * b;
  m_indices[p + 3] = 2 * b - 1;
  m_indices[p + 4] = 2 * b;
  m_indices[p + 5] = 2 * b + 1;
  // Passes all indices from the start and not just the new six. For p = 6 that is 12 indices, or 4
  // triangles.
  m_indexBuffer->reset(kTriangles, (p + 6) / 3, m3g_MemBuffer<int32_t>(m_indices, p + 6, false));
}
