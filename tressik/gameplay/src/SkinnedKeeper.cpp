/*
 * Draws a mesh whose vertices are blended on the GPU from bone matrices, and tells the physics
 * where each bone is. A skeleton record stores the inverse bind matrices once, when it is built;
 * makeSkinned puts the source's vertices into a new mesh with this program, and each update
 * combines the present pose with those inverses and uploads the result. The bone readers point at
 * the record inside the drawn mesh object, so they see a swapped skeleton at once and must not
 * outlive that object.
 */
#include "SkinnedKeeper.h"

#include <cstring>
#include <string>

#include "ozm_Error.h"
#include "ozm_Log.h"
#include "qv_AnimationEvent.h"
#include "qv_FragmentShader.h"
#include "qv_IndexBuffer.h"
#include "qv_Material.h"
#include "qv_ShaderProgram.h"
#include "qv_Texture2D.h"
#include "qv_VertexBuffer.h"
#include "qv_VertexShader.h"
#include "tressik_Log.h"

namespace {

ozm_BasicString<char> engineText(const char* text) { return ozm_BasicString<char>(text, int32_t(std::strlen(text))); }

// Does not return, so callers use the value they have just checked without a further branch.
[[noreturn]] void refuse(const std::string& text) {
  tressik::log_e("%s\n", text.c_str());
  pushException(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, text.c_str());
}

}  // namespace

// The engine declares the system matrices in front of the vertex text.
const char* const NewSkinned::s_vertexShader =
    "attribute vec4 qv_position;\n"
    "attribute vec4 qv_normal;\n"
    "attribute vec4 qv_texcoord0;\n"
    "attribute vec4 bone_indices;\n"
    "attribute vec4 bone_weights;\n"
    "uniform vec4 qv_light0_position;\n"
    "uniform vec4 qv_light0_color;\n"
    "uniform vec4 material_ambient;\n"
    "uniform vec4 material_diffuse;\n"
    "uniform vec4 material_emissive;\n"
    "uniform mat4 bones[25];\n"
    "uniform int influence_count;\n"
    "varying vec4 color;\n"
    "varying vec2 tc0;\n"
    "void main() {\n"
    "  vec4 p = vec4(0.0);\n"
    "  vec4 n = vec4(0.0);\n"
    "  for (int i = 0; i < 4; ++i) {\n"
    "    if (i >= influence_count) break;\n"
    "    float w = bone_weights[i];\n"
    "    mat4 b = bones[int(bone_indices[i])];\n"
    "    p += w * (b * qv_position);\n"
    "    n += w * (b * vec4(qv_normal.xyz, 0.0));\n"
    "  }\n"
    "  gl_Position = qv_ModelViewProjectionMatrix * p;\n"
    "  vec3 N = normalize(qv_NormalMatrix * n.xyz);\n"
    "  vec3 L = normalize(qv_light0_position.xyz);\n"
    "  vec4 diffuse = qv_light0_color * max(0.0, dot(N, L));\n"
    "  color = diffuse * material_diffuse + material_ambient + material_emissive;\n"
    "  color.a = material_diffuse.a;\n"
    "  tc0 = qv_texcoord0.xy + vec2(0.5, 0.5);\n"
    "}\n";

// The output alpha is fixed at 1, so the material alpha that the vertex program puts into color
// does not reach the picture.
const char* const NewSkinned::s_fragmentShader =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision highp float;\n"
    "#else\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform sampler2D tex0;\n"
    "varying vec4 color;\n"
    "varying vec2 tc0;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(texture2D(tex0, tc0).rgb * color.rgb, 1.0);\n"
    "}\n";

// ---- the skeleton record ---------------------------------------------------------------------

SkinnedAnimation::SkinnedAnimation(const boost::intrusive_ptr<qv::SceneNodeImpl>& root, const qv::SceneNodeArray& bones)
    : root(root), bones(bones) {
  // Checked before anything is animated or allocated: 25 bones pass, 26 are refused.
  if (bones.length() > kMaxSkinnedBones)
    refuse("keeper skeleton: " + std::to_string(bones.length()) + " bones, the skinning program holds at most " +
           std::to_string(kMaxSkinnedBones));
  OZM_REQUIRE(root, KW_OZM_EXCEPTION_NULL_POINTER, "!root");
  // The root must be posed before the loop below reads the bones, because the inverses are only
  // right for the bind pose. The skeleton is left at time 0 afterwards.
  root->animate(0);
  const int32_t count = this->bones.length();
  if (count > 0) boneMatrices.allocate(count);
  inverseBindMatrices.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    boneMatrices[i] = new qv::MatrixImpl();
    // A copy, because the inversion works in place and must not touch the node's own matrix.
    qv::MatrixBase bind(*this->bones[i]->getWorldMatrix(root.get()));
    bind.invert();
    inverseBindMatrices.push_back(bind);
  }
}

SkinnedAnimation::~SkinnedAnimation() {
  boneMatrices.free();
  bones.free();
}

qv::SceneNodeArray getBones(const qv::SkinnedMeshImpl& mesh) {
  // The com_Array copy keeps the rule: owning arrays copy their references,
  // others share the storage.
  return qv::SceneNodeArray(mesh.getBones());
}

// ---- the drawn mesh ------------------------------------------------------------------------------

NewSkinned::NewSkinned(const SkinnedAnimation& record, int32_t influenceCount) : animation(record) {
  exterior = new qv::ExteriorImpl();
  exterior->setShaderProgram(new qv::ShaderProgramImpl(new qv::VertexShaderImpl(engineText(s_vertexShader)),
                                                       new qv::FragmentShaderImpl(engineText(s_fragmentShader))));
  uniforms = new qv::ShaderUniformsImpl();
  qv::ShaderUniformsImpl& u = *uniforms;
  const int32_t boneCount = animation.bones.length();
  // The single uniforms here pass a count of 0, so a skeleton without bones still declares one
  // matrix to keep this an array.
  bonesUniform = u.addUniform("bones", qv::ShaderUniformsImpl::UVT_MAT4, boneCount > 0 ? boneCount : 1);
  // This index stays local because the influence count is set once, at the end of the constructor,
  // and belongs to the vertex data rather than to the skeleton.
  const int32_t influences = u.addUniform("influence_count", qv::ShaderUniformsImpl::UVT_INT, 0);
  texUniform = u.addUniform("tex0", qv::ShaderUniformsImpl::UVT_SAMPLER_2D, 0);
  u.addUniform("qv_light0_position", qv::ShaderUniformsImpl::UVT_VEC4, 0, true);
  diffuseUniform = u.addUniform("material_diffuse", qv::ShaderUniformsImpl::UVT_VEC4, 0);
  ambientUniform = u.addUniform("material_ambient", qv::ShaderUniformsImpl::UVT_VEC4, 0);
  emissiveUniform = u.addUniform("material_emissive", qv::ShaderUniformsImpl::UVT_VEC4, 0);
  exterior->addShaderUniforms(uniforms);
  u.setUniformValue(influences, influenceCount);
}

NewSkinned::~NewSkinned() {
  uniforms.reset();
  exterior.reset();
  animation = SkinnedAnimation();
  node.reset();
}

// The inverse bind matrix takes a vertex from the bind pose into the bone's own space, and the
// present matrix takes it from there to the current pose. In the bind pose the two cancel out and
// the mesh keeps its modelled shape.
void NewSkinned::update() {
  const int32_t count = animation.bones.length();
  for (int32_t i = 0; i < count; ++i) {
    // The matrix objects are overwritten in place, so copies of the same record see the new values
    // too.
    qv::MatrixImpl& bone = *animation.boneMatrices[i];
    bone.set(*animation.bones[i]->getWorldMatrix(animation.root.get()));
    bone.postMultiply(animation.inverseBindMatrices[size_t(i)]);
  }
  if (count > 0) uniforms->setUniformValueArrayTransform(bonesUniform, animation.boneMatrices);
}

std::unique_ptr<NewSkinned> makeSkinned(const qv::SkinnedMeshImpl& source, const SkinnedAnimation& record) {
  // A copy of the source carries the same vertex buffer; the copy itself
  // is not kept.
  boost::intrusive_ptr<qv::MeshImpl> copy(new qv::MeshImpl(&source));
  const boost::intrusive_ptr<qv::VertexBufferImpl>& vertices = copy->getVertexBuffer();
  if (!vertices) refuse("keeper mesh: no vertex buffer");
  const int32_t at = vertices->findAttribInfo(engineText("bone_indices"));
  // Both tests are needed before the next line follows the array pointer: a negative index means
  // that the attribute was not found, and a found one may still have no array.
  if (at < 0 || !vertices->getAttribInfo(at).array) refuse("keeper mesh: no \"bone_indices\" in its vertices");
  const int32_t influenceCount = vertices->getAttribInfo(at).array->getComponentCount();
  // The program reads the influences from a vec4, so it has no room for a fifth. With none, its
  // loop would add nothing and every vertex would land on the same point.
  if (influenceCount < 1 || influenceCount > 4)
    refuse("keeper mesh: " + std::to_string(influenceCount) + " bone influences a vertex, the program takes 1 to 4");

  qv::IndexBufferArray submeshes;
  submeshes.allocate(1);
  // Only the first index buffer is taken over; further submeshes of the source are not drawn.
  submeshes[0] = source.getIndexBuffer(0);
  boost::intrusive_ptr<qv::MeshImpl> mesh(new qv::MeshImpl(vertices, submeshes, nullptr));
  // The drawn mesh gets its own copy of the record, so the caller's may go away or be replaced
  // without changing which skeleton this mesh follows.
  std::unique_ptr<NewSkinned> skinned(new NewSkinned(record, influenceCount));
  // Must be set before makeBoneTransforms is called, since each reader takes its own reference to
  // the node.
  skinned->node = mesh;

  const boost::intrusive_ptr<qv::ExteriorImpl> appearance = source.getExterior(0);
  // The appearance, its texture and its material are each optional; where one is missing, the
  // matching uniforms are simply not set here.
  if (appearance) {
    boost::intrusive_ptr<qv::Texture2DImpl> texture = appearance->getTexture(0);
    if (texture)
      skinned->uniforms->setUniformValue(skinned->texUniform, boost::intrusive_ptr<qv::TextureImpl>(texture.get()));
    if (const boost::intrusive_ptr<qv::MaterialImpl>& material = appearance->getMaterial()) {
      setUniformColor(*skinned->uniforms, skinned->diffuseUniform, material->getColor(qv::MaterialImpl::DIFFUSE));
      setUniformColor(*skinned->uniforms, skinned->ambientUniform, material->getColor(qv::MaterialImpl::AMBIENT));
      setUniformColor(*skinned->uniforms, skinned->emissiveUniform, material->getColor(qv::MaterialImpl::EMISSIVE));
    }
  }
  // The mesh was created without an appearance; from here on it is drawn with the skinning program
  // instead of the source's own.
  mesh->setExterior(0, skinned->exterior);

  if (record.root) {
    // Diagnostic only: the events are counted, not kept.
    qv::AnimationEventArray none;
    int32_t events = 0;
    record.root->_findAnimationEvents(0, 2147483647, 0, &none, events);
    ozm_log_internal(2, "findAnimationEvents - %d\n", events);
  }
  return skinned;
}

// ---- bones for the physics -------------------------------------------------------------------

BoneTransform::Matrix BoneTransformImpl::get() const {
  // Reads the record through the pointer on each call. A skeleton that is swapped in must
  // therefore have a bone at this index, and it must be the same bone for the body to stay on its
  // limb.
  qv::MatrixBase m(*animation->bones[boneIndex]->getWorldMatrix(animation->root.get()));
  qv::MatrixBase placed(*node->getWorldMatrix(nullptr));
  placed.postMultiply(m);
  placed.materialize();
  Matrix out;
  // The layout stays column-major, with the translation in elements 12 to 14, where
  // KineticMotionState reads it.
  std::memcpy(out.data(), placed.elements(), sizeof(float) * 16);
  return out;
}

// The readers keep the address of the animation member, which stays the same when another record
// is assigned to it. Their number is fixed by the bones present at this call.
std::vector<std::unique_ptr<BoneTransform>> makeBoneTransforms(NewSkinned* skinned) {
  std::vector<std::unique_ptr<BoneTransform>> transforms;
  for (int32_t i = 0; i < skinned->animation.bones.length(); ++i)
    transforms.emplace_back(new BoneTransformImpl(&skinned->animation, i, skinned->node));
  return transforms;
}

void setUniformColor(qv::ShaderUniformsImpl& uniforms, int32_t index, int32_t argb) {
  // Unsigned, so that the top bit of an opaque colour is not taken for a sign. For example,
  // 0x80FF4000 gives red 1.0, green 64 / 255 = 0.251, blue 0 and alpha 128 / 255 = 0.502.
  const uint32_t c = uint32_t(argb);
  uniforms.setUniformValue(index, float((c >> 16) & 0xFFu) / 255.0f, float((c >> 8) & 0xFFu) / 255.0f,
                           float(c & 0xFFu) / 255.0f, float((c >> 24) & 0xFFu) / 255.0f);
}
