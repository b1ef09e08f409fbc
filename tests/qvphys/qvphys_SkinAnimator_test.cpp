// Bone indices and weights from an influence rule, the skinning appearance
// built from a submesh's own, and the per-frame offsets.
#include "qvphys_SkinAnimator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qv_Set.h"
#include "qvphys_SoftTestSupport.h"
#include "qvphys_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qvphys::Exception;
using qvphystest::expectPhysFailure;

// Influence by table: bone number (its node's x) and vertex number (the
// vertex's x) give the weight; anything not listed is 0.
class TableEstimator : public qvphys::InfluenceEstimator {
 public:
  explicit TableEstimator(std::map<std::pair<int, int>, float> table) : m_table(std::move(table)) {}
  // The casts to int are exact because bonesAt() and verticesAt() put item i at x = i; the key {3,
  // 0} means bone 3 on vertex 0. Looking up with find() leaves the table unchanged, as a const
  // method must.
  float getInfluence(const btVector3& bone, const btVector3& vertex) const override {
    auto it = m_table.find({int(bone.x()), int(vertex.x())});
    return it == m_table.end() ? 0.0f : it->second;
  }

 private:
  std::map<std::pair<int, int>, float> m_table;
};

btAlignedObjectArray<btSoftBody::Node> bonesAt(int count) {
  btAlignedObjectArray<btSoftBody::Node> bones;
  for (int i = 0; i < count; ++i) {
    btSoftBody::Node node;
    // A default-constructed btVector3 is left uninitialised, so the whole node is cleared before
    // its position is set; clearing it afterwards would wipe m_x. Position is the only field the
    // estimator here gets to see.
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    node.m_x = btVector3(float(i), 0, 0);
    bones.push_back(node);
  }
  return bones;
}

std::vector<float> verticesAt(int count) {
  std::vector<float> xyz;
  for (int i = 0; i < count; ++i) xyz.insert(xyz.end(), {float(i), 0.0f, 0.0f});
  return xyz;
}

// The arrays as plain vectors, vertex after vertex: influence k of vertex v is at v * components +
// k in both, so an index and its weight share a position.
struct Skinned {
  std::vector<int> indices;
  std::vector<float> weights;
  int components;
};

// Builds the two arrays and reads them back. The component count is taken from the result, because
// it depends on the table, and sizes the read buffers. A null `marks` means that no vertex is
// marked.
Skinned skin(int bones, int vertices, std::map<std::pair<int, int>, float> table, const bool* marks = nullptr) {
  intrusive_ptr<qv::VertexArrayImpl> indices, weights;
  qvphys::createSkinningArrays(indices, weights, bonesAt(bones), verticesAt(vertices), TableEstimator(table), marks);
  Skinned out;
  out.components = indices->getComponentCount();
  EXPECT_EQ(weights->getComponentCount(), out.components);
  EXPECT_EQ(indices->getVertexCount(), vertices);
  m3g_MemBuffer<float> i(vertices * out.components), w(vertices * out.components);
  indices->get(0, vertices, i);
  weights->get(0, vertices, w);
  for (int k = 0; k < vertices * out.components; ++k) {
    // Bone indices are read through a float buffer like the weights and turned back into whole
    // numbers here.
    out.indices.push_back(int(i[k]));
    out.weights.push_back(w[k]);
  }
  return out;
}

TEST(SkinningArrays, FiveBonesKeepTheFourStrongestRenormalised) {
  // Sorted by weight the bones are 1 (0.5), 3 (0.4), 4 (0.3) and 2 (0.2); bone 0 with 0.1 is the
  // fifth and drops out. The rest sum to 1.4, so the first weight becomes 0.5 / 1.4, about 0.357,
  // and the four add up to 1 again.
  const Skinned s = skin(5, 1, {{{0, 0}, 0.1f}, {{1, 0}, 0.5f}, {{2, 0}, 0.2f}, {{3, 0}, 0.4f}, {{4, 0}, 0.3f}});
  ASSERT_EQ(s.components, 4);
  EXPECT_EQ(s.indices, (std::vector<int>{1, 3, 4, 2}));
  const float sum = 0.5f + 0.4f + 0.3f + 0.2f;
  const std::vector<float> expected = {0.5f / sum, 0.4f / sum, 0.3f / sum, 0.2f / sum};
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(s.weights[size_t(k)], expected[size_t(k)]);
}

TEST(SkinningArrays, EqualWeightsKeepBoneOrderAndTwoInfluencesMakeTwoComponents) {
  // Vertex 0 has a tie between bones 1 and 3, settled by the lower bone number; the order of the
  // table's entries plays no part, since a map sorts its keys. Vertex 1 has one influence, bone 2,
  // and is filled up to the common two components with index 0 and weight 0.
  const Skinned s = skin(4, 2, {{{3, 0}, 0.5f}, {{1, 0}, 0.5f}, {{2, 1}, 1.0f}});
  ASSERT_EQ(s.components, 2);
  EXPECT_EQ(s.indices, (std::vector<int>{1, 3, 2, 0}));
  EXPECT_EQ(s.weights, (std::vector<float>{0.5f, 0.5f, 1.0f, 0.0f}));
}

TEST(SkinningArrays, MarkedVerticesGetZeroWeights) {
  const bool marks[2] = {true, false};
  // Without its mark vertex 0 would get weight 1 from bone 0. The mark clears the weight only; the
  // arrays keep an entry for the vertex, so later vertices do not shift.
  const Skinned s = skin(2, 2, {{{0, 0}, 1.0f}, {{1, 1}, 1.0f}}, marks);
  ASSERT_EQ(s.components, 1);
  EXPECT_EQ(s.indices, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.weights, (std::vector<float>{0.0f, 1.0f}));
}

// With no influence the largest count per vertex is 0, but the arrays still get one component,
// filled with zero weights.
TEST(SkinningArrays, NoInfluenceAtAllStillMakesOneComponent) {
  const Skinned s = skin(3, 2, {});
  EXPECT_EQ(s.components, 1);
  EXPECT_EQ(s.weights, (std::vector<float>{0.0f, 0.0f}));
}

TEST(SkinningArrays, BoneAndVertexCountsAreChecked) {
  intrusive_ptr<qv::VertexArrayImpl> indices, weights;
  const TableEstimator none({});
  expectPhysFailure([&] { qvphys::createSkinningArrays(indices, weights, bonesAt(43), verticesAt(2), none, nullptr); },
                    Exception::INVALID_ARGUMENT, "createSkinningArrays(): more bones than the skinning program holds");
  expectPhysFailure(
      [&] {
        // Two floats are less than one vertex of three.
        qvphys::createSkinningArrays(indices, weights, bonesAt(2), {1.0f, 2.0f}, none, nullptr);
      },
      Exception::INVALID_ARGUMENT, "createSkinningArrays(): vertex positions do not form whole vertices");
  // The accepted side of the limit: 42 bones pass where 43 were refused above.
  qvphys::createSkinningArrays(indices, weights, bonesAt(42), verticesAt(1), none, nullptr);
  EXPECT_EQ(indices->getVertexCount(), 1);
}

// One empty group node for each bone, with no translation yet; the animator reads the offsets from
// these nodes.
com_Array<qvphys::SkinAnimator::BonePtr> boneSets(int count) {
  com_Array<qvphys::SkinAnimator::BonePtr> bones;
  bones.allocate(count);
  for (int i = 0; i < count; ++i) bones[i] = new qv::SetImpl();
  return bones;
}

TEST(SkinAnimatorSet, BuildsTheSkinningAppearanceFromTheSubmeshsOwn) {
  intrusive_ptr<qv::MeshImpl> mesh = qvphystest::makeGridMesh(3, 3, 0, 0, 1);
  intrusive_ptr<qv::ExteriorImpl> old = mesh->getExterior(0);
  // An unusual layer, so that the check further down shows it was carried over to the new
  // appearance.
  old->setLayer(3);
  intrusive_ptr<qv::VertexArrayImpl> indices, weights;
  // Bones 0 and 1 both act on vertex 0, which makes two components; that is the 2 expected in
  // influence_count. The nine vertices match the 3 x 3 grid.
  qvphys::createSkinningArrays(indices, weights, bonesAt(3), verticesAt(9),
                               TableEstimator({{{0, 0}, 1.0f}, {{1, 0}, 1.0f}}), nullptr);
  qvphys::SkinAnimator animator;
  com_Array<qvphys::SkinAnimator::BonePtr> bones = boneSets(3);
  animator.set(mesh, 0, bones, indices, weights);
  // Fetched again because set() puts a new appearance into the mesh; `old` keeps the former one
  // alive for the comparisons.
  intrusive_ptr<qv::ExteriorImpl> skinning = mesh->getExterior(0);
  ASSERT_EQ(skinning, animator.exterior());
  EXPECT_NE(skinning, old);
  EXPECT_EQ(skinning->getLayer(), 3);
  EXPECT_NE(skinning->getShaderProgram(), nullptr);
  const qv::ShaderUniformsImpl& u = *animator.uniforms();
  // The order counts as well as the names: the checks below address the uniforms by these
  // positions, 0 for boffs, 7 for diffuse, 8 for emissive and 9 for influence_count.
  const char* names[] = {"boffs",
                         "tex0",
                         "texTfm0",
                         "qv_light0_position",
                         "qv_light0_color",
                         "qv_alphaRef",
                         "material_ambient",
                         "material_diffuse",
                         "material_emissive",
                         "influence_count"};
  ASSERT_EQ(u.getUniformCount(), 10);
  for (int32_t i = 0; i < 10; ++i) {
    const ozm_BasicString<char>& name = u.getUniformData(i).name;
    // Built from pointer and length, so the comparison does not lean on a terminating zero.
    EXPECT_EQ(std::string(name.data(), size_t(name.length())), names[i]);
  }
  // One offset for each of the three bones.
  EXPECT_EQ(u.getUniformData(0).m_size, 3);
  EXPECT_EQ(u.getUniformData(9).m_ints[0], 2);
  // Emissive 0x0000FF00 is (0, 1, 0, 0); diffuse 0xFF000000 is (0, 0, 0, 1).
  EXPECT_EQ(u.getUniformData(8).m_floats[1], 1.0f);
  EXPECT_EQ(u.getUniformData(7).m_floats[3], 1.0f);
  // The very texture object of the old appearance is used, not a copy.
  EXPECT_EQ(u.getTexture(1, 0), intrusive_ptr<qv::TextureImpl>(old->getTexture(0).get()));
  const qv::VertexBufferImpl& vb = *mesh->getVertexBuffer();
  ASSERT_GE(vb.findAttribInfo(qvphystest::engineText("bone_indices")), 0);
  EXPECT_EQ(vb.getAttribInfo(vb.findAttribInfo(qvphystest::engineText("bone_weights"))).array, weights);
}

TEST(SkinAnimatorUpdate, ABoneMoveBecomesItsOffset) {
  intrusive_ptr<qv::MeshImpl> mesh = qvphystest::makeGridMesh(3, 3, 0, 0, 1);
  intrusive_ptr<qv::VertexArrayImpl> indices, weights;
  qvphys::createSkinningArrays(indices, weights, bonesAt(2), verticesAt(9), TableEstimator({{{1, 0}, 1.0f}}), nullptr);
  qvphys::SkinAnimator animator;
  com_Array<qvphys::SkinAnimator::BonePtr> bones = boneSets(2);
  animator.set(mesh, 0, bones, indices, weights);
  // Moved after set(), so the offset can reach the uniform only through update().
  bones[1]->setTranslation(0.0f, 0.5f, 0.0f);
  animator.update();
  const qv::UniformData& offsets = animator.uniforms()->getUniformData(animator.offsetsUniform());
  // The offsets lie in threes, x, y, z for each bone: the y of bone 1 is at 1 * 3 + 1 = 4, the y
  // of the unmoved bone 0 at 1.
  EXPECT_EQ(offsets.m_floats[4], 0.5f);
  EXPECT_EQ(offsets.m_floats[1], 0.0f);
}

TEST(SkinAnimatorSet, MissingTextureOrMaterialIsRefused) {
  intrusive_ptr<qv::VertexArrayImpl> indices, weights;
  qvphys::createSkinningArrays(indices, weights, bonesAt(1), verticesAt(4), TableEstimator({}), nullptr);
  // Each case leaves out exactly one of the two things, so the message shows which check refused
  // it.
  const struct {
    bool texture, material;
    const char* message;
  } cases[] = {{false, true, "no texture; required for cloth shader"},
               {true, false, "no material; required for cloth shader"}};
  for (const auto& c : cases) {
    intrusive_ptr<qv::MeshImpl> mesh =
        qvphystest::makeGridMesh(2, 2, 0, 0, 1, qvphystest::texturedAppearance(c.texture, c.material));
    qvphys::SkinAnimator animator;
    expectPhysFailure([&] { animator.set(mesh, 0, boneSets(1), indices, weights); }, Exception::INVALID_STATE,
                      c.message);
  }
}

}  // namespace
