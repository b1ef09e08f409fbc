// Sprites: the crop and its limits, the scene version rules, the animated
// crop, picking through a camera, the traversals and duplicate.
#include "qv_Billboard.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "qv_Camera.h"
#include "qv_RayIntersection.h"
#include "qv_SceneTestSupport.h"
#include "qv_Set.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

intrusive_ptr<qv::BitmapImpl> image(int32_t width, int32_t height) {
  return makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), width, height);
}

intrusive_ptr<qv::BillboardImpl> sprite(bool scaled, int32_t width = 64, int32_t height = 32) {
  return makeObject<qv::BillboardImpl>(scaled, image(width, height), makeObject<qv::ExteriorImpl>());
}

std::array<int32_t, 4> cropOf(const qv::BillboardImpl& s) {
  return {s.getCropX(), s.getCropY(), s.getCropWidth(), s.getCropHeight()};
}

TEST(Billboard, CropStartsAsTheImageCappedAt4096) {
  auto wide = sprite(true, 5000, 300);
  EXPECT_EQ(cropOf(*wide), (std::array<int32_t, 4>{0, 0, 4096, 300}));
  EXPECT_EQ(wide->getO3DType(), qv::O3D_Billboard);
  wide->setCrop(5, 6, 7, 8);
  wide->setImage(image(10, 20));
  EXPECT_EQ(cropOf(*wide), (std::array<int32_t, 4>{0, 0, 10, 20}));
  EXPECT_QV_THROW(makeObject<qv::BillboardImpl>(true, nullptr, nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "!image");
  EXPECT_QV_THROW(wide->setImage(nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "!image");
}

TEST(Billboard, CropSidesUpTo4096EitherWay) {
  auto s = sprite(true);
  s->setCrop(0, 0, 4096, -4096);
  EXPECT_EQ(cropOf(*s), (std::array<int32_t, 4>{0, 0, 4096, -4096}));
  for (auto bad : {std::array<int32_t, 2>{4097, 1}, {1, -4097}, {INT32_MIN, 1}}) {
    EXPECT_QV_THROW(s->setCrop(1, 1, bad[0], bad[1]), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "zunAbs(width) > max_dim || zunAbs(height) > max_dim");
    EXPECT_EQ(cropOf(*s), (std::array<int32_t, 4>{0, 0, 4096, -4096}));
  }
}

TEST(Billboard, SceneVersionMovesWhenTheCropTurnsEmptyOrShows) {
  auto s = sprite(true, 64, 64);
  struct Step {
    std::array<int32_t, 4> crop;
    int32_t bump;
  };
  const Step steps[] = {
      {{0, 0, 0, 64}, 1},   // shown -> empty
      {{0, 0, 64, 64}, 0},  // one side 0 -> shown: not from "both 0"
      {{3, 3, 32, 16}, 0},  // size and place only
      {{0, 0, 0, 0}, 1},    // shown -> empty
      {{0, 0, 64, 64}, 1},  // both 0 -> shown
  };
  for (const Step& step : steps) {
    const int32_t before = qvtest::sceneVersion();
    s->setCrop(step.crop[0], step.crop[1], step.crop[2], step.crop[3]);
    EXPECT_EQ(qvtest::sceneVersion() - before, step.bump) << step.crop[2] << "x" << step.crop[3];
  }
  const int32_t before = qvtest::sceneVersion();
  s->setExterior(nullptr);
  EXPECT_EQ(qvtest::sceneVersion(), before + 1);
  s->setImage(image(8, 8));
  EXPECT_EQ(qvtest::sceneVersion(), before + 1);
}

TEST(Billboard, AnimatedCropRoundsHalvesAwayAndLimitsTheSize) {
  auto s = sprite(true);
  auto move =
      qvtest::makeTrack(qvtest::constantChain({2.5f, -2.5f}), qv::IAnimationTrack::CROP, qvtest::makeAnimator());
  EXPECT_TRUE(s->isCompatible(move.get()));
  s->addAnimationTrack(move, 0);
  const int32_t before = qvtest::sceneVersion();
  s->animate(0);
  EXPECT_EQ(cropOf(*s), (std::array<int32_t, 4>{3, -3, 64, 32}));
  EXPECT_EQ(qvtest::sceneVersion(), before);

  auto whole = sprite(true);
  whole->addAnimationTrack(qvtest::makeTrack(qvtest::constantChain({0.4f, 1e12f, 5000.0f, -6000.0f}),
                                             qv::IAnimationTrack::CROP, qvtest::makeAnimator()),
                           0);
  whole->animate(0);
  EXPECT_EQ(cropOf(*whole), (std::array<int32_t, 4>{0, 2147483647, 4096, -4096}));
}

// A camera at the origin looking down -z, and the sprite 5 units ahead.
struct PickScene {
  intrusive_ptr<qv::SetImpl> world = makeObject<qv::SetImpl>();
  intrusive_ptr<qv::CameraImpl> camera = makeObject<qv::CameraImpl>();
  intrusive_ptr<qv::BillboardImpl> s;
  explicit PickScene(intrusive_ptr<qv::BillboardImpl> sprite) : s(std::move(sprite)) {
    camera->setPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    world->addChild(camera);
    s->setTranslation(0.0f, 0.0f, -5.0f);
    world->addChild(s);
  }
  bool pick(float x, float y, const intrusive_ptr<qv::RayIntersectionImpl>& record) {
    return world->pick(-1, x, y, camera.get(), record);
  }
};

TEST(BillboardPick, CentreOfTheWholeImageIsHalfway) {
  PickScene scene(sprite(true, 5000, 300));
  auto record = makeObject<qv::RayIntersectionImpl>();
  ASSERT_TRUE(scene.pick(0.5f, 0.5f, record));
  EXPECT_EQ(record->getIntersected(), scene.s.get());
  // The crop is 4096 of the 5000 pixels: its centre lies at 2048.
  EXPECT_NEAR(record->getTextureS(0), 2048.0f / 5000.0f, 1e-4f);
  EXPECT_NEAR(record->getTextureT(0), 0.5f, 1e-4f);
  EXPECT_GT(record->getDistance(), 0.0f);
  EXPECT_LT(record->getDistance(), 1.0f);

  PickScene square(sprite(true, 64, 64));
  ASSERT_TRUE(square.pick(0.5f, 0.5f, record));
  EXPECT_NEAR(record->getTextureS(0), 0.5f, 1e-4f);
  EXPECT_NEAR(record->getTextureT(0), 0.5f, 1e-4f);
}

TEST(BillboardPick, OffTheSpriteMisses) {
  PickScene scene(sprite(true, 64, 64));
  auto record = makeObject<qv::RayIntersectionImpl>();
  // A one-unit square 5 units away covers a small middle part of the view.
  EXPECT_FALSE(scene.pick(0.9f, 0.5f, record));
  EXPECT_FALSE(scene.pick(0.5f, 0.1f, record));
  // Up and left of the centre is the image's top-left quarter.
  ASSERT_TRUE(scene.pick(0.48f, 0.48f, record));
  EXPECT_LT(record->getTextureS(0), 0.5f);
  EXPECT_LT(record->getTextureT(0), 0.5f);
}

TEST(BillboardPick, NeverPickedUnscaledWithoutAppearanceOrMirrored) {
  auto record = makeObject<qv::RayIntersectionImpl>();
  PickScene unscaled(sprite(false, 64, 64));
  EXPECT_FALSE(unscaled.pick(0.5f, 0.5f, record));
  auto bare = sprite(true, 64, 64);
  bare->setExterior(nullptr);
  PickScene withoutAppearance(bare);
  EXPECT_FALSE(withoutAppearance.pick(0.5f, 0.5f, record));
  auto mirrored = sprite(true, 64, 64);
  mirrored->setCrop(0, 0, -64, 64);
  PickScene mirror(mirrored);
  EXPECT_FALSE(mirror.pick(0.5f, 0.5f, record));
  auto empty = sprite(true, 64, 64);
  empty->setCrop(0, 0, 0, 64);
  PickScene none(empty);
  EXPECT_FALSE(none.pick(0.5f, 0.5f, record));
}

TEST(Billboard, TraversalsAndDuplicateShareImageAndAppearance) {
  auto s = sprite(true, 16, 16);
  s->getImage()->setUserID(5);
  s->getExterior()->setUserID(6);
  EXPECT_EQ(s->find(5).get(), s->getImage().get());
  EXPECT_EQ(s->find(6).get(), s->getExterior().get());
  EXPECT_EQ(s->getReferences(nullptr), 2);
  qv::QVBaseArray found(nullptr, 0, true);
  EXPECT_EQ(s->findAll(qv::O3D_Bitmap, found), 1);
  s->setCrop(1, 2, -3, 4);
  auto copy = boost::static_pointer_cast<qv::BillboardImpl>(s->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getImage(), s->getImage());
  EXPECT_EQ(copy->getExterior(), s->getExterior());
  EXPECT_EQ(cropOf(*copy), cropOf(*s));
  EXPECT_TRUE(copy->isScaled());
}

// ---- crop factors of the sprite program ---------------------------------------------------------

// A 64 x 64 image in a 1280 x 720 viewport; the factors are the quad's x
// scale and offset and y scale and offset.
struct CropFactorCase {
  const char* name;
  bool scaled;
  std::array<int32_t, 4> crop;
  std::array<float, 4> factors;
};

class SpriteCropFactors : public testing::TestWithParam<CropFactorCase> {};

TEST_P(SpriteCropFactors, PlaceTheVisiblePartOfTheCrop) {
  const CropFactorCase& c = GetParam();
  auto s = sprite(c.scaled, 64, 64);
  s->setCrop(c.crop[0], c.crop[1], c.crop[2], c.crop[3]);
  float factors[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
  qv::spriteCropFactors(*s, 1280, 720, factors);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(factors[i], c.factors[size_t(i)], 1e-5f) << "factor " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Crops, SpriteCropFactors,
    testing::Values(
        // The whole image: the unit quad centred on the node, image row 0 on top.
        CropFactorCase{"ScaledWholeImage", true, {0, 0, 64, 64}, {1.0f, -0.5f, -1.0f, 0.5f}},
        // Unscaled: 64 pixels of the 640-pixel half width and 360-pixel half height.
        CropFactorCase{"UnscaledWholeImage", false, {0, 0, 64, 64}, {0.1f, -0.05f, -64.0f / 360.0f, 32.0f / 360.0f}},
        // Half of the crop lies left of the image: only the right half shows.
        CropFactorCase{"ScaledCropStartsLeftOfTheImage", true, {-64, 0, 128, 64}, {0.5f, 0.0f, -1.0f, 0.5f}},
        // Half of the crop lies right of the image: only the left half shows.
        CropFactorCase{"ScaledCropEndsRightOfTheImage", true, {0, 0, 128, 64}, {0.5f, -0.5f, -1.0f, 0.5f}},
        CropFactorCase{
            "UnscaledCropBelowTheImage", false, {0, 0, 64, 128}, {0.1f, -0.05f, -64.0f / 360.0f, 64.0f / 360.0f}},
        CropFactorCase{"ScaledCropInsideTheImage", true, {16, 16, 32, 32}, {1.0f, -0.5f, -1.0f, 0.5f}},
        // The sides count by their size, whatever their sign.
        CropFactorCase{"ScaledMirroredCrop", true, {0, 0, -64, 64}, {1.0f, -0.5f, -1.0f, 0.5f}},
        // An animated crop can reach an empty side: no division by zero.
        CropFactorCase{"EmptyWidthCollapses", true, {0, 0, 0, 64}, {0.0f, 0.0f, 0.0f, 0.0f}},
        CropFactorCase{"EmptyHeightCollapses", false, {0, 0, 64, 0}, {0.0f, 0.0f, 0.0f, 0.0f}}),
    [](const testing::TestParamInfo<CropFactorCase>& info) { return info.param.name; });

}  // namespace
