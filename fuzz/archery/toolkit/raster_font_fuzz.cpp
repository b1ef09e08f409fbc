// Raster fonts (".r2x") come from the data folder: read arbitrary bytes as
// a font, then lay a text out with it (tags, breaks, every alignment) and
// draw it through the 2D graphics and through the renderer's batch, so
// that every glyph record and cell position the reader accepts is used.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "io/io_FileSystem.h"
#include "jgp_FontGlyph.h"
#include "jgp_RasterFont.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_String.h"
#include "support/MemoryFiles.h"

namespace {

void GL_APIENTRY namingGenTextures(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = static_cast<GLuint>(i + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kwtvGLTable table = kwtvGL::gl();
  table.glGenTextures = &namingGenTextures;
  kwtvGL::installTable(table);
  com_Exception::clear();
  {
    com_Ref<archery_test::MemorySource> source = archery_test::mountDataFolder();
    source->put("/data/f.r2x", std::string(reinterpret_cast<const char*>(data), size));
    com_Ref<mid_String> name(new mid_String("/f.r2x"));
    com_Ref<jgp_RasterFont> font;
    jgp_RasterFont::load(font.slot(), name.get(), 0, 1, 2);
    if (font) {
      const char16_t text[] = u"Ab <1>Cd</1>\n\x0416\x044F <<x>9\n\nend";
      const int32_t length = static_cast<int32_t>(sizeof text / sizeof text[0]) - 1;
      m3g_Surface surface;
      surface.width = 1280;
      surface.height = 720;
      surface.clipWidth = 1280;
      surface.clipHeight = 720;
      com_Ref<mid_Graphics> graphics(new mid_Graphics(&surface));
      m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
      for (int32_t flags : {0, 0x1, 0x2 | 0x10, 0x1000 | 0x100000}) {
        com_Ref<jgp_FontGlyph> glyph(new jgp_FontGlyph(font.get(), false, -1));
        glyph->layout(text, length, 3, flags == 0 ? -1 : 300, flags == 0 ? -1 : 80, flags, 1);
        graphics->setClip(0, 0, 1280, 720);
        glyph->draw(graphics.get(), 10, 20);
        glyph->render3D(renderer, m3g_Transform(), -5, -5, 0, 0, 40, 30);
        glyph->render3D(renderer, m3g_Transform(), 0, 0, 0, 0, -1, -1);
      }
      for (int32_t code = 0; code < 128; ++code) font->getCharWidth(code);
      renderer->flush();
      renderer->release();
    }
    jgp_RasterFont::destroyCache();
    io_FileSystem::destroy();
  }
  m3g_Graphics3D::shutdown();
  kwtvGL::uninstallTable();
  return 0;
}
