/*
 * Runs the default mesh and trail parts through ap_GameArrows, from the launch to the emitted
 * particles. The fixture gives the fake game the explosive arrow's scene, fills the services and
 * creates the arrows; each test then launches one arrow, updates for 200 ms and examines its mesh
 * or trail. makeDefaultArrows has to come before launch, which uses the arrows it creates.
 */
#include <fstream>
#include <sstream>

#include "ArrowTest.h"
#include "ap_GameArrowMesh.h"
#include "ap_GameArrowPhysics.h"
#include "m3g/m3g_Particles.h"

// The arrows as the game makes them: no parts maker given, so the default
// one makes the meshes and trails; the explosive arrow's sample scene as
// the build writes it.
class DefaultArrowPartsTest : public ArrowsFixture {
 protected:
  void makeDefaultArrows() {
    std::ifstream in(MOLVANE_DATA_TEXT "/game/are.txt");
    ASSERT_TRUE(in) << "the sample explosive arrow's text";
    std::stringstream text;
    text << in.rdbuf();
    // This is the one scene registered here, which is why the mesh test asks for kind 4.
    fakeGame->scenes["/are.m3g"] = m3g(text.str());
    services.sounds = sounds.get();
    services.random = random.get();
    services.vibration = vibration.get();
    services.clock = ArrowClock::read;
    services.eventTime = ArrowClock::read;
    arrows.reset(new ap_GameArrows(fakeGame.get(), services));
    fakeGame->arrows = arrows.get();
  }
  // An arrow of `kind` launched at full speed from 100 units along z.
  void launch(int32_t kind, com_Ref<ap_GameArrow>* arrow) {
    ap_ArrowShot shot;
    shot.kind = kind;
    shot.speed = 1.0f;
    // The shot holds its speed in two fields; deriving this one from the same 1.0 keeps them in
    // agreement.
    shot.launchSpeed = ap_ArrowShot::toLaunchSpeed(1.0f);
    shot.startTransform.postTranslate(0.0f, 0.0f, 100.0f);
    arrows->launchArrow(arrow->slot(), shot);
    ASSERT_TRUE(*arrow);
  }
};

TEST_F(DefaultArrowPartsTest, ALaunchedArrowDrawsTheKindsArrowMeshAndItsTrailEmits) {
  ASSERT_NO_FATAL_FAILURE(makeDefaultArrows());
  ap_GameArrowMeshPart* part = arrows->getMesh(4);
  // getMesh returns the base type, so the real type is checked before the cast.
  ASSERT_TRUE(com_isInstance<ap_GameArrowMesh>(part));
  auto* mesh = static_cast<ap_GameArrowMesh*>(part);
  ASSERT_NE(mesh->getNode(), nullptr) << "the scene's arrow was not copied";

  com_Ref<ap_GameArrow> arrow;
  ASSERT_NO_FATAL_FAILURE(launch(4, &arrow));
  EXPECT_EQ(arrow->getPhysics()->getMesh(), part) << "the arrow flies with its kind's mesh";
  EXPECT_EQ(arrow->getPhysics()->getMesh()->getNode(), mesh->getNode());

  ASSERT_TRUE(com_isInstance<ap_GameArrowEffect>(arrow->getTrail()));
  auto* trail = static_cast<ap_GameArrowEffect*>(arrow->getTrail());
  EXPECT_TRUE(trail->isActive());
  ASSERT_EQ(trail->getCurrent(), trail->getSparks()) << "the explosive arrow trails sparks";
  for (int32_t t = 0; t < 200; t += 20) arrows->update(20);
  EXPECT_GT(trail->getSparks()->getLiveCount(), 0) << "the trail emitted nothing";
  EXPECT_EQ(trail->getTrail()->getLiveCount(), 0);
}

TEST_F(DefaultArrowPartsTest, APlainArrowRunsNoTrail) {
  ASSERT_NO_FATAL_FAILURE(makeDefaultArrows());
  com_Ref<ap_GameArrow> arrow;
  ASSERT_NO_FATAL_FAILURE(launch(0, &arrow));
  ASSERT_TRUE(com_isInstance<ap_GameArrowEffect>(arrow->getTrail()));
  auto* trail = static_cast<ap_GameArrowEffect*>(arrow->getTrail());
  // These are the same 200 ms in which kind 4 emits in the test above, so zero counts mean no
  // emission and not too little time.
  for (int32_t t = 0; t < 200; t += 20) arrows->update(20);
  EXPECT_FALSE(trail->isActive());
  EXPECT_EQ(trail->getSparks()->getLiveCount(), 0);
  EXPECT_EQ(trail->getTrail()->getLiveCount(), 0);
}
