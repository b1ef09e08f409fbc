// The generated field drawn in the TV window from a kick camera: the goal
// and its net show, and a shot into the net moves the net's pixels.
#include <gtest/gtest.h>

#include <string>

#include "FieldTestWorld.h"
#include "GameplayWindow.h"
#include "qv_Camera.h"
#include "qv_ClassId.h"

namespace {

using field_test::FieldWorld;
using field_test::InDataSet;
using gameplay_test::differs;
using gameplay_test::draw;
using gameplay_test::kHeight;
using gameplay_test::kWidth;
using gameplay_test::Pixels;
using gameplay_test::writePng;

testing::Environment* const g_window = testing::AddGlobalTestEnvironment(new gameplay_test::Window());

const std::string kShots = FIELD_SHOTS_DIR;

// A box of the picture, top left origin.
struct Box {
  int left, top, right, bottom;
  bool holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Pixels close to white (the posts, the bar, the net) inside the box.
int whitePixels(const Pixels& p, const Box& box) {
  int count = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      const size_t i = (size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4;
      if (p[i] > 200 && p[i + 1] > 200 && p[i + 2] > 200) ++count;
    }
  return count;
}

TEST(FieldPicture, AShotIntoTheNetMovesTheNetsPixelsSeenFromTheFirstKickCamera) {
  InDataSet here;
  FieldWorld w;
  w.preload();
  w.bindLikeAMode();
  w.newBall(0.0f, -1100.0f, 10.0f);
  boost::intrusive_ptr<qv::QVBaseImpl> camera = w.field->visual->scene->findByName("Camera_1_01");
  ASSERT_TRUE(camera && qv::isOfClass(camera->getO3DType(), qv::O3D_Camera));
  w.field->visual->scene->setActiveCamera(static_cast<qv::CameraImpl*>(camera.get()));
  w.frame();
  const Pixels before = draw(w.field->visual->scene.get());
  writePng(kShots + "/field-before-shot.png", before);

  w.shootThrough(0.0f, 122.0f, 0.6f);
  qvphys::World& world = *w.field->physical->world;
  for (int i = 0; i < 60 && !world.getCollObjectByName(Field::kPhantomName); ++i) w.frame();
  ASSERT_TRUE(world.getCollObjectByName(Field::kPhantomName)) << "the shot did not reach the net";
  for (int i = 0; i < 6; ++i) w.frame();
  const Pixels after = draw(w.field->visual->scene.get());
  writePng(kShots + "/field-net-hit.png", after);

  // The goal stands in the middle of the picture from this camera.
  const Box goal{kWidth / 4, kHeight / 5, kWidth * 3 / 4, kHeight * 3 / 5};
  EXPECT_GT(whitePixels(before, goal), 3000);
  int inside = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (!differs(before, after, (size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4)) continue;
      (goal.holds(x, y) ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 300);
  EXPECT_LT(outside, inside / 10);
}

}  // namespace
