/*
 * Checks the background settings of a viewport: the clear colour, its mask and depth, and the
 * image with its crop rectangle and texture. Setting an image resets the crop and passes the image
 * on to a texture already attached, so the order of setImage, setTexture and setCrop matters in
 * these tests. The crop has an integer form, set by setCrop, and an animated form, written by
 * updateProperty; getEffectiveCrop gives the one in force. Each test makes its own objects, so no
 * state passes from one to the next.
 */
#include "qv_ViewportCleaner.h"

#include <gtest/gtest.h>

#include "qv_Bitmap.h"
#include "qv_SceneTestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::BitmapImpl;
using qv::IImageBase;
using qv::IViewportCleaner;
using qv::ViewportCleanerImpl;
using qvtest::make;

intrusive_ptr<BitmapImpl> bitmap(int32_t format, int32_t w, int32_t h) { return make<BitmapImpl>(format, w, h); }

TEST(Defaults, NewBackgroundClearsColourAndDepthInBorderMode) {
  auto background = make<ViewportCleanerImpl>();
  EXPECT_EQ(background->getFlags(), 7);
  EXPECT_EQ(background->getColorClearMask(), 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(background->getDepth(), 1.0f);
  EXPECT_FLOAT_EQ(background->getColor()[3], 0.0f);
  EXPECT_FALSE(background->getImage());
  EXPECT_EQ(background->getImageModeX(), IViewportCleaner::BORDER);
}

class ImageFormat : public testing::TestWithParam<int32_t> {};

// The crop is first set to 1, 2, 3, 4, so the 0, 64 and 32 read afterwards can only come from
// setImage.
TEST_P(ImageFormat, ColourImageSetsTheCropToTheWholeImage) {
  auto background = make<ViewportCleanerImpl>();
  background->setCrop(1, 2, 3, 4);
  auto picture = bitmap(GetParam(), 64, 32);
  background->setImage(picture);
  EXPECT_EQ(background->getImage().get(), picture.get());
  EXPECT_EQ(background->getCrop()[0], 0);
  EXPECT_EQ(background->getCrop()[2], 64);
  EXPECT_EQ(background->getCrop()[3], 32);
}

// The last value carries the NO_MIPMAPS flag on top of RGBA, and the image must be accepted with
// it.
INSTANTIATE_TEST_SUITE_P(Formats, ImageFormat,
                         testing::Values(IImageBase::RGB, IImageBase::RGBA, IImageBase::RGBA | IImageBase::NO_MIPMAPS));

// The format is checked before anything is changed, so a refused image leaves the former state
// whole. The crop is set after the first image because setImage would have replaced it with 0, 0,
// 8, 8.
TEST(Image, LuminanceImageIsRefusedAndKeepsTheOldImageAndCrop) {
  auto background = make<ViewportCleanerImpl>();
  auto picture = bitmap(IImageBase::RGB, 8, 8);
  background->setImage(picture);
  background->setCrop(1, 2, 3, 4);
  EXPECT_QV_THROW(background->setImage(bitmap(IImageBase::LUMINANCE, 16, 16)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "pImage->getFormat() < IImageBase::RGB");
  EXPECT_EQ(background->getImage().get(), picture.get());
  EXPECT_EQ(background->getCrop()[0], 1);
  EXPECT_EQ(background->getCrop()[3], 4);
}

TEST(Image, EmptyImageRemovesTheImageAndTheTexture) {
  auto background = make<ViewportCleanerImpl>();
  auto picture = bitmap(IImageBase::RGB, 8, 8);
  background->setImage(picture);
  background->setTexture(make<qv::Texture2DImpl>(picture));
  background->setImage(nullptr);
  EXPECT_FALSE(background->getImage());
  EXPECT_FALSE(background->getTexture());
}

// The attached texture must not go on showing the old picture: after the second setImage it
// reports the new bitmap as its image, without another setTexture.
TEST(Image, TextureFollowsANewImage) {
  auto background = make<ViewportCleanerImpl>();
  auto first = bitmap(IImageBase::RGB, 8, 8);
  background->setImage(first);
  background->setTexture(make<qv::Texture2DImpl>(first));
  auto second = bitmap(IImageBase::RGBA, 4, 4);
  background->setImage(second);
  EXPECT_EQ(background->getTexture()->getImageBase(), second.get());
}

// A zero width or height is a valid, empty crop; the check refuses only sizes below zero.
TEST(Crop, EmptySizesAreAcceptedAndNegativeOnesRefused) {
  auto background = make<ViewportCleanerImpl>();
  background->setCrop(0, 0, 0, 10);
  EXPECT_EQ(background->getCrop()[3], 10);
  EXPECT_QV_THROW(background->setCrop(0, 0, -1, 10), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "width < 0 || height < 0");
}

TEST(Crop, AnimatedPositionKeepsTheIntegerSizeUntilSetCropOverrides) {
  auto background = make<ViewportCleanerImpl>();
  background->setCrop(0, 0, 100, 50);
  float position[2] = {5.5f, 7};
  EXPECT_EQ(background->updateProperty(qv::IAnimationTrack::CROP, position, 2), 1);
  float crop[4];
  background->getEffectiveCrop(crop);
  EXPECT_FLOAT_EQ(crop[0], 5.5f);
  EXPECT_FLOAT_EQ(crop[1], 7);
  EXPECT_FLOAT_EQ(crop[2], 100);
  EXPECT_FLOAT_EQ(crop[3], 50);
  // Four values animate the size as well. The negative width is clamped to 0 instead of being
  // refused as in setCrop, while the height of 40 passes unchanged.
  float full[4] = {1, 2, -3, 40};
  background->updateProperty(qv::IAnimationTrack::CROP, full, 4);
  background->getEffectiveCrop(crop);
  EXPECT_FLOAT_EQ(crop[2], 0);
  EXPECT_FLOAT_EQ(crop[3], 40);
  // A later setCrop replaces the animated position and size alike, so a crop set by hand is not
  // hidden by earlier animation values.
  background->setCrop(9, 9, 9, 9);
  background->getEffectiveCrop(crop);
  EXPECT_FLOAT_EQ(crop[0], 9);
  EXPECT_FLOAT_EQ(crop[2], 9);
}

// Three colour values leave alpha at what setColor stored: the top byte 0x80 is 128, so 128/255 or
// about 0.502. Out-of-range values are clamped to 0..1, here 2 to 1 and -1 to 0, and the alpha of
// 3 becomes 1.
TEST(Animation, ColourClampsAndKeepsAlpha) {
  auto background = make<ViewportCleanerImpl>();
  background->setColor(0x80000000u);
  float values[3] = {2, -1, 0.5f};
  background->updateProperty(qv::IAnimationTrack::COLOR, values, 3);
  EXPECT_FLOAT_EQ(background->getColor()[0], 1);
  EXPECT_FLOAT_EQ(background->getColor()[1], 0);
  EXPECT_FLOAT_EQ(background->getColor()[2], 0.5f);
  EXPECT_FLOAT_EQ(background->getColor()[3], 128.0f / 255.0f);
  float alpha = 3;
  background->updateProperty(qv::IAnimationTrack::ALPHA, &alpha, 1);
  EXPECT_FLOAT_EQ(background->getColor()[3], 1);
}

TEST(Animation, OnlyAlphaColourAndCropAreAnimatable) {
  auto background = make<ViewportCleanerImpl>();
  auto diffuse = make<qv::AnimationTrackImpl>(qvtest::constantChain({1, 1, 1}), qv::IAnimationTrack::DIFFUSE_COLOR);
  auto crop = make<qv::AnimationTrackImpl>(qvtest::constantChain({1, 1}), qv::IAnimationTrack::CROP);
  EXPECT_FALSE(background->isCompatible(diffuse.get()));
  EXPECT_TRUE(background->isCompatible(crop.get()));
  float value = 1;
  // A property the background does not animate gives 0, where the crop update in the test above
  // gave 1.
  EXPECT_EQ(background->updateProperty(qv::IAnimationTrack::DIFFUSE_COLOR, &value, 1), 0);
}

// The bad mode is passed once as X and once as Y, so each argument is shown to be checked on its
// own.
TEST(Settings, ImageModesAndColourMaskAreChecked) {
  auto background = make<ViewportCleanerImpl>();
  EXPECT_QV_THROW(background->setImageMode(34, IViewportCleaner::BORDER), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(background->setImageMode(IViewportCleaner::BORDER, 31), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  background->setImageMode(IViewportCleaner::REPEAT, IViewportCleaner::BORDER);
  EXPECT_EQ(background->getImageModeX(), IViewportCleaner::REPEAT);
  EXPECT_EQ(background->getImageModeY(), IViewportCleaner::BORDER);
  // This mask and the accepted one below differ only in the top byte: 0x12 is refused, 0x00 is
  // taken.
  EXPECT_QV_THROW(background->setColorClearMask(0x12FF00FFu), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  background->setColorClearMask(0x00FF00FFu);
  EXPECT_EQ(background->getColorClearMask(), 0x00FF00FFu);
  // An empty mask turns colour clearing off by itself; no separate switch is touched here.
  background->setColorClearMask(0);
  EXPECT_FALSE(background->isColorClearEnabled());
}

// The copy points to the same bitmap, not to a second one. Its animated crop reads 1 to 4 although
// no track ever ran on the original, so it is filled from the integer crop. The texture stays
// behind with the original.
TEST(Duplicate, CopySharesTheImageStartsItsAnimatedCropAtTheCropAndHasNoTexture) {
  auto background = make<ViewportCleanerImpl>();
  auto picture = bitmap(IImageBase::RGB, 8, 8);
  background->setImage(picture);
  background->setTexture(make<qv::Texture2DImpl>(picture));
  background->setCrop(1, 2, 3, 4);
  background->setStencil(5);
  auto copy = boost::static_pointer_cast<ViewportCleanerImpl>(background->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getImage().get(), picture.get());
  EXPECT_FALSE(copy->getTexture());
  EXPECT_FLOAT_EQ(copy->getAnimatedCrop()[0], 1);
  EXPECT_FLOAT_EQ(copy->getAnimatedCrop()[3], 4);
  EXPECT_EQ(copy->getStencil(), 5);
}

// The second findAll returns 0 because the array already holds the bitmap: the result counts newly
// added objects, not matches. With a null array getReferences just gives the number, here 1 for
// the image.
TEST(ObjectGraph, ImageIsFoundOnceAndReferenced) {
  auto background = make<ViewportCleanerImpl>();
  auto picture = bitmap(IImageBase::RGB, 8, 8);
  picture->setUserID(11);
  background->setImage(picture);
  EXPECT_EQ(background->find(11).get(), picture.get());
  qv::QVBaseArray found;
  EXPECT_EQ(background->findAll(qv::O3D_Bitmap, found), 1);
  EXPECT_EQ(background->findAll(qv::O3D_Bitmap, found), 0);
  EXPECT_EQ(background->getReferences(nullptr), 1);
}

}  // namespace
