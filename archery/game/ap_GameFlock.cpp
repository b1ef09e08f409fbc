/*
 * Moves a flock of butterflies, ghosts or flies along straight paths between named places of the
 * level. The constructor loads the models, then the paths, then places the members, each step
 * using the results of the one before; if one fails, the flock data is emptied and the public
 * methods do nothing. In an update a member either rests or steers towards a target on its path,
 * and reaching it leads to the next hop, to another path or to a rest. Members take account of
 * each other when they choose a path or a place to land. Only the members are saved, so a load
 * needs the same level data.
 */
#include "ap_GameFlock.h"

#include <cmath>

#include "ap_GameLog.h"
#include "ap_GameLogText.h"
#include "ap_GameObject.h"
#include "ap_GameSession.h"
#include "ap_IGame.h"
#include "ap_RMS.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

com_ClassInfo* ap_GameFlock::getClassInfo() {
  return com_ClassInfo::define<ap_GameFlock, ap_GameFlockPart>("ap_GameFlock");
}
com_ClassInfo* ap_GameFlock::getClass() const { return getClassInfo(); }

namespace {

struct FlockModelFiles {
  const char16_t* scene;
  const char16_t* texture1;
  const char16_t* texture2;
};

// The butterflies share one scene and differ in texture, while each ghost has a scene of its own.
// The counts set in init() must match the lengths of these tables.
const FlockModelFiles ButterflyModels[] = {
    {u"/btf.m3g", u"/btf.ctx", nullptr}, {u"/btf.m3g", u"/btf1.ctx", nullptr}, {u"/btf.m3g", u"/btf2.ctx", nullptr}};
const FlockModelFiles GhostModels[] = {{u"/gh1.m3g", nullptr, u"/gh1.ctx"}, {u"/gh2.m3g", nullptr, u"/gh2.ctx"}};
const FlockModelFiles FlyModels[] = {{u"/fl1.m3g", nullptr, u"/fl1.ctx"}};

// Paths shorter than this are refused, which also protects getTarget() from dividing by zero.
constexpr float MinFlockPathLength = 0.01f;
// 180 divided by pi: atan2 gives radians, while yaw is kept in degrees.
constexpr float YawDegreesPerRadian = 57.29578f;

float flockDistance3(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The result is squared, so a limit of 0.01 stands for a distance of 0.1. Positions and path
// points both have 1 as their fourth component, which therefore adds nothing.
float flockSquaredDistance4(const float* a, const float* b) {
  float sum = 0.0f;
  for (int32_t i = 0; i < 4; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum;
}

float flockLength3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// NaN fails both comparisons and comes back unchanged.
float flockClamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// A string for the game's loaders; null stays null.
com_Ref<mid_String> flockFileName(const char16_t* name) {
  com_Ref<mid_String> s;
  if (name != nullptr) mid_String::create(s.slot(), name);
  return s;
}

// A saved float within its limits; NaN, which the clamping reader lets
// through, is read as the lower limit and fails the stream.
float readFlockFloat(mid_DataInputStream* in, float min, float max) {
  const float v = ap_UtilsRMS::readFloat(in, min, max);
  // Only NaN differs from itself.
  if (v == v) return v;
  in->setError();
  return min;
}

void writeFlockVector(mid_DataOutputStream* out, const float* v) {
  for (int32_t i = 0; i < 4; ++i) out->writeFloat(v[i]);
}

void readFlockVector(mid_DataInputStream* in, float* v) {
  for (int32_t i = 0; i < 4; ++i) v[i] = readFlockFloat(in, -100000.0f, 100000.0f);
}

// The positive remainder: animation clocks wrap within their range.
int32_t wrapFlockTime(int32_t value, int32_t min, int32_t max) {
  // With a range of 0 to 1600, 1700 becomes 100 and -100 becomes 1500. The correction for a
  // negative remainder is needed because % keeps the sign of the dividend. An empty range, such as
  // the idle range of the flies, gives its minimum and avoids a division by zero.
  const int32_t span = max - min;
  if (span <= 0) return min;
  int32_t r = (value - min) % span;
  if (r < 0) r += span;
  return r + min;
}

}  // namespace

// Without a given generator the running program's is used. A level without flock data leaves the
// object empty, which is no error. The order of the three init calls matters: initMembers() draws
// from the models and divides by the number of paths.
ap_GameFlock::ap_GameFlock(ap_IGame* game, mid_Random* random) : m_game(game), m_random(random) {
  if (m_random == nullptr) m_random = ap_GameSession::program()->getRandom();
  const ap_LevelData* level = game != nullptr ? game->getLevelData() : nullptr;
  m_data = level != nullptr ? level->getFlock() : ap_FlockData();
  if (!m_data) return;
  // Without a generator the creatures cannot be placed: no flock.
  if (m_random == nullptr || !init() || !initPaths() || !initMembers()) {
    m_data = ap_FlockData();
    // Replaces all members by none. Models already loaded stay until the destructor; the emptied
    // m_data keeps them from being used.
    m_members.window(0, m_members.size(), 0);
  }
}

ap_GameFlock::~ap_GameFlock() { releaseModels(); }

// The array does not count the scenes it points to: init() stores each with a count, so each must
// be cleared here before the array is emptied.
void ap_GameFlock::releaseModels() {
  for (int32_t i = 0; i < m_models.size(); ++i) com_clear(&m_models[i].scene);
  m_models.window(0, m_models.size(), 0);
}

bool ap_GameFlock::randomBit() { return (m_random->nextInt() & 1) != 0; }

// Sets the limits of motion for the flock's type and loads its models. Speeds are in units or
// degrees per second and animation ranges in milliseconds, as steer(), turn() and update() apply
// them. One model that cannot be loaded fails the whole flock.
bool ap_GameFlock::init() {
  const FlockModelFiles* files = nullptr;
  int32_t count = 0;
  switch (m_data.getType()) {
    case Butterflies:
      files = ButterflyModels;
      count = 3;
      m_flightRange = {0, 1600};
      m_idleRange = {0, 1600};
      // The number of hops a member makes before its direction is drawn anew.
      m_legsRange = {5, 9};
      m_maxSpeed = 5.0f;
      m_maxAcceleration = 50.0f;
      m_hopRange = {0.4f, 1.0f};
      // A hop that would stop within this distance of the path's far end goes all the way to that
      // end instead; see startHop().
      m_arrivalMargin = 1.0f;
      m_heightRange = {0.0f, 3.5f};
      m_maxTurnSpeed = 500.0f;
      m_maxTurnAcceleration = 100000.0f;
      break;
    case Ghosts:
    case Flies:
      files = m_data.getType() == Ghosts ? GhostModels : FlyModels;
      count = m_data.getType() == Ghosts ? 2 : 1;
      m_flightRange = {0, 8000};
      // Flies get an empty idle range because they are never set to rest: placeMember() and
      // startHop() both exclude them.
      m_idleRange = m_data.getType() == Ghosts ? ap_IntRange{0, 8000} : ap_IntRange{0, 0};
      m_legsRange = {10, 15};
      m_maxSpeed = 1.0f;
      m_maxAcceleration = 7.0f;
      m_hopRange = {1.0f, 3.0f};
      m_arrivalMargin = 2.0f;
      m_heightRange = {0.0f, 1.5f};
      m_maxTurnSpeed = 80.0f;
      m_maxTurnAcceleration = 250.0f;
      break;
    default:
      ap_gameError().write("ap_GameFlock::init(): unknown type = ").write(m_data.getType()).write("\n");
      return false;
  }
  m_crowdRadius = 1.0f;
  for (int32_t i = 0; i < count; ++i) {
    com_Ref<m3g_Node> scene;
    m_game->loadM3G(scene.slot(), flockFileName(files[i].scene).get(), flockFileName(files[i].texture1).get(),
                    flockFileName(files[i].texture2).get());
    if (!scene) return false;
    com_Ref<m3g_Object3D> aim;
    scene->find(ap_UtilsAlg::hash(u"aim"), aim.slot());
    // The class bits are tested first, since the cast to a node below is unchecked.
    if (!aim || (aim->getClassBits() & m3g_BITS_NODE) == 0) return false;
    Model model{};
    model.aim.setIdentity();
    // Keeps the transform from the "aim" node to the scene's root, which render() applies before a
    // member's yaw and position.
    static_cast<m3g_Node*>(aim.get())->getTransformTo(scene.get(), &model.aim);
    com_Ref<m3g_Node> box;
    ap_BBox::initFromNode(box.slot(), &model.box, scene.get(), u"bbox");
    if (!box) return false;
    if (!m_models.append(&model, 1)) return false;
    // The model is appended with a null scene and the counted reference is stored in the array's
    // own element, so a failed append leaves no count behind.
    com_store(&m_models[m_models.size() - 1].scene, scene.get());
  }
  return true;
}

// Finds both ends of each path in the level. A missing name, a missing placeholder or a path that
// is too short fails the flock, and so does a level without paths, so that initMembers() can
// divide by their number.
bool ap_GameFlock::initPaths() {
  const int32_t count = m_data.getNumPaths();
  for (int32_t i = 0; i < count; ++i) {
    const ap_FlockPathData data = m_data.getPath(i);
    Path path{};
    path.index = i;
    path.data = data;
    const char16_t* names[2] = {data.getStart(), data.getEnd()};
    float* points[2] = {path.start, path.end};
    for (int32_t e = 0; e < 2; ++e) {
      com_Ref<ap_GamePlaceholder> placeholder;
      if (names[e] != nullptr) m_game->getPlaceholder(placeholder.slot(), names[e]);
      if (!placeholder) return false;
      m3g_Transform t;
      m_game->getPlaceholderTransform(placeholder.get(), 0, &t);
      // Transforming the origin gives the placeholder's position.
      float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      t.transform(origin);
      for (int32_t c = 0; c < 3; ++c) points[e][c] = origin[c];
      points[e][3] = 1.0f;
    }
    // The ends are known by the hashes of their names. Paths that name the same placeholder
    // thereby meet in one point, where choosePath() can change from one to the other.
    path.startHash = ap_UtilsAlg::hash(names[0]);
    path.endHash = ap_UtilsAlg::hash(names[1]);
    const float length = flockDistance3(path.start, path.end);
    // Written as a negation so that a NaN length is refused as well.
    if (!(length >= MinFlockPathLength)) {
      ap_gameError() << "ap_GameFlock::init(): " << ap_LogName{names[0]} << " -> " << ap_LogName{names[1]}
                     << " are too close\n";
      return false;
    }
    path.length = length;
    if (!m_paths.append(&path, 1)) return false;
  }
  return m_paths.size() > 0;
}

// Deals the members out to the paths in turn and spreads those of one path along it. A count of 0
// is a valid, empty flock; a negative one fails.
bool ap_GameFlock::initMembers() {
  const int32_t count = m_data.word(8);
  const int32_t paths = m_paths.size();
  const int32_t models = m_models.size();
  if (count <= 0 || models == 0) return count == 0;
  // One load counter per path, and room for each path to be a candidate in choosePath().
  if (!m_members.window(0, 0, count) || !m_pathLoad.window(0, 0, paths) || !m_candidates.allocate(paths)) return false;
  // Seven members on three paths give 2 each and 1 extra: path 0 gets members 0, 3 and 6, the
  // other two paths get two each.
  const int32_t per = count / paths;
  const int32_t extra = count % paths;
  for (int32_t i = 0; i < count; ++i) {
    Member& m = m_members[i];
    m = Member{};
    // With at least as many members as models each model appears; with fewer the models are drawn
    // at random.
    m.model = count < models ? m_random->nextInt(models) : i % models;
    m.path = i % paths;
    m.position[3] = m.legStart[3] = 1.0f;
    m.flying = true;
    m.landing = true;
    const int32_t k = per + ((i % paths) < extra ? 1 : 0);
    float f;
    if (k == 1) {
      drawDirection(m);
      // A lone member starts between 0.1 and 0.9 of the path, clear of both ends.
      f = m_random->nextFloat() * 0.8f + 0.1f;
    } else {
      const int32_t j = i / paths;
      m.forward = j % 2 == 0;
      m.legs = m_legsRange.getRandom(m_random);
      // j is the member's place among the k on its path. Each gets a slot of 1/k and uses the
      // first 80 percent of it, so neighbours keep a gap: with k = 3, member 1 lies between 0.33
      // and 0.6 and member 2 starts at 0.67. Directions alternate from slot to slot.
      f = flockClamp(
          static_cast<float>(j) / static_cast<float>(k) + m_random->nextFloat() * (1.0f / static_cast<float>(k)) * 0.8f,
          0.0f, 1.0f);
    }
    placeMember(i, f);
  }
  return true;
}

// Forward means from the path's start to its end.
void ap_GameFlock::drawDirection(Member& member) {
  member.forward = !randomBit();
  member.legs = m_legsRange.getRandom(m_random);
}

// Starts a member either at rest on an end of its path or in motion at the fraction f. It is first
// put on the nearer end, so that nearerEnd() names that end for the test.
void ap_GameFlock::placeMember(int32_t i, float f) {
  Member& m = m_members[i];
  const Path& path = m_paths[m.path];
  const float* end = f < 0.5f ? path.start : path.end;
  for (int32_t c = 0; c < 4; ++c) m.position[c] = end[c];
  // Flies never rest, and the others do so on a coin toss if the end is free. Only the members
  // before i are searched, because the later ones have no place yet.
  if (m_data.getType() != Flies && !randomBit() && !endTaken(i, nearerEnd(m), i)) {
    setIdle(m);
    m.yaw = m.targetYaw;
    return;
  }
  for (int32_t c = 0; c < 4; ++c) m.position[c] = path.start[c] + (path.end[c] - path.start[c]) * f;
  m.position[2] += m_random->nextFloat() * 3.5f;
  startHop(i);
  m.animTime = m_flightRange.getRandom(m_random);
  m.yaw = m.targetYaw = static_cast<float>(m_random->nextInt(360) - 180);
}

// Gives the name hash of the nearer end, the start if both are equally far. nearerEndPoint() below
// must decide in the same way, as choosePath() uses the two together.
int32_t ap_GameFlock::nearerEnd(const Member& member) const {
  const Path& path = m_paths[member.path];
  return flockDistance3(member.position, path.start) <= flockDistance3(member.position, path.end) ? path.startHash
                                                                                                  : path.endHash;
}

const float* ap_GameFlock::nearerEndPoint(const Member& member) const {
  const Path& path = m_paths[member.path];
  return flockDistance3(member.position, path.start) <= flockDistance3(member.position, path.end) ? path.start
                                                                                                  : path.end;
}

// An end is taken when another member rests there or is about to land there. Hashes are compared,
// so members on other paths that meet in the same point count too. Only the first count members
// are searched.
bool ap_GameFlock::endTaken(int32_t self, int32_t endHash, int32_t count) const {
  for (int32_t o = 0; o < count; ++o) {
    if (o == self) continue;
    const Member& other = m_members[o];
    if ((other.restTime > 0 || other.landing) && nearerEnd(other) == endHash) return true;
  }
  return false;
}

// Sets the next target: a random step further along the path, or the path's end when that is
// close. With length 10, margin 2, 4 units covered and a step of 1, the sum 7 is below 10, so the
// target is at 5 when going forward; at 7.5 covered the sum 10.5 sends the member to the end.
void ap_GameFlock::startHop(int32_t i) {
  Member& m = m_members[i];
  const Path& path = m_paths[m.path];
  const float h = m_hopRange.getRandom(m_random);
  const float height = m_heightRange.getRandom(m_random);
  for (int32_t c = 0; c < 4; ++c) m.legStart[c] = m.position[c];
  // When the hops run out the direction is drawn again, so a member may turn round in mid-path.
  // The distance below must be measured after this, since it counts from the end being left.
  if (m.legs != 0 && --m.legs == 0) drawDirection(m);
  const float d = flockDistance3(m.position, m.forward ? path.start : path.end);
  m.landing = false;
  m.height = height;
  if (d + m_arrivalMargin + h < path.length) {
    m.flying = false;
    // pathPosition counts from the path's start in both directions.
    m.pathPosition = m.forward ? d + h : path.length - (d + h);
    return;
  }
  // Going by its use, flying marks the leg that leads to an end of the path, not whether the
  // creature is in the air; it is also set on a leg that ends in a landing.
  m.flying = true;
  if (m_data.getType() != Flies && !randomBit()) m.landing = !endTaken(i, nearerEnd(m), m_members.size());
  m.pathPosition = m.forward ? path.length : 0.0f;
  // A landing member comes down to the point itself.
  if (m.landing) m.height = 0.0f;
}

// Interpolates between the path's ends and adds the member's height on the third axis.
void ap_GameFlock::getTarget(const Member& m, float out[4]) const {
  const Path& path = m_paths[m.path];
  const float t = m.pathPosition / path.length;
  for (int32_t c = 0; c < 4; ++c) out[c] = path.start[c] + (path.end[c] - path.start[c]) * t;
  out[2] += m.height;
}

// Stops the member and draws its rest: 1000 to 2999 ms for butterflies, 2000 to 4999 ms for
// ghosts. A positive restTime is what marks a member as resting.
void ap_GameFlock::setIdle(Member& m) {
  for (float& v : m.velocity) v = 0.0f;
  m.yawSpeed = 0.0f;
  switch (m_data.getType()) {
    case Butterflies:
      m.restTime = 1000 + m_random->nextInt(2000);
      m.targetYaw = static_cast<float>(m_random->nextInt(360) - 180);
      break;
    case Ghosts:
      m.restTime = 2000 + m_random->nextInt(3000);
      m.targetYaw = 0.0f;
      break;
    default:
      ap_gameError().write("ap_GameFlock::setIdle(): unknown type = ").write(m_data.getType()).write("\n");
      break;
  }
}

void ap_GameFlock::idle(Member& m, int32_t dt) {
  switch (m_data.getType()) {
    // Resting butterflies animate at an eighth of the speed. The division is an integer one: a
    // step of 33 ms advances the clock by 4, and a step under 8 ms not at all.
    case Butterflies: m.animTime = wrapFlockTime(dt / 8 + m.animTime, m_idleRange.min, m_idleRange.max); break;
    case Ghosts:
      m.animTime = wrapFlockTime(dt + m.animTime, m_idleRange.min, m_idleRange.max);
      m.targetYaw = 0.0f;
      turn(m, dt);
      break;
    default:
      ap_gameError().write("ap_GameFlock::processIdle(): unknown type = ").write(m_data.getType()).write("\n");
      break;
  }
}

// Wants the velocity that would reach the target within this step, limits it to the top speed, and
// limits the change of velocity to the top acceleration. A ghost at rest, far from its target,
// with a step of 100 ms wants speed 1, which would take an acceleration of 10; it is held to 7, so
// it reaches speed 0.7 and moves 0.07. dt must be positive, as t is a divisor.
void ap_GameFlock::steer(int32_t i, int32_t dt) {
  Member& m = m_members[i];
  const float t = static_cast<float>(dt) * 0.001f;
  float target[4];
  getTarget(m, target);
  float desired[4];
  for (int32_t c = 0; c < 4; ++c) desired[c] = (target[c] - m.position[c]) / t;
  float maxSpeed = m_maxSpeed;
  const bool landingGhost = m.landing && m_data.getType() == Ghosts;
  if (landingGhost) {
    float toLeg[4], toTarget[4];
    for (int32_t c = 0; c < 4; ++c) {
      toLeg[c] = target[c] - m.legStart[c];
      toTarget[c] = target[c] - m.position[c];
    }
    const float leg = flockLength3(toLeg);
    // A landing ghost slows down in proportion to what is left of the leg: with a quarter left it
    // may fly at a quarter of its top speed. The lower limit of 0.01 keeps it from stalling short
    // of the point.
    if (leg > 0.1f) maxSpeed *= flockClamp(flockLength3(toTarget) / leg, 0.01f, 1.0f);
  }
  const float speed = flockLength3(desired);
  if (speed > maxSpeed)
    for (float& v : desired) v *= maxSpeed / speed;
  float acceleration[4];
  for (int32_t c = 0; c < 4; ++c) acceleration[c] = (desired[c] - m.velocity[c]) / t;
  const float a = flockLength3(acceleration);
  if (a > m_maxAcceleration)
    for (float& v : acceleration) v *= m_maxAcceleration / a;
  float old[4];
  for (int32_t c = 0; c < 4; ++c) {
    // The old position is kept for the arrival test, which must notice a target passed within one
    // step.
    old[c] = m.position[c];
    m.velocity[c] += acceleration[c] * t;
    m.position[c] += m.velocity[c] * t;
  }
  float dot = 0.0f;
  // The product is negative when the target lies behind the member after the step but lay ahead
  // before it: with the target at 1.0, a move from 0.9 to 1.2 gives 0.1 * -0.2. Otherwise being
  // within 0.1 of the target counts as arrival.
  for (int32_t c = 0; c < 4; ++c) dot += (target[c] - old[c]) * (target[c] - m.position[c]);
  const bool arrived = dot < 0.0f || flockSquaredDistance4(target, m.position) < 0.01f;
  if (landingGhost) {
    m.targetYaw = 0.0f;
  } else if (std::fabs(m.velocity[0]) > 0.0001f || std::fabs(m.velocity[2]) > 0.0001f) {
    m.targetYaw = std::atan2(m.velocity[0], m.velocity[2]) * YawDegreesPerRadian;
  }
  if (!arrived) return;
  // Landing is tested first because a landing leg has flying set too.
  if (m.landing) {
    setIdle(m);
  } else if (!m.flying) {
    startHop(i);
  } else {
    choosePath(i);
  }
}

// Works like steer(), for the yaw. A ghost that must turn by 90 degrees wants at most 80 degrees
// per second; from standstill in a step of 100 ms the acceleration limit of 250 allows it 25, so
// it turns by 2.5 degrees.
void ap_GameFlock::turn(Member& m, int32_t dt) {
  const float t = static_cast<float>(dt) * 0.001f;
  const float difference = ap_UtilsM3G::angleDiff(m.targetYaw, m.yaw);
  const float wanted = flockClamp(difference / t, -m_maxTurnSpeed, m_maxTurnSpeed);
  const float acceleration = flockClamp((wanted - m.yawSpeed) / t, -m_maxTurnAcceleration, m_maxTurnAcceleration);
  m.yawSpeed += acceleration * t;
  m.yaw = ap_UtilsM3G::angleDiff(m.yaw + m.yawSpeed * t, 0.0f);
}

// Sends a member that stands at a path's end along the least crowded of the paths that meet there,
// chosen at random among equals. It is used after a rest and after an arrival without landing.
void ap_GameFlock::choosePath(int32_t i) {
  Member& m = m_members[i];
  const int32_t point = nearerEnd(m);
  const float* pointPosition = nearerEndPoint(m);
  for (int32_t p = 0; p < m_paths.size(); ++p) m_pathLoad[p] = 0;
  for (int32_t o = 0; o < m_members.size(); ++o) {
    if (o == i) continue;
    const Member& other = m_members[o];
    const Path& path = m_paths[other.path];
    // The limit is compared with a squared distance; at its value of 1.0 that equals a distance of
    // 1.
    const bool near = flockSquaredDistance4(other.position, pointPosition) < m_crowdRadius;
    // Another member adds one to its path's load for being near the point and one for heading
    // towards it. A member that flies forward on a path ending here and is already close thus
    // counts 2; one that has left and is far away counts 0.
    if (path.endHash == point) m_pathLoad[other.path] += (near ? 1 : 0) + (other.forward ? 1 : 0);
    if (path.startHash == point) m_pathLoad[other.path] += (near ? 1 : 0) + (other.forward ? 0 : 1);
  }
  int32_t least = INT32_MAX;
  for (int32_t p = 0; p < m_paths.size(); ++p)
    if ((m_paths[p].startHash == point || m_paths[p].endHash == point) && m_pathLoad[p] < least) least = m_pathLoad[p];
  m_candidates.window(0, m_candidates.size(), 0);
  for (int32_t p = 0; p < m_paths.size(); ++p)
    if ((m_paths[p].startHash == point || m_paths[p].endHash == point) && m_pathLoad[p] == least)
      m_candidates.append(&p, 1);
  // The member's own path always meets the point, so there is a candidate.
  if (m_candidates.size() == 0) return;
  m.path = m_candidates[m_random->nextInt(m_candidates.size())];
  // The member leaves from this point, so it flies forward exactly when the path starts here.
  m.forward = m_paths[m.path].startHash == point;
  m.legs = m_legsRange.getRandom(m_random);
  startHop(i);
}

// A step of zero or less is refused because steer() and turn() divide by it. A resting member only
// idles; once its rest time falls below zero it chooses a path and starts to fly in the same
// update.
void ap_GameFlock::update(int32_t dt) {
  if (!m_data || dt <= 0) return;
  for (int32_t i = 0; i < m_members.size(); ++i) {
    Member& m = m_members[i];
    if (m.restTime > 0) {
      m.restTime -= dt;
      if (m.restTime >= 0) {
        idle(m, dt);
        continue;
      }
      m.restTime = 0;
      choosePath(i);
    }
    m.animTime = wrapFlockTime(dt + m.animTime, m_flightRange.min, m_flightRange.max);
    steer(i, dt);
    turn(m_members[i], dt);
  }
}

// Draws the members whose model box, placed on the screen, is not outside the view.
void ap_GameFlock::render(m3g_Graphics3D* graphics) {
  if (!m_data || graphics == nullptr) return;
  for (int32_t i = 0; i < m_members.size(); ++i) {
    const Member& m = m_members[i];
    Model& model = m_models[m.model];
    m3g_Transform transform;
    transform.postTranslate(m.position[0], m.position[1], m.position[2]);
    transform.postRotate(m.yaw, 0.0f, 1.0f, 0.0f);
    transform.postMultiply(model.aim);
    float extent[4];
    ap_BBox::getExtent2D(model.box, transform, extent);
    if (m_game->isOutsideView(extent)) continue;
    uint8_t handled = 0;
    // Members share the scenes of their models, so the scene must be set to this member's time
    // directly before it is drawn.
    model.scene->animate(m.animTime, &handled);
    graphics->render(model.scene, &transform);
  }
}

// The number of members is not written: loadState() reads as many as initMembers() made from the
// level data. Fields and their order must match there, and an empty flock writes nothing.
void ap_GameFlock::saveState(mid_DataOutputStream* out) {
  if (!m_data) return;
  for (int32_t i = 0; i < m_members.size(); ++i) {
    const Member& m = m_members[i];
    out->writeInt(m.model);
    out->writeInt(m.path);
    out->writeBoolean(m.forward);
    out->writeInt(m.legs);
    out->writeInt(m.animTime);
    writeFlockVector(out, m.position);
    writeFlockVector(out, m.legStart);
    writeFlockVector(out, m.velocity);
    out->writeFloat(m.yawSpeed);
    out->writeFloat(m.height);
    out->writeFloat(m.pathPosition);
    out->writeBoolean(m.flying);
    out->writeBoolean(m.landing);
    out->writeInt(m.restTime);
    out->writeFloat(m.yaw);
    out->writeFloat(m.targetYaw);
  }
}

void ap_GameFlock::loadState(mid_DataInputStream* in) {
  if (!m_data) return;
  for (int32_t i = 0; i < m_members.size(); ++i) {
    Member& m = m_members[i];
    // The limits are the last valid indices, because render() and steer() use both numbers as
    // array indices without a check.
    m.model = ap_UtilsRMS::readInt(in, 0, m_models.size() - 1);
    m.path = ap_UtilsRMS::readInt(in, 0, m_paths.size() - 1);
    m.forward = in->readBoolean();
    m.legs = ap_UtilsRMS::readInt(in, 0, 1000);
    // The limit is wider than the animation ranges; the next update wraps the clock back into its
    // range.
    m.animTime = ap_UtilsRMS::readInt(in, 0, 100000);
    readFlockVector(in, m.position);
    readFlockVector(in, m.legStart);
    readFlockVector(in, m.velocity);
    m.yawSpeed = readFlockFloat(in, -1000.0f, 1000.0f);
    m.height = readFlockFloat(in, -10.0f, 10.0f);
    m.pathPosition = readFlockFloat(in, -100.0f, 100.0f);
    m.flying = in->readBoolean();
    m.landing = in->readBoolean();
    m.restTime = ap_UtilsRMS::readInt(in, 0, 100000);
    m.yaw = readFlockFloat(in, -360.0f, 360.0f);
    m.targetYaw = readFlockFloat(in, -360.0f, 360.0f);
  }
}
