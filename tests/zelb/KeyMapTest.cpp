/*
 * Pins two lookups that turn X input into remote control codes: one takes a keysym with its X
 * keycode, the other a mouse button number. The key lookup runs once for each row of a table. The
 * button lookup gives a result that may be empty, so the tests check that it is there before they
 * read its kind, code or wheel delta.
 */
#include "KeyMap.h"

#include <gtest/gtest.h>

#include "zelb.h"

namespace {

struct KeyCase {
  uint32_t keysym;
  uint32_t xKeycode;
  uint32_t remoteKey;
};

class RemoteKeyForX : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RemoteKeyForX, MapsDesktopKeyToRemoteKey) {
  EXPECT_EQ(GetParam().remoteKey, zelb::remoteKeyForX(GetParam().keysym, GetParam().xKeycode));
}

// Keys without a remote meaning of their own fall back to the evdev code, which is the X keycode
// minus 8: 'a' has 38, so 30 is expected. Keypad 0 has keycode 90 and must still give 11 like the
// digit 0, so it has to be found by its keysym. Keycode 3 is less than 8, where an unsigned
// subtraction would wrap to a huge number; 0 is expected instead.
INSTANTIATE_TEST_SUITE_P(Keys, RemoteKeyForX,
                         ::testing::Values(KeyCase{0xff0d, 36, ZELB_KEY_OK},    // Return
                                           KeyCase{0xff8d, 104, ZELB_KEY_OK},   // keypad Enter
                                           KeyCase{0xff1b, 9, ZELB_KEY_BACK},   // Escape
                                           KeyCase{0xff08, 22, ZELB_KEY_BACK},  // BackSpace
                                           KeyCase{0xff52, 111, ZELB_KEY_UP}, KeyCase{0xff54, 116, ZELB_KEY_DOWN},
                                           KeyCase{0xff51, 113, ZELB_KEY_LEFT}, KeyCase{0xff53, 114, ZELB_KEY_RIGHT},
                                           KeyCase{0xffbe, 67, ZELB_KEY_RED},   // F1
                                           KeyCase{0xffc1, 70, ZELB_KEY_BLUE},  // F4
                                           KeyCase{0xffc2, 71, ZELB_KEY_3D},    // F5
                                           KeyCase{0xff55, 112, ZELB_KEY_CHANNEL_UP},
                                           KeyCase{0xff56, 117, ZELB_KEY_CHANNEL_DOWN},
                                           KeyCase{0xff50, 110, ZELB_KEY_HOME}, KeyCase{0x6d, 58, ZELB_KEY_MUTE},
                                           KeyCase{0x2d, 20, ZELB_KEY_VOLUME_DOWN},
                                           KeyCase{0x3d, 21, ZELB_KEY_VOLUME_UP}, KeyCase{0x31, 10, 2},  // digit 1
                                           KeyCase{0x39, 18, 10},                                        // digit 9
                                           KeyCase{0x30, 19, 11},                                        // digit 0
                                           KeyCase{0xffb0, 90, 11},                                      // keypad 0
                                           KeyCase{0x61, 38, 30},  // 'a': evdev code KEY_A
                                           KeyCase{0x0, 3, 0}));   // below the X key code range

TEST(RemoteActionForXButton, LeftIsPointerOkAndRightIsBack) {
  auto left = zelb::remoteActionForXButton(1);
  // ASSERT ends the test here on an empty result, because the next lines read through it.
  ASSERT_TRUE(left);
  EXPECT_EQ(zelb::MouseButtonAction::Kind::Button, left->kind);
  EXPECT_EQ(static_cast<uint32_t>(ZELB_KEY_POINTER_OK), left->code);
  auto right = zelb::remoteActionForXButton(3);
  ASSERT_TRUE(right);
  EXPECT_EQ(static_cast<uint32_t>(ZELB_KEY_BACK), right->code);
}

TEST(RemoteActionForXButton, WheelButtonsTurnUpAndDown) {
  // X reports a wheel notch as a press of button 4 for up or 5 for down, so the sign of delta
  // carries the direction.
  auto up = zelb::remoteActionForXButton(4);
  auto down = zelb::remoteActionForXButton(5);
  ASSERT_TRUE(up && down);
  EXPECT_EQ(zelb::MouseButtonAction::Kind::Wheel, up->kind);
  EXPECT_EQ(1, up->delta);
  EXPECT_EQ(-1, down->delta);
}

TEST(RemoteActionForXButton, MiddleAndExtraButtonsSendNothing) {
  EXPECT_FALSE(zelb::remoteActionForXButton(2));
  EXPECT_FALSE(zelb::remoteActionForXButton(8));
}

}  // namespace
