/*
 * Deforms a cloth mesh on the GPU by moving its vertices with a set of bones. createSkinningArrays
 * chooses the strongest bones for the vertices and writes them into two vertex arrays, one of
 * indices and one of weights. set attaches such arrays to a mesh, builds the uniforms and swaps
 * the submesh's exterior for one that runs the skinning program. After that, update copies the
 * current bone translations into the offsets uniform and has to be called again whenever the bones
 * have moved. The uniform and attribute names in the C++ code must match those in the two shader
 * strings.
 */
#include "qvphys_SkinAnimator.h"

#include <string>

#include "qv_FragmentShader.h"
#include "qv_Material.h"
#include "qv_Matrix.h"
#include "qv_ShaderProgram.h"
#include "qv_Texture2D.h"
#include "qv_VertexBuffer.h"
#include "qv_VertexShader.h"
#include "qvphys_Exception.h"

namespace qvphys {

namespace {

// One bone's pull on one vertex, before the weights are normalised.
struct Influence {
  int32_t bone;
  float weight;
};

ozm_BasicString<char> engineText(const char* text) { return ozm_BasicString<char>(text, -1); }

// (R, G, B, A) / 255 of a packed 0xAARRGGBB colour.
void setColourUniform(qv::ShaderUniformsImpl& uniforms, int32_t id, int32_t argb) {
  // For example, 0xFF804020 becomes about (0.502, 0.251, 0.125, 1.0): alpha sits in the top byte
  // but goes last in the uniform.
  const uint32_t c = uint32_t(argb);
  uniforms.setUniformValue(id, float((c >> 16) & 0xFFu) / 255.0f, float((c >> 8) & 0xFFu) / 255.0f,
                           float(c & 0xFFu) / 255.0f, float((c >> 24) & 0xFFu) / 255.0f);
}

}  // namespace

// The model-view matrices are declared by the engine in front of every
// vertex program; the light and the offsets are this program's own.
const char* const SkinAnimator::s_vs =
    "attribute vec4 qv_position;\n"
    "attribute vec4 qv_normal;\n"
    "attribute vec4 qv_texcoord0;\n"
    "attribute vec4 bone_indices;\n"
    "attribute vec4 bone_weights;\n"
    "uniform mat4 texTfm0;\n"
    "uniform vec3 boffs[42];\n"
    "uniform int influence_count;\n"
    "uniform vec4 qv_light0_position;\n"
    "uniform vec4 qv_light0_color;\n"
    "varying vec4 vTC0;\n"
    "varying vec3 vNormal;\n"
    "varying vec3 vLightVect;\n"
    "varying vec4 vLightColor;\n"
    "void main() {\n"
    "  vec4 p = vec4(0.0);\n"
    "  for (int i = 0; i < 4; ++i) {\n"
    "    if (i >= influence_count) break;\n"
    "    p += bone_weights[i] * (vec4(boffs[int(bone_indices[i])], 0.0) + qv_position);\n"
    "  }\n"
    "  if (length(p) == 0.0) p = qv_position;\n"
    "  vLightVect = qv_light0_position.xyz - (qv_ModelViewMatrix * p).xyz;\n"
    "  vLightColor = qv_light0_color;\n"
    "  gl_Position = qv_ModelViewProjectionMatrix * p;\n"
    "  vNormal = normalize(qv_NormalMatrix * qv_normal.xyz);\n"
    "  vTC0 = texTfm0 * qv_texcoord0;\n"
    "}\n";

// The light term has a floor of 0.1, so faces turned away from the light are not fully black, and
// it fades with distance d as 1 / (1 + 0.1 d), which is one half at d = 10. Output alpha comes
// from the texture alone; the material's alpha does not reach it.
const char* const SkinAnimator::s_fs =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision highp float;\n"
    "#else\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform sampler2D tex0;\n"
    "uniform vec4 material_ambient;\n"
    "uniform vec4 material_diffuse;\n"
    "uniform vec4 material_emissive;\n"
    "uniform float qv_alphaRef;\n"
    "varying vec4 vTC0;\n"
    "varying vec3 vNormal;\n"
    "varying vec3 vLightVect;\n"
    "varying vec4 vLightColor;\n"
    "void main() {\n"
    "  vec4 tex = texture2D(tex0, vTC0.xy);\n"
    "  if (tex.a < qv_alphaRef) discard;\n"
    "  float d = length(vLightVect);\n"
    "  float diffuse = max(dot(vNormal, normalize(vLightVect)), 0.1);\n"
    "  diffuse *= 1.0 / (1.0 + 0.1 * d);\n"
    "  vec4 colour = vLightColor * diffuse * material_diffuse + material_ambient + material_emissive;\n"
    "  gl_FragColor = vec4(tex.rgb * colour.rgb, tex.a);\n"
    "}\n";

// Works in two passes because the number of components per vertex is known only after all vertices
// have been weighed. The first pass collects a short sorted list per vertex, and the second
// normalises the lists and writes them to the arrays. marks may be null; otherwise it needs one
// entry per vertex, and a marked vertex gets no influences.
void createSkinningArrays(boost::intrusive_ptr<qv::VertexArrayImpl>& indices,
                          boost::intrusive_ptr<qv::VertexArrayImpl>& weights,
                          const btAlignedObjectArray<btSoftBody::Node>& bones, const std::vector<float>& vertices,
                          const InfluenceEstimator& estimator, const bool* marks) {
  // Indices are signed bytes and the vertex program holds 42 offsets.
  QVPHYS_REQUIRE(bones.size() <= kMaxSkinBones, Exception::INVALID_ARGUMENT,
                 "createSkinningArrays(): more bones than the skinning program holds");
  QVPHYS_REQUIRE(vertices.size() % 3 == 0 && !vertices.empty(), Exception::INVALID_ARGUMENT,
                 "createSkinningArrays(): vertex positions do not form whole vertices");
  const int32_t n = int32_t(vertices.size() / 3);
  // Each vertex's strongest influences, sorted by descending weight.
  std::vector<Influence> kept(size_t(n) * kMaxSkinInfluences, Influence{0, 0.0f});
  // Counts all bones with a positive weight, including those that did not make it into the short
  // list.
  std::vector<int32_t> retained(size_t(n), 0);
  int32_t most = 0;
  for (int32_t i = 0; i < n; ++i) {
    // A skipped vertex keeps its zero weights. The vertex program then sums to a zero vector and
    // falls back to qv_position, so the vertex stays where the mesh has it.
    if (marks != nullptr && marks[i]) continue;
    const btVector3 v(vertices[size_t(3 * i)], vertices[size_t(3 * i + 1)], vertices[size_t(3 * i + 2)]);
    Influence* list = &kept[size_t(i) * kMaxSkinInfluences];
    int32_t count = 0;
    int32_t total = 0;
    for (int32_t j = 0; j < bones.size(); ++j) {
      const float w = estimator.getInfluence(bones[j].m_x, v);
      // Written as a negation so that a NaN weight is dropped along with zero and negative ones.
      if (!(w > 0.0f)) continue;
      ++total;
      // Finds the slot after all entries of equal or greater weight, so bones of equal weight stay
      // in index order. Weights arriving as 0.2, 0.5, 0.3 end up as 0.5, 0.3, 0.2 when the limit
      // has room for three.
      int32_t at = 0;
      while (at < count && list[at].weight >= w) ++at;
      if (at >= kMaxSkinInfluences) continue;
      // In a full list the shift overwrites the weakest entry, which drops out; otherwise the list
      // grows by one.
      const int32_t last = count < kMaxSkinInfluences ? count : kMaxSkinInfluences - 1;
      for (int32_t k = last; k > at; --k) list[k] = list[k - 1];
      list[at] = Influence{j, w};
      if (count < kMaxSkinInfluences) ++count;
    }
    retained[size_t(i)] = total;
    if (total > most) most = total;
  }
  // Both arrays are as wide as the busiest vertex needs, within 1 and kMaxSkinInfluences. The
  // lower bound gives a mesh that no bone reaches one component of zeros instead of an empty
  // array.
  const int32_t components = most < 1 ? 1 : most > kMaxSkinInfluences ? kMaxSkinInfluences : most;
  indices = new qv::VertexArrayImpl(n, components, qv::IVertexArray::BYTE);
  weights = new qv::VertexArrayImpl(n, components, qv::IVertexArray::FLOAT);
  m3g_MemBuffer<int8_t> indexValues(n * components);
  m3g_MemBuffer<float> weightValues(n * components);
  for (int32_t i = 0; i < n; ++i) {
    const Influence* list = &kept[size_t(i) * kMaxSkinInfluences];
    float sum = 0.0f;
    // Dividing by the sum makes the kept weights add up to one even when weaker bones were cut:
    // 0.5 and 0.3 become 0.625 and 0.375. Without this the vertex program would shrink the mesh
    // towards the origin, as it multiplies the vertex position by the weights too. A zero sum is
    // left as zeros to avoid dividing by it.
    for (int32_t k = 0; k < components; ++k) sum += list[k].weight;
    for (int32_t k = 0; k < components; ++k) {
      indexValues[i * components + k] = int8_t(list[k].bone);
      weightValues[i * components + k] = sum > 0.0f ? list[k].weight / sum : 0.0f;
    }
  }
  indices->set(0, n, indexValues);
  weights->set(0, n, weightValues);
}

SkinAnimator::~SkinAnimator() {
  m_offsets = m3g_MemBuffer<float>();
  m_uniforms.reset();
  m_exterior.reset();
  m_bones.free();
}

// Can be called again to bind other bones or another mesh, since the bones, uniforms, offsets and
// exterior are all replaced. The submesh must already have an exterior with a texture in unit 0
// and a material, because the new exterior takes its look from them.
void SkinAnimator::set(const boost::intrusive_ptr<qv::MeshImpl>& mesh, uint32_t submesh,
                       const com_Array<BonePtr>& bones, const boost::intrusive_ptr<qv::VertexArrayImpl>& indices,
                       const boost::intrusive_ptr<qv::VertexArrayImpl>& weights) {
  QVPHYS_REQUIRE(mesh && mesh->getVertexBuffer(), Exception::NULL_VIEW, "set(): null mesh pointer");
  QVPHYS_REQUIRE(indices && weights, Exception::INVALID_ARGUMENT, "set(): null skinning array");
  QVPHYS_REQUIRE(bones.length() <= kMaxSkinBones, Exception::INVALID_ARGUMENT,
                 "set(): more bones than the skinning program holds");
  m_bones.free();
  m_bones = bones;
  const boost::intrusive_ptr<qv::VertexBufferImpl>& vb = mesh->getVertexBuffer();
  // The vertex program reads the arrays under these two attribute names. Both arrays should come
  // from the same createSkinningArrays call, so that component k of one belongs to component k of
  // the other.
  vb->setAttribute(engineText("bone_indices"), indices, false);
  vb->setAttribute(engineText("bone_weights"), weights, false);

  const int32_t boneCount = m_bones.length();
  m_uniforms = new qv::ShaderUniformsImpl();
  qv::ShaderUniformsImpl& u = *m_uniforms;
  // With no bones the uniform still has one element, and the offsets buffer below is sized by the
  // same rule so that the two agree.
  m_offsetsUniform = u.addUniform("boffs", qv::ShaderUniformsImpl::UVT_VEC3, boneCount > 0 ? boneCount : 1);
  m_textureUniform = u.addUniform("tex0", qv::ShaderUniformsImpl::UVT_SAMPLER_2D, 0);
  const int32_t textureTransform = u.addUniform("texTfm0", qv::ShaderUniformsImpl::UVT_MAT4, 0);
  u.addUniform("qv_light0_position", qv::ShaderUniformsImpl::UVT_VEC4, 0, true);
  u.addUniform("qv_light0_color", qv::ShaderUniformsImpl::UVT_VEC4, 0, true);
  u.addUniform("qv_alphaRef", qv::ShaderUniformsImpl::UVT_FLOAT, 0, true);
  m_ambientUniform = u.addUniform("material_ambient", qv::ShaderUniformsImpl::UVT_VEC4, 0);
  m_diffuseUniform = u.addUniform("material_diffuse", qv::ShaderUniformsImpl::UVT_VEC4, 0);
  m_emissiveUniform = u.addUniform("material_emissive", qv::ShaderUniformsImpl::UVT_VEC4, 0);
  const int32_t influences = u.addUniform("influence_count", qv::ShaderUniformsImpl::UVT_INT, 0);
  m_offsets = m3g_MemBuffer<float>(3 * (boneCount > 0 ? boneCount : 1));
  for (int32_t i = 0; i < m_offsets.length(); ++i) m_offsets[i] = 0.0f;

  // Holding a reference keeps the old exterior alive while its settings, texture and material are
  // read, up to and after the swap at the end.
  const boost::intrusive_ptr<qv::ExteriorImpl> old = mesh->getExterior(submesh);
  QVPHYS_REQUIRE(old, Exception::INVALID_STATE, "no texture; required for cloth shader");
  m_exterior = new qv::ExteriorImpl();
  m_exterior->setCompositingMode(old->getCompositingMode());
  m_exterior->setPolygonMode(old->getPolygonMode());
  m_exterior->setLayer(old->getLayer());
  m_exterior->setDepthSortEnable(old->isDepthSortEnabled());
  m_exterior->setShaderProgram(new qv::ShaderProgramImpl(new qv::VertexShaderImpl(engineText(s_vs)),
                                                         new qv::FragmentShaderImpl(engineText(s_fs))));
  m_exterior->addShaderUniforms(m_uniforms);
  // Stops the program's loop of four at the number of components the arrays really hold.
  u.setUniformValue(influences, int32_t(indices->getComponentCount()));

  const boost::intrusive_ptr<qv::Texture2DImpl> texture = old->getTexture(0);
  QVPHYS_REQUIRE(texture, Exception::INVALID_STATE, "no texture; required for cloth shader");
  u.setUniformValue(m_textureUniform, boost::intrusive_ptr<qv::TextureImpl>(texture.get()));
  boost::intrusive_ptr<qv::MatrixImpl> transform(new qv::MatrixImpl());
  // The transform is read once, so a later change to the texture's transform does not show until
  // set runs again. The same goes for the material colours below.
  texture->getCompositeTransform(transform.get());
  u.setUniformValue(textureTransform, transform);

  const boost::intrusive_ptr<qv::MaterialImpl> material = old->getMaterial();
  QVPHYS_REQUIRE(material, Exception::INVALID_STATE, "no material; required for cloth shader");
  setColourUniform(u, m_ambientUniform, material->getColor(qv::MaterialImpl::AMBIENT));
  setColourUniform(u, m_diffuseUniform, material->getColor(qv::MaterialImpl::DIFFUSE));
  setColourUniform(u, m_emissiveUniform, material->getColor(qv::MaterialImpl::EMISSIVE));
  // The swap comes after the checks, so a missing texture or material leaves the submesh with its
  // former exterior.
  mesh->setExterior(submesh, m_exterior);
  // Uploads the present bone positions, so the mesh does not start out with the zero offsets
  // written above.
  update();
}

void SkinAnimator::update() {
  // Nothing to upload to before set has created the uniforms.
  if (m_offsetsUniform < 0 || !m_uniforms) return;
  for (int32_t i = 0; i < m_bones.length(); ++i) {
    // Bone i owns floats 3i to 3i + 2. The program adds the weighted offsets to the vertex: with
    // weights 0.75 and 0.25 and offsets (4, 0, 0) and (0, 0, 0), the vertex moves by 3 along x.
    float* o = &m_offsets[3 * i];
    m_bones[i]->getTranslation(&o[0], &o[1], &o[2]);
  }
  m_uniforms->setUniformValueArrayFloat(m_offsetsUniform, m_offsets);
}

}  // namespace qvphys
