// Services the stand-in does not provide yet answer "not available" (and
// can be forced to succeed, so a program's success path can be reached).

#include "TestSupport.h"

namespace {

struct PendingCase {
  const char* name;
  int (*call)();
};

class PendingApi : public zelb_test::PlatformTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingApi, AnswersNotAvailable) { EXPECT_EQ(ZELB_ERR_NOT_AVAILABLE, GetParam().call()); }

INSTANTIATE_TEST_SUITE_P(Calls, PendingApi,
                         ::testing::Values(PendingCase{
                             "Launcher", [] { return QEV_APP_ExecuteAppEx(70006, 0, "--args query=x", 1, 0); }}),
                         [](const auto& info) { return std::string(info.param.name); });

class PendingForced : public zelb_test::PlatformTest {};

TEST_F(PendingForced, PendingCallCanBeForcedToSucceed) {
  setenv("KWTV_FORCE", "QEV_APP_ExecuteAppEx=0", 1);
  zelb::platform().reloadHooks();
  EXPECT_EQ(ZELB_OK, QEV_APP_ExecuteAppEx(70006, 0, "--args query=x exitmode=back", 1, 0));
}

}  // namespace
