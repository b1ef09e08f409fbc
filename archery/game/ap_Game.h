#pragma once

#include <cstdint>
#include <vector>

#include "ap_GameDebugText.h"
#include "ap_IGame.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_DebugTools;
class ap_GameArrowsPart;
class ap_GameBonuses;
class ap_GameCinematicPart;
class ap_GameEffectsPart;
class ap_GameFlockPart;
class ap_GameGridPart;
class ap_GameHUDPart;
class ap_GameLevelPart;
class ap_GameObjects;
class ap_GameParts;
class ap_GameResources;
class ap_GamePlayerPart;
class ap_GameRendererPart;
class ap_GameScores;
class ap_GameScript;
class ap_GameSession;
class ap_GameTooltipsPart;
struct ap_ScoreHit;
class m3g_Camera;
class m3g_Graphics3D;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Graphics;

// The running mission: one object per played level that owns every game
// component, drives them once a frame in a fixed order, routes pointer
// input, records the state that ends a mission, and saves and loads a game
// in progress. Components reach it only through ap_IGame and hold that
// pointer without counting it; the game outlives them all. The owner (the
// in-game menu) watches the state and, from 1 to 5, shows its own screens.
class ap_Game : public mid_Object, public ap_IGame {
 public:
  enum State : int32_t {
    Playing = 0,
    Won = 1,
    Lost = 2,
    BonusStage1 = 3,
    BonusStage0 = 4,
    MenuRequested = 5,
    Paused = 6,
    TutorialPage = 7
  };
  // The screen flash of an attack that cost the player a heart.
  static constexpr int32_t HurtFlashColour = 0xFF0000;

  // Neither is counted; both must outlive the game. A null session is the
  // running program's (canvas and MIDlet); null parts are the stand-ins.
  ap_Game(const ap_LevelData* level, bool tutorial, ap_GameSession* session = nullptr, ap_GameParts* parts = nullptr);
  ~ap_Game() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The factory the program installs so that the app can make a game
  // without knowing this layer.
  static void installFactory();

  void update(int32_t dt, bool updateFlag) override;
  // While the in-game menu is shown.
  void updateIdle(int32_t dt) override;
  void updateMenuTransition(int32_t dt, bool aimAllowed, bool overlay) override;
  void handlePointerPressed(int32_t x, int32_t y, int32_t pointer) override;
  void handlePointerReleased(int32_t x, int32_t y, int32_t pointer) override;
  void handlePointerDragged(int32_t x, int32_t y, int32_t pointer) override;
  void handlePointerMoved(int32_t x, int32_t y) override;
  void pointerMoved(int32_t x, int32_t y);
  void pointerPressed(int32_t x, int32_t y, int32_t pointer) override;
  void pointerReleased(int32_t x, int32_t y, int32_t pointer) override;
  void pointerDragged(int32_t x, int32_t y, int32_t pointer) override;
  void pressMenuButton() override;
  void resetBowAim() override;
  void updateBowEnabled();
  bool isScriptPaused();
  // A shot's struck aim points.
  void processArrowHit(const ap_ScoreHit* hits, int32_t count);
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool restorePointers() override;

  // ap_IGame.
  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture1, const mid_String* texture2) override;
  void loadTex(m3g_Texture2D** out, const mid_String* name) override;
  void loadImg(mid_Object** out, const mid_String* name) override;
  void getAuxObject(jgp_RasterFont** out) override;
  bool getCurLevel() override;
  const ap_LevelData* getLevelData() override { return m_level; }
  void getLevelRoot(m3g_Node** out) override;
  void getPlaceholder(ap_GamePlaceholder** out, const char16_t* name) override;
  void getPlaceholderTransform(ap_GamePlaceholder* placeholder, int32_t time, m3g_Transform* out) override;
  void findGroupPlaceholder(ap_GamePlaceholder** out, int32_t nameHash, const ap_ScriptEntityData& entity) override;
  void getPlayerWorldTransform(m3g_Transform* out) override;
  bool checkFlagCondition(const ap_FlagConditionData& condition) override;
  int32_t findFlag(const mid_String* name) override;
  bool isFlagSet(int32_t flag) override;
  void advanceProgress(int32_t amount) override;
  void createObject(ap_GameObject** out, const ap_LevelObjectData& object, const ap_ScriptEntityData& entity) override;
  void destroyObject() override;
  void findObject(ap_GameObject** out, const ap_LevelObjectData& object) override;
  void findAimedObject(ap_GameObject** out, const m3g_Transform& view, float coneDegrees,
                       ap_GameObjectAim** aim) override;
  void getCurrentObject(ap_GOSContainer** out) override;
  void hitObject(ap_GameObject* object) override;
  void setPlayerDelay() override;
  void applyBonus(ap_GameObject* object, const ap_AnimData& anim) override;
  int32_t nextBonusSlot(ap_GameObject* object) override;
  void setBonusValue(ap_GameObject* object, int32_t slot, int32_t value) override;
  bool walkArrows(ap_GameObject* object) override;
  bool awaitsArrowHit(ap_GameObject* object, int32_t dt) override;
  bool isOutsideView(const float* extent) override;
  float getPlayerHurtFlash() override;
  bool getCinematicTransform(m3g_Transform* out) override;
  bool getUpdateFlag() override { return m_updateFlag; }
  void createEffect(mid_Object** out, int32_t kind, const m3g_Transform* transform) override;
  void releaseCurrentEffect() override;
  void setGameState(int32_t state) override;
  int32_t getGameState() override { return m_state; }
  void onScriptItemDone(const ap_ScriptGroupData& group) override;
  void startCinematic(const ap_ScriptGroupData& group) override;
  int32_t getProgress() override;
  int32_t getProgressMax() override;
  void walkObjects(ap_GameObjectsWalker* walker) override;
  void walkBehaviourObjects(ap_GameObjectsWalker* walker) override;
  bool findHit(const float* from, const float* to, float* hitPoint) override;
  void createShot(ap_ShotFlight** out, int32_t kind) override;
  void predictCollision(const m3g_Transform* start, ap_BowAim* aim, ap_ArrowShot* shot) override;
  bool isCinematicActive() override;
  bool isCameraFollowing() override;
  void addScore(const m3g_Transform* where, int32_t points) override;
  void resetSuccessiveHits() override;
  bool canAddHearts() override;
  void addHearts(const m3g_Transform* where) override;
  bool canShoot() override;
  void applyArrowBonus(const m3g_Transform* where, int32_t kind) override;
  int32_t getShownTime() override;
  void setGaugeValue(int32_t hearts) override;
  void hitPlayer(const ap_AnimData& anim, ap_GameObject* object) override;
  void launchArrow(ap_GameArrow** out, const ap_ArrowShot* shot) override;
  void releaseCurrentArrow() override;
  void processArrowHit(ap_GameArrow* arrow, const ap_ArrowShot* shot) override;
  void stopFollowingArrow(ap_GameArrow* arrow) override;
  void getFollowedArrow(ap_GameArrow** out) override;
  void getBowCameraTransform(m3g_Transform* out) override;
  void getPlayerTransform(m3g_Transform* out) override;
  ap_GameArrowsPart* getArrows() const { return m_arrows; }
  void setPlayerOffset(float x) override;
  int32_t getBowState() override;
  void updatePlayerCanAct() override;
  void findScriptGroup(mid_Object** out, const ap_ScriptGroupData& group) override;
  // Drawing: the owner's paint goes to the renderer, which calls back the
  // passes below.
  void paint(mid_Graphics* graphics, const m3g_Transform* transform, bool overlay) override;
  void walkLevel(ap_GameObjectsWalker* walker) override;
  void getCamera(m3g_Camera** out) override;
  void render3D(m3g_Graphics3D* g3d, const m3g_Transform* view, bool flag) override;
  void renderArrows(m3g_Graphics3D* g3d, const m3g_Transform* view, bool flag, const m3g_Transform* extra) override;
  void renderOverlay3D(m3g_Graphics3D* g3d, const m3g_Transform* view, bool flag, const m3g_Transform* extra) override;
  void render2D(mid_Graphics* graphics) override;
  ap_GameRendererPart* getRenderer() const { return m_renderer; }

  bool canAim() const { return m_canAim; }
  bool isFirstFrame() const { return m_firstFrame; }
  bool isMenuOverlay() const { return m_menuOverlay; }
  ap_GameSession* getSession() const { return m_session; }
  ap_GameObjects* getObjects() const { return m_objects; }
  ap_GameScript* getScript() const { return m_script; }
  ap_GameScores* getScores() const { return m_scores; }
  ap_GameBonuses* getBonuses() const { return m_bonuses; }
  ap_GamePlayerPart* getPlayer() const { return m_player; }
  ap_GameHUDPart* getHUD() const { return m_hud; }

  // The developer's debug draws (debug configurations only): the debug
  // lines over the level view and the overlays over the screen, for the
  // tools given here or, without, the canvas's. Not counted.
  void setDebugTools(ap_DebugTools* tools) { m_debugTools = tools; }
  ap_DebugTools* findDebugTools() const;
  void renderDebug3D(m3g_Graphics3D* g3d);
  // The text lines of the script's, the level's, the arrows' and the
  // scores' overlays drawn (the objects' lists keep their own count).
  std::vector<ap_DebugTextLine> renderDebug2D(mid_Graphics* graphics);

 private:
  // The level world's active camera, fitted to the screen, and where it
  // stands in the world.
  void initCamera();
  // The digits of the HUD and the popups, by level.
  void loadFont();

  int32_t m_state = Playing;
  const ap_LevelData* m_level;
  ap_GameSession* m_session;
  // All counted.
  ap_GameObjects* m_objects = nullptr;
  ap_GameResources* m_resources = nullptr;
  ap_GameEffectsPart* m_effects = nullptr;
  ap_GameFlockPart* m_flock = nullptr;
  ap_GameArrowsPart* m_arrows = nullptr;
  ap_GameScript* m_script = nullptr;
  ap_GameGridPart* m_grid = nullptr;
  ap_GameRendererPart* m_renderer = nullptr;
  ap_GameHUDPart* m_hud = nullptr;
  ap_GameLevelPart* m_levelScene = nullptr;
  ap_GameTooltipsPart* m_tooltips = nullptr;
  ap_GameScores* m_scores = nullptr;
  ap_GameBonuses* m_bonuses = nullptr;
  ap_GamePlayerPart* m_player = nullptr;
  ap_GameCinematicPart* m_cinematic = nullptr;
  jgp_RasterFont* m_font = nullptr;
  // Counted: the level world's active camera; null without a level world.
  m3g_Camera* m_camera = nullptr;
  // The camera's transform relative to the level world, taken when the
  // game is made.
  m3g_Transform m_cameraToWorld;
  bool m_menuOverlay = false;
  bool m_updateFlag = true;
  bool m_firstFrame = true;
  bool m_canAim = true;
  bool m_pressed[2] = {false, false};
  int32_t m_pointerX[2] = {0, 0};
  int32_t m_pointerY[2] = {0, 0};
  ap_DebugTools* m_debugTools = nullptr;
};
