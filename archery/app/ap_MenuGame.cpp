/*
 * Runs a mission on the screen and the pause panel that can replace it, steered by the transition
 * state and m_paused. Gaining focus either builds a game and enters state 2 or opens the panel in
 * state 7. In state 1 each time tick steps the game and reads its state; an ending, a bonus stage
 * or a pause starts a leaving transition, and onTransitionEnd decides what follows. A game is
 * turned into bytes by writeSnapshot and rebuilt from them by startGame, so the bytes must be
 * written before the game is released.
 */
#include "ap_MenuGame.h"

#include "ap_APGameCanvas.h"
#include "ap_IGame.h"
#include "ap_LevelData.h"
#include "ap_Menu.h"
#include "ap_MenuBriefing.h"
#include "ap_MenuHelp.h"
#include "ap_MenuOptions.h"
#include "ap_MenuQuestion.h"
#include "ap_MenuResources.h"
#include "ap_MenuResult.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Settings.h"
#include "ap_Sounds.h"
#include "ap_Statistics.h"
#include "ap_TextLabel.h"
#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_EventDescriptor.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_World.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

// The two soft keys of the toolkit; the TV's back key is the second.
constexpr int32_t SoftKeyLeft = 17;
constexpr int32_t SoftKeyRight = 18;
constexpr int32_t TitleText = 6;
constexpr int32_t BonusTitleText = 281;
constexpr int32_t LastLevel = 11;
// Highest track playLevelMusic accepts; a level record with a value outside 0 to 12 leaves the
// current music alone.
constexpr int32_t LastMusicTrack = 12;
// The entry state that shows the pause panel again.
constexpr int32_t PanelReturnEntry = 7;

struct ItemRow {
  const char16_t* touch;
  const char16_t* anim;
  const char16_t* text;
  int32_t textId;
};

// The row index becomes the item index that onItemClicked switches on, so the rows must stay in
// the order of the Item enum.
constexpr ItemRow PauseItems[6] = {
    {u"touch_resume", u"anim_resume", u"text_resume", 7}, {u"touch_options", u"anim_options", u"text_options", 2},
    {u"touch_main", u"anim_main", u"text_main", 9},       {u"touch_restart", u"anim_restart", u"text_restart", 267},
    {u"touch_help", u"anim_help", u"text_help", 4},       {u"touch_exit", u"anim_exit", u"text_exit", 5},
};

ap_APGameCanvas* gameCanvas() { return ap_APGameCanvas::getInstance(); }
// Null without a canvas, so callers test the result before using it.
ap_Menu* gameMenus() { return gameCanvas() != nullptr ? gameCanvas()->getMenu() : nullptr; }

com_LogStream& gameLog() { return com_LogStream::get(com_LogStream::Information); }

// A byte array of at most `MaxSnapshot` bytes after its length; -1 none.
void readSnapshot(mid_DataInputStream* in, com_ByteArray** out) {
  // Clearing first means a missing or broken record leaves null here, not the bytes held before.
  com_clear(out);
  const int32_t length = ap_UtilsRMS::readInt(in, -1, ap_MenuGame::MaxSnapshot);
  // -1 is what writeBytes puts for no array. A length of 0 goes on and gives an empty array, so
  // the two cases stay apart.
  if (length < 0 || in->hasError()) return;
  com_Ref<com_ByteArray> bytes(com_ByteArray::create(length));
  if (!bytes) {
    // A failed allocation becomes a stream error; otherwise the caller would take it for an absent
    // snapshot and read the next fields from the middle of the bytes.
    in->setError();
    return;
  }
  if (length > 0) in->readFully(bytes.get(), 0, length);
  // Stored only after a complete read, so a cut-off array does not reach the caller.
  if (!in->hasError()) com_store(out, bytes.get());
}

// Counterpart of readSnapshot: null is written as -1 alone, an empty array as 0 alone, and three
// bytes as the int 3 followed by the bytes.
void writeBytes(mid_DataOutputStream* out, com_ByteArray* bytes) {
  if (bytes == nullptr) {
    out->writeInt(-1);
    return;
  }
  out->writeInt(bytes->length());
  if (bytes->length() > 0) out->write(bytes, 0, bytes->length());
}

}  // namespace

com_ClassInfo* ap_MenuGame::getClassInfo() { return com_ClassInfo::define<ap_MenuGame, ap_MenuBase>("ap_MenuGame"); }
com_ClassInfo* ap_MenuGame::getClass() const { return getClassInfo(); }

ap_MenuGame::ap_MenuGame(jgp_WindowBase* root) : ap_MenuBase(root, TitleText) {
  com_store(&m_items, new ap_MenuItemContainer(this, 6));
  for (int32_t i = 0; i < 6; ++i) {
    const ItemRow& row = PauseItems[i];
    m_items->initItem(i, row.touch, row.anim, ap_MenuItem::Click, false, false, static_cast<int32_t>(0xffc8c8c8u));
    m_items->setItemStateAnim(i, 0, 7000, 8200);
    com_Ref<mid_String> text;
    ap_RES::getText(text.slot(), row.textId);
    com_Ref<ap_TextLabel> label(
        new ap_TextLabel(row.text, text.get(), ap_TextLabel::CentreH | ap_TextLabel::CentreV, false, nullptr, false));
    m_items->setItemLabel(i, label.get());
  }
  m_inputLead = 4000;
}

// This body runs before the base destructor, so the inherited m_resources and m_items that
// hidePausePanel uses still exist.
ap_MenuGame::~ap_MenuGame() {
  if (m_pauseScene != nullptr) hidePausePanel();
  releaseGame();
  com_clear(&m_snapshot);
  com_clear(&m_interruptedSnapshot);
}

// --- The game -------------------------------------------------------------------

void ap_MenuGame::makeFreshGame() {
  // The old game goes before the new one is made, so the two do not exist side by side. Without a
  // canvas the factory gets a null level; callers check m_game afterwards.
  releaseGame();
  const ap_LevelData* level = gameCanvas() != nullptr ? gameCanvas()->getLevel() : nullptr;
  ap_GameFactory::make(&m_game, level, false);
}

// Starts from m_snapshot if there is one, otherwise fresh. A false flag at the front of the bytes,
// a read error or pointers that do not restore all end in a fresh game as well. m_snapshot itself
// is kept.
void ap_MenuGame::startGame() {
  m_itemsHideRange[0] = 5800;
  m_itemsHideRange[1] = 7600;
  releaseGame();
  if (m_snapshot != nullptr) {
    ap_Midlet* midlet = ap_Midlet::getInstance();
    // A table that already exists belongs to someone else, so only one created here is released at
    // the end.
    const bool ownTable = midlet != nullptr && midlet->getRestoreTable() == nullptr;
    if (ownTable) midlet->createRestoreTable();
    com_Ref<mid_ByteArrayInputStream> bytes(new mid_ByteArrayInputStream(m_snapshot));
    com_Ref<mid_DataInputStream> in(new mid_DataInputStream(bytes.get()));
    if (in->readBoolean() && !in->hasError()) {
      makeFreshGame();
      if (m_game != nullptr) {
        // The record is read into a newly made game and restorePointers runs after it, both before
        // the restore table is released below.
        m_game->loadState(in.get());
        const bool restored = m_game->restorePointers();
        if (!restored || in->hasError()) {
          com_LogStream::get(com_LogStream::Error).write("ap_MenuGame::startGame: the snapshot does not restore\n");
          // A half-loaded game cannot be relied on, so it is replaced and the mission starts over.
          makeFreshGame();
        }
      }
    } else {
      makeFreshGame();
    }
    if (ownTable) midlet->releaseRestoreTable();
  } else {
    makeFreshGame();
  }
  // One step before the first tick or paint. The flag is true only here; the call made from the
  // time tick passes false.
  if (m_game != nullptr) m_game->update(ap_GameClock::frameDelta, true);
  playLevelMusic();
}

// Returns early without sound, settings or a level, or with music switched off. What is playing
// then goes on, so this does not silence the panel's track.
void ap_MenuGame::playLevelMusic() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  const ap_LevelData* level = gameCanvas() != nullptr ? gameCanvas()->getLevel() : nullptr;
  if (midlet == nullptr || midlet->getSound() == nullptr || level == nullptr) return;
  if (midlet->getSettings() == nullptr || midlet->getSettings()->music == 0) return;
  // The level's track, word 56 of its root record.
  const int32_t track = level->word(56);
  if (track >= 0 && track <= LastMusicTrack) midlet->getSound()->playMusic(track);
}

// Without a game the result is still an array, holding only the false flag, which startGame reads
// as a request for a fresh game. A null snapshot and an empty one therefore lead to the same
// start.
void ap_MenuGame::writeSnapshot(com_ByteArray** out) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(32));
  com_Ref<mid_DataOutputStream> data(new mid_DataOutputStream(bytes.get()));
  data->writeBoolean(m_game != nullptr);
  if (m_game != nullptr) m_game->saveState(data.get());
  com_clear(out);
  bytes->toByteArray(out);
}

void ap_MenuGame::releaseGame() { com_clear(&m_game); }

// --- The pause panel ----------------------------------------------------------

void ap_MenuGame::showPausePanel() {
  // Track 0 takes over from the mission's track until startGame calls playLevelMusic on resume.
  // With music off or no settings, playback stops instead.
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet != nullptr && midlet->getSound() != nullptr) {
    if (midlet->getSettings() != nullptr && midlet->getSettings()->music != 0)
      midlet->getSound()->playMusic(0);
    else
      midlet->getSound()->stopMusic();
  }
  setTitle(TitleText, 0);
  // startGame sets m_itemsHideRange to 5800 and 7600 for the mission view, so the panel must put
  // its own ranges back each time it opens.
  m_itemsShowRange[0] = 0;
  m_itemsShowRange[1] = 7000;
  m_itemsHideRange[0] = 1800;
  m_itemsHideRange[1] = 7000;
  // A scene still held is handed back first; loading over it would lose the pointer that unloadM3G
  // needs.
  if (m_pauseScene != nullptr) hidePausePanel();
  if (m_resources != nullptr) m_resources->loadM3G(&m_pauseScene, PauseScene);
  initItems(m_items, m_pauseScene);
}

// The scene is unloaded before com_clear drops the pointer to it. Without a scene only the items
// are cleared.
void ap_MenuGame::hidePausePanel() {
  if (m_pauseScene != nullptr && m_resources != nullptr) m_resources->unloadM3G(m_pauseScene);
  com_clear(&m_pauseScene);
  if (m_items != nullptr) m_items->clear();
}

// Stores the inverse of the camera's transform at the end of transition 4. paintContent multiplies
// the current camera by it, so at that end pose the product is the identity, the same view state 1
// paints with. For example, with the end pose at 5 along x, a camera still at 3 gives an offset of
// -2, and at 5 gives 0.
void ap_MenuGame::computePauseTransform() {
  m_pauseTransform.setIdentity();
  ap_Menu* menus = gameMenus();
  if (menus == nullptr) return;
  const ap_MenuTransition view = getStateTransition(4);
  const int32_t time = menus->getAnimTime();
  const bool pose = menus->getTitlePose();
  // The menus' time is moved only to sample the camera there. The old time must be put back below,
  // or the backdrop would jump.
  menus->setAnimTime(view.to, pose);
  menus->getCameraTransform(&m_pauseTransform);
  if (!m_pauseTransform.invert()) m_pauseTransform.setIdentity();
  menus->setAnimTime(time, pose);
}

// --- Showing and stepping -------------------------------------------------------

void ap_MenuGame::setEntryState(int32_t state) {
  // Only sets the flag that FocusGained reads, so it has to be called before the menu is shown: 2
  // starts a mission, 7 opens the panel. Another value is logged and leaves m_paused as it was.
  if (state == 2) {
    m_paused = false;
  } else if (state == 7) {
    m_paused = true;
  } else {
    com_LogStream::get(com_LogStream::Error)
        .write("ap_MenuGame::setEntryState state should be equal ")
        .write(2)
        .write(" or ")
        .write(7)
        .write("\n");
  }
}

bool ap_MenuGame::onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) {
  ap_MenuBase::onFrameEvent(type, source, argument);
  gameLog().write("ap_MenuGame.onFrameEvent... ").write(type).write("\n");
  if (type == jgp_FrameListener::FocusGained) {
    computePauseTransform();
    if (gameMenus() != nullptr) gameMenus()->clearBackStack();
    if (m_paused) {
      showPausePanel();
      setState(7);
    } else {
      // Mode 3 is set by onTransitionEnd for a bonus stage. If it is still set when a new mission
      // starts, the normal mode and the interrupted mission's level are put back, which must
      // happen before m_returnLevel is zeroed below.
      if (gameCanvas() != nullptr && gameCanvas()->getGameMode() == 3) {
        gameCanvas()->setGameMode(0);
        gameCanvas()->setCurLevel(m_returnLevel);
      }
      m_savedScore = 0;
      m_savedTime = 0;
      m_returnLevel = 0;
      com_clear(&m_interruptedSnapshot);
      // Must be gone before startGame, which would otherwise resume the old mission.
      com_clear(&m_snapshot);
      m_nextLevel = -1;
      setTitle(-1, 0);
      startGame();
      setState(2);
    }
  } else if (type == jgp_FrameListener::FocusLost) {
    // m_paused tells which of the two is held. The snapshot is kept either way, so the panel can
    // come back from options or help and still resume the mission.
    if (m_paused)
      hidePausePanel();
    else
      releaseGame();
  }
  gameLog().write("ap_MenuGame.onFrameEvent... ").write(type).write(" done\n");
  return false;
}

// The target is written after setState, because setState may reset the transition; onTransitionEnd
// keeps the target in a local for the same reason.
void ap_MenuGame::leave(int32_t state, int32_t targetMenu) {
  setState(state);
  m_transition.targetMenu = targetMenu;
}

void ap_MenuGame::handleEvent(jgp_EventDescriptor* event, mid_Object* argument) {
  ap_MenuBase::handleEvent(event, argument);
  if (!isTimeTick(event) || m_game == nullptr) return;
  const int32_t dt = ap_GameClock::frameDelta;
  // Outside state 1 the game only idles and its state is not examined, so an ending starts one
  // leaving transition and not a new one on each tick.
  if (m_transition.state != 1) {
    m_game->updateIdle(dt);
    // Starts at 0 when state 4 is entered, counts up there and down again in state 5. With ticks
    // of 40 the flag below turns true on the eighth, at 320.
    if (m_transition.state == 4) m_viewBlend += dt;
    if (m_transition.state == 5) m_viewBlend -= dt;
    m_game->updateMenuTransition(dt, m_transition.state == 4, m_viewBlend > 300);
    return;
  }
  const int32_t mode = gameCanvas() != nullptr ? gameCanvas()->getGameMode() : 0;
  switch (m_game->getGameState()) {
    case 1:
      if (mode == 0) {
        // State 1 is a won mission. Menu 1 tells its closing story, except after level 12, which
        // goes straight to the result in menu 5.
        leave(5, gameCanvas() != nullptr && gameCanvas()->getCurLevel() == 12 ? 5 : 1);
      } else if (mode == 3) {
        // A won bonus stage returns to the interrupted mission. Target 2 is this menu itself, so
        // onTransitionEnd starts that level in place.
        m_nextLevel = m_returnLevel;
        leave(5, 2);
      } else {
        leave(5, 5);
      }
      setTitle(-1, 0);
      break;
    case 2:
      leave(5, 5);
      setTitle(-1, 0);
      break;
    case 3:
    case 4: {
      // The mission asks for a bonus stage: state 3 leads to level 15, state 4 to level 14. Score,
      // time, level and snapshot are kept now, while the game still exists, because
      // onTransitionEnd releases it.
      const int32_t state = m_game->getGameState();
      if (gameCanvas() != nullptr) {
        m_savedScore = gameCanvas()->getMissionScore();
        m_savedTime = gameCanvas()->getMissionTime();
        m_returnLevel = gameCanvas()->getCurLevel();
      }
      writeSnapshot(&m_interruptedSnapshot);
      m_nextLevel = state == 3 ? 15 : 14;
      leave(5, 2);
      setTitle(BonusTitleText, 1);
      break;
    }
    case 5:
      // A pause. m_nextLevel is left alone; at -1 it makes onTransitionEnd go on to state 6 and
      // the panel, not to another level.
      writeSnapshot(&m_snapshot);
      leave(5, 2);
      setTitle(-1, 0);
      break;
    default: m_game->update(dt, false); break;
  }
}

// Picks the step after each finished transition. A mission opens through 2 and 4, a pause goes
// through 5 and 6 to 7, other exits from play go through 5 and 3, and resuming goes through 8 back
// to 2.
void ap_MenuGame::onTransitionEnd() {
  switch (m_transition.state) {
    case 2:
      setState(4);
      m_viewBlend = 0;
      return;
    case 3: {
      // Read and cleared at once, so a later exit is not mistaken for a change of level.
      const int32_t t = m_nextLevel;
      m_nextLevel = -1;
      if (m_transition.targetMenu != 2 || t == -1) {
        ap_MenuBase::onTransitionEnd();
        return;
      }
      releaseGame();
      ap_APGameCanvas* c = gameCanvas();
      if (t == 14 || t == 15) {
        // A bonus stage must start fresh, so the snapshot is cleared; the mission waits in
        // m_interruptedSnapshot. Score and time count from 0 for the stage.
        com_clear(&m_snapshot);
        if (c != nullptr) {
          c->setMissionScore(0);
          c->setMissionTime(0);
        }
      } else {
        if (c != nullptr) {
          // The stage's score has to be copied before the saved one overwrites it. With 300 from
          // the stage and 1200 saved, the pending score becomes 300 and the mission score 1200
          // again.
          c->setPendingScore(c->getMissionScore());
          c->setMissionScore(m_savedScore);
          c->setMissionTime(m_savedTime);
        }
        // Puts the interrupted mission where startGame looks for it, so the call below resumes it.
        com_store(&m_snapshot, m_interruptedSnapshot);
        com_clear(&m_interruptedSnapshot);
        m_savedScore = 0;
        m_savedTime = 0;
        m_returnLevel = 0;
      }
      // Mode and level come before startGame, because the new game and its music take the level
      // from the canvas.
      if (c != nullptr) {
        c->setGameMode(t == 14 || t == 15 ? 3 : 0);
        c->setCurLevel(t);
      }
      setTitle(-1, 0);
      startGame();
      setState(2);
      return;
    }
    case 5: {
      const int32_t target = m_transition.targetMenu;
      if (target == 2 && m_nextLevel == -1) {
        setState(6);
        return;
      }
      setState(3);
      m_transition.targetMenu = target;
      return;
    }
    case 6:
      m_nextLevel = -1;
      // The snapshot was written when the pause was detected, so the game can go now.
      releaseGame();
      m_paused = true;
      showPausePanel();
      // The panel textures depend on m_paused, so the refresh must come after the flag changes;
      // state 8 keeps the same order.
      if (gameMenus() != nullptr) gameMenus()->updatePanels();
      setState(7);
      return;
    case 8:
      hidePausePanel();
      m_paused = false;
      setTitle(-1, 0);
      startGame();
      if (gameMenus() != nullptr) gameMenus()->updatePanels();
      setState(2);
      return;
    case 4:
      ap_MenuBase::onTransitionEnd();
      gameLog().write("Mission - playing\n");
      return;
    default: ap_MenuBase::onTransitionEnd(); return;
  }
}

void ap_MenuGame::onItemClicked(int32_t index) {
  switch (index) {
    // Resuming stays in this menu and needs no target; the game is rebuilt when state 8 ends.
    case Resume: setState(8); break;
    case Options:
      leave(3, 7);
      m_transition.targetEntry = 11;
      break;
    // The question's kind and text are only stored here. goToTargetMenu passes them on when the
    // menu is really left.
    case MainMenu:
      leave(3, ap_Menu::Question);
      m_questionKind = 0;
      m_questionText = 19;
      break;
    case Restart:
      leave(3, ap_Menu::Question);
      m_questionKind = 1;
      m_questionText = 18;
      break;
    case Help: leave(3, 9); break;
    case Exit:
      m_introRunning = true;
      leave(3, ap_Menu::Question);
      m_questionKind = 2;
      m_questionText = 17;
      break;
    default: break;
  }
}

void ap_MenuGame::goToTargetMenu() {
  // Read before the base call, since losing focus during the switch releases the game and the
  // outcome with it.
  m_leftWon = m_game != nullptr && m_game->getGameState() == 1;
  ap_MenuBase::goToTargetMenu();
  ap_Menu* menus = gameMenus();
  const int32_t target = m_transition.targetMenu;
  // The question, the options and help come back to the pause panel.
  if (target == ap_Menu::Question)
    ap_MenuQuestion::ask(menus, m_questionKind, m_questionText, PanelReturnEntry);
  else if (target == ap_MenuOptions::Id || target == ap_MenuHelp::Id)
    ap_SceneMenu::setReturnEntryOf(menus, target, PanelReturnEntry);
  if (target == 1 && menus != nullptr) {
    // The won mission's closing story.
    com_Ref<ap_MenuBase> story;
    menus->getMenu(story.slot(), 1);
    if (story && com_isInstance<ap_MenuBriefing>(story.get())) static_cast<ap_MenuBriefing*>(story.get())->setMode(2);
    return;
  }
  if (target != 5 || menus == nullptr) return;
  com_Ref<ap_MenuBase> result;
  menus->getMenu(result.slot(), 5);
  if (result && com_isInstance<ap_MenuResult>(result.get()))
    static_cast<ap_MenuResult*>(result.get())->setMissionResult(m_leftWon ? 1 : 0);
}

// --- Drawing and input ------------------------------------------------------------

void ap_MenuGame::paintContent(mid_Graphics* graphics) {
  if (m_paused) {
    ap_MenuBase::paintContent(graphics);
    return;
  }
  // While playing, the game is painted alone under the identity. During transitions it is painted
  // under the moving camera and the menu's own content goes over it.
  if (m_transition.state == 1) {
    m3g_Transform identity;
    if (m_game != nullptr) m_game->paint(graphics, &identity, false);
    return;
  }
  if (m_game != nullptr) {
    m3g_Transform view;
    if (gameMenus() != nullptr) gameMenus()->getCameraTransform(&view);
    view.postMultiply(m_pauseTransform);
    m_game->paint(graphics, &view, true);
  }
  ap_MenuBase::paintContent(graphics);
}

void ap_MenuGame::paintExtra(m3g_Graphics3D* g3d) {
  if (m_pauseScene == nullptr || g3d == nullptr) return;
  m3g_Transform identity;
  g3d->render(static_cast<m3g_Node*>(m_pauseScene), &identity);
  if (m_items != nullptr) m_items->drawLabels(g3d, &identity);
}

bool ap_MenuGame::handleKey(int32_t key) {
  // Both soft keys act alike: on the panel they press the main menu item, in play the game's menu
  // button. The pause itself starts only when handleEvent reads game state 5.
  if (key != SoftKeyLeft && key != SoftKeyRight) return jgp_FrameWindow::handleKey(key);
  if (m_paused)
    pressItemIfAllowed(MainMenu);
  else if (m_game != nullptr)
    m_game->pressMenuButton();
  return true;
}

// Left empty because the raw handlers below take the same input with its pointer number and call
// the base versions themselves when paused; acting here too would handle a press twice.
int32_t ap_MenuGame::pointerPressed(int32_t /*x*/, int32_t /*y*/) { return 0; }
int32_t ap_MenuGame::pointerReleased(int32_t /*x*/, int32_t /*y*/) { return 0; }
int32_t ap_MenuGame::pointerDragged(int32_t /*x*/, int32_t /*y*/) { return 0; }

int32_t ap_MenuGame::pointerMoved(int32_t x, int32_t y) {
  const int32_t result = ap_MenuBase::pointerMoved(x, y);
  if (!m_paused && m_transition.state == 1 && m_game != nullptr) m_game->handlePointerMoved(x, y);
  return result;
}

int32_t ap_MenuGame::pointerPressedRaw(int32_t x, int32_t y, int32_t pointer) {
  // The panel follows pointer 0 only, while the game is given every pointer with its number.
  if (m_paused) return pointer == 0 ? ap_MenuBase::pointerPressed(x, y) : 0;
  if (m_transition.state != 1 || m_game == nullptr) return 0;
  m_game->handlePointerPressed(x, y, pointer);
  return 1;
}

void ap_MenuGame::pointerReleasedRaw(int32_t x, int32_t y, int32_t pointer) {
  if (m_paused) {
    if (pointer == 0) ap_MenuBase::pointerReleased(x, y);
    return;
  }
  if (m_transition.state == 1 && m_game != nullptr) m_game->handlePointerReleased(x, y, pointer);
}

void ap_MenuGame::pointerDraggedRaw(int32_t x, int32_t y, int32_t pointer) {
  if (m_paused) {
    if (pointer == 0) ap_MenuBase::pointerDragged(x, y);
    return;
  }
  if (m_transition.state == 1 && m_game != nullptr) m_game->handlePointerDragged(x, y, pointer);
}

int32_t ap_MenuGame::getPanelTextureA() { return m_paused ? 19 : -1; }
int32_t ap_MenuGame::getPanelTextureB() { return m_paused ? 20 : -1; }

// Having no game, as on the panel, does not hold readiness back.
bool ap_MenuGame::isReady() { return ap_MenuBase::isReady() && (m_game == nullptr || m_game->restorePointers()); }

// --- The saved record ---------------------------------------------------------------

void ap_MenuGame::saveState(mid_DataOutputStream* out) {
  ap_MenuBase::saveState(out);
  const int32_t state = m_game != nullptr ? m_game->getGameState() : 0;
  // Read back as m_paused. A game in state 0 or 5 returns on the pause panel, while one in states
  // 1 to 4 returns running, so that handleEvent can still act on its ending or bonus stage.
  out->writeBoolean(m_game == nullptr || state < 1 || state > 4);
  // A running game is frozen now so the bytes are current; on the panel m_snapshot already holds
  // the mission from when it was paused.
  if (!m_paused) writeSnapshot(&m_snapshot);
  writeBytes(out, m_snapshot);
  // loadState reads these fields in the same order and without tags, so a change here needs the
  // same change there.
  out->writeInt(m_viewBlend);
  out->writeInt(m_savedScore);
  out->writeInt(m_savedTime);
  out->writeInt(m_returnLevel);
  out->writeInt(m_nextLevel);
  writeBytes(out, m_interruptedSnapshot);
}

void ap_MenuGame::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  m_paused = in->readBoolean();
  computePauseTransform();
  readSnapshot(in, &m_snapshot);
  m_viewBlend = in->readInt();
  m_savedScore = ap_UtilsRMS::readNonNegativeInt(in);
  m_savedTime = ap_UtilsRMS::readNonNegativeInt(in);
  m_returnLevel = ap_UtilsRMS::readInt(in, 0, LastLevel);
  m_nextLevel = ap_UtilsRMS::readInt(in, -1, 15);
  readSnapshot(in, &m_interruptedSnapshot);
  // A hidden menu only keeps the values; its panel or game is built when it gains focus.
  if (!isVisible()) return;
  if (m_paused) {
    ap_Midlet* midlet = ap_Midlet::getInstance();
    if (midlet != nullptr && midlet->getStatistics() != nullptr) midlet->getStatistics()->tutorialFlag = false;
    showPausePanel();
    if (m_introRunning) {
      setState(0);
      loadIntro();
    } else {
      setState(7);
    }
  } else {
    // Rebuilds the mission from the snapshot read above.
    startGame();
  }
}
