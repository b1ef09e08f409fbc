#include "m3g/mid_Image.h"

#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_InputStream.h"

namespace {

// Mark the stream up to the part count of the multi-part form.
constexpr int32_t HeaderLength = 12;

int32_t readLittleEndian(mid_InputStream* stream) {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) value |= (static_cast<uint32_t>(stream->read()) & 0xFF) << shift;
  return static_cast<int32_t>(value);
}

}  // namespace

com_ClassInfo* mid_Image::getClassInfo() { return com_ClassInfo::define<mid_Image, mid_Object>("mid_Image"); }

com_ClassInfo* mid_Image::getClass() const { return getClassInfo(); }

mid_Image::~mid_Image() { com_clear(&tiles); }

int32_t mid_Image::tileSize(int32_t remaining) {
  if (remaining <= 4) return 4;
  if (remaining > MaxTile) return MaxTile;
  int32_t size = 8;
  while (size < remaining) size *= 2;
  return size;
}

int32_t mid_Image::tileCount(int32_t length) {
  int32_t count = 0;
  for (int32_t remaining = length; remaining > 0; remaining -= tileSize(remaining)) ++count;
  return count;
}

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
  texture->wrapS = m3g_Texture2D::WRAP_CLAMP;
  texture->wrapT = m3g_Texture2D::WRAP_CLAMP;
  com_store(&appearance->textures[0], texture.get());
  appearance->layerWord |= m3g_Appearance::TextureUnit0Bit;
  const m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  if (renderer != nullptr) com_store(&appearance->compositingMode, renderer->compositing2D);
  com_store(out, appearance.get());
}

void mid_Image::createImage(mid_InputStream* stream, mid_Image** out) {
  com_clear(out);
  if (!m3g_require(stream != nullptr, com_Exception::NullPointerException)) return;
  const com_Exception::Mark mark = com_Exception::mark();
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
  if (!m3g_require(usable, com_Exception::IOException)) return;
  com_Ref<mid_Image> image(new mid_Image());
  com_RefArray* array = com_RefArray::create(parts);
  if (!m3g_require(image && array != nullptr, com_Exception::OutOfMemoryError)) {
    delete array;
    return;
  }
  com_store(&image->tiles, array);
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
