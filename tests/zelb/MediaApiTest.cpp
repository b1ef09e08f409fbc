// The media service's start and end behave as on the TV: only after the
// system start, once at a time, ended by its own finalize or with the
// system; every call is journaled.

#include "TestSupport.h"

namespace {

const ZELB_MEDIA_CONFIG_T kMediaConfig{{1, 2, 2, 6}};
const ZELB_CALLBACKS_T kNoCallbacks{};

void onMediaEvent(ZELB_CHANNEL, ZELB_CB_MSG) {}

class MediaApi : public zelb_test::PlatformTest {};

TEST_F(MediaApi, StartsOnlyAfterTheSystem) {
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  EXPECT_TRUE(zelb::platform().mediaInitialized);
  EXPECT_EQ(6, zelb::platform().mediaConfig.value[3]);
}

TEST_F(MediaApi, RefusesASecondStartAndANullConfiguration) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MEDIA_Initialize(onMediaEvent, nullptr));
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(nullptr, &kMediaConfig));
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
}

TEST_F(MediaApi, FinalizeEndsTheServiceOnce) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MEDIA_Finalize());
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Finalize());
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MEDIA_Finalize());
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig)) << "a new start after the end";
}

TEST_F(MediaApi, SystemFinalizeEndsTheService) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Finalize());
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MEDIA_Finalize());
}

TEST_F(MediaApi, CallsAreJournaledAndCanBeForced) {
  const std::string journal = scratch + "/journal.txt";
  setenv("KWTV_JOURNAL", journal.c_str(), 1);
  setenv("KWTV_FORCE", "ZELB_MEDIA_Initialize=-6*1", 1);
  zelb::platform().reloadHooks();
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_NOT_AVAILABLE, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  EXPECT_FALSE(zelb::platform().mediaInitialized) << "a forced call does nothing else";
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Initialize(onMediaEvent, &kMediaConfig));
  EXPECT_EQ(ZELB_OK, ZELB_MEDIA_Finalize());
  const std::string text = zelb_test::readFile(journal);
  EXPECT_NE(std::string::npos, text.find("ZELB_MEDIA_Initialize(")) << text;
  EXPECT_NE(std::string::npos, text.find(") -> -6")) << text;
  EXPECT_NE(std::string::npos, text.find("ZELB_MEDIA_Finalize() -> 0")) << text;
}

}  // namespace
