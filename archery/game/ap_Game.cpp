/*
 * Runs one mission: it builds the mission's parts, steps them each frame, routes pointer input and
 * passes calls between them. The parts get the game as an ap_IGame pointer, so most methods here
 * forward a call from one part to another. A frame enters through update, which moves the parts in
 * a fixed order, and setGameState decides whether play goes on, pauses or ends. Pointer events
 * pass the tutorial gate, then the HUD, and reach the bow only while no pause, cinematic or camera
 * follow blocks them. The saved state is a plain sequence, so saveState and loadState must visit
 * the parts in the same order, and restorePointers has its own pass.
 */
#include "ap_Game.h"

#include "ap_ArrowShot.h"
#include "ap_GameArrowPhysics.h"
#include "ap_GameArrows.h"
#include "ap_GameBonuses.h"
#include "ap_GameDataVerifier.h"
#include "ap_GameLevel.h"
#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameObjects.h"
#include "ap_GameParts.h"
#include "ap_GameResources.h"
#include "ap_GameScores.h"
#include "ap_GameScript.h"
#include "ap_GameSession.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Sounds.h"
#include "ap_Statistics.h"
#include "ap_UtilsGame.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "jgp_RasterFont.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

// The shooting bonus level plays with its own font and sets.
constexpr int32_t BonusShootingLevel = 14;
// Resource names of the game font: the levels' and the shooting bonus
// level's.
constexpr int32_t GameFont = 57;
constexpr int32_t BonusShootingFont = 58;

// Matches the factory's signature: the caller receives the game only as an ap_IGame. A game made
// this way gets the constructor's default session and parts.
void makeGame(ap_IGame** out, const ap_LevelData* level, bool tutorial) {
  ap_Game* game = new ap_Game(level, tutorial);
  com_store(out, static_cast<ap_IGame*>(game));
}

}  // namespace

com_ClassInfo* ap_Game::getClassInfo() { return com_ClassInfo::define<ap_Game, mid_Object, ap_IGame>("ap_Game"); }
com_ClassInfo* ap_Game::getClass() const { return getClassInfo(); }

// Must run before the factory is asked for a game, since this is where it learns about makeGame.
void ap_Game::installFactory() { ap_GameFactory::set(&makeGame); }

// The order of construction matters. Parts get `self` while the game is still half built, so a
// part must not count on one that is made further down. A null session means the program-wide one,
// and null parts mean the standard set.
ap_Game::ap_Game(const ap_LevelData* level, bool tutorial, ap_GameSession* session, ap_GameParts* parts)
    : m_level(level), m_session(session != nullptr ? session : ap_GameSession::program()) {
  ap_gameInfo().write("ap_Game::ap_Game() starts\n");
  // Lives on the stack, so the default part maker is gone once the constructor returns; it is
  // needed only while the parts are being made.
  ap_GameParts stand;
  ap_GameParts* make = parts != nullptr ? parts : &stand;
  // Comes before the first make call, so the maker knows the session for each part it creates.
  make->setSession(m_session);
  ap_IGame* self = this;
  ap_gameInfo().write("Checking data...\n");
  {
    // The inner block drops the verifier before the loading below begins.
    com_Ref<ap_GameDataVerifier> verifier(new ap_GameDataVerifier(level));
    verifier->run();
  }
  // Everything the mission shows is loaded through its own cache.
  com_store(&m_resources, new ap_GameResources());
  ap_gameInfo().write("Loading game font...\n");
  // Relies on m_session, already set in the initializer list, because the choice of font depends
  // on the current level.
  loadFont();
  ap_gameInfo().write("Initializing level...\n");
  make->makeLevel(&m_levelScene, self);
  ap_gameInfo().write("Initializing ap_GameObjects()...\n");
  com_store(&m_objects, new ap_GameObjects(self));
  ap_gameInfo().write("Initializing player...\n");
  make->makePlayer(&m_player, self);
  make->makeCinematic(&m_cinematic, self);
  ap_gameInfo().write("Initializing level camera...\n");
  initCamera();
  ap_gameInfo().write("Initializing ap_GameEffects()...\n");
  make->makeEffects(&m_effects, self);
  ap_gameInfo().write("Initializing ap_GameFlock()...\n");
  make->makeFlock(&m_flock, self);
  ap_gameInfo().write("Initializing ap_GameArrows()...\n");
  make->makeArrows(&m_arrows, self);
  ap_gameInfo().write("Initializing ap_GameScript()...\n");
  com_store(&m_script, new ap_GameScript(self, m_session));
  ap_gameInfo().write("Initializing ap_GameHUD()...\n");
  make->makeHUD(&m_hud, self);
  // Has to follow makeHUD, which fills m_hud.
  if (tutorial) m_hud->createTutorial();
  ap_gameInfo().write("Initializing ap_GameRenderer()...\n");
  make->makeRenderer(&m_renderer, self);
  ap_gameInfo().write("Initializing ap_GameGrid()...\n");
  make->makeGrid(&m_grid, self);
  ap_gameInfo().write("Initializing ap_GameTooltip()...\n");
  make->makeTooltips(&m_tooltips, self);
  ap_gameInfo().write("Initializing ap_GameScores()...\n");
  // The scores take m_tooltips directly rather than through the interface, so the tooltips must
  // already exist.
  com_store(&m_scores, new ap_GameScores(self, m_session, m_tooltips));
  ap_gameInfo().write("Initializing ap_GameBonuses()...\n");
  com_store(&m_bonuses, new ap_GameBonuses(self, m_session));
  ap_gameInfo().write("Initializing initAfterListener()...\n");
  // A second setup step for the objects and the HUD, held back until every part has been created.
  m_objects->initAfterListener();
  m_hud->initAfterListener();
  ap_gameInfo().write("ap_Game::ap_Game() ends\n");
}

// The digits float over the scene: the glyphs neither test nor write depth,
// and on the shooting bonus level they add onto what is behind them.
void ap_Game::loadFont() {
  com_Ref<mid_String> name;
  // getCurLevel is a yes/no test for level 14: there resource 58 is named, on other levels 57. If
  // the name or the font can't be had, the method returns early and the mission goes on without
  // changing any glyph.
  ap_RES::getResName(name.slot(), getCurLevel() ? BonusShootingFont : GameFont);
  if (!name) return;
  jgp_RasterFont::load(&m_font, name.get(), 0, 0, 0);
  if (m_font == nullptr) return;
  com_Ref<com_RefArray> tiles;
  m_font->getTiles(tiles.slot());
  for (int32_t i = 0; tiles && i < tiles->length(); ++i) {
    // The array is untyped, so an entry is checked before the cast; entries of other types are
    // passed over.
    if (!com_isInstance<m3g_Appearance>(tiles->get(i))) continue;
    m3g_CompositingMode* mode = static_cast<m3g_Appearance*>(tiles->get(i))->compositingMode;
    // An appearance without a compositing mode keeps its defaults; none is created for it.
    if (mode == nullptr) continue;
    mode->flags |= m3g_CompositingMode::DepthWriteOff | m3g_CompositingMode::DepthTestOff;
    if (getCurLevel()) mode->setBlending(m3g_CompositingMode::ALPHA_ADD);
  }
}

// Winds down in two steps: first the calls that need living parts, then the references. The
// session is not cleared here.
ap_Game::~ap_Game() {
  ap_gameInfo().write("ap_Game::~ap_Game() starts\n");
  // Comes before the first com_clear, so the other parts still exist during this call.
  if (m_hud != nullptr) m_hud->release();
  // The font's use goes back to the shared cache, which drops it last.
  if (m_font != nullptr) jgp_RasterFont::unload(m_font);
  ap_UtilsGame::stopEffects(0);
  ap_gameInfo().write("ap_Game::~ap_Game() ends\n");
  // com_clear also takes pointers that are still null, as m_font is when no font was loaded.
  com_clear(&m_cinematic);
  com_clear(&m_camera);
  com_clear(&m_player);
  com_clear(&m_font);
  com_clear(&m_bonuses);
  com_clear(&m_scores);
  com_clear(&m_tooltips);
  com_clear(&m_levelScene);
  com_clear(&m_hud);
  com_clear(&m_renderer);
  com_clear(&m_grid);
  com_clear(&m_script);
  com_clear(&m_arrows);
  com_clear(&m_flock);
  com_clear(&m_effects);
  com_clear(&m_objects);
  // Goes last, because the parts cleared above loaded their models and textures through this
  // cache.
  com_clear(&m_resources);
}

// --- Frames -------------------------------------------------------------------

bool ap_Game::isScriptPaused() { return !m_firstFrame && m_hud->isTutorialRunning(); }

// The bow needs both: no cinematic running and m_canAim set. Call it again after changing
// m_canAim; otherwise the arrows keep the old answer until the next unpaused frame.
void ap_Game::updateBowEnabled() { m_arrows->setBowEnabled(!m_cinematic->isActive() && m_canAim); }

// The HUD, level scene, flock and sound listener are stepped in every state; the rest stands still
// while the game is paused. Within a running frame the order matters, as later parts use what
// earlier ones have just worked out.
void ap_Game::update(int32_t dt, bool updateFlag) {
  m_updateFlag = updateFlag;
  m_grid->setFrameTime(dt);
  m_hud->update(dt);
  // The level scene still moves behind a pause, and arrow trails go on, but no arrow, object or
  // script advances.
  if (m_state == Paused) {
    m_arrows->updateTrail(dt);
    m_levelScene->update(dt);
  } else {
    // Losing waits until the HUD has finished its hearts animation. With hearts at 0 the request
    // comes again each frame, and the ended check in setGameState keeps the first result.
    if (!m_hud->isHeartsAnimating() && m_player->getHearts() <= 0) setGameState(Lost);
    // A running tutorial holds the script back, except on the first frame, when isScriptPaused is
    // false so that the script gets one step in any case.
    if (!isScriptPaused()) m_script->update(dt);
    m_scores->update(dt, updateFlag);
    m_player->update(dt);
    m_objects->update(dt);
    m_arrows->updateBow(dt);
    m_levelScene->update(dt);
    // Sits between the objects' step and the arrows' step, so the arrows meet a grid refreshed
    // after the objects' update.
    m_grid->update();
    m_arrows->update(dt);
    m_objects->postUpdate(dt);
    m_effects->update(dt);
    m_tooltips->update(dt);
    m_cinematic->update(dt);
    // The first frame only clears the flag and leaves the bow as it was. From the second frame on
    // the bow follows the cinematic, which has just been updated above.
    if (m_firstFrame)
      m_firstFrame = false;
    else
      updateBowEnabled();
    // Needs the bow switch settled first, so the pose belongs to this frame's enabled state.
    m_arrows->updatePose(dt);
    m_renderer->update(dt);
  }
  m_flock->update(dt);
  // Read after the renderer's update, so that in a running frame the listener sits at the new view
  // position.
  m3g_Transform view;
  m_renderer->getViewTransform(&view);
  ap_Sounds* sound = m_session->getSound();
  if (sound != nullptr) {
    // Elements 3, 7 and 11 are the last entries of the first three rows of the 4x4 matrix, which
    // hold the translation x, y and z.
    const float at[3] = {view.m[3], view.m[7], view.m[11]};
    sound->setListenerPosition(at);
  }
  m_session->requestRepaint();
}

// Keeps the scene alive without playing: scenery, idle animations and flock move, while script,
// scores, arrows and hearts are left alone.
void ap_Game::updateIdle(int32_t dt) {
  m_updateFlag = true;
  m_levelScene->update(dt);
  m_objects->updateIdleAnimOnly(dt);
  m_flock->update(dt);
  m_session->requestRepaint();
}

// Without an overlay this only stores the flag and asks for a repaint; m_canAim keeps its last
// value. With one, the HUD is stepped only while aiming is not allowed, and the bow pose is
// refreshed either way.
void ap_Game::updateMenuTransition(int32_t dt, bool aimAllowed, bool overlay) {
  m_menuOverlay = overlay;
  if (overlay) {
    if (!aimAllowed) m_hud->update(dt);
    m_canAim = aimAllowed;
    updateBowEnabled();
    m_arrows->updatePose(dt);
  }
  m_session->requestRepaint();
}

// --- States -------------------------------------------------------------------

void ap_Game::setGameState(int32_t state) {
  int32_t s = state;
  // In game mode 1 a mission can't be lost: running out of hearts ends it as Won.
  if (s == Lost && m_session->getGameMode() == 1) s = Won;
  if (s == Playing || s == TutorialPage) {
    // Switching between Playing and TutorialPage counts as staying in play, so emitters and object
    // sounds carry on. These side effects come before the ended check and so happen even if the
    // state then stays.
    if (m_state != Playing && m_state != TutorialPage) {
      m_levelScene->resetEmitters();
      m_objects->stopSounds();
    }
  } else {
    ap_UtilsGame::stopEffects(0);
  }
  // Bonus stages exist only in game mode 0. In other modes the request is dropped here, after the
  // effects above were stopped.
  if ((s == BonusStage1 || s == BonusStage0) && m_session->getGameMode() != 0) return;
  // Won, lost and the bonus stages end the mission: the state stays.
  const bool ended = m_state == Won || m_state == Lost || m_state == BonusStage1 || m_state == BonusStage0;
  if (!ended) {
    m_state = s;
    if (m_state == MenuRequested) {
      // The camera lets go of its object before the player works out again whether it can act.
      m_renderer->setFollowedObject(nullptr);
      m_player->updateCanAct();
    }
    if (m_state == Paused) {
      // Ends held presses now, since releases that arrive during a pause no longer reach the bow.
      // The return avoids a second reset below.
      resetBowAim();
      return;
    }
  }
  if (m_cinematic->isActive()) resetBowAim();
}

// --- Pointers -----------------------------------------------------------------

void ap_Game::handlePointerPressed(int32_t x, int32_t y, int32_t pointer) {
  // The four handle methods share this gate: on the tutorial page, input is swallowed while the
  // records' tutorialFlag is set. Without records it passes.
  ap_Statistics* records = m_session->getStatistics();
  if (m_state == TutorialPage && records != nullptr && records->tutorialFlag) return;
  pointerPressed(x, y, pointer);
  // The state is read again because the press itself may have changed it; only a press that leaves
  // the tutorial page showing finishes the tutorial.
  if (m_state == TutorialPage) m_hud->finishTutorial();
}

void ap_Game::handlePointerReleased(int32_t x, int32_t y, int32_t pointer) {
  ap_Statistics* records = m_session->getStatistics();
  if (m_state == TutorialPage && records != nullptr && records->tutorialFlag) return;
  pointerReleased(x, y, pointer);
}

void ap_Game::handlePointerDragged(int32_t x, int32_t y, int32_t pointer) {
  ap_Statistics* records = m_session->getStatistics();
  if (m_state == TutorialPage && records != nullptr && records->tutorialFlag) return;
  pointerDragged(x, y, pointer);
}

void ap_Game::handlePointerMoved(int32_t x, int32_t y) {
  ap_Statistics* records = m_session->getStatistics();
  if (m_state == TutorialPage && records != nullptr && records->tutorialFlag) return;
  pointerMoved(x, y);
}

// Movement goes to the arrows as a drag of pointer 0, so the aim follows it without a recorded
// press.
void ap_Game::pointerMoved(int32_t x, int32_t y) {
  if (isCameraFollowing() || m_state == Paused) return;
  if (m_cinematic->isActive()) return;
  m_hud->pointerMoved(x, y);
  m_arrows->pointerDragged(x, y, 0);
}

void ap_Game::pointerPressed(int32_t x, int32_t y, int32_t pointer) {
  // m_pressed, m_pointerX and m_pointerY are indexed by pointer, and just the indexes 0 and 1 are
  // used.
  if (pointer < 0 || pointer > 1) return;
  if (isCameraFollowing()) {
    if (pointer == 0) m_hud->pointerPressed(x, y);
    return;
  }
  if (m_state == Paused || m_cinematic->isActive()) {
    // The HUD has first claim on the press. One it doesn't take skips the cinematic, but only when
    // that is in its following phase; a second finger never skips.
    if (pointer == 0 && !m_hud->pointerPressed(x, y) && m_cinematic->isFollowing()) m_script->skipCinematic();
    return;
  }
  // Recorded before the HUD is asked, so resetBowAim can end this press at its last position, even
  // one the HUD took.
  m_pressed[pointer] = true;
  m_pointerX[pointer] = x;
  m_pointerY[pointer] = y;
  if (pointer == 0 && m_hud->pointerPressed(x, y)) return;
  m_arrows->pointerPressed(x, y, pointer);
  m_hud->pointerPressedElsewhere(x, y, pointer);
}

void ap_Game::pointerReleased(int32_t x, int32_t y, int32_t pointer) {
  if (pointer < 0 || pointer > 1) return;
  if (isCameraFollowing()) {
    if (pointer == 0) m_hud->pointerReleased(x, y);
    return;
  }
  // Passed on before the pause check, so a HUD button pressed during a pause or cinematic also
  // gets its release.
  if (pointer == 0) m_hud->pointerReleased(x, y);
  if (m_state == Paused || m_cinematic->isActive()) return;
  m_pressed[pointer] = false;
  m_pointerX[pointer] = x;
  m_pointerY[pointer] = y;
  m_hud->pointerReleasedElsewhere(x, y, pointer);
  m_arrows->pointerReleased(x, y, pointer);
}

void ap_Game::pointerDragged(int32_t x, int32_t y, int32_t pointer) {
  if (pointer < 0 || pointer > 1) return;
  if (isCameraFollowing()) {
    if (pointer == 0) m_hud->pointerDragged(x, y);
    return;
  }
  if (pointer == 0) m_hud->pointerDragged(x, y);
  if (m_state == Paused || m_cinematic->isActive()) return;
  // Keeps the position current, since resetBowAim has no event of its own and ends the press at
  // the last stored point.
  m_pointerX[pointer] = x;
  m_pointerY[pointer] = y;
  m_hud->pointerDraggedElsewhere(x, y, pointer);
  m_arrows->pointerDragged(x, y, pointer);
}

void ap_Game::pressMenuButton() { m_hud->pressMenuButton(); }

// Ends each held press without a real release: the HUD is told of one at the last position, while
// the arrows get resetAim instead of pointerReleased. Clearing m_pressed makes a repeated call do
// nothing.
void ap_Game::resetBowAim() {
  for (int32_t i = 0; i < 2; ++i) {
    if (!m_pressed[i]) continue;
    m_hud->pointerReleasedElsewhere(m_pointerX[i], m_pointerY[i], i);
    m_arrows->resetAim(i);
    m_pressed[i] = false;
  }
}

// --- Save and load ------------------------------------------------------------

void ap_Game::saveState(mid_DataOutputStream* out) {
  // The sequence of these calls is the save format. Adding or moving one needs the same change in
  // loadState.
  m_scores->saveState(out);
  m_player->saveState(out);
  m_levelScene->saveState(out);
  m_objects->saveState(out);
  m_flock->saveState(out);
  m_arrows->saveState(out);
  m_effects->saveState(out);
  m_tooltips->saveState(out);
  m_script->saveState(out);
  m_bonuses->saveState(out);
  // The HUD is told whether the mission is still under way; this must be worked out before Paused
  // is turned into Playing below.
  m_hud->saveState(out, m_state == Playing || m_state == MenuRequested || m_state == Paused);
  m_renderer->saveState(out);
  // A paused game is saved, and goes on, unpaused.
  if (m_state == Paused) m_state = Playing;
  out->writeInt(m_state);
  out->writeBoolean(m_updateFlag);
  m_cinematic->saveState(out);
  out->writeBoolean(m_firstFrame);
}

// Works on a fully constructed game, since every part reads its own share of the stream.
void ap_Game::loadState(mid_DataInputStream* in) {
  m_scores->loadState(in);
  m_player->loadState(in);
  m_levelScene->loadState(in);
  m_objects->loadState(in);
  // The stream can't be trusted to line up after an error, so loading stops here and the later
  // parts keep the state they were constructed with.
  if (in->hasError()) return;
  m_flock->loadState(in);
  m_arrows->loadState(in);
  m_effects->loadState(in);
  m_tooltips->loadState(in);
  m_script->loadState(in);
  m_bonuses->loadState(in);
  m_hud->loadState(in);
  m_renderer->loadState(in);
  m_state = ap_UtilsRMS::readInt(in, Playing, TutorialPage);
  // These states don't resume as such. A game saved in MenuRequested, for example, comes back as
  // Playing, and so m_canAim below becomes true.
  if (m_state == BonusStage1 || m_state == BonusStage0 || m_state == MenuRequested || m_state == TutorialPage)
    m_state = Playing;
  m_updateFlag = in->readBoolean();
  m_cinematic->loadState(in);
  m_firstFrame = in->readBoolean();
  // Derived from the state rather than saved; a mission loaded as Won or Lost leaves the bow
  // disabled.
  m_canAim = m_state == Playing;
  if (m_state == Playing) m_arrows->resetBowMode();
  updateBowEnabled();
}

// The objects go first. The chain stops at the first part that returns false, and the parts after
// it are not called.
bool ap_Game::restorePointers() {
  return m_objects->restorePointers() && m_arrows->restorePointers() && m_script->restorePointers() &&
         m_bonuses->restorePointers() && m_renderer->restorePointers() && m_cinematic->restorePointers();
}

// --- The interface ------------------------------------------------------------

void ap_Game::loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture1, const mid_String* texture2) {
  // The resources deliver a whole World; the caller gets it as its base Node. If nothing was
  // loaded, `out` receives null.
  com_Ref<m3g_World> world;
  m_resources->loadM3G(world.slot(), file, texture1, texture2);
  com_store(out, static_cast<m3g_Node*>(world.get()));
}

void ap_Game::loadTex(m3g_Texture2D** out, const mid_String* name) { m_resources->loadTex(out, name); }

void ap_Game::loadImg(mid_Object** out, const mid_String* name) {
  com_Ref<m3g_Image2D> image;
  m_resources->loadImg(image.slot(), name);
  com_store(out, static_cast<mid_Object*>(image.get()));
}

void ap_Game::getAuxObject(jgp_RasterFont** out) { com_store(out, m_font); }

// Returns a flag, not a level number: true only on level 14, the shooting bonus level.
bool ap_Game::getCurLevel() { return m_session->getCurLevel() == BonusShootingLevel; }

void ap_Game::getLevelRoot(m3g_Node** out) { m_levelScene->getLevelRoot(out); }

void ap_Game::getPlaceholder(ap_GamePlaceholder** out, const char16_t* name) {
  m_levelScene->getPlaceholder(out, name);
}

void ap_Game::getPlaceholderTransform(ap_GamePlaceholder* placeholder, int32_t time, m3g_Transform* out) {
  m_levelScene->getPlaceholderTransform(placeholder, time, out);
}

void ap_Game::findGroupPlaceholder(ap_GamePlaceholder** out, int32_t nameHash, const ap_ScriptEntityData& entity) {
  m_levelScene->findGroupPlaceholder(out, nameHash, ap_GameLevel::groupKeyOf(entity));
}

// Unlike getPlayerTransform, this multiplies m_cameraToWorld onto the right of the player's
// transform, so that matrix applies first.
void ap_Game::getPlayerWorldTransform(m3g_Transform* out) {
  m_player->getTransform(out);
  out->postMultiply(m_cameraToWorld);
}

bool ap_Game::checkFlagCondition(const ap_FlagConditionData& condition) {
  return m_script->checkFlagCondition(condition);
}

int32_t ap_Game::findFlag(const mid_String* name) { return m_script->findFlag(name); }

bool ap_Game::isFlagSet(int32_t flag) { return m_script->getFlagValue(flag); }

// The HUD reads progress on its own, so it is refreshed after the script has taken the new amount.
void ap_Game::advanceProgress(int32_t amount) {
  m_script->advanceProgress(amount);
  m_hud->updateProgress();
}

int32_t ap_Game::getProgress() { return m_script->getProgress(); }

int32_t ap_Game::getProgressMax() { return m_script->getProgressMax(); }

void ap_Game::createObject(ap_GameObject** out, const ap_LevelObjectData& object, const ap_ScriptEntityData& entity) {
  com_clear(out);
  // Time attack plays without the targets that lead to bonus stages.
  if (m_session->getGameMode() == 2 && object.getBonusStage() != 2) return;
  m_objects->createObject(out, object.getType());
  if (*out == nullptr) return;
  (*out)->setLevelObject(object, entity);
  // Added only once the object has its level record. hitObject takes it out of the grid again.
  m_grid->add(*out);
  (*out)->setScheduleTime(0);
  (*out)->applyStateAnimation();
}

void ap_Game::destroyObject() { m_objects->destroyObject(); }

void ap_Game::findObject(ap_GameObject** out, const ap_LevelObjectData& object) { m_objects->findObject(out, object); }

void ap_Game::findAimedObject(ap_GameObject** out, const m3g_Transform& view, float coneDegrees,
                              ap_GameObjectAim** aim) {
  m_objects->findAimedObject(out, view, coneDegrees, aim);
}

// Hands out the container of step states that the objects share, not an object.
void ap_Game::getCurrentObject(ap_GOSContainer** out) { m_objects->getStateContainer(out); }

void ap_Game::hitObject(ap_GameObject* object) {
  if (object == nullptr) return;
  // Holds a reference for the whole call, because leaving the grid and the script may drop the
  // last other one while the object is still in use.
  com_Ref<ap_GameObject> keep(object);
  // Only an object with a current step and health of exactly 0 can open a bonus stage; one removed
  // for another reason does not.
  if (object->getStates() != nullptr && object->getStates()->hasCurrent() && object->getHealth() == 0) {
    const ap_LevelObjectData record = object->getLevelObject();
    if (record && record.getBonusStage() != 2) m_bonuses->applyBonusStage(record.getBonusStage());
  }
  // If the camera was following this object, the view is given back, the attacking objects are
  // destroyed and the player's ability to act is worked out again.
  if (m_renderer->getFollowedObject() == object) {
    m_renderer->setFollowedObject(nullptr);
    m_objects->destroyAttackingObjects();
    m_player->updateCanAct();
  }
  m_grid->remove(object);
  m_script->onObjectDestroyed(object);
}

void ap_Game::setPlayerDelay() { m_player->setDelay(); }

// Without an object the bonus is applied at the transform's default value.
void ap_Game::applyBonus(ap_GameObject* object, const ap_AnimData& anim) {
  m3g_Transform where;
  if (object != nullptr) object->getTransform(&where);
  m_bonuses->applyBonus(where, anim);
}

int32_t ap_Game::nextBonusSlot(ap_GameObject* object) { return m_bonuses->nextBonusSlot(object); }

void ap_Game::setBonusValue(ap_GameObject* object, int32_t slot, int32_t value) {
  m_bonuses->setBonusValue(object, slot, value != 0);
}

// Answers whether the arrows have this object as a target; nothing is walked on the caller's
// behalf.
bool ap_Game::walkArrows(ap_GameObject* object) { return m_arrows->isObjectTargeted(object); }

bool ap_Game::awaitsArrowHit(ap_GameObject* object, int32_t dt) { return m_arrows->reportsHitWithin(object, dt); }

void ap_Game::createEffect(mid_Object** out, int32_t kind, const m3g_Transform* transform) {
  m_effects->createEffect(out, kind, transform);
}

void ap_Game::releaseCurrentEffect() { m_effects->releaseCurrentEffect(); }

void ap_Game::onScriptItemDone(const ap_ScriptGroupData& group) { m_script->onItemDone(group); }

void ap_Game::startCinematic(const ap_ScriptGroupData& group) { m_cinematic->start(group); }

void ap_Game::walkObjects(ap_GameObjectsWalker* walker) { m_objects->walkObjects(walker); }

bool ap_Game::isOutsideView(const float* extent) { return m_renderer->isOutsideView(extent); }

float ap_Game::getPlayerHurtFlash() { return m_player->getHurtFlash(); }

// On false `out` is left untouched, so the caller must have its own view ready.
bool ap_Game::getCinematicTransform(m3g_Transform* out) {
  const m3g_Transform* camera = m_cinematic->getCameraTransform();
  if (camera == nullptr) return false;
  *out = *camera;
  return true;
}

void ap_Game::walkBehaviourObjects(ap_GameObjectsWalker* walker) { m_objects->walkBehaviourObjects(walker); }

bool ap_Game::findHit(const float* from, const float* to, float* hitPoint) {
  return m_grid->findHit(from, to, hitPoint);
}

// The grid runs each kind's real flight ahead, so a prediction and the
// arrow that then flies agree step for step.
void ap_Game::createShot(ap_ShotFlight** out, int32_t kind) {
  // createPhysics fills a local reference, com_store gives `out` its own, and com_clear drops the
  // local one, leaving the caller with a single reference.
  ap_GameArrowPhysics* physics = nullptr;
  m_arrows->createPhysics(&physics, kind);
  com_store(out, physics);
  com_clear(&physics);
}

void ap_Game::predictCollision(const m3g_Transform* start, ap_BowAim* aim, ap_ArrowShot* shot) {
  // With any argument missing, `shot` stays as the caller passed it.
  if (start == nullptr || aim == nullptr || shot == nullptr) return;
  m_grid->predictCollision(*start, *aim, shot);
}

bool ap_Game::isCinematicActive() { return m_cinematic->isActive(); }

// Following an arrow or an object both count. While this is true, the pointer methods serve only
// the HUD.
bool ap_Game::isCameraFollowing() {
  return m_renderer->isFollowingArrow() || m_renderer->getFollowedObject() != nullptr;
}

void ap_Game::addScore(const m3g_Transform* where, int32_t points) {
  const int32_t before = m_session->getMissionScore();
  m_scores->addScore(points);
  // The tooltip shows what the mission score really gained, not `points`. If it goes from 100 to
  // 150, the tooltip reads 50, whatever was passed in; no gain shows nothing.
  const int32_t grown = m_session->getMissionScore() - before;
  if (grown > 0 && where != nullptr) m_tooltips->showAtNode(*where, grown);
}

void ap_Game::resetSuccessiveHits() { m_scores->resetSuccessiveHits(); }

bool ap_Game::canAddHearts() { return m_player->getHearts() < 9; }

void ap_Game::addHearts(const m3g_Transform* where) {
  // Hearts come in twos, so the limit is tested before adding: 8 becomes 10, while 9 or more
  // stays. The tooltip appears even when nothing was added.
  if (m_player->getHearts() < 9) {
    m_player->setHearts(m_player->getHearts() + 2);
    setGaugeValue(m_player->getHearts());
  }
  if (where != nullptr) m_tooltips->showKind(*where, 0);
}

void ap_Game::setGaugeValue(int32_t hearts) { m_hud->setHearts(hearts); }

// The level records name no flash of their own for an attack, so every
// attack that costs the player a heart flashes the screen in the hurt
// colour.
void ap_Game::hitPlayer(const ap_AnimData& anim, ap_GameObject* /*object*/) {
  // takeHit decides whether the attack counts; the flash depends on its answer.
  if (m_player->takeHit(anim)) m_renderer->flash(HurtFlashColour);
}

void ap_Game::setPlayerOffset(float x) {
  // A range test that relies on the order of the state constants: a new state placed between Won
  // and MenuRequested would also freeze the player's offset.
  if (m_state >= Won && m_state <= MenuRequested) return;
  m_player->setOffset(x);
}

// True while the arrows hold no bonus. It doesn't look at m_canAim, the cinematic or the game
// state.
bool ap_Game::canShoot() { return m_arrows->hasNoBonus(); }

void ap_Game::applyArrowBonus(const m3g_Transform* where, int32_t kind) {
  // Without a position only the tooltip is skipped; the HUD and the arrows still get the bonus.
  if (where != nullptr) m_tooltips->showKind(*where, kind);
  m_hud->showBonusKind(kind);
  m_arrows->applyArrowBonus(kind);
}

int32_t ap_Game::getShownTime() { return m_scores->getTimeLeft(); }

void ap_Game::processArrowHit(const ap_ScoreHit* hits, int32_t count) { m_scores->processHit(hits, count); }

// The value is the number of bonus shots the arrows report, not a mode of the bow.
int32_t ap_Game::getBowState() { return m_arrows->getBonusShots(); }

void ap_Game::updatePlayerCanAct() { m_player->updateCanAct(); }

void ap_Game::findScriptGroup(mid_Object** out, const ap_ScriptGroupData& group) {
  com_clear(out);
  // Parts made before the script in the constructor already hold the game, so a lookup can come
  // while m_script is still null; it then yields null.
  if (m_script == nullptr) return;
  // Groups are matched by their data record. The loop runs to the end, so with equal records the
  // last group wins.
  for (int32_t i = 0; i < m_script->getGroupCount(); ++i)
    if (m_script->getGroup(i)->getData() == group) com_store(out, static_cast<mid_Object*>(m_script->getGroup(i)));
}

// --- Arrows -------------------------------------------------------------------

void ap_Game::releaseCurrentArrow() { m_arrows->releaseCurrentArrow(); }

void ap_Game::getBowCameraTransform(m3g_Transform* out) { m_arrows->getBowCameraTransform(out); }

void ap_Game::getPlayerTransform(m3g_Transform* out) { m_player->getTransform(out); }
