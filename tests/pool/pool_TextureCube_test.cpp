// The cube-map texture as an engine object and the ball loader on the
// generated pictures (how the renderer binds it is the picture test's).
#include "pool_TextureCube.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ScratchFolder.h"
#include "ozm_Error.h"
#include "qv_Bitmap.h"
#include "qv_MemoryObjectBase.h"
#include "qv_Texture2D.h"

namespace pool {
namespace {

namespace fs = std::filesystem;
using boost::intrusive_ptr;

// Makes a new image on each call, so the tests never share one by accident.
intrusive_ptr<qv::ImageCubeImpl> cube(int32_t edge = 8) {
  return qv::makeObject<qv::ImageCubeImpl>(int32_t(qv::IImageBase::RGB), edge);
}

TEST(TextureCube, HasItsOwnTypeBesideTheTwoDimensionalTexture) {
  auto texture = qv::makeObject<qv::TextureCubeImpl>(cube());
  EXPECT_EQ(texture->getO3DType(), 8585244);
  auto flat = qv::makeObject<qv::Texture2DImpl>(
      intrusive_ptr<qv::ImageBaseImpl>(qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGB), 8, 8)));
  EXPECT_EQ(flat->getO3DType(), 8585243);
  // Both textures belong to the general texture class, but the cube must not pass as a Texture2D,
  // or code that checks the class before casting would take it for one.
  EXPECT_TRUE(qv::isOfClass(texture->getO3DType(), qv::O3D_Texture)) << "an engine texture";
  EXPECT_FALSE(qv::isOfClass(texture->getO3DType(), qv::O3D_Texture2D));
}

TEST(TextureCube, SettingTheImageItHoldsKeepsItAliveAndNullIsAllowed) {
  intrusive_ptr<qv::ImageCubeImpl> image = cube();
  // Kept only to compare addresses and read the count after the test's own reference is dropped;
  // it owns nothing.
  qv::ImageCubeImpl* raw = image.get();
  auto texture = qv::makeObject<qv::TextureCubeImpl>(image);
  image.reset();
  // Clears the flag first, so that its state afterwards shows what setImage did.
  texture->setChanged(false);
  texture->setImage(texture->getImage());
  EXPECT_EQ(texture->getImageBase(), raw);
  // A count of 2 would mean that setting the same image again had leaked a reference.
  EXPECT_EQ(raw->getRefCount(), 1) << "only the texture holds it";
  EXPECT_FALSE(texture->isChanged());
  auto other = cube();
  texture->setImage(other);
  EXPECT_TRUE(texture->isChanged()) << "a new image gets the texture's settings applied";
  EXPECT_EQ(texture->getImage(), other);
  texture->setImage(nullptr);
  EXPECT_EQ(texture->getImageBase(), nullptr);
}

TEST(TextureCube, DuplicateSharesTheImage) {
  auto texture = qv::makeObject<qv::TextureCubeImpl>(cube());
  texture->setFiltering(qv::ITexture::FILTER_LINEAR, qv::ITexture::FILTER_LINEAR);
  intrusive_ptr<qv::QVBaseImpl> copy = texture->duplicate();
  ASSERT_TRUE(copy);
  // Checked before the static_cast below, which does no check of its own at run time.
  ASSERT_EQ(copy->getO3DType(), qv::O3D_TextureCube);
  auto& duplicated = static_cast<qv::TextureCubeImpl&>(*copy);
  EXPECT_EQ(duplicated.getImage(), texture->getImage());
  EXPECT_EQ(duplicated.getLevelFilter(), int32_t(qv::ITexture::FILTER_LINEAR));
  // The copy shares the image and carries over the filter, but it has its own serial, so the two
  // textures can be told apart.
  EXPECT_NE(duplicated.getSerial(), texture->getSerial());
}

// The ball number is padded to two digits, so 7 becomes ball07 and 0 becomes ball00, while the
// face number stays a single digit.
TEST(BallTextures, FacePathsHaveTwoDigitBallNumbers) {
  EXPECT_EQ(ballFacePath(7, 0), "balls/ball07/face0.png");
  EXPECT_EQ(ballFacePath(7, 5), "balls/ball07/face5.png");
  EXPECT_EQ(ballFacePath(12, 3), "balls/ball12/face3.png");
  EXPECT_EQ(ballFacePath(0, 4), "balls/ball00/face4.png");
}

// Goes through 16 balls of 6 faces, 96 pictures in all, and stops at the first cube or face that
// is missing, before it is dereferenced.
TEST(BallTextures, EveryBallLoadsSixRgbFacesOf128) {
  for (int32_t number = 0; number < 16; ++number) {
    intrusive_ptr<qv::TextureCubeImpl> texture = loadBallTexture(std::string(POOL_DATA_DIR) + "/", number);
    intrusive_ptr<qv::ImageCubeImpl> image = texture->getImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getFormat(), int32_t(qv::IImageBase::RGB));
    EXPECT_EQ(image->getWidth(), 128);
    for (int32_t face = 0; face < 6; ++face) {
      intrusive_ptr<qv::BitmapImpl> bitmap = image->getFace(face);
      ASSERT_TRUE(bitmap) << number << " " << face;
      EXPECT_EQ(bitmap->getFormat(), int32_t(qv::IImageBase::RGB));
    }
  }
}

TEST(BallTextures, AMissingFaceStopsTheLoad) {
  test_scratch::Folder folder("ball_faces");
  const fs::path balls = folder.path() / "balls" / "ball07";
  fs::create_directories(balls);
  // Copies faces 0 to 4, so face 5 is the only one absent.
  for (int face = 0; face < 5; ++face)
    fs::copy_file(fs::path(POOL_DATA_DIR) / ballFacePath(7, face), folder.path() / ballFacePath(7, face));
  try {
    loadBallTexture(folder.path().string() + "/", 7);
    // Reached only if the load succeeds. A try block is used because the test checks the
    // exception's type code as well as the fact that it was thrown.
    FAIL() << "a ball without its sixth face loaded";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_IO);
  }
}

TEST(BallTextures, AFaceOfAnotherSizeIsRefused) {
  test_scratch::Folder folder("ball_faces");
  fs::create_directories(folder.path() / "balls" / "ball03");
  // Face 2 is replaced by a picture from another folder under the expected name. The file
  // therefore exists, and the load has to fail on its size, with a different type code from a
  // missing file.
  for (int face = 0; face < 6; ++face)
    fs::copy_file(fs::path(POOL_DATA_DIR) / (face == 2 ? std::string("ui/dots/0.png") : ballFacePath(3, face)),
                  folder.path() / ballFacePath(3, face));
  try {
    loadBallTexture(folder.path().string() + "/", 3);
    FAIL() << "a face of another size was taken";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT);
    // The message has to name the offending file, so that one bad face among six can be found.
    EXPECT_NE(std::string(e.message()).find("face2.png"), std::string::npos) << e.message();
  }
}

}  // namespace
}  // namespace pool
