// The three soccer games (arcade, best shot, time trial): one penalty game
// from the player's choice until it is over. A mode owns the kick cycle on
// the field's shared Bullet world: the ball at the kick point, the camera's
// move there, the swing that kicks, the field's verdict, scoring, sounds,
// the ball's trail and shadow, the keeper's inputs, the HUD's timer, score
// and ball icons, and its block of the saved state.
#pragma once

#include <array>
#include <atomic>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "Ball.h"
#include "BallShadow.h"
#include "BasicDemo.h"
#include "CollisionContact.h"
#include "DebugDraw.h"
#include "Field.h"
#include "GameModes.h"
#include "GestureMapping.h"
#include "Keeper.h"
#include "KeeperController.h"
#include "KickPositions.h"
#include "SwingGesture.h"
#include "cheats.pb.h"
#include "kolvirt_Assets.h"
#include "kolvirt_CameraTransition.h"
#include "kolvirt_MainFrame.h"
#include "ps_MotionTrail.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qvphys_RigidBody.h"
#include "shadow.pb.h"

class btIDebugDraw;
class TextDrawer;
namespace menu {
class IngameMenu;
}

namespace game {

// The saved block's encodings, little-endian: a key is its length (32-bit
// unsigned) and its characters; a flag one byte; an int32 four bytes; a
// double its eight IEEE-754 bytes.
class Writer {
 public:
  void key(const char* text);
  void flag(bool value);
  void int32(int32_t value);
  void float64(double value);

  std::vector<uint8_t> bytes;
};

// Reads what Writer writes from a body it does not own. Every read checks
// what is left: once one fails, the reader stays failed and reads nothing
// more (the cursor stays where the failure was).
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data(data), size(size) {}

  // Skips a key by its length; its text is not compared.
  bool skipKey();
  // Only 0 and 1 are flags.
  bool flag(bool& value);
  bool int32(int32_t& value);
  bool float64(double& value);
  bool ok() const { return !failed; }
  size_t left() const { return size - pos; }

  const uint8_t* data;
  size_t size;
  size_t pos = 0;

 private:
  bool take(void* out, size_t count);
  bool failed = false;
};

// The items of a mode's block (its keys are only skipped when read).
struct SavedBlock {
  bool clockRunning = false;
  double elapsedGameTime = 0.0;
  int32_t kickPosition = 0;
  int32_t goalsInGroup = 0;
  int32_t balls = 6;
  int32_t score = 0;
  bool start = true;
  bool scored = false;
  // Best shot only: the target place by its counters and its index in the
  // list of places, and the hits since the targets last changed group.
  int32_t targetGroup = 0;
  int32_t targetPlace = 0;
  int32_t targetIndex = 0;
  int32_t hitsInGroup = 0;
};

// What a block may name on the field it is loaded on.
struct BlockLimits {
  int32_t kickPositions = 0;
  // The target places of each group, from the first group on.
  std::vector<int32_t> placesPerGroup;
  int32_t startBalls = 6;
  int32_t goalsPerGroup = 2;
};

void writeBlock(Writer& writer, const SavedBlock& block, bool withTargets);
// The whole block or nothing: false (the cursor where reading stopped) when
// it is short, a key runs past its end, a flag is no 0 or 1, the clock is
// no finite time, or a count or place lies outside the limits.
bool readBlock(Reader& reader, const BlockLimits& limits, bool withTargets, SavedBlock& block);

}  // namespace game

// Told once when a game ends (the game UI state).
class GameEventsListener {
 public:
  virtual ~GameEventsListener() = default;
  virtual void gameEnded() = 0;
};

// The HUD as a game feeds it: the in-game menu's presenter in the program.
class GameHud {
 public:
  virtual ~GameHud() = default;
  // Hides a HUD left shown by an earlier game.
  virtual void hideIfShown() {}
  virtual void setBallsVisible(bool /*visible*/) {}
  // The plain HUD, at the game's first ready-to-kick.
  virtual void show() {}
  virtual void showTime(int32_t /*seconds*/) {}
  virtual void showScore(int32_t /*score*/) {}
  virtual void showBalls(int32_t /*ballsLeft*/) {}
};

// The in-game menu's HUD presenter; nothing is written before the HUD has
// loaded (no presenter yet).
class IngameMenuHud : public GameHud {
 public:
  explicit IngameMenuHud(menu::IngameMenu& menu) : menu(menu) {}
  void hideIfShown() override;
  void setBallsVisible(bool visible) override;
  void show() override;
  void showTime(int32_t seconds) override;
  void showScore(int32_t score) override;
  void showBalls(int32_t ballsLeft) override;

  menu::IngameMenu& menu;
};

// The score record of one game.
class Game {
 public:
  virtual ~Game() = default;
  // After a kick: a kick that neither started the game nor scored costs a
  // ball, unless the cheat keeps them; then start and scored clear.
  virtual void ready();

  int32_t balls = 6;
  int32_t score = 0;
  bool start = true;
  bool scored = false;
  bool dontLooseBalls = false;
};

class ArcadeGame : public Game {
 public:
  // A goal is worth 1000, counted here.
  void ready() override;
};

enum KickState : int32_t {
  NewKickPoint = 0,
  CameraMoving = 1,
  ReadyToKick = 2,
  BallInFlight = 3,
  Scored = 4,
  Celebrating = 5,
  Missed = 6,
  TimedOut = 7,
  GameOver = 8,
};

class GameMode : public SensorListener, public Field::BallCallback {
 public:
  virtual void init() = 0;
  virtual int32_t getPlayerScore() = 0;
  virtual int32_t getGameModeType() = 0;
  virtual void renderScene(boost::intrusive_ptr<qv::RendererImpl> renderer) = 0;
  virtual boost::intrusive_ptr<qv::CameraImpl> getCamera() = 0;
  virtual void update(const UpdateTime& time) = 0;
  virtual void ready() = 0;
  virtual void validate() = 0;
  virtual void onKeyDown(const dk_KeyEvent* event) = 0;
  virtual void onKeyUp(const dk_KeyEvent* event) = 0;
  // Only while the frame's developer overlay is on.
  virtual void onDrawDebug(boost::intrusive_ptr<qv::RendererImpl> renderer, IDebugDraw& d) = 0;
  virtual void save(game::Writer& writer) = 0;
  // False, with nothing changed, when the block is short or does not hold
  // what this mode saves on this field (logged).
  virtual bool load(game::Reader& reader) = 0;
  virtual void afterLoad() = 0;
  // The game is over (no ball left, or the time trial's time up): a game
  // saved at its end reads back as one.
  virtual bool hasEnded() = 0;
};

class BaseGameMode : public GameMode, public ContactListenerMode {
 public:
  static constexpr float kKickTimeout = 2.0f;
  static constexpr int32_t kCelebrationMs = 2000;
  static constexpr int32_t kNextKickPositionKey = 69;
  static constexpr int32_t kPreviousKickPositionKey = 70;
  // Scene units above the kick point where the ball starts.
  static constexpr float kBallLift = 15.0f;
  static constexpr int32_t kLightMask = 0x7000d;

  // Drives the automatic kicker: random kicks straight from the kick point.
  struct AutoGame {
    // True when it kicked (through the swinger) in this step of `ms`.
    bool update(int32_t ms);
    PlayerController* swinger = nullptr;
    int32_t accumulated = 0;
    bool delay = false;
  };

  BaseGameMode(AssetsImpl& assets, Field& field);
  ~BaseGameMode() override;
  BaseGameMode(const BaseGameMode&) = delete;
  BaseGameMode& operator=(const BaseGameMode&) = delete;

  // Sensor thread: the samples go to the swing.
  void onAccelerometer(const dk_AccelerometerEvent& event) override { gesture.onAccelerometer(event); }
  void onSensorGyro(const dk_SensorGyroEvent& event) override { gesture.onSensorGyro(event); }
  void onSensorOrientation(const dk_SensorOrientationEvent& event) override { gesture.onSensorOrientation(event); }

  void init() override;
  int32_t getPlayerScore() override { return getGame().score; }
  void renderScene(boost::intrusive_ptr<qv::RendererImpl> renderer) override;
  boost::intrusive_ptr<qv::CameraImpl> getCamera() override;
  void update(const UpdateTime& time) override;
  // The same in every mode: the record's ready between two log lines, then
  // validate.
  void ready() override;
  void onKeyDown(const dk_KeyEvent* event) override;
  void onKeyUp(const dk_KeyEvent* event) override;
  // Bullet's world in the camera's view, the camera move's eased keys, the
  // swing's readings.
  void onDrawDebug(boost::intrusive_ptr<qv::RendererImpl> renderer, IDebugDraw& d) override;
  void save(game::Writer& writer) override;
  bool load(game::Reader& reader) override;
  void afterLoad() override;
  bool hasEnded() override { return getGame().balls == 0; }
  void miss() override;

  virtual KeeperComponent& getKeeperComponent() { return keeperComponent; }
  virtual Game& getGame() = 0;
  virtual void initKickPoints();
  virtual void updateKickPoint();
  virtual void resetBall();
  virtual int32_t getDisplayTime();
  virtual bool getDisplayBallsOnHud() { return true; }
  virtual void transitionAfterScored();

  // After the ball received a kick's impulses.
  void kicked();

  // What the swing asks of its mode.
  bool readyToKick() const { return kickState.load() == ReadyToKick; }
  btRigidBody* ballBody() { return ballPhysics ? ballPhysics->body() : nullptr; }
  glm::mat4 cameraView();

  // The contact listener's side.
  int32_t lastFrameTime() const override { return lastFrameTimeMs; }
  void playQue(const char* cue) override;

  AssetsImpl& assets;
  Field& field;
  GameEventsListener* gameEvents = nullptr;
  GameHud* hud = nullptr;
  float physicsScale = 0.01f;
  int64_t lastUpdateTime = 0;
  FieldGameplay gameplay;
  int32_t goalsInGroup = 0;
  std::unique_ptr<BasicDemo> demo;
  boost::intrusive_ptr<qv::SceneImpl> sceneRoot;
  SwingGesture gesture;
  GameModeSwinger<BaseGameMode> swinger;
  SwingerInputController<BaseGameMode> swingController;
  float timeSinceKick = 0.0f;
  boost::intrusive_ptr<qv::MeshImpl> ballNode;
  std::unique_ptr<BallXXX<BallController>> ballPhysics;
  std::unique_ptr<MotionTrail> trail;
  bool hudShown = false;
  AutoGame autoGame;
  bool autoKick = false;
  GestureMappingLoaderAttr gestureMappingLoader;
  cheats::Cheats cheats;
  bool clockRunning = false;
  double elapsedGameTime = 0.0;
  std::unique_ptr<shadow::Decal> shadowDecal;
  shadow::config::Shadow shadowConfig;
  std::vector<boost::intrusive_ptr<qv::QVBaseImpl>> lights;
  glm::vec3 ballStart{0.0f};
  btIDebugDraw* debugDrawer = nullptr;
  std::unique_ptr<CameraTransition> cameraTransition;
  debug_draw::PlotUniform plot;
  std::unique_ptr<CollisionContactHander> contactHandler;
  CollisionContactHanderListener contactListener{this};
  int32_t lastFrameTimeMs = 0;
  std::atomic<int32_t> kickState{NewKickPoint};
  int32_t scoredAt = 0;

  // Seams: the clock the physics steps by (microseconds; the monotonic
  // clock when empty) and every sound cue the game asks for.
  BasicDemo::Clock physicsClock;
  std::function<void(const char* cue)> cueRequested;

 protected:
  void endGame();
  // The block's target part: best shot's.
  virtual bool savesTargets() const { return false; }
  virtual void saveTargets(game::SavedBlock&) const {}
  virtual void loadTargets(const game::SavedBlock&) {}
  virtual void targetPlaces(std::vector<int32_t>& /*placesPerGroup*/) {}
  // The HUD's score and, where the mode shows them, ball icons.
  void showScoreAndBalls(bool balls);

 private:
  void stepKickState(const UpdateTime& time);
  void addBallMotionTrailPoint();
  void resetTrail();
  void stepCameraTransition(float seconds);
  // Positions on the field: counted once.
  int32_t kickPositionCount();

  // The component that does nothing: a mode without a keeper.
  struct NoKeeper : KeeperComponent {};
  NoKeeper keeperComponent;
};

class Arcade : public BaseGameMode {
 public:
  Arcade(AssetsImpl& assets, Field& field, TextDrawer* text, const std::shared_ptr<Keeper>& keeper,
         const std::shared_ptr<KeeperController>& controller);
  ~Arcade() override;

  void init() override;
  int32_t getGameModeType() override { return game::Arcade; }
  // No ball left: the game ends.
  void validate() override;
  void goal() override;
  KeeperComponent& getKeeperComponent() override { return keeper; }
  Game& getGame() override { return record; }

  ArcadeKeeperComponent keeper;
  ArcadeGame record;
};

class Timetrial : public BaseGameMode {
 public:
  Timetrial(AssetsImpl& assets, Field& field, TextDrawer* text, const std::shared_ptr<Keeper>& keeper,
            const std::shared_ptr<KeeperController>& controller);
  ~Timetrial() override;

  void init() override;
  int32_t getGameModeType() override { return game::Timetrial; }
  void update(const UpdateTime& time) override;
  // Never ends the game.
  void validate() override;
  void goal() override;
  int32_t getDisplayTime() override;
  bool getDisplayBallsOnHud() override { return false; }
  bool hasEnded() override { return int64_t(elapsedGameTime) > int64_t(gameLength); }
  KeeperComponent& getKeeperComponent() override { return keeper; }
  Game& getGame() override { return record; }

  // Seconds of the game clock.
  int32_t gameLength = 0;
  ArcadeKeeperComponent keeper;
  ArcadeGame record;
};

class Bestshot : public BaseGameMode {
 public:
  struct Locator {
    glm::vec3 position{0.0f};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
  };

  // A target at a place: its drawn group and its static box.
  class Target {
   public:
    Target(CollisionContactHanderListener* listener, const boost::intrusive_ptr<qvphys::World>& world,
           const boost::intrusive_ptr<qv::SceneImpl>& sceneRoot);
    // Leaves the scene, the world and the listener's table.
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    CollisionContactHanderListener* contactListener;
    boost::intrusive_ptr<qvphys::World> world;
    boost::intrusive_ptr<qvphys::RigidBody> body;
    boost::intrusive_ptr<qv::SceneImpl> sceneRoot;
    boost::intrusive_ptr<qv::SetImpl> group;
  };

  // A start and a length of the target model's animation, ms.
  struct Timer {
    int32_t start = 0;
    int32_t duration = 0;
    int32_t position = 0;
  };

  static constexpr int32_t kHitPoints = 500;

  Bestshot(AssetsImpl& assets, Field& field, TextDrawer* text, const std::shared_ptr<Keeper>& keeper);
  // The target goes before the world and the scene it is in.
  ~Bestshot() override;

  int32_t getGameModeType() override { return game::Bestshot; }
  void update(const UpdateTime& time) override;
  void validate() override;
  // A goal beside the target counts nothing.
  void goal() override {}
  KeeperComponent& getKeeperComponent() override { return keeper; }
  Game& getGame() override { return record; }
  void initKickPoints() override;
  void updateKickPoint() override;
  void transitionAfterScored() override;
  bool savesTargets() const override { return true; }
  void saveTargets(game::SavedBlock& block) const override;
  void loadTargets(const game::SavedBlock& block) override;
  void targetPlaces(std::vector<int32_t>& placesPerGroup) override;

  std::unique_ptr<Target> createTarget(const Locator& locator);
  // The ball touched the target.
  void hit();
  // The next target place after a celebrated hit.
  void scoredTargets();

  std::vector<Locator> locators;
  std::vector<std::unique_ptr<Target>> targets;
  TargetGroupedEnumerator targetEnumerator;
  KickPositions<TargetGroupedEnumerator> targetSelector{&targetEnumerator};
  int32_t hitsInGroup = 0;
  Timer appearTimer;
  Timer hitTimer;
  Timer runningTimer;
  Game record;
  BestshotKeeperComponent keeper;
};
