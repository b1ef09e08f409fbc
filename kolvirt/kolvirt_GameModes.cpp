/*
 * Runs the soccer modes (arcade, time trial, best shot) on one shared kick state machine, and
 * packs a running game into a byte block and back. Each update steps the kick state first, then
 * the swing, clock, ball, physics, keeper, scene and camera glide. Kicks, goals, misses and target
 * hits arrive as calls that set kickState; later steps settle the balls, the score and the next
 * kick point from it. init must come before update and load, because it makes the scene root,
 * physics world and ball they use; after a load, afterLoad puts the ball and camera in place.
 */
#include "kolvirt_GameModes.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/ConstraintSolver/btConstraintSolver.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "ConfigFile.h"
#include "GeneratedMeshes.h"
#include "SimpleConfig.h"
#include "menu.pb.h"
#include "menu_IngameMenu.h"
#include "qv_CompositingMode.h"
#include "qv_Light.h"
#include "qv_PolygonSettings.h"
#include "qv_Set.h"
#include "tressik_Log.h"
#include "tressik_Sound.h"

namespace game {

namespace {
// Least significant byte first, whatever the host's byte order: 0x01020304 in 4 bytes gives 04 03
// 02 01. readLittle is the exact reverse.
void appendLittle(std::vector<uint8_t>& out, uint64_t v, int count) {
  for (int i = 0; i < count; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint64_t readLittle(const uint8_t* p, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}
}  // namespace

// A 4-byte length and then the text without its terminating zero: "start" becomes 05 00 00 00
// followed by five letters.
void Writer::key(const char* text) {
  const size_t n = std::strlen(text);
  appendLittle(bytes, uint32_t(n), 4);
  bytes.insert(bytes.end(), text, text + n);
}
void Writer::flag(bool value) { bytes.push_back(value ? 1 : 0); }
void Writer::int32(int32_t value) { appendLittle(bytes, uint32_t(value), 4); }
// Stores the bit pattern rather than a rounded text, so the value comes back exactly. memcpy is
// the defined way to look at a double as an integer.
void Writer::float64(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  appendLittle(bytes, bits, 8);
}

// Once a read has failed, all later ones fail too, so a caller may chain reads and check at the
// end. The count is compared with what is left instead of adding it to pos, which a huge count
// could overflow. A failed take consumes nothing.
bool Reader::take(void* out, size_t count) {
  if (failed || count > size - pos) {
    failed = true;
    return false;
  }
  if (out != nullptr) std::memcpy(out, data + pos, count);
  pos += count;
  return true;
}

// Steps over a key without comparing its text: the order of the values is what identifies them. If
// the stated length runs past the end, the position goes back to the start of the key.
bool Reader::skipKey() {
  uint8_t length[4];
  if (!take(length, 4)) return false;
  const size_t n = size_t(readLittle(length, 4));
  if (n > left()) {
    failed = true;
    pos -= 4;
    return false;
  }
  pos += n;
  return true;
}

// Accepts 0 and 1 and fails on any other byte, which catches a block read out of step. On failure
// the position returns to that byte and `value` keeps what it had.
bool Reader::flag(bool& value) {
  uint8_t b = 0;
  if (!take(&b, 1)) return false;
  if (b > 1) {
    failed = true;
    --pos;
    return false;
  }
  value = b == 1;
  return true;
}

bool Reader::int32(int32_t& value) {
  uint8_t b[4];
  if (!take(b, 4)) return false;
  value = int32_t(uint32_t(readLittle(b, 4)));
  return true;
}

bool Reader::float64(double& value) {
  uint8_t b[8];
  if (!take(b, 8)) return false;
  const uint64_t bits = readLittle(b, 8);
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

namespace {
constexpr const char* kKeyGameStarted = "game_started";
constexpr const char* kKeyGameTime = "game_time";
constexpr const char* kKeyKickPosition = "field_gameplay.kick_position";
constexpr const char* kKeyGoalsInGroup = "kick_positions.goals_scored_in_this_group";
constexpr const char* kKeyStart = "start";
constexpr const char* kKeyScored = "scored";
constexpr const char* kKeySelectors = "selectors:";
}  // namespace

// The sequence of calls here is the format, and readBlock repeats it step by step: change both
// together. The balls and the score follow goalsInGroup without keys of their own, and one key
// covers all four target numbers.
void writeBlock(Writer& writer, const SavedBlock& block, bool withTargets) {
  writer.key(kKeyGameStarted);
  writer.flag(block.clockRunning);
  writer.key(kKeyGameTime);
  writer.float64(block.elapsedGameTime);
  writer.key(kKeyKickPosition);
  writer.int32(block.kickPosition);
  writer.key(kKeyGoalsInGroup);
  writer.int32(block.goalsInGroup);
  writer.int32(block.balls);
  writer.int32(block.score);
  writer.key(kKeyStart);
  writer.flag(block.start);
  writer.key(kKeyScored);
  writer.flag(block.scored);
  if (!withTargets) return;
  writer.key(kKeySelectors);
  writer.int32(block.targetGroup);
  writer.int32(block.targetPlace);
  writer.int32(block.targetIndex);
  writer.int32(block.hitsInGroup);
}

// Reads into a local copy and checks it whole, so `block` stays untouched unless everything fits.
// The chain of && stops at the first read that fails.
bool readBlock(Reader& reader, const BlockLimits& limits, bool withTargets, SavedBlock& block) {
  SavedBlock read;
  bool ok = reader.skipKey() && reader.flag(read.clockRunning) && reader.skipKey() &&
            reader.float64(read.elapsedGameTime) && reader.skipKey() && reader.int32(read.kickPosition) &&
            reader.skipKey() && reader.int32(read.goalsInGroup) && reader.int32(read.balls) &&
            reader.int32(read.score) && reader.skipKey() && reader.flag(read.start) && reader.skipKey() &&
            reader.flag(read.scored);
  if (ok && withTargets)
    ok = reader.skipKey() && reader.int32(read.targetGroup) && reader.int32(read.targetPlace) &&
         reader.int32(read.targetIndex) && reader.int32(read.hitsInGroup);
  if (!ok) return false;
  // Infinity passes the test for negative values, so isfinite has to rule it out. goalsInGroup may
  // equal the limit: the count goes back to 0 when it exceeds the limit, so with 2 goals per group
  // 0, 1 and 2 are valid.
  ok = std::isfinite(read.elapsedGameTime) && read.elapsedGameTime >= 0.0 && read.kickPosition >= 0 &&
       read.kickPosition < limits.kickPositions && read.goalsInGroup >= 0 &&
       read.goalsInGroup <= limits.goalsPerGroup && read.balls >= 0 && read.balls <= limits.startBalls &&
       read.score >= 0;
  if (ok && withTargets) {
    // The counters and the index must name the same place.
    const auto groups = int32_t(limits.placesPerGroup.size());
    // The group is checked before it is used as an index into placesPerGroup; the && order
    // matters.
    ok = read.hitsInGroup >= 0 && read.hitsInGroup <= limits.goalsPerGroup && read.targetGroup >= 0 &&
         read.targetGroup < groups && read.targetPlace >= 0 &&
         read.targetPlace < limits.placesPerGroup[size_t(read.targetGroup)];
    if (ok) {
      // The flat index counts the places of all earlier groups. With 3, 2 and 4 places, group 2
      // and place 1 give 1 + 3 + 2 = 6, and targetIndex must be 6 as well.
      int64_t flat = read.targetPlace;
      for (int32_t g = 0; g < read.targetGroup; ++g) flat += limits.placesPerGroup[size_t(g)];
      ok = flat == read.targetIndex;
    }
  }
  if (ok) block = read;
  return ok;
}

}  // namespace game

void IngameMenuHud::hideIfShown() {
  if (!menu.hudShown && !menu.active) return;
  menu.hud.hide();
  menu.hudShown = false;
  menu.active = false;
}
// Without a presenter the value is dropped, not kept for later. The time is sent again with the
// next update; the score and balls wait for the next validate.
void IngameMenuHud::setBallsVisible(bool visible) {
  if (menu.hudPresenter) menu.hudPresenter->ballsVisible = visible;
}
void IngameMenuHud::show() { menu.show(); }
void IngameMenuHud::showTime(int32_t seconds) {
  if (menu.hudPresenter) menu.hudPresenter->showTime(seconds);
}
void IngameMenuHud::showScore(int32_t score) {
  if (menu.hudPresenter) menu.hudPresenter->showScore(score);
}
void IngameMenuHud::showBalls(int32_t ballsLeft) {
  if (menu.hudPresenter) menu.hudPresenter->showBalls(ballsLeft);
}

// Settles the last kick. A ball is taken only if the kick did not score, `start` was not set and
// the cheat is off; clearing both flags makes the next miss cost one.
void Game::ready() {
  if (!start && !scored && !dontLooseBalls) --balls;
  start = false;
  scored = false;
}

// The points come first because the base clears `scored`.
void ArcadeGame::ready() {
  if (scored) score += 1000;
  Game::ready();
}

namespace {

constexpr int32_t kStartBalls = 6;
// The index buffer's primitive type of the trail: a triangle list.
constexpr int32_t kTrailTriangles = 8;
// Goals within a group before the kick point moves to the next group.
constexpr int32_t kGoalsPerGroup = 2;

// Groups may be numbered from 0 or from 1, and places within a group count from 0. Counting stops
// at the first gap, so places 0/0, 0/1 and 1/0 give 3, while a group after a missing one is not
// seen.
template <class Exists>
int32_t countPlaces(Exists exists) {
  int32_t group = exists(0, 0) ? 0 : 1;
  int32_t count = 0;
  while (exists(group, 0)) {
    for (int32_t index = 0; exists(group, index); ++index) ++count;
    ++group;
  }
  return count;
}

// A node with the right name but another class does not count; Bestshot relies on this when it
// casts the nodes it finds.
bool hasNodeOfClass(qv::SetImpl& root, const std::string& name, int32_t classId) {
  boost::intrusive_ptr<qv::QVBaseImpl> found = root.findByName(name.c_str());
  return found && qv::isOfClass(found->getO3DType(), classId);
}

}  // namespace

// Adds up the frame times and kicks once more than 4000 ms have passed, or at each call when
// `delay` is off. Returns true when it is time to kick, which lets update call kicked.
bool BaseGameMode::AutoGame::update(int32_t ms) {
  accumulated += ms;
  if (delay && accumulated <= 4000) return false;
  accumulated = 0;
  const float r1 = float(std::rand()) * 0x1p-31f;
  const float r2 = float(std::rand()) * 0x1p-31f;
  const float r3 = float(std::rand()) * 0x1p-31f;
  // The angle spans -0.349 to 0.349 rad (20 degrees to each side), the lift factor 0 to 0.524 and
  // the strength 1000 to 4000. With r1 and r2 at 0.5 and r3 at 0 the impulse is about (0, 262,
  // -1000).
  const float a = r1 * 0.6981317f - 0.34906584f;
  const float h = r2 * 0.5235988f;
  const float m = 1000.0f + r3 * 3000.0f;
  if (swinger != nullptr) swinger->applyImpulses(glm::vec3(-std::sin(a) * m, h * m, -std::cos(a) * m), glm::vec3(0.0f));
  return true;
}

BaseGameMode::BaseGameMode(AssetsImpl& assets, Field& field)
    : assets(assets),
      field(field),
      gameplay(field.visual.get()),
      swinger(*this, 0.01f),
      swingController(swinger, gesture, *this),
      ballNode(assets.ballMesh) {
  trail = std::make_unique<MotionTrail>("data/motion_trail.png");
  attr::connect<GestureMapping>(gestureMappingLoader, gesture.mapping);
  // The kicker keeps a pointer to a member of this same object, so a mode must stay at its
  // address.
  autoGame.swinger = &swinger;
}

// Takes out of the shared field what init put in. The listener leaves the handler before the
// handler goes, and the field lets go of the ball's raw body pointer before the body is destroyed.
// The callback is cleared only if it is still this mode's, so that another mode's registration
// survives. The physics is shut down last, after the ball that lives in it.
BaseGameMode::~BaseGameMode() {
  if (shadowDecal && field.visual && field.visual->scene) field.visual->scene->removeChild(shadowDecal->mesh.get());
  if (sceneRoot && trail) sceneRoot->removeChild(trail->m_mesh.get());
  if (contactHandler) contactHandler->listeners.erase(&contactListener);
  contactHandler.reset();
  field.setBall(nullptr);
  if (field.ballCallback == this) field.ballCallback = nullptr;
  ballPhysics.reset();
  ballNode.reset();
  if (demo) demo->exitPhysics();
}

void BaseGameMode::playQue(const char* cue) {
  if (cueRequested) cueRequested(cue);
  if (assets.soundLib) assets.soundLib->playQue(SoundLib::getQue(cue));
}

// The steps build on each other: the demo needs the field's world, the ball needs the demo's
// world, and the kick points reset the ball, the keeper and the trail. Derived modes call this
// first and may use `demo` and `sceneRoot` afterwards.
void BaseGameMode::init() {
  if (hud != nullptr) {
    hud->hideIfShown();
    hud->setBallsVisible(getDisplayBallsOnHud());
  }

  PlatformConfig platform;
  const float lodBias = float(platform.getInt("field.visual.texture_mipmap_lodbias"));
  field.stadium.mutable_field()->mutable_visual()->set_texture_mipmap_lodbias(lodBias);
  field.visual->setFieldTextureMipMapLodBias(lodBias);
  field.visual->setMarkingTextureMipMapLodBias(lodBias);

  FieldPhysical& physical = *field.physical;
  if (qvphys::CollObject* pitch = physical.world->getCollObjectByName("soccer_field").get()) {
    pitch->model()->setFriction(1.0f);
    pitch->model()->setRestitution(1.0f);
    pitch->model()->setRollingFriction(0.01f);
  }

  field.innerTrigger = physical.innerTrigger;
  field.outerTrigger = physical.outerTrigger;
  field.netTrigger = physical.netTrigger;
  // A field may lack some of the triggers; those are skipped. The others report to the field,
  // which in turn calls back this mode.
  for (qvphys::GhostObject* trigger : {field.innerTrigger.get(), field.outerTrigger.get(), field.netTrigger.get()}) {
    if (trigger == nullptr) continue;
    trigger->handler = &field;
    trigger->mode = qvphys::GhostObject::Modes();
  }
  field.ballCallback = this;

  sceneRoot = field.visual->scene;
  lights.clear();
  qv::QVBaseArray found;
  sceneRoot->findAll(kLightMask, found);
  for (int32_t i = 0; i < found.length(); ++i) lights.push_back(found[i]);

  btDynamicsWorld* world = physical.world->bulletWorld();
  demo = std::make_unique<BasicDemo>(physicsScale, world);
  if (physicsClock) demo->setClock(physicsClock);
  demo->initPhysics(debugDrawer);
  demo->reset();

  ballPhysics = std::make_unique<BallXXX<BallController>>(world, physicsScale);
  ballPhysics->installPreTick();
  ballPhysics->createBall(ballNode);

  contactHandler = std::make_unique<CollisionContactHander>();
  contactListener.lastKeeperHitTime = INT32_MIN;
  contactListener.lastFrameHitTime = INT32_MIN;
  qvphys::CollObject* frame = physical.world->getCollObjectByName("goal_frame").get();
  contactListener.goalFrame = frame != nullptr ? frame->model() : nullptr;
  contactHandler->listeners.insert(&contactListener);
  getKeeperComponent().init(contactListener);

  playQue("stadium_ambient");
  playQue("game_start");

  boost::intrusive_ptr<qv::ExteriorImpl> exterior = trail->m_mesh->getExterior(0);
  if (exterior) {
    // The trail is see-through: without depth writes it does not hide what is drawn behind it
    // later. It is also a flat ribbon, so culling is off to keep it visible from both sides.
    boost::intrusive_ptr<qv::CompositingModeImpl> compositing(new qv::CompositingModeImpl());
    compositing->setBlending(qv::CompositingModeImpl::ALPHA);
    compositing->setDepthWriteEnable(false);
    exterior->setCompositingMode(compositing);
    boost::intrusive_ptr<qv::PolygonSettingsImpl> polygons(new qv::PolygonSettingsImpl());
    polygons->setCulling(qv::PolygonSettingsImpl::CULL_NONE);
    exterior->setPolygonMode(polygons);
  }
  sceneRoot->addChild(trail->m_mesh);

  loadConfig("config/ball_shadow", shadowConfig);
  shadowDecal =
      std::make_unique<shadow::Decal>(shadow::createMeshCube(), shadow::loadShadowTexture("data/ball_shadow.png"));
  shadowDecal->mesh->setLayer(1);
  field.visual->scene->addChild(shadowDecal->mesh);
  field.visual->prepareForShadow();

  // Both calls are virtual: best shot collects its target places in the first and puts up a target
  // in the second. If no glide was started, the first step goes from CameraMoving straight on to
  // ReadyToKick.
  initKickPoints();
  updateKickPoint();
  kickState.store(CameraMoving);
}

boost::intrusive_ptr<qv::CameraImpl> BaseGameMode::getCamera() {
  return sceneRoot ? sceneRoot->getActiveCamera() : nullptr;
}

glm::mat4 BaseGameMode::cameraView() {
  boost::intrusive_ptr<qv::CameraImpl> camera = getCamera();
  if (!camera) return glm::mat4(1.0f);
  const std::array<float, 16> view = getView(*camera);
  return glm::make_mat4(view.data());
}

void BaseGameMode::onDrawDebug(boost::intrusive_ptr<qv::RendererImpl> renderer, IDebugDraw& d) {
  // A camera without a lens (near equal to far) has no projection to give.
  glm::mat4 projection(1.0f);
  boost::intrusive_ptr<qv::CameraImpl> camera = getCamera();
  if (camera && camera->getNear() != camera->getFar()) projection = glm::make_mat4(camera->getProjectionMatrix());
  if (demo && demo->getDynamicsWorld())
    debug_draw::drawPhysicsWorld(d, *demo->getDynamicsWorld(), projection, cameraView(), demo->scale());

  // Plots the x of the glide's position keys, scaled so that 3000 scene units make 1. The samples
  // are rebuilt at each draw; without a glide the plot is empty.
  plot.samples.clear();
  if (cameraTransition)
    for (const auto& key : cameraTransition->positionKeys) plot.push(key.keyValue[0] / 3000.0f);
  plot.draw(d);

  gesture.drawDebug(d, *renderer, renderer->getTargetInfo());
}

void BaseGameMode::renderScene(boost::intrusive_ptr<qv::RendererImpl> renderer) {
  renderer->render(sceneRoot.get());
  boost::intrusive_ptr<qv::CameraImpl> camera = getCamera();
  // The ball is drawn by a call of its own after the scene, so the camera and lights must be
  // handed to the renderer again. resetLights comes first, or each frame would add the same lights
  // once more. The list dates from init: a light put into the scene later does not reach the ball.
  if (camera) renderer->setCamera(camera.get(), camera->getWorldMatrix(nullptr));
  renderer->resetLights();
  for (const auto& object : lights) {
    if (!qv::isOfClass(object->getO3DType(), qv::O3D_Light)) continue;
    auto* light = static_cast<qv::LightImpl*>(object.get());
    renderer->addLight(light, light->getWorldMatrix(nullptr));
  }
  if (ballNode) renderer->render(ballNode.get(), ballNode->getWorldMatrix(nullptr));
}

// The ball's position and speed are read before the physics moves on, so the shadow and the keeper
// work with the result of the previous step.
void BaseGameMode::update(const UpdateTime& time) {
  lastUpdateTime = time.ms;
  // The kicker waits for the ready step, which shows the HUD and starts the
  // clock, as a player's swing does.
  const bool wasReady = kickState.load() == ReadyToKick;
  stepKickState(time);
  if (autoKick && wasReady && kickState.load() == ReadyToKick && autoGame.update(int32_t(time.seconds * 1000.0f)))
    kicked();
  lastFrameTimeMs = time.ms;
  swingController.update(time.seconds);
  if (clockRunning) elapsedGameTime += time.seconds;
  if (hud != nullptr) hud->showTime(getDisplayTime());

  btRigidBody* body = ballBody();
  if (body != nullptr) {
    // Physics lengths are scene lengths times physicsScale, so dividing brings them back: at 0.01,
    // 1.2 in the physics world is 120 in the scene.
    const glm::vec3 ball = to_glm(body->getWorldTransform().getOrigin()) / physicsScale;
    if (shadowDecal) shadow::drawBallShadow(*shadowDecal, shadowConfig, *sceneRoot, getCamera().get(), ball);
    getKeeperComponent().updateBallBody(body);
    getKeeperComponent().updateBall(ball, to_glm(body->getLinearVelocity()) / physicsScale);
  }
  demo->update();
  field.physical->world->sync(true);
  field.visual->particles.update(time.ms);
  getKeeperComponent().update(time);
  sceneRoot->animate(int32_t(lastUpdateTime));
  // Comes after the scene's own animation: the glide's tracks hang on the camera in use, and the
  // pose at the clip clock's time has to be the one that stands.
  stepCameraTransition(time.seconds);
}

void BaseGameMode::stepCameraTransition(float seconds) {
  if (cameraTransition && cameraTransition->playing.load()) cameraTransition->step(seconds);
}

// Makes at most one move of the state machine per update. A goal runs Scored, Celebrating,
// NewKickPoint, CameraMoving, ReadyToKick; a miss goes back to ReadyToKick at the same kick point,
// with the camera left where it is.
void BaseGameMode::stepKickState(const UpdateTime& time) {
  switch (kickState.load()) {
    case NewKickPoint:
      updateKickPoint();
      kickState.store(CameraMoving);
      break;
    case CameraMoving:
      if (!cameraTransition || !cameraTransition->playing.load()) kickState.store(ReadyToKick);
      break;
    case ReadyToKick:
      // The HUD is shown once in the life of the mode, at the first ready step. The clock starts
      // here as well, so the opening camera move is not counted as playing time.
      if (!hudShown) {
        if (hud != nullptr) hud->show();
        hudShown = true;
      }
      clockRunning = true;
      break;
    case BallInFlight:
      addBallMotionTrailPoint();
      timeSinceKick += time.seconds;
      if (timeSinceKick > kKickTimeout) kickState.store(TimedOut);
      break;
    case Scored:
      addBallMotionTrailPoint();
      // Before ready: ready's validate may end the game.
      kickState.store(Celebrating);
      scoredAt = time.ms;
      ready();
      break;
    case Celebrating:
      addBallMotionTrailPoint();
      if (time.ms - scoredAt > kCelebrationMs) {
        transitionAfterScored();
        kickState.store(NewKickPoint);
      }
      break;
    case Missed:
      addBallMotionTrailPoint();
      // The time runs on from the kick instead of starting again at the miss. A ball missed early
      // therefore rolls on until kKickTimeout after the kick, while one that timed out is reset in
      // the first Missed step.
      timeSinceKick += time.seconds;
      if (timeSinceKick > kKickTimeout) {
        resetBall();
        ready();
        // ready may have ended the game through validate; the check keeps GameOver from being
        // overwritten.
        if (kickState.load() == Missed) kickState.store(ReadyToKick);
      }
      break;
    case TimedOut:
      addBallMotionTrailPoint();
      // miss() acts only on a ball in flight, so the sound of a timed-out kick is played here
      // instead.
      playQue("stadium_miss");
      kickState.store(Missed);
      break;
    default: break;
  }
}

// Lets the mode's own record settle the kick and then calls validate, which has to see the new
// ball count to decide whether the game is over.
void BaseGameMode::ready() {
  Game& record = getGame();
  tressik::log_i("[GAME] ready, before, balls: %d, score: %d", record.balls, record.score);
  record.ready();
  tressik::log_i("[GAME] ready, after, balls: %d, score: %d", record.balls, record.score);
  validate();
}

void BaseGameMode::endGame() {
  // Time trial calls this at each update once its time is up; this test makes the event go out
  // once. The state is set before the event, so a handler that calls back in finds the game
  // already over.
  if (kickState.load() == GameOver) return;
  kickState.store(GameOver);
  if (gameEvents != nullptr) gameEvents->gameEnded();
}

void BaseGameMode::showScoreAndBalls(bool balls) {
  if (hud == nullptr) return;
  if (balls) hud->showBalls(getGame().balls);
  hud->showScore(getGame().score);
}

// Does not check the state itself: update calls it only while ReadyToKick. The first trail point
// is taken at the ball's starting place, and the trail, hidden by resetTrail, is shown again.
void BaseGameMode::kicked() {
  playQue("ball_kick");
  kickState.store(BallInFlight);
  timeSinceKick = 0.0f;
  getKeeperComponent().kicked();
  addBallMotionTrailPoint();
  trail->m_uniforms->setUniformValue(trail->m_visibleSegmentCntUniform, 100.0f);
  trail->m_mesh->setRenderingEnable(true);
}

void BaseGameMode::miss() {
  // After a goal, or after a first miss, the ball may still leave the field; that must not turn
  // the result into another miss.
  if (kickState.load() != BallInFlight) return;
  kickState.store(Missed);
  playQue("stadium_miss");
}

// With kGoalsPerGroup at 2, the first and second goals pick another position in the same group;
// the third moves on to the next group and sets the count back to 0.
void BaseGameMode::transitionAfterScored() {
  ++goalsInGroup;
  if (goalsInGroup <= kGoalsPerGroup) {
    gameplay.selectKickPositionCurrentGroupRandom();
  } else {
    gameplay.selectKickPositionNextGroupRandom();
    goalsInGroup = 0;
  }
}

void BaseGameMode::initKickPoints() {
  goalsInGroup = 0;
  gameplay.reset();
  gameplay.setKickPosition(0);
}

// Puts the keeper, ball and camera where the selected kick position wants them. A position without
// a keeper or ball spot leaves the previous one in force.
void BaseGameMode::updateKickPoint() {
  if (gameplay.keeperSpot) {
    const AncestorSpaceTransform spot = getAncestorSpaceTransform(*gameplay.keeperSpot);
    getKeeperComponent().setKeeperTransform(
        glm::vec3(spot.translation[0], spot.translation[1], spot.translation[2]),
        glm::quat(spot.orientation.w, spot.orientation.x, spot.orientation.y, spot.orientation.z));
  }
  if (gameplay.ballSpot) {
    const AncestorSpaceTransform place = getAncestorSpaceTransform(*gameplay.ballSpot);
    ballStart = glm::vec3(place.translation[0], place.translation[1], place.translation[2] + kBallLift);
  }
  resetBall();

  boost::intrusive_ptr<qv::CameraImpl> camera = getCamera();
  // The previous move ends first: its camera stands at its own target.
  cameraTransition.reset();
  if (camera && gameplay.camera && camera != gameplay.camera) {
    menu::config::CameraTransition config;
    loadConfig("config/menu/camera_transition", config);
    // A length of 2 ms would give the easing a half of (2 - 1) / 2 = 0 to divide by. After a snap
    // there is no transition object, and the CameraMoving step passes at once.
    if (CameraTransition::lengthOf(config.transition_time()) < HermiteKeyframeEaser::kMinimumLength)
      snapCamera(*camera, *gameplay.camera);
    else
      cameraTransition = std::make_unique<CameraTransition>(camera, *gameplay.camera, config.transition_time());
  }
  gestureMappingLoader.kickPosition = gameplay.positions.flatIndex;
}

// The body is made anew instead of being moved, so no speed or spin of the last kick remains. The
// node is placed first because createBall works from it, and the field gets no ball in between,
// since its pointer would refer to a destroyed body. Resetting the solver drops what Bullet has
// cached from earlier contacts.
void BaseGameMode::resetBall() {
  ballNode->setTranslation(ballStart.x, ballStart.y, ballStart.z);
  field.setBall(nullptr);
  ballPhysics->destroyBall();
  if (btConstraintSolver* solver = demo->getDynamicsWorld()->getConstraintSolver()) solver->reset();
  ballPhysics->createBall(ballNode);
  getKeeperComponent().resetBall();
  field.setBall(ballPhysics->rigidBody().get());
  resetTrail();
}

void BaseGameMode::resetTrail() {
  trail->m_vertexCount = 0;
  // Triangles whose corners are all vertex 0 have no area, so nothing of the last flight can be
  // drawn.
  std::fill(std::begin(trail->m_indices), std::end(trail->m_indices), 0);
  trail->m_indexBuffer->reset(kTrailTriangles, 341,
                              m3g_MemBuffer<int32_t>(trail->m_indices, MotionTrail::kIndexCapacity, false));
  trail->m_mesh->setRenderingEnable(false);
}

void BaseGameMode::addBallMotionTrailPoint() {
  btRigidBody* body = ballBody();
  if (body == nullptr) return;
  float p[3];
  ballNode->getTranslation(&p[0], &p[1], &p[2]);
  const btVector3 v = body->getLinearVelocity();
  // The ribbon widens at right angles to the flight, seen in the xy plane: a velocity of (3, 4, 0)
  // gives (-0.8, 0.6, 0). A ball with almost no speed in that plane gets a zero vector, which
  // avoids a division by zero.
  glm::vec3 side(-v.y(), v.x(), 0.0f);
  const float length = glm::length(side);
  side = length < 1.1920929e-7f ? glm::vec3(0.0f) : side / length;
  trail->updateVertices(p[0], p[1], p[2], 30.0f, glm::value_ptr(side));
  trail->updateIndexes();
}

int32_t BaseGameMode::getDisplayTime() { return int32_t(elapsedGameTime); }

void BaseGameMode::onKeyDown(const dk_KeyEvent* event) {
  if (event->keyCode == kNextKickPositionKey || event->keyCode == kPreviousKickPositionKey) {
    if (event->keyCode == kNextKickPositionKey)
      gameplay.selectKickPositionNext();
    else
      gameplay.selectKickPositionPrev();
    // The kick point is set up right here, so the state goes to CameraMoving; NewKickPoint would
    // do the same work a second time.
    updateKickPoint();
    kickState.store(CameraMoving);
    return;
  }
  swingController.onKeyDown(*event);
}

void BaseGameMode::onKeyUp(const dk_KeyEvent* event) { swingController.onKeyUp(*event); }

// Puts a loaded game's ball, keeper and camera in place without showing the glide: one step of the
// clip's full length takes the camera to the end. Turning ms into seconds and back may fall one
// short, so `playing` is cleared explicitly.
void BaseGameMode::afterLoad() {
  updateKickPoint();
  if (cameraTransition) {
    cameraTransition->step(float(std::abs(cameraTransition->clipTime.clip.length)) / 1000.0f);
    cameraTransition->playing.store(false);
  }
}

// Counts the cameras named by group and place. Without a scene the count is 0, and load then
// refuses any block, as no kick position is below 0.
int32_t BaseGameMode::kickPositionCount() {
  if (!sceneRoot) return 0;
  qv::SetImpl& root = *sceneRoot;
  return countPlaces(
      [&root](int32_t g, int32_t i) { return hasNodeOfClass(root, "Camera" + kickSuffix(g, i), qv::O3D_Camera); });
}

void BaseGameMode::save(game::Writer& writer) {
  const Game& record = getGame();
  game::SavedBlock block;
  block.clockRunning = clockRunning;
  block.elapsedGameTime = elapsedGameTime;
  block.kickPosition = gameplay.positions.flatIndex;
  block.goalsInGroup = goalsInGroup;
  block.balls = record.balls;
  block.score = record.score;
  block.start = record.start;
  block.scored = record.scored;
  saveTargets(block);
  game::writeBlock(writer, block, savesTargets());
}

// The limits come from the field in play, so a block whose position this field lacks is refused
// with nothing changed. On success the position is merely selected: the ball, keeper and camera
// follow in afterLoad.
bool BaseGameMode::load(game::Reader& reader) {
  game::BlockLimits limits;
  limits.kickPositions = kickPositionCount();
  limits.startBalls = kStartBalls;
  limits.goalsPerGroup = kGoalsPerGroup;
  targetPlaces(limits.placesPerGroup);
  game::SavedBlock block;
  if (!game::readBlock(reader, limits, savesTargets(), block)) {
    tressik::log_e("[GAME] mode %d: the saved block (%zu bytes) does not fit this game: the new game is kept\n",
                   int(getGameModeType()), reader.size);
    return false;
  }
  clockRunning = block.clockRunning;
  elapsedGameTime = block.elapsedGameTime;
  gameplay.setKickPosition(block.kickPosition);
  goalsInGroup = block.goalsInGroup;
  // The cheat keeps the value read at construction.
  Game& record = getGame();
  record.balls = block.balls;
  record.score = block.score;
  record.start = block.start;
  record.scored = block.scored;
  loadTargets(block);
  return true;
}

namespace {

// Arcade and time trial: the keeper in play, the cheats read.
void armKeeperAndCheats(ArcadeKeeperComponent& component, const std::shared_ptr<Keeper>& keeper,
                        const std::shared_ptr<KeeperController>& controller, cheats::Cheats& cheats, Game& record) {
  component.keeper = keeper;
  component.controller = controller;
  loadConfig("data/cheats.cfg", cheats);
  record.dontLooseBalls = cheats.dont_loose_balls();
}

// Arcade and time trial: a goal counts while the ball flies.
void scoreGoal(BaseGameMode& mode, Game& record) {
  if (mode.kickState.load() != BallInFlight) return;
  mode.playQue("stadium_goal");
  // The points are not added here. The flag tells ready, in the next step, to settle the kick as a
  // goal and to spare the ball.
  record.scored = true;
  mode.kickState.store(Scored);
}

}  // namespace

Arcade::Arcade(AssetsImpl& assets, Field& field, TextDrawer*, const std::shared_ptr<Keeper>& keeper,
               const std::shared_ptr<KeeperController>& controller)
    : BaseGameMode(assets, field) {
  armKeeperAndCheats(this->keeper, keeper, controller, cheats, record);
}

// Runs before the base's destructor, so the keeper is let go while the physics world still exists.
Arcade::~Arcade() { keeper.reset(); }

namespace {
// The keeper's bone capsules in the mode's world, when there is a keeper.
void makeKineticKeeper(ArcadeKeeperComponent& component, BasicDemo* demo, float scale) {
  // The mode holds the keeper weakly, and it may be gone or have no skinned mesh; the game then
  // goes on without keeper bodies.
  std::shared_ptr<Keeper> keeper = component.keeper.lock();
  if (!keeper || keeper->skinned == nullptr) {
    tressik::log_i("[GAME] no keeper on the field");
    return;
  }
  component.skeletonBodies = std::make_shared<SkeletonKinetic>(keeper->skinned, demo, scale);
  if (component.contactListener != nullptr) component.contactListener->keeperSkeleton = component.skeletonBodies;
}
}  // namespace

void Arcade::init() {
  // The base comes first because it makes `demo`, which the keeper's bodies are built in.
  BaseGameMode::init();
  makeKineticKeeper(keeper, demo.get(), physicsScale);
}

void Arcade::validate() {
  // Ends the game before the HUD is refreshed, so the final count of 0 is still shown. While
  // dontLooseBalls is set, ready takes no ball.
  if (record.balls == 0) endGame();
  showScoreAndBalls(true);
}

void Arcade::goal() { scoreGoal(*this, record); }

Timetrial::Timetrial(AssetsImpl& assets, Field& field, TextDrawer*, const std::shared_ptr<Keeper>& keeper,
                     const std::shared_ptr<KeeperController>& controller)
    : BaseGameMode(assets, field) {
  armKeeperAndCheats(this->keeper, keeper, controller, cheats, record);
  SimpleConfig config("config/simple_config");
  gameLength = config.getInt("timetrial.game_length");
}

Timetrial::~Timetrial() { keeper.reset(); }

void Timetrial::init() {
  BaseGameMode::init();
  makeKineticKeeper(keeper, demo.get(), physicsScale);
}

// Whole seconds are compared, so a gameLength of 60 ends the game when the clock reaches 61. The
// display, which cannot go below 0, shows 0 during that last second.
void Timetrial::update(const UpdateTime& time) {
  BaseGameMode::update(time);
  // Once: the transition into game over reports the end.
  if (int64_t(elapsedGameTime) > int64_t(gameLength)) endGame();
}

// Balls play no part in this mode: running out of them neither ends the game nor is shown.
void Timetrial::validate() { showScoreAndBalls(false); }

void Timetrial::goal() { scoreGoal(*this, record); }

int32_t Timetrial::getDisplayTime() { return std::max(0, gameLength - int32_t(elapsedGameTime)); }

Bestshot::Target::Target(CollisionContactHanderListener* listener, const boost::intrusive_ptr<qvphys::World>& world,
                         const boost::intrusive_ptr<qv::SceneImpl>& sceneRoot)
    : contactListener(listener), world(world), sceneRoot(sceneRoot) {}

Bestshot::Target::~Target() {
  if (group) {
    if (sceneRoot) sceneRoot->removeChild(group.get());
    // The target model is one node shared by every target: free it for
    // the next group.
    while (group->getChildCount() > 0) group->removeChild(group->getChild(0));
  }
  if (body) {
    // The callback is stored under the body's raw pointer, so it is erased while the body still
    // exists.
    if (contactListener != nullptr) contactListener->hitCallbacks.erase(body->model());
    if (world) world->removeObject(body);
  }
}

Bestshot::Bestshot(AssetsImpl& assets, Field& field, TextDrawer*, const std::shared_ptr<Keeper>& keeper)
    : BaseGameMode(assets, field) {
  this->keeper.keeper = keeper;
  record.dontLooseBalls = false;
}

// Each target unregisters from the base's contact listener and from the physics world, so all must
// be gone before the base is taken apart.
Bestshot::~Bestshot() { targets.clear(); }

void Bestshot::initKickPoints() {
  BaseGameMode::initKickPoints();
  targetEnumerator.root = sceneRoot;
  locators.clear();
  qv::SetImpl& root = *sceneRoot;
  const auto exists = [&root](int32_t g, int32_t i) {
    return hasNodeOfClass(root, "target_place" + kickSuffix(g, i), qv::O3D_Set);
  };
  // Collected without the enumerator, which logs every place it selects.
  for (int32_t group = 0; exists(group, 0); ++group) {
    for (int32_t index = 0; exists(group, index); ++index) {
      boost::intrusive_ptr<qv::QVBaseImpl> node = root.findByName(("target_place" + kickSuffix(group, index)).c_str());
      auto* place = static_cast<qv::SetImpl*>(node.get());
      Locator locator;
      place->getTranslation(&locator.position.x, &locator.position.y, &locator.position.z);
      const qv::Quat4 q = place->getOrientationQuat();
      locator.orientation = glm::quat(q.w, q.x, q.y, q.z);
      locators.push_back(locator);
    }
  }
  hitsInGroup = 0;
  targetSelector.flatIndex = 0;
  targetEnumerator.group = 0;
  targetEnumerator.index = 0;
  if (!targetEnumerator.apply()) {
    targetEnumerator.group = 1;
    targetEnumerator.apply();
  }
  if (locators.empty()) tressik::log_i("[GAME] the field has no target place: best shot runs without a target");
  // Two clips end to end on the target model's timeline: appearing runs from 0 to 333 ms and being
  // hit from 333 to 666.
  appearTimer = Timer{0, 333, 0};
  hitTimer = Timer{333, 333, 0};
}

void Bestshot::updateKickPoint() {
  BaseGameMode::updateKickPoint();
  // The old target goes before the new one is made: both hold the same model node, which has to be
  // freed from the first group. An index outside the list leaves the round without a target.
  targets.clear();
  const int32_t index = targetSelector.flatIndex;
  if (index >= 0 && size_t(index) < locators.size()) targets.push_back(createTarget(locators[size_t(index)]));
  runningTimer = appearTimer;
  runningTimer.position = 0;
}

std::unique_ptr<Bestshot::Target> Bestshot::createTarget(const Locator& locator) {
  std::unique_ptr<Target> target(new Target(&contactListener, field.physical->world, sceneRoot));
  target->group = new qv::SetImpl();
  target->group->addChild(assets.getTarget());
  target->group->setTranslation(locator.position.x, locator.position.y, locator.position.z);
  qv::Quat4 q;
  q.x = locator.orientation.x;
  q.y = locator.orientation.y;
  q.z = locator.orientation.z;
  q.w = locator.orientation.w;
  target->group->setOrientationQuat(q);

  SimpleConfig config("config/simple_config");
  const std::array<float, 3> size = config.getVec3("bestshot.target_size");
  // Bullet's box takes half extents, so a configured size of 50 makes a box 100 scene units wide,
  // or 1 in the physics world at a scale of 0.01.
  auto* box = new btBoxShape(btVector3(size[0], size[1], size[2]));
  box->setLocalScaling(btVector3(physicsScale, physicsScale, physicsScale));
  qvphys::CollShape::Ptr shape(new qvphys::CollShape(box, nullptr, true));
  target->body = new qvphys::RigidBody(target->group, shape, 0.0f);
  target->body->model()->setRestitution(0.2f);

  sceneRoot->addChild(target->group);
  field.physical->world->addObject(target->body);
  // The callback holds a plain `this`. It is valid because the target's destructor erases it and
  // the targets go before the mode does.
  contactListener.hitCallbacks[target->body->model()] = [this] { hit(); };
  return target;
}

// Counts once per kick, as the state leaves BallInFlight here. The points are added at once;
// `scored` makes ready spare the ball, and the hit clip then plays during the celebration.
void Bestshot::hit() {
  if (kickState.load() != BallInFlight) return;
  record.scored = true;
  record.score += kHitPoints;
  kickState.store(Scored);
  playQue("ball_hit_aim");
  runningTimer = hitTimer;
  runningTimer.position = 0;
}

void Bestshot::transitionAfterScored() {
  BaseGameMode::transitionAfterScored();
  scoredTargets();
}

// Follows the same count as the kick positions: two hits stay in the target group and the third
// moves on. The new target itself is built later, when the NewKickPoint step calls
// updateKickPoint.
void Bestshot::scoredTargets() {
  if (locators.empty()) return;
  ++hitsInGroup;
  if (hitsInGroup <= kGoalsPerGroup) {
    targetSelector.selectKickPositionFromGroupRandom(targetEnumerator.group, targetEnumerator.index);
    return;
  }
  targetSelector.applyKickPosition(targetSelector.flatIndex);
  const int32_t current = targetEnumerator.group;
  bool more = true;
  // Walks on until the group changes or the places run out. In the second case `more` is false and
  // the last group is played again.
  while ((more = targetSelector.advance()) && targetEnumerator.group == current) {
  }
  targetSelector.selectKickPositionFromGroupRandom(more ? current + 1 : current, -1);
  hitsInGroup = 0;
}

void Bestshot::update(const UpdateTime& time) {
  BaseGameMode::update(time);
  const int32_t step = int32_t(time.seconds * 1000.0f);
  runningTimer.position += step;
  // Holds the clip at its end: a target that has appeared stays at 333 ms and one that was hit at
  // 666, until the next kick point restarts the timer.
  if (std::abs(runningTimer.position) >= std::abs(runningTimer.duration))
    runningTimer.position = std::abs(runningTimer.duration);
  for (const auto& target : targets) target->group->animate(runningTimer.start + runningTimer.position);
}

void Bestshot::validate() {
  if (record.balls == 0) endGame();
  showScoreAndBalls(true);
}

void Bestshot::saveTargets(game::SavedBlock& block) const {
  block.targetGroup = targetEnumerator.group;
  block.targetPlace = targetEnumerator.index;
  block.targetIndex = targetSelector.flatIndex;
  block.hitsInGroup = hitsInGroup;
}

void Bestshot::targetPlaces(std::vector<int32_t>& placesPerGroup) {
  qv::SetImpl& root = *sceneRoot;
  const auto exists = [&root](int32_t g, int32_t i) {
    return hasNodeOfClass(root, "target_place" + kickSuffix(g, i), qv::O3D_Set);
  };
  for (int32_t group = 0; exists(group, 0); ++group) {
    int32_t places = 0;
    while (exists(group, places)) ++places;
    placesPerGroup.push_back(places);
  }
}

// Restores the selection alone; the target is built when afterLoad calls updateKickPoint.
// readBlock has already checked that group, place and flat index agree, so they can be set
// independently here.
void Bestshot::loadTargets(const game::SavedBlock& block) {
  targetEnumerator.group = block.targetGroup;
  targetEnumerator.index = block.targetPlace;
  targetEnumerator.apply();
  targetSelector.flatIndex = block.targetIndex;
  hitsInGroup = block.hitsInGroup;
}
