/*
 * Checks the resource service from the platform's locale to the picture on the screen: the locale
 * picks the language table, the resource names and the fonts, and the screen size gives the used
 * area, from which cameras, nodes, points and viewports are corrected. The service keeps its state
 * in statics, so a test puts its files in the memory source, calls start(), and leaves the release
 * to TearDown. A second start within a test needs a release first. The source logs each path it is
 * asked for, which shows load order and fallbacks. Further tests cover the markup check and the
 * two-eyed view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "LangWriter.h"
#include "M3gTest.h"
#include "ap_RES.h"
#include "ap_UtilsAlg.h"
#include "io/io_FileSystem.h"
#include "jgp_FontGlyph.h"
#include "jgp_RasterFont.h"
#include "jgp_Window.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_System.h"
#include "support/MemoryFiles.h"

namespace {

// A missing file gives an empty string and no error, so callers that depend on the content check
// it themselves.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns one of the program's text files into the binary table that the service reads.
std::string table(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(langwriter::writeTexts(readFile(path), &bytes, &error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// Makes a small table from literals, where a text's id is its position in the list.
std::string tableOf(const std::vector<std::u16string>& texts) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(langwriter::encodeTexts(texts, &bytes, &error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// The memory source that also notes every path asked of it.
class LoggingSource : public archery_test::MemorySource {
 public:
  // The path is noted before the lookup, so files that do not exist are logged too. The fallback
  // and font order tests rely on that.
  void open(io_FileStream** out, io_Path& path) override {
    opened.push_back(archery_test::narrowPath(path));
    MemorySource::open(out, path);
  }
  std::vector<std::string> opened;
};

// The language source is a plain function without an argument, so the locale it reports has to be
// a global. It must be set before the service looks at it.
const char16_t* platformLocale = u"en";
const char16_t* testLocale() { return platformLocale; }

class ResourceTest : public FrameworkTest {
 protected:
  // Files can still be put in after the mount, because the file system and the tests work on the
  // same source object. They only have to be there before start().
  void SetUp() override {
    FrameworkTest::SetUp();
    io_FileSystem::create();
    io_Path base;
    base.append("/data");
    io_FileSystem::get()->setBaseDirectory(base);
    source.reset(new LoggingSource());
    io_FileSystem::get()->mount(source.get());
    source->put("/data/lang_en.res", table(MOLVANE_DATA_TEXT "/lang_en.txt"));
    source->put("/data/lang_ru.res", table(MOLVANE_DATA_TEXT "/lang_ru.txt"));
    mid_System::setLanguageSource(&testLocale);
  }
  // The service lets go of its texts and fonts while the file system still exists, and the
  // language source is cleared so that the next suite does not get this one's locale.
  void TearDown() override {
    ap_RES::release();
    mid_System::setLanguageSource(nullptr);
    source.reset();
    io_FileSystem::destroy();
    FrameworkTest::TearDown();
  }
  void start(const char16_t* locale, int32_t width = 1280, int32_t height = 720) {
    platformLocale = locale;
    ap_RES::init(width, height);
  }
  // An unfilled slot reads as "(null)", which keeps an id without a name apart from an empty name.
  // text() below does the same.
  static std::u16string name(int32_t id) {
    com_Ref<mid_String> s;
    ap_RES::getResName(s.slot(), id);
    return s ? toU16(s.get()) : u"(null)";
  }
  static std::u16string text(int32_t id) {
    com_Ref<mid_String> s;
    ap_RES::getText(s.slot(), id);
    return s ? toU16(s.get()) : u"(null)";
  }
  com_Ref<LoggingSource> source;
};

// One locale as the platform reports it, and the three choices expected from it: the language, the
// script suffix and the font suffix.
struct LocaleCase {
  const char* label;
  const char16_t* locale;
  const char16_t* language;
  const char16_t* script;
  const char16_t* fontLocale;
};

class LocaleTest : public ResourceTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(LocaleTest, ThePlatformLocalePicksLanguageScriptAndFonts) {
  const LocaleCase& c = GetParam();
  // Every language has its table here, so none falls back.
  for (const char* l : {"ko", "it", "es", "fr", "de", "pt-br", "pt", "ja", "ar"})
    source->put(std::string("/data/lang_") + l + ".res", tableOf({u"x"}));
  platformLocale = c.locale;
  // Detection alone is enough for these checks, so no texts or fonts are loaded.
  ap_RES::detectLocale();
  EXPECT_EQ(toU16(ap_RES::getLanguage()), c.language);
  EXPECT_EQ(toU16(ap_RES::getScriptGroup()), c.script);
  EXPECT_EQ(toU16(ap_RES::getFontLocale()), c.fontLocale);
}

// The region counts only for the exact "pt-BR": "pt-br" in small letters gives plain Portuguese,
// just as "de-AT" gives German. Chinese is not among the languages, so it becomes English. Of
// these locales only Japanese has fonts of its own; the others use the ko set.
INSTANTIATE_TEST_SUITE_P(Table, LocaleTest,
                         ::testing::Values(LocaleCase{"Brazil", u"pt-BR", u"pt-br", u"eu", u"ko"},
                                           LocaleCase{"Portugal", u"pt-PT", u"pt", u"eu", u"ko"},
                                           LocaleCase{"English", u"en-GB", u"en", u"eu", u"ko"},
                                           LocaleCase{"Chinese", u"zh-CN", u"en", u"eu", u"ko"},
                                           LocaleCase{"Russian", u"ru-RU", u"ru", u"ru", u"ko"},
                                           LocaleCase{"Korean", u"ko", u"ko", u"ko", u"ko"},
                                           LocaleCase{"German", u"de-AT", u"de", u"eu", u"ko"},
                                           LocaleCase{"Japanese", u"ja-JP", u"ja", u"ja", u"ja"},
                                           LocaleCase{"Arabic", u"ar-EG", u"ar", u"ar", u"ko"},
                                           LocaleCase{"LowerCaseBrazil", u"pt-br", u"pt", u"eu", u"ko"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ResourceTest, BrazilianPortugueseOpensItsTableAndFallsBackToEnglishWithoutIt) {
  source->put("/data/lang_pt-br.res", tableOf({u"<0>JOGAR</0>"}));
  start(u"pt-BR");
  ASSERT_FALSE(source->opened.empty());
  EXPECT_EQ(source->opened.front(), "/data/lang_pt-br.res");
  EXPECT_EQ(text(0), u"<0>JOGAR</0>");
  ap_RES::release();

  // The second round mounts a new source without the Brazilian table, which also starts with an
  // empty log. The first round's resources are released before that.
  source.reset(new LoggingSource());
  io_FileSystem::get()->unmount();
  io_FileSystem::get()->mount(source.get());
  source->put("/data/lang_en.res", table(MOLVANE_DATA_TEXT "/lang_en.txt"));
  start(u"pt-BR");
  ASSERT_GE(source->opened.size(), 2u);
  EXPECT_EQ(source->opened[0], "/data/lang_pt-br.res");
  EXPECT_EQ(source->opened[1], "/data/lang_en.res");
  // After the fallback the service reports the language it really loaded, not the one the locale
  // asked for.
  EXPECT_EQ(toU16(ap_RES::getLanguage()), u"en");
  EXPECT_EQ(text(0), u"<0>*MOLVANE*</0>");
}

TEST_F(ResourceTest, ArabicTurnsTheToolkitToRightToLeft) {
  source->put("/data/lang_ar.res", tableOf({u"x"}));
  start(u"ar");
  ASSERT_NE(jgp_FontGlyphCommon::getInstance(), nullptr);
  // The direction is a setting shared by all labels. It lives in the common glyph settings, which
  // exist from the start until the release.
  EXPECT_TRUE(jgp_FontGlyphCommon::getInstance()->rightToLeft);
}

TEST_F(ResourceTest, ResourceNamesCarryTheScriptAndFontSuffixes) {
  // Names come in three kinds: with the script suffix (_eu), with the font suffix (_upko), and
  // complete with an extension, which get no suffix.
  start(u"en-US");
  EXPECT_EQ(name(3), u"/txt_eu");
  EXPECT_EQ(name(1), u"/ttl_eu");
  EXPECT_EQ(name(5), u"/menu_upko");
  EXPECT_EQ(name(0), u"/dbg.r2x");
  EXPECT_EQ(name(57), u"/digits.r2x");
  EXPECT_EQ(name(262), u"/splash.m3g");
  // These ids lie within the range but have no name. 263 and -1 lie just outside it and read the
  // same way.
  for (int32_t id : {52, 56, 59, 64, 81, 229, 243, 260, 261}) EXPECT_EQ(name(id), u"(null)") << id;
  EXPECT_EQ(name(263), u"(null)");
  EXPECT_EQ(name(-1), u"(null)");
  ap_RES::release();
  start(u"ru-RU");
  EXPECT_EQ(name(3), u"/txt_ru");
  EXPECT_EQ(name(2), u"/menu_ru");
  EXPECT_EQ(text(1), u"<1>Играть</1>");
}

// Whatever is not a language table counts as a font, which holds as long as the start reads
// nothing else. rfind from position 0 tests for a prefix.
std::vector<std::string> fontsOpened(const std::vector<std::string>& opened) {
  std::vector<std::string> fonts;
  for (const std::string& path : opened)
    if (path.rfind("/data/lang_", 0) != 0) fonts.push_back(path);
  return fonts;
}

std::u16string fontName(int32_t id) {
  const jgp_RasterFont* font = ap_RES::getFont(id);
  return font != nullptr ? toU16(font->getName()) : u"(null)";
}

TEST_F(ResourceTest, SixFontsLoadInTheirOrderAndFillThePresets) {
  source->put("/data/lang_ja.res", tableOf({u"x"}));
  start(u"ja");
  // The Japanese fonts are not written: each is asked for once, in order.
  const std::vector<std::string> expected = {"/data/dbg.r2x",   "/data/ttl_ja", "/data/menu_ja",
                                             "/data/menu_upja", "/data/txt_ja", "/data/special.r2x"};
  EXPECT_EQ(fontsOpened(source->opened), expected);
  const jgp_FontGlyphCommon* presets = jgp_FontGlyphCommon::getInstance();
  ASSERT_NE(presets, nullptr);
  EXPECT_TRUE(presets->defaultPreset_.flag);
  EXPECT_EQ(presets->defaultPreset_.colour, static_cast<int32_t>(0xFF000000u));
  EXPECT_EQ(presets->defaultPreset_.font, ap_RES::getFont(0));
  // Style i takes font i + 1, because font 0 serves as the default preset. Markup <1> therefore
  // shows font 2. The fonts are objects even when their files were missing, so the styles still
  // point at something.
  for (int32_t i = 0; i < 5; ++i) {
    ASSERT_NE(ap_RES::getFont(i + 1), nullptr) << i;
    EXPECT_EQ(presets->styles[i].font, ap_RES::getFont(i + 1)) << i;
    EXPECT_EQ(presets->styles[i].colour, -1);
    EXPECT_FALSE(presets->styles[i].flag);
  }
  EXPECT_EQ(presets->styles[5].font, nullptr);
  EXPECT_EQ(fontName(3), u"/txt_ja");
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->getWidth(), 1280);
  EXPECT_EQ(root->getHeight(), 720);
  // The test's own reference has to go first, so that the empty slot after the release is the
  // service's doing and not an old value.
  root.reset();
  ap_RES::release();
  EXPECT_EQ(jgp_FontGlyphCommon::getInstance(), nullptr);
  jgp_RootWindow::get(root.slot());
  EXPECT_FALSE(root);
}

#ifdef MOLVANE_DATA_DIR
// The texts the sample levels' story bubbles show ("bubble ... text=N" in
// the level descriptions).
std::vector<int32_t> storyTextIds() {
  std::set<int32_t> ids;
  for (const char* level : {"l0.txt", "l1_0.txt", "l1_1.txt", "l4_2.txt", "l7.txt"}) {
    std::istringstream lines(readFile(std::string(MOLVANE_DATA_TEXT) + "/" + level));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("bubble ", 0) != 0) continue;
      // " text=" is six characters long, so the number starts at at + 6, and stoi stops at the
      // first character that is no digit. A bubble without a text is passed over.
      const std::size_t at = line.find(" text=");
      if (at != std::string::npos) ids.insert(std::stoi(line.substr(at + 6)));
    }
  }
  return std::vector<int32_t>(ids.begin(), ids.end());
}

// The characters a text shows: its markup tags left out.
std::u16string shownCharacters(const std::u16string& text) {
  std::u16string shown;
  bool inTag = false;
  for (char16_t c : text) {
    if (inTag) {
      inTag = c != '>';
    } else if (c == '<') {
      inTag = true;
    } else {
      shown += c;
    }
  }
  return shown;
}
#endif

class StoryCharactersTest : public ResourceTest, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(StoryCharactersTest, EveryCharacterOfTheStoriesHasItsOwnGlyphInTheBubblesFont) {
#ifndef MOLVANE_DATA_DIR
  GTEST_SKIP() << "this build writes no fonts (no FreeType)";
#else
  // Every font the build writes for the program.
  for (const char* file :
       {"dbg.r2x", "ttl_eu", "menu_eu", "txt_eu", "special.r2x", "menu_upko", "ttl_ru", "menu_ru", "txt_ru"})
    source->put(std::string("/data/") + file, readFile(std::string(MOLVANE_DATA_DIR) + "/" + file));
  start(GetParam());
  // The locale's script group names fonts that exist: none of the six
  // stays empty.
  for (int32_t id = 0; id < 6; ++id) {
    ASSERT_NE(ap_RES::getFont(id), nullptr) << id;
    EXPECT_GT(ap_RES::getFont(id)->getGlyphCount(), 0) << "font " << id;
  }
  const std::vector<int32_t> ids = storyTextIds();
  ASSERT_FALSE(ids.empty());
  // A bubble's label has no font of its own: the default glyph settings,
  // and the style its markup selects.
  com_Ref<jgp_FontGlyph> bubble(new jgp_FontGlyph());
  ASSERT_NE(bubble->getFont(), nullptr);
  std::set<char16_t> checked;
  for (int32_t id : ids) {
    const std::u16string line = text(id);
    SCOPED_TRACE("text " + std::to_string(id));
    ASSERT_FALSE(line.empty());
    const std::u16string shown = shownCharacters(line);
    bubble->layout(line.data(), static_cast<int32_t>(line.size()), 0, -1, -1, 18, 0);
    // One entry for each shown character, line breaks included. This is what allows entry i to be
    // compared with shown[i] below.
    ASSERT_EQ(bubble->getEntryCount(), static_cast<int32_t>(shown.size()));
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const char16_t c = shown[i];
      const jgp_FontGlyph::Entry& entry = bubble->getEntry(static_cast<int32_t>(i));
      // A line break has an entry but no glyph, so there is no font to ask about it.
      if (c == '\n') {
        EXPECT_EQ(entry.glyph, -1);
        continue;
      }
      const jgp_RasterFont* font = bubble->getFont();
      // The style's font wins when the entry has a style and that style has a font. Otherwise the
      // label's default font applies, and the glyph number means something only in the font chosen
      // here.
      if (entry.style >= 0 && entry.style <= 9 && jgp_FontGlyphCommon::getInstance()->styles[entry.style].font)
        font = jgp_FontGlyphCommon::getInstance()->styles[entry.style].font;
      // Asking the glyph for its code, and not just whether there is one, catches a character that
      // would be drawn with another one's glyph.
      EXPECT_EQ(font->getGlyph(entry.glyph).code, c) << "character " << i << " (" << int(c) << ")";
      if (c != ' ') {
        EXPECT_GT(font->getGlyphAdvance(entry.glyph), 0) << "character " << i << " (" << int(c) << ")";
      }
      checked.insert(c);
    }
  }
  // The stories are no handful of letters: the check saw the alphabet.
  EXPECT_GE(checked.size(), 25u);
#endif
}

INSTANTIATE_TEST_SUITE_P(Languages, StoryCharactersTest, ::testing::Values(u"en-US", u"ru-RU"), [](const auto& info) {
  return info.index == 0 ? std::string("English") : std::string("Russian");
});

TEST_F(ResourceTest, TheGeneratedFontsLoadUnderTheirResourceNamesAndLeaveWithTheResources) {
#ifndef MOLVANE_DATA_DIR
  GTEST_SKIP() << "this build writes no fonts (no FreeType)";
#else
  // In the order of the resource ids, so that files[id] is the file expected for font id.
  const char* files[] = {"dbg.r2x", "ttl_eu", "menu_eu", "txt_eu", "special.r2x", "menu_upko"};
  for (const char* file : files) {
    const std::string bytes = readFile(std::string(MOLVANE_DATA_DIR) + "/" + file);
    ASSERT_GT(bytes.size(), 24u) << file;
    source->put(std::string("/data/") + file, bytes);
  }
  start(u"en-US");
  // Resource ids 0 to 5 name exactly the files the writer wrote.
  for (int32_t id = 0; id < 6; ++id) {
    // The file names are plain ASCII, so widening each char gives the UTF-16 name. Resource names
    // start with a slash.
    EXPECT_EQ(fontName(id), u"/" + std::u16string(files[id], files[id] + std::char_traits<char>::length(files[id])));
    const jgp_RasterFont* font = ap_RES::getFont(id);
    ASSERT_NE(font, nullptr) << id;
    EXPECT_GE(font->getGlyphCount(), 161) << files[id];
    EXPECT_GT(font->getCellHeight(), 0) << files[id];
    EXPECT_NE(font->getImage(), nullptr) << files[id];
    // A Latin and a Cyrillic letter, looked up by code and read back: both alphabets are expected
    // even in fonts with an _eu name.
    for (int32_t code : {int32_t{'A'}, 0x0416}) EXPECT_EQ(font->getGlyph(font->findGlyph(code)).code, code) << id;
    EXPECT_EQ(font->getUseCount(), 1) << files[id];
  }
  // Every font read once and from the data folder.
  const std::vector<std::string> expected = {"/data/dbg.r2x",   "/data/ttl_eu", "/data/menu_eu",
                                             "/data/menu_upko", "/data/txt_eu", "/data/special.r2x"};
  EXPECT_EQ(fontsOpened(source->opened), expected);
  // A label with no font of its own takes the default preset's.
  EXPECT_EQ(jgp_FontGlyphCommon::getInstance()->defaultPreset_.font, ap_RES::getFont(0));

  // Releasing the resources unloads their fonts and drops the cache, even
  // of a font someone else still holds: the same name then reads its file
  // again into a new font.
  com_Ref<jgp_RasterFont> held;
  // The same name again gives the cached font, so the pointer is equal and the use count rises to
  // 2. Only one of those uses belongs to the service.
  jgp_RasterFont::load(held.slot(), makeString(u"/txt_eu").get(), 0, 0, 0);
  ASSERT_EQ(held.get(), ap_RES::getFont(3));
  EXPECT_EQ(held->getUseCount(), 2);
  ap_RES::release();
  EXPECT_EQ(held->getUseCount(), 1);
  EXPECT_EQ(jgp_FontGlyphCommon::getInstance(), nullptr);
  // The log is emptied so that the one path found afterwards must come from the load below.
  source->opened.clear();
  com_Ref<jgp_RasterFont> again;
  jgp_RasterFont::load(again.slot(), makeString(u"/txt_eu").get(), 0, 0, 0);
  ASSERT_TRUE(again);
  EXPECT_NE(again.get(), held.get());
  EXPECT_EQ(again->getUseCount(), 1);
  EXPECT_EQ(source->opened, std::vector<std::string>{"/data/txt_eu"});
  // This font was loaded after the service's release, into a new cache that the service does not
  // know. The test therefore has to unload it and drop the cache itself.
  jgp_RasterFont::unload(again.get());
  jgp_RasterFont::destroyCache();
#endif
}

// The offset is the missing height over the used height, where the missing part is what a five by
// three area of this width would have beyond it.
struct ScreenCase {
  int32_t width, height, usedHeight;
  float offset;
};

class ScreenTest : public ResourceTest, public ::testing::WithParamInterface<ScreenCase> {};

// The width is used in full, and only the height is limited. A screen wider than five by three
// keeps all its rows and gets the larger offset.
TEST_P(ScreenTest, TheUsedAreaIsAtMostFiveByThree) {
  const ScreenCase& c = GetParam();
  platformLocale = u"en";
  // init() returns the same offset that the getter gives afterwards.
  EXPECT_NEAR(ap_RES::init(c.width, c.height), c.offset, 1e-6f);
  EXPECT_EQ(ap_RES::getUsedWidth(), c.width);
  EXPECT_EQ(ap_RES::getUsedHeight(), c.usedHeight);
  EXPECT_NEAR(ap_RES::getVerticalCameraOffset(), c.offset, 1e-6f);
  EXPECT_FLOAT_EQ(ap_RES::getUsedAspect(), static_cast<float>(c.width) / static_cast<float>(c.usedHeight));
}

// For 1024 by 768, five by three gives 614.4 rows. The used height is one less than the whole
// part, 613, and the offset is 1.4 / 613, about 0.0023. In the same way 640 gives 384 and then
// 383. At 1920 the 1152 rows asked for exceed the screen, so its 1080 are used.
INSTANTIATE_TEST_SUITE_P(Table, ScreenTest,
                         ::testing::Values(ScreenCase{1280, 720, 720, 48.0f / 720.0f},
                                           ScreenCase{1024, 768, 613, (1024.0f / 1.6666666f - 613.0f) / 613.0f},
                                           ScreenCase{1920, 1080, 1080, (1152.0f - 1080.0f) / 1080.0f},
                                           ScreenCase{640, 480, 383, (384.0f - 383.0f) / 383.0f}));

TEST_F(ResourceTest, TheDisplaySizeGivesTheDocumentedOffset) {
  platformLocale = u"en";
  ap_RES::init(1280, 720);
  EXPECT_NEAR(ap_RES::getVerticalCameraOffset(), 0.0666667f, 1e-6f);
  EXPECT_NEAR(ap_RES::getUsedAspect(), 1.7777778f, 1e-6f);
}

TEST_F(ResourceTest, TextsKeepTheirMarkupAndTwoQuotesAreTheEmptyText) {
  // The ids cover the odd forms: 1 is exactly two quotes, 2 a single quote, 3 no characters, 4 a
  // tag left open.
  source->put("/data/lang_en.res", tableOf({u"<1>Next\nMission</1>", u"\"\"", u"\"", u"", u"<1>open"}));
  start(u"en");
  EXPECT_EQ(ap_RES::getTextCount(), 5);
  EXPECT_EQ(text(0), u"<1>Next\nMission</1>");
  com_Ref<mid_String> empty;
  // The empty text is a string of length 0, while an id past the table, like 5 here, leaves the
  // slot null. Callers can tell the two apart.
  ap_RES::getText(empty.slot(), 1);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->length(), 0);
  EXPECT_EQ(text(2), u"\"");
  EXPECT_EQ(text(4), u"<1>open") << "a text failing the check is stored all the same";
  EXPECT_EQ(text(5), u"(null)");
}

TEST_F(ResourceTest, TheSampleTablesHoldEveryTextId) {
  start(u"en");
  // 282 texts means ids 0 to 281, so the last check reads the final one.
  EXPECT_EQ(ap_RES::getTextCount(), 282);
  EXPECT_EQ(text(11), u"<1>Next\nMission</1>");
  EXPECT_EQ(text(281), u"<0>BONUS STAGE</0>");
}

TEST_F(ResourceTest, ADamagedTableGivesNoTextsInsteadOfAHugeOne) {
  std::string bytes = tableOf({u"a", u"b"});
  // The count is stored with its highest byte first. It no longer fits the data, and not even the
  // two good texts behind it are taken.
  bytes[0] = 0x7F;  // count 0x7F000002
  source->put("/data/lang_en.res", bytes);
  start(u"en");
  EXPECT_EQ(ap_RES::getTextCount(), 0);
  EXPECT_EQ(text(0), u"(null)");
  ap_RES::release();
  // A table that ends early keeps the texts before the end.
  std::string cut = tableOf({u"first", u"second"});
  // The last three bytes belong to "second", so the cut runs through that text. It is dropped
  // whole instead of being kept in part.
  cut.resize(cut.size() - 3);
  source->put("/data/lang_en.res", cut);
  start(u"en");
  EXPECT_EQ(text(0), u"first");
  EXPECT_EQ(text(1), u"(null)");
}

// The preset blamed is the one left open. It is unused for texts that pass, where the table simply
// holds 0.
struct MarkupCase {
  const char* label;
  const char16_t* text;
  bool passes;
  int32_t blamed;
};

class MarkupTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupTest, PresetTagsMustCloseInOrder) {
  com_Ref<mid_String> s = makeString(GetParam().text);
  // -7 is a number no preset has. Finding it again after a pass shows that the check writes its
  // output only on failure.
  int32_t blamed = -7;
  EXPECT_EQ(ap_RES::checkMarkup(12, s.get(), &blamed), GetParam().passes);
  EXPECT_EQ(blamed, GetParam().passes ? -7 : GetParam().blamed);
}

// Only one preset may be open at a time: in "<1>a<2>" the 1 is blamed as soon as the 2 opens, even
// though both are closed later. A closing tag with nothing open is ignored. A second "<" abandons
// the tag before it, so "<1<2>x" opens only 2, and that is the one blamed.
INSTANTIATE_TEST_SUITE_P(Table, MarkupTest,
                         ::testing::Values(MarkupCase{"Empty", u"", true, 0}, MarkupCase{"Plain", u"Mission", true, 0},
                                           MarkupCase{"Closed", u"<1>Next\nMission</1>", true, 0},
                                           MarkupCase{"Nested", u"<1>a<2>b</2></1>", false, 1},
                                           MarkupCase{"ClosedByAnother", u"<1>a</2>", false, 1},
                                           MarkupCase{"NeverClosed", u"<1>abc", false, 1},
                                           MarkupCase{"StrayClosing", u"abc</3>def", true, 0},
                                           MarkupCase{"AbandonedTag", u"<1<2>x</2>", true, 0},
                                           MarkupCase{"AbandonedTagOpensTheSecond", u"<1<2>x", false, 2},
                                           MarkupCase{"TwoInARow", u"<0>A</0> <3>H\n</3>", true, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ResourceTest, CameraFitKeepsTheHorizontalViewAndShiftsTheProjection) {
  start(u"en", 1024, 768);
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setPerspective(60.0f, 4.0f / 3.0f, 1.0f, 100.0f);
  ap_RES::fitCamera(camera.get(), true, false);
  const float aspect = ap_RES::getUsedAspect();
  // The camera's horizontal slope is tan(30 degrees) * 4/3, about 0.77. Divided by the used aspect
  // 1024 / 613 it gives a vertical slope of about 0.461, so multiplying by the aspect again
  // returns the old horizontal view. 57.29578 is the number of degrees in a radian.
  const float slope = std::tan(30.0f / 57.29578f) / aspect * (4.0f / 3.0f);
  EXPECT_FLOAT_EQ(ap_RES::getViewSlope(), slope);
  EXPECT_FLOAT_EQ(ap_RES::getViewExtent(), aspect * slope);
  m3g_Transform projection;
  // 48 is the M3G constant for a generic projection and 49 the one for a parallel projection.
  EXPECT_EQ(camera->getProjection(&projection), 48) << "now a generic projection";
  // The perspective's y row, with the offset times its w row added.
  const float f = 1.0f / slope;
  EXPECT_NEAR(projection.m[5], f, 1e-4f);
  // The camera keeps its matrix in 16.16.
  EXPECT_NEAR(projection.m[6], ap_RES::getVerticalCameraOffset() * projection.m[14], 4e-5f);
  // The offset is only about 0.0023, so this bound makes sure that it is really there and was not
  // lost in the tolerance.
  EXPECT_LT(projection.m[6], -0.002f);
  EXPECT_NEAR(projection.m[0] * aspect, f, 1e-4f);
  // A parallel camera is left alone.
  com_Ref<m3g_Camera> flat(new m3g_Camera());
  flat->setParallel(10.0f, 1.0f, 1.0f, 10.0f);
  ap_RES::fitCamera(flat.get(), false, false);
  EXPECT_EQ(flat->getProjection(nullptr), 49);
}

TEST_F(ResourceTest, NodesMoveByWhatTheShiftedProjectionMovesTheirDepth) {
  start(u"en", 1024, 768);
  com_Ref<m3g_World> world(new m3g_World());
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setPerspective(60.0f, 4.0f / 3.0f, 1.0f, 100.0f);
  // Fitting comes first, because it sets the view slope from which the node's shift is worked out.
  ap_RES::fitCamera(camera.get(), false, false);
  world->addChild(camera.get());
  world->setActiveCamera(camera.get());
  com_Ref<m3g_Group> sign(new m3g_Group());
  sign->setTranslation(0.0f, 0.0f, -10.0f);
  // Nodes are found by the hash of their name in the user id, so the sign has to carry it before
  // it can be looked up.
  sign->userId = ap_UtilsAlg::hash(u"sign");
  world->addChild(sign.get());
  // Depth times slope gives the half height of the view at the node, and twice the offset is the
  // part to move: -10 * 0.461 * 2 * 0.0023 is about -0.021.
  const float shift = -10.0f * ap_RES::getViewSlope() * 2.0f * ap_RES::getVerticalCameraOffset();
  // A shift of zero would let the checks below pass without any movement.
  ASSERT_LT(shift, 0.0f);
  ap_RES::compensateNamedNodeShift(world.get(), makeString(u"sign").get());
  m3g_Transform moved;
  sign->getTransform(&moved);
  EXPECT_NEAR(moved.m[7], shift, 1e-6f);
  // Both calls add to the node's present place and neither remembers an earlier one, so the second
  // doubles the shift. Each node should be corrected once for each placement.
  ap_RES::compensateCameraShift(sign.get(), camera.get());
  sign->getTransform(&moved);
  EXPECT_NEAR(moved.m[7], 2.0f * shift, 1e-6f);
  // An unknown name moves nothing.
  ap_RES::compensateNamedNodeShift(world.get(), makeString(u"nothing").get());
  sign->getTransform(&moved);
  EXPECT_NEAR(moved.m[7], 2.0f * shift, 1e-6f);
}

TEST_F(ResourceTest, PointsConvertBetweenPixelsAndTheNormalisedArea) {
  start(u"en");
  float p[2] = {0.0f, 0.0f};
  ap_RES::toNormalizedPoint(p);
  EXPECT_FLOAT_EQ(p[0], -1.0f);
  EXPECT_FLOAT_EQ(p[1], 1.0f);
  // On 1280 by 720, x is 960 / 640 - 1 = 0.5 and y is 1 - 540 / 360 = -0.5: y grows downwards in
  // pixels and upwards in the normalised area.
  float q[2] = {960.0f, 540.0f};
  ap_RES::toNormalizedPoint(q);
  EXPECT_FLOAT_EQ(q[0], 0.5f);
  EXPECT_FLOAT_EQ(q[1], -0.5f);
  // The rectangle is x, y, width and height, with y at its lower edge. That edge falls on row (1 -
  // 0.5) * 360 = 180, and the pixel rectangle starts 180 rows higher, at 0.
  const float r[4] = {-0.5f, 0.5f, 1.0f, 0.5f};
  int32_t pixels[4];
  ap_RES::toPixelRect(r, pixels);
  EXPECT_EQ(pixels[0], 320);
  EXPECT_EQ(pixels[2], 640);
  EXPECT_EQ(pixels[3], 180);
  EXPECT_EQ(pixels[1], 180 - 180);
}

// The resources with a renderer on the recording GL table.
class ResourceViewTest : public ResourceTest {
 protected:
  // The recording table stands in for the real GL, so no context is needed. The clip covers the
  // whole surface.
  void SetUp() override {
    ResourceTest::SetUp();
    kwtvGL::installTable(m3g_test_gl::table());
    surface.width = surface.clipWidth = 1024;
    surface.height = surface.clipHeight = 768;
  }
  void TearDown() override {
    // The graphics object and the renderer go while the GL table is still installed. The eye, the
    // stereo switch and the recorded calls are shared by all tests and are therefore put back by
    // hand.
    graphics = com_Ref<mid_Graphics>();
    m3g_Graphics3D::shutdown();
    kwtvGL::selectEye(0);
    kwtvGL::setStereoOn(0);
    kwtvGL::uninstallTable();
    recording_gl::calls().clear();
    ResourceTest::TearDown();
  }
  // Declared before the graphics object, which gets its address: members are built in this order
  // and destroyed in the reverse one, so the surface outlives its user.
  m3g_Surface surface;
  com_Ref<mid_Graphics> graphics{new mid_Graphics(&surface)};
};

// Eye 0 is the single view, 1 the left and 2 the right. The translation goes along x, and the skew
// element is the share of z added to x.
struct EyeCase {
  const char* name;
  int32_t eye;
  bool skew;
  float translation;
  float skewElement;
};

class EyeOffsetTest : public ResourceViewTest, public ::testing::WithParamInterface<EyeCase> {};

// Depth 140 and convergence 11000 (the start values): each eye moves by
// 0.07 and, with the skew, shears x by z over the convergence distance.
TEST_P(EyeOffsetTest, EachEyeMovesHalfTheDepthAndSkewsTowardsTheConvergence) {
  start(u"en", 1024, 768);
  ap_RES::setStereoSkew(GetParam().skew);
  graphics->setStereoMode(1);
  graphics->setStereoEye(GetParam().eye);
  // Makes sure that the eye was accepted, since a view left at eye 0 would get no offset.
  ASSERT_EQ(graphics->getStereoEye(), GetParam().eye);
  m3g_Transform camera;
  // A camera that is not at the origin shows that the offset is added to its place and does not
  // replace it.
  camera.postTranslate(1.0f, 2.0f, 3.0f);
  ap_RES::applyEyeOffset(graphics.get(), &camera);
  m3g_Transform expected;
  expected.postTranslate(1.0f + GetParam().translation, 2.0f, 3.0f);
  // Element 2 is x's share of z. The skew works in the camera's own space, so the place's z of 3
  // adds nothing to the x translation.
  expected.m[2] = GetParam().skewElement;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera.m[i], expected.m[i], 1e-6f) << i;
}

// Half of 140 is 70 and gives 0.07, and 11000 gives 11, so both start values count thousandths.
// The eyes get opposite signs, and turning the skew off leaves the translation as it was.
INSTANTIATE_TEST_SUITE_P(Table, EyeOffsetTest,
                         ::testing::Values(EyeCase{"Mono", 0, true, 0.0f, 0.0f},
                                           EyeCase{"Left", 1, true, -0.07f, -0.07f / 11.0f},
                                           EyeCase{"Right", 2, true, 0.07f, 0.07f / 11.0f},
                                           EyeCase{"LeftWithoutSkew", 1, false, -0.07f, 0.0f},
                                           EyeCase{"RightWithoutSkew", 2, false, 0.07f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourceViewTest, TheThreeDViewportIsTheUsedAreaCentredAndTheFullOneTheScreen) {
  start(u"en", 1024, 768);
  ASSERT_EQ(ap_RES::getUsedHeight(), 613);
  ap_RES::setViewport3D(graphics.get());
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(false);
  ASSERT_NE(renderer, nullptr);
  EXPECT_TRUE(renderer->isBound());
  // (768 - 613) / 2 = 77 rows above and 78 below.
  EXPECT_EQ(renderer->viewportX, 0);
  EXPECT_EQ(renderer->viewportY, 77);
  EXPECT_EQ(renderer->viewportWidth, 1024);
  EXPECT_EQ(renderer->viewportHeight, 613);
  // This call takes no graphics object: it works on the renderer that setViewport3D() bound just
  // before.
  ap_RES::setViewportFull();
  EXPECT_EQ(renderer->viewportY, 0);
  EXPECT_EQ(renderer->viewportWidth, 1024);
  EXPECT_EQ(renderer->viewportHeight, 768);
  renderer->release();
}

TEST_F(ResourceTest, PointsProjectThroughTheCameraOrAGivenPlace) {
  start(u"en");
  com_Ref<m3g_World> world(new m3g_World());
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  // 90 degrees: x and y over the distance in front of the camera.
  camera->setPerspective(90.0f, 1.0f, 1.0f, 100.0f);
  world->addChild(camera.get());
  com_Ref<m3g_Group> node(new m3g_Group());
  node->setTranslation(1.0f, 0.0f, -4.0f);
  world->addChild(node.get());
  // In the node's own space. The node stands at (1, 0, -4), so the camera sees the point at (2, 2,
  // -4), and dividing by the distance 4 gives 0.5 for both.
  const float point[4] = {1.0f, 2.0f, 0.0f, 1.0f};
  float out[2] = {9.0f, 9.0f};
  ap_RES::projectPoint(camera.get(), node.get(), point, out);
  EXPECT_NEAR(out[0], 0.5f, 1e-3f);
  EXPECT_NEAR(out[1], 0.5f, 1e-3f);
  // The inverse of the camera's place, then the object's.
  m3g_Transform cameraPlace, objectPlace;
  // The object's place takes the point to (0, 2, -3). A camera at z 5 sees that 8 in front of it,
  // so y is 2 / 8 = 0.25.
  cameraPlace.postTranslate(0.0f, 0.0f, 5.0f);
  objectPlace.postTranslate(-1.0f, 0.0f, -3.0f);
  ap_RES::projectPointWithTransform(camera.get(), &cameraPlace, &objectPlace, point, out);
  EXPECT_NEAR(out[0], 0.0f, 1e-3f);
  EXPECT_NEAR(out[1], 0.25f, 1e-3f);
  // A node outside the camera's tree leaves the output alone.
  com_Ref<m3g_Group> elsewhere(new m3g_Group());
  out[0] = out[1] = 9.0f;
  ap_RES::projectPoint(camera.get(), elsewhere.get(), point, out);
  EXPECT_EQ(out[0], 9.0f);
}

}  // namespace
