// Every scene of the program's sample data, written from its text in
// archery/app/data, loaded and animated across its time lines: no track may
// raise. A raised exception stays pending, and while one is pending the
// renderer draws nothing, so a single bad track leaves every screen that
// shows the scene frozen on whatever was drawn before it.
#include <gtest/gtest.h>

#include <string>

#include "M3gTextScene.h"
#include "MenuTest.h"
#include "common/com_Exception.h"
#include "m3g/m3g_World.h"

namespace {

class SampleScene : public FrameworkTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SampleScene, AnimatesOverItsTimeLinesWithoutRaising) {
  const com_Ref<m3g_World> world = loadTextScene<m3g_World>(dataText(GetParam()));
  ASSERT_TRUE(world) << GetParam();
  ASSERT_EQ(com_Exception::getPending(), nullptr) << GetParam();
  // The longest time line of the scenes is the menu backdrop's, 12800 ms.
  for (int32_t time = 0; time <= 14000; time += 50) {
    // Set on the way in: an animation that cannot be applied clears it.
    uint8_t handled = 1;
    world->animate(time, &handled);
    const char* pending = com_Exception::getPending();
    ASSERT_EQ(pending, nullptr) << GetParam() << " at " << time << " ms raised " << pending;
  }
}

INSTANTIATE_TEST_SUITE_P(Menus, SampleScene,
                         ::testing::Values("menu/mbk.txt", "menu/mbr.txt", "menu/mh.txt", "menu/mha.txt",
                                           "menu/mhb.txt", "menu/mhc.txt", "menu/mhs.txt", "menu/mhsc.txt",
                                           "menu/mig.txt", "menu/ml.txt", "menu/mm.txt", "menu/mmc.txt", "menu/mom.txt",
                                           "menu/mop.txt", "menu/mq.txt", "menu/mvk.txt", "menu/splash.txt"));
INSTANTIATE_TEST_SUITE_P(Game, SampleScene,
                         ::testing::Values("game/ara.txt", "game/arc.txt", "game/are.txt", "game/ari.txt",
                                           "game/bow.txt", "game/btm.txt", "game/bwg.txt", "game/efe.txt",
                                           "game/efh.txt", "game/hud.txt", "game/l0.txt", "game/ste.txt",
                                           "game/sth.txt", "game/stl.txt", "game/target.txt", "game/tut.txt"));

}  // namespace
