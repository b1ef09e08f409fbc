// Texture upload, parameters and GL lifetime against a recording GL table:
// what is made, uploaded, set and deleted, call by call.
#include "images/qv_TextureUpload.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "qv_Bitmap.h"
#include "qv_ImageCube.h"
#include "qv_SceneTestSupport.h"
#include "qv_Texture2D.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
// The extension enumerants are defined here when the GL headers lack them, so the tests compile
// against either kind of header.
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif

namespace {

using boost::intrusive_ptr;
using qv::BitmapImpl;
using qv::IImageBase;
using qv::ImageCubeImpl;
using qv::ITexture;
using qv::Texture2DImpl;
using qv::TextureDevice;
using qvtest::make;

// One glTexImage2D or glCompressedTexImage2D.
struct Upload {
  // For a cube map this is the face's target, not the target the texture is bound to.
  GLenum target;
  GLint level;
  GLint internalFormat;
  GLsizei width, height;
  // A compressed upload has no separate format and type arguments; the recorder repeats the
  // internal format in format and puts 0 in type.
  GLenum format, type;
  bool compressed;
  // Bytes handed over (compressed: the size given; null data: none).
  std::vector<uint8_t> bytes;
  // Tells an upload with a null pointer, which only reserves storage, from one that passed pixels.
  bool hasData;
};

// The bytes GL reads per pixel for a format and type with an unpack
// alignment of 1: what the recorder copies, whatever the image claims.
size_t glPixelBytes(GLenum format, GLenum type) {
  // The type is looked at first because a 16-bit type fixes the size of the whole pixel whatever
  // the format: GL_RGB with 5_6_5 takes 2 bytes, not 3. Unsigned short likewise gives 2 for a
  // depth pixel, which has one component.
  switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT: return 2;
    case GL_UNSIGNED_INT: return 4;
    default: break;
  }
  // Reached for GL_UNSIGNED_BYTE, where a pixel takes one byte per component. The default of 4
  // serves GL_RGBA.
  switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_RGB: return 3;
    default: return 4;
  }
}

// Hands out texture names and records the texture calls; the parameters
// are kept per GL texture, as GL keeps them.
class TextureGL {
 public:
  // Starts from the table of noGLFunctions and replaces just the entries the tests record. GL
  // entries are plain function pointers, so the lambdas cannot capture this and reach the recorder
  // through self() instead. That allows one live recorder at a time.
  TextureGL() {
    self() = this;
    m_table = qv::gl::noGLFunctions();
    m_table.glGenTextures = [](GLsizei n, GLuint* names) {
      for (GLsizei i = 0; i < n; ++i) names[i] = self()->m_next++;
      self()->generated += n;
    };
    m_table.glDeleteTextures = [](GLsizei n, const GLuint* names) {
      for (GLsizei i = 0; i < n; ++i) self()->deleted.push_back(names[i]);
    };
    m_table.glBindTexture = [](GLenum target, GLuint name) {
      // Remembered per target, since later parameter calls name a target and not a texture.
      self()->bound[target] = name;
      self()->binds.emplace_back(target, name);
    };
    m_table.glTexParameteri = [](GLenum target, GLenum pname, GLint value) {
      // Resolves the target to the texture bound there, as GL does. A parameter set before its
      // texture is bound would land under another name, and the test would then read -1 for the
      // right one.
      self()->parameters[self()->bound[target]][pname] = value;
      ++self()->parameterCalls;
    };
    m_table.glPixelStorei = [](GLenum pname, GLint value) { self()->pixelStore[pname] = value; };
    m_table.glTexImage2D = [](GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint,
                              GLenum format, GLenum type, const void* data) {
      Upload u{target, level, internalFormat, w, h, format, type, false, {}, data != nullptr};
      if (data != nullptr) {
        // With an alignment of 1 rows have no padding, so the size is a plain product: 4 x 2 in
        // GL_RGB with bytes is 24. The bytes are copied here because the caller may drop its
        // pixels after the upload.
        const size_t bytes = size_t(w) * size_t(h) * glPixelBytes(format, type);
        u.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
      }
      self()->uploads.push_back(u);
    };
    m_table.glCompressedTexImage2D = [](GLenum target, GLint level, GLenum internalFormat, GLsizei w, GLsizei h, GLint,
                                        GLsizei size, const void* data) {
      // The size comes from the caller rather than from the dimensions, so a test can check the
      // block arithmetic of the code that uploads.
      Upload u{target, level, GLint(internalFormat), w, h, internalFormat, 0, true, {}, data != nullptr};
      u.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
      self()->uploads.push_back(u);
    };
    // The installed table is a member, so the recorder must stay alive and in place until the
    // destructor puts the previous table back.
    m_previous = qv::gl::installFunctions(&m_table);
  }
  // Declare the recorder before any image or texture in a test: locals are destroyed in reverse
  // order, so their glDeleteTextures calls still reach this table.
  ~TextureGL() {
    qv::gl::installFunctions(m_previous);
    self() = nullptr;
  }
  // A copy would leave self() and the installed table pointing into the first object, and both
  // destructors would restore the previous table.
  TextureGL(const TextureGL&) = delete;
  TextureGL& operator=(const TextureGL&) = delete;

  // Returns -1 both for a texture with no parameters and for a parameter that was not set, so a
  // test can assert that a call was not made. None of the values expected from a real call is -1.
  GLint parameter(GLuint name, GLenum pname) const {
    auto texture = parameters.find(name);
    if (texture == parameters.end()) return -1;
    auto value = texture->second.find(pname);
    return value == texture->second.end() ? -1 : value->second;
  }
  // Clears the log of calls but keeps the bindings, parameters, pixel store and name counter,
  // which are state GL itself would keep between calls. Tests call it to count what the next step
  // alone does.
  void forget() {
    uploads.clear();
    binds.clear();
    deleted.clear();
    generated = 0;
    parameterCalls = 0;
  }

  int generated = 0;
  int parameterCalls = 0;
  std::vector<GLuint> deleted;
  std::vector<std::pair<GLenum, GLuint>> binds;
  std::map<GLenum, GLuint> bound;
  std::map<GLuint, std::map<GLenum, GLint>> parameters;
  std::map<GLenum, GLint> pixelStore;
  std::vector<Upload> uploads;

 private:
  // Returns a reference to the pointer, so the constructor and destructor can assign through it.
  static TextureGL*& self() {
    static TextureGL* current = nullptr;
    return current;
  }
  qv::gl::Functions m_table;
  qv::gl::Functions* m_previous = nullptr;
  // Counts up without reusing a name, so a different name proves that a new GL texture was made.
  // Starting above 0 keeps names apart from GL's 0, which means no texture.
  GLuint m_next = 100;
};

// Makes a bitmap that owns pixels, by locking its base level for writing. Without such a lock a
// bitmap made from format and size alone has no pixels, and its upload would only reserve storage.
intrusive_ptr<BitmapImpl> filled(int32_t format, int32_t width, int32_t height, uint8_t first = 0) {
  auto bitmap = make<BitmapImpl>(format, width, height);
  uint8_t* pixels = bitmap->lock(BitmapImpl::WRITE_BASE_LEVEL);
  // The mask keeps the low twelve bits, which leaves the plain format when a flag such as
  // NO_MIPMAPS was or'ed in.
  const int32_t base = qv::ImageBaseImpl::levelSize(format & 0xFFF, width, height);
  // Counts up from first and wraps after 255, so neighbouring bytes differ and an upload from a
  // wrong offset is noticed.
  for (int32_t i = 0; i < base; ++i) pixels[i] = uint8_t(first + i);
  bitmap->unlock();
  return bitmap;
}

// ---- parameters ----------------------------------------------------------------------------

struct ParameterCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and use only
  // characters googletest accepts there.
  const char* name;
  int32_t format, width, height;
  int32_t levelFilter, imageFilter;
  int32_t wrap;  // the texture's wrap value for both axes
  GLint minification, magnification, wrapS, wrapT;
};

class Parameters : public testing::TestWithParam<ParameterCase> {};

TEST_P(Parameters, FollowFiltersWrapAndPowerOfTwoRule) {
  const ParameterCase& c = GetParam();
  TextureGL gl;
  auto texture = make<Texture2DImpl>(filled(c.format, c.width, c.height));
  texture->setFiltering(c.levelFilter, c.imageFilter);
  texture->setWrapping(c.wrap, c.wrap);
  // One call does the whole path: it creates the GL texture, uploads the image, sets the
  // parameters, clears the changed flag and returns the name.
  const uint32_t name = qv::bindTexture(texture.get(), TextureDevice());
  EXPECT_NE(name, 0u);
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MIN_FILTER), c.minification);
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MAG_FILTER), c.magnification);
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_WRAP_S), c.wrapS);
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_WRAP_T), c.wrapT);
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MAX_ANISOTROPY_EXT), -1);  // the device has no extension
  EXPECT_FALSE(texture->isChanged());
}

// Short names that keep the rows of the table below readable.
constexpr int32_t BASE = ITexture::FILTER_BASE_LEVEL;
constexpr int32_t LIN = ITexture::FILTER_LINEAR;
constexpr int32_t NEAR = ITexture::FILTER_NEAREST;
constexpr int32_t ANISO = ITexture::FILTER_ANISOTROPIC;
constexpr int32_t REP = ITexture::WRAP_REPEAT;

// Case names give the image filter first, then the level filter. The image filter decides
// magnification and the sampling within a level; the level filter decides whether and how levels
// are mixed. So nearest with linear levels becomes GL_NEAREST_MIPMAP_LINEAR, and with the base
// level alone it becomes GL_NEAREST. Anisotropic counts as linear in both directions and mixes
// levels even when the level filter is the base level.
INSTANTIATE_TEST_SUITE_P(
    Table, Parameters,
    testing::Values(ParameterCase{"NearestBase", IImageBase::RGBA, 64, 64, BASE, NEAR, REP, GL_NEAREST, GL_NEAREST,
                                  GL_REPEAT, GL_REPEAT},
                    ParameterCase{"NearestLinear", IImageBase::RGBA, 64, 64, LIN, NEAR, REP, GL_NEAREST_MIPMAP_LINEAR,
                                  GL_NEAREST, GL_REPEAT, GL_REPEAT},
                    ParameterCase{"NearestNearest", IImageBase::RGBA, 64, 64, NEAR, NEAR,
                                  ITexture::WRAP_MIRRORED_REPEAT, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST,
                                  GL_MIRRORED_REPEAT, GL_MIRRORED_REPEAT},
                    ParameterCase{"LinearBase", IImageBase::RGBA, 64, 64, BASE, LIN, ITexture::WRAP_CLAMP, GL_LINEAR,
                                  GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
                    ParameterCase{"LinearLinear", IImageBase::RGB, 64, 16, LIN, LIN, REP, GL_LINEAR_MIPMAP_LINEAR,
                                  GL_LINEAR, GL_REPEAT, GL_REPEAT},
                    ParameterCase{"LinearNearest", IImageBase::RGB, 64, 16, NEAR, LIN, REP, GL_LINEAR_MIPMAP_NEAREST,
                                  GL_LINEAR, GL_REPEAT, GL_REPEAT},
                    // Trilinear without the extension.
                    ParameterCase{"AnisotropicWithoutExtension", IImageBase::RGBA, 64, 64, BASE, ANISO, REP,
                                  GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT},
                    // 100 x 64 clamps and has no mipmaps whatever the settings.
                    ParameterCase{"NonPowerOfTwoLinear", IImageBase::RGBA, 100, 64, LIN, LIN, REP, GL_LINEAR, GL_LINEAR,
                                  GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
                    ParameterCase{"NonPowerOfTwoNearest", IImageBase::RGBA, 100, 64, NEAR, NEAR, REP, GL_NEAREST,
                                  GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
                    ParameterCase{"NonPowerOfTwoAnisotropic", IImageBase::RGBA, 100, 64, LIN, ANISO, REP, GL_LINEAR,
                                  GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
                    // The flag drops mipmapping but keeps the wrap.
                    ParameterCase{"NoMipmapsFlag", IImageBase::RGBA | IImageBase::NO_MIPMAPS, 64, 64, LIN, LIN, REP,
                                  GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT}),
    [](const testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

// The expected value is the smaller of the other two.
struct AnisotropyCase {
  int32_t deviceMax, userLimit, expected;
};

class Anisotropy : public testing::TestWithParam<AnisotropyCase> {};

TEST_P(Anisotropy, IsTheSmallerOfDeviceAndUserLimit) {
  const AnisotropyCase& c = GetParam();
  TextureGL gl;
  TextureDevice device;
  device.anisotropicFiltering = true;
  device.maxAnisotropy = c.deviceMax;
  device.anisotropyUserLimit = c.userLimit;
  auto texture = make<Texture2DImpl>(filled(IImageBase::RGBA, 16, 16));
  // The base level filter is chosen on purpose: the check for GL_LINEAR_MIPMAP_LINEAR below shows
  // that anisotropic filtering overrides it.
  texture->setFiltering(BASE, ANISO);
  const uint32_t name = qv::bindTexture(texture.get(), device);
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MAX_ANISOTROPY_EXT), c.expected);
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  // Any other image filter sets it back to 1.
  texture->setFiltering(BASE, LIN);
  // The second bind reaches the same GL texture, which still holds the earlier anisotropy. Leaving
  // the parameter out would keep it in force, so it must be written explicitly; 1 means no
  // anisotropy.
  qv::bindTexture(texture.get(), device);
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MAX_ANISOTROPY_EXT), 1);
}

// Both limits get to be the deciding one: 16 with 8 gives the user's 8, 16 with 32 gives the
// device's 16, and 2 with 8 gives the device's 2.
INSTANTIATE_TEST_SUITE_P(Limits, Anisotropy,
                         testing::Values(AnisotropyCase{16, 8, 8}, AnisotropyCase{16, 4, 4}, AnisotropyCase{16, 32, 16},
                                         AnisotropyCase{2, 8, 2}));

TEST(ParameterUpdates, AreGivenOnlyWhenChangedOrStale) {
  TextureGL gl;
  auto texture = make<Texture2DImpl>(filled(IImageBase::RGBA, 4, 4));
  const uint32_t name = qv::bindTexture(texture.get(), TextureDevice());
  EXPECT_GT(gl.parameterCalls, 0);
  // Drops the calls of the first bind, so that the counts below belong to the second one.
  gl.forget();
  EXPECT_EQ(qv::bindTexture(texture.get(), TextureDevice()), name);
  EXPECT_EQ(gl.parameterCalls, 0);
  ASSERT_EQ(gl.binds.size(), 1u);  // bound, nothing else
  // Changes S alone. T must still read GL_REPEAT after the parameters are given again.
  texture->setWrapping(ITexture::WRAP_CLAMP, REP);
  qv::bindTexture(texture.get(), TextureDevice());
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_WRAP_T), GL_REPEAT);
}

TEST(ParameterUpdates, ANewImageGetsTheTexturesSettings) {
  TextureGL gl;
  auto first = filled(IImageBase::RGBA, 64, 64);
  auto texture = make<Texture2DImpl>(first);
  texture->setFiltering(BASE, LIN);
  qv::bindTexture(texture.get(), TextureDevice());
  // A non-mipmapped image left with GL's default minification filter
  // (a mipmapped one) would sample black.
  auto second = filled(IImageBase::RGBA | IImageBase::NO_MIPMAPS, 64, 64);
  texture->setImage(second);
  // The new image has a GL texture of its own with none of the settings made on the first, so the
  // bind has to apply the texture's filters to it as well.
  const uint32_t name = qv::bindTexture(texture.get(), TextureDevice());
  EXPECT_EQ(name, second->getNameGL());
  EXPECT_NE(name, first->getNameGL());
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
}

// Both textures draw from one GL texture, which can hold a single set of parameters, so whichever
// is bound last must have its own in place.
TEST(ParameterUpdates, TexturesSharingAnImageEachApplyTheirOwn) {
  TextureGL gl;
  auto image = filled(IImageBase::RGBA, 8, 8);
  auto nearest = make<Texture2DImpl>(image);
  auto linear = make<Texture2DImpl>(image);
  linear->setFiltering(BASE, LIN);
  const uint32_t name = qv::bindTexture(nearest.get(), TextureDevice());
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  qv::bindTexture(linear.get(), TextureDevice());
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  // Nothing was set on this texture since its first bind, so its changed flag is clear. The
  // parameters must be given again all the same, because the GL texture now holds those of the
  // other one.
  qv::bindTexture(nearest.get(), TextureDevice());
  EXPECT_EQ(gl.parameter(name, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
}

// ---- upload --------------------------------------------------------------------------------

struct FormatCase {
  int32_t format;
  GLenum glFormat, glType;
};

class Formats : public testing::TestWithParam<FormatCase> {};

// Walks the uploads and the bitmap's pixel buffer side by side: the levels lie one after another
// in the buffer, and each upload must start where the previous one ended.
TEST_P(Formats, UploadEveryLevelWithTheFormatsGLValues) {
  const FormatCase& c = GetParam();
  TextureGL gl;
  // The bytes start at 1, so the base level of this small bitmap contains no zero that could pass
  // for unfilled memory.
  auto bitmap = filled(c.format, 4, 2, 1);
  qv::applyImage(bitmap.get(), TextureDevice());
  EXPECT_EQ(gl.pixelStore[GL_UNPACK_ALIGNMENT], 1);
  ASSERT_EQ(gl.uploads.size(), 3u);
  // Each side halves and stops at 1: 4 x 2, then 2 x 1, then 1 x 1.
  const int32_t sizes[3][2] = {{4, 2}, {2, 1}, {1, 1}};
  int32_t offset = 0;
  for (int32_t i = 0; i < 3; ++i) {
    const Upload& u = gl.uploads[size_t(i)];
    EXPECT_EQ(u.target, GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(u.level, i);
    EXPECT_EQ(u.width, sizes[i][0]);
    EXPECT_EQ(u.height, sizes[i][1]);
    // OpenGL ES 2 requires the internal format to equal the format, so both are compared with the
    // same value.
    EXPECT_EQ(u.internalFormat, GLint(c.glFormat));
    EXPECT_EQ(u.format, c.glFormat);
    EXPECT_EQ(u.type, c.glType);
    const uint8_t* level = bitmap->getPixels() + offset;
    EXPECT_EQ(u.bytes, std::vector<uint8_t>(level, level + u.bytes.size()));
    offset += int32_t(u.bytes.size());
  }
  // The comparison above takes its length from the recorder, so this sum is what ties the GL sizes
  // to the bitmap's own. For RGBA it is 32 + 8 + 4 = 44 bytes.
  EXPECT_EQ(offset, bitmap->getBufferSize());
  EXPECT_FALSE(bitmap->isLocked());
}

// The 16-bit formats share GL_RGB or GL_RGBA with the byte formats and differ in the type alone.
INSTANTIATE_TEST_SUITE_P(Table, Formats,
                         testing::Values(FormatCase{IImageBase::ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE},
                                         FormatCase{IImageBase::LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE},
                                         FormatCase{IImageBase::LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
                                         FormatCase{IImageBase::RGB, GL_RGB, GL_UNSIGNED_BYTE},
                                         FormatCase{IImageBase::RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
                                         FormatCase{IImageBase::RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
                                         FormatCase{IImageBase::RGBA5551, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
                                         FormatCase{IImageBase::RGBA4444, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}));

TEST(Upload, EtcLevelsAreWholeBlocks) {
  TextureGL gl;
  auto eight = filled(IImageBase::RGB_ETC, 8, 8);
  qv::applyImage(eight.get(), TextureDevice());
  ASSERT_EQ(gl.uploads.size(), 4u);
  // ETC1 stores each 4 x 4 block in 8 bytes. 8 x 8 is four blocks, 32 bytes; 4 x 4 is one block,
  // and the 2 x 2 and 1 x 1 levels still take a whole one.
  const size_t sizes[4] = {32, 8, 8, 8};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(gl.uploads[i].compressed);
    EXPECT_EQ(gl.uploads[i].format, GLenum(GL_ETC1_RGB8_OES));
    EXPECT_EQ(gl.uploads[i].bytes.size(), sizes[i]) << "level " << i;
  }
  gl.forget();
  auto six = filled(IImageBase::RGB_ETC, 6, 6);
  qv::applyImage(six.get(), TextureDevice());
  // 6 x 6 is not a power of two, so there is one level. Each side rounds up to two blocks, which
  // gives 4 x 8 = 32 bytes.
  ASSERT_EQ(gl.uploads.size(), 1u);
  EXPECT_EQ(gl.uploads[0].bytes.size(), 32u);
}

TEST(Upload, ABitmapWithoutPixelsGetsStorageOnly) {
  TextureGL gl;
  // Not locked for writing, so it has no pixels. One level is reserved rather than a full chain,
  // and uploading must not allocate pixels on the way.
  auto target = make<BitmapImpl>(IImageBase::RGBA, 16, 16);
  qv::applyImage(target.get(), TextureDevice());
  ASSERT_EQ(gl.uploads.size(), 1u);
  EXPECT_FALSE(gl.uploads[0].hasData);
  EXPECT_EQ(gl.uploads[0].width, 16);
  EXPECT_EQ(gl.uploads[0].level, 0);
  EXPECT_EQ(target->getPixels(), nullptr);
}

TEST(Upload, DepthImagesNeedTheDevicesSupport) {
  TextureGL gl;
  auto depth = make<BitmapImpl>(IImageBase::DEPTH16, 8, 8);
  EXPECT_QV_THROW(qv::applyImage(depth.get(), TextureDevice()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "Platform doesn't support depth textures");
  // The refusal comes before a name is generated, so nothing is left behind in GL and the same
  // bitmap can be applied below with a device that supports it.
  EXPECT_EQ(gl.generated, 0);
  TextureDevice device;
  device.depthTextures = true;
  qv::applyImage(depth.get(), device);
  ASSERT_EQ(gl.uploads.size(), 1u);
  EXPECT_EQ(gl.uploads[0].format, GLenum(GL_DEPTH_COMPONENT));
  EXPECT_EQ(gl.uploads[0].type, GLenum(GL_UNSIGNED_SHORT));
}

TEST(Upload, PixelsAreDroppedAfterUploadUnderTheResourcePolicy) {
  TextureGL gl;
  auto bitmap = filled(IImageBase::RGB, 2, 2);
  TextureDevice device;
  device.resourcePolicy = 1;
  qv::applyImage(bitmap.get(), device);
  // Both levels, 2 x 2 and 1 x 1, have to go out before the pixels are released.
  EXPECT_EQ(gl.uploads.size(), 2u);
  EXPECT_EQ(bitmap->getPixels(), nullptr);
}

// ---- lifetime ------------------------------------------------------------------------------

TEST(Lifetime, UnchangedImageIsNeitherBoundNorUploadedAgain) {
  TextureGL gl;
  auto bitmap = filled(IImageBase::RGB, 2, 2);
  qv::applyImage(bitmap.get(), TextureDevice());
  const uint32_t name = bitmap->getNameGL();
  EXPECT_NE(name, 0u);
  // The image notes the resource generation its name belongs to; a later mismatch tells it that
  // the name is out of date.
  EXPECT_EQ(bitmap->getGenerationGL(), qv::g_qvResourceTimeStamp);
  gl.forget();
  qv::applyImage(bitmap.get(), TextureDevice());
  EXPECT_TRUE(gl.binds.empty());
  EXPECT_TRUE(gl.uploads.empty());
  // A write lock re-uploads into the same texture; a read lock does not.
  bitmap->lock(BitmapImpl::READ);
  bitmap->unlock();
  qv::applyImage(bitmap.get(), TextureDevice());
  EXPECT_TRUE(gl.uploads.empty());
  bitmap->lock(BitmapImpl::WRITE);
  bitmap->unlock();
  qv::applyImage(bitmap.get(), TextureDevice());
  EXPECT_EQ(gl.uploads.size(), 2u);
  // The two uploads are the two levels of the 2 x 2 image, sent into the existing name without
  // generating another.
  EXPECT_EQ(gl.generated, 0);
  EXPECT_EQ(bitmap->getNameGL(), name);
}

TEST(Lifetime, NewGenerationMakesNewNamesDeletingTheOldOnlyWhenAsked) {
  TextureGL gl;
  auto bitmap = filled(IImageBase::RGB, 2, 2);
  auto texture = make<Texture2DImpl>(bitmap);
  texture->setFiltering(BASE, LIN);
  const uint32_t first = qv::bindTexture(texture.get(), TextureDevice());

  // With false the old names are abandoned: the next bind makes a new one and issues no delete.
  // The filter must be set again too, although the texture itself did not change, because the new
  // GL texture starts with GL's defaults.
  qv::invalidateGLResources(false);
  gl.forget();
  const uint32_t second = qv::bindTexture(texture.get(), TextureDevice());
  EXPECT_NE(second, first);
  EXPECT_TRUE(gl.deleted.empty());
  EXPECT_EQ(gl.uploads.size(), 2u);
  EXPECT_EQ(gl.parameter(second, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

  qv::invalidateGLResources(true);
  // Cleared after the invalidation, so the delete expected below is one issued by the bind that
  // replaces the name and not by invalidateGLResources.
  gl.forget();
  const uint32_t third = qv::bindTexture(texture.get(), TextureDevice());
  EXPECT_NE(third, second);
  EXPECT_EQ(gl.deleted, std::vector<GLuint>{second});
  EXPECT_EQ(gl.parameter(third, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
}

TEST(Lifetime, DestructionDeletesACurrentTextureOnly) {
  TextureGL gl;
  GLuint name = 0;
  {
    auto bitmap = filled(IImageBase::RGB, 2, 2);
    qv::applyImage(bitmap.get(), TextureDevice());
    // Saved before the bitmap goes out of scope at the closing brace, where its destructor deletes
    // the name.
    name = bitmap->getNameGL();
  }
  EXPECT_EQ(gl.deleted, std::vector<GLuint>{name});
  gl.forget();
  {
    auto bitmap = filled(IImageBase::RGB, 2, 2);
    qv::applyImage(bitmap.get(), TextureDevice());
    qv::invalidateGLResources(false);  // the name died with its context
  }
  EXPECT_TRUE(gl.deleted.empty());
  {
    auto never = filled(IImageBase::RGB, 2, 2);  // no GL texture at all
  }
  EXPECT_TRUE(gl.deleted.empty());
}

TEST(Lifetime, CubeUploadsSixFacesAndAgainAfterAFaceIsReplaced) {
  TextureGL gl;
  // Without mipmaps a face is a single 2 x 2 level of 4 bytes, so the upload counts below are
  // simply counts of faces.
  auto cube = make<ImageCubeImpl>(IImageBase::LUMINANCE | IImageBase::NO_MIPMAPS, 2);
  const uint8_t data[4] = {1, 2, 3, 4};
  // Relies on the face ids being consecutive from POSITIVE_X to NEGATIVE_Z.
  for (int32_t id = ImageCubeImpl::POSITIVE_X; id <= ImageCubeImpl::NEGATIVE_Z; ++id) cube->set(id, data, 4);
  qv::applyImage(cube.get(), TextureDevice());
  ASSERT_EQ(gl.uploads.size(), 6u);
  // GL numbers the face targets consecutively as +X, -X, +Y, -Y, +Z, -Z, so the index of an upload
  // is also the index of its face.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(gl.uploads[i].target, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i));
  // The texture is bound once to the cube map target, while the uploads name the separate faces.
  EXPECT_EQ(gl.binds.front(), std::make_pair(GLenum(GL_TEXTURE_CUBE_MAP), GLuint(cube->getNameGL())));

  gl.forget();
  qv::applyImage(cube.get(), TextureDevice());
  EXPECT_TRUE(gl.uploads.empty());

  const uint8_t other[4] = {9, 9, 9, 9};
  auto face = make<BitmapImpl>(IImageBase::LUMINANCE | IImageBase::NO_MIPMAPS, 2, 2, other, 4);
  cube->set(ImageCubeImpl::NEGATIVE_Y, face);
  qv::applyImage(cube.get(), TextureDevice());
  // Replacing one face sends all six again.
  ASSERT_EQ(gl.uploads.size(), 6u);
  // Index 3 is NEGATIVE_Y in the face order, the face just replaced.
  EXPECT_EQ(gl.uploads[3].bytes, std::vector<uint8_t>(other, other + 4));

  gl.forget();
  // Setting a face from raw bytes must mark the cube for upload just as setting it from a bitmap
  // does.
  cube->set(ImageCubeImpl::POSITIVE_Z, other, 4);
  qv::applyImage(cube.get(), TextureDevice());
  EXPECT_EQ(gl.uploads.size(), 6u);
}

}  // namespace
