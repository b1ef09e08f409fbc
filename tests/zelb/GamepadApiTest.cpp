// Gamepads on the stand-in: scripted connection reports and input reach
// the registered callbacks on the callback thread; rumble needs a
// registration and a connected pad.
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

const ZELB_CALLBACKS_T kNoCallbacks{nullptr, nullptr, nullptr, nullptr};

// Guards seen, which the callbacks fill on the callback thread while the tests read it.
std::mutex seenMutex;
std::vector<std::string> seen;

// Flattens the event to device, type, code and value, so a scripted "pad 5 3 2 255" is expected
// back as "input 5 3 2 255".
void noteInput(const ZELB_GAMEPAD_EVENT_T* event) {
  std::lock_guard lock(seenMutex);
  seen.push_back("input " + std::to_string(event->eventDevice) + " " + std::to_string(event->input.type) + " " +
                 std::to_string(event->input.code) + " " + std::to_string(event->input.value));
}

// Lists the connected pads in the order given; a count of zero leaves the bare word "pads", which
// stands for all pads gone.
void noteConnection(const ZELB_GAMEPAD_DEVICE_T* devices, int32_t count) {
  std::string text = "pads";
  for (int32_t i = 0; i < count; ++i) text += " " + std::to_string(devices[i].eventDevice);
  std::lock_guard lock(seenMutex);
  seen.push_back(text);
}

// Returns a copy made under the lock, so a test compares a snapshot that cannot change meanwhile.
std::vector<std::string> seenSoFar() {
  std::lock_guard lock(seenMutex);
  return seen;
}

class GamepadApi : public zelb_test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    std::lock_guard lock(seenMutex);
    // The list is global and outlives each test, so entries from an earlier one have to go.
    seen.clear();
  }
};

TEST_F(GamepadApi, ScriptedConnectionsAndInputReachTheCallbacksOfConnectedPadsOnly) {
  // Pad 9 was never reported as connected, and pad 5 is gone once the empty report at 50 arrives.
  // The inputs at 30 and 60 are therefore dropped, and four of the six events are heard.
  ASSERT_EQ(ZELB_OK, startWithVirtualClock("10 pads 5 7\n20 pad 5 3 2 255\n30 pad 9 1 304 1\n40 pad 7 1 304 0\n"
                                           "50 pads\n60 pad 5 3 2 0\n",
                                           kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_GAMEPAD_RegisterCallback(noteInput, noteConnection));
  ASSERT_TRUE(step(100ms));
  EXPECT_EQ(seenSoFar(), (std::vector<std::string>{"pads 5 7", "input 5 3 2 255", "input 7 1 304 0", "pads"}));
}

TEST_F(GamepadApi, ARegistrationHearsOfThePadsAlreadyPluggedIn) {
  ASSERT_EQ(ZELB_OK, startWithVirtualClock("0 pads 3\n", kNoCallbacks));
  // Moves past the connection report while nobody is registered, so the later "pads 3" can only
  // come from the registration itself.
  ASSERT_TRUE(step(10ms));
  EXPECT_TRUE(seenSoFar().empty());
  ASSERT_EQ(ZELB_OK, ZELB_GAMEPAD_RegisterCallback(noteInput, noteConnection));
  ASSERT_TRUE(zelb_test::waitUntil([] { return seenSoFar().size() == 1; }));
  EXPECT_EQ(seenSoFar()[0], "pads 3");
}

TEST_F(GamepadApi, RumbleNeedsARegistrationAndAConnectedPad) {
  ASSERT_EQ(ZELB_OK, startWithVirtualClock("0 pads 4\n", kNoCallbacks));
  ASSERT_TRUE(step(10ms));
  // Pad 4 is already connected, so the missing registration is what makes this fail.
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_GAMEPAD_StartVibration(4, 1, 2, 3));
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_GAMEPAD_UnregisterCallback());
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_GAMEPAD_RegisterCallback(nullptr, noteConnection));
  ASSERT_EQ(ZELB_OK, ZELB_GAMEPAD_RegisterCallback(noteInput, noteConnection));
  EXPECT_EQ(ZELB_OK, ZELB_GAMEPAD_StartVibration(4, 1, 2, 3));
  EXPECT_EQ(ZELB_OK, ZELB_GAMEPAD_StopVibration(4, 0));
  // With a registration in place, an unknown pad counts as a bad argument, not as a failed state.
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_GAMEPAD_StartVibration(5, 1, 2, 3));
  EXPECT_EQ(ZELB_OK, ZELB_GAMEPAD_UnregisterCallback());
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_GAMEPAD_StopVibration(4, 0));
}

TEST(GamepadApiStopped, CallsBeforeTheSystemStartFail) {
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_GAMEPAD_RegisterCallback(noteInput, noteConnection));
}

}  // namespace
