#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "GridWorldTest.h"
#include "ap_GameGrid.h"
#include "ap_GameObject.h"
#include "ap_GameShot.h"

namespace {

using gridworld::Placed;

class GridTest : public gridworld::WorldTest {
 protected:
  ap_GameGridData* data() { return world->grid->getData(); }
  // How often the object is in that layer of the cell.
  int32_t count(int32_t x, int32_t y, int32_t layer, ap_GameObject* o) {
    com_Vector<ap_GameObject*>& v = data()->cell(x, y, layer);
    int32_t n = 0;
    for (int32_t i = 0; i < v.size(); ++i) n += v[i] == o ? 1 : 0;
    return n;
  }
  int32_t cellsHolding(int32_t layer, ap_GameObject* o) {
    int32_t n = 0;
    for (int32_t x = 0; x < 32; ++x)
      for (int32_t y = 0; y < 32; ++y) n += count(x, y, layer, o);
    return n;
  }
  // The object a segment from p0 to p1 hits at time t, or null.
  ap_GameObject* segmentHit(int32_t t, std::vector<float> p0, std::vector<float> p1, bool staticOnly = false,
                            ap_GridHit* hit = nullptr) {
    ap_GridTraceStep step;
    step.time = t;
    std::copy(p0.begin(), p0.end(), step.p0);
    std::copy(p1.begin(), p1.end(), step.p1);
    step.staticOnly = staticOnly;
    ap_GridHit local;
    com_Ref<ap_GameObject> out;
    world->grid->segmentHit(out.slot(), step, hit != nullptr ? hit : &local);
    return out.get();
  }
  ap_GameObject* nearest(int32_t t, std::vector<float> a, std::vector<float> b, ap_AimBest* best) {
    ap_GridSegment s;
    s.time = t;
    s.is2D = false;
    s.setStart(a.data());
    s.setEnd(b.data());
    com_Ref<ap_GameObject> out;
    world->grid->nearestAim(out.slot(), &s, best);
    return out.get();
  }
  bool scratchEmpty() {
    for (int32_t x = 0; x < 32; ++x)
      for (int32_t y = 0; y < 32; ++y)
        if (data()->cell(x, y, ap_GameGridData::Objects).size() != 0) return false;
    return true;
  }
};

TEST_F(GridTest, CoordinatesFallIntoTheirCellsClampedAtTheBorders) {
  ASSERT_TRUE(make({{"mover", {0, 10, 0}, {0, 10, 0}, 0}}));
  struct Case {
    float v;
    int32_t x, y;
  } const cases[] = {{-23.0f, 0, 0},  {-21.6f, 0, 0},  {-21.59f, 1, 0}, {-3.0f, 14, 0},  {-1.6f, 15, 0},
                     {-1.59f, 15, 1}, {22.0f, 31, 17}, {22.5f, 31, 18}, {42.0f, 31, 31}, {99.0f, 31, 31},
                     {-99.0f, 0, 0},  {-23.5f, 0, 0},  {0.0f, 16, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(data()->indexX(c.v), c.x) << c.v;
    EXPECT_EQ(data()->indexY(c.v), c.y) << c.v;
  }
  const ap_RectF r = data()->cellToRect(1, 2);
  EXPECT_FLOAT_EQ(r.left, -23.0f + 1.40625f);
  EXPECT_FLOAT_EQ(r.top, -3.0f + 2 * 1.40625f);
  EXPECT_FLOAT_EQ(r.width, 1.40625f);
}

TEST_F(GridTest, ASegmentCoversTheCellsOfItsCapsule) {
  ASSERT_TRUE(make({{"mover", {0, 10, 0}, {0, 10, 0}, 0}}));
  struct Case {
    const char* name;
    float a[2], b[2], r;
    ap_Rect cells;
  } const cases[] = {
      {"along y", {0, 0}, {0, 10}, 0, {16, 2, 1, 8}},
      {"with a radius", {0, 0}, {0, 10}, 1, {15, 1, 3, 9}},
      {"vertical covers nothing", {3, 3}, {3, 3}, 5, {0, 0, 0, 0}},
      {"outside covers nothing", {-60, 0}, {-50, 0}, 1, {0, 0, 0, 0}},
      {"beyond the far corner clamps", {20, 40}, {30, 50}, 0, {30, 30, 2, 2}},
  };
  for (const Case& c : cases) {
    ap_Rect out{9, 9, 9, 9};
    data()->coverSegment(c.a, c.b, c.r, &out);
    EXPECT_EQ(out.width, c.cells.width) << c.name;
    EXPECT_EQ(out.height, c.cells.height) << c.name;
    if (c.cells.width > 0) {
      EXPECT_EQ(out.x, c.cells.x) << c.name;
      EXPECT_EQ(out.y, c.cells.y) << c.name;
    }
  }
}

TEST_F(GridTest, AMoverIsEnteredOnceInEveryCellItsPathSweeps) {
  // From x -10 to 10 at y 20 in 1000 ms: the unit box sweeps columns of
  // x -10.5 to 10.5 in the row of y 19.5 to 20.5.
  ASSERT_TRUE(make({{"mover", {-10, 20, 0}, {10, 20, 0}, 1000}}));
  ap_GameObject* o = object(0);
  const int32_t x0 = data()->indexX(-10.5f), x1 = data()->indexX(10.5f);
  const int32_t y0 = data()->indexY(19.5f), y1 = data()->indexY(20.5f);
  for (int32_t x = 0; x < 32; ++x)
    for (int32_t y = 0; y < 32; ++y)
      EXPECT_EQ(count(x, y, ap_GameGridData::Animations, o), x >= x0 && x <= x1 && y >= y0 && y <= y1 ? 1 : 0)
          << x << "," << y;
  EXPECT_EQ(cellsHolding(ap_GameGridData::Statics, o), 0);
  EXPECT_TRUE(scratchEmpty());
  // Entering it again adds nothing where it already is; a second entry a
  // placement made is taken out one at a time.
  world->grid->addObject(o);
  EXPECT_EQ(count(x0, y0, ap_GameGridData::Animations, o), 1);
  o->setScheduleTime(0);
  data()->markObject(o, ap_GameGridData::Animations, false, ap_Rect{0, 0, 32, 32});
  EXPECT_EQ(count(x0, y0, ap_GameGridData::Animations, o), 2);
  world->grid->removeObject(o);
  EXPECT_EQ(count(x0, y0, ap_GameGridData::Animations, o), 1);
  EXPECT_EQ(count(x1, y0, ap_GameGridData::Animations, o), 0);
  world->grid->removeObject(o);
  EXPECT_EQ(cellsHolding(ap_GameGridData::Animations, o), 0);
}

TEST_F(GridTest, AStaticObjectGoesToTheStaticLayer) {
  ASSERT_TRUE(make({{"wall", {5, 30, 0}, {5, 30, 0}, 0}}));
  ap_GameObject* o = object(0);
  ASSERT_NE(o, nullptr);
  EXPECT_GT(cellsHolding(ap_GameGridData::Statics, o), 0);
  EXPECT_EQ(cellsHolding(ap_GameGridData::Animations, o), 0);
}

TEST_F(GridTest, ASegmentHitsAMoverWhereItIsAtTheQueryTime) {
  // At t ms the mover stands at x = -10 + t / 50 (20 units in 1000 ms).
  ASSERT_TRUE(make({{"mover", {-10, 20, 0}, {10, 20, 0}, 1000}}));
  ap_GameObject* o = object(0);
  ap_GridHit hit;
  // Across y through x 0 at height 1: the mover is there at 500 ms only.
  EXPECT_EQ(segmentHit(500, {0, 15, 1, 1}, {0, 25, 1, 1}, false, &hit), o);
  EXPECT_NEAR(hit.point[1], 20.0f, 0.01f);
  EXPECT_NEAR(hit.point[0], 0.0f, 0.01f);
  EXPECT_NE(hit.aim, nullptr);
  EXPECT_EQ(segmentHit(0, {0, 15, 1, 1}, {0, 25, 1, 1}), nullptr);
  EXPECT_EQ(segmentHit(250, {-5, 15, 1, 1}, {-5, 25, 1, 1}), o);
  EXPECT_EQ(segmentHit(250, {0, 15, 1, 1}, {0, 25, 1, 1}), nullptr);
  // A segment that stops short of it, and one straight down on it.
  EXPECT_EQ(segmentHit(500, {0, 15, 1, 1}, {0, 19, 1, 1}), nullptr);
  EXPECT_EQ(segmentHit(500, {0, 20, 5, 1}, {0, 20, -5, 1}), nullptr) << "a vertical segment covers no cell";
  EXPECT_TRUE(scratchEmpty());
}

struct CollisionCase {
  const char* type;
  bool bySegment;
  bool byNearest;
  bool byFindHit;
};

class GridCollisionTest : public GridTest, public ::testing::WithParamInterface<CollisionCase> {};

TEST_P(GridCollisionTest, EachCollisionKindIsFoundByItsQueries) {
  const CollisionCase& c = GetParam();
  ASSERT_TRUE(make({{c.type, {0, 20, 0}, {0, 20, 0}, 0}}));
  ap_GameObject* o = object(0);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(segmentHit(100, {0, 15, 1, 1}, {0, 25, 1, 1}) == o, c.bySegment);
  ap_AimBest best;
  // Passing 0.2 beside the aim's centre.
  EXPECT_EQ(nearest(100, {0.2f, 15, 1, 1}, {0.2f, 25, 1, 1}, &best) == o, c.byNearest);
  if (c.byNearest) {
    EXPECT_NEAR(best.score, 0.2f / 0.25f, 1e-3f) << "the distance over the squared radius";
  }
  const float from[3] = {0, 15, 1}, to[3] = {0, 25, 1};
  float point[3];
  EXPECT_EQ(world->grid->findHit(from, to, point), c.byFindHit);
  if (c.byFindHit) {
    EXPECT_NEAR(point[1], 20.0f, 0.01f);
  }
  EXPECT_TRUE(scratchEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GridCollisionTest,
    ::testing::Values(CollisionCase{"mover", true, true, false}, CollisionCase{"seeker", false, true, false},
                      CollisionCase{"bolt", true, false, false}, CollisionCase{"ghost", false, false, false},
                      CollisionCase{"wall", true, false, true}),
    [](const ::testing::TestParamInfo<CollisionCase>& info) { return std::string(info.param.type); });

TEST_F(GridTest, TheNearestAimIsTheLeastScoreWithinAToleranceThatGrowsWithDistance) {
  // Two seekers beside a line along y: one 0.3 off at y 20, one 0.1 off
  // at y 24.
  ASSERT_TRUE(make({{"seeker", {0.3f, 20, 0}, {0.3f, 20, 0}, 0}, {"seeker", {-0.1f, 24, 0}, {-0.1f, 24, 0}, 0}}));
  ap_AimBest best;
  EXPECT_EQ(nearest(0, {0, 15, 1, 1}, {0, 28, 1, 1}, &best), object(1));
  EXPECT_NEAR(best.score, 0.1f / 0.25f, 1e-3f);
  // 1.3 off: score 5.2, beyond the tolerance, which is 1 within 10 units
  // of the origin and grows to 5 at 30 units and beyond.
  ASSERT_TRUE(make({{"seeker", {1.3f, 30, 0}, {1.3f, 30, 0}, 0}}));
  EXPECT_EQ(nearest(0, {0, 25, 1, 1}, {0, 35, 1, 1}, &best), nullptr) << "at 30 units the tolerance is 5";
  ASSERT_TRUE(make({{"seeker", {1.0f, 30, 0}, {1.0f, 30, 0}, 0}}));
  EXPECT_EQ(nearest(0, {0, 25, 1, 1}, {0, 35, 1, 1}, &best), object(0));
  EXPECT_NEAR(best.score, 4.0f, 1e-3f);
  ASSERT_TRUE(make({{"seeker", {1.0f, 5, 0}, {1.0f, 5, 0}, 0}}));
  EXPECT_EQ(nearest(0, {0, 2, 1, 1}, {0, 8, 1, 1}, &best), nullptr) << "near the origin the tolerance is 1";
  // A segment shorter than 0.0001 searches nothing.
  ASSERT_TRUE(make({{"seeker", {0, 5, 0}, {0, 5, 0}, 0}}));
  EXPECT_EQ(nearest(0, {0, 5, 1, 1}, {0, 5.00005f, 1, 1}, &best), nullptr);
}

TEST_F(GridTest, AnObjectOverManyCellsIsPosedOnceAQuery) {
  // A mover whose sweep spans 15 columns of the segment's row is placed
  // and tested once: the scratch layer holds it once a cell, and every
  // mark is cleared by the test.
  ASSERT_TRUE(make({{"mover", {-10, 20, 0}, {10, 20, 0}, 1000}}));
  ap_GameObject* o = object(0);
  const ap_Rect row{0, data()->indexY(20.0f), 32, 1};
  data()->placeAt(500, row, 2);
  int32_t inScratch = 0;
  for (int32_t x = 0; x < 32; ++x) inScratch += count(x, row.y, ap_GameGridData::Objects, o);
  EXPECT_EQ(inScratch, 1) << "at 500 ms its unit box lies in one column";
  EXPECT_TRUE(o->gridMark);
  data()->clearScratch(row);
  EXPECT_TRUE(scratchEmpty());
  // Along the row through every column it ever sweeps: found where it is.
  ap_GridHit hit;
  EXPECT_EQ(segmentHit(500, {15, 20.2f, 1, 1}, {-15, 20.2f, 1, 1}, false, &hit), o);
  EXPECT_NEAR(hit.point[0], 0.0f, 0.01f);
  EXPECT_FALSE(o->gridMark) << "tested, its mark cleared";
}

}  // namespace
