// Every sample level in archery/app/data, written by the level writer as
// the data build writes it, can be played with the bow: each object it
// places carries an aim the shot's prediction searches, and a full draw at
// the target from the player's place strikes it (but on level 14, below),
// while one beside it misses.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LevelWriter.h"
#include "MissionMenuTest.h"
#include "ap_ArrowShot.h"
#include "ap_Game.h"
#include "ap_GameArrows.h"
#include "ap_GameObject.h"
#include "ap_LevelData.h"
#include "ap_MenuGame.h"
#include "ap_RES.h"
#include "jgp_Pool.h"

namespace {

// A sample level's text and the slot of the canvas's level list that loads
// its written file.
struct SampleLevel {
  const char* file;
  int32_t index;
};

const SampleLevel SampleLevels[] = {{"l0", 0},  {"l1_0", 1},        {"l1_1", 2},       {"l4_2", 10},
                                    {"l7", 11}, {"lbn_galaga", 14}, {"lbn_memory", 15}};

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The level texts of the data folder: "l*.txt" besides the text tables.
std::vector<std::string> levelTexts() {
  std::vector<std::string> names;
  DIR* folder = opendir(MOLVANE_DATA_TEXT);
  if (folder == nullptr) return names;
  // readdir64: a 32-bit build's readdir gives up on the 64-bit inode
  // numbers of the host's file system under the emulator, and the list
  // would come back empty.
  while (dirent64* entry = readdir64(folder)) {
    const std::string name = entry->d_name;
    if (name.size() > 5 && name[0] == 'l' && name.compare(0, 5, "lang_") != 0 &&
        name.compare(name.size() - 4, 4, ".txt") == 0)
      names.push_back(name.substr(0, name.size() - 4));
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SampleLevelList, NamesEveryLevelTextOfTheDataFolder) {
  std::vector<std::string> listed;
  for (const SampleLevel& level : SampleLevels) listed.push_back(level.file);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(levelTexts(), listed);
}

class SampleLevelAims : public ::testing::TestWithParam<SampleLevel> {};

// An aim is struck only when the prediction's search finds it (kind bit 1)
// within a radius above nothing, and only an aim with a damage factor can
// become an object's active aim.
TEST_P(SampleLevelAims, EveryPlacedObjectHasAnAimTheShotSearches) {
  levelwriter::LevelImage image;
  std::string error;
  ASSERT_TRUE(levelwriter::writeLevel(dataText(std::string(GetParam().file) + ".txt"), &image, &error)) << error;
  ap_LevelData* level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
  ASSERT_NE(level, nullptr) << ap_LevelData::lastError();
  ASSERT_TRUE(level->check()) << ap_LevelData::lastError();
  ASSERT_GT(level->getNumObjects(), 0);
  for (int32_t i = 0; i < level->getNumObjects(); ++i) {
    const ap_LevelObjectData object = level->getObject(i);
    const ap_ObjectTypeData type = object.getType();
    int32_t searched = 0;
    for (int32_t a = 0; a < type.getNumAims(); ++a) {
      const ap_AimData aim = type.getAim(a);
      if ((aim.getKind() & 1) != 0 && aim.getRadius() > 0.0f && aim.getDamageFactor() > 0) ++searched;
    }
    EXPECT_GT(searched, 0) << narrow(object.getName());
  }
  ap_LevelData::free(level);
}

INSTANTIATE_TEST_SUITE_P(Table, SampleLevelAims, ::testing::ValuesIn(SampleLevels),
                         [](const ::testing::TestParamInfo<SampleLevel>& info) {
                           return std::string(info.param.file);
                         });

// Each level played as a mission with the bow as a player holds it: the
// pointer moved to a place on the screen, pressed, held for a full draw
// and let go. Every sample level stands its targets on level 0's
// placeholder, 20 ahead and half a unit left of the middle; the arrow
// leaves the bow 0.4 right of the camera, so the board is struck at 600
// and missed at 700.
struct SampleShot {
  SampleLevel level;
  int32_t x;
  bool hits;
};

class SampleLevelShots : public MissionMenuFixture, public ::testing::WithParamInterface<SampleShot> {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    source->put("/data/bow.ctx", smallTexture());
    source->put("/data/target.ctx", smallTexture());
    source->put("/data/bwg.ctx", smallTexture());
    putMission({"hud", "bow", "bwg", "l0", "target", "ari", "arc", "are", "efh", "efe", "btm", "ara"},
               {GetParam().level.file});
    if (HasFatalFailure()) return;
    start();
  }
  ap_Game* running() {
    ap_IGame* game = gameMenu()->getGame();
    if (game == nullptr || !com_isInstance<ap_Game>(static_cast<ap_Game*>(game))) return nullptr;
    return static_cast<ap_Game*>(game);
  }
};

TEST_P(SampleLevelShots, AFullDrawStrikesATargetOnlyWhenAimedAtIt) {
  const SampleShot& c = GetParam();
  canvas()->setGameMode(0);
  canvas()->setCurLevel(c.level.index);
  ASSERT_NE(canvas()->getLevel(), nullptr);
  com_Ref<ap_MenuBase> shown;
  menus()->showMenu(shown.slot(), 2, 2);
  for (int i = 0; i < 2000 && !(menus()->getCurrentId() == 2 && gameMenu()->getTransition().state == 1); ++i) tick(100);
  ap_Game* game = running();
  ASSERT_NE(game, nullptr);
  for (int i = 0; i < 20; ++i) tick(50);
  ASSERT_EQ(game->getGameState(), 0);

  // The bow turns after the pointer; the press draws it, 1.5 a ms up to
  // the full 300, and the release looses the arrow.
  const int32_t y = ap_RES::getUsedHeight() / 4;
  game->handlePointerMoved(c.x, y);
  for (int i = 0; i < 30; ++i) tick(10);
  game->handlePointerPressed(c.x, y, 0);
  for (int i = 0; i < 30; ++i) tick(10);
  game->handlePointerReleased(c.x, y, 0);
  tick(10);
  auto* arrows = static_cast<ap_GameArrows*>(game->getArrows());
  ASSERT_EQ(arrows->getPool(0)->countActive(), 1) << "one arrow loosed";
  com_Ref<jgp_PoolEntity> loosed;
  arrows->getPool(0)->getFirstActive(loosed.slot());
  const ap_GameObjectAimRef& struck = static_cast<ap_GameArrow*>(loosed.get())->getShot().hitTarget;
  ASSERT_EQ(struck.isValid(), c.hits);
  if (!c.hits) return;
  com_Ref<ap_GameObject> object;
  struck.getObject(object.slot());
  ASSERT_NE(object.get(), nullptr);
  // One of the level's own objects, struck at its searched aim.
  const std::string name = narrow(object->getLevelObject().getName());
  EXPECT_TRUE(name == "target" || name == "bonus") << name;
  ASSERT_NE(struck.getAim(), nullptr);
  EXPECT_EQ(narrow(struck.getAim()->getRecord().getName()), "centre");
}

std::vector<SampleShot> sampleShots() {
  std::vector<SampleShot> shots;
  for (const SampleLevel& level : SampleLevels)
    for (const SampleShot shot : {SampleShot{level, 600, true}, SampleShot{level, 700, false}}) shots.push_back(shot);
  return shots;
}

std::string sampleShotName(const ::testing::TestParamInfo<SampleShot>& info) {
  return std::string(info.param.level.file) + (info.param.hits ? "_OnTheBoard" : "_BesideIt");
}

INSTANTIATE_TEST_SUITE_P(Table, SampleLevelShots, ::testing::ValuesIn(sampleShots()), sampleShotName);

}  // namespace
