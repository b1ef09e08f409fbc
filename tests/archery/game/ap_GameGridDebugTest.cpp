#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FrameworkTest.h"
#include "GridWorldTest.h"
#include "ap_DebugLines.h"
#include "ap_DebugTools.h"
#include "ap_GameGrid.h"
#include "ap_GameObject.h"
#include "common/com_Ref.h"

namespace {

using gridworld::Placed;

// A rectangle as the debug lines hold it: its first corner and the far one.
struct Drawn {
  float x0, y0, x1, y1;
};

class GridDebugTest : public gridworld::WorldTest {
 protected:
  void SetUp() override {
    gridworld::WorldTest::SetUp();
    tools = com_Ref<ap_DebugTools>(new ap_DebugTools(0, 1280, 720));
  }
  void TearDown() override {
    tools = com_Ref<ap_DebugTools>();
    gridworld::WorldTest::TearDown();
  }
  ap_GameGridData* data() { return world->grid->getData(); }
  ap_DebugLines* lines() { return tools->getDebugLines(); }
  void draw(int32_t mode) {
    tools->setOption(ap_DebugTools::DrawGrid, mode);
    world->grid->setDebugTools(tools.get());
    world->grid->updateDebug();
  }
  // List 3 read back as rectangles: eight points, the first and third
  // corners at points 0 and 3 (each segment has its own two points), and every one closed in the plane z = 0.
  std::vector<Drawn> rects() {
    std::vector<Drawn> out;
    const int32_t n = lines()->getPointCount(3);
    EXPECT_EQ(n % 8, 0);
    const ap_DebugLines::Point* p = lines()->getPoints(3);
    for (int32_t i = 0; i + 8 <= n; i += 8) {
      EXPECT_FLOAT_EQ(p[i + 7].x, p[i].x);
      EXPECT_FLOAT_EQ(p[i + 7].y, p[i].y);
      for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(p[i + k].z, 0.0f);
      out.push_back({p[i].x, p[i].y, p[i + 3].x, p[i + 3].y});
    }
    return out;
  }
  int32_t occupied(int32_t layer) {
    int32_t n = 0;
    for (int32_t x = 0; x < 32; ++x)
      for (int32_t y = 0; y < 32; ++y) n += data()->cell(x, y, layer).size() > 0 ? 1 : 0;
    return n;
  }
  bool holds(const std::vector<Drawn>& drawn, const ap_RectF& cell) {
    for (const Drawn& d : drawn)
      if (std::abs(d.x0 - cell.left) < 1e-4f && std::abs(d.y0 - cell.top) < 1e-4f &&
          std::abs(d.x1 - (cell.left + cell.width)) < 1e-4f && std::abs(d.y1 - (cell.top + cell.height)) < 1e-4f)
        return true;
    return false;
  }

  com_Ref<ap_DebugTools> tools;
};

TEST_F(GridDebugTest, TheStaticsModeOutlinesEveryCellOfTheStaticLayerAndRebuildsTheList) {
  ASSERT_TRUE(make({{"wall", {5, 30, 0}, {5, 30, 0}, 0}, {"mover", {-10, 20, 0}, {10, 20, 0}, 1000}}));
  draw(4);
  const std::vector<Drawn> drawn = rects();
  ASSERT_GT(occupied(ap_GameGridData::Statics), 0);
  EXPECT_EQ(static_cast<int32_t>(drawn.size()), occupied(ap_GameGridData::Statics));
  for (int32_t x = 0; x < 32; ++x)
    for (int32_t y = 0; y < 32; ++y)
      if (data()->cell(x, y, ap_GameGridData::Statics).size() > 0) {
        EXPECT_TRUE(holds(drawn, data()->cellToRect(x, y))) << x << "," << y;
      }
  EXPECT_NE(lines()->getIndexBuffer(3), nullptr);

  // The animations mode draws the mover's swept row instead, anew.
  draw(3);
  EXPECT_EQ(static_cast<int32_t>(rects().size()), occupied(ap_GameGridData::Animations));
  EXPECT_NE(occupied(ap_GameGridData::Animations), occupied(ap_GameGridData::Statics));
}

// Every object of a cell nests one rectangle further in by a twelfth of the
// cell, up to six.
TEST_F(GridDebugTest, ACrowdedCellShowsSixNestedRectanglesATwelfthApart) {
  ASSERT_TRUE(make({{"mover", {-10, 20, 0}, {10, 20, 0}, 1000}}));
  ap_GameObject* o = object(0);
  // At time 0 the mover stands at x -10, inside this one cell.
  const int32_t x0 = data()->indexX(-10.0f), y0 = data()->indexY(20.0f);
  o->setScheduleTime(0);
  for (int32_t i = 0; i < 8; ++i) data()->markObject(o, ap_GameGridData::Animations, false, ap_Rect{x0, y0, 1, 1});
  ASSERT_EQ(data()->cell(x0, y0, ap_GameGridData::Animations).size(), 9);
  draw(3);
  const ap_RectF cell = data()->cellToRect(x0, y0);
  std::vector<Drawn> inCell;
  for (const Drawn& d : rects())
    if (d.x0 >= cell.left - 1e-4f && d.x1 <= cell.left + cell.width + 1e-4f && d.y0 >= cell.top - 1e-4f &&
        d.y1 <= cell.top + cell.height + 1e-4f)
      inCell.push_back(d);
  ASSERT_EQ(inCell.size(), 6u);
  for (int32_t k = 0; k < 6; ++k) {
    const float dx = static_cast<float>(k) * cell.width / 12.0f, dy = static_cast<float>(k) * cell.height / 12.0f;
    EXPECT_NEAR(inCell[k].x0, cell.left + dx, 1e-4f) << k;
    EXPECT_NEAR(inCell[k].y0, cell.top + dy, 1e-4f) << k;
    EXPECT_NEAR(inCell[k].x1, cell.left + cell.width - dx, 1e-4f) << k;
    EXPECT_NEAR(inCell[k].y1, cell.top + cell.height - dy, 1e-4f) << k;
  }
}

// The objects mode poses the movers at time 0 for the drawing and leaves the
// scratch layer empty again.
TEST_F(GridDebugTest, TheObjectsModeDrawsTheMoversWhereTheyStandAtTimeZero) {
  ASSERT_TRUE(make({{"mover", {-10, 20, 0}, {10, 20, 0}, 1000}}));
  draw(1);
  const std::vector<Drawn> drawn = rects();
  ASSERT_FALSE(drawn.empty());
  EXPECT_TRUE(holds(drawn, data()->cellToRect(data()->indexX(-10.0f), data()->indexY(20.0f))));
  EXPECT_FALSE(holds(drawn, data()->cellToRect(data()->indexX(10.0f), data()->indexY(20.0f))));
  EXPECT_LT(static_cast<int32_t>(drawn.size()), occupied(ap_GameGridData::Animations));
  EXPECT_EQ(occupied(ap_GameGridData::Objects), 0);
}

// Off and the arrow trace (drawn by the prediction) leave the list alone.
TEST_F(GridDebugTest, OffAndTheArrowTraceModeLeaveTheListAsItWas) {
  ASSERT_TRUE(make({{"wall", {5, 30, 0}, {5, 30, 0}, 0}}));
  for (int32_t mode : {0, 2}) {
    lines()->clear(3);
    lines()->addLine(3, {1, 2, 0, 1}, {3, 4, 0, 1});
    draw(mode);
    EXPECT_EQ(lines()->getPointCount(3), 2) << mode;
  }
}

// While a prediction traces, an aim search draws its segment with the
// tolerance beside its middle into list 0 and the cells it covers into
// list 3; both lists are cleared at the start and rebuilt at the end.
TEST_F(GridDebugTest, ATracedAimSearchDrawsItsSegmentToleranceAndCells) {
  if (!ap_GameGrid::hasDebugView()) GTEST_SKIP() << "the queries draw only in the debug configuration";
  ASSERT_TRUE(make({{"seeker", {0.3f, 20, 0}, {0.3f, 20, 0}, 0}}));
  tools->setOption(ap_DebugTools::DrawGrid, 2);
  tools->setOption(ap_DebugTools::DrawTraces, 1);
  world->grid->setDebugTools(tools.get());
  lines()->addLine(0, {9, 9, 0, 1}, {8, 8, 0, 1});
  lines()->addLine(3, {9, 9, 0, 1}, {8, 8, 0, 1});

  world->grid->beginDebugTrace();
  EXPECT_EQ(lines()->getPointCount(0), 0);
  EXPECT_EQ(lines()->getPointCount(3), 0);
  ap_GridSegment segment;
  segment.is2D = false;
  const float a[4] = {0, 15, 1, 1}, b[4] = {0, 28, 1, 1};
  segment.setStart(a);
  segment.setEnd(b);
  ap_AimBest best;
  com_Ref<ap_GameObject> found;
  world->grid->nearestAim(found.slot(), &segment, &best);
  world->grid->endDebugTrace();
  EXPECT_EQ(found.get(), object(0));

  // Middle (0, 21.5, 1) at 21.52 from the origin: tolerance 4u^2 + 1.
  const float d = std::sqrt(21.5f * 21.5f + 1.0f), u = (d - 10.0f) / 20.0f, r = std::sqrt(4.0f * u * u + 1.0f);
  ASSERT_EQ(lines()->getPointCount(0), 6);
  const ap_DebugLines::Point* p = lines()->getPoints(0);
  EXPECT_FLOAT_EQ(p[0].y, 15.0f);
  EXPECT_FLOAT_EQ(p[1].y, 28.0f);
  for (int32_t side = 0; side < 2; ++side) {
    const ap_DebugLines::Point& top = p[2 + 2 * side];
    const ap_DebugLines::Point& bottom = p[3 + 2 * side];
    EXPECT_NEAR(std::abs(top.x), r, 1e-4f) << side;
    EXPECT_FLOAT_EQ(top.y, 21.5f);
    EXPECT_FLOAT_EQ(top.z, 1000.0f);
    EXPECT_FLOAT_EQ(bottom.x, top.x);
    EXPECT_FLOAT_EQ(bottom.z, -1000.0f);
  }
  EXPECT_NEAR(p[2].x, -p[4].x, 1e-5f);

  ap_Rect covered;
  data()->coverSegment(a, b, r, &covered);
  const std::vector<Drawn> drawn = rects();
  EXPECT_EQ(static_cast<int32_t>(drawn.size()), covered.width * covered.height);
  EXPECT_TRUE(holds(drawn, data()->cellToRect(covered.x, covered.y)));
  EXPECT_NE(lines()->getIndexBuffer(0), nullptr);

  // Outside a prediction the queries draw nothing.
  lines()->clear(3);
  world->grid->nearestAim(found.slot(), &segment, &best);
  EXPECT_EQ(lines()->getPointCount(3), 0);
}

}  // namespace
