// Readers of the texturing objects: 2D textures, texture combiners and
// images embedded in the scene file.
#include "core/qv_Throw.h"
#include "files/qv_Serializer_abstract.h"
#include "ozm_Error.h"
#include "qv_Bitmap.h"
#include "qv_Serializer.h"
#include "qv_Texture2D.h"
#include "qv_TextureCombiner.h"

namespace qv {

namespace {

// Decides the place of the filter bytes, the width of the blend colour and of the image format,
// and whether a combiner reference follows.
bool isExtendedTexturing(int32_t version) { return version == 2; }

// Combiner function numbers and the sources each one reads.
constexpr int32_t kCombineInterpolate = 20;
constexpr int32_t kCombineReplace = 22;
// Both ends of the range are accepted values.
constexpr int32_t kFirstCombineFunction = 16;
constexpr int32_t kLastCombineFunction = 23;
constexpr int32_t kFirstSource = 28;
constexpr int32_t kLastSource = 31;
// The flags lie above the bits of the source numbers, so both fit in one u16: 0x11C is source 28,
// inverted.
constexpr int32_t kSourceInverted = 0x100;
constexpr int32_t kSourceAlpha = 0x200;

// One half of a combiner, colour or alpha, as it stands in the stream and not yet checked. Entries
// from sourceCount on stay 0.
struct CombinerGroup {
  int32_t function = 0;
  int32_t scale = 0;
  int32_t sources[3] = {0, 0, 0};
  int32_t sourceCount = 0;
};

// The stream holds no source count; it follows from the function: one for replace, three for
// interpolate, two for the rest. An unknown number also reads two sources here and is refused
// later by readTextureCombiner.
CombinerGroup readCombinerGroup(InputStream* is) {
  CombinerGroup group;
  group.function = is->read();
  group.scale = is->read();
  group.sourceCount = group.function == kCombineReplace ? 1 : group.function == kCombineInterpolate ? 3 : 2;
  for (int32_t i = 0; i < group.sourceCount; ++i) group.sources[i] = is->readUInt16();
  return group;
}

bool isScale(int32_t scale) { return scale == 1 || scale == 2 || scale == 4; }

}  // namespace

// The record comes first in the stream but is applied later, since the texture is built from the
// image whose reference follows the record.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readTexture2D(InputStream* is, int32_t version) {
  TransformableData record(is, *this, version);
  boost::intrusive_ptr<ImageBaseImpl> image = readReference<ImageBaseImpl>(is, *this, O3D_ImageBase);
  int32_t levelFilter = 0;
  int32_t imageFilter = 0;
  // The extended layout has the two filter bytes here, the plain one after the wrapping modes.
  // Each layout reads them once, and a read in the wrong place would shift the fields after it.
  if (isExtendedTexturing(version)) {
    levelFilter = is->read();
    imageFilter = is->read();
  }
  boost::intrusive_ptr<Texture2DImpl> texture = makeObject<Texture2DImpl>(image);
  record.apply(texture);
  if (isExtendedTexturing(version)) texture->setFiltering(levelFilter, imageFilter);
  uint32_t r = is->read(), g = is->read(), b = is->read();
  // The fourth byte of the extended colour is read and not used: the blend
  // colour's alpha stays 0 as in the three-byte form.
  if (isExtendedTexturing(version)) (void)is->read();
  texture->setBlendColor((r << 16) | (g << 8) | b);
  texture->setBlending(is->read());
  int32_t wrapS = is->read();
  int32_t wrapT = is->read();
  texture->setWrapping(wrapS, wrapT);
  if (!isExtendedTexturing(version)) {
    levelFilter = is->read();
    imageFilter = is->read();
    texture->setFiltering(levelFilter, imageFilter);
  } else {
    texture->setCombiner(readReference<TextureCombinerImpl>(is, *this, O3D_TextureCombiner));
  }
  return texture;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readTextureCombiner(InputStream* is, int32_t version) {
  boost::intrusive_ptr<TextureCombinerImpl> combiner = makeObject<TextureCombinerImpl>();
  Object3DData record(is, *this, version);
  record.apply(combiner);
  CombinerGroup colour = readCombinerGroup(is);
  CombinerGroup alpha = readCombinerGroup(is);
  // Both groups have been read in full by now, so the checks can run in any order without moving
  // the stream position.
  QV_REQUIRE(colour.function >= kFirstCombineFunction && colour.function <= kLastCombineFunction,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  // The dot products make a colour; they have no alpha form.
  QV_REQUIRE(alpha.function >= kFirstCombineFunction && alpha.function <= kLastCombineFunction &&
                 alpha.function != 18 && alpha.function != 19,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  combiner->setFunctions(colour.function, alpha.function);
  QV_REQUIRE(isScale(colour.scale), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  QV_REQUIRE(isScale(alpha.scale), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  combiner->setScaling(colour.scale, alpha.scale);
  // Sources past a group's count are not set, so a replace function sets source 0 only.
  for (int32_t i = 0; i < 3; ++i) {
    if (i < colour.sourceCount) {
      // The flags are masked off for the range check only; the setter gets the value with its
      // flags.
      const int32_t source = colour.sources[i] & ~(kSourceInverted | kSourceAlpha);
      QV_REQUIRE(source >= kFirstSource && source <= kLastSource, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
      combiner->setColorSource(i, colour.sources[i]);
    }
    if (i < alpha.sourceCount) {
      // Only the inverted flag is masked here, so a source with the alpha flag fails the range
      // check: 0x21D passes as colour source 29 but as an alpha source stays 541.
      const int32_t source = alpha.sources[i] & ~kSourceInverted;
      QV_REQUIRE(source >= kFirstSource && source <= kLastSource, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
      combiner->setAlphaSource(i, alpha.sources[i]);
    }
  }
  return combiner;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readImage2D(InputStream* is, int32_t version) {
  Object3DData record(is, *this, version);
  // The extended layout spends four bytes on the format and keeps the lowest, the plain one spends
  // a single byte.
  const int32_t format = isExtendedTexturing(version) ? int32_t(is->readUInt32() & 0xFFu) : int32_t(is->read());
  const bool isMutable = is->readBoolean();
  const int32_t width = is->readInt32();
  const int32_t height = is->readInt32();
  boost::intrusive_ptr<BitmapImpl> bitmap;
  // A mutable image has no palette or pixels in the stream, only its size.
  if (isMutable) {
    bitmap = makeObject<BitmapImpl>(format, width, height);
  } else {
    // Palette and pixels are views into the received data; the bitmap
    // copies what it keeps.
    const uint32_t paletteLength = is->readUInt32();
    // Compared unsigned before the cast: a length that passes is no larger than available and so
    // fits the signed skip.
    QV_REQUIRE(paletteLength <= uint32_t(is->available()), KW_OZM_EXCEPTION_IO, atPlace());
    // The pointer is taken before the skip, which moves the position on to the pixel length.
    const uint8_t* palette = is->current();
    is->skip(int32_t(paletteLength));
    const uint32_t pixelsLength = is->readUInt32();
    QV_REQUIRE(pixelsLength <= uint32_t(is->available()), KW_OZM_EXCEPTION_IO, atPlace());
    const uint8_t* pixels = is->current();
    is->skip(int32_t(pixelsLength));
    // The palette length is present even when there is no palette; 0 means that the pixels are in
    // the image's own format.
    if (paletteLength > 0) {
      bitmap = BitmapImpl::createFromPaletted(format, width, height, pixels, int32_t(pixelsLength), palette,
                                              int32_t(paletteLength));
    } else {
      bitmap = makeObject<BitmapImpl>(format, width, height, pixels, int32_t(pixelsLength));
    }
  }
  // Applied last, because the bitmap can only be made once format, size and pixels are known.
  record.apply(bitmap);
  return bitmap;
}

}  // namespace qv
