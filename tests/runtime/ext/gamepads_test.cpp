// The gamepad extension: pads reported through the stand-in, identified
// from a fixture input device list, their controls, values, events and
// rumble.
#include "runtime/ext/gamepads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "WaitUntil.h"
#include "ext_test_support.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/string_helpers.h"
#include "zelb.h"

namespace {

// Plays the platform's side of the gamepad extension: pads arrive through
// gamepadConnectionCallback or a script, input through gamepadInputCallback, and the results are
// read back through the query functions and the recorder's events. The fixture points the
// extension at a fixture device list and an event-device path in a scratch folder before the
// runtime starts. A test then starts the extension, connects pads by device id, and from there on
// addresses them by index, which follows the order in which the ids were reported.
constexpr const char* kDeviceList = FIXTURES_DIR "/input_devices.txt";

class Gamepads : public ext_test::PlatformRuntime {
 protected:
  const test_scratch::Folder folder_{"k7rpads"};

  void SetUp() override {
    setInputDevicePaths(kDeviceList, (folder_.path().string() + "/event%d").c_str());
    PlatformRuntime::SetUp();
  }
  // The runtime goes down first, while the paths are still in place. The script variable belongs
  // to the whole process, so leaving it set would carry this test's pads into the next one.
  void TearDown() override {
    PlatformRuntime::TearDown();
    setInputDevicePaths(nullptr, nullptr);
    unsetenv("KWTV_SCRIPT");
  }
  // Each call reports the complete set of pads. The records live in a local vector, so the pointer
  // handed over is good only until the callback returns.
  static void connect(std::vector<int32_t> devices) {
    std::vector<GamepadDevice> records;
    for (int32_t device : devices) records.push_back({device, 0});
    gamepadConnectionCallback(records.data(), static_cast<int32_t>(records.size()));
  }
  // Null slots of size 0 start the extension without fetching its function table. A failing ASSERT
  // here returns from this helper only, and the test goes on.
  static void startExtension() { ASSERT_EQ(getExtension("k7rController", nullptr, 0), 0); }
};

TEST_F(Gamepads, PadsReportedByThePlatformGetTheirModelsControls) {
  // The ids after "pads" become indices 0 to 5 in this order, so device 7 is pad 1 and device 3 is
  // pad 5.
  test_support::writeFile(folder_.path().string() + "/pads.script", "0 pads 5 7 9 11 12 3\n");
  setenv("KWTV_SCRIPT", (folder_.path().string() + "/pads.script").c_str(), 1);
  restartPlatform();
  // The change event comes when the table is complete; the game's callback
  // is in place before the extension starts, so it cannot miss it.
  ASSERT_EQ(extAddCallback(hashNameNoCase("k7rController"), 2, 1, ext_test::recorder(), ext_test::tag(1, 0), false), 0);
  startExtension();
  // Each poll also delivers the queued events, since waiting alone would leave the recorder empty.
  ASSERT_TRUE(test_support::waitUntil([] {
    deliverQueuedEvents();
    return !ext_test::delivered.empty();
  }));
  EXPECT_EQ(getPadCount(), 6);
  EXPECT_EQ(getControlCount(0), 18);  // the Rumblepad 2: no Mode
  EXPECT_EQ(findControlByName(0, "Mode"), -1);
  EXPECT_EQ(findControlByName(0, "RightTrigger"), 17);
  EXPECT_EQ(getControlCount(1), 7);   // the dance pad
  EXPECT_EQ(getControlCount(2), 19);  // unlisted
  EXPECT_EQ(getControlCount(3), 19);  // unreadable identification: no model
  EXPECT_EQ(getControlCount(4), 19);  // a handler line without an event device ended the match
  EXPECT_EQ(getControlCount(5), 0);   // not in the list
  EXPECT_EQ(std::string(getControlName(2, 18)), "Mode");
}

// The last argument is the index to search after: -1 starts at the beginning, and passing each
// result back walks through the matches until -1 says there are no more.
TEST_F(Gamepads, ControlsAreFoundByKind) {
  startExtension();
  connect({9});
  const int32_t first = findControl(0, 1, 2, 0, -1);
  EXPECT_EQ(std::string(getControlName(0, first)), "RightStickX");
  const int32_t second = findControl(0, 1, 2, 0, first);
  EXPECT_EQ(std::string(getControlName(0, second)), "RightStickY");
  EXPECT_EQ(findControl(0, 1, 2, 0, second), -1);
  EXPECT_EQ(getControlAnalog(0, first), 1);
  EXPECT_EQ(getControlSide(0, first), 2);
  EXPECT_EQ(getControlAxis(0, 16), 3);
}

// The stored field is what getControlValue must give for the named control after the event.
struct InputCase {
  uint16_t type;
  uint16_t code;
  int32_t value;
  const char* control;
  int32_t stored;
};

TEST_F(Gamepads, InputValuesAreStoredAsTheTableSays) {
  startExtension();
  connect({9});
  // Type 1 stores 1 for value 0 and 0 for values 1 and 2. Triggers spread 0..255 evenly over
  // -32767..32767: 128 * 65534 / 255 - 32767 is 128.498, stored as 128, and 127 gives -128. The
  // DPad's -1, 0 and 1 become -32767, 0 and 32767, while stick values are kept as they come.
  const InputCase cases[] = {
      {1, 304, 0, "ButtonA", 1},          {1, 304, 1, "ButtonA", 0},
      {1, 305, 2, "ButtonB", 0},          {3, 2, 255, "LeftTrigger", 32767},
      {3, 5, 0, "RightTrigger", -32767},  {3, 2, 128, "LeftTrigger", 128},
      {3, 5, 127, "RightTrigger", -128},  {3, 16, -1, "DPadX", -32767},
      {3, 17, 1, "DPadY", 32767},         {3, 17, 0, "DPadY", 0},
      {3, 0, -1234, "LeftStickX", -1234},
  };
  for (const InputCase& c : cases) {
    gamepadInputCallback(c.type, c.code, c.value, 9);
    EXPECT_EQ(getControlValue(0, findControlByName(0, c.control)), c.stored) << c.control << " " << c.value;
  }
}

TEST_F(Gamepads, InputAndConnectionsRaiseEvents) {
  void* slots[17] = {};
  ASSERT_EQ(getExtension("k7rController", slots, sizeof slots), 0);
  using Register = int(int32_t, void*, void*);
  // Tag 20 makes the recorder keep 20 bytes, five words, of an input event; the connection event
  // carries none. Ids 0 and 1 are accepted, 2 is refused.
  ASSERT_EQ(reinterpret_cast<Register*>(slots[0])(0, ext_test::recorder(), ext_test::tag(0, 20)), 0);
  ASSERT_EQ(reinterpret_cast<Register*>(slots[0])(1, ext_test::recorder(), ext_test::tag(1, 0)), 0);
  EXPECT_EQ(reinterpret_cast<Register*>(slots[0])(2, ext_test::recorder(), nullptr), 1);
  connect({7});
  gamepadInputCallback(1, 304, 0, 7);
  gamepadInputCallback(3, 2, 255, 7);  // the dance pad has no triggers
  gamepadInputCallback(1, 304, 0, 8);  // no such pad
  gamepadInputCallback(2, 304, 0, 7);  // relative input: ignored
  // Words 3 and 4 are the input code and the converted value. The trigger still raises an event on
  // a pad that lacks the control, with -1 in words 1 and 2.
  EXPECT_EQ(takeEvents(),
            (std::vector<ext_test::Event>{{1, {}}, {0, {0, 0, 304, 304, 1}}, {0, {0, -1, -1, 2, 32767}}}));
}

TEST_F(Gamepads, BadIndicesAreError1AndRumbleWithoutFfRumbleIsError3) {
  startExtension();
  connect({5, 7});
  const uint32_t hash = hashNameNoCase("k7rController");
  struct BadCall {
    const char* what;
    int32_t result;
    int32_t expected;
  };
  // The calls run while the array is built, before any result is compared. Pad 0 has 18 controls
  // and pad 1 has 7, so 18 and 7 are the first indices past the end.
  const BadCall calls[] = {
      {"count -1", getControlCount(-1), -1},        {"count 2", getControlCount(2), -1},
      {"find 2", findControl(2, 0, 0, 0, -1), -1},  {"name 2", findControlByName(2, "ButtonA"), -1},
      {"analog 0,18", getControlAnalog(0, 18), -1}, {"side 1,7", getControlSide(1, 7), -1},
      {"axis 0,-1", getControlAxis(0, -1), -1},     {"value 0,99", getControlValue(0, 99), 0},
      {"vibrate 2", canPadVibrate(2), 0},           {"start 5", startPadVibration(5, 1, 2, 3), 1},
      {"stop -1", stopPadVibration(-1, 0), 1},
  };
  for (const BadCall& call : calls) {
    EXPECT_EQ(call.result, call.expected) << call.what;
  }
  EXPECT_EQ(getControlName(0, 19), nullptr);
  EXPECT_EQ(extTakeError(hash), 1);
  EXPECT_EQ(isPadValid(1), 1);
  EXPECT_EQ(isPadValid(2), 0);
  EXPECT_EQ(canPadVibrate(0), 0);  // the fixture's event devices are no input devices
  EXPECT_EQ(startPadVibration(0, 1, 2, 3), 1);
  EXPECT_EQ(extTakeError(hash), 3);
  EXPECT_EQ(stopPadVibration(1, 0), 1);
  EXPECT_EQ(extTakeError(hash), 3);
}

TEST_F(Gamepads, MoreThanThirtyTwoPadsAndANegativeCountAreHeldInTheTable) {
  startExtension();
  std::vector<int32_t> many;
  for (int32_t n = 0; n < 40; ++n) many.push_back(100 + n);
  // Only 32 of the 40 pads fit, and the rest are dropped. The negative count afterwards comes with
  // a null pointer, so it has to empty the table without reading a record.
  connect(many);
  EXPECT_EQ(getPadCount(), 32);
  gamepadConnectionCallback(nullptr, -3);
  EXPECT_EQ(getPadCount(), 0);
}

}  // namespace
