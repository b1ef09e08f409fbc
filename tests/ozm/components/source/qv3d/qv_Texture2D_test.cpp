/*
 * Checks what a 2D texture stores and reports without binding it: sampling defaults, argument
 * ranges, its image, the blend colour, animation, duplication, object graph lookups and serials.
 * Tests build a texture through make on a small RGB bitmap and read its getters back. Many first
 * clear the changed flag with setChanged(false), because a new texture starts out changed and a
 * later isChanged check would otherwise prove nothing. Refused calls are checked by exception type
 * and, where given, by a piece of the message.
 */
#include "qv_Texture2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "qv_Bitmap.h"
#include "qv_SceneTestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::BitmapImpl;
using qv::IImageBase;
using qv::ITexture;
using qv::Texture2DImpl;
using qvtest::make;

// The default 4 x 4 lies well inside the accepted range; tests that care about the size pass their
// own.
intrusive_ptr<BitmapImpl> image(int32_t w = 4, int32_t h = 4) { return make<BitmapImpl>(IImageBase::RGB, w, h); }

TEST(Construction, NewTextureHasTheDefaultSampling) {
  auto texture = make<Texture2DImpl>(image());
  EXPECT_EQ(texture->getLevelFilter(), ITexture::FILTER_BASE_LEVEL);
  EXPECT_EQ(texture->getImageFilter(), ITexture::FILTER_NEAREST);
  // 10497 is GL_REPEAT: the getters return GL enumerants, not the ITexture constant given to
  // setWrapping.
  EXPECT_EQ(texture->getWrappingS(), 10497);
  EXPECT_EQ(texture->getWrappingT(), 10497);
  EXPECT_EQ(texture->getBlending(), ITexture::FUNC_MODULATE);
  EXPECT_TRUE(texture->isChanged());
  EXPECT_EQ(texture->getParameterStamp(), 0);
  EXPECT_EQ(texture->getO3DType(), qv::O3D_Texture2D);
}

struct DimensionCase {
  int32_t width, height;
  bool accepted;
};

class Dimensions : public testing::TestWithParam<DimensionCase> {};

// A refused size must throw from the constructor, so no texture exists that holds an unusable
// image.
TEST_P(Dimensions, EachSideMustLieInOneTo4096) {
  const DimensionCase& c = GetParam();
  auto picture = image(c.width, c.height);
  if (c.accepted) {
    EXPECT_EQ(make<Texture2DImpl>(picture)->getImageBase(), picture.get());
  } else {
    EXPECT_QV_THROW(make<Texture2DImpl>(picture), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "!checkDimensions(image)");
  }
}

// 4096 is the last accepted side and 4097 the first refused one, tried on each axis so that a
// check of one side alone would fail. 100 x 60 shows that sides need not be powers of two.
INSTANTIATE_TEST_SUITE_P(Sizes, Dimensions,
                         testing::Values(DimensionCase{4096, 1, true}, DimensionCase{4097, 1, false},
                                         DimensionCase{1, 4097, false}, DimensionCase{100, 60, true}));

TEST(Construction, NullImageIsRefused) {
  EXPECT_QV_THROW(make<Texture2DImpl>(intrusive_ptr<qv::ImageBaseImpl>()), KW_OZM_EXCEPTION_NULL_POINTER, "!image");
}

struct WrapCase {
  int32_t wrap;
  int32_t gl;
};

class Wrapping : public testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, MapsToTheGLEnumerant) {
  auto texture = make<Texture2DImpl>(image());
  texture->setChanged(false);
  // Only S varies. T stays at repeat, so swapped axes show up in every case whose S value is not
  // repeat.
  texture->setWrapping(GetParam().wrap, ITexture::WRAP_REPEAT);
  EXPECT_EQ(texture->getWrappingS(), GetParam().gl);
  EXPECT_EQ(texture->getWrappingT(), 10497);
  EXPECT_TRUE(texture->isChanged());
}

// 33071 is GL_CLAMP_TO_EDGE and 33648 is GL_MIRRORED_REPEAT. Unknown values such as 0 and 243 do
// not throw, unlike those for filtering and blending; they fall back to clamping.
INSTANTIATE_TEST_SUITE_P(Values, Wrapping,
                         testing::Values(WrapCase{240, 33071}, WrapCase{241, 10497}, WrapCase{242, 33648},
                                         WrapCase{0, 33071}, WrapCase{243, 33071}));

TEST(Settings, FilterAndBlendingRangesAreChecked) {
  auto texture = make<Texture2DImpl>(image());
  // The level filter comes first, the image filter second: 207 is refused as a level filter, 208
  // and 212 as image filters. A null text means that only the exception type is compared.
  EXPECT_QV_THROW(texture->setFiltering(207, 209), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(texture->setFiltering(208, 208), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(texture->setFiltering(208, 212), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  EXPECT_QV_THROW(texture->setBlending(229), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  texture->setFiltering(ITexture::FILTER_LINEAR, ITexture::FILTER_ANISOTROPIC);
  texture->setBlending(ITexture::FUNC_ADD);
  EXPECT_EQ(texture->getLevelFilter(), ITexture::FILTER_LINEAR);
  EXPECT_EQ(texture->getImageFilter(), ITexture::FILTER_ANISOTROPIC);
  EXPECT_EQ(texture->getBlending(), ITexture::FUNC_ADD);
}

TEST(Settings, BlendColourTakesRgbBytesAndZeroAlpha) {
  auto texture = make<Texture2DImpl>(image());
  // The bytes read alpha, red, green, blue: 0xFF red gives 1, 0x80 green gives 128/255 and 0x00
  // blue gives 0. The top byte is 0xFF, yet alpha comes out as 0.
  texture->setBlendColor(0xFFFF8000u);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[0], 1.0f);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[2], 0.0f);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[3], 0.0f);
}

TEST(Image, SettingTheSameImageKeepsTheCountAndARefusedOneKeepsTheOld) {
  auto picture = image();
  auto texture = make<Texture2DImpl>(picture);
  // Taken once the texture already holds its reference, so setting the same image must balance any
  // reference it adds with one it releases.
  int32_t count = picture->getRefCount();
  texture->setChanged(false);
  texture->setImage(picture);
  EXPECT_EQ(picture->getRefCount(), count);
  EXPECT_FALSE(texture->isChanged());
  // Both refusals must come before any state changes: the old image stays in place and the flag
  // stays clear.
  EXPECT_QV_THROW(texture->setImage(image(4097, 1)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "!checkDimensions(image)");
  EXPECT_QV_THROW(texture->setImage(nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "!image");
  EXPECT_EQ(texture->getImageBase(), picture.get());
  EXPECT_FALSE(texture->isChanged());
}

// The renderer gives a new image's GL texture the wrap and filter settings
// only for a changed texture; without them it keeps GL's mipmapped
// default and samples black.
TEST(Image, ANewImageMarksTheTextureChanged) {
  auto texture = make<Texture2DImpl>(image());
  texture->setChanged(false);
  auto other = image(8, 8);
  texture->setImage(other);
  EXPECT_EQ(texture->getImageBase(), other.get());
  EXPECT_TRUE(texture->isChanged());
}

TEST(Animation, ColourTrackClampsTheBlendColourAndKeepsAlpha) {
  auto texture = make<Texture2DImpl>(image());
  texture->setChanged(false);
  // 2 clamps to 1, -1 clamps to 0 and 0.5 passes through. With three components there is no alpha
  // value to apply, so the fourth stays 0.
  float values[3] = {2, -1, 0.5f};
  EXPECT_EQ(texture->updateProperty(qv::IAnimationTrack::COLOR, values, 3), 1);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[0], 1);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[1], 0);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[2], 0.5f);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[3], 0);
  EXPECT_TRUE(texture->isChanged());
  // Compatibility depends on the track's property: a colour track fits a texture, an alpha track
  // does not.
  auto color = make<qv::AnimationTrackImpl>(qvtest::constantChain({1, 1, 1}), qv::IAnimationTrack::COLOR);
  auto alpha = make<qv::AnimationTrackImpl>(qvtest::constantChain({1}), qv::IAnimationTrack::ALPHA);
  EXPECT_TRUE(texture->isCompatible(color.get()));
  EXPECT_FALSE(texture->isCompatible(alpha.get()));
}

TEST(Duplicate, CopySharesTheImageAndLeavesTheCombinerOut) {
  auto picture = image();
  auto texture = make<Texture2DImpl>(picture);
  texture->setCombiner(make<qv::TextureCombinerImpl>());
  texture->setWrapping(ITexture::WRAP_CLAMP, ITexture::WRAP_MIRRORED_REPEAT);
  texture->setLodBias(1.5f);
  // Cleared on the source so that the copy's flag, checked last, cannot simply be inherited: a
  // copy has to start out changed whatever state its source is in.
  texture->setChanged(false);
  auto copy = boost::static_pointer_cast<Texture2DImpl>(texture->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getImageBase(), picture.get());
  EXPECT_FALSE(copy->getCombiner());
  EXPECT_EQ(copy->getWrappingT(), 33648);
  EXPECT_FLOAT_EQ(copy->getLodBias(), 1.5f);
  EXPECT_TRUE(copy->isChanged());
}

TEST(ObjectGraph, ImageIsFoundAndReferencedButTheCombinerIsNot) {
  auto picture = image();
  picture->setUserID(42);
  auto texture = make<Texture2DImpl>(picture);
  texture->setCombiner(make<qv::TextureCombinerImpl>());
  qv::QVBaseArray images;
  EXPECT_EQ(texture->findAll(qv::O3D_ImageBase, images), 1);
  // The count covers newly found objects. The image is already in the array from the first call,
  // so the second adds nothing and returns 0.
  EXPECT_EQ(texture->findAll(qv::O3D_ImageBase, images), 0);
  qv::QVBaseArray combiners;
  EXPECT_EQ(texture->findAll(qv::O3D_TextureCombiner, combiners), 0);
  EXPECT_EQ(texture->find(42).get(), picture.get());
  qv::QVBaseArray refs;
  EXPECT_EQ(texture->getReferences(&refs), 1);
  EXPECT_EQ(refs[0].get(), picture.get());
}

// Images record by serial whose settings their GL texture holds, so a
// serial must never be shared, not even by textures made at once on
// loader threads or by a copy.
TEST(Serial, EveryTextureHasItsOwnEvenAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  auto picture = image();
  std::vector<std::vector<uint32_t>> serials(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread appends to its own inner vector, so the lists need no lock. The texture is a
      // temporary that dies at the end of the statement, so a serial must stay unique even after
      // its texture is gone.
      for (int i = 0; i < kEach; ++i) serials[size_t(t)].push_back(make<Texture2DImpl>(picture)->getSerial());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<uint32_t> all;
  for (const auto& list : serials) all.insert(all.end(), list.begin(), list.end());
  auto texture = make<Texture2DImpl>(picture);
  all.push_back(texture->getSerial());
  all.push_back(boost::static_pointer_cast<Texture2DImpl>(texture->duplicate())->getSerial());
  // 4 threads x 200 textures plus one more and its copy make 802 serials. Sorting brings equal
  // values together, so adjacent_find finds any duplicate.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // 0 must not be handed out as a serial to any texture.
  EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 0);
}

}  // namespace
