// The scene-file readers of textures, combiners, embedded images and
// animation, references between scene files and cube-map descriptions, on
// files made by the scene writer and the image fixture writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "qv_AnimationTrack.h"
#include "qv_Animator.h"
#include "qv_Billboard.h"
#include "qv_Bitmap.h"
#include "qv_Exterior.h"
#include "qv_ImageCube.h"
#include "qv_ImageFixtures.h"
#include "qv_KeyframeChain.h"
#include "qv_Scene.h"
#include "qv_SceneFormat.h"
#include "qv_SceneWriter.h"
#include "qv_Serializer.h"
#include "qv_Set.h"
#include "qv_Storage.h"
#include "qv_TestSupport.h"
#include "qv_Texture2D.h"
#include "qv_TextureCombiner.h"

namespace {

using boost::intrusive_ptr;
using qvtool::Body;
using qvtool::Bytes;
using qvtool::FileOptions;
using qvtool::SceneWriter;
namespace fmt = qv::sceneformat;

// Fixes the file version at 3, so tests differ only in their objects and in the announcement of
// external references. The flag is off by default; a file that holds a reference has to pass true,
// because without the announcement the load ends in an IO exception, as PlacementAndBodyAreChecked
// shows.
Bytes fileOf(const SceneWriter& w, bool externalReferences = false) {
  FileOptions options;
  options.fileVersion = 3;
  options.externalReferences = externalReferences;
  return w.write(options);
}

// Keeps the reader alive beside the root count, since roots are fetched from the reader by index.
// root() needs a reader that has been set. roots is filled by load() alone; a test that fills the
// reader itself has to ask getNumRoots() instead.
struct Loaded {
  intrusive_ptr<qv::SerializerImpl> reader;
  int32_t roots = 0;
  intrusive_ptr<qv::QVBaseImpl> root(int32_t i) const { return reader->getRoot(i); }
};

// Runs the reader over a file held in memory: start with the total size, the whole content in one
// piece, then finish. The result of receiveFull is not looked at, so a stop for an external
// reference is not served here; tests that follow references go through StorageImpl. Exceptions
// pass straight out to the caller, which the refusal tests rely on.
Loaded load(const Bytes& bytes) {
  Loaded loaded;
  loaded.reader = qv::makeObject<qv::SerializerImpl>();
  loaded.reader->start(int32_t(bytes.size()), nullptr, "test.qv");
  loaded.reader->receiveFull(bytes.data(), int32_t(bytes.size()));
  loaded.roots = loaded.reader->finish();
  return loaded;
}

// Gives null when the object is null or of another class, so callers assert the result before
// using it. The new pointer takes a reference of its own on the same object.
template <class T>
intrusive_ptr<T> as(const intrusive_ptr<qv::QVBaseImpl>& object) {
  return intrusive_ptr<T>(dynamic_cast<T*>(object.get()));
}

// A folder of its own per test, removed when the test ends.
test_scratch::Folder folderFor(const std::string& name) { return test_scratch::Folder("qv_resources_" + name); }

// Hands the path back even when the write failed, so that a call can stand inside an expression;
// the failure is still recorded by the EXPECT lines. Binary mode matters: text mode could change
// the line ends that the cube-map descriptions test and the bytes of the scene files.
std::string writeFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return path;
  // An empty vector may have a null data pointer, so nothing is written for it and a file of zero
  // length is left, which the test of a file without roots needs.
  if (!bytes.empty()) {
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  }
  std::fclose(file);
  return path;
}

qvtool::Bytes rgbPixels(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

// A 2 x 2 RGB image (red, green / blue, yellow) stored in the file.
uint32_t embeddedImage(SceneWriter& w, uint16_t version = 1) {
  SceneWriter::Image image;
  image.format = 99;
  image.width = 2;
  image.height = 2;
  // Format 99 takes three bytes a pixel, so 2 x 2 pixels need exactly 12 bytes, with no padding
  // between rows. A shorter array would be refused like the one in ImageOfTooFewPixels.
  image.pixels = rgbPixels({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});
  // The result is the object's number in the file. Whatever shows the image has to be written
  // after it and refer to it by this number.
  return w.image2D(version, image);
}

// ---- textures -----------------------------------------------------------------------------

struct WrapCase {
  // byte is what stands in the file, gl what the loaded texture has to report for it.
  uint8_t byte;
  int32_t gl;
};

class TextureWrapping : public testing::TestWithParam<WrapCase> {};

// Varies the S byte alone and holds T at 241, so a reader that swapped the two axes or used one
// byte for both would fail on the rows whose S is not 241.
TEST_P(TextureWrapping, MapsToTheGlMode) {
  SceneWriter w;
  SceneWriter::Texture t;
  t.image = embeddedImage(w);
  t.wrapS = GetParam().byte;
  t.wrapT = 241;
  w.texture2D(1, t);
  Loaded loaded = load(fileOf(w));
  // The image is written to the file too, but the texture refers to it, so the texture is left as
  // the single root.
  ASSERT_EQ(loaded.roots, 1);
  intrusive_ptr<qv::Texture2DImpl> texture = as<qv::Texture2DImpl>(loaded.root(0));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->getWrappingS(), GetParam().gl);
  EXPECT_EQ(texture->getWrappingT(), qv::Texture2DImpl::GL_WRAP_REPEAT);
}

// A byte outside the three known ones is not refused: 0 and 99 end up at 33071, the same clamping
// mode as 240. Only 241 (repeat, 10497) and 242 (mirrored repeat, 33648) lead elsewhere.
INSTANTIATE_TEST_SUITE_P(Table, TextureWrapping,
                         testing::Values(WrapCase{240, 33071}, WrapCase{0, 33071}, WrapCase{99, 33071},
                                         WrapCase{241, 10497}, WrapCase{242, 33648}));

TEST(Textures, Version1TextureTakesItsSettings) {
  SceneWriter w;
  SceneWriter::Texture t;
  t.image = embeddedImage(w);
  // Colour bytes are divided by 255 on loading: 255 becomes 1.0 and 51 becomes 51 / 255 = 0.2.
  t.blendColor[0] = 255;
  t.blendColor[1] = 51;
  t.blending = 227;
  t.levelFilter = 209;
  t.imageFilter = 209;
  w.texture2D(1, t);
  Loaded loaded = load(fileOf(w));
  intrusive_ptr<qv::Texture2DImpl> texture = as<qv::Texture2DImpl>(loaded.root(0));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->getBlending(), 227);
  EXPECT_EQ(texture->getLevelFilter(), 209);
  EXPECT_EQ(texture->getImageFilter(), 209);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[0], 1.0f);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[1], 0.2f);
  // A version-1 body carries three colour bytes, as the hand-made one in
  // FilterBytesAreABlendColourInVersion1 shows, so the fourth component stays at 0.
  EXPECT_FLOAT_EQ(texture->getBlendColor()[3], 0.0f);
  EXPECT_EQ(texture->getImage()->getWidth(), 2);
}

TEST(Textures, ExtendedTextureReadsFiltersFirstAndItsCombiner) {
  SceneWriter w;
  SceneWriter::CombinerGroup colour;
  colour.function = 20;
  colour.scale = 2;
  // A source is a small number with an optional flag added in the higher bits: 28 | 0x200 is 540.
  // The getters are expected to give the value back with its flag, not the bare 28.
  colour.sources = {31, 30, 28 | 0x200};
  SceneWriter::CombinerGroup alpha;
  alpha.function = 22;
  alpha.scale = 4;
  alpha.sources = {29 | 0x100};
  // The combiner goes into the file before the texture, because the texture names it by number.
  // Being referred to, it is no root of its own, and the root count below stays at one.
  uint32_t combiner = w.textureCombiner(2, colour, alpha);
  SceneWriter::Texture t;
  t.image = embeddedImage(w, 2);
  t.levelFilter = 210;
  t.imageFilter = 211;  // anisotropic
  // A fourth colour value is set on purpose: the loaded texture still has to report 0 there, so
  // the value must not reach the blend colour.
  t.blendColor[3] = 99;
  t.combiner = combiner;
  w.texture2D(2, t);
  Loaded loaded = load(fileOf(w));
  ASSERT_EQ(loaded.roots, 1);
  intrusive_ptr<qv::Texture2DImpl> texture = as<qv::Texture2DImpl>(loaded.root(0));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->getLevelFilter(), 210);
  EXPECT_EQ(texture->getImageFilter(), 211);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[3], 0.0f);
  intrusive_ptr<qv::TextureCombinerImpl> c = texture->getCombiner();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->getColorFunction(), 20);
  EXPECT_EQ(c->getAlphaFunction(), 22);
  EXPECT_EQ(c->getColorScale(), 2);
  EXPECT_EQ(c->getAlphaScale(), 4);
  EXPECT_EQ(c->getColorSource(2), 28 | 0x200);
  EXPECT_EQ(c->getAlphaSource(0), 29 | 0x100);
}

// The same bytes read as a version-1 texture take the filter bytes as the
// blend colour.
TEST(Textures, FilterBytesAreABlendColourInVersion1) {
  SceneWriter w;
  uint32_t image = embeddedImage(w);
  // The body is put together by hand because the writer's own texture2D picks the layout from the
  // version, and here the bytes are meant to be read under version 1 whatever they would mean in
  // the extended layout.
  Body body;
  SceneWriter::object3D(body, 1, 0);
  SceneWriter::transformable(body, nullptr);
  // Read as version 1, the bytes after the image are three of colour (209, 210, 0), the blending
  // 228, two wrap modes of 241 and two filters. In the extended layout the leading 209 and 210
  // would be filters instead, so the colour 209 / 255 and 210 / 255 proves which layout was used.
  body.ref(image).u8(209).u8(210).u8(0).u8(228).u8(241).u8(241).u8(208).u8(210);
  w.add(fmt::kTexture2D, 1, body);
  Loaded loaded = load(fileOf(w));
  intrusive_ptr<qv::Texture2DImpl> texture = as<qv::Texture2DImpl>(loaded.root(0));
  ASSERT_TRUE(texture);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[0], 209.0f / 255.0f);
  EXPECT_FLOAT_EQ(texture->getBlendColor()[1], 210.0f / 255.0f);
  EXPECT_EQ(texture->getBlending(), 228);
}

// One file that must not load: build writes the faulty objects, type is the exception expected,
// and text its message, or null where the case names none.
struct BadObject {
  const char* name;
  std::function<void(SceneWriter&)> build;
  kw_ozm_tagExceptionType type;
  const char* text;
};

// GoogleTest finds this function by its name and argument type and uses it to show a parameter.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const BadObject& c, std::ostream* os) { *os << c.name; }

class BadResourceObject : public testing::TestWithParam<BadObject> {};

TEST_P(BadResourceObject, IsRefusedWithItsType) {
  SceneWriter w;
  GetParam().build(w);
  // The file is made outside the checked expression, so an exception thrown while writing it
  // cannot pass for the reader's refusal.
  Bytes bytes = fileOf(w);
  EXPECT_QV_THROW(load(bytes), GetParam().type, GetParam().text);
}

// A valid sequence of two keyframes, (0, 0, 0) at time 0 and (10, 0, 0) at 1000. The refusal cases
// spoil a copy of it, and the animation tests rely on the value halfway, x = 5 at time 500.
SceneWriter::KeyframeSequence twoKeys() {
  SceneWriter::KeyframeSequence k;
  k.keyframes = {{0, {0, 0, 0}}, {1000, {10, 0, 0}}};
  return k;
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. Where the order of the reader's checks matters, a case breaks two rules
// at once and the exception type tells which check came first.
INSTANTIATE_TEST_SUITE_P(Table, BadResourceObject,
                         testing::Values(BadObject{"TextureWithoutImage",
                                                   [](SceneWriter& w) {
                                                     // No image is set, and the refusal comes from the
                                                     // texture, not from the file's structure: a null
                                                     // pointer exception rather than an IO one.
                                                     SceneWriter::Texture t;
                                                     w.texture2D(1, t);
                                                   },
                                                   KW_OZM_EXCEPTION_NULL_POINTER, "!image"},
                                         BadObject{"TextureOnAMaterial",
                                                   [](SceneWriter& w) {
                                                     const uint8_t white[4] = {255, 255, 255, 255};
                                                     SceneWriter::Texture t;
                                                     // The number leads to a real object of the wrong
                                                     // class. It is treated just like a missing image,
                                                     // with the same "!image" message, so a wrong class
                                                     // does not get an error of its own.
                                                     t.image = w.material(1, white);
                                                     w.texture2D(1, t);
                                                   },
                                                   KW_OZM_EXCEPTION_NULL_POINTER, "!image"},
                                         BadObject{"TextureOnAnImageWiderThan4096",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::Image image;
                                                     image.format = 97;
                                                     // Being mutable, the image needs no pixels in the
                                                     // file, so a width of 4097 costs nothing here. The
                                                     // image itself loads; it is the texture's check of
                                                     // its image's dimensions that fails.
                                                     image.isMutable = true;
                                                     image.width = 4097;
                                                     SceneWriter::Texture t;
                                                     t.image = w.image2D(1, image);
                                                     w.texture2D(1, t);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "!checkDimensions(image)"},
                                         BadObject{"LevelFilter211",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::Texture t;
                                                     t.image = embeddedImage(w);
                                                     // 211 is a valid image filter, as the extended
                                                     // texture test shows, but not a valid level filter.
                                                     // The two settings therefore need separate checks.
                                                     t.levelFilter = 211;
                                                     w.texture2D(2, t);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                                         BadObject{"Blending229",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::Texture t;
                                                     t.image = embeddedImage(w);
                                                     // One past 228, which loads as a blending mode in
                                                     // the version-1 test above.
                                                     t.blending = 229;
                                                     w.texture2D(1, t);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                                         BadObject{"AlphaFunctionDot3",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::CombinerGroup alpha;
                                                     alpha.function = 18;
                                                     // The colour group is left at its defaults, so the
                                                     // refusal can only come from the alpha group.
                                                     w.textureCombiner(1, SceneWriter::CombinerGroup(), alpha);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                                         BadObject{"AlphaSourceWithTheAlphaFlag",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::CombinerGroup alpha;
                                                     // The same value, 28 | 0x200, is accepted as a
                                                     // colour source in the extended texture test. Which
                                                     // flags a source may carry depends on the group it
                                                     // is in.
                                                     alpha.sources = {28 | 0x200, 31};
                                                     w.textureCombiner(1, SceneWriter::CombinerGroup(), alpha);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                                         BadObject{"CombinerScale3",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::CombinerGroup colour;
                                                     // 2 and 4 load as scales in the extended texture
                                                     // test, and 1 in the scene made from text; 3 between
                                                     // them does not.
                                                     colour.scale = 3;
                                                     w.textureCombiner(1, colour, SceneWriter::CombinerGroup());
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                                         BadObject{"ImagePixelsPastTheBody",
                                                   [](SceneWriter& w) {
                                                     Body body;
                                                     SceneWriter::object3D(body, 1, 0);
                                                     // After format, mutable flag, width, height and an
                                                     // empty palette the body announces two pixel bytes
                                                     // but holds one. The length has to be compared with
                                                     // what is left of the body before anything is
                                                     // copied, and the failure is an IO exception because
                                                     // the file itself is inconsistent.
                                                     body.u8(97).boolean(false).u32(1).u32(1).u32(0).u32(2).u8(7);
                                                     w.add(fmt::kImage2D, 1, body);
                                                   },
                                                   KW_OZM_EXCEPTION_IO, nullptr},
                                         BadObject{"ImageOfTooFewPixels",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::Image image;
                                                     image.width = 2;
                                                     // The array's length and its content agree here, so
                                                     // the body reads cleanly and it is the image that
                                                     // finds three bytes too few for its size. That is
                                                     // why the type is an illegal argument, unlike the
                                                     // case before.
                                                     image.pixels = {1, 2, 3};
                                                     w.image2D(1, image);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "dataSize < expectedImageSize"},
                                         BadObject{"RepeatModeOutsideTheTwo",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::KeyframeSequence k = twoKeys();
                                                     k.repeatMode = 194;
                                                     // Both the repeat mode and the encoding are bad. The
                                                     // illegal argument shows that the repeat mode is
                                                     // checked first, since the bad encoding alone gives
                                                     // an IO exception in the next case.
                                                     k.encoding = 3;
                                                     w.keyframeSequence(1, k);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                                         BadObject{"UnknownEncodingAfterTheChecks",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::KeyframeSequence k = twoKeys();
                                                     // All else in the sequence is valid, so the reader
                                                     // gets as far as choosing how to read the keyframes
                                                     // and fails there.
                                                     k.encoding = 3;
                                                     w.keyframeSequence(1, k);
                                                   },
                                                   KW_OZM_EXCEPTION_IO, nullptr},
                                         BadObject{"ValidRangePastTheLastKeyframe",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::KeyframeSequence k = twoKeys();
                                                     // Two keyframes have the indices 0 and 1, so 2 is
                                                     // the first index outside.
                                                     k.validLast = 2;
                                                     w.keyframeSequence(1, k);
                                                   },
                                                   KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, nullptr},
                                         BadObject{"NegativeKeyframeTime",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::KeyframeSequence k = twoKeys();
                                                     // The first keyframe is still valid; the time has to
                                                     // be checked for each keyframe as it is set.
                                                     k.keyframes[1].time = -1;
                                                     w.keyframeSequence(1, k);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "time < 0"},
                                         BadObject{"EventWithIdZero",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::KeyframeSequence k = twoKeys();
                                                     // The time 5 is acceptable, so the id of 0 is what
                                                     // breaks the shared condition. The sequence is
                                                     // written as version 2, as in the other test that
                                                     // uses events.
                                                     k.events = {{5, 0}};
                                                     w.keyframeSequence(2, k);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "time < 0 || eventID == 0"},
                                         BadObject{"MoreKeyframesThanTheBodyHolds",
                                                   [](SceneWriter& w) {
                                                     Body body;
                                                     SceneWriter::object3D(body, 1, 0);
                                                     // The fields are interpolation, repeat mode,
                                                     // encoding, duration, valid range, component count
                                                     // and keyframe count. 60000 fits into 16 bits, so
                                                     // the count passes that limit and the reader fails
                                                     // on the data, of which the body holds none.
                                                     body.u8(176).u8(192).u8(0).i32(10).i32(0).i32(0).i32(3).i32(60000);
                                                     w.add(fmt::kKeyframeSequence, 1, body);
                                                   },
                                                   KW_OZM_EXCEPTION_IO, nullptr},
                                         BadObject{"MoreKeyframesThanSixteenBits",
                                                   [](SceneWriter& w) {
                                                     Body body;
                                                     SceneWriter::object3D(body, 1, 0);
                                                     // 65536 is the first count that no longer fits into
                                                     // 16 bits. The body holds no keyframes here either,
                                                     // so the index exception rather than an IO one shows
                                                     // that the count is checked before any keyframe is
                                                     // read.
                                                     body.u8(176).u8(192).u8(0).i32(10).i32(0).i32(0).i32(1).i32(65536);
                                                     w.add(fmt::kKeyframeSequence, 1, body);
                                                   },
                                                   KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, nullptr},
                                         BadObject{"TrackOnAMaterial",
                                                   [](SceneWriter& w) {
                                                     const uint8_t white[4] = {255, 255, 255, 255};
                                                     // As with the texture on a material, an object of
                                                     // the wrong class counts as no sequence at all.
                                                     w.animationTrack(1, w.material(1, white), 0, 275);
                                                   },
                                                   KW_OZM_EXCEPTION_NULL_POINTER, "!sequence"},
                                         BadObject{"TrackPropertyNeedingOtherComponents",
                                                   [](SceneWriter& w) {
                                                     // The keyframes carry three values, which property
                                                     // 275 accepts in the tests below. Property 256 wants
                                                     // another number of components, so sequence and
                                                     // property have to be checked against each other.
                                                     w.animationTrack(1, w.keyframeSequence(1, twoKeys()), 0, 256);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr},
                                         BadObject{"ControllerIntervalReversed",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::AnimationController c;
                                                     // The start lies after the end; 10 to 20 loads in
                                                     // ControllerKeepsItsFieldsAndAZeroWeight.
                                                     c.activeStart = 10;
                                                     c.activeEnd = 5;
                                                     w.animationController(1, c);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "start > end"},
                                         BadObject{"ControllerNegativeWeight",
                                                   [](SceneWriter& w) {
                                                     SceneWriter::AnimationController c;
                                                     // Only weights below zero are refused; a weight of
                                                     // exactly zero must load, which has its own test.
                                                     c.weight = -1.0f;
                                                     w.animationController(1, c);
                                                   },
                                                   KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "weight < 0"}),
                         [](const testing::TestParamInfo<BadObject>& info) { return std::string(info.param.name); });

// ---- images -------------------------------------------------------------------------------

TEST(Images, ExtendedFormatKeepsItsLowByte) {
  SceneWriter w;
  SceneWriter::Image image;
  // 0x163 & 0xFF is 0x63, or 99, so the three bytes below make one full pixel. The bits above the
  // low byte are dropped and do not show in getFormat().
  image.format = 0x163;
  image.pixels = {1, 2, 3};
  w.image2D(2, image);
  Loaded loaded = load(fileOf(w));
  intrusive_ptr<qv::BitmapImpl> bitmap = as<qv::BitmapImpl>(loaded.root(0));
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->getFormat(), 99);
  EXPECT_EQ(std::vector<uint8_t>(bitmap->getPixels(), bitmap->getPixels() + 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(Images, PaletteImageIsConvertedAndMutableOneHasNoPixels) {
  SceneWriter w;
  SceneWriter::Image paletted;
  paletted.format = 99;
  paletted.width = 3;
  // Six bytes make two palette entries, (10, 20, 30) and (40, 50, 60). The pixel bytes 1, 0, 1 are
  // indices into them, so the loaded bitmap holds 3 x 3 = 9 colour bytes and no longer any index.
  paletted.palette = {10, 20, 30, 40, 50, 60};
  paletted.pixels = {1, 0, 1};
  w.image2D(1, paletted);
  SceneWriter::Image empty;
  empty.format = 100;
  // A mutable image is stored without pixels, and the loaded one answers null from getPixels()
  // although its size is 4 x 4. Callers must test the pointer before they read from it.
  empty.isMutable = true;
  empty.width = 4;
  empty.height = 4;
  w.image2D(1, empty);
  Loaded loaded = load(fileOf(w));
  // Neither image refers to the other, so both are roots, and they come in the order of the file.
  ASSERT_EQ(loaded.roots, 2);
  intrusive_ptr<qv::BitmapImpl> first = as<qv::BitmapImpl>(loaded.root(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(std::vector<uint8_t>(first->getPixels(), first->getPixels() + 9),
            (std::vector<uint8_t>{40, 50, 60, 10, 20, 30, 40, 50, 60}));
  intrusive_ptr<qv::BitmapImpl> second = as<qv::BitmapImpl>(loaded.root(1));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->getFormat(), 100);
  EXPECT_EQ(second->getPixels(), nullptr);
}

// Sprites were refused while images could not be read; an embedded image
// now gives a sprite that shows it.
TEST(Images, SpriteOnAnEmbeddedImageLoads) {
  SceneWriter w;
  uint32_t image = embeddedImage(w);
  uint32_t appearance = w.appearance(1, SceneWriter::Appearance());
  // The crop covers the whole 2 x 2 image.
  const int32_t crop[4] = {0, 0, 2, 2};
  w.sprite(1, true, image, appearance, crop);
  Loaded loaded = load(fileOf(w));
  // Image and appearance are both used by the sprite, which leaves the sprite as the only root.
  ASSERT_EQ(loaded.roots, 1);
  intrusive_ptr<qv::BillboardImpl> sprite = as<qv::BillboardImpl>(loaded.root(0));
  ASSERT_TRUE(sprite);
  ASSERT_TRUE(sprite->getImage());
  EXPECT_EQ(sprite->getImage()->getWidth(), 2);
}

// ---- animation ----------------------------------------------------------------------------

float firstValue(const qv::KeyframeChainImpl& chain, int32_t keyframe, int32_t component = 0) {
  // getKeyframe writes the values of the whole keyframe, not just the one asked for, so the buffer
  // must have room for each component. One hundred is far above the four that the tests use at
  // most.
  float value[100] = {};
  chain.getKeyframe(0, keyframe, value);
  return value[component];
}

TEST(Animation, QuantisedValuesAreScaledAndBiased) {
  SceneWriter w;
  SceneWriter::KeyframeSequence bytes;
  bytes.encoding = 1;
  bytes.components = 1;
  bytes.bias = {1.0f};
  bytes.scale = {2.0f};
  // The keyframes bring only their times. With encoding 1 or 2 the values come from the quantised
  // list, one for each component of each keyframe.
  bytes.keyframes = {{0, {}}, {10, {}}};
  // A stored value is divided by the largest its width can hold, multiplied by the scale and then
  // moved by the bias: 255 / 255 * 2 + 1 = 3 and 0 / 255 * 2 + 1 = 1.
  bytes.quantised = {255, 0};
  w.keyframeSequence(1, bytes);
  SceneWriter::KeyframeSequence shorts;
  shorts.encoding = 2;
  shorts.components = 1;
  shorts.bias = {0.0f};
  shorts.scale = {1.0f};
  shorts.keyframes = {{0, {}}};
  // With two bytes the divisor is 65535, so this value gives 1. Dividing by 255 here would give
  // 257.
  shorts.quantised = {65535};
  w.keyframeSequence(1, shorts);
  Loaded loaded = load(fileOf(w));
  ASSERT_EQ(loaded.roots, 2);
  intrusive_ptr<qv::KeyframeChainImpl> a = as<qv::KeyframeChainImpl>(loaded.root(0));
  intrusive_ptr<qv::KeyframeChainImpl> b = as<qv::KeyframeChainImpl>(loaded.root(1));
  ASSERT_TRUE(a && b);
  EXPECT_FLOAT_EQ(firstValue(*a, 0), 3.0f);
  EXPECT_FLOAT_EQ(firstValue(*a, 1), 1.0f);
  EXPECT_EQ(a->getKeyframeTime(1), 10);
  EXPECT_FLOAT_EQ(firstValue(*b, 0), 1.0f);
}

TEST(Animation, SlerpKeyframesAreNormalised) {
  SceneWriter w;
  SceneWriter::KeyframeSequence k;
  k.interpolation = 177;
  k.components = 4;
  // The second keyframe has length 2 and becomes (0, 0, 0, 1). The first has length zero and
  // cannot be divided by it; it must become (0, 0, 0, 1) too, the rotation that turns nothing, and
  // not a row of NaNs.
  k.keyframes = {{0, {0, 0, 0, 0}}, {5, {0, 0, 0, 2}}};
  w.keyframeSequence(1, k);
  Loaded loaded = load(fileOf(w));
  intrusive_ptr<qv::KeyframeChainImpl> chain = as<qv::KeyframeChainImpl>(loaded.root(0));
  ASSERT_TRUE(chain);
  for (int32_t key = 0; key < 2; ++key) {
    EXPECT_FLOAT_EQ(firstValue(*chain, key, 0), 0.0f);
    EXPECT_FLOAT_EQ(firstValue(*chain, key, 3), 1.0f);
  }
}

TEST(Animation, ReversedValidRangeLoadsAndEqualTimeEventsComeInReverse) {
  SceneWriter w;
  SceneWriter::KeyframeSequence k;
  k.components = 1;
  k.repeatMode = 193;
  for (int32_t i = 0; i < 6; ++i) k.keyframes.push_back({i * 10, {float(i)}});
  // The first index is greater than the last, though both lie within the six keyframes. That must
  // load and be kept as it stands, not swapped or refused.
  k.validFirst = 5;
  k.validLast = 2;
  k.channels = 2;
  // Events come back sorted by time, so 50 moves to the front. Of the two at 100 the one added
  // later comes first: the order is 9, 8, 7. A plain stable sort of the file's order would give 9,
  // 7, 8.
  k.events = {{100, 7}, {100, 8}, {50, 9}};
  w.keyframeSequence(2, k);
  Loaded loaded = load(fileOf(w));
  intrusive_ptr<qv::KeyframeChainImpl> chain = as<qv::KeyframeChainImpl>(loaded.root(0));
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->getValidRangeFirst(), 5);
  EXPECT_EQ(chain->getValidRangeLast(), 2);
  EXPECT_TRUE(chain->isLooping());
  EXPECT_EQ(chain->getChannelCount(), 2);
  const auto& events = chain->getEvents();
  ASSERT_EQ(events.size(), 3);
  EXPECT_EQ(events[0].first, 50);
  EXPECT_EQ(events[1].second, 8);
  EXPECT_EQ(events[2].second, 7);
}

// The same bytes are a two-byte property in version 2 and a four-byte one
// in version 1 (whose two extra bytes here make the body too long).
TEST(Animation, TrackPropertyWidthFollowsTheVersion) {
  for (uint16_t version : {1, 2}) {
    SceneWriter w;
    // The sequence is written in the same version as the track, so the property's width is the
    // only thing in doubt.
    uint32_t sequence = w.keyframeSequence(version, twoKeys());
    Body body;
    SceneWriter::object3D(body, version, 0);
    // With the low bytes first, 275 and 0 in two bytes each are the same four bytes as 275 in
    // four. Version 1 takes the four as one property and loads. Version 2 takes two and leaves two
    // unread, and a body with bytes left over is an IO error.
    body.ref(sequence).ref(0).u16(275).u16(0);
    w.add(fmt::kAnimationTrack, version, body);
    if (version == 1) {
      Loaded loaded = load(fileOf(w));
      intrusive_ptr<qv::AnimationTrackImpl> track = as<qv::AnimationTrackImpl>(loaded.root(0));
      ASSERT_TRUE(track);
      EXPECT_EQ(track->getTargetProperty(), 275);
    } else {
      EXPECT_QV_THROW(load(fileOf(w)), KW_OZM_EXCEPTION_IO, nullptr);
    }
  }
}

TEST(Animation, ControllerKeepsItsFieldsAndAZeroWeight) {
  SceneWriter w;
  SceneWriter::AnimationController c;
  c.speed = 2.0f;
  // Zero is the lowest weight allowed, and it has to arrive as 0 rather than be taken for a
  // missing value.
  c.weight = 0.0f;
  c.activeStart = 10;
  c.activeEnd = 20;
  c.referenceSequenceTime = 3.0f;
  c.referenceWorldTime = 7;
  w.animationController(1, c);
  Loaded loaded = load(fileOf(w));
  intrusive_ptr<qv::AnimatorImpl> controller = as<qv::AnimatorImpl>(loaded.root(0));
  ASSERT_TRUE(controller);
  EXPECT_FLOAT_EQ(controller->getSpeed(), 2.0f);
  EXPECT_FLOAT_EQ(controller->getWeight(), 0.0f);
  EXPECT_EQ(controller->getActiveIntervalStart(), 10);
  EXPECT_EQ(controller->getActiveIntervalEnd(), 20);
  EXPECT_FLOAT_EQ(controller->getRefSequenceTime(), 3.0f);
  EXPECT_EQ(controller->getRefWorldTime(), 7);
}

TEST(Animation, TranslationTrackMovesTheNodeHalfwayAt500) {
  // The objects are written from the inside out: sequence and controller, then the track that
  // joins them, the group that carries the track, and the world. References are by number, so an
  // object has to be written before the one that uses it.
  SceneWriter w;
  uint32_t sequence = w.keyframeSequence(1, twoKeys());
  uint32_t controller = w.animationController(1, SceneWriter::AnimationController());
  uint32_t track = w.animationTrack(1, sequence, controller, 275);
  uint32_t group = w.group(1, {}, 0, {track});
  w.world(1, {group}, 0, 0);
  Loaded loaded = load(fileOf(w));
  ASSERT_EQ(loaded.roots, 1);
  intrusive_ptr<qv::SceneImpl> world = as<qv::SceneImpl>(loaded.root(0));
  ASSERT_TRUE(world);
  // Animating the world is enough to move its child. At 500 of 1000 the value lies halfway between
  // x = 0 and x = 10, so 5.
  world->animate(500);
  float x = 0, y = 0, z = 0;
  world->getChild(0)->getTranslation(&x, &y, &z);
  EXPECT_FLOAT_EQ(x, 5.0f);
  EXPECT_FLOAT_EQ(y, 0.0f);
  EXPECT_FLOAT_EQ(z, 0.0f);
}

TEST(Animation, TracksOfOnePropertyComeBackReversed) {
  SceneWriter w;
  uint32_t sequence = w.keyframeSequence(1, twoKeys());
  std::vector<uint32_t> tracks;
  // The three tracks share one sequence and one property and have no controller. Only their ids 1,
  // 2 and 3 tell them apart.
  for (int32_t id = 1; id <= 3; ++id) tracks.push_back(w.animationTrack(1, sequence, 0, 275, id));
  w.group(1, {}, 0, tracks);
  Loaded loaded = load(fileOf(w));
  ASSERT_EQ(loaded.roots, 1);
  intrusive_ptr<qv::QVBaseImpl> group = loaded.root(0);
  ASSERT_EQ(group->getAnimationTrackCount(), 3);
  // A track added later stands before the earlier ones of the same property, so the file's order
  // 1, 2, 3 is read back as 3, 2, 1. Code that walks the tracks by index must not count on the
  // order of the file.
  EXPECT_EQ(group->getAnimationTrack(0)->getUserID(), 3);
  EXPECT_EQ(group->getAnimationTrack(1)->getUserID(), 2);
  EXPECT_EQ(group->getAnimationTrack(2)->getUserID(), 1);
}

// ---- references between files ---------------------------------------------------------------

struct PathCase {
  // name is the reference as written in the file, referrer the path of the file that holds it, and
  // expected the path to open.
  const char* name;
  const char* referrer;
  const char* expected;
};

class XrefPath : public testing::TestWithParam<PathCase> {};

TEST_P(XrefPath, IsTakenFromTheReferringFolder) {
  ozm_BasicString<char> result;
  qv::convertXrefPath(result, GetParam().name, GetParam().referrer);
  EXPECT_STREQ(result.c_str(), GetParam().expected);
}

// The referrer is cut after its last forward slash, and a backslash counts only where there is no
// forward slash: "a/b\c.qv" gives the folder "a/", hence "a/b.qv" and not "a/b\b.qv". Without
// either separator the name stays as it is.
INSTANTIATE_TEST_SUITE_P(Table, XrefPath,
                         testing::Values(PathCase{"ball.qv", "./data/menu/main.qv", "./data/menu/ball.qv"},
                                         PathCase{"ball.qv", "data\\menu\\main.qv", "data\\menu\\ball.qv"},
                                         PathCase{"ball.qv", "main.qv", "ball.qv"},
                                         PathCase{"b.qv", "a/b\\c.qv", "a/b.qv"}));

// A file whose only root is a mesh named "ball", and one whose first
// object refers to it with the next objects using it by number.
Bytes ballFile() {
  SceneWriter w;
  SceneWriter::VertexArray positions;
  // Nine values, three for each corner, make the one triangle that the strip below draws with its
  // indices 0, 1 and 2.
  positions.values = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  SceneWriter::VertexBuffer buffer;
  buffer.positions = w.vertexArray(1, positions);
  uint32_t vertices = w.vertexBuffer(1, buffer);
  uint32_t strips = w.triangleStrips(1, {0, 1, 2}, {3});
  // Array, buffer, strips and appearance are all reached through the mesh, so it is the only root.
  // Its id lets a test recognise it after it came through a reference.
  w.mesh(1, vertices, {strips}, {w.appearance(1, SceneWriter::Appearance())}, qvtool::idOfName("ball"));
  return fileOf(w);
}

TEST(Xref, ReferencedSceneTakesTheNextObjectNumber) {
  const test_scratch::Folder folder = folderFor("scene_ref");
  const std::string dir = folder.path().string();
  // The referenced file has to be on disk before main.qv is loaded, because the reference is
  // followed during that load.
  writeFile(dir + "/ball.qv", ballFile());
  SceneWriter w;
  // A reference gets an object number from the writer like any other object, and the world uses it
  // as its child. The reader has to give the loaded root that very number, or the numbers of the
  // objects after it would no longer fit.
  uint32_t ball = w.externalReference("ball.qv");
  w.world(1, {ball}, 0, 0, 77);
  const std::string main = writeFile(dir + "/main.qv", fileOf(w, true));
  // Goes through the storage and not through load(), since only the storage can find and open the
  // second file.
  intrusive_ptr<qv::SceneImpl> world = qv::StorageImpl::instance()->getScene(main.c_str());
  ASSERT_TRUE(world);
  EXPECT_EQ(world->getUserID(), 77);
  ASSERT_EQ(world->getChildCount(), 1);
  EXPECT_EQ(world->getChild(0)->getUserID(), qvtool::idOfName("ball"));
}

TEST(Xref, ReferencedWorldIsTheReferringFilesRoot) {
  const test_scratch::Folder folder = folderFor("world_ref");
  const std::string dir = folder.path().string();
  SceneWriter inner;
  inner.world(1, {}, 0, 0, 5);
  writeFile(dir + "/inner.qv", fileOf(inner));
  SceneWriter w;
  // main.qv holds no object besides this reference. The world of inner.qv becomes its root, so
  // getScene can return it, with the id 5 that it has in its own file.
  w.externalReference("inner.qv");
  const std::string main = writeFile(dir + "/main.qv", fileOf(w, true));
  intrusive_ptr<qv::SceneImpl> world = qv::StorageImpl::instance()->getScene(main.c_str());
  ASSERT_TRUE(world);
  EXPECT_EQ(world->getUserID(), 5);
}

TEST(Xref, ObjectsByIdComeInIdOrderAndSkipMissingOnes) {
  const test_scratch::Folder folder = folderFor("object_ref");
  const std::string dir = folder.path().string();
  SceneWriter inner;
  uint32_t five = inner.group(1, {}, 5);
  uint32_t seven = inner.group(1, {}, 7);
  inner.world(1, {five, seven}, 0, 0, 1);
  writeFile(dir + "/inner.qv", fileOf(inner));
  SceneWriter w;
  // Id 9 does not exist in inner.qv, which is no error, and it uses up no object number. If it
  // did, number 3 would be a gap and the world below could not find the group with id 7 there.
  w.externalObjectReference("inner.qv", {5, 9, 7});
  // Objects 2 and 3 are the groups with ids 5 and 7.
  w.world(1, {3, 2}, 0, 0, 2);
  const std::string main = writeFile(dir + "/main.qv", fileOf(w, true));
  intrusive_ptr<qv::SceneImpl> world = qv::StorageImpl::instance()->getScene(main.c_str());
  ASSERT_TRUE(world);
  ASSERT_EQ(world->getChildCount(), 2);
  EXPECT_EQ(world->getChild(0)->getUserID(), 7);
  EXPECT_EQ(world->getChild(1)->getUserID(), 5);
}

TEST(Xref, UserParametersComeAlongWithTheObject) {
  const test_scratch::Folder folder = folderFor("params_ref");
  const std::string dir = folder.path().string();
  SceneWriter inner;
  Body body;
  // The fields shared by objects come first: id 5, no animation tracks, then one user parameter
  // with id 42, a length of 3 and the bytes "abc".
  body.i32(5).u32(0).u32(1).i32(42).u32(3).u8('a').u8('b').u8('c');  // one parameter
  SceneWriter::transformable(body, nullptr);
  body.boolean(true).boolean(true).u8(255).i32(-1).boolean(false);  // node fields
  body.u32(0);                                                      // no children
  inner.add(fmt::kGroup, 1, body);
  writeFile(dir + "/inner.qv", fileOf(inner));
  SceneWriter w;
  w.externalObjectReference("inner.qv", {5});
  const std::string main = writeFile(dir + "/main.qv", fileOf(w, true));
  // The test keeps the reader itself, because the user parameters are asked from the reader and
  // getScene would return only the world. The root here is a group, not a world.
  intrusive_ptr<qv::SerializerImpl> reader = qv::makeObject<qv::SerializerImpl>();
  intrusive_ptr<qv::IDataProvider> provider = qv::StorageImpl::instance()->openDataSource(main.c_str());
  qv::StorageImpl::instance()->getSceneInternal(*reader, *provider, main.c_str());
  ASSERT_EQ(reader->getNumRoots(), 1);
  EXPECT_EQ(reader->getRoot(0)->getUserID(), 5);
  // One entry, of one parameter: count, handle, parameter count, id, length.
  ASSERT_EQ(reader->getUserParametersInfo(nullptr), 5);
  uint32_t table[5] = {};
  reader->getUserParametersInfo(table);
  EXPECT_EQ(table[0], 1u);
  EXPECT_EQ(table[3], 42u);
  EXPECT_EQ(table[4], 3u);
  uint8_t value[3] = {};
  // Takes the place of the object in the table and of the parameter within the object, both from
  // zero, not their ids. The buffer must be as long as the table says, here 3.
  ASSERT_TRUE(reader->getUserParametersValue(0, 0, value));
  EXPECT_EQ(std::string(value, value + 3), "abc");
}

TEST(Xref, ImageReferenceTakesTheNoMipmapsFlag) {
  const test_scratch::Folder folder = folderFor("image_ref");
  const std::string dir = folder.path().string();
  qvtool::PngDesc desc;
  desc.width = 4;
  desc.height = 4;
  // One grey sample for each of the 4 x 4 pixels.
  desc.samples.assign(16, 9);
  writeFile(dir + "/grey.png", qvtool::writePng(desc));
  // The first value has bit 15 alone, the second the fifteen bits below it without bit 15.
  // Together they show that this bit decides and that the others have no part in it.
  for (uint32_t flags : {0x8000u, 0x7FFFu}) {
    SceneWriter w;
    w.externalImageReference("grey.png", flags);
    // Both rounds use the same name; opening for writing empties the file of the round before.
    const std::string main = writeFile(dir + "/main.qv", fileOf(w, true));
    Loaded loaded;
    loaded.reader = qv::makeObject<qv::SerializerImpl>();
    intrusive_ptr<qv::IDataProvider> provider = qv::StorageImpl::instance()->openDataSource(main.c_str());
    qv::StorageImpl::instance()->getSceneInternal(*loaded.reader, *provider, main.c_str());
    // The count is asked from the reader because nothing has filled loaded.roots here; it is still
    // 0.
    ASSERT_EQ(loaded.reader->getNumRoots(), 1);
    intrusive_ptr<qv::BitmapImpl> bitmap = as<qv::BitmapImpl>(loaded.root(0));
    ASSERT_TRUE(bitmap);
    // A 4 x 4 image has the levels 4, 2 and 1, so three; with the flag set, only the image itself
    // is kept.
    EXPECT_EQ(bitmap->getMipLevelCount(), flags == 0x8000u ? 1 : 3);
  }
}

TEST(Xref, CyclesAreRefused) {
  const test_scratch::Folder folder = folderFor("cycles");
  const std::string dir = folder.path().string();
  SceneWriter self;
  // The shortest cycle: the file names itself. Unless it is noticed, loading would open the same
  // file again without end.
  self.externalReference("self.qv");
  const std::string selfPath = writeFile(dir + "/self.qv", fileOf(self, true));
  EXPECT_QV_THROW(qv::StorageImpl::instance()->getScene(selfPath.c_str()), KW_OZM_EXCEPTION_IO, nullptr);
  SceneWriter a;
  a.externalReference("b.qv");
  SceneWriter b;
  b.externalReference("a.qv");
  const std::string aPath = writeFile(dir + "/a.qv", fileOf(a, true));
  // The second file must exist before a.qv is loaded, so that the chain a, b, a really closes and
  // the longer cycle is what gets refused.
  writeFile(dir + "/b.qv", fileOf(b, true));
  EXPECT_QV_THROW(qv::StorageImpl::instance()->getScene(aPath.c_str()), KW_OZM_EXCEPTION_IO, nullptr);
}

TEST(Xref, ReferenceToAFileWithoutRootsIsIllegal) {
  const test_scratch::Folder folder = folderFor("empty_ref");
  const std::string dir = folder.path().string();
  // A file of zero length can be opened but gives no root. The error is an illegal argument, which
  // keeps this apart from the IO exception for a cycle.
  writeFile(dir + "/empty.qv", Bytes());
  SceneWriter w;
  w.externalReference("empty.qv");
  const std::string main = writeFile(dir + "/main.qv", fileOf(w, true));
  EXPECT_QV_THROW(qv::StorageImpl::instance()->getScene(main.c_str()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
}

TEST(Xref, PlacementAndBodyAreChecked) {
  // Without the header's announcement.
  SceneWriter unannounced;
  unannounced.externalReference("x.qv");
  // The file x.qv is never written. load() opens no files, so this refusal and those below come
  // from the reader's own checks.
  EXPECT_QV_THROW(load(fileOf(unannounced, false)), KW_OZM_EXCEPTION_IO, nullptr);
  // In the third section.
  SceneWriter late;
  late.group(1, {});
  late.externalReference("x.qv");
  FileOptions options;
  options.externalReferences = true;
  // With one object to a section the group fills a section of its own and pushes the reference
  // into the third, which is too late even though the header announces it.
  options.objectsPerSection = 1;
  EXPECT_QV_THROW(load(late.write(options)), KW_OZM_EXCEPTION_IO, nullptr);
  // A body longer than its fields.
  SceneWriter padded;
  Body body;
  // The name is complete, but one more byte follows it. Bytes left over in a body are refused, not
  // skipped.
  body.str("x.qv").u8(0);
  padded.add(fmt::kExternalReference, 1, body);
  EXPECT_QV_THROW(load(fileOf(padded, true)), KW_OZM_EXCEPTION_IO, nullptr);
  // An object reference whose id count passes the body.
  SceneWriter counted;
  Body ids;
  // The count promises 1000 ids, or 4000 bytes, where only 4 follow. It has to be checked against
  // the rest of the body before the ids are read.
  ids.str("x.qv").u32(1000).u32(5);
  counted.add(fmt::kExternalObjectReference, 1, ids);
  EXPECT_QV_THROW(load(fileOf(counted, true)), KW_OZM_EXCEPTION_IO, nullptr);
}

TEST(Xref, ObjectReferenceWithoutANameAddsNothingAndDoesNotStop) {
  SceneWriter w;
  w.externalObjectReference("", {5});
  w.group(1, {}, 3);
  Bytes bytes = fileOf(w, true);
  intrusive_ptr<qv::SerializerImpl> reader = qv::makeObject<qv::SerializerImpl>();
  reader->start(int32_t(bytes.size()), nullptr, "main.qv");
  // DONE instead of EXTERNAL_REFERENCE means that the reader went through to the end and asked the
  // caller for nothing. The group then is the only root.
  EXPECT_EQ(reader->receiveFull(bytes.data(), int32_t(bytes.size())), qv::SerializerImpl::DONE);
  ASSERT_EQ(reader->finish(), 1);
  EXPECT_EQ(reader->getRoot(0)->getUserID(), 3);
}

TEST(Xref, PendingNameIsGivenWhole) {
  SceneWriter w;
  w.externalReference("folder/ball.qv");
  Bytes bytes = fileOf(w, true);
  intrusive_ptr<qv::SerializerImpl> reader = qv::makeObject<qv::SerializerImpl>();
  reader->start(int32_t(bytes.size()), nullptr, "main.qv");
  // The reader stops at the reference and reports it. Until the caller supplies the object, the
  // name can be asked for; this test ends there and does not call finish.
  ASSERT_EQ(reader->receiveFull(bytes.data(), int32_t(bytes.size())), qv::SerializerImpl::EXTERNAL_REFERENCE);
  EXPECT_STREQ(reader->getXrefURL(), "folder/ball.qv");
  // Without a buffer the function gives the length alone: 6 for the folder, 1 for the slash and 7
  // for the file name, with no closing zero counted.
  EXPECT_EQ(reader->getXrefName(nullptr, 0), 14);
  char buffer[6] = {};
  EXPECT_EQ(reader->getXrefName(buffer, 6), 14);
  // The name is cut to the room given and gets no closing zero, so the string is built with an
  // explicit length. The result is still the full 14, by which a caller can tell that the buffer
  // was too small.
  EXPECT_EQ(std::string(buffer, 6), "folder");
}

#ifdef QV_QVSCENE_PATH
// The text front end writes textures, animation and references too.
TEST(Qvscene, WritesTexturedAnimatedAndReferencedObjects) {
  const test_scratch::Folder folder = folderFor("qvscene");
  const std::string dir = folder.path().string();
  // The reference in the text is a bare file name, which is looked up in the folder of the
  // finished scene.qv. So ball.qv has to lie beside it.
  writeFile(dir + "/ball.qv", ballFile());
  // A name is declared in a line above the ones that use it. The image has 2 x 2 pixels of three
  // bytes, hence its 12 values, and the track repeats the movement from 0 to 10 within 1000 that
  // the animation tests use.
  const std::string text =
      "file version=3 objectversion=2\n"
      "xref ball file=ball.qv\n"
      "image img format=99 width=2 height=2 pixels=1,2,3,4,5,6,7,8,9,10,11,12\n"
      "combiner cmb color=21,1,31,30 alpha=22,1,31\n"
      "texture tex image=img blending=227 wrap=242,240 filters=208,210 combiner=cmb\n"
      "appearance app textures=tex\n"
      "array pos size=2 components=3 values=-1,-1,0,1,-1,0,0,1,0\n"
      "array uv size=2 components=2 values=0,0,1,0,0,1\n"
      "buffer vb positions=pos texcoords=uv\n"
      "strips tri values=0,1,2 lengths=3\n"
      "mesh m buffer=vb indices=tri appearance=app\n"
      "sequence seq times=0,1000 values=0,0,0,10,0,0\n"
      "controller ctl speed=1\n"
      "track trk sequence=seq controller=ctl property=275\n"
      "group g children=m,ball tracks=trk\n"
      "world w\n";
  const std::string description = writeFile(dir + "/scene.txt", Bytes(text.begin(), text.end()));
  const std::string out = dir + "/scene.qv";
  // The tool has to end with 0 before the test can go on, as the steps below read the file it
  // wrote.
  ASSERT_EQ(std::system((std::string(QV_QVSCENE_PATH) + " " + description + " " + out).c_str()), 0);
  intrusive_ptr<qv::SceneImpl> world = qv::StorageImpl::instance()->getScene(out.c_str());
  ASSERT_TRUE(world);
  ASSERT_EQ(world->getChildCount(), 1);
  qv::SceneNodeImpl* group = world->getChild(0);
  ASSERT_EQ(group->getAnimationTrackCount(), 1);
  world->animate(500);
  float x = 0, y = 0, z = 0;
  group->getTranslation(&x, &y, &z);
  EXPECT_FLOAT_EQ(x, 5.0f);
  // The world hands out its child as a plain node. Its own children can be reached only after the
  // cast to a set, which also proves that the group was loaded as one.
  intrusive_ptr<qv::SetImpl> set = as<qv::SetImpl>(intrusive_ptr<qv::QVBaseImpl>(group));
  ASSERT_TRUE(set);
  ASSERT_EQ(set->getChildCount(), 2);
  // The children keep the order of the text, m and then ball, so the object from the other file is
  // the second.
  EXPECT_EQ(set->getChild(1)->getUserID(), qvtool::idOfName("ball"));
  EXPECT_TRUE(world->find(qvtool::idOfName("tex")));
  // Named objects get the id that idOfName makes from the name, so a deeply nested one such as the
  // texture can be found from the world.
  intrusive_ptr<qv::Texture2DImpl> texture = as<qv::Texture2DImpl>(world->find(qvtool::idOfName("tex")));
  ASSERT_TRUE(texture);
  // The text gives 242 for S and 240 for T. As the two differ, swapped axes would be noticed.
  EXPECT_EQ(texture->getWrappingS(), qv::Texture2DImpl::GL_WRAP_MIRRORED_REPEAT);
  EXPECT_EQ(texture->getWrappingT(), qv::Texture2DImpl::GL_WRAP_CLAMP_TO_EDGE);
  ASSERT_TRUE(texture->getCombiner());
  EXPECT_EQ(texture->getCombiner()->getColorFunction(), 21);
}
#endif

// ---- cube maps ----------------------------------------------------------------------------

Bytes greyPng(uint16_t value, uint32_t side = 2) {
  qvtool::PngDesc desc;
  desc.width = side;
  desc.height = side;
  // One sample for each pixel makes a plain grey square; the tests use the value to tell the files
  // apart and the side to give them different sizes.
  desc.samples.assign(side * side, value);
  return qvtool::writePng(desc);
}

TEST(CubeMap, DescriptionNamesSixFacesInItsFolder) {
  const test_scratch::Folder folder = folderFor("cube");
  const std::string dir = folder.path().string();
  // The lines of the description stand for the faces 0 to 5 in this order.
  const char* names[6] = {"px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"};
  std::string description;
  for (int i = 0; i < 6; ++i) {
    // The files get the grey values 10, 20 and so on up to 60, so a face loaded from the wrong
    // line is seen from its first pixel.
    writeFile(dir + "/" + names[i], greyPng(uint16_t(10 * (i + 1))));
    description += names[i];
    // Lines end in turn with a carriage return and line feed or with a line feed alone. A carriage
    // return left on the name would make the file impossible to find.
    description += i % 2 == 0 ? "\r\n" : "\n";
  }
  const std::string path = writeFile(dir + "/cube.txt", Bytes(description.begin(), description.end()));
  intrusive_ptr<qv::ImageCubeImpl> cube = qv::StorageImpl::instance()->getImageCube(path.c_str(), false);
  ASSERT_TRUE(cube);
  EXPECT_EQ(cube->getWidth(), 2);
  EXPECT_EQ(cube->getFormat(), 97);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(cube->getFace(i)->getPixels()[0], 10 * (i + 1)) << "face " << i;
}

TEST(CubeMap, EmptyFourthLineIsRefused) {
  const test_scratch::Folder folder = folderFor("cube_short");
  const std::string dir = folder.path().string();
  writeFile(dir + "/f.png", greyPng(1));
  // The blank line is not skipped in favour of the next name. The one face file exists, so the
  // missing fourth name is the only reason to refuse.
  const std::string text = "f.png\nf.png\nf.png\n\nf.png\nf.png\n";
  const std::string path = writeFile(dir + "/cube.txt", Bytes(text.begin(), text.end()));
  EXPECT_QV_THROW(qv::StorageImpl::instance()->getImageCube(path.c_str(), false), KW_OZM_EXCEPTION_IO,
                  "Error reading cubemap config file");
}

TEST(CubeMap, FacesOfAnotherSizeAreRefused) {
  const test_scratch::Folder folder = folderFor("cube_sizes");
  const std::string dir = folder.path().string();
  writeFile(dir + "/small.png", greyPng(1, 2));
  writeFile(dir + "/large.png", greyPng(1, 4));
  // The third face is 4 x 4 and the others are 2 x 2. All the files can be read, so the failure is
  // one of the argument, not an IO exception.
  const std::string text = "small.png\nsmall.png\nlarge.png\nsmall.png\nsmall.png\nsmall.png";
  const std::string path = writeFile(dir + "/cube.txt", Bytes(text.begin(), text.end()));
  EXPECT_QV_THROW(qv::StorageImpl::instance()->getImageCube(path.c_str(), false), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "Incorrect image format or size");
}

// A line of 300 characters gives a name of its first 255; the 256th is
// dropped and the rest begins the next name.
TEST(CubeMap, LongLineIsCutAt255Characters) {
  const test_scratch::Folder folder = folderFor("cube_long");
  const std::string dir = folder.path().string();
  const std::string tail = "x.png";
  std::string first(255, 'a');
  // The pieces are 255 letters a, one b and 44 characters made of 39 letters c and "x.png", so 300
  // in all. The assertion below guards the sum, since the cut has to fall exactly on the b.
  const std::string line = first + "b" + std::string(44 - tail.size(), 'c') + tail;
  ASSERT_EQ(line.size(), 300u);
  // A file with the name left after the cut does exist, so only the first name, the 255 letters,
  // leads nowhere.
  writeFile(dir + "/" + std::string(44 - tail.size(), 'c') + tail, greyPng(3));
  const std::string text = line + "\n";
  const std::string path = writeFile(dir + "/cube.txt", Bytes(text.begin(), text.end()));
  // The first face names a file that does not exist: the open fails.
  testing::internal::CaptureStdout();
  // Both streams are captured, so the test does not depend on which of them the log goes to. The
  // capture has to begin before the load and is read right after it.
  testing::internal::CaptureStderr();
  EXPECT_QV_THROW(qv::StorageImpl::instance()->getImageCube(path.c_str(), false), KW_OZM_EXCEPTION_IO, nullptr);
  std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // The line feed straight after the letters is the proof of the cut: had the b or anything after
  // it been kept in the name, this text would not be found.
  EXPECT_NE(log.find("Reading image #0: " + first + "\n"), std::string::npos);
}

}  // namespace
