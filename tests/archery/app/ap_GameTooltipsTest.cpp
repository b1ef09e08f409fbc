#include <cmath>
#include <string>
#include <vector>

#include "AppTest.h"
#include "R2xWriter.h"
#include "ap_GameTooltips.h"
#include "ap_IGame.h"
#include "io/io_FileSystem.h"
#include "jgp_FontGlyph.h"
#include "jgp_RasterFont.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_StringBuffer.h"
#include "support/MemoryFiles.h"

namespace {

// The game as the popups see it: its font is a small made-up one (digits
// and the multiplier glyphs), it has no badge models, and the special
// level is a switch.
class FakeGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<FakeGame, mid_Object, ap_IGame>("TooltipsFakeGame");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* /*t1*/, const mid_String* /*t2*/) override {
    std::string name;
    for (int32_t i = 0; i < file->length(); ++i) name += static_cast<char>(file->charAt(i));
    loads.push_back(name);
    com_clear(out);
  }
  void getAuxObject(jgp_RasterFont** out) override { com_store(out, font); }
  bool getCurLevel() override { return special; }
  jgp_RasterFont* font = nullptr;
  bool special = false;
  std::vector<std::string> loads;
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
    game = com_Ref<FakeGame>(new FakeGame());
    game->font = font.get();
    tips = com_Ref<ap_GameTooltips>(new ap_GameTooltips(game.get()));
  }
  void TearDown() override {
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
      com_Ref<jgp_PoolEntity> next;
      e->getNext(next.slot());
      e = next;
    }
    return out;
  }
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
  EXPECT_EQ(p->glyph->getEntryCount(), 4);
  EXPECT_FLOAT_EQ(p->depth, -3.0f);
  // Placed: translation kept, rotation cleared, then -90 degrees about x.
  EXPECT_FLOAT_EQ(p->transform.m[3], 2.0f);
  EXPECT_FLOAT_EQ(p->transform.m[11], 4.0f);
  EXPECT_NEAR(p->transform.m[0], 1.0f, 1e-6);
  EXPECT_NEAR(p->transform.m[6], 1.0f, 1e-6);  // Row y, column z: y takes z.

  tips->update(250);
  EXPECT_EQ(p->time, 250);
  EXPECT_EQ(p->alpha, 191);
  EXPECT_NEAR(p->animTransform.m[7], -0.175f, 1e-6);
  EXPECT_NEAR(std::fabs(p->animTransform.m[3]), std::sin(0.25 * 6.28) * 0.07, 1e-6);
  EXPECT_NEAR(p->animTransform.m[0], 1.125f * 0.007f, 1e-7);
  EXPECT_EQ(p->glyph->resolveStyle(-1).colour, static_cast<int32_t>(191u << 24 | 0xFFFFFFu));

  tips->update(750);
  EXPECT_EQ(p->time, 1000);
  EXPECT_EQ(p->alpha, 0);
  EXPECT_TRUE(p->isActive());  // Still drawn at alpha 0.
  EXPECT_NEAR(p->animTransform.m[7], -0.7f, 1e-6);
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
  EXPECT_EQ(p->glyph->resolveStyle(-1).colour, static_cast<int32_t>(0xFF646464u));
}

TEST_F(TooltipsTest, PopupsAreDrawnFarToNearAndNotBehindTheCamera) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  renderer->bindTarget(&platform->surface);
  tips->showAt(at(0, 1, -10), 1, 1);
  tips->showAt(at(0, 5, -10), 2, 1);
  tips->showAt(at(0, 3, -10), 3, 1);
  tips->showAt(at(0, 9, 1), 4, 1);  // Behind the camera.
  tips->update(16);
  tips->render(renderer, m3g_Transform());
  ASSERT_EQ(tips->getDrawnCount(), 3);
  EXPECT_EQ(tips->getDrawn(0)->value, 2);
  EXPECT_EQ(tips->getDrawn(1)->value, 3);
  EXPECT_EQ(tips->getDrawn(2)->value, 1);
  // Each popup has a transform of its own and so a run of its own in the
  // batch: the last run holds the nearest popup's one glyph.
  EXPECT_EQ(renderer->imageRenderer->lastDrawType_, m3g_ImageRenderer::SceneSprites);
  EXPECT_EQ(renderer->imageRenderer->renderCount, 1);
}

TEST_F(TooltipsTest, TimeAttackShowsNoScoresButObjectPopupsStill) {
  canvas()->setGameMode(2);
  tips->showAt(at(0, 1, 0), 10, 1);
  EXPECT_EQ(tips->getPool()->countActive(), 0);
  tips->showAtNode(at(0, 1, 0), 10);
  EXPECT_EQ(tips->getPool()->countActive(), 1);
  tips->showKind(at(0, 1, 0), 1);  // Numbers have no badge.
  tips->showKind(at(0, 1, 0), 0);  // No model was loaded.
  EXPECT_EQ(tips->getPool()->countActive(), 1);
}

}  // namespace
