/*
 * Checks how a stored settings record and the fields of ap_Settings turn into each other. The load
 * cases write a store image as text, run load() on a new object and compare fields; one case saves
 * and decodes the bytes, and the last starts the program on a stored record. A good record sets
 * the fields, a damaged one resets them to defaults, and a missing one or one of another version
 * leaves them alone.
 */
#include "AppTest.h"

namespace {

class SettingsTest : public AppTest {};

// The record says sound3d=0 and the field still ends as 1: load() does not take the stored flag.
// The depth also has to reach ap_RES, not just the field.
TEST_F(SettingsTest, AVersion53RecordLoadsWithThreeDSoundOn) {
  platform->writeStore(
      "settings 1 version=53 effects=0 music=1 vibration=0 marker=1 stereo=0 depth=200 swap=1 sound3d=0\n");
  com_Ref<ap_Settings> settings(new ap_Settings());
  settings->load();
  EXPECT_EQ(settings->soundEffects, 0);
  EXPECT_EQ(settings->music, 1);
  EXPECT_EQ(settings->vibration, 0);
  EXPECT_EQ(settings->aimingMarker, 1);
  EXPECT_EQ(settings->stereoDepth, 200);
  EXPECT_EQ(settings->channelSwap, 1);
  EXPECT_EQ(settings->sound3D, 1);
  EXPECT_EQ(ap_RES::getStereoDepth(), 200);
}

// This record names neither swap nor sound3d. Both fields are first set to the opposite of what is
// expected, so load() must write them.
TEST_F(SettingsTest, AVersion45RecordLoadsWithoutSwapAndWithThreeDSound) {
  platform->writeStore("settings 1 version=45 effects=1 music=0 depth=7\n");
  com_Ref<ap_Settings> settings(new ap_Settings());
  settings->channelSwap = 1;
  settings->sound3D = 0;
  settings->load();
  EXPECT_EQ(settings->music, 0);
  EXPECT_EQ(settings->stereoDepth, 7);
  EXPECT_EQ(settings->channelSwap, 0);
  EXPECT_EQ(settings->sound3D, 1);
}

struct BadCase {
  const char* name;
  const char* record;
};

class DamagedSettingsTest : public SettingsTest, public ::testing::WithParamInterface<BadCase> {};

// The text records carry music=0 and the object is changed beforehand, so neither a half-read
// record nor an old value may survive.
TEST_P(DamagedSettingsTest, GivesAllDefaults) {
  platform->writeStore(GetParam().record);
  com_Ref<ap_Settings> settings(new ap_Settings());
  settings->soundEffects = 0;
  settings->music = 0;
  settings->channelSwap = 1;
  settings->stereoDepth = 5;
  settings->load();
  EXPECT_EQ(settings->soundEffects, 1);
  EXPECT_EQ(settings->music, 1);
  EXPECT_EQ(settings->vibration, 1);
  EXPECT_EQ(settings->aimingMarker, 0);
  EXPECT_EQ(settings->stereoMode, 0);
  EXPECT_EQ(settings->stereoDepth, 140);
  EXPECT_EQ(settings->channelSwap, 0);
  EXPECT_EQ(settings->sound3D, 1);
}

INSTANTIATE_TEST_SUITE_P(Records, DamagedSettingsTest,
                         ::testing::Values(BadCase{"Depth301", "settings 1 version=53 music=0 depth=301\n"},
                                           BadCase{"DepthNegative", "settings 1 version=45 music=0 depth=-1\n"},
                                           BadCase{"Short", "record 1 hex=000000350001\n"},
                                           BadCase{"BooleanTwo", "record 1 hex=0000003502010101010000008c0001\n"}),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// The preset values differ from the defaults, which tells keeping them apart from resetting them.
TEST_F(SettingsTest, OtherVersionsAndMissingRecordsKeepTheCurrentValues) {
  for (const char* record : {"settings 1 version=44 music=0 depth=9\n", "record 2 hex=01\n", "store\n"}) {
    platform->writeStore(record);
    com_Ref<ap_Settings> settings(new ap_Settings());
    settings->music = 0;
    settings->stereoDepth = 33;
    settings->channelSwap = 1;
    settings->load();
    EXPECT_EQ(settings->music, 0) << record;
    EXPECT_EQ(settings->stereoDepth, 33) << record;
    EXPECT_EQ(settings->channelSwap, 1) << record;
  }
}

// Decoded with rms::decodeSettings, not load(), so an error shared by save() and load() cannot
// hide.
TEST_F(SettingsTest, SavedSettingsAreTheVersion53Record) {
  com_Ref<ap_Settings> settings(new ap_Settings());
  settings->music = 0;
  settings->stereoDepth = 250;
  settings->channelSwap = 1;
  settings->save();
  rms::StoreImage image;
  ASSERT_TRUE(platform->readStore(&image));
  ASSERT_EQ(image.records.size(), 1u);
  rms::Settings s;
  std::string error;
  ASSERT_TRUE(rms::decodeSettings(image.records[0].data, &s, &error)) << error;
  EXPECT_EQ(image.records[0].data.size(), 15u);
  EXPECT_EQ(s.version, 53);
  EXPECT_FALSE(s.music);
  EXPECT_TRUE(s.effects);
  EXPECT_EQ(s.depth, 250);
  EXPECT_TRUE(s.swap);
  EXPECT_TRUE(s.sound3d);
}

// The store is written before start(), which applies it.
TEST_F(SettingsTest, AStoredStereoModeSwitchesTheGraphicsToSideBySide) {
  platform->writeStore("settings 1 version=53 stereo=1\n");
  start();
  EXPECT_EQ(midlet->getSettings()->stereoMode, 1);
  EXPECT_EQ(platform->graphics->getStereoMode(), 1);
  midlet->getSettings()->setStereoMode(0);
  EXPECT_EQ(platform->graphics->getStereoMode(), 0);
}

}  // namespace
