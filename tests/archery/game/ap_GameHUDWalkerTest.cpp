/*
 * Puts one live object at a table-given spot before a player at the origin and asks
 * WalkEnemyArrowVisible, once per side, whether it should be found. The level text carries the
 * type's flag (w84) and the placed object's flag (w28), and both must be set for a hit. A hit must
 * set found and answer Stop; otherwise the walk goes on with Continue.
 */
#include "GameTest.h"
#include "ap_GameHUD.h"

namespace {

struct EnemyCase {
  const char* name;
  // Whether the type and the placed object ask for the indicator.
  bool typeFlag;
  bool objectFlag;
  float x, y;
  bool left, right;
};

// A live idle object placed at (x, y) before a player at the origin whose
// level camera sees |dx / dy| up to 1.
class EnemyTable : public GameTest, public ::testing::WithParamInterface<EnemyCase> {};

TEST_P(EnemyTable, FindsOnlyEnemiesOffTheViewOnTheirSide) {
  const EnemyCase& c = GetParam();
  std::string text = gameLevelText("@s0", IdleStepText(), c.typeFlag ? "hitpoints=30 w84=1" : "hitpoints=30");
  if (c.objectFlag) {
    const std::string at = "object @obj name=\"obj\" ";
    // The search text ends in a space, so the flag lands between the name and the next attribute.
    text.replace(text.find(at), at.size(), at + "w28=1 ");
  }
  ASSERT_TRUE(build(text));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  frame(100);
  ASSERT_TRUE(object->isOnRoute());
  m3g_Transform where;
  where.postTranslate(c.x, c.y, 3.0f);
  object->setTransform(where);
  com_Ref<WalkEnemyArrowVisible> walker(new WalkEnemyArrowVisible());
  // The limit on |dx / dy|: (5, 2) gives 2.5 and is off the view, (1.5, 2) gives 0.75 and is
  // inside it.
  walker->extentOverride = 1.0f;
  for (int32_t side : {WalkEnemyArrowVisible::Left, WalkEnemyArrowVisible::Right}) {
    walker->side = side;
    walker->begin();
    const int32_t answer = walker->visitObject(object);
    const bool expected = side == WalkEnemyArrowVisible::Left ? c.left : c.right;
    EXPECT_EQ(walker->found, expected) << "side " << side;
    EXPECT_EQ(answer, expected ? ap_GameObjectsWalker::Stop : ap_GameObjectsWalker::Continue);
  }
  EXPECT_EQ(walker->visitNode(nullptr), ap_GameObjectsWalker::Stop);
}

// Ratio alone is not enough: y = 0.05 gives 100 and y = -2 gives 2.5 in size, yet neither row may
// be found.
INSTANTIATE_TEST_SUITE_P(Table, EnemyTable,
                         ::testing::Values(EnemyCase{"OffTheViewOnTheRight", true, true, 5.0f, 2.0f, false, true},
                                           EnemyCase{"OffTheViewOnTheLeft", true, true, -5.0f, 2.0f, true, false},
                                           EnemyCase{"ExactlyAhead", true, true, 0.0f, 5.0f, false, false},
                                           EnemyCase{"InsideTheView", true, true, 1.5f, 2.0f, false, false},
                                           EnemyCase{"CloserThanATenthAlongY", true, true, 5.0f, 0.05f, false, false},
                                           EnemyCase{"Behind", true, true, 5.0f, -2.0f, false, false},
                                           EnemyCase{"TypeDoesNotAsk", false, true, 5.0f, 2.0f, false, false},
                                           EnemyCase{"ObjectDoesNotAsk", true, false, 5.0f, 2.0f, false, false}),
                         [](const ::testing::TestParamInfo<EnemyCase>& info) { return info.param.name; });

}  // namespace
