/*
 * Calls the ZELB_SYSTEM functions and the raw log print as an application would, and checks return
 * codes, output buffers and, for cursors, the platform state behind them. Tests steer the code
 * through KWTV_ environment variables, set ahead of the call that has to see them. Display id,
 * resolution and cursor tests start the system first, while language, volume and mute are used
 * without a start. Tests that read zelb::platform() fields directly hold its mutex.
 */
#include <sys/stat.h>
#include <cstring>
#include <vector>

#include "Backend.h"
#include "TestSupport.h"

namespace {

const ZELB_CALLBACKS_T kNoCallbacks{nullptr, nullptr, nullptr, nullptr};

class SystemApi : public zelb_test::PlatformTest {};

// ---- language ------------------------------------------------------------

struct LanguageCase {
  const char* name;
  const char* env;  // null: unset
  const char* expected;
};

class SystemLanguage : public zelb_test::PlatformTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(SystemLanguage, WritesAtMostFourBytes) {
  // The null case does not clear the variable, so it relies on it being unset when the test
  // begins.
  if (GetParam().env) setenv("KWTV_LANGUAGE", GetParam().env, 1);
  char buffer[16];
  // Three letters and the closing zero take bytes 0 to 3. The rest of the array is filled with a
  // byte that is no letter, so a write beyond the fourth byte lands inside the array and shows up
  // below.
  std::memset(buffer, 0x7e, sizeof buffer);
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetLanguage(buffer));
  EXPECT_STREQ(GetParam().expected, buffer);
  for (size_t i = 4; i < sizeof buffer; ++i) EXPECT_EQ(0x7e, buffer[i]) << "byte " << i << " was written";
}

// Letters are taken up to the first other character and at most three of them: de_DE gives de,
// english gives eng. When no letter is left, as with 1ab, the answer is the default eng.
INSTANTIATE_TEST_SUITE_P(Languages, SystemLanguage,
                         ::testing::Values(LanguageCase{"Unset", nullptr, "eng"}, LanguageCase{"Rus", "rus", "rus"},
                                           LanguageCase{"CutToThreeLetters", "english", "eng"},
                                           LanguageCase{"TwoLetters", "ru", "ru"}, LanguageCase{"Empty", "", "eng"},
                                           LanguageCase{"NoLetters", "1ab", "eng"},
                                           LanguageCase{"LocaleForm", "de_DE", "de"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemApi, LanguageRejectsNullBuffer) { EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_GetLanguage(nullptr)); }

// ---- save directory ------------------------------------------------------

TEST_F(SystemApi, SaveDirectoryComesFromTheEnvironmentAndIsCreated) {
  // Two nested levels, so creating the folder means creating its parent too.
  std::string dir = scratch + "/saves/deep";
  // The slash at the end must not come back in the answer.
  setenv("KWTV_SAVE_DIR", (dir + "/").c_str(), 1);
  std::vector<char> path(ZELB_SAVE_DIRECTORY_MAX, 'x');
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetSaveDirectory(path.data()));
  EXPECT_EQ(dir, std::string(path.data()));
  // Zeroed, so that st_mode does not hold garbage for S_ISDIR if stat fails.
  struct stat st {};
  EXPECT_EQ(0, stat(dir.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SystemApi, SaveDirectoryDefaultsToAProgramFolderUnderTheDataHome) {
  setenv("XDG_DATA_HOME", scratch.c_str(), 1);
  // Only the last part of the program path names the folder: /opt/tv/bin/kolvirt gives kolvirt.
  char* argv[] = {const_cast<char*>("/opt/tv/bin/kolvirt"), nullptr};
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(1, argv, &kNoCallbacks));
  std::vector<char> path(ZELB_SAVE_DIRECTORY_MAX);
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetSaveDirectory(path.data()));
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(scratch + "/kwtv/kolvirt", std::string(path.data()));
}

TEST_F(SystemApi, SaveDirectoryTooLongForTheBufferIsRefusedUnwritten) {
  // The folder name alone is as long as the buffer, so no room is left for the scratch path and
  // the closing zero.
  std::string dir = scratch + "/" + std::string(ZELB_SAVE_DIRECTORY_MAX, 'd');
  setenv("KWTV_SAVE_DIR", dir.c_str(), 1);
  std::vector<char> path(ZELB_SAVE_DIRECTORY_MAX, 'x');
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_SYSTEM_GetSaveDirectory(path.data()));
  // The first byte is untouched, so not even a shortened path was written.
  EXPECT_EQ('x', path[0]);
}

TEST_F(SystemApi, SaveDirectoryIsSafeFromManyThreads) {
  setenv("KWTV_SAVE_DIR", (scratch + "/a/b/c").c_str(), 1);
  std::vector<std::thread> threads;
  // Threads count failures here instead of using assertions; it is atomic because they may add at
  // the same time.
  std::atomic<int> failures{0};
  // Eight threads with 20 calls each make 160 calls, and the first ones compete to create the same
  // nested folders.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      std::vector<char> path(ZELB_SAVE_DIRECTORY_MAX);
      for (int n = 0; n < 20; ++n)
        if (ZELB_SYSTEM_GetSaveDirectory(path.data()) != ZELB_OK || scratch + "/a/b/c" != path.data()) ++failures;
    });
  // All threads must end before the count is read and before the locals they hold by reference go
  // away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}

// ---- system information ----------------------------------------------------

TEST_F(SystemApi, SystemInfoHasAStableDeviceIdAtBytes192To223) {
  unsigned char first[248], second[248];
  std::memset(first, 0, sizeof first);
  // The two buffers start out different, so bytes that match afterwards were written by the call;
  // untouched ones would compare 0 with 255.
  std::memset(second, 0xff, sizeof second);
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetSystemInfo(reinterpret_cast<ZELB_SYSTEM_INFO_T*>(first)));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetSystemInfo(reinterpret_cast<ZELB_SYSTEM_INFO_T*>(second)));
  EXPECT_EQ(0, std::memcmp(first + 192, second + 192, 32));
  int nonZero = 0;
  // Each comparison adds 0 or 1, so a total of 32 means that no byte of the id is zero.
  for (int i = 192; i < 224; ++i) nonZero += first[i] != 0;
  EXPECT_EQ(32, nonZero);
}

TEST_F(SystemApi, SystemInfoDeviceIdCanBeSetForTests) {
  setenv("KWTV_DEVICE_ID", "0123456789abcdef0123456789abcdefEXTRA", 1);
  ZELB_SYSTEM_INFO_T info;
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetSystemInfo(&info));
  // The length is passed explicitly because all 32 bytes may be in use with no closing zero; EXTRA
  // is cut off.
  EXPECT_EQ("0123456789abcdef0123456789abcdef", std::string(info.deviceId, 32));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_GetSystemInfo(nullptr));
}

// ---- display -------------------------------------------------------------

TEST_F(SystemApi, HeadlessDisplayIdIsFixedAndNonZero) {
  int id = 0;
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_SYSTEM_GetDisplayId(&id));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetDisplayId(&id));
  EXPECT_EQ(zelb::kHeadlessDisplayId, id);
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_GetDisplayId(nullptr));
}

TEST_F(SystemApi, FallsBackToHeadlessWithoutAnXServer) {
  // With neither this variable nor DISPLAY set, headless mode can come only from the fallback.
  unsetenv("KWTV_HEADLESS");
  const char* display = std::getenv("DISPLAY");
  // Copied, because the pointer from getenv may become invalid once the variable is unset.
  std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  int rc = ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks);
  // Restored ahead of the assertion, which would leave the test and keep DISPLAY unset for later
  // ones.
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_EQ(ZELB_OK, rc);
  int id = 0;
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetDisplayId(&id));
  EXPECT_EQ(zelb::kHeadlessDisplayId, id);
}

TEST_F(SystemApi, ResolutionIsCheckedAndRecorded) {
  // The same kind of size that is accepted later fails here, because the system has not been
  // started.
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_SYSTEM_SetResolution(1280, 720));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetResolution(0, 720));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetResolution(1280, 5000));
  EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_SetResolution(1920, 1080));
  ZELB_SYSTEM_INFO_T info;
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetSystemInfo(&info));
  // The system information reports the last accepted size, not the refused ones.
  EXPECT_EQ(1920, info.screenWidth);
  EXPECT_EQ(1080, info.screenHeight);
}

// ---- volume and mute -------------------------------------------------------

TEST_F(SystemApi, VolumeKeepsWhatWasSetPerTarget) {
  int8_t percent = -1;
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetVolume(2, &percent));
  EXPECT_EQ(zelb::kDefaultVolume, percent);
  // Starts at 7 so that the 0 checked below must have been written by the call.
  uint8_t result = 7;
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_SetVolume(0, 2, 0, 80, &result));
  EXPECT_EQ(0, result);
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetVolume(2, &percent));
  EXPECT_EQ(80, percent);
  // Target 1 still has the default, so the 80 stayed with target 2.
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetVolume(1, &percent));
  EXPECT_EQ(zelb::kDefaultVolume, percent);
}

struct VolumeCase {
  int32_t target;
  int8_t percent;
};
class SystemVolumeRejects : public zelb_test::PlatformTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(SystemVolumeRejects, OutOfRangeAndReportsItInTheResultByte) {
  uint8_t result = 0;
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetVolume(0, GetParam().target, 0, GetParam().percent, &result));
  EXPECT_NE(0, result);
  int8_t percent = 0;
  // Target 2 is read even when the case names another target: a refused call must leave it as it
  // was.
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetVolume(2, &percent));
  EXPECT_EQ(zelb::kDefaultVolume, percent);
}

// The first two cases have a good target and a percentage just outside 0 to 100; the other two
// have a good percentage and a bad target.
INSTANTIATE_TEST_SUITE_P(Values, SystemVolumeRejects,
                         ::testing::Values(VolumeCase{2, 101}, VolumeCase{2, -1}, VolumeCase{8, 50},
                                           VolumeCase{-1, 50}));

TEST_F(SystemApi, MuteKeepsItsState) {
  // 9 is neither mute state, so the 0 below has to come from the call.
  uint8_t muted = 9;
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetMute(&muted));
  EXPECT_EQ(0, muted);
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_SetMute(0, 1));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_GetMute(&muted));
  EXPECT_EQ(1, muted);
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetMute(0, 2));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_GetMute(nullptr));
}

// ---- cursor --------------------------------------------------------------

ZELB_CURSOR_T cursorRecord(const char* path, int32_t id) {
  ZELB_CURSOR_T c{};
  // The record starts zeroed and the last byte is never copied to, so even a path that is cut
  // short ends in a zero.
  std::strncpy(c.path, path, sizeof c.path - 1);
  c.id = id;
  c.hotSpotX = 19;
  c.hotSpotY = 19;
  return c;
}

TEST_F(SystemApi, CursorShapeAcceptsBuiltInShapesAndRegisteredCustomIds) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_SetCursorShape(0, 1, 0));
  // Shape 9 is refused as long as no custom cursor is registered; the same call succeeds after
  // SetCustomCursor.
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetCursorShape(9, 0, 0));
  ZELB_CURSOR_T cursors[2] = {cursorRecord("/data/cursor_a.cur", 9), cursorRecord("/data/cursor_b.cur", 10)};
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_SetCustomCursor(cursors, 2));
  EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_SetCursorShape(9, 0, 0));
  EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_SetCursorShape(10, 0, 0));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetCursorShape(11, 0, 0));
  std::lock_guard lock(zelb::platform().mutex);
  // The refused 11 changed nothing, so the last accepted shape is still set.
  EXPECT_EQ(10, zelb::platform().cursorShape);
  ASSERT_EQ(2u, zelb::platform().customCursors.size());
  EXPECT_EQ(19, zelb::platform().customCursors[1].hotSpotY);
}

TEST_F(SystemApi, ShapeNineShowsTheCustomCursorWhateverItsId) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  // The id is 1, so accepting shape 9 cannot come from a matching id. Shape 10 has no record with
  // that id and stays refused.
  ZELB_CURSOR_T blank = cursorRecord("/data/blank.png", 1);
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_SetCustomCursor(&blank, 1));
  EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_SetCursorShape(9, 0, 0));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetCursorShape(10, 0, 0));
  std::lock_guard lock(zelb::platform().mutex);
  EXPECT_EQ(9, zelb::platform().cursorShape);
}

TEST_F(SystemApi, CustomCursorRejectsBadRecordsAndCounts) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  ZELB_CURSOR_T unterminated = cursorRecord("", 9);
  // Fills the whole field, leaving no zero to end the path.
  std::memset(unterminated.path, 'p', sizeof unterminated.path);
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetCustomCursor(&unterminated, 1));
  ZELB_CURSOR_T good = cursorRecord("./data/cursor_a_invisible.png", 9);
  // The record is good, as the last call shows, so only the count can be at fault: 0 here, then
  // one above the maximum.
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetCustomCursor(&good, 0));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetCustomCursor(&good, ZELB_CURSOR_CUSTOM_MAX + 1));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_SYSTEM_SetCustomCursor(nullptr, 1));
  EXPECT_EQ(ZELB_OK, ZELB_SYSTEM_SetCustomCursor(&good, 1));
}

// ---- log -----------------------------------------------------------------

TEST_F(SystemApi, RawPrintNeverTreatsItsTextAsAFormat) {
  std::string journal = scratch + "/journal.txt";
  setenv("KWTV_JOURNAL", journal.c_str(), 1);
  // Comes after setenv, so that the journal path is in place before the first print.
  zelb::platform().reloadHooks();
  ZELB_LOG_RAWPrint("[kw_qv]");
  // Read as a format, %s would fetch an argument that was not passed and %n would write through
  // one.
  ZELB_LOG_RAWPrint("50%s done %n\n");
  ZELB_LOG_RAWPrint(nullptr);
  std::string text = zelb_test::readFile(journal);
  // The journal shows the text as a quoted literal, so the line break appears as a backslash and
  // an n.
  EXPECT_NE(std::string::npos, text.find("ZELB_LOG_RAWPrint(\"50%s done %n\\n\")")) << text;
}

}  // namespace
