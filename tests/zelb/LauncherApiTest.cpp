// The application launcher: the browser starts once the system runs; other
// applications and missing command lines are refused, as on the TV, and
// every call is journaled.

#include "Launcher.h"
#include "TestSupport.h"

namespace {

const ZELB_CALLBACKS_T kNoCallbacks{};
constexpr const char* kCommandLine = "--args query=http://rules.example/en exitmode=back";

class LauncherApi : public zelb_test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Launches are kept outside the fixture, so they are emptied before each test; the tests count
    // on a list that holds just their own calls.
    zelb::clearLaunchedApplications();
  }
};

TEST_F(LauncherApi, BeforeTheSystemStartsNothingIsLaunched) {
  // The arguments are those of the accepted call in the next test, so the missing system start
  // alone causes the failure.
  EXPECT_EQ(ZELB_ERR_FAILED, QEV_APP_ExecuteAppEx(70006, 0, kCommandLine, 1, 0));
  EXPECT_TRUE(zelb::launchedApplications().empty());
}

TEST_F(LauncherApi, TheBrowserStartsWithItsCommandLineAndIsJournaled) {
  const std::string journal = scratch + "/journal.txt";
  // The variable has to be set before reloadHooks, which makes the platform take it up.
  setenv("KWTV_JOURNAL", journal.c_str(), 1);
  zelb::platform().reloadHooks();
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_OK, QEV_APP_ExecuteAppEx(70006, 0, kCommandLine, 1, 0));
  const std::vector<zelb::Launch> launches = zelb::launchedApplications();
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ(70006, launches[0].applicationId);
  EXPECT_EQ(0, launches[0].flags);
  EXPECT_EQ(kCommandLine, launches[0].commandLine);
  EXPECT_EQ(1, launches[0].mode);
  ZELB_SYSTEM_Finalize();
  const std::string text = zelb_test::readFile(journal);
  // Searches for the call's own text, because the time and thread number in front of it change
  // from run to run.
  EXPECT_NE(
      std::string::npos,
      text.find("QEV_APP_ExecuteAppEx(70006, 0, \"--args query=http://rules.example/en exitmode=back\", 1, 0) -> 0"))
      << text;
}

struct RefusedCase {
  const char* name;
  int32_t application;
  const char* commandLine;
};

class LauncherRefuses : public LauncherApi, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LauncherRefuses, WithAnInvalidArgument) {
  // The system runs, so the refusal points at the argument; a valid call before the start gives
  // ZELB_ERR_FAILED instead.
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, QEV_APP_ExecuteAppEx(GetParam().application, 0, GetParam().commandLine, 1, 0));
  EXPECT_TRUE(zelb::launchedApplications().empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, LauncherRefuses,
                         ::testing::Values(RefusedCase{"UnknownApplication", 12345, kCommandLine},
                                           RefusedCase{"NoCommandLine", 70006, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherApi, AForcedFailureLaunchesNothing) {
  // Makes this one function answer -6, which is ZELB_ERR_NOT_AVAILABLE. The arguments below are
  // valid, so the empty list shows that a forced call returns without recording a launch.
  setenv("KWTV_FORCE", "QEV_APP_ExecuteAppEx=-6", 1);
  zelb::platform().reloadHooks();
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_NOT_AVAILABLE, QEV_APP_ExecuteAppEx(70006, 0, kCommandLine, 1, 0));
  EXPECT_TRUE(zelb::launchedApplications().empty());
}

}  // namespace
