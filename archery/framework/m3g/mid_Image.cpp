/*
 * Builds pictures out of texture tiles and draws or looks up parts of them. One rule for the
 * length of the next tile decides how many tiles a picture needs and where each begins, so
 * loading, drawing and glyph lookup must all go by it. Loading checks the part count against that
 * rule and hands the picture out only once all its tiles exist. Drawing and lookup walk the same
 * spans and turn pixels into fractions of a tile's texture.
 */
#include "m3g/mid_Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_Class.h"
#include "midp/mid_InputStream.h"

namespace {

// Mark the stream up to the part count of the multi-part form.
constexpr int32_t HeaderLength = 12;

// Lowest byte first: 2C 01 00 00 gives 0x12C, 300. The mask keeps just the low byte of what read
// returns, so a -1 would count as 0xFF.
int32_t readLittleEndian(mid_InputStream* stream) {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) value |= (static_cast<uint32_t>(stream->read()) & 0xFF) << shift;
  return static_cast<int32_t>(value);
}

}  // namespace

com_ClassInfo* mid_Image::getClassInfo() { return com_ClassInfo::define<mid_Image, mid_Object>("mid_Image"); }

com_ClassInfo* mid_Image::getClass() const { return getClassInfo(); }

mid_Image::~mid_Image() { com_clear(&tiles); }

// 76 pixels take a tile of 128: the answer may exceed what is left, and the last tile then reaches
// past the picture's edge.
int32_t mid_Image::tileSize(int32_t remaining) {
  if (remaining <= 4) return 4;
  if (remaining > MaxTile) return MaxTile;
  int32_t size = 8;
  while (size < remaining) size *= 2;
  return size;
}

int32_t mid_Image::tileCount(int32_t length) {
  int32_t count = 0;
  // 1100 pixels: 1024 leaves 76, 128 leaves -52, so the count is 2. A length of 0 or less gives 0.
  for (int32_t remaining = length; remaining > 0; remaining -= tileSize(remaining)) ++count;
  return count;
}

// The cast is unchecked, so only appearances may be put into tiles.
m3g_Appearance* mid_Image::getTile(int32_t index) const {
  if (tiles == nullptr || index < 0 || index >= tiles->length()) return nullptr;
  return static_cast<m3g_Appearance*>(tiles->get(index));
}

void mid_Image::makeTile(m3g_Image2D* image, m3g_Appearance** out) {
  com_clear(out);
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D(image));
  com_Ref<m3g_Appearance> appearance(new m3g_Appearance());
  if (!m3g_require(texture && appearance, com_Exception::OutOfMemoryError)) return;
  texture->levelFilter = m3g_Texture2D::FILTER_LINEAR;
  texture->imageFilter = m3g_Texture2D::FILTER_LINEAR;
  // Clamping keeps the linear filter from blending the texture's opposite edge into a tile's
  // border.
  texture->wrapS = m3g_Texture2D::WRAP_CLAMP;
  texture->wrapT = m3g_Texture2D::WRAP_CLAMP;
  com_store(&appearance->textures[0], texture.get());
  appearance->layerWord |= m3g_Appearance::TextureUnit0Bit;
  // Tiles point at the renderer's own compositing object, so a change made to it reaches them all.
  const m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  if (renderer != nullptr) com_store(&appearance->compositingMode, renderer->compositing2D);
  com_store(out, appearance.get());
}

void mid_Image::createImage(mid_InputStream* stream, mid_Image** out) {
  com_clear(out);
  if (!m3g_require(stream != nullptr, com_Exception::NullPointerException)) return;
  const com_Exception::Mark mark = com_Exception::mark();
  // The mark must cover the three reads below, 12 bytes: for a lone image record they are the
  // record's own first words, and the m3g_Image2D constructor has to read them again after the
  // reset.
  stream->mark(HeaderLength);
  const int32_t first = readLittleEndian(stream);
  const int32_t w = readLittleEndian(stream);
  const int32_t h = readLittleEndian(stream);
  int32_t parts = 1;
  if (first == -1)
    parts = readLittleEndian(stream);
  else
    stream->reset();
  if (com_Exception::raisedSince(mark)) return;
  // Every tile the size needs must be there: drawing indexes the tiles by
  // column and row.
  const bool usable = w >= 1 && w <= MaxSide && h >= 1 && h <= MaxSide && parts == tileCount(w) * tileCount(h);
  // A lone record counts as one part, so it passes only up to 1024 by 1024. A picture of 1100 by
  // 600 needs 2 columns and 1 row, hence exactly 2 parts.
  if (!m3g_require(usable, com_Exception::IOException)) return;
  com_Ref<mid_Image> image(new mid_Image());
  com_RefArray* array = com_RefArray::create(parts);
  if (!m3g_require(image && array != nullptr, com_Exception::OutOfMemoryError)) {
    // The image has not taken the array yet, so this path must delete it by hand.
    delete array;
    return;
  }
  com_store(&image->tiles, array);
  // Records follow one another in the stream, so they are read in index order. An early return
  // leaves `out` null.
  for (int32_t i = 0; i < parts; ++i) {
    com_Ref<m3g_Image2D> picture(new m3g_Image2D(stream));
    com_Ref<m3g_Appearance> tile;
    if (picture) makeTile(picture.get(), tile.slot());
    if (!tile) {
      m3g_require(false, com_Exception::OutOfMemoryError);
      return;
    }
    array->set(i, tile.get());
  }
  image->width = w;
  image->height = h;
  image->columns = tileCount(w);
  com_store(out, image.get());
}

void mid_Image::createImageByName(const mid_String* name, mid_Image** out) {
  com_clear(out);
  com_Ref<mid_InputStream> stream;
  com_Ref<mid_Class> type(new mid_Class(getClassInfo()));
  type->getResourceAsStream(stream.slot(), name);
  if (!stream) {
    com_Exception::raise(com_Exception::IOException);
    return;
  }
  createImage(stream.get(), out);
}

void mid_Image::createWhite(mid_Image** out) {
  com_clear(out);
  constexpr int32_t Side = 16;
  // Format 105 is RGB 5-6-5: two bytes a pixel, all bits set is white.
  com_Ref<com_ByteArray> pixels(com_ByteArray::create(Side * Side * 2));
  com_Ref<m3g_Image2D> picture(new m3g_Image2D());
  com_Ref<mid_Image> image(new mid_Image());
  com_RefArray* array = com_RefArray::create(1);
  if (!m3g_require(pixels && picture && image && array != nullptr, com_Exception::OutOfMemoryError)) {
    delete array;
    return;
  }
  com_store(&image->tiles, array);
  std::memset(pixels->data(), 0xFF, static_cast<std::size_t>(pixels->length()));
  picture->setRawData(105, Side, Side, pixels.get(), pixels->length());
  com_Ref<m3g_Appearance> tile;
  makeTile(picture.get(), tile.slot());
  if (!tile) return;
  array->set(0, tile.get());
  image->width = Side;
  image->height = Side;
  image->columns = 1;
  com_store(out, image.get());
}

namespace {

// The tiles along one axis that [from, from + length) touches: their
// first index, start pixel and size, walked by the tile-size rule.
struct TileSpan {
  int32_t index;
  int32_t start;
  int32_t size;
};

// Index counts the skipped tiles too, and a region that merely meets a tile's edge does not touch
// it. With a length of 1100, the region from 1000 to 1050 visits {0, 0, 1024} and {1, 1024, 128}.
template <class Visit>
void forTilesAlong(int32_t imageLength, float from, float length, Visit visit) {
  int32_t start = 0;
  int32_t index = 0;
  for (int32_t remaining = imageLength; remaining > 0; ++index) {
    const int32_t size = mid_Image::tileSize(remaining);
    if (static_cast<float>(start) < from + length && static_cast<float>(start + size) > from)
      visit(TileSpan{index, start, size});
    start += size;
    remaining -= size;
  }
}

}  // namespace

void mid_Image::render(m3g_Graphics3D* renderer, float sx, float sy, float sw, float sh, float dx, float dy, float dw,
                       float dh, int32_t color, int32_t flags) {
  if (renderer == nullptr || tiles == nullptr) return;
  // Also keeps the scale divisions below away from zero.
  if (std::fabs(sw) < 0.1f || std::fabs(sh) < 0.1f || std::fabs(dw) < 0.1f || std::fabs(dh) < 0.1f) return;
  const float scaleX = dw / sw;
  const float scaleY = dh / sh;
  const bool flipV = (flags & 1) != 0;
  const bool mirror = (flags & 2) != 0;
  forTilesAlong(height, sy, sh, [&](const TileSpan& row) {
    forTilesAlong(width, sx, sw, [&](const TileSpan& column) {
      m3g_Appearance* tile = getTile(row.index * columns + column.index);
      const m3g_Texture2D* texture = tile != nullptr ? tile->textures[0] : nullptr;
      const m3g_Image2D* picture = texture != nullptr ? texture->getImage() : nullptr;
      // A tile with an empty picture is skipped, which spares the divisions below a zero; the
      // other tiles still draw.
      if (picture == nullptr || picture->getWidth() <= 0 || picture->getHeight() <= 0) return;
      const float left = std::max(sx, static_cast<float>(column.start));
      const float right = std::min(sx + sw, static_cast<float>(column.start + column.size));
      const float top = std::max(sy, static_cast<float>(row.start));
      const float bottom = std::min(sy + sh, static_cast<float>(row.start + row.size));
      // A negative source size ends here too, as right then lies below left, or bottom below top.
      if (right <= left || bottom <= top) return;
      const float tw = static_cast<float>(picture->getWidth());
      const float th = static_cast<float>(picture->getHeight());
      float u = (left - static_cast<float>(column.start)) / tw;
      float v = (top - static_cast<float>(row.start)) / th;
      float uw = (right - left) / tw;
      float vh = (bottom - top) / th;
      // Source columns 1000 to 1048 drawn 96 wide at dx 0 have a scale of 2: the first tile gives
      // a part at x 0, the second one at x 48, each 48 wide.
      float x = dx + (left - sx) * scaleX;
      float y = dy + (top - sy) * scaleY;
      const float w = (right - left) * scaleX;
      const float h = (bottom - top) * scaleY;
      // A mirrored part lands at the mirrored place and shows its texture
      // backwards.
      if (mirror) {
        // In that example the first part moves to 96 - 0 - 48 = 48 and the second to 0.
        x = dx + dw - (x - dx) - w;
        u += uw;
        uw = -uw;
      }
      if (flipV) {
        y = dy + dh - (y - dy) - h;
        v += vh;
        vh = -vh;
      }
      if (renderer->traceFrame) {
        com_LogStream::get(com_LogStream::Information)
            .write("mid_Image::render():")
            .write(" (")
            .write(column.index)
            .write(", ")
            .write(row.index)
            .write("), c = ")
            .write(color)
            .write(" \n");
      }
      renderer->drawImageRegion(tile, u, v, uw, vh, x, y, w, h, 0.0f, color);
    });
  });
}

// Counts the tiles touched, so only a border between tiles rules a region out; one that sticks out
// over the picture's outer edge still finds its tile.
m3g_Appearance* mid_Image::findTile(float* x, float* y, float* w, float* h) const {
  if (*w < 0.1f || *h < 0.1f || tiles == nullptr) return nullptr;
  m3g_Appearance* found = nullptr;
  TileSpan column{-1, 0, 0};
  TileSpan row{-1, 0, 0};
  int32_t columnsTouched = 0;
  int32_t rowsTouched = 0;
  forTilesAlong(width, *x, *w, [&](const TileSpan& span) {
    column = span;
    ++columnsTouched;
  });
  forTilesAlong(height, *y, *h, [&](const TileSpan& span) {
    row = span;
    ++rowsTouched;
  });
  if (columnsTouched != 1 || rowsTouched != 1) return nullptr;
  found = getTile(row.index * columns + column.index);
  const m3g_Texture2D* texture = found != nullptr ? found->textures[0] : nullptr;
  const m3g_Image2D* picture = texture != nullptr ? texture->getImage() : nullptr;
  if (picture == nullptr || picture->getWidth() <= 0 || picture->getHeight() <= 0) return nullptr;
  // Each null return lies above, so the caller's values change only on success. In a 256 by 128
  // picture, x 64, y 32 and size 16 by 16 become 0.25, 0.25, 0.0625 and 0.125.
  const float tw = static_cast<float>(picture->getWidth());
  const float th = static_cast<float>(picture->getHeight());
  *x = (*x - static_cast<float>(column.start)) / tw;
  *y = (*y - static_cast<float>(row.start)) / th;
  *w /= tw;
  *h /= th;
  return found;
}
