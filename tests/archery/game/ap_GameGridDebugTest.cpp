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
      if (data()->cell(x, y, ap_GameGridData::Statics).size() > 0)
        EXPECT_TRUE(holds(drawn, data()->cellToRect(x, y))) << x << "," << y;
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

}  // namespace
