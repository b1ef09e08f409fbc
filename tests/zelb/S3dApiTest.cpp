/*
 * Sets 3D modes through the public calls and reads them back with the matching getters. Tests
 * start the system themselves, because SetAllMode answers ZELB_ERR_NOT_AVAILABLE before that. The
 * parameterised suite makes one bad call per case, and the last test uses KWTV_FORCE to make a
 * call fail a fixed number of times.
 */
#include "TestSupport.h"

namespace {

const ZELB_CALLBACKS_T kNoCallbacks{nullptr, nullptr, nullptr, nullptr};

class S3dApi : public zelb_test::PlatformTest {
 protected:
  // ASSERT_EQ returns only from this helper, so after a failed start the calling test is marked as
  // failed but still runs on.
  void start() { ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks)); }
};

TEST_F(S3dApi, GraphicModeReadsBackWhatWasSet) {
  start();
  // -1 is refused as a mode, so it cannot be mistaken for a value the getter wrote.
  int32_t mode = -1, param = -1;
  ASSERT_EQ(ZELB_OK, ZELB_S3D_GetGraphicMode(&mode, &param));
  EXPECT_EQ(0, mode);
  ASSERT_EQ(ZELB_OK, ZELB_S3D_SetAllMode(1, 0));
  ASSERT_EQ(ZELB_OK, ZELB_S3D_GetGraphicMode(&mode, nullptr));  // the second value is optional
  EXPECT_EQ(1, mode);
}

TEST_F(S3dApi, VideoModeReadsBackWhatWasSet) {
  start();
  ASSERT_EQ(ZELB_OK, ZELB_S3D_SetVideoModeOnly(1, 1));
  int32_t on = 0, format = 0;
  ASSERT_EQ(ZELB_OK, ZELB_S3D_GetVideoMode(&on, &format));
  EXPECT_EQ(1, on);
  EXPECT_EQ(1, format);
  // The common call also replaces the video mode that was set on its own: on goes from 1 back to
  // 0.
  ASSERT_EQ(ZELB_OK, ZELB_S3D_SetAllMode(0, 0));
  ASSERT_EQ(ZELB_OK, ZELB_S3D_GetVideoMode(&on, &format));
  EXPECT_EQ(0, on);
}

struct S3dCase {
  const char* name;
  // A plain function pointer, so the case lambdas must capture nothing and carry their arguments
  // inside.
  int (*call)();
};

class S3dResults : public zelb_test::PlatformTest, public ::testing::WithParamInterface<S3dCase> {};

TEST_P(S3dResults, BadArgumentsAnswerMinus3AndNoStartAnswersMinus6) {
  // The arguments are good ones, so only the absent start can cause this failure.
  EXPECT_EQ(ZELB_ERR_NOT_AVAILABLE, ZELB_S3D_SetAllMode(1, 0));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, GetParam().call());
}

INSTANTIATE_TEST_SUITE_P(Calls, S3dResults,
                         ::testing::Values(S3dCase{"ModeTooHigh", [] { return ZELB_S3D_SetAllMode(3, 0); }},
                                           S3dCase{"ModeNegative", [] { return ZELB_S3D_SetAllMode(-1, 0); }},
                                           S3dCase{"VideoOnBad", [] { return ZELB_S3D_SetVideoModeOnly(2, 0); }},
                                           S3dCase{"VideoFormatBad", [] { return ZELB_S3D_SetVideoModeOnly(1, 2); }},
                                           S3dCase{"GraphicNull",
                                                   [] { return ZELB_S3D_GetGraphicMode(nullptr, nullptr); }},
                                           S3dCase{"VideoNull",
                                                   [] {
                                                     int32_t on;
                                                     // A null second pointer is refused here, whereas
                                                     // GetGraphicMode accepts one.
                                                     return ZELB_S3D_GetVideoMode(&on, nullptr);
                                                   }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(S3dApi, ForcedFailureTwiceThenTheModeChanges) {
  // The form is call=result*count: the first two SetAllMode calls answer -6 and the third one
  // works normally.
  setenv("KWTV_FORCE", "ZELB_S3D_SetAllMode=-6*2", 1);
  start();
  EXPECT_EQ(ZELB_ERR_NOT_AVAILABLE, ZELB_S3D_SetAllMode(1, 0));
  EXPECT_EQ(ZELB_ERR_NOT_AVAILABLE, ZELB_S3D_SetAllMode(1, 0));
  int32_t mode = -1;
  ASSERT_EQ(ZELB_OK, ZELB_S3D_GetGraphicMode(&mode, nullptr));
  EXPECT_EQ(0, mode);  // a forced failure changes nothing
  EXPECT_EQ(ZELB_OK, ZELB_S3D_SetAllMode(1, 0));
  ASSERT_EQ(ZELB_OK, ZELB_S3D_GetGraphicMode(&mode, nullptr));
  EXPECT_EQ(1, mode);
}

}  // namespace
