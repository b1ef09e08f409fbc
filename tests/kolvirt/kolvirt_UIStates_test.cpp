// The frame's saved screen and its state machine without a window: which
// state a saved file brings back (through a factory that only records what
// it makes), the file's checks, the end of a state that is replaced while
// it runs, and saves that a kill interrupts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ConfigFile.h"
#include "FileContents.h"
#include "RecordedEvents.h"
#include "SaveData.h"
#include "ScratchFolder.h"
#include "kolvirt_GameModes.h"
#include "kolvirt_MainFrame.h"
#include "ozm_StateFile.h"
#include "scores.pb.h"
#include "settings.pb.h"

namespace {

namespace fs = std::filesystem;

using kolvirt_test::record;

// A stand-alone UI state that reports its own life through record(), so a test can compare the
// exact order of creation, loading, updating and destruction with a list of strings.
class IdState : public UIState {
 public:
  explicit IdState(int32_t id) : id(id) {}
  // Recording from the destructor makes the moment of release visible: a state that is merely set
  // aside leaves no "destroyed" entry.
  ~IdState() override { record("destroyed " + std::to_string(id)); }
  int32_t getName() const override { return id; }
  void afterLoad() override { record("afterLoad " + std::to_string(id)); }
  void update(const UpdateTime&) override {
    // The hook may replace this very state inside the frame. The record after it reads id and
    // marker from the object, so the object has to outlive the hook.
    if (onUpdate) onUpdate();
    // Runs after the restore: the state must still be there.
    record("update returned " + std::to_string(id) + " " + marker);
  }
  int32_t id;
  std::string marker = "intact";
  // Empty by default, in which case update() goes straight to its record.
  std::function<void()> onUpdate;
};

class RecordingFactory : public UIStateFactory {
 public:
  // Shared by the five overrides. It records before constructing, so "made 3" comes ahead of
  // anything the new state itself records.
  std::unique_ptr<UIState> make(int32_t id) {
    record("made " + std::to_string(id));
    return std::make_unique<IdState>(id);
  }
  std::unique_ptr<UIState> createStartupUIState() override { return make(UIState::Startup); }
  std::unique_ptr<UIState> createSplashUIState() override { return make(UIState::Splash); }
  std::unique_ptr<UIState> createGameUIState() override { return make(UIState::Game); }
  std::unique_ptr<UIState> createMainMenuUIState() override { return make(UIState::MainMenu); }
  std::unique_ptr<UIState> createEndgameMenuUIState() override { return make(UIState::EndgameMenu); }
};

// Builds a file body from alternating keys and values: {2, 1} becomes "ui_state " with 2, then
// ";game_mode " with 1. A single id leaves the mode out, which is how the game without its mode is
// made.
std::vector<uint8_t> body(const std::vector<int32_t>& ids) {
  game::Writer w;
  const char* keys[] = {"ui_state ", ";game_mode "};
  for (size_t i = 0; i < ids.size(); ++i) {
    w.key(keys[i % 2]);
    w.int32(ids[i]);
  }
  return w.bytes;
}

std::vector<uint8_t> file(const std::vector<int32_t>& ids) {
  const std::vector<uint8_t> b = body(ids);
  return ozm_buildStateFile(b.data(), b.size());
}

// The bytes with their first four made the checksum of the rest.
std::vector<uint8_t> withChecksum(std::vector<uint8_t> f) {
  // The sum covers the bytes from offset 4 to the end, so it must be taken after other edits. The
  // input needs at least four bytes, or the unsigned size wraps.
  const uint32_t sum = ozm_stateFileChecksum(f.data() + 4, f.size() - 4);
  // Stored lowest byte first, whatever the byte order of the machine.
  for (int i = 0; i < 4; ++i) f[size_t(i)] = uint8_t(sum >> (8 * i));
  return f;
}

// A whole file around any body with any length field, the checksum fitting.
std::vector<uint8_t> fileAround(std::vector<uint8_t> b, uint32_t length) {
  std::vector<uint8_t> f = ozm_buildStateFile(b.data(), b.size());
  // The length field sits at offset 8. Changing it spoils the checksum, which is therefore rebuilt
  // on return; otherwise the file would be refused for its sum and the length check never reached.
  for (int i = 0; i < 4; ++i) f[size_t(8 + i)] = uint8_t(length >> (8 * i));
  return withChecksum(f);
}

class States : public testing::Test {
 protected:
  void SetUp() override {
    kolvirt_test::listen(&events);
    // The test works on a copy of the data, so whatever is written to the working directory stays
    // out of the source tree.
    fs::copy(KOLVIRT_DATA_DIR, folder.path() / "data", fs::copy_options::recursive);
    previous = fs::current_path();
    fs::current_path(folder.path() / "data");
    setenv("KWTV_SAVE_DIR", (folder.path() / "save").c_str(), 1);
    // Built after the working directory and the save folder are set, so the constructor already
    // runs with both in place.
    frame = std::make_unique<MainFrame>(&context);
    // Each test has its own frame in the same process, and protobuf cannot be used again once its
    // library has been shut down.
    frame->shutdownProtobuf = false;
    frame->uiStateFactory = std::make_unique<RecordingFactory>();
    frame->currentUIState = std::make_unique<IdState>(UIState::Splash);
    // Drops what the setup itself recorded, so that each test starts from an empty list.
    events.clear();
  }
  void TearDown() override {
    // The frame goes first: its states record their destruction into events, so the listener has
    // to be detached after it.
    frame.reset();
    fs::current_path(previous);
    unsetenv("KWTV_SAVE_DIR");
    kolvirt_test::listen(nullptr);
  }

  ozm_Context context{11, nullptr};
  const test_scratch::Folder folder{"kolvirt_states"};
  fs::path previous;
  std::vector<std::string> events;
  // Declared last and so destroyed first, ahead of the context whose address it was given.
  std::unique_ptr<MainFrame> frame;
};

using Events = std::vector<std::string>;

struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  bool restored;
  // What the restore leaves: the pending state's id (-1: none), the
  // current state's id, and the events.
  int32_t pending;
  int32_t current;
};

// Takes its own copy and cuts it to the first n bytes; an n beyond the size would pad with zeros
// instead.
std::vector<uint8_t> prefix(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

TEST_F(States, ASavedFileBringsBackWhatItNamesAndNothingWhenItDoesNotHold) {
  const std::vector<uint8_t> menu = file({3});
  std::vector<uint8_t> version3 = body({3});
  // The third argument sets the version; the other files use its default.
  version3 = ozm_buildStateFile(version3.data(), version3.size(), 3);
  std::vector<uint8_t> keyPastEnd = body({3});
  // The body starts with the length of its first key, 9 for "ui_state ". With 200 the key would
  // run far beyond the 17 bytes there are.
  keyPastEnd[0] = 200;
  // A refused file leaves the splash (1) current and nothing pending. A menu is restored as a
  // pending state, while a game becomes current at once. The sizes follow from the body of one id:
  // 4 bytes of key length, 9 of key and 4 of id make 17, so 18 is one too many and 15 cuts the id
  // in half.
  const std::vector<Case> cases = {
      {"no file", {}, false, -1, 1},
      {"three bytes", prefix(menu, 3), false, -1, 1},
      {"a fitting checksum of nothing", {0, 0, 0, 0}, false, -1, 1},
      {"header cut at eleven", withChecksum(prefix(menu, 11)), false, -1, 1},
      {"header without a body", withChecksum(prefix(menu, 12)), false, -1, 1},
      {"length past the end", fileAround(body({3}), 18), false, -1, 1},
      {"length far past the end", fileAround(body({3}), 0xFFFFFFF0u), false, -1, 1},
      {"key past the body", fileAround(keyPastEnd, 17), false, -1, 1},
      {"id cut short", fileAround(prefix(body({3}), 15), 15), false, -1, 1},
      {"version 3", version3, false, -1, 1},
      {"main menu", menu, true, 3, 1},
      {"end of game: the main menu", file({4}), true, 3, 1},
      {"startup", file({0}), false, -1, 1},
      {"splash", file({1}), false, -1, 1},
      {"unknown id", file({7}), false, -1, 1},
      {"game without its mode", file({2}), false, -1, 1},
      {"game of mode 3", file({2, 3}), false, -1, 1},
      {"game of mode -1", file({2, -1}), false, -1, 1},
      {"game of mode 1", file({2, 1}), true, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same frame, since a restored one leaves a pending or a retired
    // state behind. Replacing the states records their destruction, hence the clearing of events
    // afterwards.
    frame->currentUIState = std::make_unique<IdState>(UIState::Splash);
    frame->pendingUIState.reset();
    frame->retiredUIStates.clear();
    frame->gameModeType = 0;
    frame->loadedState = c.bytes;
    events.clear();
    EXPECT_EQ(frame->applyLoadedState(), c.restored);
    EXPECT_EQ(frame->pendingUIState ? frame->pendingUIState->getName() : -1, c.pending);
    EXPECT_EQ(frame->currentUIState->getName(), c.current);
    // The bytes stay for a later look.
    EXPECT_EQ(frame->loadedState, c.bytes);
  }
}

TEST_F(States, ARestoredGameReplacesTheSplashAtOnceAndTheMainMenuItMadeIsDropped) {
  frame->loadedState = file({2, 2});
  ASSERT_TRUE(frame->applyLoadedState());
  EXPECT_EQ(frame->gameModeType, 2);
  // The main menu is made first and then displaced by the game, which is loaded last. No
  // "destroyed 1" appears, because the splash has been retired, not freed.
  EXPECT_EQ(events, (Events{"made 3", "made 2", "destroyed 3", "afterLoad 2"}));
  ASSERT_EQ(frame->retiredUIStates.size(), 1u) << "the splash is kept until its update returned";
  EXPECT_EQ(frame->retiredUIStates.front()->getName(), UIState::Splash);
}

TEST_F(States, ASplashReplacedDuringItsOwnUpdateGoesOnlyAfterTheUpdateReturned) {
  auto splash = std::make_unique<IdState>(UIState::Splash);
  // A plain pointer for the hook, taken before ownership moves to the frame.
  IdState* running = splash.get();
  running->onUpdate = [this, running] {
    // A failed assertion here leaves just the lambda; the marker then stays "intact" and the
    // comparison of events fails.
    ASSERT_TRUE(frame->applyLoadedState());
    // Writes into the splash after it has been replaced, which is valid only while the frame still
    // keeps it.
    running->marker = "still-there";
  };
  frame->currentUIState = std::move(splash);
  // Moving the new splash in destroyed the one from the setup, and that entry must not count.
  events.clear();
  frame->loadedState = file({2, 0});
  frame->created = true;
  frame->onUpdate(kw_vm_tagRenderTargetInfo{});
  EXPECT_EQ(events,
            (Events{"made 3", "made 2", "destroyed 3", "afterLoad 2", "update returned 1 still-there", "destroyed 1"}));
  EXPECT_EQ(frame->currentUIState->getName(), UIState::Game);
  EXPECT_TRUE(frame->retiredUIStates.empty());
}

TEST_F(States, TwoTransitionsBeforeTheNextUpdateLeaveOnlyTheSecond) {
  frame->setPendingUIState(std::make_unique<IdState>(UIState::MainMenu));
  frame->setPendingUIState(std::make_unique<IdState>(UIState::Game));
  // The menu is destroyed by the second call itself, before it was ever updated.
  EXPECT_EQ(events, (Events{"destroyed 3"}));
  frame->created = true;
  frame->onUpdate(kw_vm_tagRenderTargetInfo{});
  EXPECT_EQ(frame->currentUIState->getName(), UIState::Game);
  // The pending state takes over before the update is passed on: the splash is destroyed without
  // an update of its own, and the game gets this one.
  EXPECT_EQ(events, (Events{"destroyed 3", "destroyed 1", "update returned 2 intact"}));
}

TEST_F(States, TheMainMenuSavesTheTwentyNineBytesAndOtherScreensWriteNothing) {
  const fs::path state = folder.path() / "save" / "state";
  for (int32_t id : {0, 1, 4}) {
    frame->currentUIState = std::make_unique<IdState>(id);
    frame->saveState();
    EXPECT_FALSE(fs::exists(state)) << id;
  }
  frame->currentUIState = std::make_unique<IdState>(UIState::MainMenu);
  frame->saveState();
  // A header of 12 bytes and a body of 17.
  const std::vector<uint8_t> expected = {0x02, 0x52, 0x79, 0x2c, 0x02, 0x00, 0x00, 0x00, 0x11, 0x00,
                                         0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x75, 0x69, 0x5f, 0x73,
                                         0x74, 0x61, 0x74, 0x65, 0x20, 0x03, 0x00, 0x00, 0x00};
  EXPECT_EQ(test_support::readBytes(state), expected);
  // The end-of-game menu leaves the file as it was.
  frame->currentUIState = std::make_unique<IdState>(UIState::EndgameMenu);
  frame->saveState();
  EXPECT_EQ(test_support::readBytes(state), expected);
}

// A child saves in a loop (the state file, the best results, the settings)
// until it is killed at a random moment; every file it leaves must read.
TEST_F(States, TwoHundredKillsDuringSavesLeaveOnlyFilesThatRead) {
  const fs::path save = folder.path() / "save";
  const std::vector<uint8_t> menuState = file({3});
  // A fixed seed repeats the same delays on each run, although where a kill lands still depends on
  // scheduling.
  std::mt19937 random(59);
  int checked = 0;
  for (int round = 0; round < 200; ++round) {
    // Through this pipe the child tells that its first full round of saves is done, so all three
    // files exist before the kill.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      // Changes the child's copy of the frame; the parent's keeps its splash.
      frame->currentUIState = std::make_unique<IdState>(UIState::MainMenu);
      // No end condition: the child must never fall through into the parent's part of the test.
      for (int32_t n = 0;; ++n) {
        frame->saveState();
        scores::Player player;
        auto* mode = player.add_game_mode();
        mode->set_game_mode(0);
        mode->mutable_score()->set_personal_best(n);
        mode->mutable_score()->set_today_best(n);
        // Tied to the personal best of the same round, so a file mixed from two saves can be told:
        // for n = 5 the time is 1800000005.
        mode->mutable_score()->set_today_best_time(1800000000 + n);
        saveBestResults(player);
        SaveData settingsSave;
        settings::Settings settings;
        settings.set_first_run(false);
        settings.set_language(n % 2 ? "rus" : "eng");
        storeConfig(settingsSave.files().getPath("local_settings").c_str(), settings);
        // _exit ends the child without running the test framework's or the fixture's cleanup,
        // which belong to the parent.
        if (n == 0 && write(ready[1], "x", 1) != 1) _exit(2);
      }
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 and the
    // assertion fail, instead of blocking forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // Up to three milliseconds, to spread the kills over different points of the three saves.
    usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Shows that the child was still saving when the signal came, and had not left through
    // _exit(2).
    ASSERT_TRUE(WIFSIGNALED(status));

    // The child writes the same state each time, so the whole file can be compared. The folder is
    // kept between rounds, so later saves also start from whatever an earlier kill left.
    EXPECT_EQ(test_support::readBytes(save / "state"), menuState) << "kill " << round;
    scores::Player player;
    ASSERT_TRUE(player.ParseFromString(test_support::readFile(save / "player_scores.binary"))) << round;
    ASSERT_TRUE(player.IsInitialized());
    ASSERT_EQ(player.game_mode_size(), 1);
    EXPECT_EQ(player.game_mode(0).score().today_best_time(), 1800000000 + player.game_mode(0).score().personal_best());
    settings::Settings settings;
    ASSERT_TRUE(settings.ParseFromString(test_support::readFile(save / "local_settings.binary"))) << round;
    EXPECT_TRUE(settings.language() == "rus" || settings.language() == "eng");
    ++checked;
  }
  EXPECT_EQ(checked, 200);
}

}  // namespace
