// Meshes and morphing meshes: construction and setter checks, the morph
// subset, weights and their animation, the CPU morph of positions,
// normals and colours, ray picking with culling and the traversals.
#include "qv_Mesh.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "qv_MorphVertexBuffer.h"
#include "qv_PolygonSettings.h"
#include "qv_RayIntersection.h"
#include "qv_SceneTestSupport.h"
#include "qv_Set.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

// Builds a FLOAT vertex array filled from vertex 0. The values lie vertex after vertex, so callers
// pass vertices * components of them: 3 vertices of 3 components take 9 floats.
intrusive_ptr<qv::VertexArrayImpl> floatArray(int32_t vertices, int32_t components, std::vector<float> values) {
  auto array = makeObject<qv::VertexArrayImpl>(vertices, components, int32_t(qv::IVertexArray::FLOAT));
  array->set(0, vertices, m3g_MemBuffer<float>(values.data(), int32_t(values.size()), false));
  return array;
}

// Takes the values as int so that a test can write colours as 0 to 255, although the array's set
// is fed signed bytes.
intrusive_ptr<qv::VertexArrayImpl> byteArray(int32_t vertices, int32_t components, std::vector<int> values,
                                             int32_t type = qv::IVertexArray::UBYTE) {
  auto array = makeObject<qv::VertexArrayImpl>(vertices, components, type);
  std::vector<int8_t> bytes;
  // The cast through uint8_t keeps the bit pattern: 255 becomes 0xFF, which is -1 as int8_t but is
  // 255 again when the array reads it as UBYTE.
  for (int v : values) bytes.push_back(int8_t(uint8_t(v)));
  array->set(0, vertices, m3g_MemBuffer<int8_t>(bytes.data(), int32_t(bytes.size()), false));
  return array;
}

// Scale 1 and no bias make the stored numbers the positions themselves, so expected results can be
// written in the same units as the input.
intrusive_ptr<qv::VertexBufferImpl> positionsBuffer(int32_t vertices, std::vector<float> xyz) {
  auto vb = makeObject<qv::VertexBufferImpl>();
  vb->setPositions(floatArray(vertices, 3, std::move(xyz)), 1.0f, nullptr);
  return vb;
}

using qvtest::ints;

// The buffer is made with its own storage and filled element by element. Wrapping values.data(),
// as floatArray does for the length of one call, would leave the returned buffer pointing into a
// vector that is gone.
m3g_MemBuffer<float> floats(std::vector<float> values) {
  m3g_MemBuffer<float> buffer(int32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i) buffer[int32_t(i)] = values[i];
  return buffer;
}

intrusive_ptr<qv::IndexBufferImpl> triangles(std::vector<int32_t> indices) {
  // Must come before the return, where indices is moved from. Three indices make one triangle, so
  // a list of 6 gives 2, and a remainder of one or two would not be counted.
  const int32_t count = int32_t(indices.size()) / 3;
  return makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), count, ints(std::move(indices)));
}

// Null entries are passed through on purpose: the constructor checks need a list whose length is
// right but whose item is missing.
qv::IndexBufferArray indexArray(std::vector<intrusive_ptr<qv::IndexBufferImpl>> items) {
  qv::IndexBufferArray array;
  // An empty list skips allocate and leaves the array as default-constructed, with length 0. The
  // construction checks use that to stand for a mesh without submeshes. The two helpers that
  // follow work in the same way.
  if (!items.empty()) array.allocate(int32_t(items.size()));
  for (size_t i = 0; i < items.size(); ++i) array[int32_t(i)] = items[i];
  return array;
}

qv::ExteriorArray exteriorArray(std::vector<intrusive_ptr<qv::ExteriorImpl>> items) {
  qv::ExteriorArray array;
  if (!items.empty()) array.allocate(int32_t(items.size()));
  for (size_t i = 0; i < items.size(); ++i) array[int32_t(i)] = items[i];
  return array;
}

qv::VertexBufferArray targetArray(std::vector<intrusive_ptr<qv::VertexBufferImpl>> items) {
  qv::VertexBufferArray array;
  if (!items.empty()) array.allocate(int32_t(items.size()));
  for (size_t i = 0; i < items.size(); ++i) array[int32_t(i)] = items[i];
  return array;
}

// A morphing mesh over one triangle list with the given base and targets.
intrusive_ptr<qv::MorphingMeshImpl> morphing(const intrusive_ptr<qv::VertexBufferImpl>& base,
                                             std::vector<intrusive_ptr<qv::VertexBufferImpl>> targets,
                                             int32_t vertices) {
  std::vector<int32_t> indices;
  // Cuts the vertices into separate triangles in order: 6 vertices give 0 1 2 and 3 4 5. With 7,
  // the last vertex stays out of the index list but is still part of the vertex buffers.
  for (int32_t i = 0; i + 2 < vertices; i += 3) indices.insert(indices.end(), {i, i + 1, i + 2});
  // Below three vertices the loop adds nothing. A degenerate triangle on vertex 0 keeps the
  // submesh from being empty.
  if (indices.empty()) indices = {0, 0, 0};
  auto app = makeObject<qv::ExteriorImpl>();
  // There is exactly one submesh, so one appearance satisfies the length check. The array is a
  // local whose address is handed over just for the constructor call.
  auto apps = exteriorArray({app});
  return makeObject<qv::MorphingMeshImpl>(base, targetArray(std::move(targets)), indexArray({triangles(indices)}),
                                          &apps);
}

// Reads what would be drawn. For a mesh with targets that is the morph buffer and not the base, so
// the result is meaningful only after morph() has run. The w component is dropped.
std::vector<float> morphedPositions(qv::MeshImpl& mesh) {
  qv::VertexBufferImpl* vb = mesh.getDrawnVertexBuffer();
  std::vector<float> out;
  for (int32_t v = 0; v < vb->getVertexCount(); ++v) {
    float x, y, z, w;
    vb->getVertex(v, x, y, z, w);
    out.insert(out.end(), {x, y, z});
  }
  return out;
}

// ---- construction and setters ------------------------------------------------------------

TEST(MeshConstruction, RefusesMissingPartsWithTheirTexts) {
  auto vb = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  auto ib = triangles({0, 1, 2});
  EXPECT_QV_THROW(makeObject<qv::MeshImpl>(0u, 0u), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "m_numSubmeshes < 1");
  EXPECT_QV_THROW(makeObject<qv::MeshImpl>(nullptr, indexArray({ib}), nullptr), KW_OZM_EXCEPTION_NULL_POINTER,
                  "!vertices");
  EXPECT_QV_THROW(makeObject<qv::MeshImpl>(vb, indexArray({}), nullptr), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "m_numSubmeshes < 1");
  // One appearance against two submeshes. A null appearance list is a different matter: the
  // condition starts with the pointer itself, so null passes, and the next check relies on that to
  // get as far as the null submesh.
  auto oneApp = exteriorArray({makeObject<qv::ExteriorImpl>()});
  EXPECT_QV_THROW(makeObject<qv::MeshImpl>(vb, indexArray({ib, ib}), &oneApp), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "appearances && (kw_ozm_uint(appearances->length()) < m_numSubmeshes)");
  EXPECT_QV_THROW(makeObject<qv::MeshImpl>(vb, indexArray({ib, nullptr}), nullptr), KW_OZM_EXCEPTION_NULL_POINTER,
                  "!submeshes[i]");

  EXPECT_QV_THROW(makeObject<qv::MorphingMeshImpl>(nullptr, targetArray({vb}), indexArray({ib}), nullptr),
                  KW_OZM_EXCEPTION_NULL_POINTER, "!base");
  EXPECT_QV_THROW(makeObject<qv::MorphingMeshImpl>(vb, targetArray({}), indexArray({ib}), nullptr),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "0 == m_numMorphTargets");
  EXPECT_QV_THROW(makeObject<qv::MorphingMeshImpl>(vb, targetArray({vb}), indexArray({nullptr}), nullptr),
                  KW_OZM_EXCEPTION_NULL_POINTER, "!submesh");
  EXPECT_QV_THROW(makeObject<qv::MorphingMeshImpl>(vb, targetArray({vb, nullptr}), indexArray({ib}), nullptr),
                  KW_OZM_EXCEPTION_NULL_POINTER, "!target");
}

TEST(MeshConstruction, SlotsCountsAndDrawSetters) {
  // This constructor takes only counts, two submeshes and three targets, and leaves the slots to
  // be filled by setters. With all weights 0 the base weight is 1 - 0 = 1.
  auto mesh = makeObject<qv::MeshImpl>(2u, 3u);
  EXPECT_EQ(mesh->getO3DType(), qv::O3D_Mesh);
  EXPECT_EQ(mesh->getSubmeshCount(), 2);
  EXPECT_EQ(mesh->getMorphTargetCount(), 3);
  ASSERT_EQ(mesh->getWeights().length(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(mesh->getWeights()[i], 0.0f);
  EXPECT_EQ(mesh->getBaseWeight(), 1.0f);
  ASSERT_TRUE(mesh->getMorphVertexBuffer());
  EXPECT_EQ(mesh->getDrawnVertexBuffer(), mesh->getMorphVertexBuffer().get());
  EXPECT_EQ(mesh->getMorphVertexBuffer()->getO3DType(), qv::O3D_VertexBuffer);

  // With two submeshes the valid indices are 0 and 1, so 2 is the first one refused.
  EXPECT_QV_THROW(mesh->getExterior(2), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "index >= m_numSubmeshes");
  // The index is unsigned: -1 wraps to 4294967295, and the single upper comparison refuses it
  // without a separate test for negatives.
  EXPECT_QV_THROW(mesh->setIndexBuffer(uint32_t(-1), nullptr), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
                  "index >= m_numSubmeshes");
  EXPECT_QV_THROW(mesh->setMorphTarget(3, nullptr), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "index >= m_numMorphTargets");

  // What is drawn moves the scene version; weights and subsets do not.
  int32_t version = qvtest::sceneVersion();
  mesh->setExterior(1, makeObject<qv::ExteriorImpl>());
  EXPECT_EQ(qvtest::sceneVersion(), version + 1);
  mesh->setIndexBuffer(0, triangles({0, 1, 2}));
  // Storing null counts as a change too. The three setters for appearance, index buffer and vertex
  // buffer each move the version by one, which gives version + 3.
  mesh->setVertexBuffer(nullptr);
  EXPECT_EQ(qvtest::sceneVersion(), version + 3);
  mesh->setWeights(floats({0.1f, 0.2f, 0.3f}));
  mesh->setMorphSubset(1, nullptr);
  EXPECT_EQ(qvtest::sceneVersion(), version + 3);

  // Without targets no morph buffer is created. morph() still answers 1, so its result tells
  // success and is not a number of targets.
  auto plain = makeObject<qv::MeshImpl>(1u, 0u);
  EXPECT_FALSE(plain->getMorphVertexBuffer());
  EXPECT_EQ(plain->morph(nullptr), 1);
}

// The render list calls prepareDraw only for meshes that say they have
// something to prepare: those with morph targets.
TEST(MeshConstruction, OnlyAMeshWithTargetsPreparesItsDraw) {
  // Both ways of building are covered, from parts and from counts. Only the number of targets
  // matters here, so the same buffer can serve as base and target, and the target slots of the
  // counted mesh may stay empty.
  auto vb = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  auto ib = triangles({0, 1, 2});
  EXPECT_FALSE(makeObject<qv::MeshImpl>(vb, indexArray({ib}), nullptr)->preparesDraw());
  EXPECT_FALSE(makeObject<qv::MeshImpl>(1u, 0u)->preparesDraw());
  EXPECT_TRUE(makeObject<qv::MeshImpl>(1u, 2u)->preparesDraw());
  EXPECT_TRUE(makeObject<qv::MorphingMeshImpl>(vb, targetArray({vb}), indexArray({ib}), nullptr)->preparesDraw());
}

TEST(MeshWeights, ExtraValuesIgnoredTooFewRefused) {
  auto mesh = makeObject<qv::MeshImpl>(1u, 2u);
  // Two targets, so the 9 is left out. The base weight is what remains of 1: 1 - (0.25 + 0.5) =
  // 0.25. Had the third value been summed it would be -8.75.
  mesh->setWeights(floats({0.25f, 0.5f, 9.0f}));
  EXPECT_EQ(mesh->getWeights()[0], 0.25f);
  EXPECT_EQ(mesh->getWeights()[1], 0.5f);
  EXPECT_FLOAT_EQ(mesh->getBaseWeight(), 0.25f);
  // The length is checked before any weight is written. If the 1 had reached slot 0 before the
  // refusal, the base weight would now be 1 - (1 + 0.5) = -0.5.
  EXPECT_QV_THROW(mesh->setWeights(floats({1.0f})), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "kw_ozm_uint(weights.length()) < m_numMorphTargets");
  EXPECT_FLOAT_EQ(mesh->getBaseWeight(), 0.25f);
}

TEST(MeshWeights, AnimatedWeightsWithFewerComponentsZeroTheRest) {
  auto mesh = makeObject<qv::MeshImpl>(1u, 3u);
  // Starting from 0.5 makes a stale weight visible. The track below supplies one component for
  // three targets; if the other two weights were left alone, the base weight would be 1 - 1.25 =
  // -0.25 and not 0.75.
  mesh->setWeights(floats({0.5f, 0.5f, 0.5f}));
  auto track =
      qvtest::makeTrack(qvtest::constantChain({0.25f}), qv::IAnimationTrack::MORPH_WEIGHTS, qvtest::makeAnimator());
  EXPECT_TRUE(mesh->isCompatible(track.get()));
  mesh->addAnimationTrack(track, 0);
  mesh->animate(0);
  EXPECT_EQ(mesh->getWeights()[0], 0.25f);
  EXPECT_EQ(mesh->getWeights()[1], 0.0f);
  EXPECT_EQ(mesh->getWeights()[2], 0.0f);
  EXPECT_FLOAT_EQ(mesh->getBaseWeight(), 0.75f);
}

// ---- morph subset -----------------------------------------------------------------------------

struct SubsetCase {
  const char* name;
  // Kept apart from the length of indices so that a case can claim more entries than it supplies.
  int32_t size;
  std::vector<int32_t> indices;
  kw_ozm_tagExceptionType type;
  // Null where the case expects a type of exception but names no message.
  const char* text;
};

class MeshMorphSubsetRefusals : public testing::TestWithParam<SubsetCase> {};

TEST_P(MeshMorphSubsetRefusals, LeaveTheStoredSubsetAsItWas) {
  const SubsetCase& c = GetParam();
  auto mesh = makeObject<qv::MeshImpl>(1u, 1u);
  // A valid subset goes in first, so a refused call that had already stored its size or some of
  // its indices would show up as something other than {4, 9}.
  const auto before = ints({4, 9});
  mesh->setMorphSubset(2, &before);
  const auto given = ints(c.indices);
  EXPECT_QV_THROW(mesh->setMorphSubset(c.size, &given), c.type, c.text);
  // Every index is checked before anything is stored.
  ASSERT_EQ(mesh->getMorphSubsetSize(), 2);
  ASSERT_EQ(mesh->getMorphSubset().length(), 2);
  EXPECT_EQ(mesh->getMorphSubset()[0], 4);
  EXPECT_EQ(mesh->getMorphSubset()[1], 9);
}

// Indices must rise strictly and stay within 0 to 65535. Two cases break both rules at once and
// fix which one is reported: 70000 is followed by 1, and -3 comes after 2, yet both expect the
// range exception and not the order one. SizeTooLarge likewise has a list far shorter than its
// size, so the size limit is tested before the list's length.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeshMorphSubsetRefusals,
    testing::Values(
        SubsetCase{"Repeated", 3, {1, 1, 2}, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
        SubsetCase{"Falling", 3, {5, 7, 6}, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
        SubsetCase{"FirstTooLarge", 2, {70000, 1}, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, nullptr},
        SubsetCase{"LaterNegative", 3, {1, 2, -3}, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, nullptr},
        SubsetCase{"SizeTooLarge",
                   65536,
                   {1},
                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                   "morphSubsetSize < 0 || morphSubsetSize > 65535"},
        SubsetCase{"SizeNegative", -1, {1}, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "morphSubsetSize < 0"},
        SubsetCase{
            "ShortList", 3, {1, 2}, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, "morphIndices->length() < morphSubsetSize"}),
    [](const testing::TestParamInfo<SubsetCase>& info) { return std::string(info.param.name); });

TEST(MeshMorphSubset, StoredExactlyAndClearedBySizeZero) {
  auto mesh = makeObject<qv::MeshImpl>(1u, 1u);
  // Only the first three entries are taken. 77 would break the rising order after 65535, so the
  // call succeeds only because entries past the given size are not looked at. 65535 is the largest
  // index allowed.
  const auto indices = ints({2, 5, 65535, 77});
  mesh->setMorphSubset(3, &indices);
  ASSERT_EQ(mesh->getMorphSubset().length(), 3);
  EXPECT_EQ(mesh->getMorphSubset()[2], 65535);
  // Size 0 clears the subset even though a filled list comes with it.
  mesh->setMorphSubset(0, &indices);
  EXPECT_EQ(mesh->getMorphSubsetSize(), 0);
  EXPECT_EQ(mesh->getMorphSubset().length(), 0);
}

// ---- morphing ------------------------------------------------------------------------------------

TEST(MeshMorph, OneTargetAtHalfWeightGivesTheMidpoints) {
  // Weight 0.5 leaves 0.5 for the base. Vertex 1 becomes 0.5 x (2, 0, 0) + 0.5 x (4, 0, 4) = (3,
  // 0, 2), and vertex 2 becomes (0, 4, 1). These numbers are exact in binary, so the comparison
  // needs no tolerance.
  auto base = positionsBuffer(3, {0, 0, 0, 2, 0, 0, 0, 2, 0});
  auto target = positionsBuffer(3, {0, 0, 4, 4, 0, 4, 0, 6, 2});
  auto mesh = morphing(base, {target}, 3);
  mesh->setWeights(floats({0.5f}));
  ASSERT_EQ(mesh->morph(nullptr), 1);
  const std::vector<float> expected = {0, 0, 2, 3, 0, 2, 0, 4, 1};
  EXPECT_EQ(morphedPositions(*mesh), expected);
  // The box has to be rebuilt from the morphed positions. The base lies wholly in z = 0, so a
  // minimum z of 1 can only come from the blended vertices.
  const float* lo = mesh->getDrawnVertexBuffer()->getBoundingBoxMin();
  const float* hi = mesh->getDrawnVertexBuffer()->getBoundingBoxMax();
  EXPECT_EQ(lo[0], 0.0f);
  EXPECT_EQ(hi[0], 3.0f);
  EXPECT_EQ(hi[1], 4.0f);
  EXPECT_EQ(lo[2], 1.0f);
  // Morphing again starts from the base: nothing accumulates.
  ASSERT_EQ(mesh->morph(nullptr), 1);
  EXPECT_EQ(morphedPositions(*mesh), expected);
  // The base is not touched.
  float x, y, z, w;
  base->getVertex(1, x, y, z, w);
  EXPECT_EQ(x, 2.0f);
}

TEST(MeshMorph, SubsetVerticesKeepTheBaseAndStayOutOfTheBox) {
  auto base = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  auto target = positionsBuffer(3, {10, 10, 10, 11, 10, 10, 10, 11, 10});
  auto mesh = morphing(base, {target}, 3);
  // Weight 1 leaves the base weight at 0, so a morphed vertex lands exactly on its target. A
  // vertex named by the subset skips the blend and keeps its base position.
  mesh->setWeights(floats({1.0f}));
  // Vertex 1 is matched by its last element index, 1 * 3 + 2.
  const auto subset = ints({5});
  mesh->setMorphSubset(1, &subset);
  ASSERT_EQ(mesh->morph(nullptr), 1);
  const std::vector<float> expected = {10, 10, 10, 1, 0, 0, 10, 11, 10};
  EXPECT_EQ(morphedPositions(*mesh), expected);
  // Vertex 1 stays at x = 1. If it were counted, the minimum would be 1; 10 shows that the box
  // covers just the vertices that moved.
  EXPECT_EQ(mesh->getDrawnVertexBuffer()->getBoundingBoxMin()[0], 10.0f);
}

TEST(MeshMorph, NormalsRenormalisedAndZeroStaysZero) {
  auto base = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  // Vertex 0 blends to (0.5, 0.5, 0), whose length is about 0.707, and dividing by it gives 0.707
  // for x and y. Vertex 1 blends (1, 0, 0) with its opposite and cancels to zero; the division
  // must be skipped there, or the normal would turn into NaN.
  base->setNormals(floatArray(3, 3, {1, 0, 0, 1, 0, 0, 0, 0, 1}));
  auto target = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  target->setNormals(floatArray(3, 3, {0, 1, 0, -1, 0, 0, 0, 0, -1}));
  auto mesh = morphing(base, {target}, 3);
  mesh->setWeights(floats({0.5f}));
  ASSERT_EQ(mesh->morph(nullptr), 1);
  qv::VertexBufferImpl* vb = mesh->getDrawnVertexBuffer();
  float x, y, z;
  vb->getNormalVertex(0, x, y, z);
  EXPECT_NEAR(x, 0.70710677f, 1e-6f);
  EXPECT_NEAR(y, 0.70710677f, 1e-6f);
  vb->getNormalVertex(1, x, y, z);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 0.0f);
}

TEST(MeshMorph, ColourBytesClampWhenWeightsExceedOne) {
  auto base = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  base->setColors(byteArray(3, 4, {100, 200, 0, 255, 0, 0, 0, 255, 50, 50, 50, 255}));
  auto target = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  target->setColors(byteArray(3, 4, {255, 255, 255, 255, 0, 0, 0, 0, 60, 60, 60, 255}));
  auto mesh = morphing(base, {target}, 3);
  mesh->setWeights(floats({1.5f}));  // base weight -0.5
  ASSERT_EQ(mesh->morph(nullptr), 1);
  // Four bytes per vertex, so index 7 is the alpha of vertex 1 and index 8 the red of vertex 2.
  // The weights themselves are not limited, only the resulting bytes: the first sum is 332.5,
  // which would wrap to 76 if it were merely cut to eight bits.
  const uint8_t* colours = mesh->getDrawnVertexBuffer()->colorsArray(1.0f);
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours[0], 255);  // 1.5 x 255 - 0.5 x 100
  EXPECT_EQ(colours[2], 255);  // 1.5 x 255 - 0
  EXPECT_EQ(colours[7], 0);    // 1.5 x 0 - 0.5 x 255
  EXPECT_EQ(colours[8], 65);   // 1.5 x 60 - 0.5 x 50
}

TEST(MeshMorph, DefaultColoursBlendWhenTargetsHaveNoColours) {
  auto base = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  // Colours are packed as 0xAARRGGBB, so this is opaque red and the target's is opaque blue. With
  // no colour arrays on either side, the default colours are blended in their place.
  base->setDefaultColor(int32_t(0xFFFF0000u));
  auto target = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  target->setDefaultColor(int32_t(0xFF0000FFu));
  auto mesh = morphing(base, {target}, 3);
  mesh->setWeights(floats({0.5f}));
  ASSERT_EQ(mesh->morph(nullptr), 1);
  const float* colour = mesh->getDrawnVertexBuffer()->getDefaultColor();
  // The blend is rounded to whole bytes: 0.5 x 255 = 127.5 becomes 128, so the result is 128/255
  // and not exactly 0.5. Alpha is 255 on both sides and stays 1.
  EXPECT_FLOAT_EQ(colour[0], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(colour[1], 0.0f);
  EXPECT_FLOAT_EQ(colour[2], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(colour[3], 1.0f);
}

TEST(MeshMorph, InconsistentTargetsAreIllegalState) {
  auto base = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  base->setNormals(floatArray(3, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1}));
  auto first = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  first->setNormals(floatArray(3, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1}));
  // A second target whose normals have another vertex count than the
  // first's.
  auto second = makeObject<qv::VertexBufferImpl>();
  second->setNormals(floatArray(4, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  second->setPositions(floatArray(4, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}), 1.0f, nullptr);
  // Building the mesh from mismatched targets succeeds. Their layouts are compared when morph()
  // runs, so the exception is expected from that call.
  auto mesh = morphing(base, {first, second}, 3);
  EXPECT_QV_THROW(mesh->morph(nullptr), KW_OZM_EXCEPTION_ILLEGAL_STATE, nullptr);

  // A target attribute the base lacks.
  auto plainBase = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  // The first target is consistent in itself but has normals, for which this base offers nothing
  // to blend with.
  auto withNormals = morphing(plainBase, {first}, 3);
  EXPECT_QV_THROW(withNormals->morph(nullptr), KW_OZM_EXCEPTION_ILLEGAL_STATE, nullptr);

  // Built from counts, so every slot is empty. The vertex buffer is checked before the targets:
  // once it is set, the same call fails on the missing first target instead.
  auto empty = makeObject<qv::MeshImpl>(1u, 1u);
  EXPECT_QV_THROW(empty->morph(nullptr), KW_OZM_EXCEPTION_ILLEGAL_STATE, "!pVB");
  empty->setVertexBuffer(plainBase);
  EXPECT_QV_THROW(empty->morph(nullptr), KW_OZM_EXCEPTION_ILLEGAL_STATE, "!pFirstTarget");
}

TEST(MeshMorph, MorphBufferOutlivingItsMeshMorphsNothing) {
  auto base = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  auto mesh = morphing(base, {positionsBuffer(3, {1, 1, 1, 1, 1, 1, 1, 1, 1})}, 3);
  // This second reference keeps the morph buffer alive after the mesh is released below. The
  // buffer must then notice that its mesh is gone and answer 0, where a successful morph answers
  // 1, without reaching for the mesh's targets.
  intrusive_ptr<qv::MorphVertexBufferImpl> kept = mesh->getMorphVertexBuffer();
  mesh.reset();
  const float weight = 1.0f;
  EXPECT_EQ(kept->morph(&weight, 0.0f), 0);
}

// ---- picking -------------------------------------------------------------------------------------

// Two triangles facing +z (counter-clockwise seen from +z): one at z = 0
// and one nearer the viewer at z = 1.
intrusive_ptr<qv::MeshImpl> twoLayers(const intrusive_ptr<qv::ExteriorImpl>& app) {
  // Both triangles contain x = 0, y = 0, so a ray along the z axis crosses the two of them. They
  // share one vertex buffer, and the index lists pick vertices 0 to 2 and 3 to 5.
  auto vb = positionsBuffer(6, {-1, -1, 0, 1, -1, 0, 0, 1, 0, -1, -1, 1, 1, -1, 1, 0, 1, 1});
  vb->setNormals(floatArray(6, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  // The same appearance serves both submeshes, so a change of its polygon mode applies to both
  // layers.
  auto apps = exteriorArray({app, app});
  return makeObject<qv::MeshImpl>(vb, indexArray({triangles({0, 1, 2}), triangles({3, 4, 5})}), &apps);
}

// Casts a ray from (0, 0, oz) along dz through a temporary group, with -1 setting every scope bit.
// The intrusive_ptr made from the reference adds a count and does not take the mesh over, so the
// mesh must already be held by an intrusive_ptr.
bool pickAlong(qv::MeshImpl& mesh, float oz, float dz, const intrusive_ptr<qv::RayIntersectionImpl>& record) {
  auto group = makeObject<qv::SetImpl>();
  group->addChild(intrusive_ptr<qv::SceneNodeImpl>(&mesh));
  const bool hit = group->pick(-1, 0.0f, 0.0f, oz, 0.0f, 0.0f, dz, record);
  // Detaches the mesh before the group goes away, so that the next call can add the same mesh to a
  // new group.
  group->removeChild(&mesh);
  return hit;
}

TEST(MeshPick, NearestTriangleWhicheverSubmeshComesFirst) {
  auto mesh = twoLayers(makeObject<qv::ExteriorImpl>());
  auto record = makeObject<qv::RayIntersectionImpl>();
  // From z = 5 looking down, the layer at z = 1 is 4 away and the one at z = 0 is 5 away. The
  // nearer one is in submesh 1, so a later hit has to replace an earlier, farther one.
  ASSERT_TRUE(pickAlong(*mesh, 5.0f, -1.0f, record));
  EXPECT_EQ(record->getIntersected(), mesh.get());
  EXPECT_EQ(record->getSubmeshIndex(), 1);
  EXPECT_FLOAT_EQ(record->getDistance(), 4.0f);
  EXPECT_FLOAT_EQ(record->getNormal()[2], 1.0f);

  // The same triangles with the submeshes swapped.
  auto vb = mesh->getVertexBuffer();
  auto app = makeObject<qv::ExteriorImpl>();
  auto apps = exteriorArray({app, app});
  // Now the nearer layer is in submesh 0, and the farther hit that follows must not overwrite the
  // record.
  auto swapped = makeObject<qv::MeshImpl>(vb, indexArray({triangles({3, 4, 5}), triangles({0, 1, 2})}), &apps);
  ASSERT_TRUE(pickAlong(*swapped, 5.0f, -1.0f, record));
  EXPECT_EQ(record->getSubmeshIndex(), 0);
  EXPECT_FLOAT_EQ(record->getDistance(), 4.0f);
}

TEST(MeshPick, CullBackHitsOnlyFrontFacesCullNoneBoth) {
  auto app = makeObject<qv::ExteriorImpl>();
  auto mesh = twoLayers(app);
  auto record = makeObject<qv::RayIntersectionImpl>();
  // From behind (below z = 0, looking up +z) both triangles show their
  // backs: culled by default.
  EXPECT_FALSE(pickAlong(*mesh, -5.0f, 1.0f, record));
  auto culling = makeObject<qv::PolygonSettingsImpl>();
  culling->setCulling(qv::PolygonSettingsImpl::CULL_NONE);
  // The appearance refers to this settings object, so the later changes to culling and winding
  // take effect without setting it again.
  app->setPolygonMode(culling);
  ASSERT_TRUE(pickAlong(*mesh, -5.0f, 1.0f, record));
  EXPECT_FLOAT_EQ(record->getDistance(), 5.0f);
  // The reverse of the default: the ray from above meets fronts and misses, while the one from
  // below meets backs and hits.
  culling->setCulling(qv::PolygonSettingsImpl::CULL_FRONT);
  EXPECT_FALSE(pickAlong(*mesh, 5.0f, -1.0f, record));
  ASSERT_TRUE(pickAlong(*mesh, -5.0f, 1.0f, record));
  // Clockwise winding turns the front to the other side.
  culling->setCulling(qv::PolygonSettingsImpl::CULL_BACK);
  culling->setWinding(qv::PolygonSettingsImpl::WINDING_CW);
  EXPECT_TRUE(pickAlong(*mesh, -5.0f, 1.0f, record));
  EXPECT_FALSE(pickAlong(*mesh, 5.0f, -1.0f, record));
}

TEST(MeshPick, GrazingRayMissesAndRecordlessTestIgnoresDistance) {
  auto mesh = twoLayers(makeObject<qv::ExteriorImpl>());
  auto record = makeObject<qv::RayIntersectionImpl>();
  auto group = makeObject<qv::SetImpl>();
  group->addChild(mesh);
  // Along the triangle's plane.
  EXPECT_FALSE(group->pick(-1, -5.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, record));
  // Both triangles lie behind the origin: no hit with a record...
  EXPECT_FALSE(group->pick(-1, 0.0f, 0.0f, -5.0f, 0.0f, 0.0f, -1.0f, record));
  // ...but the record-less test answers at the first triangle crossed by
  // the line, wherever it lies.
  float distance = FLT_MAX;
  // Both points lie on the z axis below the two layers and lead away from them, yet the line
  // through them crosses both triangles. The distance keeps its initial FLT_MAX because a test
  // without a record reports only whether something was crossed.
  const float ray[8] = {0, 0, -5, 0, 0, -6, 0, 0};
  EXPECT_TRUE(mesh->rayIntersect(distance, ray, nullptr, &qv::MatrixBase::ms_identity, 0, 0, nullptr));
  EXPECT_EQ(distance, FLT_MAX);
}

TEST(MeshPick, MorphedVerticesArePicked) {
  auto base = positionsBuffer(3, {-1, -1, 0, 1, -1, 0, 0, 1, 0});
  auto target = positionsBuffer(3, {-1, -1, 4, 1, -1, 4, 0, 1, 4});
  auto mesh = morphing(base, {target}, 3);
  // Half weight puts the triangle at z = 2, which is 3 away from z = 5; the base alone would give
  // 5 and the full target 1. morph() is not called here, so picking has to bring the morphed
  // vertices up to date itself.
  mesh->setWeights(floats({0.5f}));
  auto record = makeObject<qv::RayIntersectionImpl>();
  ASSERT_TRUE(pickAlong(*mesh, 5.0f, -1.0f, record));
  EXPECT_FLOAT_EQ(record->getDistance(), 3.0f);
}

TEST(MeshPick, IndexPastTheVerticesIsIllegalState) {
  auto vb = positionsBuffer(3, {-1, -1, 0, 1, -1, 0, 0, 1, 0});
  auto apps = exteriorArray({makeObject<qv::ExteriorImpl>()});
  // Three vertices allow indices 0 to 2, so 3 is the first past the end. The mesh is built without
  // complaint, and the index is checked when the ray test reads the triangle.
  auto mesh = makeObject<qv::MeshImpl>(vb, indexArray({triangles({0, 1, 3})}), &apps);
  auto record = makeObject<qv::RayIntersectionImpl>();
  EXPECT_QV_THROW(pickAlong(*mesh, 5.0f, -1.0f, record), KW_OZM_EXCEPTION_ILLEGAL_STATE,
                  "ai[0] >= j || ai[1] >= j || ai[2] >= j");
}

// ---- traversals and duplicate ----------------------------------------------------------------------

TEST(MeshGraph, ReferencesFindAndDuplicateShareTheParts) {
  auto base = positionsBuffer(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  auto target = positionsBuffer(3, {1, 1, 1, 1, 1, 1, 1, 1, 1});
  auto mesh = morphing(base, {target}, 3);
  // IDs on a target and on an appearance show that find goes down into both kinds of part.
  target->setUserID(77);
  mesh->getExterior(0)->setUserID(78);
  EXPECT_EQ(mesh->find(77).get(), target.get());
  EXPECT_EQ(mesh->find(78).get(), mesh->getExterior(0).get());
  qv::QVBaseArray found(nullptr, 0, true);
  EXPECT_EQ(mesh->getReferences(nullptr), 4);  // vertex buffer, index buffer, appearance, target
  // Base and target make two. The morph buffer also reports O3D_VertexBuffer as its type but is
  // not found, just as it is not among the four references: it is the mesh's own working storage,
  // not part of the graph.
  const int32_t added = mesh->findAll(qv::O3D_VertexBuffer, found);
  EXPECT_EQ(added, 2);

  mesh->setWeights(floats({0.5f}));
  const auto subset = ints({2});
  mesh->setMorphSubset(1, &subset);
  // The static cast is unchecked, so the type test below is what confirms that duplicate() built a
  // morphing mesh and not a plain one.
  auto copy = boost::static_pointer_cast<qv::MorphingMeshImpl>(mesh->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getO3DType(), qv::O3D_MorphingMesh);
  EXPECT_EQ(copy->getVertexBuffer(), base);
  EXPECT_EQ(copy->getMorphTarget(0), target);
  EXPECT_EQ(copy->getExterior(0), mesh->getExterior(0));
  EXPECT_EQ(copy->getWeights()[0], 0.5f);
  EXPECT_EQ(copy->getMorphSubset()[0], 2);
  // Base, targets and appearance are shared, but the copy needs a morph buffer of its own. With a
  // shared one, morphing either mesh would overwrite the vertices drawn for the other.
  EXPECT_NE(copy->getMorphVertexBuffer(), mesh->getMorphVertexBuffer());
}

}  // namespace
