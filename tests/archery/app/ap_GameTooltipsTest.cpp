/*
 * Tests the popups that show scores and badges in the game world, from the moment they are shown
 * through animation, drawing and saving. A fake game supplies the font and the badge models, and
 * the popups live in a pool of 32 that reuses the oldest when it is full. A popup lives for 1000
 * ms; update moves and fades it, and render sorts the ones in view. The save tests read the
 * written record byte by byte and feed altered values back in to see them limited.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AppTest.h"
#include "R2xWriter.h"
#include "ap_GameTooltips.h"
#include "ap_IGame.h"
#include "io/io_FileSystem.h"
#include "jgp_FontGlyph.h"
#include "jgp_RasterFont.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_StringBuffer.h"
#include "support/MemoryFiles.h"

namespace {

// The game as the popups see it: its font is a small made-up one (digits
// and the multiplier glyphs), its badge models are empty groups under the
// names listed in models (none by default), and the special level is a
// switch.
class FakeGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<FakeGame, mid_Object, ap_IGame>("TooltipsFakeGame");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  // Notes each request and clears the result first, so a name that is not in models gives null, as
  // a missing file would. The temporary reference to the group ends with the statement, so the
  // group lives on only through the reference stored in out.
  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* /*t1*/, const mid_String* /*t2*/) override {
    std::string name;
    for (int32_t i = 0; i < file->length(); ++i) name += static_cast<char>(file->charAt(i));
    loads.push_back(name);
    com_clear(out);
    for (const std::string& model : models)
      if (model == name) com_store(out, com_Ref<m3g_Group>(new m3g_Group()).get());
  }
  void getAuxObject(jgp_RasterFont** out) override { com_store(out, font); }
  bool getCurLevel() override { return special; }
  // Borrowed from the fixture, which has to keep the font alive for as long as the game is used.
  jgp_RasterFont* font = nullptr;
  bool special = false;
  std::vector<std::string> loads;
  std::vector<std::string> models;
};

class TooltipsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    start();
    source = archery_test::mountDataFolder();
    glyphraster::Font glyphs;
    glyphs.charHeight = 10;
    glyphs.lineHeight = 10;
    // The multiplier glyph has the code 96 + multiplier, so 'b' to 'e' stand for 2 to 5. There is
    // no 'a': a multiplier of 1 adds no glyph.
    for (int32_t code : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'b', 'c', 'd', 'e'}) {
      glyphraster::Glyph g;
      g.code = code;
      g.width = 6;
      glyphs.glyphs.push_back(g);
    }
    r2x::Font written;
    std::string error;
    ASSERT_TRUE(r2x::pack(glyphs, 128, written, error)) << error;
    const std::vector<uint8_t> bytes = r2x::encode(written);
    source->put("/data/digits.r2x", std::string(bytes.begin(), bytes.end()));
    jgp_RasterFont::load(font.slot(), com_Ref<mid_String>(new mid_String("/digits.r2x")).get(), 0, 0, 0);
    ASSERT_TRUE(font);
    // The font has to be set in the game before the popups are made from it.
    game = com_Ref<FakeGame>(new FakeGame());
    game->font = font.get();
    tips = com_Ref<ap_GameTooltips>(new ap_GameTooltips(game.get()));
  }
  void TearDown() override {
    // Released from user to used: the popups refer to the game, the game to the font, and the font
    // came from the mounted files.
    tips = com_Ref<ap_GameTooltips>();
    game = com_Ref<FakeGame>();
    font = com_Ref<jgp_RasterFont>();
    jgp_RasterFont::destroyCache();
    source = com_Ref<archery_test::MemorySource>();
    io_FileSystem::destroy();
    AppTest::TearDown();
  }
  static m3g_Transform at(float x, float y, float z) {
    m3g_Transform t;
    t.postTranslate(x, y, z);
    t.postRotate(30.0f, 0.0f, 0.0f, 1.0f);  // Cleared when placed.
    return t;
  }
  // The live popups' values, oldest first.
  std::vector<int32_t> liveValues() const {
    std::vector<int32_t> out;
    com_Ref<jgp_PoolEntity> e;
    tips->getPool()->getFirstActive(e.slot());
    while (e) {
      out.push_back(static_cast<ap_GameTooltip*>(e.get())->value);
      // The next popup goes into a reference of its own, so that e stays held while its getNext
      // runs.
      com_Ref<jgp_PoolEntity> next;
      e->getNext(next.slot());
      e = next;
    }
    return out;
  }
  // Returns null when no popup is live. The pointer is borrowed from the pool, and the entity
  // behind it may be recycled by a later show call.
  ap_GameTooltip* oldest() const {
    com_Ref<jgp_PoolEntity> e;
    tips->getPool()->getFirstActive(e.slot());
    return static_cast<ap_GameTooltip*>(e.get());
  }
  com_Ref<archery_test::MemorySource> source;
  com_Ref<jgp_RasterFont> font;
  com_Ref<FakeGame> game;
  com_Ref<ap_GameTooltips> tips;
};

TEST_F(TooltipsTest, ThirtyTwoArePooledAndTheThirtyThirdRecyclesTheOldest) {
  EXPECT_EQ(tips->getPool()->getSize(), 32);
  for (int32_t v = 1; v <= 32; ++v) tips->showAt(at(0, 1, 0), v, 1);
  EXPECT_EQ(tips->getPool()->countActive(), 32);
  tips->showAt(at(0, 1, 0), 33, 1);
  // Value 1 was the oldest and has gone, so 2 to 33 remain, still in the order they were shown.
  std::vector<int32_t> expected;
  for (int32_t v = 2; v <= 33; ++v) expected.push_back(v);
  EXPECT_EQ(liveValues(), expected);
  // The badge models were asked for, every kind but the numbers'.
  EXPECT_EQ(game->loads, (std::vector<std::string>{"/tbh.m3g", "/tbia.m3g", "/tbga.m3g", "/tb3a.m3g", "/tbm.m3g",
                                                   "/tbfr.m3g", "/tbex.m3g"}));
}

TEST_F(TooltipsTest, APopupRisesAndFadesForOneSecond) {
  tips->showAt(at(2, 3, 4), 120, 3);
  ap_GameTooltip* p = oldest();
  ASSERT_NE(p, nullptr);
  com_Ref<mid_String> text;
  p->text->toString(text.slot());
  EXPECT_EQ(toU16(text.get()), u"120c");  // 96 + 3: the multiplier's glyph.
  // Three digits and the multiplier glyph make four entries.
  EXPECT_EQ(p->glyph->getEntryCount(), 4);
  // The depth is the negated y of the position, here y = 3.
  EXPECT_FLOAT_EQ(p->depth, -3.0f);
  // Placed: translation kept, rotation cleared, then -90 degrees about x.
  EXPECT_FLOAT_EQ(p->transform.m[3], 2.0f);
  EXPECT_FLOAT_EQ(p->transform.m[11], 4.0f);
  EXPECT_NEAR(p->transform.m[0], 1.0f, 1e-6);
  EXPECT_NEAR(p->transform.m[6], 1.0f, 1e-6);  // Row y, column z: y takes z.

  tips->update(250);
  EXPECT_EQ(p->time, 250);
  // A quarter of the second has passed: 0.75 x 255 = 191.25, cut to 191.
  EXPECT_EQ(p->alpha, 191);
  // The rise is linear, 0.7 over the full second, so a quarter gives 0.175. The sideways sway
  // follows a sine of the same time.
  EXPECT_NEAR(p->animTransform.m[7], -0.175f, 1e-6);
  EXPECT_NEAR(std::fabs(p->animTransform.m[3]), std::sin(0.25 * 6.28) * 0.07, 1e-6);
  EXPECT_NEAR(p->animTransform.m[0], 1.125f * 0.007f, 1e-7);
  EXPECT_EQ(p->glyph->resolveStyle(-1).colour, static_cast<int32_t>(191u << 24 | 0xFFFFFFu));

  tips->update(750);
  EXPECT_EQ(p->time, 1000);
  EXPECT_EQ(p->alpha, 0);
  EXPECT_TRUE(p->isActive());  // Still drawn at alpha 0.
  EXPECT_NEAR(p->animTransform.m[7], -0.7f, 1e-6);
  // A popup ends only when its time exceeds 1000, here at 1001.
  tips->update(1);
  EXPECT_FALSE(p->isActive());
  EXPECT_EQ(tips->getPool()->countActive(), 0);
}

TEST_F(TooltipsTest, TheSpecialLevelFadesToGrey) {
  game->special = true;
  tips->showAtNode(at(0, 0, 0), 5);
  ap_GameTooltip* p = oldest();
  tips->update(900);  // alpha 25: grey 100.
  EXPECT_EQ(p->alpha, 25);
  // The alpha byte stays at 0xFF on this level; the fade goes through the colour channels instead.
  // The alpha value itself still counts down: 0.1 x 255 = 25.5, cut to 25.
  EXPECT_EQ(p->glyph->resolveStyle(-1).colour, static_cast<int32_t>(0xFF646464u));
}

TEST_F(TooltipsTest, PopupsAreDrawnFarToNearAndNotBehindTheCamera) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  renderer->bindTarget(&platform->surface);
  // Shown in a different order from the drawing order, so that the sort has work to do. With the
  // identity transform passed to render, z = -10 is in view and z = 1 is not.
  tips->showAt(at(0, 1, -10), 1, 1);
  tips->showAt(at(0, 5, -10), 2, 1);
  tips->showAt(at(0, 3, -10), 3, 1);
  tips->showAt(at(0, 9, 1), 4, 1);  // Behind the camera.
  tips->update(16);
  tips->render(renderer, m3g_Transform());
  ASSERT_EQ(tips->getDrawnCount(), 3);
  // Depth is -y, so y = 5 (value 2) is drawn first, then y = 3 (value 3) and y = 1 (value 1).
  EXPECT_EQ(tips->getDrawn(0)->value, 2);
  EXPECT_EQ(tips->getDrawn(1)->value, 3);
  EXPECT_EQ(tips->getDrawn(2)->value, 1);
  // Each popup has a transform of its own and so a run of its own in the
  // batch: the last run holds the nearest popup's one glyph.
  EXPECT_EQ(renderer->imageRenderer->lastDrawType_, m3g_ImageRenderer::SceneSprites);
  EXPECT_EQ(renderer->imageRenderer->renderCount, 1);
}

TEST_F(TooltipsTest, TimeAttackShowsNoScoresButObjectPopupsStill) {
  // Game mode 2 suppresses showAt, while showAtNode still opens a popup.
  canvas()->setGameMode(2);
  tips->showAt(at(0, 1, 0), 10, 1);
  EXPECT_EQ(tips->getPool()->countActive(), 0);
  tips->showAtNode(at(0, 1, 0), 10);
  EXPECT_EQ(tips->getPool()->countActive(), 1);
  tips->showKind(at(0, 1, 0), 1);  // Numbers have no badge.
  tips->showKind(at(0, 1, 0), 0);  // No model was loaded.
  EXPECT_EQ(tips->getPool()->countActive(), 1);
}

// What a data output stream wrote, and a reader over it.
struct Record {
  // Declared before out, because members are initialised in this order and out is built over
  // bytes.
  com_Ref<mid_ByteArrayOutputStream> bytes{new mid_ByteArrayOutputStream(64)};
  com_Ref<mid_DataOutputStream> out{new mid_DataOutputStream(bytes.get())};
  std::vector<uint8_t> data() {
    com_Ref<com_ByteArray> array;
    bytes->toByteArray(array.slot());
    // Read as unsigned, so that bytes from 0x80 up do not turn negative when they are combined
    // into integers.
    const auto* p = reinterpret_cast<const uint8_t*>(array->data());
    return std::vector<uint8_t>(p, p + array->length());
  }
  com_Ref<mid_DataInputStream> reader() {
    com_Ref<com_ByteArray> array;
    bytes->toByteArray(array.slot());
    com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
    return com_Ref<mid_DataInputStream>(new mid_DataInputStream(source.get()));
  }
};

// Each byte is widened to an unsigned 32-bit value before the shift, which keeps the top byte from
// overflowing a signed integer. at() throws when the record is too short.
int32_t bigEndianInt(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<int32_t>(uint32_t{b.at(at)} << 24 | uint32_t{b.at(at + 1)} << 16 | uint32_t{b.at(at + 2)} << 8 |
                              uint32_t{b.at(at + 3)});
}

float bigEndianFloat(const std::vector<uint8_t>& b, std::size_t at) {
  const auto bits = static_cast<uint32_t>(bigEndianInt(b, at));
  float f;
  // Copies the bits instead of casting the pointer, which the language's aliasing rules do not
  // allow.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

TEST_F(TooltipsTest, ASavedRecordHoldsEveryLivePopupOldestFirstAndLoadsBackAsItWas) {
  game->models = {"/tbh.m3g"};
  // The badge models are requested when the popups object is constructed, so it is made anew after
  // models has been filled.
  tips = com_Ref<ap_GameTooltips>(new ap_GameTooltips(game.get()));
  tips->showAt(at(2, 5, 1), 120, 3);
  tips->update(250);
  tips->showKind(at(-1, 3, 0), 0);
  tips->update(100);

  Record saved;
  tips->saveState(saved.out.get());
  const std::vector<uint8_t> b = saved.data();
  // count; then kind, value, time, identity flag, 16 floats, multiplier,
  // alpha for each popup.
  ASSERT_EQ(b.size(), 4u + 2u * (4u * 3u + 1u + 64u + 4u * 2u));
  EXPECT_EQ(bigEndianInt(b, 0), 2);
  EXPECT_EQ(bigEndianInt(b, 4), 1);  // A number.
  EXPECT_EQ(bigEndianInt(b, 8), 120);
  // The first popup went through both updates, 250 + 100 ms; the badge only through the second.
  EXPECT_EQ(bigEndianInt(b, 12), 350);
  EXPECT_EQ(b[16], 0);  // Not the identity: placed and turned.
  // Floats start at byte 17. Elements 3 and 7 hold the x and y of the position.
  EXPECT_FLOAT_EQ(bigEndianFloat(b, 17 + 3 * 4), 2.0f);
  EXPECT_FLOAT_EQ(bigEndianFloat(b, 17 + 7 * 4), 5.0f);
  EXPECT_EQ(bigEndianInt(b, 81), 3);
  EXPECT_EQ(bigEndianInt(b, 85), 165);  // (1 - 0.35) x 255.
  EXPECT_EQ(bigEndianInt(b, 89), 0);    // The badge of kind 0.
  EXPECT_EQ(bigEndianInt(b, 97), 100);

  // Loading over other live popups replaces them.
  com_Ref<ap_GameTooltips> loaded(new ap_GameTooltips(game.get()));
  // This popup must be gone after loading; otherwise the count below would be 3.
  loaded->showAt(at(0, 0, 0), 7, 1);
  com_Ref<mid_DataInputStream> in = saved.reader();
  loaded->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  ASSERT_EQ(loaded->getPool()->countActive(), 2);
  com_Ref<jgp_PoolEntity> e;
  loaded->getPool()->getFirstActive(e.slot());
  const auto* number = static_cast<ap_GameTooltip*>(e.get());
  const ap_GameTooltip* before = oldest();
  EXPECT_EQ(number->value, 120);
  EXPECT_EQ(number->multiplier, 3);
  EXPECT_EQ(number->time, 350);
  EXPECT_EQ(number->alpha, 165);
  EXPECT_EQ(number->scene, nullptr);
  for (int32_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(number->transform.m[i], before->transform.m[i]) << i;
  EXPECT_FLOAT_EQ(number->depth, before->depth);
  // The text is made again: "120" and the multiplier glyph.
  EXPECT_EQ(number->text->length(), 4);
  EXPECT_EQ(number->text->charAt(3), static_cast<char16_t>(99));
  com_Ref<jgp_PoolEntity> second;
  e->getNext(second.slot());
  ASSERT_TRUE(second);
  const auto* badge = static_cast<ap_GameTooltip*>(second.get());
  EXPECT_NE(badge->scene, nullptr);
  EXPECT_EQ(badge->time, 100);
  EXPECT_FLOAT_EQ(badge->transform.m[3], -1.0f);
  EXPECT_FLOAT_EQ(badge->transform.m[7], 3.0f);

  // The loaded popups live on for the rest of their second.
  loaded->update(651);
  EXPECT_EQ(loaded->getPool()->countActive(), 1);
}

TEST_F(TooltipsTest, LoadingClampsEveryValueAndMarksTheStream) {
  struct Case {
    const char* label;
    int32_t count, kind, value, time, multiplier, alpha;
    float element;
    int32_t liveAfter;
  };
  // In each case one value is out of its range. A popup with a bad value is kept with that value
  // limited, while a bad count is cut to 32 or 0.
  const Case cases[] = {
      {"count above the pool", 33, 1, 5, 0, 1, 255, 0.0f, 32},
      {"negative count", -1, 1, 5, 0, 1, 255, 0.0f, 0},
      {"kind above 7", 1, 8, 5, 0, 1, 255, 0.0f, 1},
      {"negative value", 1, 1, -5, 0, 1, 255, 0.0f, 1},
      {"time past a second", 1, 1, 5, 1001, 1, 255, 0.0f, 1},
      {"multiplier above 5", 1, 1, 5, 0, 6, 255, 0.0f, 1},
      {"negative alpha", 1, 1, 5, 0, 1, -1, 0.0f, 1},
      {"element out of range", 1, 1, 5, 0, 1, 255, 100001.0f, 1},
  };
  for (const Case& c : cases) {
    Record record;
    record.out->writeInt(c.count);
    // A negative count writes no popups, so that record consists of the count alone.
    for (int32_t i = 0; i < std::max(c.count, 0); ++i) {
      record.out->writeInt(c.kind);
      record.out->writeInt(c.value);
      record.out->writeInt(c.time);
      record.out->writeBoolean(false);
      // Elements 0, 5, 10 and 15 are 1, which makes an identity matrix except for element 3, the
      // one under test.
      for (int32_t k = 0; k < 16; ++k) record.out->writeFloat(k == 3 ? c.element : (k % 5 == 0 ? 1.0f : 0.0f));
      record.out->writeInt(c.multiplier);
      record.out->writeInt(c.alpha);
    }
    com_Ref<mid_DataInputStream> in = record.reader();
    // The same object serves all cases, since a load replaces the popups left by the case before.
    tips->loadState(in.get());
    EXPECT_TRUE(in->hasError()) << c.label;
    EXPECT_EQ(tips->getPool()->countActive(), c.liveAfter) << c.label;
    // With nothing live, oldest() returns null and there is no popup to look at.
    if (c.liveAfter == 0) continue;
    const ap_GameTooltip* popup = oldest();
    EXPECT_GE(popup->value, 0) << c.label;
    EXPECT_LE(popup->time, 1000) << c.label;
    EXPECT_LE(popup->multiplier, 5) << c.label;
    EXPECT_LE(std::fabs(popup->transform.m[3]), 100000.0f) << c.label;
    EXPECT_EQ(popup->scene, nullptr) << c.label;  // Kind 7 has no model here.
  }
}

}  // namespace
