// Push registration on the stand-in: a token naming the registered
// application, and the TV's refusals.
#include <cstring>

#include "TestSupport.h"

namespace {

const ZELB_CALLBACKS_T kNoCallbacks{nullptr, nullptr, nullptr, nullptr};

class PushApi : public zelb_test::PlatformTest {};

TEST_F(PushApi, TheTokenNamesTheRegisteredApplication) {
  ASSERT_EQ(ZELB_OK, startWithScript("", kNoCallbacks));
  char token[64] = {};
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_PUSH_GetToken(token, sizeof token));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_PUSH_RegisterApp(""));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_PUSH_RegisterApp(nullptr));
  ASSERT_EQ(ZELB_OK, ZELB_PUSH_RegisterApp("game7"));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_PUSH_GetToken(token, 15));  // "zelb-push-game7" and its zero need 16
  ASSERT_EQ(ZELB_OK, ZELB_PUSH_GetToken(token, 16));
  EXPECT_STREQ(token, "zelb-push-game7");
}

TEST(PushApiStopped, RegistrationBeforeTheSystemStartFails) { EXPECT_EQ(ZELB_ERR_FAILED, ZELB_PUSH_RegisterApp("x")); }

}  // namespace
