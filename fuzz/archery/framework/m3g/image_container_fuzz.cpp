// Image containers (".ctx") come from the data folder: read arbitrary bytes
// as a container, then set every tile's texture up for drawing through a GL
// table whose uploads read all the pixels GL would read, so that a tile
// whose bytes do not cover its size shows as an overread; then draw it.
#include <cstddef>
#include <cstdint>

#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/mid_Graphics.h"
#include "m3g/mid_Image.h"
#include "midp/mid_ByteArrayInputStream.h"

namespace {

volatile uint32_t sink = 0;

void touch(const void* data, std::size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes; ++i) sum += p[i];
  sink = sink + sum;
}

// What GL reads per pixel: packed types take two bytes, unpacked bytes one
// per component.
std::size_t bytesPerPixel(GLenum format, GLenum type) {
  if (type != GL_UNSIGNED_BYTE) return 2;
  switch (format) {
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    default: return 1;
  }
}

void GL_APIENTRY readingTexImage2D(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum type,
                                   const void* pixels) {
  const std::size_t perPixel = bytesPerPixel(format, type);
  if (w > 0 && h > 0) touch(pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * perPixel);
}

void GL_APIENTRY readingCompressedTexImage2D(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei size,
                                             const void* data) {
  if (size > 0) touch(data, static_cast<std::size_t>(size));
}

void GL_APIENTRY namingGenTextures(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = static_cast<GLuint>(i + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kwtvGLTable table = kwtvGL::gl();
  table.glTexImage2D = &readingTexImage2D;
  table.glCompressedTexImage2D = &readingCompressedTexImage2D;
  table.glGenTextures = &namingGenTextures;
  kwtvGL::installTable(table);
  com_Exception::clear();
  {
    com_Ref<com_ByteArray> bytes(com_ByteArray::create(data, static_cast<int32_t>(size)));
    com_Ref<mid_ByteArrayInputStream> stream(new mid_ByteArrayInputStream(bytes.get()));
    com_Ref<mid_Image> image;
    mid_Image::createImage(stream.get(), image.slot());
    m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
    if (image && image->tiles != nullptr) {
      for (int32_t i = 0; i < image->tiles->length(); ++i) m3g_Appearance::applyShading(renderer, image->getTile(i));
      // Drawn whole and as a region across the middle, through the screen
      // graphics, and its glyph lookup: every tile the drawing indexes
      // must exist.
      m3g_Surface surface;
      surface.width = 1280;
      surface.height = 720;
      surface.clipWidth = 1280;
      surface.clipHeight = 720;
      {
        com_Ref<mid_Graphics> graphics(new mid_Graphics(&surface));
        graphics->drawImage(image.get(), 0, 0, mid_Graphics::TOP | mid_Graphics::LEFT, 2);
        const int32_t w = image->getWidth();
        const int32_t h = image->getHeight();
        graphics->drawRegion(image.get(), w / 3, h / 3, w / 2, h / 2, 3, 640, 360,
                             mid_Graphics::HCENTER | mid_Graphics::VCENTER, 1);
        float x = static_cast<float>(w / 2), y = static_cast<float>(h / 2), rw = 3, rh = 3;
        image->findTile(&x, &y, &rw, &rh);
        renderer->release();
      }
    }
  }
  m3g_Graphics3D::shutdown();
  kwtvGL::uninstallTable();
  return 0;
}
