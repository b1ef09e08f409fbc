/*
 * Exercises the ray-intersection record through its getters: first its defaults, then what fill()
 * stores. Where earlier state matters, a test calls fill() twice on one record, so that leftovers
 * of the first call would show. The nodes are real reference-counted objects, since the record
 * shares ownership of the node it is given.
 */
#include "qv_RayIntersection.h"

#include <gtest/gtest.h>

#include "qv_SceneTestSupport.h"

namespace {

using qv::RayIntersectionImpl;
using qvtest::make;

TEST(Defaults, NewRecordPointsAlongPlusZAndHoldsNoNode) {
  auto record = make<RayIntersectionImpl>();
  EXPECT_FLOAT_EQ(record->getRayDirection()[2], 1);
  EXPECT_FLOAT_EQ(record->getNormal()[2], 1);
  EXPECT_EQ(record->getIntersected(), nullptr);
  EXPECT_FLOAT_EQ(record->getDistance(), 0);
}

TEST(Fill, StoresTheSecondDistanceTheNodeAndANormalisedNormal) {
  auto record = make<RayIntersectionImpl>();
  auto node = make<qv::SceneNodeImpl>();
  float s[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float t[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  float normal[3] = {0, 3, 4};
  // The first argument, 9, differs from 0.5 so that the distance check tells them apart. The
  // normal has length 5, hence 3/5 = 0.6 and 4/5 = 0.8.
  record->fill(9, s, t, 2, node.get(), 0.5f, normal);
  EXPECT_FLOAT_EQ(record->getDistance(), 0.5f);
  EXPECT_EQ(record->getSubmeshIndex(), 2);
  EXPECT_EQ(record->getIntersected(), node.get());
  // Swapped arrays would give 1 here, not 8.
  EXPECT_FLOAT_EQ(record->getTextureS(7), 8);
  EXPECT_FLOAT_EQ(record->getTextureT(0), 8);
  EXPECT_FLOAT_EQ(record->getNormal()[1], 0.6f);
  EXPECT_FLOAT_EQ(record->getNormal()[2], 0.8f);
}

TEST(Fill, OneCoordinateArrayAloneGivesZerosAndNoNormalGivesPlusZ) {
  auto record = make<RayIntersectionImpl>();
  float s[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float normal[3] = {1, 0, 0};
  // Leaves non-zero coordinates and an X normal, so the values checked below cannot be mere
  // defaults.
  record->fill(1, s, s, 0, nullptr, 1, normal);
  record->fill(1, s, nullptr, 0, nullptr, 1, nullptr);
  for (int unit = 0; unit < 8; ++unit) {
    EXPECT_FLOAT_EQ(record->getTextureS(unit), 0);
    EXPECT_FLOAT_EQ(record->getTextureT(unit), 0);
  }
  EXPECT_FLOAT_EQ(record->getNormal()[0], 0);
  EXPECT_FLOAT_EQ(record->getNormal()[2], 1);
}

TEST(Fill, ZeroLengthNormalDoesNotDivideByZero) {
  auto record = make<RayIntersectionImpl>();
  float normal[3] = {0, 0, 0};
  record->fill(1, nullptr, nullptr, 0, nullptr, 1, normal);
  EXPECT_FLOAT_EQ(record->getNormal()[2], 1);
}

TEST(Fill, ReplacingTheNodeReleasesThePreviousOne) {
  auto record = make<RayIntersectionImpl>();
  auto first = make<qv::SceneNodeImpl>();
  auto second = make<qv::SceneNodeImpl>();
  // Measured, not assumed: the local pointer already holds a reference.
  int32_t base = first->getRefCount();
  record->fill(1, nullptr, nullptr, 0, first.get(), 1, nullptr);
  EXPECT_EQ(first->getRefCount(), base + 1);
  record->fill(1, nullptr, nullptr, 0, second.get(), 1, nullptr);
  EXPECT_EQ(first->getRefCount(), base);
}

}  // namespace
