#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "GridWorld.h"

namespace gridworld {

// A test over worlds made one after the other.
class WorldTest : public FrameworkTest {
 protected:
  void TearDown() override {
    world.reset();
    FrameworkTest::TearDown();
  }
  // False (and a failure) when the level does not build.
  bool make(const std::vector<Placed>& placed) {
    world.reset(new World());
    std::string error;
    const bool ok = world->build(placed, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  ap_GameObject* object(int32_t i) { return world->objects[i].get(); }

  std::unique_ptr<World> world;
};

}  // namespace gridworld
