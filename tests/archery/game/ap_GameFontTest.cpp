// The game font by level, read from the program's own sample fonts as the
// data build writes them.
#include <fstream>
#include <sstream>
#include <string>

#include "DebugOverlay.h"
#include "RootTest.h"
#include "common/com_RefArray.h"
#include "io/io_FileSystem.h"
#include "jgp_FontGlyph.h"
#include "jgp_RasterFont.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "support/MemoryFiles.h"

namespace {

// Binary mode keeps the font's bytes free of newline translation. A file that fails to open
// records a failure with its name but does not stop the test, and the result is then an empty
// string.
std::string readSample(const std::string& name) {
  std::ifstream in(std::string(MOLVANE_PROGRAM_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct FontCase {
  const char* name;
  int32_t level;
  const char16_t* font;
  int32_t blending;
};

class GameFontTest : public RootTest, public ::testing::WithParamInterface<FontCase> {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    source = archery_test::mountDataFolder();
    for (const char* font : {"digits.r2x", "digits_add.r2x"})
      source->put(std::string("/data/") + font, readSample(font));
  }
  // The game goes first, as the user of the fonts, then the font cache, then the files behind
  // them. The cache and the file system are reached through static calls, so they are cleared here
  // rather than left for the next test.
  void TearDown() override {
    game.reset();
    jgp_RasterFont::destroyCache();
    source = com_Ref<archery_test::MemorySource>();
    io_FileSystem::destroy();
    RootTest::TearDown();
  }
  // The game writes its font into the slot of an empty reference, so callers test the result
  // before using it.
  com_Ref<jgp_RasterFont> font() {
    com_Ref<jgp_RasterFont> out;
    static_cast<ap_IGame*>(game.get())->getAuxObject(out.slot());
    return out;
  }

  com_Ref<archery_test::MemorySource> source;
};

TEST_P(GameFontTest, ANewGameLoadsItsLevelsDigitsDrawnOverTheSceneWithoutDepth) {
  const FontCase& c = GetParam();
  // The level has to be set before the build, because the new game picks its font by it.
  session.curLevel = c.level;
  ASSERT_TRUE(build(QuietScript));
  com_Ref<jgp_RasterFont> loaded = font();
  ASSERT_TRUE(loaded);
  ASSERT_NE(loaded->getName(), nullptr);
  EXPECT_EQ(std::u16string(loaded->getName()->chars(), loaded->getName()->length()), c.font);
  // The ten digits and the clock's colon.
  EXPECT_EQ(loaded->getGlyphCount(), 11);
  EXPECT_NE(loaded->findGlyph(':'), 0);
  com_Ref<com_RefArray> tiles;
  loaded->getTiles(tiles.slot());
  ASSERT_TRUE(tiles);
  // With no tiles the loop below would pass without checking anything.
  ASSERT_GE(tiles->length(), 1);
  for (int32_t i = 0; i < tiles->length(); ++i) {
    auto* appearance = static_cast<m3g_Appearance*>(tiles->get(i));
    ASSERT_NE(appearance, nullptr) << i;
    const m3g_CompositingMode* mode = appearance->compositingMode;
    ASSERT_NE(mode, nullptr) << i;
    EXPECT_EQ(mode->getBlending(), c.blending) << i;
    EXPECT_FALSE(mode->isDepthTestEnabled()) << i;
    EXPECT_FALSE(mode->isDepthWriteEnabled()) << i;
  }
}

// Level 14 is the additive case, and its neighbours 13 and 15 show that the choice does not spread
// to them. The names become test name suffixes, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Levels, GameFontTest,
    ::testing::Values(FontCase{"FirstStoryLevel", 0, u"/digits.r2x", m3g_CompositingMode::ALPHA},
                      FontCase{"ShootingRange", 13, u"/digits.r2x", m3g_CompositingMode::ALPHA},
                      FontCase{"ShootingBonusLevel", 14, u"/digits_add.r2x", m3g_CompositingMode::ALPHA_ADD},
                      FontCase{"MemoryBonusLevel", 15, u"/digits.r2x", m3g_CompositingMode::ALPHA}),
    [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

// The bonus level's digits are a font of their own, larger than the
// levels' digits, not a copy.
class GameSampleFontsTest : public GameFontTest {};

// The fixture inherits a parameter interface, but TEST_F supplies no parameter, so GetParam() must
// not be called in these tests.
TEST_F(GameSampleFontsTest, TheShootingBonusDigitsAreTallerThanTheLevelsDigits) {
  EXPECT_NE(readSample("digits.r2x"), readSample("digits_add.r2x"));
  session.curLevel = 0;
  ASSERT_TRUE(build(QuietScript));
  // A missing font gives -1, which fails the comparisons below instead of dereferencing null.
  const int32_t levels = font() ? font()->getCellHeight() : -1;
  game.reset();
  session.curLevel = 14;
  ASSERT_TRUE(build(QuietScript));
  const int32_t bonus = font() ? font()->getCellHeight() : -1;
  EXPECT_GT(levels, 0);
  EXPECT_GT(bonus, levels);
}

// With a font, each debug overlay line stands a text height below the last.
TEST_F(GameSampleFontsTest, DebugOverlayLinesStepDownByTheHeightOfTheirText) {
  // The two flags start at 1 and 0, which gives one line of each value: "never: true" and "zero:
  // false".
  ASSERT_TRUE(
      build("script @script groups=@g flags=@on,@zero win=@never\n"
            "group @g name=\"g\" timer=100000000\n"
            "flag @on name=\"never\" initial=1\n"
            "flag @zero name=\"zero\" initial=0 items=@g\n"
            "condition @never forbidden=@on\n"));
  ASSERT_TRUE(font());
  // The debug tools' text takes the shared default font when it is made.
  com_Ref<jgp_FontGlyphCommon> common(new jgp_FontGlyphCommon());
  common->defaultPreset_.set(false, -1, font().get());
  jgp_FontGlyphCommon::setInstance(common.get());
  std::vector<ap_DebugTextLine> lines;
  int32_t height = 0;
  {
    // The block ends the overlay while the shared glyph settings are still installed. The lines
    // and the height are declared outside it because they are checked afterwards.
    DebugOverlay overlay;
    overlay.show(3);
    game->setDebugTools(overlay.tools.get());
    lines = game->renderDebug2D(overlay.graphics.get());
    // The game is given a bare pointer, so it is cleared before the overlay that holds the tools
    // goes away.
    game->setDebugTools(nullptr);
    height = overlay.tools->getTextGlyph()->getHeight();
  }
  jgp_FontGlyphCommon::setInstance(nullptr);
  EXPECT_GT(height, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].y, 40);
  EXPECT_EQ(lines[0].text, u"never: true");
  // With a text height of 18, for example, the second line would stand at 58.
  EXPECT_EQ(lines[1].y, 40 + height);
  EXPECT_EQ(lines[1].text, u"zero: false");
}

}  // namespace
