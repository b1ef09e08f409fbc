/*
 * Builds a real game root over a small level written as text, with spies in place of its
 * components, so that tests can check what the root calls and in which order. The text goes
 * through levelwriter into level data, and the game made from that data asks SpyParts for its
 * components. The spies, the session and any SpyBehaviour given the same log append to one
 * CallLog, which makes calls to different parts comparable in time. A saved game can be read back
 * into a second game over the same level data; both use the same SpyParts and session.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "LevelWriter.h"
#include "ap_Game.h"
#include "ap_GameBehaviours.h"
#include "ap_GameBonuses.h"
#include "ap_GameObject.h"
#include "ap_GameObjects.h"
#include "ap_GameParts.h"
#include "ap_GameScores.h"
#include "ap_GameScript.h"
#include "ap_GameSession.h"
#include "ap_LevelData.h"
#include "ap_Midlet.h"
#include "ap_Statistics.h"
#include "common/ap_HashContainer.h"
#include "common/com_ByteArray.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

// A level of two level objects of one idle type ("a" leads to no bonus
// stage, "b" to stage 1) and the script the test gives (records labelled
// @script and below).
inline std::string rootLevelText(const std::string& script, const std::string& extra = "") {
  // `extra` is pasted straight after "@a,@b", so it has to begin with a comma: ",@plate" gives
  // "objects=@a,@b,@plate". Both objects share one type and its animations, mesh and aims, but
  // have routes and steps of their own. The aims differ in points (100, 7 and 50), so a score
  // tells which one was hit. Against 10 hitpoints their damage is 10, 1 and 0. The sound range 243
  // to 243 names no sound.
  return "level @root scene=\"/t.m3g\" rate=10 objects=@a,@b" + extra +
         " pool=10 bullet_pool=2 script=@script\n"
         "object @a name=\"a\" type=@type routes0=@first routes1=@rest routes3=@fall placeholders=\"p0\" "
         "bonus_stage=2\n"
         "object @b name=\"b\" type=@type routes0=@firstb routes1=@restb routes3=@fallb placeholders=\"p0\" "
         "bonus_stage=1\n"
         "objecttype @type name=\"type\" hitpoints=10 meshes=@m0 rate=10 collision=1 anims0=@idle anims5=@die "
         "anims6=@gone aims=@body,@plainaim,@flat\n"
         "mesh @m0 scene=\"/a.m3g\" min_hitpoints=0\n"
         "aim @body name=\"body\" lethal=1 damage=10 points=100 streak=1 sound_first=243 sound_last=243\n"
         "aim @plainaim name=\"plain\" damage=1 points=7 streak=1 plain=1 sound_first=243 sound_last=243\n"
         "aim @flat name=\"flat\" damage=0 points=50 sound_first=243 sound_last=243\n"
         "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1\n"
         "anim @die name=\"die\" type=DYING mesh=0 start=50 frames=5 speed=1.0 trigger=-1 bonus_points=100 "
         "w72=1 w80=1 w92=1\n"
         "anim @gone name=\"gone\" type=TERMINAL mesh=0 start=60 frames=1 speed=1.0 trigger=-1\n"
         "route @first name=\"first\" type=INITIAL probability=1 index=0 steps=@s0\n"
         "step @s0 type=IDLE anims=@idle flag1=1 flag2=1 repeat=1 injurable=1\n"
         "route @rest name=\"rest\" type=NORMAL probability=1 index=0 steps=@restidle\n"
         "step @restidle type=IDLE anims=@idle flag1=1 flag2=1 repeat=1 injurable=1\n"
         "route @fall name=\"fall\" type=DEAD probability=1 index=0 steps=@dying,@end\n"
         "step @dying type=DYING anims=@die flag1=1 uninterruptible=1\n"
         "step @end type=TERMINAL anims=@gone\n"
         "route @firstb name=\"first\" type=INITIAL probability=1 index=0 steps=@s0b\n"
         "step @s0b type=IDLE anims=@idle flag1=1 flag2=1 repeat=1 injurable=1\n"
         "route @restb name=\"rest\" type=NORMAL probability=1 index=0 steps=@restidleb\n"
         "step @restidleb type=IDLE anims=@idle flag1=1 flag2=1 repeat=1 injurable=1\n"
         "route @fallb name=\"fall\" type=DEAD probability=1 index=0 steps=@dyingb,@endb\n"
         "step @dyingb type=DYING anims=@die flag1=1 uninterruptible=1\n"
         "step @endb type=TERMINAL anims=@gone\n" +
         script;
}

// The records of a memory level: ten plates of one object whose behaviour
// is the memory plate's, behind rootLevelText's two objects (pass
// memoryPlateObjects() as its `extra`).
inline std::string memoryPlateObjects() { return ",@plate"; }
// Goes into the script text passed to rootLevelText, not into `extra`, which takes only the
// object's label. The labels differ from those of rootLevelText (@pidle beside @idle), so both
// sets fit in one level. Unlike there, the idle animation is not marked targetable, no step is
// injurable and the type has no aims.
inline std::string memoryPlateRecords() {
  return "behaviour @platebehaviour type=MEMPLATE\n"
         "object @plate name=\"plate\" behaviour=@platebehaviour type=@platetype routes0=@pfirst routes1=@prest "
         "routes3=@pfall placeholders=\"p0\" bonus_stage=2\n"
         "objecttype @platetype name=\"plate\" behaviour=MEMPLATE hitpoints=10 meshes=@pm rate=10 collision=1 "
         "anims0=@pidle anims5=@pdie anims6=@pgone\n"
         "mesh @pm scene=\"/p.m3g\" min_hitpoints=0\n"
         "anim @pidle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1\n"
         "anim @pdie name=\"die\" type=DYING mesh=0 start=50 frames=5 speed=1.0 trigger=-1\n"
         "anim @pgone name=\"gone\" type=TERMINAL mesh=0 start=60 frames=1 speed=1.0 trigger=-1\n"
         "route @pfirst name=\"first\" type=INITIAL probability=1 index=0 steps=@ps0\n"
         "step @ps0 type=IDLE anims=@pidle flag1=1 flag2=1 repeat=1\n"
         "route @prest name=\"UNFOLDED_PAIR\" type=NORMAL probability=1 index=0 steps=@ps1\n"
         "step @ps1 type=IDLE anims=@pidle flag1=1 flag2=1 repeat=1\n"
         "route @pfall name=\"fall\" type=DEAD probability=1 index=0 steps=@ps2,@ps3\n"
         "step @ps2 type=DYING anims=@pdie flag1=1 uninterruptible=1\n"
         "step @ps3 type=TERMINAL anims=@pgone\n";
}

// A script that never ends the mission by itself.
inline const char* const QuietScript =
    "script @script groups=@g flags=@on win=@never\n"
    "group @g name=\"g\" timer=100000000\n"
    "flag @on name=\"never\" initial=1\n"
    "condition @never forbidden=@on\n";

// What the spies saw, in order.
struct CallLog {
  // One list for all writers, so an entry's index gives its place among the calls of every part.
  std::vector<std::string> calls;
  void add(const std::string& call) { calls.push_back(call); }
};

// Logs the calls whose order matters and answers the root's questions from public fields that a
// test sets beforehand.
class SpyHUD : public ap_GameHUDPart {
 public:
  explicit SpyHUD(CallLog* log) : log(log) {}
  void update(int32_t) override { log->add("hud"); }
  bool isHeartsAnimating() override { return heartsAnimating; }
  void setHearts(int32_t n) override { hearts = n; }
  void updateProgress() override {
    log->add("hud.progress");
    // Counted as well as logged, so a test can check the number without searching the log.
    ++progressUpdates;
  }
  bool isTutorialRunning() override { return tutorial; }
  bool pointerPressed(int32_t, int32_t) override {
    log->add("hud.press");
    // The press is logged whatever the answer; takesPress only decides what the caller is told.
    return takesPress;
  }
  void pointerReleasedElsewhere(int32_t, int32_t, int32_t pointer) override {
    // The pointer's number is part of the entry: pointer 1 gives "hud.releasedElsewhere1".
    log->add("hud.releasedElsewhere" + std::to_string(pointer));
  }
  void pointerPressedElsewhere(int32_t, int32_t, int32_t pointer) override {
    log->add("hud.pressedElsewhere" + std::to_string(pointer));
  }
  // The base value has its lowest bit clear, so the flag survives the OR: running writes
  // 0x48554401, otherwise 0x48554400. loadState reads one int back, which keeps the stream in step
  // for whatever follows the HUD's state.
  void saveState(mid_DataOutputStream* out, bool running) override { out->writeInt(0x48554400 | (running ? 1 : 0)); }
  void loadState(mid_DataInputStream* in) override { saved = in->readInt(); }
  // Borrowed from the SpyParts that made the spy, which must therefore outlive the game.
  CallLog* log;
  bool heartsAnimating = false;
  bool tutorial = false;
  bool takesPress = false;
  // Stays -1 until setHearts is called, so a call with 0 can be told from no call.
  int32_t hearts = -1;
  int32_t progressUpdates = 0;
  // 0 is neither of the values saveState writes, so it means that nothing was loaded.
  int32_t saved = 0;
};

class SpyLevel : public ap_GameLevelPart {
 public:
  explicit SpyLevel(CallLog* log) : log(log) {}
  void update(int32_t) override { log->add("level"); }
  void resetEmitters() override { log->add("level.resetEmitters"); }
  CallLog* log;
};

// Bow calls are logged under "bow" and the arrows' own frame step under "arrows", so the two can
// be ordered against each other. hasNoBonus and restorePointers answer from their fields and leave
// no entry.
class SpyArrows : public ap_GameArrowsPart {
 public:
  explicit SpyArrows(CallLog* log) : log(log) {}
  void updateBow(int32_t) override { log->add("bow"); }
  void update(int32_t) override { log->add("arrows"); }
  void updateTrail(int32_t) override { log->add("bow.trail"); }
  void updatePose(int32_t) override { log->add("bow.pose"); }
  // The two directions get separate names, so a test can look for one without decoding an
  // argument.
  void setBowEnabled(bool on) override { log->add(on ? "bow.enabled" : "bow.disabled"); }
  void resetAim(int32_t pointer) override { log->add("bow.resetAim" + std::to_string(pointer)); }
  void resetBowMode() override { log->add("bow.resetMode"); }
  void pointerPressed(int32_t, int32_t, int32_t pointer) override { log->add("bow.press" + std::to_string(pointer)); }
  bool hasNoBonus() override { return noBonus; }
  void applyArrowBonus(int32_t kind) override { log->add("bow.bonus" + std::to_string(kind)); }
  bool restorePointers() override { return restores; }
  CallLog* log;
  bool noBonus = true;
  bool restores = true;
};

class SpyEffects : public ap_GameEffectsPart {
 public:
  explicit SpyEffects(CallLog* log) : log(log) {}
  void update(int32_t) override { log->add("effects"); }
  CallLog* log;
};

class SpyFlock : public ap_GameFlockPart {
 public:
  explicit SpyFlock(CallLog* log) : log(log) {}
  void update(int32_t) override { log->add("flock"); }
  CallLog* log;
};

class SpyGrid : public ap_GameGridPart {
 public:
  explicit SpyGrid(CallLog* log) : log(log) {}
  void update() override { log->add("grid"); }
  // Additions and removals are only counted; neither the object nor the moment is kept, and the
  // log shows just the grid's update.
  void add(ap_GameObject*) override { ++added; }
  void remove(ap_GameObject*) override { ++removed; }
  CallLog* log;
  int32_t added = 0, removed = 0;
};

class SpyRenderer : public ap_GameRendererPart {
 public:
  explicit SpyRenderer(CallLog* log) : log(log) {}
  void update(int32_t) override { log->add("renderer"); }
  bool isFollowingArrow() override { return followingArrow; }
  void getViewTransform(m3g_Transform* out) override {
    log->add("renderer.view");
    // The identity leaves any transform combined with it unchanged, so results do not depend on a
    // camera.
    out->setIdentity();
  }
  CallLog* log;
  bool followingArrow = false;
};

class SpyPlayer : public ap_GamePlayerPart {
 public:
  explicit SpyPlayer(CallLog* log) : log(log) {}
  void update(int32_t) override { log->add("player"); }
  int32_t getHearts() override {
    log->add("player.hearts");
    // m_hearts comes from the base class; the spy only adds the log entry, which shows when the
    // root asks.
    return m_hearts;
  }
  CallLog* log;
};

class SpyCinematic : public ap_GameCinematicPart {
 public:
  explicit SpyCinematic(CallLog* log) : log(log) {}
  void update(int32_t) override { log->add("cinematic"); }
  // start does not set this: a test switches `active` itself to put the root in or out of a
  // cinematic.
  bool isActive() override { return active; }
  void start(const ap_ScriptGroupData&) override { log->add("cinematic.start"); }
  CallLog* log;
  bool active = false;
};

// What is shown goes into `shown`, not the log, in three forms: 100 points at multiplier 2 give
// "100x2", 50 points at a node give "+50", and kind 3 gives "kind3".
class SpyTooltips : public ap_GameTooltipsPart {
 public:
  explicit SpyTooltips(CallLog* log) : log(log) {}
  void update(int32_t) override { log->add("tooltips"); }
  void showAt(const m3g_Transform&, int32_t points, int32_t multiplier) override {
    shown.push_back(std::to_string(points) + "x" + std::to_string(multiplier));
  }
  void showAtNode(const m3g_Transform&, int32_t points) override { shown.push_back("+" + std::to_string(points)); }
  void showKind(const m3g_Transform&, int32_t kind) override { shown.push_back("kind" + std::to_string(kind)); }
  CallLog* log;
  std::vector<std::string> shown;
};

// Spies for every component; the last game made keeps them (not counted
// here: the game owns them).
class SpyParts : public ap_GameParts {
 public:
  // The assignment inside the call keeps a plain pointer for the test while com_store puts the spy
  // in the game's slot. Making another game overwrites the pointer, and it is good only as long as
  // the game holding the spy lives.
  void makeHUD(ap_GameHUDPart** out, ap_IGame*) override { com_store(out, hud = new SpyHUD(&log)); }
  void makeLevel(ap_GameLevelPart** out, ap_IGame*) override { com_store(out, level = new SpyLevel(&log)); }
  void makeArrows(ap_GameArrowsPart** out, ap_IGame*) override { com_store(out, arrows = new SpyArrows(&log)); }
  // No pointer is kept for the effects, nor for the flock below; they show up only through the
  // log.
  void makeEffects(ap_GameEffectsPart** out, ap_IGame*) override { com_store(out, new SpyEffects(&log)); }
  void makeFlock(ap_GameFlockPart** out, ap_IGame*) override { com_store(out, new SpyFlock(&log)); }
  void makeGrid(ap_GameGridPart** out, ap_IGame*) override { com_store(out, grid = new SpyGrid(&log)); }
  void makeRenderer(ap_GameRendererPart** out, ap_IGame*) override { com_store(out, renderer = new SpyRenderer(&log)); }
  void makePlayer(ap_GamePlayerPart** out, ap_IGame*) override { com_store(out, player = new SpyPlayer(&log)); }
  void makeCinematic(ap_GameCinematicPart** out, ap_IGame*) override {
    com_store(out, cinematic = new SpyCinematic(&log));
  }
  void makeTooltips(ap_GameTooltipsPart** out, ap_IGame*) override { com_store(out, tooltips = new SpyTooltips(&log)); }
  // Every spy holds this object's address, so SpyParts must stay in place while a game made with
  // it exists.
  CallLog log;
  SpyHUD* hud = nullptr;
  SpyLevel* level = nullptr;
  SpyArrows* arrows = nullptr;
  SpyGrid* grid = nullptr;
  SpyRenderer* renderer = nullptr;
  SpyPlayer* player = nullptr;
  SpyCinematic* cinematic = nullptr;
  SpyTooltips* tooltips = nullptr;
};

// The session logs the clock's moves: the scores' frame step.
class SpySession : public ap_PlainSession {
 public:
  void setMissionTime(int32_t time) override {
    // The log is null until the fixture sets it, and the entry is written before the time is
    // passed on to the plain session.
    if (log != nullptr) log->add("scores");
    ap_PlainSession::setMissionTime(time);
  }
  CallLog* log = nullptr;
};

// A behaviour that logs its object's update: the population's frame step.
class SpyBehaviour : public ap_GameBehaviourBase {
 public:
  SpyBehaviour(ap_GameObject* object, CallLog* log) : ap_GameBehaviourBase(object), log(log) {}
  // Each object carrying this behaviour adds its own entry, so two of them give "objects" twice
  // for one update of both.
  void update(int32_t) override { log->add("objects"); }
  CallLog* log;
};

// A game over a level written by levelwriter, with a MIDlet for ids, the
// generator and the table saved objects resolve through, a plain session
// and spy components.
class RootTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    com_store(&midlet, new ap_Midlet());
    // A fixed seed makes the random choices the same on each run.
    midlet->getRandom()->setSeed(7);
    com_store(&records, new ap_Statistics());
    session.statistics = records;
    session.random = midlet->getRandom();
    // Joins the session to the spies' log, so "scores" lands in order among the components'
    // entries.
    session.log = &parts.log;
  }
  void TearDown() override {
    // The game goes first, because it was built over the level data freed next and uses the
    // session, whose records and generator come from the objects cleared last.
    game.reset();
    for (ap_LevelData* l : levels) ap_LevelData::free(l);
    levels.clear();
    com_clear(&records);
    com_clear(&midlet);
    FrameworkTest::TearDown();
  }

  // Returns null with a test failure when the text cannot be written or the bytes do not load. On
  // success the fixture owns the level and frees it in TearDown, so callers must not.
  const ap_LevelData* write(const std::string& text) {
    levelwriter::LevelImage image;
    std::string error;
    if (!levelwriter::writeLevel(text, &image, &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    ap_LevelData* level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
    if (level == nullptr || !level->check()) {
      ADD_FAILURE() << "the level does not load: " << ap_LevelData::lastError();
      ap_LevelData::free(level);
      return nullptr;
    }
    // Kept until TearDown even when a later build replaces the game, so a game made from an
    // earlier level still has its data.
    levels.push_back(level);
    return level;
  }
  // A new game of that script; false (and a failure) when it is no level.
  bool build(const std::string& script, const std::string& extra = "") {
    // When the level fails, `game` is left as it was, so a test should stop on false.
    const ap_LevelData* level = write(rootLevelText(script, extra));
    if (level == nullptr) return false;
    game.reset(new ap_Game(level, false, &session, &parts));
    return true;
  }

  std::vector<uint8_t> save() {
    // 64 is only the starting capacity; the stream grows as the state is written.
    com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(64));
    com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
    game->saveState(out.get());
    com_Ref<com_ByteArray> array;
    bytes->toByteArray(array.slot());
    // Copied out, since the counted array is let go at the end of the method.
    return std::vector<uint8_t>(array->data(), array->data() + array->length());
  }
  // A new game of the same level loaded from the bytes, as the in-game
  // menu loads one; the stream's error flag comes back through `failed`.
  com_Ref<ap_Game> load(const std::vector<uint8_t>& bytes, bool* failed) {
    // Each load starts with a fresh table, so objects registered by an earlier load cannot be
    // found by this one.
    midlet->releaseRestoreTable();
    midlet->createRestoreTable();
    // Needs a game from build, whose level data it shares. The pointers in `parts` now lead to the
    // loaded game's spies, while `game` stays the old one; take any pointer to the old spies
    // before calling this.
    com_Ref<ap_Game> loaded(new ap_Game(game->getLevelData(), false, &session, &parts));
    com_Ref<com_ByteArray> array(com_ByteArray::create(bytes.data(), static_cast<int32_t>(bytes.size())));
    com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
    com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
    loaded->loadState(in.get());
    *failed = in->hasError();
    return loaded;
  }

  // Plain pointers, counted by hand: com_store takes the reference in SetUp and com_clear drops it
  // in TearDown.
  ap_Midlet* midlet = nullptr;
  ap_Statistics* records = nullptr;
  SpyParts parts;
  SpySession session;
  std::vector<ap_LevelData*> levels;
  // Declared last so that it is destroyed first, before the parts and the session it points to.
  com_Ref<ap_Game> game;
};
