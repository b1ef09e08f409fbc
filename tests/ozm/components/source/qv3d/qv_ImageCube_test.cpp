/*
 * Checks a cube image made of six bitmap faces that share one format and size. Two numberings meet
 * here: getFace takes an index from 0 to 5 and gives null outside it, while set takes a face id
 * and throws on a wrong one. The tests write pixels into faces, swap whole faces, and follow how
 * the cube reports such changes once through checkImageUpdates.
 */
#include "qv_ImageCube.h"

#include <gtest/gtest.h>

#include <vector>

#include "qv_SceneTestSupport.h"

namespace {

using qv::BitmapImpl;
using qv::IImageBase;
using qv::ImageCubeImpl;
using qvtest::make;

TEST(Cube, HasSixFacesOfItsFormatAndSize) {
  auto cube = make<ImageCubeImpl>(IImageBase::RGB, 4);
  EXPECT_EQ(cube->getO3DType(), qv::O3D_ImageCube);
  EXPECT_EQ(cube->getWidth(), 4);
  EXPECT_EQ(cube->getHeight(), 4);
  for (int32_t i = 0; i < ImageCubeImpl::FACE_COUNT; ++i) {
    auto face = cube->getFace(i);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->getFormat(), IImageBase::RGB);
    EXPECT_EQ(face->getWidth(), 4);
    // A new face has no pixel storage until something is written to it.
    EXPECT_EQ(face->getPixels(), nullptr);
  }
  EXPECT_FALSE(cube->getFace(6));
  EXPECT_FALSE(cube->getFace(-1));
  EXPECT_QV_THROW(make<ImageCubeImpl>(106, 4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "24-bit depth textures are supported only under OpenGL ES 3.0");
}

TEST(Cube, SetWritesAFaceByItsId) {
  auto cube = make<ImageCubeImpl>(IImageBase::LUMINANCE, 2);
  const uint8_t data[4] = {1, 2, 3, 4};
  cube->set(ImageCubeImpl::NEGATIVE_Y, data, 4);
  EXPECT_EQ(cube->getFace(3)->getPixels()[3], 4);
  // The 2 x 2 base level takes bytes 0 to 3, so byte 4 is the 1 x 1 level: (1 + 2 + 3 + 4) / 4 =
  // 2.5, cut to 2.
  EXPECT_EQ(cube->getFace(3)->getPixels()[4], 2);  // derived level
  EXPECT_QV_THROW(cube->set(55, data, 4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "Incorrect face");
  EXPECT_QV_THROW(cube->set(62, data, 4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "Incorrect face");
}

TEST(Cube, ReplacingAFaceChecksFormatAndSize) {
  auto cube = make<ImageCubeImpl>(IImageBase::RGB, 4);
  EXPECT_QV_THROW(cube->set(ImageCubeImpl::POSITIVE_X, nullptr), KW_OZM_EXCEPTION_NULL_POINTER, "Image is NULL");
  EXPECT_QV_THROW(cube->set(62, make<BitmapImpl>(IImageBase::RGB, 4, 4)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "Incorrect face");
  // The size matches here; the NO_MIPMAPS flag alone makes the format a different one.
  EXPECT_QV_THROW(
      cube->set(ImageCubeImpl::POSITIVE_X, make<BitmapImpl>(IImageBase::RGB | IImageBase::NO_MIPMAPS, 4, 4)),
      KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "Incorrect image format or size");
  EXPECT_QV_THROW(cube->set(ImageCubeImpl::POSITIVE_X, make<BitmapImpl>(IImageBase::RGB, 4, 2)),
                  KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "Incorrect image format or size");
  auto face = make<BitmapImpl>(IImageBase::RGB, 4, 4);
  cube->set(ImageCubeImpl::NEGATIVE_Z, face);
  // The cube keeps the given bitmap itself, not a copy of its pixels.
  EXPECT_EQ(cube->getFace(5).get(), face.get());
}

TEST(Cube, FaceChangesAndReplacementsAreReportedOnce) {
  auto cube = make<ImageCubeImpl>(IImageBase::LUMINANCE, 2);
  // A new cube reports a change once, although nothing has been written yet.
  EXPECT_TRUE(cube->checkImageUpdates());
  EXPECT_FALSE(cube->checkImageUpdates());
  const uint8_t data[4] = {1, 2, 3, 4};
  cube->set(ImageCubeImpl::POSITIVE_Z, data, 4);
  EXPECT_TRUE(cube->checkImageUpdates());
  EXPECT_FALSE(cube->checkImageUpdates());
  // A new face may carry the change count the old one had: replacing it
  // must still be reported.
  auto old = cube->getFace(0);
  auto fresh = make<BitmapImpl>(IImageBase::LUMINANCE, 2, 2);
  // Fixes the premise of the case: an unwritten bitmap already has count 1, so comparing counts
  // alone could miss the swap.
  ASSERT_EQ(fresh->getChangeCount(), 1);
  cube->set(ImageCubeImpl::POSITIVE_X, fresh);
  EXPECT_TRUE(cube->checkImageUpdates());
  EXPECT_FALSE(cube->checkImageUpdates());
  // A face looked at on its own keeps its own report.
  EXPECT_TRUE(fresh->checkImageUpdates());
}

TEST(Cube, DisposeDropsEveryFacesPixels) {
  auto cube = make<ImageCubeImpl>(IImageBase::LUMINANCE, 2);
  const uint8_t data[4] = {1, 2, 3, 4};
  // Fills the faces first, since an unwritten face has null pixels anyway and would prove nothing.
  for (int32_t id = ImageCubeImpl::POSITIVE_X; id <= ImageCubeImpl::NEGATIVE_Z; ++id) cube->set(id, data, 4);
  cube->disposeBuffer();
  for (int32_t i = 0; i < ImageCubeImpl::FACE_COUNT; ++i) EXPECT_EQ(cube->getFace(i)->getPixels(), nullptr);
}

TEST(Cube, IsNotDuplicated) {
  auto cube = make<ImageCubeImpl>(IImageBase::RGB, 2);
  EXPECT_FALSE(cube->duplicate());
}

}  // namespace
