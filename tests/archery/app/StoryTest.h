#pragma once

// What the story scene's tests share: the data folder in memory with the
// layout scene, a level written by the level writer, the scene under test
// and a listener that counts the finishes it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LevelWriter.h"
#include "MenuTest.h"
#include "ap_Briefing.h"
#include "ap_LevelData.h"
#include "support/MemoryFiles.h"

class StoryFinishListener : public mid_Object, public ap_BriefingListener {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<StoryFinishListener, mid_Object, ap_BriefingListener>("StoryFinishListener");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void onBriefingFinish() override { ++finished; }
  int finished = 0;
};

class StoryFixture : public AppTest {
 protected:
  // The MIDlet (its random numbers, its used screen area) is started
  // before the data folder is mounted when the test needs it.
  void setUpStory(bool withMidlet, const std::string& layout) {
    if (withMidlet) start();
    source = archery_test::mountDataFolder();
    source->put("/data/story.m3g", m3gBytes(layout));
  }
  void TearDown() override {
    scene = com_Ref<ap_Briefing>();
    ap_LevelData::free(level);
    level = nullptr;
    source = com_Ref<archery_test::MemorySource>();
    io_FileSystem::destroy();
    AppTest::TearDown();
  }
  // Drops the scene made from the level before.
  void loadLevel(const std::string& text) {
    scene = com_Ref<ap_Briefing>();
    ap_LevelData::free(level);
    std::string error;
    ASSERT_TRUE(levelwriter::writeLevel(text, &image, &error)) << error;
    level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
    ASSERT_TRUE(level != nullptr && level->check()) << ap_LevelData::lastError();
  }
  // Runs the clock to `t` and lets the actors and bubbles see that time.
  void seenAt(int32_t t) {
    scene->update(t - scene->getTime());
    scene->update(0);
  }
  std::vector<uint8_t> saved() {
    Bytes b;
    scene->saveState(b.out.get());
    return b.data();
  }

  com_Ref<archery_test::MemorySource> source;
  levelwriter::LevelImage image;
  ap_LevelData* level = nullptr;
  com_Ref<StoryFinishListener> listener{new StoryFinishListener()};
  com_Ref<ap_Briefing> scene;
};
