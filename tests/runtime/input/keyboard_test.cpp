// The keyboard subsystem: the remote's reports through the platform's key
// callback, the states a game polls, its key and character events, the
// abstract keys, names and properties.
#include "runtime/input/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input_test_support.h"
#include "runtime/kernel/device_services.h"
#include "zelb.h"

using input_test::Event;

namespace {

// Settings are read through set() calls that a test makes before startKeyboard(); a test that
// skips startKeyboard() sees the answers of a keyboard that does not run.
class Keyboard : public input_test::InputRuntime {
 protected:
  void startKeyboard() {
    start(kSubsystemKeyboard);
    // Callback 0 receives key events and callback 1 characters. The tag's first number comes back
    // as the Event's first field, and its second matches the size of the payload in bytes: 8 for
    // the code and pressed pair, 2 for one character.
    ASSERT_EQ(addKeyboardCallback(0, input_test::recorder(), input_test::tag(0, 8)), 0);
    ASSERT_EQ(addKeyboardCallback(1, input_test::recorder(), input_test::tag(1, 2)), 0);
  }
  // The callback must answer 1 even for a report that gives no event, such as a volume key the
  // runtime handles itself.
  static void report(uint32_t platformKey, int32_t condition) {
    EXPECT_EQ(platformKeyCallback(platformKey, condition, nullptr), 1);
  }
  static Event key(int32_t code, int32_t pressed) { return {0, {code, pressed}}; }
  static Event character(int32_t c) { return {1, {c}}; }
};

// Events and the character queue are checked separately, because a repeat adds a character but no
// key event. Platform code 30 is runtime key 23 and the character 'a'.
TEST_F(Keyboard, AHeldKeyGivesOneDownAndOneUpEventAndACharacterPerReport) {
  set("KeyCharDisable", "0");
  startKeyboard();
  report(30, ZELB_KEY_COND_PRESSED);  // the letter a
  report(30, ZELB_KEY_COND_REPEATED);
  report(30, ZELB_KEY_COND_REPEATED);
  report(30, ZELB_KEY_COND_RELEASED);
  // The order is part of the check: on the first press the character comes before the down event.
  // The two repeats find the key already down and send only characters, and the release sends only
  // the up event.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{character('a'), key(23, 1), character('a'), character('a'), key(23, 0)}));
  EXPECT_EQ(takeKeyChar(), 'a');
  EXPECT_EQ(takeKeyChar(), 'a');
  EXPECT_EQ(takeKeyChar(), 'a');
  // Taking the events left the queue alone, so three characters were still there to read; the
  // fourth read finds it empty and gets the marker value instead of a character.
  EXPECT_EQ(takeKeyChar(), kNoKeyChar);
}

// No setting is made here, so this is the default: property 4 reads 0 and a press sends its key
// event alone.
TEST_F(Keyboard, WithoutCharacterInputNoCharacterIsSentOrKept) {
  startKeyboard();
  report(30, ZELB_KEY_COND_PRESSED);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{key(23, 1)}));
  EXPECT_EQ(takeKeyChar(), kNoKeyChar);
  EXPECT_EQ(getKeyboardProperty(4), 0);
  EXPECT_EQ(setKeyboardProperty(4, 1), 1);  // taken, though the platform refuses it
  EXPECT_EQ(getKeyboardProperty(4), 1);
  // Setting the value that property 4 already has succeeds, although the change to that same value
  // answered 1 just before.
  EXPECT_EQ(setKeyboardProperty(4, 1), 0);
  // A value other than 0 and 1 is refused, and the refusal is recorded as error 1.
  EXPECT_EQ(setKeyboardProperty(4, 2), 1);
  EXPECT_EQ(takeKeyboardError(), 1);
}

// Reports collect between updates, and updateKeyboardState() publishes them to the polled states.
// A game that polls once per frame therefore still notices a press shorter than a frame.
TEST_F(Keyboard, APressAndReleaseBetweenUpdatesLatchWentDownAndWentUpWithoutDown) {
  startKeyboard();
  report(ZELB_KEY_OK, ZELB_KEY_COND_PRESSED);
  EXPECT_EQ(getKeyState(78), 0);  // nothing until the update
  report(ZELB_KEY_OK, ZELB_KEY_COND_RELEASED);
  ASSERT_EQ(updateKeyboardState(), 0);
  // Both edges are latched, but the down bit is missing because the key was up again when the
  // update ran.
  EXPECT_EQ(getKeyState(78), kKeyStateWentDown | kKeyStateWentUp);
  // The key counts as pressed by its edge alone, although it is no longer held.
  EXPECT_EQ(getFirstPressedKey(), 78);
  // An update with no reports since the last one drops the edges, so an edge is visible for one
  // update only.
  ASSERT_EQ(updateKeyboardState(), 0);
  EXPECT_EQ(getKeyState(78), 0);
  report(ZELB_KEY_OK, ZELB_KEY_COND_PRESSED);
  ASSERT_EQ(updateKeyboardState(), 0);
  // For a key still held, the first update shows down together with the edge, and the next keeps
  // down alone.
  EXPECT_EQ(getKeyState(78), kKeyStateDown | kKeyStateWentDown);
  ASSERT_EQ(updateKeyboardState(), 0);
  EXPECT_EQ(getKeyState(78), kKeyStateDown);
  // Clearing takes effect at once, without an update, and also forgets a key for which no release
  // was reported.
  clearKeyboardState();
  EXPECT_EQ(getKeyState(78), 0);
}

// Nine digits and eight letters make 17 characters for a queue of 16, so the '1' that came first
// is lost and reading starts at '2'.
TEST_F(Keyboard, TheSeventeenthCharacterPushesOutTheOldest) {
  set("KeyCharDisable", "0");
  startKeyboard();
  for (uint32_t digit = 2; digit <= 10; ++digit) report(digit, ZELB_KEY_COND_PRESSED);                     // 1..9
  // Platform codes follow the rows of a keyboard, not the alphabet, so the letters a to h have to
  // be listed one by one.
  for (uint32_t letter : {30u, 48u, 46u, 32u, 18u, 33u, 34u, 35u}) report(letter, ZELB_KEY_COND_PRESSED);  // a..h
  const std::string expected = "23456789abcdefgh";
  for (char c : expected) EXPECT_EQ(takeKeyChar(), static_cast<uint16_t>(c));
  EXPECT_EQ(takeKeyChar(), kNoKeyChar);
}

// KeyAbsOk gives abstract key 208 its first key, and KeyAbsOk2, KeyAbsOk3 and so on add more until
// a number is missing. Here 208 stands for keys 78, 18 and 8, which are Ok, the digit 5 and Space.
TEST_F(Keyboard, NumberedSettingsMapAnAbstractKeyToSeveralKeysWhoseStatesAreOred) {
  set("KeyAbsOk", "Ok");
  set("KeyAbsOk2", "5");
  set("KeyAbsOk3", "Space");
  set("KeyAbsOk5", "Tab");  // after the missing KeyAbsOk4: not read
  startKeyboard();
  EXPECT_EQ(firstMappedKey(208), 78);
  report(6, ZELB_KEY_COND_PRESSED);  // the digit 5
  report(57, ZELB_KEY_COND_PRESSED);
  report(57, ZELB_KEY_COND_RELEASED);
  report(15, ZELB_KEY_COND_PRESSED);  // Tab, not mapped
  ASSERT_EQ(updateKeyboardState(), 0);
  EXPECT_EQ(getKeyState(18), kKeyStateDown | kKeyStateWentDown);
  EXPECT_EQ(getKeyState(8), kKeyStateWentDown | kKeyStateWentUp);
  // The abstract state is the OR of its keys' states: down and went down from key 18, went down
  // and went up from key 8. It can thus show down and went up together, which for a single key
  // would need a release and a new press.
  EXPECT_EQ(getKeyState(208), kKeyStateDown | kKeyStateWentDown | kKeyStateWentUp);
  // Each event of a mapped key is followed at once by the same event for 208. These are not
  // merged: 208 goes down twice, and goes up with Space while the digit 5 is still held. Tab sends
  // only its own code 2.
  EXPECT_EQ(takeEvents(),
            (std::vector<Event>{key(18, 1), key(208, 1), key(8, 1), key(208, 1), key(8, 0), key(208, 0), key(2, 1)}));
}

// Seven continuations, F2 to F8, compete for the 16 - 11 = 5 places left, so F7 and F8 find the
// map full. A new default mapping would shift this limit and the expected events.
TEST_F(Keyboard, TheMapHoldsSixteenEntriesAndDropsTheRest) {
  // The last abstract key's continuations come after every default.
  for (int n = 2; n <= 8; ++n) set(("KeyAbsBSK" + std::to_string(n)).c_str(), "F" + std::to_string(n));
  startKeyboard();
  // The defaults take 11 entries; of the continuations F2..F6 fit.
  report(63, ZELB_KEY_COND_PRESSED);  // F5
  report(64, ZELB_KEY_COND_PRESSED);  // F6
  report(65, ZELB_KEY_COND_PRESSED);  // F7: dropped from the map
  // F5 and F6 are keys 53 and 54 and bring abstract key 210 with them. F7 still works as key 55;
  // it only lacks the abstract event.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{key(53, 1), key(210, 1), key(54, 1), key(210, 1), key(55, 1)}));
}

TEST_F(Keyboard, TheRedKeyIsCode73AndWithDefaultSettingsAbstractKey210) {
  startKeyboard();
  report(ZELB_KEY_RED, ZELB_KEY_COND_PRESSED);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{key(73, 1), key(210, 1)}));
  // The blue key is the abstract ASK: device properties 17 and 18 follow.
  EXPECT_EQ(getDeviceProperty(17), 0);
  EXPECT_EQ(getDeviceProperty(18), 1);
}

// Naming the left soft key instead of the default reverses the two properties, from 0 and 1 to 1
// and 0.
TEST_F(Keyboard, TheLeftSoftKeyAsAskTurnsDeviceProperties17And18) {
  set("KeyAbsASK", "LSK");
  startKeyboard();
  EXPECT_EQ(getDeviceProperty(17), 1);
  EXPECT_EQ(getDeviceProperty(18), 0);
}

// One row of the code table; key 0 means that the platform code has no runtime key.
struct PlatformKeyCase {
  uint32_t platformKey;
  int32_t key;
};

// Different platform codes may share one runtime key: 43 and 86 both give 107, 104 and 402 give
// 120, 109 and 403 give 121. The rows with key 0 cover gaps inside the table and values far past
// it, up to the largest 32-bit number, which must not index anything.
TEST(KeyboardCodes, PlatformCodesMapByTheTable) {
  const PlatformKeyCase cases[] = {
      {1, 1},     {174, 1},        {15, 2},    {14, 3},    {42, 5},    {29, 6},    {57, 8},    {105, 9},   {103, 10},
      {106, 11},  {108, 12},       {11, 13},   {2, 14},    {10, 22},   {30, 23},   {48, 24},   {44, 48},   {16, 39},
      {59, 49},   {67, 57},        {68, 58},   {82, 59},   {79, 60},   {81, 62},   {75, 63},   {77, 65},   {71, 66},
      {73, 68},   {78, 69},        {74, 70},   {96, 71},   {401, 72},  {398, 73},  {399, 74},  {400, 75},  {55, 77},
      {28, 78},   {107, 87},       {773, 88},  {87, 97},   {88, 98},   {56, 99},   {97, 100},  {100, 101}, {54, 102},
      {41, 103},  {51, 104},       {52, 105},  {53, 106},  {43, 107},  {86, 107},  {39, 108},  {40, 109},  {26, 110},
      {27, 111},  {13, 112},       {12, 113},  {58, 114},  {83, 115},  {98, 116},  {69, 117},  {110, 118}, {102, 119},
      {104, 120}, {402, 120},      {109, 121}, {403, 121}, {111, 123}, {412, 126}, {821, 129}, {987, 130}, {70, 0},
      {84, 0},    {85, 0},         {89, 0},    {95, 0},    {99, 0},    {101, 0},   {0, 0},     {112, 0},   {272, 0},
      {4000, 0},  {0xFFFFFFFF, 0},
  };
  for (const PlatformKeyCase& c : cases) EXPECT_EQ(runtimeKeyFromPlatform(c.platformKey), c.key) << c.platformKey;
}

// Used in both directions: from a settings name to its code, and from a code to the name shown for
// it. The two vocabularies differ: key 66 is NumPad7 in settings but NP7 when shown.
struct NameCase {
  const char* name;
  int32_t key;
};

// Words are case sensitive, so "ok" and "button1" give 0, while a single letter works in either
// case: "a" is 23 and "Z" is 23 + 25 = 48. Numbered names may have a leading zero but must stay in
// range. F1 to F10 are 49 to 58, whereas F11 and F12 continue at 97.
TEST(KeyboardCodes, SettingsNamesGiveKeyCodes) {
  const NameCase cases[] = {
      {"Esc", 1},     {"Space", 8},    {"Ok", 78},       {"Back", 126},   {"F", 28},       {"F1", 49},
      {"F9", 57},     {"F01", 49},     {"F10", 58},      {"F11", 97},     {"F12", 98},     {"F13", 0},
      {"F0", 0},      {"NumPad0", 59}, {"NumPad09", 68}, {"NumPad10", 0}, {"Button1", 89}, {"Button08", 96},
      {"Button9", 0}, {"button1", 0},  {"0", 13},        {"9", 22},       {"a", 23},       {"Z", 48},
      {"Alt", 99},    {"Period", 105}, {"Comma", 104},   {"Minus", 113},  {"ok", 0},       {"", 0},
      {"At", 125},    {"Home", 119},   {"HomePage", 88}, {"CLR", 79},
  };
  for (const NameCase& c : cases) EXPECT_EQ(keyCodeFromName(c.name), c.key) << c.name;
  EXPECT_EQ(keyCodeFromName(nullptr), 0);
}

// The buffer is filled with 'x' before each of the first three calls, so that untouched bytes show
// exactly how far getKeyName() wrote.
TEST_F(Keyboard, KeyNamesAreTheTablesAndTheRemotesColourKeysArePadded) {
  startKeyboard();
  char name[16];
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(getKeyName(name, 72, 1), 0);
  // The seven letters are followed by nine zeros, filling all 16 bytes; a caller's buffer must
  // have room for them. The explicit length is needed because the text contains zeros.
  EXPECT_EQ(std::string(name, 16), std::string("IR Blue\0\0\0\0\0\0\0\0\0", 16));
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(getKeyName(name, 49, 1), 0);
  // An ordinary name gets a single terminator, and the byte after it keeps its 'x'.
  EXPECT_EQ(std::string(name, 4), std::string("F1\0x", 4));
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(getKeyName(name, 73, 0), 0);
  // With 0 as the last argument neither terminator nor padding is written: the 'x' directly
  // follows the six letters.
  EXPECT_EQ(std::string(name, 7), "IR Redx");
  // Codes without a name, such as 129 and -1, give "###". The abstract keys 204 and 210 give the
  // name of the key mapped to them.
  const NameCase names[] = {{"Bspc", 3}, {"0", 13},         {"Q", 39},           {"NP7", 66},    {"BT8", 96},
                            {"F12", 98}, {"VolDwn", 81},    {"Back Slash", 107}, {"###", 129},   {"###", -1},
                            {"@", 125},  {"IR Yellow", 75}, {"Up", 204},         {"IR Red", 210}};
  for (const NameCase& c : names) {
    char text[17] = {};
    ASSERT_EQ(getKeyName(text, c.key, 1), 0) << c.key;
    EXPECT_STREQ(text, c.name) << c.key;
  }
}

// A setting whose value names no key leaves abstract key 201 unmapped, so there is no key to
// borrow a name from: the call returns 1 and the text stays empty.
TEST_F(Keyboard, AnAbstractKeyWithoutAMappedKeyHasNoName) {
  set("KeyAbsGameB", "NoSuchKey");
  startKeyboard();
  char name[16] = {};
  EXPECT_EQ(getKeyName(name, 201, 1), 1);
  EXPECT_EQ(name[0], '\0');
}

TEST_F(Keyboard, WithoutKwtvHandleVolTheVolumeKeysSetTheSoundVolumeAndSendNoKey) {
  startKeyboard();
  int8_t percent = 100;
  uint8_t result = 0;
  // The volume starts at 100, where a step up has no room left, so both recorded changes carry the
  // same value, 256.
  ASSERT_EQ(ZELB_SYSTEM_SetVolume(0, 2, 0, percent, &result), 0);
  report(ZELB_KEY_VOLUME_UP, ZELB_KEY_COND_PRESSED);
  report(ZELB_KEY_VOLUME_UP, ZELB_KEY_COND_RELEASED);
  EXPECT_EQ(input_test::volumeChanges, (std::vector<std::string>{"0 256", "0 256"}));
  EXPECT_TRUE(takeEvents().empty());
  ASSERT_EQ(updateKeyboardState(), 0);
  // The volume key is consumed before it reaches the key states, so polling does not see it
  // either.
  EXPECT_EQ(getKeyState(80), 0);
}

TEST_F(Keyboard, WithKwtvHandleVolTheVolumeKeysAreKeys) {
  set("KWTVHandleVol", "1");
  startKeyboard();
  report(ZELB_KEY_VOLUME_DOWN, ZELB_KEY_COND_PRESSED);
  report(ZELB_KEY_VOLUME_DOWN, ZELB_KEY_COND_RELEASED);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{key(81, 1), key(81, 0)}));
}

// 79 is the key that settings call CLR; the remote's mute key has no code of its own here.
TEST_F(Keyboard, MuteIsTheClearKey) {
  startKeyboard();
  report(ZELB_KEY_MUTE, ZELB_KEY_COND_PRESSED);
  EXPECT_EQ(takeEvents(), (std::vector<Event>{key(79, 1)}));
}

// handleKeyEvent() is called directly to pass codes the platform table would not produce. Valid
// codes run from 1 to 210, so 0, 211 and -7 lie just outside or below.
TEST_F(Keyboard, KeysOutsideTheTableAndStatesPastItAreRefused) {
  startKeyboard();
  handleKeyEvent(0, 1);
  handleKeyEvent(211, 1);
  handleKeyEvent(-7, 1);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(getKeyState(211), 0);
  EXPECT_EQ(takeKeyboardError(), 1);
  EXPECT_EQ(getKeyState(-1), 0);
  EXPECT_EQ(takeKeyboardError(), 1);
  // Known properties answer 0 or 1 here, so -1 tells an unknown property apart from one that is
  // off.
  EXPECT_EQ(getKeyboardProperty(9), -1);
  EXPECT_EQ(takeKeyboardError(), 1);
  EXPECT_EQ(getKeyboardProperty(0), 1);
  EXPECT_EQ(getKeyboardProperty(1), 0);
}

// Without settings, property 0 reads 1 and property 1 reads 0; both are reversed here. Property 2
// has no setting in this test and still answers 1.
TEST_F(Keyboard, CapabilitySettingsOverrideThePlatform) {
  set("KeyHasAlphaKeys", "1");
  set("KeyHasKeypad", "0");
  startKeyboard();
  EXPECT_EQ(getKeyboardProperty(1), 1);
  EXPECT_EQ(getKeyboardProperty(0), 0);
  EXPECT_EQ(getKeyboardProperty(2), 1);
}

// startKeyboard() is left out on purpose. The queries answer 0, as they would for a key that is
// up, so only error 5 tells a caller that the subsystem is not running.
TEST_F(Keyboard, WhileTheKeyboardDoesNotRunReportsAreDroppedAndQueriesRecordError5) {
  handleKeyEvent(78, 1);
  EXPECT_EQ(getKeyState(78), 0);
  EXPECT_EQ(takeKeyboardError(), 5);
  EXPECT_EQ(updateKeyboardState(), 1);
  EXPECT_EQ(getFirstPressedKey(), 0);
  EXPECT_EQ(takeKeyboardError(), 5);
}

}  // namespace
