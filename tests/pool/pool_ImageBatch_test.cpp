// Pictures read ahead on worker threads: the same images, and the same
// failures, as the serial reads through the engine storage.
#include "pool_ImageBatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "ozm_Error.h"
#include "pool_Match.h"
#include "pool_Picture.h"
#include "pool_QuietMatchHost.h"
#include "pool_TextureCube.h"
#include "qv_Bitmap.h"
#include "qv_ClassId.h"
#include "qv_Storage.h"

namespace pool {
namespace {

namespace fs = std::filesystem;
using boost::intrusive_ptr;

// The trailing slash matters because picture names are appended by plain concatenation:
// "ui/dots/1.png" must land inside the data folder, not run into its name.
const std::string kData = std::string(POOL_DATA_DIR) + "/";

// Supplies the expected side of the comparisons. The returned pointer owns a reference, so calling
// .get() on the temporary inside an argument list is valid until that whole call has returned.
intrusive_ptr<qv::ImageBaseImpl> serialRead(const std::string& path) {
  return qv::StorageImpl::instance()->getImage(path.c_str(), false);
}

// Format, size, levels and every byte of every level.
void expectSameBitmap(const qv::ImageBaseImpl* got, const qv::ImageBaseImpl* want, const std::string& what) {
  // A failed ASSERT here returns from this helper alone; the calling test carries on with its next
  // picture. The null checks come first because the lines below dereference both pointers.
  ASSERT_NE(got, nullptr) << what;
  ASSERT_NE(want, nullptr) << what;
  // The class check has to precede the static_casts, which verify nothing themselves.
  ASSERT_TRUE(qv::isOfClass(got->getO3DType(), qv::O3D_Bitmap)) << what;
  ASSERT_TRUE(qv::isOfClass(want->getO3DType(), qv::O3D_Bitmap)) << what;
  const auto& a = static_cast<const qv::BitmapImpl&>(*got);
  const auto& b = static_cast<const qv::BitmapImpl&>(*want);
  // If both pointers named one object, the pixel comparison below would compare a buffer with
  // itself and pass whatever it held.
  EXPECT_NE(&a, &b) << what << ": a picture of its own, not a shared one";
  EXPECT_EQ(a.getFormat(), b.getFormat()) << what;
  EXPECT_EQ(a.getWidth(), b.getWidth()) << what;
  EXPECT_EQ(a.getHeight(), b.getHeight()) << what;
  EXPECT_EQ(a.getMipLevelCount(), b.getMipLevelCount()) << what;
  // Equal sizes keep memcmp inside both buffers, and the size must be above zero because comparing
  // zero bytes succeeds for any content.
  ASSERT_EQ(a.getBufferSize(), b.getBufferSize()) << what;
  ASSERT_GT(a.getBufferSize(), 0) << what;
  EXPECT_EQ(0, std::memcmp(a.getPixels(), b.getPixels(), size_t(a.getBufferSize()))) << what;
}

// The parameter is the worker count handed to ImageBatch, so each test of this suite runs once per
// count listed at the instantiation.
class ImageBatchWorkers : public ::testing::TestWithParam<unsigned> {};

TEST_P(ImageBatchWorkers, EveryPictureOfTheLoadEqualsItsSerialRead) {
  const std::vector<std::string> files = Picture::pictureFiles();
  // 104 names: three named textures, four dots, one chalk ball, and six faces for each of 16
  // balls.
  ASSERT_EQ(files.size(), 3u + 4u + 1u + 16u * 6u);
  ImageBatch batch(kData, files, GetParam());
  // A repeated name counts once in pending(), so equality here also shows that the list holds no
  // duplicates.
  EXPECT_EQ(batch.pending(), files.size());
  // Taken in another order than read: a name finds its own picture.
  for (auto name = files.rbegin(); name != files.rend(); ++name) {
    intrusive_ptr<qv::ImageBaseImpl> image = batch.take(*name);
    expectSameBitmap(image.get(), serialRead(kData + *name).get(), *name);
  }
  EXPECT_EQ(batch.pending(), 0u);
}

TEST_P(ImageBatchWorkers, ABallBuiltFromReadAheadFacesEqualsTheSerialLoad) {
  std::vector<std::string> files;
  // The names must come from ballFacePath, as take() finds a picture by its name.
  for (int32_t face = 0; face < 6; ++face) files.push_back(ballFacePath(11, face));
  ImageBatch batch(kData, files, GetParam());
  intrusive_ptr<qv::TextureCubeImpl> ahead =
      loadBallTexture(11, [&](const std::string& name) { return batch.take(name); });
  intrusive_ptr<qv::TextureCubeImpl> serial = loadBallTexture(kData, 11);
  EXPECT_EQ(ahead->getLevelFilter(), serial->getLevelFilter());
  EXPECT_EQ(ahead->getImageFilter(), serial->getImageFilter());
  for (int32_t face = 0; face < 6; ++face)
    expectSameBitmap(ahead->getImage()->getFace(face).get(), serial->getImage()->getFace(face).get(),
                     ballFacePath(11, face));
}

// The four names mix outcomes: 0 and 2 are real pictures, 1 is missing and 3 holds plain text.
// Building the batch must not throw, and the good picture 2 must still come out after the failure
// of 1.
TEST_P(ImageBatchWorkers, AFailedReadIsRaisedWhenItsPictureIsTakenAndNotBefore) {
  test_scratch::Folder folder("read_ahead");
  fs::create_directories(folder.path() / "ui" / "dots");
  for (int i : {0, 2})
    fs::copy_file(fs::path(kData) / ("ui/dots/" + std::to_string(i) + ".png"),
                  folder.path() / ("ui/dots/" + std::to_string(i) + ".png"));
  // Not a PNG at all.
  { std::ofstream(folder.path() / "ui" / "dots" / "3.png") << "not a picture"; }
  const std::string root = folder.path().string() + "/";
  ImageBatch batch(root, {"ui/dots/0.png", "ui/dots/1.png", "ui/dots/2.png", "ui/dots/3.png"}, GetParam());
  expectSameBitmap(batch.take("ui/dots/0.png").get(), serialRead(kData + "ui/dots/0.png").get(), "dot 0");
  // Stays -1 if the serial read does not throw, which the assertion after the catch turns into a
  // test failure.
  int serialType = -1;
  try {
    serialRead(root + "ui/dots/1.png");
  } catch (const ozm::Exception& e) {
    serialType = e.type();
  }
  ASSERT_NE(serialType, -1) << "the serial read of a missing file must fail";
  try {
    batch.take("ui/dots/1.png");
    // FAIL() returns from the test rather than throwing, so the catch below does not swallow it.
    FAIL() << "a missing picture was handed out";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), serialType) << "the serial read's failure";
  }
  expectSameBitmap(batch.take("ui/dots/2.png").get(), serialRead(kData + "ui/dots/2.png").get(), "dot 2");
  // Whether unreadable content throws or yields no picture is left to the serial read; the batch
  // has to do the same. Where neither throws, the batch must hand out null.
  bool serialFailed = false;
  try {
    serialRead(root + "ui/dots/3.png");
  } catch (const ozm::Exception&) {
    serialFailed = true;
  }
  bool aheadFailed = false;
  intrusive_ptr<qv::ImageBaseImpl> broken;
  try {
    broken = batch.take("ui/dots/3.png");
  } catch (const ozm::Exception&) {
    aheadFailed = true;
  }
  EXPECT_EQ(aheadFailed, serialFailed) << "a file that is no picture fails as it does read serially";
  if (!serialFailed) {
    EXPECT_EQ(broken, nullptr);
  }
}

// One worker gives reading without parallelism, while 16 exceeds the four files and the six faces
// of the smaller batches, leaving more workers than pictures.
INSTANTIATE_TEST_SUITE_P(Workers, ImageBatchWorkers, ::testing::Values(1u, 2u, 4u, 16u));

TEST(ImageBatch, ANameReadTwiceIsReadOnceAndHandedOutOnce) {
  ImageBatch batch(kData, {"ui/dots/1.png", "ui/dots/1.png", "ui/dots/2.png"}, 4);
  EXPECT_EQ(batch.pending(), 2u);
  // Holding the first picture keeps its address occupied, so the second cannot reuse it and trip
  // the helper's check for distinct objects.
  intrusive_ptr<qv::ImageBaseImpl> first = batch.take("ui/dots/1.png");
  EXPECT_EQ(batch.pending(), 1u);
  // A second take reads the file again: a new picture, the same pixels.
  intrusive_ptr<qv::ImageBaseImpl> second = batch.take("ui/dots/1.png");
  expectSameBitmap(second.get(), first.get(), "dot 1 again");
}

TEST(ImageBatch, ANameOutsideTheBatchIsReadWhenTaken) {
  ImageBatch empty(kData);
  EXPECT_EQ(empty.pending(), 0u);
  expectSameBitmap(empty.take("cue/stick.png").get(), serialRead(kData + "cue/stick.png").get(), "the cue");
  // A failed read outside the batch surfaces from take() as the same exception class as one read
  // ahead.
  EXPECT_THROW(empty.take("no/such/picture.png"), ozm::Exception);
}

TEST(ImageBatch, TheDefaultUsesOneToFourThreads) {
  EXPECT_GE(ImageBatch::defaultWorkers(), 1u);
  EXPECT_LE(ImageBatch::defaultWorkers(), 4u);
}

// The picture's own second stage with read-ahead against the serial reads:
// its named textures, dots, chalk ball and every face of every ball.
TEST(PictureReadAhead, TheLoadedTexturesEqualTheSerialReads) {
  QuietMatchServices services(1);
  NoMatchScreens screens;
  Match match(services, screens);
  Picture picture(nullptr, kData, {});
  // Set before load() so that the count is in place when the reading starts.
  picture.loadWorkers = 4;
  picture.load(match);
  ASSERT_TRUE(picture.loaded());
  for (const char* name : {"cue/stick.png", "table/layer0.png", "table/layer1.png"})
    expectSameBitmap(picture.texture(name)->getImageBase(), serialRead(kData + name).get(), name);
  // The sizes of dots and ballVisuals are asserted before indexing, since operator[] does not
  // check its range.
  ASSERT_EQ(picture.dots.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const std::string name = "ui/dots/" + std::to_string(i) + ".png";
    expectSameBitmap(picture.dots[size_t(i)]->getImageBase(), serialRead(kData + name).get(), name);
  }
  expectSameBitmap(picture.chalkBall->getImageBase(), serialRead(kData + "test/chalk_ball.png").get(), "chalk");
  ASSERT_EQ(picture.ballVisuals.size(), 16u);
  for (int32_t number = 0; number < 16; ++number) {
    const auto* texture = picture.ballVisuals[size_t(number)].shader->getMainTexture().get();
    ASSERT_NE(texture, nullptr);
    // Guards the static_cast to the cube below; a flat texture on a ball ends the test here.
    ASSERT_EQ(texture->getO3DType(), qv::O3D_TextureCube);
    const auto& cube = static_cast<const qv::TextureCubeImpl&>(*texture);
    for (int32_t face = 0; face < 6; ++face)
      expectSameBitmap(cube.getImage()->getFace(face).get(), serialRead(kData + ballFacePath(number, face)).get(),
                       ballFacePath(number, face));
  }
}

}  // namespace
}  // namespace pool
