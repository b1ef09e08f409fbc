// The ribbon's vertices, its growing triangle list, the segment limit, the
// full trail at high frame rates and the fade uniforms.
#include "ps_MotionTrail.h"

#include <gtest/gtest.h>

#include <vector>

#include "qv_Bitmap.h"

namespace {

// A 2x1 RGBA profile: red on one edge, blue on the other.
boost::intrusive_ptr<qv::ImageBaseImpl> makeProfile() {
  const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  return qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), 2, 1, texels, 8);
}

float uniformFloat(const MotionTrail& trail, int32_t id) { return trail.m_uniforms->getUniformData(id).m_floats[0]; }

std::vector<float> vertexValues(const boost::intrusive_ptr<qv::VertexArrayImpl>& array, int32_t first, int32_t count,
                                int32_t components) {
  m3g_MemBuffer<float> values(count * components);
  array->get(first, count, values);
  return std::vector<float>(values.data(), values.data() + count * components);
}

std::vector<int32_t> indices(const MotionTrail& trail) {
  m3g_MemBuffer<int32_t> list(trail.m_indexBuffer->getIndexCount());
  trail.m_indexBuffer->getIndices(list);
  return std::vector<int32_t>(list.data(), list.data() + list.length());
}

void addPoints(MotionTrail& trail, int32_t count) {
  const float across[3] = {0.0f, 0.0f, 1.0f};
  for (int32_t i = 0; i < count; ++i) {
    trail.updateVertices(float(i), 0.0f, 0.0f, 2.0f, across);
    trail.updateIndexes();
  }
}

TEST(MotionTrail, StartsEmptyWithDegenerateTrianglesAndFullFade) {
  MotionTrail trail(makeProfile());
  EXPECT_EQ(trail.m_vertexCount, 0);
  EXPECT_EQ(trail.m_indexBuffer->getPrimitiveCount(), 341);
  for (int32_t index : indices(trail)) ASSERT_EQ(index, 0);
  EXPECT_EQ(uniformFloat(trail, trail.m_visibleSegmentCntUniform), -1.0f);
  EXPECT_EQ(uniformFloat(trail, trail.m_transparencyUniform), 1.0f);
  EXPECT_EQ(trail.m_uniforms->getUniformID("uTexture"), trail.m_textureUniform);
  EXPECT_TRUE(trail.m_uniforms->getTexture(trail.m_textureUniform, 0) != nullptr);
}

TEST(MotionTrail, PointGivesTwoVerticesAcrossTheDirection) {
  MotionTrail trail(makeProfile());
  const float across[3] = {1.0f, 0.0f, 0.0f};
  trail.updateVertices(0.0f, 0.0f, 0.0f, 30.0f, across);
  trail.updateIndexes();
  trail.updateVertices(10.0f, 2.0f, -5.0f, 30.0f, across);
  EXPECT_EQ(trail.m_vertexCount, 4);
  EXPECT_EQ(vertexValues(trail.m_positions, 2, 2, 3), (std::vector<float>{25, 2, -5, -5, 2, -5}));
  EXPECT_EQ(vertexValues(trail.m_texCoords, 2, 2, 2), (std::vector<float>{0, 1, 1, 1}));
  EXPECT_EQ(uniformFloat(trail, trail.m_verticesCntUniform), 2.0f);
}

TEST(MotionTrail, FirstPointAddsNoTriangleSecondAddsTwo) {
  MotionTrail trail(makeProfile());
  addPoints(trail, 1);
  EXPECT_EQ(trail.m_indexBuffer->getPrimitiveCount(), 341);
  addPoints(trail, 1);
  EXPECT_EQ(trail.m_indexBuffer->getPrimitiveCount(), 2);
  EXPECT_EQ(indices(trail), (std::vector<int32_t>{1, 0, 2, 1, 2, 3}));
}

struct SegmentCase {
  int32_t points;
  int32_t triangles;
};

class MotionTrailSegments : public ::testing::TestWithParam<SegmentCase> {};

// The geometry grows to 171 segments (the 172nd point) and stops there,
// while the point count in "uVerticesCnt" goes on.
TEST_P(MotionTrailSegments, GrowUpToTheLimit) {
  MotionTrail trail(makeProfile());
  addPoints(trail, GetParam().points);
  EXPECT_EQ(trail.m_indexBuffer->getPrimitiveCount(), GetParam().triangles);
  EXPECT_EQ(uniformFloat(trail, trail.m_verticesCntUniform), float(GetParam().points));
}

INSTANTIATE_TEST_SUITE_P(Table, MotionTrailSegments,
                         ::testing::Values(SegmentCase{3, 4}, SegmentCase{171, 340}, SegmentCase{172, 342},
                                           SegmentCase{173, 342}, SegmentCase{400, 342}));

TEST(MotionTrail, LastSegmentJoinsPoints170And171) {
  MotionTrail trail(makeProfile());
  addPoints(trail, 172);
  std::vector<int32_t> list = indices(trail);
  ASSERT_EQ(list.size(), 1026u);
  EXPECT_EQ(std::vector<int32_t>(list.end() - 6, list.end()), (std::vector<int32_t>{341, 340, 342, 341, 342, 343}));
}

// 600 points at 200 frames a second (three seconds of flight): the arrays
// keep the first 512 and the count keeps following the newest point, so
// the fade is measured from it.
TEST(MotionTrail, FullTrailKeepsItsPointsAndCountsTheNewest) {
  MotionTrail trail(makeProfile());
  const float across[3] = {0.0f, 1.0f, 0.0f};
  for (int32_t i = 0; i < 600; ++i) {
    ASSERT_NO_THROW(trail.updateVertices(float(i) / 200.0f, 0.0f, 0.0f, 1.0f, across)) << i;
    ASSERT_NO_THROW(trail.updateIndexes()) << i;
  }
  EXPECT_EQ(trail.m_vertexCount, 1024);
  EXPECT_EQ(trail.addedPoints(), 600);
  EXPECT_EQ(uniformFloat(trail, trail.m_verticesCntUniform), 600.0f);
  // Point 511 is the last one stored; nothing was written over it.
  EXPECT_EQ(vertexValues(trail.m_positions, 1022, 2, 3),
            (std::vector<float>{511.0f / 200.0f, 0.5f, 0.0f, 511.0f / 200.0f, -0.5f, 0.0f}));
  EXPECT_EQ(vertexValues(trail.m_texCoords, 1022, 2, 2), (std::vector<float>{0, 511, 1, 511}));
}

// The owner's reset for a new ball starts the count again.
TEST(MotionTrail, OwnerResetStartsAnEmptyTrail) {
  MotionTrail trail(makeProfile());
  addPoints(trail, 520);
  trail.m_vertexCount = 0;
  for (int32_t& index : trail.m_indices) index = 0;
  trail.m_indexBuffer->reset(8, 341, m3g_MemBuffer<int32_t>(trail.m_indices, MotionTrail::kIndexCapacity, false));
  addPoints(trail, 1);
  EXPECT_EQ(trail.m_vertexCount, 2);
  EXPECT_EQ(uniformFloat(trail, trail.m_verticesCntUniform), 1.0f);
  EXPECT_EQ(trail.m_indexBuffer->getPrimitiveCount(), 341);
  addPoints(trail, 1);
  EXPECT_EQ(trail.m_indexBuffer->getPrimitiveCount(), 2);
}

}  // namespace
