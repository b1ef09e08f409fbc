#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FontBytes.h"
#include "GLPixelsTest.h"
#include "common/com_Ref.h"
#include "io/io_FileSystem.h"
#include "jgp_FontGlyph.h"
#include "jgp_RasterFont.h"
#include "jgp_Window.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_String.h"
#include "support/MemoryFiles.h"

// A window with a label in each of the program's six fonts, painted through
// the toolkit on real GL: the text shows where the fonts' files put their
// glyphs, and nothing shows elsewhere.
namespace {

using font_bytes::be16;
using font_bytes::be32;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// A font file decoded here: its glyph boxes and the alpha of its one-tile
// RGBA 4-4-4-4 page (0 to 15).
struct FontFile {
  int32_t cell = 0, line = 0;
  struct Glyph {
    int32_t code, width, yOffset, trailing, xOffset, srcX, srcY;
  };
  std::vector<Glyph> glyphs;
  int32_t tileWidth = 0;
  std::vector<uint8_t> alpha;  // tileWidth columns a row.
  const Glyph& glyph(int32_t code) const {
    for (const Glyph& g : glyphs)
      if (g.code == code) return g;
    return glyphs[0];
  }
  int32_t alphaAt(int32_t x, int32_t y) const { return alpha[static_cast<std::size_t>(y) * tileWidth + x]; }
};

FontFile decode(const std::string& b) {
  FontFile f;
  f.cell = be32(b, 4);
  f.line = be32(b, 8);
  const int32_t n = be32(b, 12);
  const std::size_t tables = 16 + static_cast<std::size_t>(n) * 20;
  for (int32_t i = 0; i < n; ++i) {
    const std::size_t r = 16 + static_cast<std::size_t>(i) * 20;
    f.glyphs.push_back({be32(b, r), be32(b, r + 4), be32(b, r + 8), be32(b, r + 12), be32(b, r + 16),
                        be16(b, tables + static_cast<std::size_t>(i) * 2),
                        be16(b, tables + static_cast<std::size_t>(n + i) * 2)});
  }
  std::size_t at = tables + static_cast<std::size_t>(n) * 4;
  if (static_cast<int32_t>(le32(b, at)) == -1) at += 16;  // Head of a container of parts; one part here.
  f.tileWidth = static_cast<int32_t>(le32(b, at + 4));
  const int32_t tileHeight = static_cast<int32_t>(le32(b, at + 8));
  at += 16;
  for (int32_t i = 0; i < f.tileWidth * tileHeight; ++i)
    f.alpha.push_back(static_cast<uint8_t>(b[at + static_cast<std::size_t>(i) * 2]) & 0x0F);
  return f;
}

class LabelPixelsTest : public GLPixelsTest {
 protected:
  void SetUp() override {
    GLPixelsTest::SetUp();
    source = archery_test::mountDataFolder();
  }
  void TearDown() override {
    jgp_RootWindow::destroy();
    jgp_RasterFont::destroyCache();
    io_FileSystem::destroy();
    GLPixelsTest::TearDown();
  }
  com_Ref<archery_test::MemorySource> source;
};

TEST_F(LabelPixelsTest, ALabelInEachOfTheSixFontsShowsItsText) {
  const char* const names[] = {"dbg.r2x", "ttl_eu", "menu_eu", "txt_eu", "special.r2x", "menu_upko"};
  const std::u16string text = u"Ab\x0416\x044F 12";
  jgp_RootWindow::create(Width, Height);
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  // The window under the root that holds the labels.
  com_Ref<jgp_WindowBase> panel(new jgp_WindowBase(root.get()));
  panel->setBounds(10, 10, 1200, 700);
  std::vector<FontFile> files;
  std::vector<com_Ref<jgp_TextLabel>> labels;
  int32_t y = 0;
  for (const char* name : names) {
    const std::string bytes = readFile(std::string(MOLVANE_DATA_DIR) + "/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    source->put(std::string("/data/") + name, bytes);
    files.push_back(decode(bytes));
    com_Ref<jgp_TextLabel> label(new jgp_TextLabel());
    label->setParent(panel.get());
    label->setAutoSize(true);
    label->setFontByName(com_Ref<mid_String>(new mid_String((std::string("/") + name).c_str())).get());
    label->setText(com_Ref<mid_String>(new mid_String(text.c_str())).get());
    label->setPosition(30, y);
    y += files.back().line + 8;
    labels.push_back(label);
  }

  com_Ref<mid_Graphics> graphics(new mid_Graphics(&target));
  graphics->begin3D(2);
  m3g_Graphics3D::clearQuad(true, true, 0, 0, 0, 0x10000);
  root->paint(graphics.get());
  renderer->flush();
  std::vector<uint8_t> screen(static_cast<std::size_t>(Width) * Height * 4);
  glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, screen.data());
  renderer->release();
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const auto red = [&](int32_t x, int32_t sy) {
    return int{screen[(static_cast<std::size_t>(Height - 1 - sy) * Width + static_cast<std::size_t>(x)) * 4]};
  };

  // Where each glyph box lands, by the rules of the layout: the pen starts
  // at the label's left, a glyph sits xOffset right of it and yOffset below
  // the line's top.
  std::vector<uint8_t> covered(static_cast<std::size_t>(Width) * Height, 0);
  int32_t strongInk = 0, weakInk = 0, inked = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(names[f]);
    const FontFile& font = files[f];
    EXPECT_EQ(labels[f]->getHeight(), font.cell);
    const int32_t left = panel->getX() + labels[f]->getX();
    const int32_t top = panel->getY() + labels[f]->getY();
    int32_t pen = left;
    for (char16_t c : text) {
      const FontFile::Glyph& g = font.glyph(c);
      EXPECT_EQ(g.code, c);
      const int32_t bx = pen + g.xOffset;
      const int32_t by = top + g.yOffset;
      int32_t strongHere = 0;
      for (int32_t row = 0; row < font.cell; ++row) {
        for (int32_t column = 0; column < g.width; ++column) {
          const int32_t sx = bx + column, sy = by + row;
          covered[static_cast<std::size_t>(sy) * Width + static_cast<std::size_t>(sx)] = 1;
          const int32_t a = font.alphaAt(g.srcX + column, g.srcY + row);
          if (a >= 12) {
            ++strongHere;
            // White text over black: an opaque texel shows bright.
            if (red(sx, sy) < 150) ++weakInk;
            ++strongInk;
          }
        }
      }
      if (strongHere > 0) ++inked;
      pen += g.width + g.xOffset + g.trailing;
    }
  }
  EXPECT_GT(strongInk, 1000);
  EXPECT_EQ(weakInk, 0) << "of " << strongInk << " opaque glyph texels";
  EXPECT_EQ(inked, 6 * 6);  // Six glyphs with ink (A, b, the two Cyrillic letters, 1, 2) in each font.
  // Nothing outside the glyph boxes.
  int32_t stray = 0;
  for (int32_t sy = 0; sy < Height; ++sy)
    for (int32_t sx = 0; sx < Width; ++sx)
      if (!covered[static_cast<std::size_t>(sy) * Width + static_cast<std::size_t>(sx)] && red(sx, sy) > 24) ++stray;
  EXPECT_EQ(stray, 0);
}

}  // namespace
