// Whole games of the three modes on the generated field, headless: the
// stand-in's script delivers the motion remote's orientation, the pointer's
// OK (button 272, the frame's key 65) and the sensor samples on its own
// thread, on its virtual clock; the test plays the frame (a lock for keys
// and updates, frames of a fixed step) and watches the HUD, the sounds, the
// log and the end of the game. Each kick's tuning file clamps the impulse
// to one vector, computed here from the kick camera, so the shot goes
// where the test aims it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "Platform.h"
#include "ResidentMemory.h"
#include "ScratchFolder.h"
#include "kolvirt_GameModes.h"
#include "qv_Storage.h"
#include "zelb.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = KOLVIRT_DATA_DIR;
constexpr float kScale = 0.01f;
constexpr int kFrameMs = 20;

// The HUD as the game writes it.
class RecordingHud : public GameHud {
 public:
  void hideIfShown() override { ++hides; }
  void setBallsVisible(bool visible) override { ballsVisible = visible; }
  void show() override { ++shows; }
  void showTime(int32_t seconds) override { times.push_back(seconds); }
  void showScore(int32_t score) override { scores.push_back(score); }
  void showBalls(int32_t ballsLeft) override { balls.push_back(ballsLeft); }

  int hides = 0;
  int shows = 0;
  bool ballsVisible = false;
  std::vector<int32_t> times;
  std::vector<int32_t> scores;
  std::vector<int32_t> balls;
};

class RecordingEvents : public GameEventsListener {
 public:
  void gameEnded() override { ++ended; }
  int ended = 0;
};

boost::intrusive_ptr<qv::SceneImpl> loadScene(const char* name) {
  return qv::StorageImpl::instance()->getScene((std::string(name) + ".qv").c_str());
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts occurrences that don't overlap. `what` must not be empty, since the search moves on by
// its length.
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A working folder that is the data set but for the files a test writes:
// every entry links to the data set's, except the folders a test changes.
class GameFolder {
 public:
  GameFolder() : previous(fs::current_path()) {
    for (const auto& entry : fs::directory_iterator(kData)) {
      const std::string name = entry.path().filename().string();
      if (name == "data" || name == "config") continue;
      // A link's relative target is resolved from the link's own folder, so kData has to be an
      // absolute path.
      fs::create_directory_symlink(entry.path(), folder.path() / name);
    }
    for (const char* sub : {"data", "config"}) {
      fs::create_directories(folder.path() / sub);
      for (const auto& entry : fs::directory_iterator(kData / sub)) {
        const std::string name = entry.path().filename().string();
        // Left out here and created empty below, so that aimAt writes into a real folder of the
        // test and not through a link into the data set.
        if (name == "gesture_config") continue;
        if (entry.is_directory())
          fs::create_directory_symlink(entry.path(), folder.path() / sub / name);
        else
          fs::copy_file(entry.path(), folder.path() / sub / name);
      }
    }
    fs::create_directories(folder.path() / "data" / "gesture_config");
    // From here on relative paths such as ./data/ball resolve inside this folder.
    fs::current_path(folder.path());
  }
  // Leaves the folder before the member that holds it is destroyed, since a destructor's body runs
  // ahead of its members'.
  ~GameFolder() { fs::current_path(previous); }

  void write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the text is complete on disk
    // before the game can read it.
    std::ofstream(folder.path() / name, std::ios::binary | std::ios::trunc) << text;
  }
  // The data set's simple configuration with another time-trial length.
  void setGameLength(int seconds) const {
    // Rewrites the first "integer: 60" of the file, which is 11 characters long. Call it before
    // start(), so that the mode is built with the new length.
    std::string text = readAll(folder.path() / "config" / "simple_config.cfg");
    const size_t at = text.find("integer: 60");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "integer: " + std::to_string(seconds));
    write("config/simple_config.cfg", text);
  }
  fs::path path() const { return folder.path(); }

 private:
  test_scratch::Folder folder{"gamemodes"};
  fs::path previous;
};

// Where the scripted swings start: the stand-in's clock counts from the
// sensor callback's registration.
std::string swingAt(int pressMs) {
  // One swing takes 100 ms, five frames at the usual step. For a press at 2000, the five pairs of
  // samples come from 2010 to 2050 and the release at 2100. The values vary a little from sample
  // to sample, but aimAt's clamp fixes the impulse whatever they are.
  std::ostringstream s;
  s << "sensors+" << pressMs << " mouse press 272 640 360\n";
  for (int i = 0; i < 5; ++i) {
    const int at = pressMs + 10 + 10 * i;
    s << "sensors+" << at << " sensor 2 " << 100 + i << " 20 30\n";
    s << "sensors+" << at << " sensor 4 0.5 " << -9.0 + 0.1 * i << " 0.2\n";
  }
  s << "sensors+" << pressMs + 100 << " mouse release 272 640 360\n";
  return s.str();
}

// Names for the points that aimPoint computes. The two target aims need a running Bestshot; Soft
// is also treated apart in aimAt, as a slow push without lift.
enum Aim { AtGoal, Wide, Soft, AtTarget, BesideTarget };

class Games : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks are reloaded after the environment is set, so that settings left by another test
    // or the shell don't carry over.
    setenv("KWTV_HEADLESS", "1", 1);
    for (const char* name : {"KWTV_JOURNAL", "KWTV_FORCE"}) unsetenv(name);
    zelb::platform().reloadHooks();
    current = this;
    field = std::make_unique<Field>(&manager, kScale, loadScene);
    field->visual->preload();
    field->physical->preload();
    boost::intrusive_ptr<qv::SceneImpl> ball = loadScene("./data/ball");
    ASSERT_TRUE(ball);
    assets.ballMesh = static_cast<qv::MeshImpl*>(ball->findByName("ball_00").get());
    ASSERT_TRUE(assets.ballMesh);
  }
  void TearDown() override {
    ZELB_MRCU_UnregisterSensorCallback();
    ZELB_SYSTEM_Finalize();
    zelb::platform().useVirtualScriptClock(false);
    mode.reset();
    field.reset();
    current = nullptr;
  }

  // Builds a mode and replaces its clocks, HUD and sounds with the test's own. The HUD is attached
  // before init and ready so that what those two write is recorded; gameEvents is attached after
  // them. Call script() afterwards, because its callbacks use `mode`.
  template <class M, class... Args>
  void start(Args&&... args) {
    mode = std::make_shared<M>(assets, *field, nullptr, std::forward<Args>(args)...);
    mode->hud = &hud;
    // Microseconds, while the gesture clock below gets milliseconds; both come from nowMs, so
    // physics and swing recognition agree on the time.
    mode->physicsClock = [this] { return nowMs.load() * 1000; };
    mode->gesture.setClock([this] { return nowMs.load(); });
    mode->cueRequested = [this](const char* cue) { cues.emplace_back(cue); };
    mode->init();
    mode->ready();
    mode->gameEvents = &events;
  }

  static int onMouse(int x, int y, uint32_t button, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T*) {
    const dk_KeyEvent event{1, button == 272 ? kSwingKey : 0, int(button), x, y};
    std::lock_guard<std::mutex> lock(current->frameMutex);
    if (condition == ZELB_KEY_COND_PRESSED) current->mode->onKeyDown(&event);
    if (condition == ZELB_KEY_COND_RELEASED) current->mode->onKeyUp(&event);
    return 1;
  }
  // Unlike onMouse this takes no frameMutex, so the mode's sensor methods can't count on the
  // frame's lock. Only the orientation uses all four values, as a quaternion.
  static void onSensor(ZELB_MRCU_SENSOR_DATA_T sample) {
    BaseGameMode& m = *current->mode;
    const float* v = sample.values;
    if (sample.kind == ZELB_MRCU_SENSOR_ACCELEROMETER) m.onAccelerometer(dk_AccelerometerEvent{v[0], v[1], v[2]});
    if (sample.kind == ZELB_MRCU_SENSOR_GYROSCOPE) m.onSensorGyro(dk_SensorGyroEvent{v[0], v[1], v[2]});
    if (sample.kind == ZELB_MRCU_SENSOR_ORIENTATION)
      m.onSensorOrientation(dk_SensorOrientationEvent{v[0], v[1], v[2], v[3]});
  }

  // The stand-in on a script of one orientation and swings at the given
  // times, its clock standing still.
  void script(const std::vector<int>& pressesMs) {
    // An orientation comes before any swing, so that the mode has one when the first press
    // arrives. With no presses this is the whole script.
    std::string text = "sensors+10 sensor 8 1 0 0 0\n";
    for (int at : pressesMs) text += swingAt(at);
    const std::string path = (folder.path() / "game.script").string();
    std::ofstream(path) << text;
    setenv("KWTV_SCRIPT", path.c_str(), 1);
    // The virtual clock is switched on before initialising, so script time moves only when frame()
    // advances it and a slow machine can't shift the swings.
    zelb::platform().useVirtualScriptClock(true);
    const ZELB_CALLBACKS_T callbacks{nullptr, nullptr, &Games::onMouse, nullptr};
    ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
    // Registered last, since the script's "sensors+" times count from here.
    ASSERT_EQ(
        ZELB_MRCU_RegisterSensorCallback(&Games::onSensor, ZELB_MRCU_SENSOR_GYROSCOPE | ZELB_MRCU_SENSOR_ACCELEROMETER |
                                                               ZELB_MRCU_SENSOR_ORIENTATION),
        0);
  }

  // Where a shot aimed `aim` is meant to pass, in scene units.
  glm::vec3 aimPoint(Aim aim) const {
    // The goal is centred on x = 0 in the plane y = 0, so 1500 to the side misses it clearly. Soft
    // lies 300 units from the ball along y.
    switch (aim) {
      case AtGoal: return {0.0f, 0.0f, 122.0f};
      case Wide: return {1500.0f, 0.0f, 122.0f};
      case Soft: return mode->ballStart + glm::vec3(0.0f, 300.0f, 0.0f);
      case AtTarget:
      case BesideTarget: {
        auto& best = static_cast<Bestshot&>(*mode);
        // at() throws if the field has no target place or the index is negative, so a wrong setup
        // fails here and not as a stray shot.
        const glm::vec3 target = best.locators.at(size_t(best.targetSelector.flatIndex)).position;
        if (aim == AtTarget) return target;
        // The other half of the goal mouth, low.
        return {target.x > 0.0f ? -250.0f : 250.0f, target.y, 40.0f};
      }
    }
    return {};
  }

  // The tuning that makes every swing the impulse which carries the ball
  // from its start through the aim point after `seconds` under the
  // world's gravity, in the kick camera's axes (min = max clamps it).
  void aimAt(Aim aim, float seconds = 0.6f) {
    // Works in metres from here: 122 scene units are 1.22 m.
    const glm::vec3 from = mode->ballStart * kScale;
    const glm::vec3 to = aimPoint(aim) * kScale;
    const float g = -9.8f;
    glm::vec3 v = (to - from) / seconds;
    // Solves height = start + v * t + g * t * t / 2 for v. Over 0.6 s gravity costs 2.94 m/s, so a
    // rise of 1.22 m needs 1.22 / 0.6 + 2.94, about 4.97 m/s.
    v.z = (to.z - from.z - 0.5f * g * seconds * seconds) / seconds;
    // Drops the lift just computed: 300 units are 3 m, so the ball leaves at 1.5 m/s along y and
    // has no result before the time-out.
    if (aim == Soft) v = (to - from) / 2.0f;
    // Needs a ball that can move: a static body has an inverse mass of 0.
    const float mass = 1.0f / mode->ballBody()->getInvMass();
    // Impulse is mass times velocity; dividing by kScale turns it back into scene units, which the
    // tuning file is written in.
    const glm::vec3 world = v * mass / kScale;
    // The inverse view is the camera's pose in the world, and the mat3 keeps just its rotation.
    // For a pure rotation the transpose is the inverse, so the next line turns the world impulse
    // into the camera's axes.
    const glm::mat3 turn(glm::inverse(mode->cameraView()));
    const glm::vec3 camera = glm::transpose(turn) * world;
    char line[256];
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f", double(camera.x), double(camera.y), double(camera.z));
    const std::string vec(line);
    // With minimum and maximum equal, each component is pinned whatever the swing measured. The
    // torque scale of 0 keeps the kick from adding spin that could bend the path.
    folder.write("data/gesture_config/default.txt",
                 "gyro_scale 400 400 400\ncentral_impulse_scale 1 1 1\ncentral_impulse_abs_min 0 0 0\n"
                 "central_impulse_min " +
                     vec + "\ncentral_impulse_max " + vec + "\ntorque_impulse_scale 0\n");
  }

  // Frames until the condition holds (true) or the limit passes (false).
  template <class Until>
  bool play(int maxFrames, Until until) {
    // Plays a frame before it first asks, so a condition that already holds still costs one frame.
    // With a condition that stays false it simply lets the given number of frames pass.
    for (int i = 0; i < maxFrames; ++i) {
      frame();
      if (until()) return true;
    }
    return false;
  }
  void frame(int ms = kFrameMs) {
    nowMs += uint64_t(ms);
    EXPECT_TRUE(zelb::platform().advanceScriptClock(std::chrono::milliseconds(ms)));
    std::lock_guard<std::mutex> lock(frameMutex);
    ++frames;
    mode->update(UpdateTime{int32_t(nowMs.load() - startMs), float(ms) / 1000.0f});
  }
  int state() const { return mode->kickState.load(); }
  bool readyToKick() const { return state() == ReadyToKick; }

  // Plays until the mode is ready, aims, then lets the next scripted swing
  // kick; returns once the ball is in the air.
  void kickWhenReady(Aim aim) {
    // Aiming has to wait for this state, because the impulse depends on the ball's start and the
    // camera of the current kick point. An ASSERT leaves only this helper, not the test that
    // called it. 600 frames are 12 s, room for several swings 4 s apart.
    ASSERT_TRUE(play(600, [this] { return readyToKick(); })) << "state " << state();
    aimAt(aim);
    ASSERT_TRUE(play(600, [this] { return state() != ReadyToKick; })) << "no kick";
  }

  static Games* current;
  // Declared first, so the working folder is in place before the members below are built and is
  // restored after they are gone.
  GameFolder folder;
  qvphys::Manager manager{qvphys::Manager::SOFT_BODIES};
  std::unique_ptr<Field> field;
  AssetsImpl assets;
  std::shared_ptr<BaseGameMode> mode;
  RecordingHud hud;
  RecordingEvents events;
  std::vector<std::string> cues;
  std::mutex frameMutex;
  std::atomic<uint64_t> nowMs{100000};
  uint64_t startMs = 100000;
  int frames = 0;
};

Games* Games::current = nullptr;

// Swings every 4 s from 2 s on: each comes when the mode waits for one.
std::vector<int> everyFourSeconds(int count) {
  std::vector<int> at;
  // For a count of 3: 2000, 6000 and 10000 ms.
  for (int i = 0; i < count; ++i) at.push_back(2000 + 4000 * i);
  return at;
}

TEST_F(Games, ArcadeOfSixMissesEndsOnceWithTheBallsCountedDown) {
  testing::internal::CaptureStdout();
  start<Arcade>(std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>());
  script(everyFourSeconds(8));
  for (int kick = 0; kick < 6; ++kick) {
    kickWhenReady(Wide);
    // The sixth miss leads to GameOver instead of another ReadyToKick, so either state ends the
    // wait.
    ASSERT_TRUE(play(300, [this] { return state() == ReadyToKick || state() == GameOver; }));
  }
  // Six more seconds after the end, with the script's spare swings, to show that the end is
  // reported once and no further ball is taken.
  play(300, [] { return false; });
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(events.ended, 1);
  EXPECT_EQ(state(), GameOver);
  // The ready after init costs nothing; each miss costs a ball.
  EXPECT_EQ(countOf(out, "[GAME] ready, after, balls: 6, score: 0\n"), 1u);
  for (int balls = 6; balls >= 1; --balls) {
    // Six balls are logged twice before a ready: once by start() and once after the first miss,
    // which has not yet been deducted. Lower counts appear once.
    EXPECT_EQ(countOf(out, "[GAME] ready, before, balls: " + std::to_string(balls) + ", score: 0\n"),
              balls == 6 ? 2u : 1u)
        << balls;
    EXPECT_EQ(countOf(out, "[GAME] ready, after, balls: " + std::to_string(balls - 1) + ", score: 0\n"), 1u) << balls;
  }
  EXPECT_EQ(countOf(out, "[GAME] ready, before, balls: 0"), 0u);
  // The HUD's icons go 5 to 0 (one fewer than the balls); the score stays
  // 0 and never swells.
  EXPECT_EQ(hud.balls, (std::vector<int32_t>{6, 5, 4, 3, 2, 1, 0}));
  EXPECT_TRUE(std::all_of(hud.scores.begin(), hud.scores.end(), [](int32_t s) { return s == 0; }));
  EXPECT_EQ(std::count(cues.begin(), cues.end(), "stadium_miss"), 6);
  EXPECT_EQ(std::count(cues.begin(), cues.end(), "ball_kick"), 6);
  EXPECT_EQ(hud.shows, 1);
  EXPECT_TRUE(hud.ballsVisible);
  EXPECT_EQ(mode->getPlayerScore(), 0);
}

TEST_F(Games, ArcadeGoalScoresTheFrameAfterAndMovesTheKickPointWithinItsGroupThenOn) {
  start<Arcade>(std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>());
  script(everyFourSeconds(4));
  // Both lists begin with the state before any goal, so entry n is the one after goal n.
  std::vector<int32_t> groups{mode->gameplay.enumerator.group};
  std::vector<int32_t> positions{mode->gameplay.positions.flatIndex};
  for (int goal = 1; goal <= 3; ++goal) {
    kickWhenReady(AtGoal);
    ASSERT_TRUE(play(150, [this] { return state() == Scored; })) << "goal " << goal;
    // Scored in this frame's sync; counted by the next frame's ready.
    EXPECT_EQ(mode->getGame().score, 1000 * (goal - 1));
    const size_t shown = hud.scores.size();
    frame();
    EXPECT_EQ(mode->getGame().score, 1000 * goal);
    ASSERT_EQ(hud.scores.size(), shown + 1);
    EXPECT_EQ(hud.scores.back(), 1000 * goal);
    EXPECT_EQ(state(), Celebrating);
    ASSERT_TRUE(play(200, [this] { return state() == CameraMoving; }));
    groups.push_back(mode->gameplay.enumerator.group);
    positions.push_back(mode->gameplay.positions.flatIndex);
  }
  EXPECT_EQ(std::count(cues.begin(), cues.end(), "stadium_goal"), 3);
  // The first two goals stay in group 0 and the third moves on to group 1, which also sets
  // goalsInGroup back to 0.
  EXPECT_EQ(groups, (std::vector<int32_t>{0, 0, 0, 1}));
  EXPECT_NE(positions[1], positions[0]);
  EXPECT_NE(positions[2], positions[1]);
  EXPECT_EQ(mode->goalsInGroup, 0);
  // A goal keeps its ball.
  EXPECT_EQ(mode->getGame().balls, 6);
  EXPECT_EQ(events.ended, 0);
}

TEST_F(Games, AKickWithoutResultTimesOutThenSoundsThenResets) {
  start<Arcade>(std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>());
  script(everyFourSeconds(1));
  kickWhenReady(Soft);
  const int kickFrame = frames;
  ASSERT_TRUE(play(200, [this] { return state() == TimedOut; }));
  // The first frame whose summed steps pass 2.0 s after the kick.
  float sum = 0.0f;
  int expected = 0;
  // Adds up in float as a guard on rounding: 100 steps of 0.02 come to 2.0 on paper, and the
  // rounding decides whether the hundredth or the next one passes it.
  while (sum <= 2.0f) {
    sum += float(kFrameMs) / 1000.0f;
    ++expected;
  }
  // The kick came in the kick frame's input, so that frame's update
  // already counted its step.
  EXPECT_EQ(frames - kickFrame + 1, expected);
  EXPECT_EQ(std::count(cues.begin(), cues.end(), "stadium_miss"), 0);
  EXPECT_EQ(mode->getGame().balls, 6);
  // One state per frame: the frame after the time-out plays the miss sound and keeps the ball, and
  // the one after that deducts it and puts the ball back.
  frame();
  EXPECT_EQ(state(), Missed);
  EXPECT_EQ(std::count(cues.begin(), cues.end(), "stadium_miss"), 1);
  EXPECT_EQ(mode->getGame().balls, 6);
  frame();
  EXPECT_EQ(state(), ReadyToKick);
  EXPECT_EQ(mode->getGame().balls, 5);
  const btVector3 at = mode->ballBody()->getWorldTransform().getOrigin() / kScale;
  EXPECT_NEAR(at.x(), mode->ballStart.x, 0.01f);
  EXPECT_NEAR(at.y(), mode->ballStart.y, 0.01f);
  // Above its start by no more than the frame's fall.
  EXPECT_LE(at.z(), mode->ballStart.z);
  // Falling for one 20 ms frame takes about 0.4 units, so 3 leaves ample room.
  EXPECT_GT(at.z(), mode->ballStart.z - 3.0f);
}

TEST_F(Games, TimeTrialCountsDownFromItsLengthAndEndsOnceAtSixSeconds) {
  folder.setGameLength(5);
  start<Timetrial>(std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>());
  EXPECT_EQ(static_cast<Timetrial&>(*mode).gameLength, 5);
  EXPECT_FALSE(hud.ballsVisible);
  script(everyFourSeconds(2));
  ASSERT_TRUE(play(600, [this] { return readyToKick(); }));
  // Until the first ready-to-kick the clock stands: "00:05".
  for (size_t i = 0; i + 1 < hud.times.size(); ++i) EXPECT_EQ(hud.times[i], 5) << i;
  aimAt(AtGoal);
  bool ended = false;
  // The limit of 2000 frames, 40 s, keeps a game that fails to end from hanging the test.
  while (!ended && frames < 2000) {
    frame();
    if (events.ended > 0) {
      ended = true;
      EXPECT_GE(mode->elapsedGameTime, 6.0);
      // Together with the line above: the clock passed 6.0 in this very frame and was below it one
      // step of 0.02 s earlier.
      EXPECT_LT(mode->elapsedGameTime - 0.02, 6.0);
    }
  }
  ASSERT_TRUE(ended);
  for (int i = 0; i < 50; ++i) frame();
  EXPECT_EQ(events.ended, 1);
  EXPECT_EQ(state(), GameOver);
  // Counting down, and 0 from the end on.
  EXPECT_EQ(hud.times.back(), 0);
  // Read backwards the times must not decrease, so in playing order they never go up. The 4 looked
  // for next shows that the display doesn't jump straight from 5 to 0.
  EXPECT_TRUE(std::is_sorted(hud.times.rbegin(), hud.times.rend()));
  EXPECT_NE(std::find(hud.times.begin(), hud.times.end(), 4), hud.times.end());
  EXPECT_TRUE(hud.balls.empty());
}

// A keeper made in code, without model files: a root with one bone, a skinned record with a bare
// mesh, and a single take, "stand idle". It is enough for Bestshot, which takes a keeper and hides
// it.
struct CodeKeeper {
  CodeKeeper() : root(new qv::SetImpl()) {
    boost::intrusive_ptr<qv::SetImpl> bone(new qv::SetImpl());
    root->addChild(bone);
    bones.allocate(1);
    bones[0] = bone;
    SkinnedAnimation record(root, bones);
    skinned = std::make_unique<NewSkinned>(record, 1);
    skinned->node = new qv::MeshImpl();
    AnimationTake take;
    take.add("stand idle", AnimationClipParams{0, 1000, true});
    keeper = std::make_shared<Keeper>(KeeperAnimations(root, root, take), skinned.get(), record, record);
  }
  boost::intrusive_ptr<qv::SetImpl> root;
  qv::SceneNodeArray bones;
  std::unique_ptr<NewSkinned> skinned;
  std::shared_ptr<Keeper> keeper;
};

TEST_F(Games, BestShotHidesTheKeeperAndScoresOnlyTargetHits) {
  CodeKeeper keeper;
  ASSERT_TRUE(keeper.keeper->node);
  testing::internal::CaptureStdout();
  start<Bestshot>(keeper.keeper);
  EXPECT_FALSE(keeper.keeper->node->isRenderingEnabled());
  auto& best = static_cast<Bestshot&>(*mode);
  ASSERT_GE(best.locators.size(), 4u);
  ASSERT_EQ(best.targets.size(), 1u);
  script(everyFourSeconds(5));

  // A goal beside the target: nothing scored, a ball lost, the target stays.
  const int32_t firstTarget = best.targetSelector.flatIndex;
  // The ball still goes into the goal mouth, on the target's other side; in this mode that counts
  // as a miss and costs a ball.
  kickWhenReady(BesideTarget);
  ASSERT_TRUE(play(300, [this] { return readyToKick(); }));
  EXPECT_EQ(best.record.score, 0);
  EXPECT_EQ(best.record.balls, 5);
  EXPECT_EQ(best.targetSelector.flatIndex, firstTarget);
  EXPECT_EQ(std::count(cues.begin(), cues.end(), "ball_hit_aim"), 0);

  std::vector<int32_t> groups;
  for (int hit = 1; hit <= 3; ++hit) {
    kickWhenReady(AtTarget);
    ASSERT_TRUE(play(150, [this] { return state() == Scored; })) << "hit " << hit;
    // At once: the points and the sound, within the Bullet step.
    EXPECT_EQ(best.record.score, 500 * hit);
    EXPECT_EQ(std::count(cues.begin(), cues.end(), "ball_hit_aim"), hit);
    ASSERT_TRUE(play(200, [this] { return state() == CameraMoving; }));
    groups.push_back(best.targetEnumerator.group);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // The third hit moves on to the next target group, just as the third goal does for kick
  // positions.
  EXPECT_EQ(groups, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(best.hitsInGroup, 0);
  const size_t last = out.rfind("Selected target ");
  ASSERT_NE(last, std::string::npos);
  // Names count groups from 1 and the enumerator from 0, so group 1 is target_place_2_. The 31
  // characters stop before the place's number, which is left open.
  EXPECT_EQ(out.substr(last, 31), "Selected target target_place_2_");
  EXPECT_EQ(best.record.balls, 5);
  // A hit has its own sound, and the goal's must not be heard with it.
  EXPECT_EQ(std::count(cues.begin(), cues.end(), "stadium_goal"), 0);
}

// ---- the saved block ------------------------------------------------------------------------

// The block's bytes as the layout gives them, little-endian.
struct Block {
  void u32(uint32_t v) {
    // Lowest byte first: 1000 is written as E8 03 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void key(const std::string& text) {
    // A 4-byte length, then the characters without a terminator: "start" takes 9 bytes.
    u32(uint32_t(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  void flag(bool v) { bytes.push_back(v ? 1 : 0); }
  void f64(double v) {
    uint64_t bits = 0;
    // Copies the bit pattern, so the clock is compared exactly and not after any rounding.
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(bits >> (8 * i)));
  }
  // Writes 123 bytes: keys of 16, 13, 32 and 45 bytes including their lengths, around a flag of 1,
  // a clock of 8 and two numbers of 4. The order is fixed, and the offsets further down depend on
  // it.
  void base(bool running, double clock, int32_t position, int32_t goals) {
    key("game_started");
    flag(running);
    key("game_time");
    f64(clock);
    key("field_gameplay.kick_position");
    u32(uint32_t(position));
    key("kick_positions.goals_scored_in_this_group");
    u32(uint32_t(goals));
  }
  // Adds 29 bytes, which makes 152 for Arcade and Timetrial.
  void record(int32_t balls, int32_t score, bool start, bool scored) {
    u32(uint32_t(balls));
    u32(uint32_t(score));
    key("start");
    flag(start);
    key("scored");
    flag(scored);
  }
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> saved(BaseGameMode& mode) {
  game::Writer writer;
  mode.save(writer);
  return writer.bytes;
}

// The values that the shared part of a block carries. The clock is compared with ==, which is
// right because a save keeps the double bit for bit.
struct Snapshot {
  int32_t balls, score, position, goals;
  bool start, scored, running;
  double clock;
  bool operator==(const Snapshot& o) const {
    return balls == o.balls && score == o.score && position == o.position && goals == o.goals && start == o.start &&
           scored == o.scored && running == o.running && clock == o.clock;
  }
};
Snapshot snapshot(BaseGameMode& m) {
  Game& g = m.getGame();
  return Snapshot{g.balls,        g.score,          m.gameplay.positions.flatIndex, m.goalsInGroup, g.start, g.scored,
                  m.clockRunning, m.elapsedGameTime};
}

class Saves : public Games {
 protected:
  // A goal, then a miss: 5 balls, 1000 points, another kick position of
  // the first group, one goal in it, the clock running.
  void playGoalThenMiss() {
    // Three swings for two kicks, one to spare. start() must have been called before.
    script(everyFourSeconds(3));
    kickWhenReady(AtGoal);
    ASSERT_TRUE(play(400, [this] { return readyToKick(); }));
    kickWhenReady(Wide);
    ASSERT_TRUE(play(400, [this] { return readyToKick(); }));
  }
  // The restore the frame makes: a new mode of the kind, then the block.
  template <class M, class... Args>
  bool restore(const std::vector<uint8_t>& block, Args&&... args) {
    // The old mode goes before the new one is built on the same field. start() runs init and ready
    // first, so load() works on a finished new game, and a refused block leaves exactly that.
    // afterLoad and validate run in both cases.
    mode.reset();
    start<M>(std::forward<Args>(args)...);
    game::Reader reader(block.data(), block.size());
    const bool loaded = mode->load(reader);
    if (loaded) {
      // A block that was accepted must also have been read to its last byte.
      EXPECT_EQ(reader.pos, block.size());
    }
    mode->afterLoad();
    mode->validate();
    return loaded;
  }
  // The camera stands where the kick position's camera is.
  void expectCameraAtKickPoint() {
    const AncestorSpaceTransform want = getAncestorSpaceTransform(*mode->gameplay.camera);
    const AncestorSpaceTransform got = getAncestorSpaceTransform(*mode->getCamera());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.translation[size_t(i)], want.translation[size_t(i)], 0.01f) << i;
  }
};

TEST_F(Saves, ArcadeWritesItsHundredFiftyTwoBytesAndARestoreResumesThere) {
  start<Arcade>(std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>());
  playGoalThenMiss();
  const Snapshot before = snapshot(*mode);
  ASSERT_EQ(before.balls, 5);
  ASSERT_EQ(before.score, 1000);
  ASSERT_EQ(before.goals, 1);
  ASSERT_TRUE(before.running);
  Block want;
  // No frame runs between reading these values and saving, so the expected block and the real one
  // show the same moment.
  want.base(true, mode->elapsedGameTime, mode->gameplay.positions.flatIndex, 1);
  want.record(5, 1000, false, false);
  const std::vector<uint8_t> block = saved(*mode);
  EXPECT_EQ(block.size(), 152u);
  EXPECT_EQ(block, want.bytes);

  ASSERT_TRUE(restore<Arcade>(block, std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>()));
  EXPECT_TRUE(snapshot(*mode) == before);
  EXPECT_EQ(hud.balls.back(), 5);
  EXPECT_EQ(hud.scores.back(), 1000);
  // The camera is there at once; the next frame is ready to kick.
  expectCameraAtKickPoint();
  // The restored mode still reports the camera's move although the camera has arrived; one frame
  // then completes it.
  EXPECT_EQ(state(), CameraMoving);
  frame();
  expectCameraAtKickPoint();
  EXPECT_EQ(state(), ReadyToKick);
  const btVector3 ball = mode->ballBody()->getWorldTransform().getOrigin() / kScale;
  EXPECT_NEAR(ball.x(), mode->ballStart.x, 0.01f);
  EXPECT_NEAR(ball.y(), mode->ballStart.y, 0.01f);
}

TEST_F(Saves, TimeTrialWritesTheSameLayoutAndKeepsItsClock) {
  // Long enough that the goal and the miss can't run the time out.
  folder.setGameLength(500);
  start<Timetrial>(std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>());
  playGoalThenMiss();
  const Snapshot before = snapshot(*mode);
  Block want;
  want.base(true, mode->elapsedGameTime, before.position, 1);
  want.record(5, 1000, false, false);
  const std::vector<uint8_t> block = saved(*mode);
  EXPECT_EQ(block.size(), 152u);
  EXPECT_EQ(block, want.bytes);
  ASSERT_TRUE(restore<Timetrial>(block, std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>()));
  EXPECT_TRUE(snapshot(*mode) == before);
  frame();
  // The clock goes on from the saved time at once.
  EXPECT_NEAR(mode->elapsedGameTime, before.clock + 0.02, 1e-6);
  expectCameraAtKickPoint();
}

TEST_F(Saves, BestShotAppendsItsTargetSelectionAndARestoreStandsTheTargetThere) {
  CodeKeeper keeper;
  start<Bestshot>(keeper.keeper);
  script(everyFourSeconds(2));
  kickWhenReady(AtTarget);
  ASSERT_TRUE(play(400, [this] { return readyToKick(); }));
  auto* best = static_cast<Bestshot*>(mode.get());
  ASSERT_EQ(best->record.score, 500);
  ASSERT_EQ(best->hitsInGroup, 1);
  const Snapshot before = snapshot(*mode);
  const int32_t target = best->targetSelector.flatIndex;
  const int32_t group = best->targetEnumerator.group;
  const int32_t index = best->targetEnumerator.index;
  Block want;
  // A target hit also counts as a goal in the kick position's group, hence the 1 here as well as
  // the last number of the block.
  want.base(true, mode->elapsedGameTime, before.position, 1);
  want.record(6, 500, false, false);
  // Adds 30 bytes, a key of 14 and four numbers: group, index in the group, flat target index and
  // hits in the group.
  want.key("selectors:");
  want.u32(uint32_t(group));
  want.u32(uint32_t(index));
  want.u32(uint32_t(target));
  want.u32(1);
  const std::vector<uint8_t> block = saved(*mode);
  EXPECT_EQ(block.size(), 182u);
  EXPECT_EQ(block, want.bytes);

  ASSERT_TRUE(restore<Bestshot>(block, keeper.keeper));
  best = static_cast<Bestshot*>(mode.get());
  EXPECT_TRUE(snapshot(*mode) == before);
  EXPECT_EQ(best->targetSelector.flatIndex, target);
  EXPECT_EQ(best->hitsInGroup, 1);
  ASSERT_EQ(best->targets.size(), 1u);
  float x = 0, y = 0, z = 0;
  best->targets[0]->group->getTranslation(&x, &y, &z);
  // The target itself must stand at the restored place; the indices alone would not show that.
  EXPECT_EQ(glm::vec3(x, y, z), best->locators[size_t(target)].position);
  expectCameraAtKickPoint();
}

TEST_F(Saves, KeysOfOtherTextsButTheSameLengthsLoadTheSame) {
  start<Arcade>(std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>());
  Block other;
  // Texts of 12, 9, 28 and 41 characters, as long as the real keys. The different values after
  // them prove that the fields behind such keys are still read from the right places.
  other.key("xxxx_xxxxxxx");
  other.flag(true);
  other.key("yyyy_yyyy");
  other.f64(42.5);
  other.key(std::string(28, 'z'));
  other.u32(2);
  other.key(std::string(41, 'w'));
  other.u32(2);
  other.record(3, 4000, true, false);
  ASSERT_TRUE(restore<Arcade>(other.bytes, std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>()));
  EXPECT_TRUE((snapshot(*mode) == Snapshot{3, 4000, 2, 2, true, false, true, 42.5}));
}

// Blocks the new game must not take: it keeps its own values.
struct BadBlock {
  // The name becomes part of the test's name, where GoogleTest accepts just letters, digits and
  // underscores. `spoil` changes one thing in an otherwise valid block.
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;
};

class RefusedBlocks : public Saves, public ::testing::WithParamInterface<BadBlock> {};

// Offsets in the Arcade block.
constexpr size_t kFlagAt = 16;
// Comes to 70: the flag at 16, a 13-byte key, the 8-byte clock from 30 on and a 32-byte key. The
// goals then lie at 119 and the balls at 123.
constexpr size_t kPositionAt = 16 + 1 + 13 + 8 + 32;
constexpr size_t kGoalsAt = kPositionAt + 4 + 45;
constexpr size_t kBallsAt = kGoalsAt + 4;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST_P(RefusedBlocks, KeepTheNewGame) {
  Block good;
  // Valid, and unlike a new game in the clock, position, goals, balls and score, so a field taken
  // over before the refusal would show in the snapshot.
  good.base(true, 30.0, 1, 1);
  good.record(2, 5000, false, false);
  std::vector<uint8_t> bytes = good.bytes;
  ASSERT_EQ(bytes[kFlagAt], 1);
  GetParam().spoil(bytes);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool loaded = restore<Arcade>(bytes, std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>());
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(loaded);
  EXPECT_NE(err.find("[GAME] mode 0: the saved block"), std::string::npos) << err;
  // As a new game after its first ready.
  EXPECT_TRUE((snapshot(*mode) == Snapshot{6, 0, 0, 0, false, false, false, 0.0}));
  script({});
  frame();
  EXPECT_EQ(mode->gameplay.positions.flatIndex, 0);
}

// The limits behind these cases: two goals at most stand in a group, since the third moves on, and
// a game has no more than 6 balls. 0xFFFFFFFF is -1 once read as signed; as a key length it must
// be refused without the sum of position and length wrapping around.
INSTANTIATE_TEST_SUITE_P(
    Saves, RefusedBlocks,
    ::testing::Values(
        BadBlock{"Empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        BadBlock{"OneByteShort", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        BadBlock{"CutInTheClock", [](std::vector<uint8_t>& b) { b.resize(40); }},
        BadBlock{"KeyLongerThanTheBlock", [](std::vector<uint8_t>& b) { put32(b, 0, 0xFFFFFFFFu); }},
        BadBlock{"FlagNeitherZeroNorOne", [](std::vector<uint8_t>& b) { b[kFlagAt] = 2; }},
        BadBlock{"KickPositionPastTheLast", [](std::vector<uint8_t>& b) { put32(b, kPositionAt, 99); }},
        BadBlock{"NegativeKickPosition", [](std::vector<uint8_t>& b) { put32(b, kPositionAt, 0xFFFFFFFFu); }},
        BadBlock{"ThreeGoalsInTheGroup", [](std::vector<uint8_t>& b) { put32(b, kGoalsAt, 3); }},
        BadBlock{"MoreBallsThanAGameHas", [](std::vector<uint8_t>& b) { put32(b, kBallsAt, 7); }},
        BadBlock{"NegativeBalls", [](std::vector<uint8_t>& b) { put32(b, kBallsAt, 0xFFFFFFFFu); }},
        BadBlock{
            "ClockNotANumber",
            [](std::vector<uint8_t>& b) {
              const double nan = std::nan("");
              std::memcpy(&b[kFlagAt + 1 + 13], &nan, 8);
            }}),
    [](const ::testing::TestParamInfo<BadBlock>& info) { return std::string(info.param.name); });

TEST_F(Saves, EveryShortBestShotBlockIsRefusedAndATargetPlaceMustMatchItsIndex) {
  CodeKeeper keeper;
  start<Bestshot>(keeper.keeper);
  const std::vector<uint8_t> good = saved(*mode);
  ASSERT_EQ(good.size(), 182u);
  const size_t places = static_cast<Bestshot&>(*mode).locators.size();
  std::vector<std::vector<uint8_t>> bad;
  // All beginnings of the block, from 0 to 181 bytes, so a cut at any place is covered.
  for (size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + long(n));
  auto withTarget = [&good](int32_t group, int32_t index, int32_t target) {
    std::vector<uint8_t> b = good;
    // The key ends at 166, which is the 152 shared bytes plus 14; the three numbers follow 4 bytes
    // apart.
    put32(b, 166, uint32_t(group));
    put32(b, 170, uint32_t(index));
    put32(b, 174, uint32_t(target));
    return b;
  };
  // One past the last place, then a negative one, then two pairs of group and index that don't
  // belong to flat index 0.
  bad.push_back(withTarget(0, 0, int32_t(places)));
  bad.push_back(withTarget(0, 0, -1));
  bad.push_back(withTarget(1, 0, 0));
  bad.push_back(withTarget(7, 0, 0));
  testing::internal::CaptureStderr();
  for (const auto& block : bad) {
    mode.reset();
    start<Bestshot>(keeper.keeper);
    game::Reader reader(block.data(), block.size());
    EXPECT_FALSE(mode->load(reader)) << block.size();
    auto& best = static_cast<Bestshot&>(*mode);
    // A refusal must leave the new game's values alone, even when the fault lies at the very end
    // of the block.
    EXPECT_EQ(best.targetSelector.flatIndex, 0);
    EXPECT_EQ(best.targetEnumerator.group, 0);
    EXPECT_EQ(best.record.balls, 6);
  }
  testing::internal::GetCapturedStderr();
  // The second place of the first group, named both ways, is taken.
  mode.reset();
  start<Bestshot>(keeper.keeper);
  const std::vector<uint8_t> second = withTarget(0, 1, 1);
  game::Reader reader(second.data(), second.size());
  EXPECT_TRUE(mode->load(reader));
  EXPECT_EQ(static_cast<Bestshot&>(*mode).targetSelector.flatIndex, 1);
}

TEST_F(Games, BestShotWithoutTargetPlacesPlaysWithoutATarget) {
  // The places are removed before start(), so the mode finds none when it is built. `node` keeps a
  // reference to the place while its parent lets go of it.
  boost::intrusive_ptr<qv::SceneImpl> scene = field->visual->scene;
  for (int g = 1; g <= 9; ++g)
    for (int i = 1; i <= 9; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "target_place_%d_%02d", g, i);
      boost::intrusive_ptr<qv::QVBaseImpl> node = scene->findByName(name);
      if (!node) continue;
      auto* place = static_cast<qv::SceneNodeImpl*>(node.get());
      static_cast<qv::SetImpl*>(place->getParent())->removeChild(place);
    }
  CodeKeeper keeper;
  testing::internal::CaptureStdout();
  start<Bestshot>(keeper.keeper);
  auto& best = static_cast<Bestshot&>(*mode);
  EXPECT_TRUE(best.locators.empty());
  EXPECT_TRUE(best.targets.empty());
  script(everyFourSeconds(1));
  // Without a target even a clean goal scores nothing and costs a ball.
  kickWhenReady(AtGoal);
  ASSERT_TRUE(play(400, [this] { return readyToKick(); }));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[GAME] the field has no target place: best shot runs without a target"), std::string::npos);
  EXPECT_EQ(best.record.balls, 5);
  EXPECT_TRUE(best.targets.empty());
  // Its save keeps the layout; its load refuses any target index.
  EXPECT_EQ(saved(*mode).size(), 182u);
}

// ---- the soak ---------------------------------------------------------------------------------

using test_support::residentKiB;

// The sanitizers' allocators keep freed memory in quarantine: there the
// soak is shorter and resident memory is not weighed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSoakMinutes = 2;
constexpr bool kWeighMemory = false;
#else
constexpr int kSoakMinutes = 10;
constexpr bool kWeighMemory = true;
#endif

TEST_F(Games, TenMinutesOfAutomaticKicksKeepResidentMemoryFlat) {
  // Balls are not lost: the automatic kicker plays the whole time.
  folder.write("data/cheats.cfg", "dont_loose_balls: true\n");
  // A fixed seed, so that code drawing on std::rand gets the same sequence in each run.
  std::srand(54);
  start<Arcade>(std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>());
  ASSERT_TRUE(mode->getGame().dontLooseBalls);
  mode->autoKick = true;
  // The recording HUD would keep every frame's time.
  GameHud quietHud;
  mode->hud = &quietHud;
  // Counted, not kept, for the same reason.
  int kicks = 0, goals = 0;
  mode->cueRequested = [&kicks, &goals](const char* cue) {
    kicks += std::strcmp(cue, "ball_kick") == 0;
    goals += std::strcmp(cue, "stadium_goal") == 0;
  };
  script({});
  // 3000 frames stand for a minute of game time; nothing here waits for real time to pass.
  const int framesPerMinute = 60000 / kFrameMs;
  long afterAMinute = 0;
  for (int minute = 1; minute <= kSoakMinutes; ++minute) {
    for (int i = 0; i < framesPerMinute; ++i) frame();
    // Measured after a minute and not at the start, so what is loaded or grown during the first
    // kicks doesn't count as a leak.
    if (minute == 1) afterAMinute = residentKiB();
  }
  const long atTheEnd = residentKiB();
  // A kick cycle lasts 2 to 4 s.
  EXPECT_GT(kicks, 15 * kSoakMinutes);
  EXPECT_GT(goals, 0);
  EXPECT_EQ(mode->getGame().balls, 6);
  EXPECT_EQ(events.ended, 0);
  std::printf("soak: %ld kicks, VmRSS %ld KiB after minute 1, %ld KiB after minute %d\n", long(kicks), afterAMinute,
              atTheEnd, kSoakMinutes);
  if constexpr (kWeighMemory) {
    // Nine minutes are 27000 frames, so losing as little as 10 bytes a frame would go over this
    // limit.
    EXPECT_LT(atTheEnd - afterAMinute, 256) << afterAMinute << " -> " << atTheEnd;
  }
}

TEST_F(Games, AKickAtAThousandFramesASecondKeepsTheTrailWithinItsArrays) {
  start<Arcade>(std::shared_ptr<Keeper>(), std::shared_ptr<KeeperController>());
  script(everyFourSeconds(1));
  ASSERT_TRUE(play(600, [this] { return readyToKick(); }));
  aimAt(Soft);
  // A point a frame from the kick to the time-out: far more than it holds.
  int n = 0;
  while (state() != TimedOut && n++ < 10000) frame(1);
  ASSERT_EQ(state(), TimedOut);
  // The time-out comes after 2 s, about 2000 frames of 1 ms, so this many points shows that the
  // trail was really fed throughout.
  EXPECT_GT(mode->trail->addedPoints(), 1500);
  EXPECT_LE(mode->trail->m_vertexCount, MotionTrail::kMaxVertices);
  // The first frame turns the time-out into a miss, the second resets the ball and with it the
  // trail.
  frame(1);
  frame(1);
  // The reset empties it.
  EXPECT_EQ(mode->trail->m_vertexCount, 0);
  EXPECT_FALSE(mode->trail->m_mesh->isRenderingEnabled());
}

}  // namespace
