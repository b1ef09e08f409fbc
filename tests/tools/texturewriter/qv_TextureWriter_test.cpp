// The texture writer: its drawing steps, pixel by pixel, and the PNG files
// it writes, read back with libpng.
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <string>
#include <vector>

#include "qv_TextureWriter.h"

namespace {

// Small textures are described in text, parsed by parseOne, drawn by renderTexture and then probed
// at single pixels chosen just inside or outside a painted area. Pixels holds the result, and
// render joins these steps for the drawing tests. The format tests go one step further: they write
// a PNG and let libpng decode it, so the file is judged by an independent reader. TextureErrors
// feeds the parser texts it must refuse. parseOne falls back to a default description when nothing
// was parsed, so a bad text shows as a test failure and not as an index past the end.
qvtool::TextureDesc parseOne(const std::string& text) {
  std::vector<qvtool::TextureDesc> textures;
  std::string error;
  EXPECT_TRUE(qvtool::parseTextures(text, textures, error)) << error;
  EXPECT_EQ(textures.size(), 1u);
  return textures.empty() ? qvtool::TextureDesc() : textures[0];
}

// Four bytes a pixel, row after row: in a texture 8 wide, pixel (4, 3) starts at byte (3 * 8 + 4)
// * 4 = 112. The coordinates are unchecked. Channels come back as int, so tests can subtract them
// without wrapping and failures print numbers instead of characters.
struct Pixels {
  uint32_t width;
  std::vector<uint8_t> rgba;
  std::array<int, 4> at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Pixels render(const std::string& text) {
  const qvtool::TextureDesc t = parseOne(text);
  return Pixels{t.width, qvtool::renderTexture(t)};
}

TEST(TextureWriter, FillStripesCheckerAndGridPaintTheirPixels) {
  const Pixels stripes =
      render("texture s.png size=8,4\n fill color=10,20,30\n stripes color=200,0,0 period=4 width=1 along=x\n");
  EXPECT_EQ(stripes.at(0, 0), (std::array<int, 4>{200, 0, 0, 255}));
  EXPECT_EQ(stripes.at(4, 3), (std::array<int, 4>{200, 0, 0, 255}));
  EXPECT_EQ(stripes.at(1, 0), (std::array<int, 4>{10, 20, 30, 255}));
  // The offset is added to the row before the period is taken: row 7 gives (7 + 1) % 8 = 0 and row
  // 0 gives 1, both under the width of 2, while row 1 gives 2 and stays unpainted.
  const Pixels rows = render("texture s.png size=4,8\n stripes color=9,9,9 period=8 width=2 along=y offset=1\n");
  EXPECT_EQ(rows.at(0, 0)[0], 9);
  EXPECT_EQ(rows.at(0, 1)[0], 0);
  EXPECT_EQ(rows.at(0, 7)[0], 9);
  // Cells whose column and row numbers add up to an odd number are painted: pixel (2, 0) is in
  // cell (1, 0), pixel (2, 2) in cell (1, 1).
  const Pixels checker = render("texture c.png size=4,4\n fill color=0,0,0\n checker color=255,255,255 cell=2\n");
  EXPECT_EQ(checker.at(0, 0)[0], 0);
  EXPECT_EQ(checker.at(2, 0)[0], 255);
  EXPECT_EQ(checker.at(2, 2)[0], 0);
  const Pixels grid = render("texture g.png size=8,8\n grid color=1,2,3 cell=4 line=1\n");
  EXPECT_EQ(grid.at(4, 2), (std::array<int, 4>{1, 2, 3, 255}));
  EXPECT_EQ(grid.at(2, 4), (std::array<int, 4>{1, 2, 3, 255}));
  // Inside a cell and with no fill before it, the pixel keeps the transparent black a texture
  // starts with.
  EXPECT_EQ(grid.at(2, 2), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(TextureWriter, ShapesCoverWhatTheyEncloseAndBlendByAlpha) {
  // Steps paint in the order written, so the half-transparent rectangle must come after the fill
  // it blends with. The first rectangle covers columns 2 to 4 and rows 2 to 3, which makes (4, 3)
  // its last pixel and (5, 3) the first one outside.
  const Pixels p = render(
      "texture s.png size=16,16\n fill color=0,0,0\n rect color=255,0,0 at=2,2 size=3,2\n"
      " circle color=0,255,0 at=12,12 radius=3\n triangle color=0,0,255 points=0,16,4,8,8,16\n"
      " rect color=255,255,255,128 at=10,0 size=6,4\n");
  EXPECT_EQ(p.at(2, 2), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(p.at(4, 3), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(p.at(5, 3)[0], 0);
  EXPECT_EQ(p.at(12, 12)[1], 255);
  EXPECT_EQ(p.at(12, 8)[1], 0);
  EXPECT_EQ(p.at(4, 14)[2], 255);
  EXPECT_EQ(p.at(0, 9)[2], 0);
  // Half-transparent white over black: half grey, opaque.
  EXPECT_EQ(p.at(12, 1), (std::array<int, 4>{128, 128, 128, 255}));
}

TEST(TextureWriter, RadialAndGradientSetPixelsBetweenTheirEnds) {
  // The centre 4.5,4.5 is the middle of pixel (4, 4). Pixel (6, 4) is 2 away, half of the radius,
  // so its alpha is near 127.5; the corner is about 5.7 away, beyond the radius.
  const Pixels r = render("texture r.png size=9,9\n radial inner=255,255,255,255 outer=0,0,0,0 at=4.5,4.5 radius=4\n");
  EXPECT_EQ(r.at(4, 4), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(r.at(0, 0), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_NEAR(r.at(6, 4)[3], 128, 1);
  const Pixels g = render("texture g.png size=5,1\n gradient from=0,0,0,0 to=200,100,40,255 along=x\n");
  EXPECT_EQ(g.at(0, 0), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(g.at(4, 0), (std::array<int, 4>{200, 100, 40, 255}));
  // Both end pixels get the exact end colours, so pixel 2 of 0 to 4 is halfway; alpha 127.5 rounds
  // up to 128.
  EXPECT_EQ(g.at(2, 0), (std::array<int, 4>{100, 50, 20, 128}));
}

TEST(TextureWriter, NoiseDependsOnItsSeedAlone) {
  const std::string head = "texture n.png size=8,8\n fill color=100,100,100\n noise amount=20 seed=";
  EXPECT_EQ(render(head + "3\n").rgba, render(head + "3\n").rgba);
  EXPECT_NE(render(head + "3\n").rgba, render(head + "4\n").rgba);
  // With mono=1 the three channels of a pixel move by the same amount, so grey stays grey, within
  // 80 to 120 here.
  const Pixels mono = render(head + "3 mono=1\n");
  for (uint32_t i = 0; i < 64; ++i) {
    const auto p = mono.at(i % 8, i / 8);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_LE(std::abs(p[0] - 100), 20);
  }
}

// The PNG colour type is a set of bits: 2 stands for colour and 4 for alpha, so 6 has both and 0
// is plain grey.
struct FormatCase {
  const char* format;
  png_byte colorType;
};

class PngFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(PngFormats, FileHasTheFormatAndPixels) {
  const qvtool::TextureDesc t = parseOne(std::string("texture t.png size=3,2 format=") + GetParam().format +
                                         "\n rect color=255,0,0 at=1,0 size=2,2\n");
  const std::vector<uint8_t> bytes = qvtool::writeTexturePng(t);
  png_image image{};
  // libpng requires the version to be set and the other fields to be zero before reading begins.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  // Read these flags before the format is overwritten below: until then it describes the file,
  // afterwards the layout asked for.
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0, colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  EXPECT_EQ(alpha, GetParam().colorType == 4 || GetParam().colorType == 6);
  EXPECT_EQ(colour, GetParam().colorType == 2 || GetParam().colorType == 6);
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format just set: 3 * 2 pixels of 4 bytes make 24, whatever the
  // file stores. Pixel (1, 0) is therefore at bytes 4 to 7.
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  // Pixel (1, 0) is opaque red (grey formats keep its luma, 76).
  EXPECT_EQ(rgba[4], colour ? 255 : 76);
  EXPECT_EQ(rgba[7], 255);
  // Pixel (0, 0) was never painted: transparent where the format has alpha.
  EXPECT_EQ(rgba[3], alpha ? 0 : 255);
}

INSTANTIATE_TEST_SUITE_P(Formats, PngFormats,
                         testing::Values(FormatCase{"rgba", 6}, FormatCase{"rgb", 2}, FormatCase{"grey", 0},
                                         FormatCase{"greyalpha", 4}),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.format); });

struct BadCase {
  const char* name;
  const char* text;
  const char* expected;
};

class TextureErrors : public testing::TestWithParam<BadCase> {};

// Looks for a piece of the message only, so the rest of its wording may change without breaking
// the case.
TEST_P(TextureErrors, NameTheLineAndWhat) {
  std::vector<qvtool::TextureDesc> textures;
  std::string error;
  EXPECT_FALSE(qvtool::parseTextures(GetParam().text, textures, error));
  EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

// Each text has a single fault, so that no other check can answer first. The size case breaks the
// limit in one dimension only: 5000 is above 4096 while 1 is allowed.
INSTANTIATE_TEST_SUITE_P(
    Lines, TextureErrors,
    testing::Values(
        BadCase{"StepBeforeTexture", "fill color=1,2,3\n", "line 1: a step before any texture"},
        BadCase{"FileOutsideTheFolder", "texture ../x.png size=1,1\n", "inside the output folder"},
        BadCase{"SizeTooLarge", "texture x.png size=5000,1\n", "size= lies in 1..4096"},
        BadCase{"UnknownFormat", "texture x.png size=1,1 format=cmyk\n", "format= is rgba"},
        BadCase{"UnknownStep", "texture x.png size=1,1\n blur radius=2\n", "line 2: unknown step 'blur'"},
        BadCase{"ColourOutOfRange", "texture x.png size=1,1\n fill color=300,0,0\n", "values lie in 0..255"},
        BadCase{"UnknownSetting", "texture x.png size=1,1\n fill colour=1,2,3\n", "fill takes no colour="},
        BadCase{"MissingRadius", "texture x.png size=1,1\n circle color=1,1,1 at=0,0\n", "circle needs radius="}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
