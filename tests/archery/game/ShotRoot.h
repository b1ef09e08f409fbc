#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "GridWorld.h"
#include "RootTest.h"
#include "io/io_FileSystem.h"
#include "support/MemoryFiles.h"

// A game of the default parts over a generated level whose scenes come
// from a memory data folder: the level scene holds the placeholder of
// each placed object, every object wears gridworld's model (in a world, as
// the game's resource cache loads only worlds).
class ShotRootTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    source = archery_test::mountDataFolder();
  }
  void TearDown() override {
    game.reset();
    source = com_Ref<archery_test::MemorySource>();
    io_FileSystem::destroy();
    RootTest::TearDown();
  }

  // The objects placed, live and on the grid; false (and a failure) when
  // the level or its scenes do not build.
  bool buildLevel(const std::vector<gridworld::Placed>& placed) {
    return buildLevel(placed, gridworld::levelText(placed));
  }
  // The same over a level text of the caller's (gridworld's, edited).
  bool buildLevel(const std::vector<gridworld::Placed>& placed, const std::string& levelText) {
    // Each placeholder walks its object's path on a translation track.
    std::string children;
    std::string scene = gridworld::placeholderText(placed, &children);
    scene += "world @world children=" + children + "\n";
    std::string error;
    std::string sceneBytes;
    std::string modelBytes;
    if (!m3gw::fromText(scene, &sceneBytes, &error) ||
        !m3gw::fromText(gridworld::modelText() + "world @modelworld children=@root\n", &modelBytes, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    source->put("/data/t.m3g", sceneBytes);
    source->put("/data/g.m3g", modelBytes);
    const ap_LevelData* level = write(levelText);
    if (level == nullptr) return false;
    game.reset(new ap_Game(level, false, &session, parts()));
    for (int32_t i = 0; i < level->getNumObjects(); ++i) {
      com_Ref<ap_GameObject> object;
      game->findObject(object.slot(), level->getObject(i));
      if (!object) game->createObject(object.slot(), level->getObject(i), ap_ScriptEntityData());
      if (!object) {
        ADD_FAILURE() << "object " << i << " was not made";
        return false;
      }
      objects.push_back(object);
    }
    game->update(20, false);
    return true;
  }

  // The components of the games built: the default ones unless a test
  // gives its own.
  virtual ap_GameParts* parts() { return &defaults; }

  ap_GameParts defaults;
  com_Ref<archery_test::MemorySource> source;
  std::vector<com_Ref<ap_GameObject>> objects;
};
