// Kick positions and shot targets in small scenes made in code: order,
// wrap-around, gaps, groups and the random choices within a group.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FieldVisual.h"
#include "KickPositions.h"
#include "qv_Camera.h"
#include "qv_Scene.h"

namespace {

// Group and index, both counted from one as in the node names; kickSuffix counts from zero, hence
// the subtraction in KickField.
typedef std::pair<int, int> Position;

// A field scene with a kick camera (and spots) for each position, the
// default spots and an active camera of its own.
struct KickField {
  // The scene must be declared before visual, since load() is called while visual is being built.
  // Its lambda keeps this and looks the scene up when called, so a KickField must stay where it
  // was made.
  explicit KickField(std::initializer_list<Position> positions) : scene(new qv::SceneImpl()), visual(load()) {
    start = add(new qv::CameraImpl(), "Camera_main_menu");
    scene->setActiveCamera(start);
    penalty = add(new qv::SetImpl(), "penalty_point");
    keeper = add(new qv::SetImpl(), "keeper_position");
    for (const Position& p : positions) {
      const std::string suffix = kickSuffix(p.first - 1, p.second - 1);
      add(new qv::CameraImpl(), ("Camera" + suffix).c_str());
      add(new qv::SetImpl(), ("keeper_position" + suffix).c_str());
      add(new qv::SetImpl(), ("ball_place" + suffix).c_str());
      add(new qv::SetImpl(), ("target_place" + suffix).c_str());
    }
    visual.scene = scene;
  }
  FieldVisual::SceneSource load() {
    return [this](const char*) { return scene; };
  }
  template <class Node>
  boost::intrusive_ptr<Node> add(Node* node, const char* name) {
    // The game's nodes are matched by ID, and the checks below build the same ID from the name
    // with makeIdByString.
    node->setUserIDFromName(name);
    scene->addChild(node);
    return node;
  }
  boost::intrusive_ptr<qv::SceneImpl> scene;
  FieldVisual visual;
  boost::intrusive_ptr<qv::CameraImpl> start;
  boost::intrusive_ptr<qv::SetImpl> penalty;
  boost::intrusive_ptr<qv::SetImpl> keeper;
};

// An ID cannot be turned back into a name, so this tries the 25 names of groups 1 to 5 and indices
// 1 to 5. A kick camera outside that range would read as "another camera".
std::string nameOf(const boost::intrusive_ptr<qv::CameraImpl>& camera, const qv::SceneImpl& scene) {
  for (int g = 0; g < 5; ++g)
    for (int i = 0; i < 5; ++i) {
      const std::string name = "Camera" + kickSuffix(g, i);
      if (camera && camera->getUserID() == qv::makeIdByString(name.c_str())) return name;
    }
  (void)scene;
  return camera ? "another camera" : "no camera";
}

std::string current(FieldGameplay& play) { return nameOf(play.camera, *play.visual->scene); }

TEST(KickPositions, SuffixesCountFromOneWithTwoDigitIndices) {
  EXPECT_EQ(kickSuffix(0, 0), "_1_01");
  EXPECT_EQ(kickSuffix(1, 2), "_2_03");
  EXPECT_EQ(kickSuffix(2, 11), "_3_12");
}

TEST(KickPositions, ResetSelectsTheFirstAndLogsIt) {
  KickField field{{1, 1}, {1, 2}, {2, 1}};
  FieldGameplay play(&field.visual);
  testing::internal::CaptureStdout();
  play.reset();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Selected kick point _1_01\n");
  EXPECT_EQ(current(play), "Camera_1_01");
  EXPECT_EQ(play.positions.flatIndex, 0);
  EXPECT_EQ(play.keeperSpot->getUserID(), qv::makeIdByString("keeper_position_1_01"));
  EXPECT_EQ(play.ballSpot->getUserID(), qv::makeIdByString("ball_place_1_01"));
}

// The flat index runs through the groups in order: 0 is _1_01, 1 is _1_02 and 2 is _2_01. The two
// directions differ on purpose: next goes from 2 back to 0, while previous at 0 stays there.
TEST(KickPositions, NextWrapsFromTheLastAndPreviousStopsAtTheFirst) {
  KickField field{{1, 1}, {1, 2}, {2, 1}};
  FieldGameplay play(&field.visual);
  play.reset();
  play.selectKickPositionNext();
  EXPECT_EQ(current(play), "Camera_1_02");
  EXPECT_EQ(play.positions.flatIndex, 1);
  play.selectKickPositionNext();
  EXPECT_EQ(current(play), "Camera_2_01");
  EXPECT_EQ(play.positions.flatIndex, 2);
  play.selectKickPositionNext();
  EXPECT_EQ(current(play), "Camera_1_01");
  EXPECT_EQ(play.positions.flatIndex, 0);
  play.selectKickPositionPrev();
  EXPECT_EQ(current(play), "Camera_1_01");
  EXPECT_EQ(play.positions.flatIndex, 0);
  play.setKickPosition(2);
  play.selectKickPositionPrev();
  EXPECT_EQ(current(play), "Camera_1_02");
  EXPECT_EQ(play.positions.flatIndex, 1);
}

// A group ends at its first missing camera, and counting goes on with the next group. With _1_02
// absent, _1_03 gets no flat index and _2_01 becomes flat index 1 rather than 2.
TEST(KickPositions, APositionAfterAGapIsNeverReached) {
  KickField field{{1, 1}, {1, 3}, {2, 1}};
  FieldGameplay play(&field.visual);
  play.reset();
  std::set<std::string> seen;
  for (int i = 0; i < 6; ++i) {
    seen.insert(current(play));
    play.selectKickPositionNext();
  }
  EXPECT_EQ(seen, (std::set<std::string>{"Camera_1_01", "Camera_2_01"}));
  play.setKickPosition(1);
  EXPECT_EQ(current(play), "Camera_2_01");
  for (int i = 0; i < 50; ++i) {
    play.selectKickPositionCurrentGroupRandom();
    EXPECT_NE(current(play), "Camera_1_03");
  }
}

TEST(KickPositions, TheCurrentGroupsRandomNeverPicksTheCurrentPositionOfAGroupOfMore) {
  KickField field{{1, 1}, {1, 2}, {1, 3}, {2, 1}};
  FieldGameplay play(&field.visual);
  play.reset();
  // A fixed seed makes the draws from std::rand repeat from run to run on one platform.
  std::srand(7);
  std::set<std::string> picked;
  for (int i = 0; i < 300; ++i) {
    const std::string before = current(play);
    const int flat = play.positions.flatIndex;
    play.selectKickPositionCurrentGroupRandom();
    ASSERT_NE(current(play), before) << "from flat index " << flat;
    ASSERT_EQ(current(play).substr(0, 9), "Camera_1_");
    // Character 10 is the last digit of the name, so "Camera_1_03" gives 3 and flat index 2. This
    // simple sum holds because the group is the first one; a later group would need the sizes
    // before it added.
    EXPECT_EQ(play.positions.flatIndex, std::stoi(current(play).substr(10)) - 1);
    picked.insert(current(play));
  }
  EXPECT_EQ(picked.size(), 3u);
  // A group of one gives that one.
  play.setKickPosition(3);
  // Flat index 3 is _2_01, alone in its group. Leaving out the current position here would leave
  // nothing to pick, so it is allowed to repeat.
  play.selectKickPositionCurrentGroupRandom();
  EXPECT_EQ(current(play), "Camera_2_01");
  EXPECT_EQ(play.positions.flatIndex, 3);
}

TEST(KickPositions, TheNextGroupsRandomMovesOnAGroupOrStaysInTheLast) {
  KickField field{{1, 1}, {1, 2}, {2, 1}, {2, 2}};
  FieldGameplay play(&field.visual);
  play.reset();
  std::srand(3);
  std::set<std::string> picked;
  for (int i = 0; i < 100; ++i) {
    // Starts in turn from _1_01 and _1_02, both in the first group, so each call has a next group
    // to move to. The second loop sets no position and so starts from the last group, where the
    // choice must stay.
    play.setKickPosition(i % 2);
    play.selectKickPositionNextGroupRandom();
    ASSERT_EQ(current(play).substr(0, 9), "Camera_2_");
    picked.insert(current(play));
  }
  EXPECT_EQ(picked.size(), 2u);
  for (int i = 0; i < 20; ++i) {
    play.selectKickPositionNextGroupRandom();
    ASSERT_EQ(current(play).substr(0, 9), "Camera_2_");
  }
}

TEST(KickPositions, AFieldWithoutKickCamerasKeepsItsOwnCamera) {
  KickField field{};
  FieldGameplay play(&field.visual);
  // With no position to select, the reset falls back on the scene's active camera and on the spots
  // whose names carry no suffix.
  play.reset();
  EXPECT_EQ(play.camera, field.start);
  EXPECT_EQ(play.ballSpot, field.penalty);
  EXPECT_EQ(play.keeperSpot, field.keeper);
  KickPositions<KickPositionEnumerator> positions(&play.enumerator);
  EXPECT_FALSE(positions.applyKickPosition(0 + 1));
  EXPECT_FALSE(positions.selectKickPositionFromGroupRandom(0, -1));
}

TEST(KickPositions, AGroupBeyondTheLastIsNotFound) {
  KickField field{{1, 1}, {2, 1}};
  FieldGameplay play(&field.visual);
  play.reset();
  // Groups are counted from zero here, so 5 is past the end and 1 is the second group. The failed
  // call comes after a reset, and the later success with -1 shows that a group of one can still be
  // picked.
  EXPECT_FALSE(play.positions.selectKickPositionFromGroupRandom(5, -1));
  EXPECT_TRUE(play.positions.selectKickPositionFromGroupRandom(1, -1));
  EXPECT_EQ(play.positions.flatIndex, 1);
}

TEST(Targets, EnumerateTheirGroupNodesAndLogTheWholeName) {
  KickField field{{1, 1}, {1, 2}, {2, 1}};
  TargetGroupedEnumerator targets;
  // No FieldGameplay is involved, so the root to search is set by hand before the enumerator is
  // used.
  targets.root = field.scene;
  KickPositions<TargetGroupedEnumerator> places(&targets);
  testing::internal::CaptureStdout();
  // Flat index 2 passes the two targets of group 1 and lands on the first of group 2. Index 3 is
  // one past the end and fails: applying a position does not wrap as selecting the next one does.
  ASSERT_TRUE(places.applyKickPosition(2));
  std::fflush(stdout);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Selected target target_place_2_01\n"), std::string::npos) << log;
  EXPECT_EQ(targets.targetPlace->getUserID(), qv::makeIdByString("target_place_2_01"));
  EXPECT_FALSE(places.applyKickPosition(3));
}

}  // namespace
