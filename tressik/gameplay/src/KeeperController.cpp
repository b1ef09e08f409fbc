/*
 * Chooses the goalkeeper's save from the ball's motion and keeps idle clips turning over between
 * shots. Two text tables give the squares each clip defends and the time window in which it can
 * deflect. Each frame the controller builds a selector from the keeper node's transform and the
 * stored ball state, reduces it to side, up, distance and time, and looks for a matching clip
 * while a kick is pending. The components are the mode's side of this: they hold weak pointers,
 * feed in the ball and set the flags the next controller update reads.
 */
#include "KeeperController.h"

#include <glm/geometric.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CollisionContact.h"
#include "Keeper.h"
#include "StreamDataFile.h"
#include "ozm_Profiler.h"
#include "tressik_Log.h"

namespace {

const char kSquaresFile[] = "data/keeper/squares_defended_by_animations";
const char kDeflectFile[] = "data/keeper/deflect_time_for_animation.txt";
// Length of one fall step in selectAction; it must agree with the divisions by 30 there, or time
// and motion drift apart.
const float kStep = 1.0f / 30.0f;

const char* skipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The next blank-delimited token.
std::string token(const char*& p) {
  // The caller's pointer moves past the token, so repeated calls walk the line. At the end of the
  // text the result is empty, which callers use as the end mark.
  p = skipBlanks(p);
  const char* start = p;
  while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  return std::string(start, p);
}

bool wholeNumber(const std::string& text, int32_t& out) {
  // Without this test an empty text would pass as 0, since strtoll stops at once on the
  // terminator.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would reject
  // a good number. The check on *end refuses trailing characters such as "12x"; on failure out
  // keeps its value.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  return true;
}

// Rotates v by q without building a matrix; the formula holds for a unit quaternion.
glm::vec3 rotate(const qv::Quat4& q, const glm::vec3& v) {
  const glm::vec3 u(q.x, q.y, q.z);
  return v + 2.0f * q.w * glm::cross(u, v) + 2.0f * glm::cross(u, glm::cross(u, v));
}

}  // namespace

// ---- tables ------------------------------------------------------------------------------------

void loadKeeperActionSelectorData(std::istream& stream, KeeperActionSelectorData& data, const char* where) {
  int line = 0;
  for (LinesIterator it(stream), end; it != end; ++it) {
    ++line;
    const char* p = it->c_str();
    const std::string name = token(p);
    std::vector<int32_t> squares;
    std::string word;
    // After the loop word is empty if the line was used up, else it is the token that stopped it.
    // "dive 3 4 x 5" keeps 3 and 4 and reports x.
    for (word = token(p); !word.empty(); word = token(p)) {
      int32_t square = 0;
      if (!wholeNumber(word, square)) break;
      squares.push_back(square);
    }
    if (name.empty() || squares.empty()) {
      tressik::log_e("%s:%d: not \"CLIP SQUARE...\"; skipped\n", where, line);
      continue;
    }
    if (!word.empty())
      tressik::log_e("%s:%d: \"%s\" is no goal square; the rest of the line is ignored\n", where, line, word.c_str());
    // A list, not a map: file order is the order of preference in selectAction, and repeated names
    // stay as separate entries.
    data.defendedSquares.emplace_back(name, std::move(squares));
  }
}

void loadKeeperActionSelectorDataTimeSegments(std::istream& stream, KeeperActionSelectorData& data, const char* where) {
  int line = 0;
  for (LinesIterator it(stream), end; it != end; ++it) {
    ++line;
    const char* p = it->c_str();
    const std::string name = token(p);
    int32_t start = 0, length = 0;
    // The && chain also fixes the reading order: name, start, length. Anything but blanks after
    // the third token rejects the line below.
    const bool parsed = !name.empty() && wholeNumber(token(p), start) && wholeNumber(token(p), length);
    if (!parsed || *skipBlanks(p) != '\0') {
      tressik::log_e("%s:%d: not \"CLIP START_MS LENGTH_MS\"; skipped\n", where, line);
      continue;
    }
    // "dive 400 250" is stored as start 0.4 s and length 0.25 s, a window from 0.4 to 0.65.
    data.timeSegments[name] = KeeperActionSelectorData::TimeSegment{float(start) / 1000.0f, float(length) / 1000.0f};
  }
}

void loadKeeperActionSelectorData(const char* path, KeeperActionSelectorData& data) {
  StreamDataFile file(path);
  loadKeeperActionSelectorData(*file.stream, data, path);
}

void loadKeeperActionSelectorDataTimeSegments(const char* path, KeeperActionSelectorData& data) {
  StreamDataFile file(path);
  loadKeeperActionSelectorDataTimeSegments(*file.stream, data, path);
}

// ---- the choice ------------------------------------------------------------------------------

KeeperCatchAnimationSelector::Result KeeperCatchAnimationSelector::compute() const {
  Result r;
  // Points from ball to keeper, hence the sign changes below: side and up end as the ball's offset
  // from the keeper.
  const glm::vec3 d = keeperPosition - ballPosition;
  const float alongSide = glm::dot(d, sideAxis);
  const float alongUp = glm::dot(d, upAxis);
  r.side = -alongSide;
  r.up = -alongUp;
  // Taking out the side and up parts leaves the offset along the third axis, if the two axes are
  // unit length and perpendicular. approachSpeed is formed the same way.
  r.distance = glm::length(d - sideAxis * alongSide - upAxis * alongUp);
  r.sideVelocity = glm::dot(ballVelocity, sideAxis);
  r.upVelocity = glm::dot(ballVelocity, upAxis);
  r.approachSpeed = glm::length(ballVelocity - upAxis * r.upVelocity - sideAxis * r.sideVelocity);
  // A zero speed gives infinity or NaN here; selectAction turns both away.
  r.time = r.distance / r.approachSpeed;
  return r;
}

// The sign of side is dropped, so both halves of the goal share numbers. Side -200 at height 100
// is column 1 plus row 5, square 6. A side of exactly 250 still counts as column 1.
int32_t KeeperActionSelectorData::goalSquare(float side, float height) {
  const float s = std::fabs(side);
  const int32_t column = s > 250.0f ? 0 : s > 150.0f ? 1 : s > 50.0f ? 2 : 3;
  const int32_t row = height < 83.333336f ? 9 : height < 166.66667f ? 5 : 1;
  return column + row;
}

AnimationClipName KeeperActionSelectorData::selectAction(const KeeperCatchAnimationSelector::Result& r) const {
  // Written so that a NaN fails the test too.
  if (!(r.approachSpeed > 0.0f) || !(r.time < 1.0f)) return AnimationClipName();
  // Sideways the ball is taken to move at constant speed; only the height below feels gravity.
  const float side = r.side + r.time * r.sideVelocity;
  float height = r.up, velocity = r.upVelocity, t = r.time;
  // Steps the fall until the arrival time is used up, so the last step may overshoot by less than
  // one step. With 0.05 s, upVelocity 300 and gravity 980 it runs twice: velocity 267.3 then
  // 234.7, raising height by about 16.7.
  while (t > 0.0f) {
    t -= kStep;
    velocity -= gravity / 30.0f;
    height += velocity / 30.0f;
  }
  const int32_t square = goalSquare(side, height);
  for (const auto& element : defendedSquares) {
    for (int32_t defended : element.second) {
      if (defended != square) continue;
      // A clip with no time segment is accepted at any arrival time. One with a segment needs
      // r.time strictly inside it, otherwise the search goes on to later entries.
      auto window = timeSegments.find(element.first);
      if (window != timeSegments.end() &&
          !(window->second.start < r.time && r.time < window->second.start + window->second.length))
        continue;
      // The first candidate in file order wins.
      return AnimationClipName{r.sideVelocity > 0.0f ? "right" : "left", element.first};
    }
  }
  return AnimationClipName();
}

KeeperController::KeeperController(Keeper* keeper) : keeper(keeper) {
  loadKeeperActionSelectorData(kSquaresFile, actionData);
  loadKeeperActionSelectorDataTimeSegments(kDeflectFile, actionData);
}

KeeperController::KeeperController(Keeper* keeper, const KeeperActionSelectorData& data)
    : keeper(keeper), actionData(data) {}

bool KeeperController::selectAction(const KeeperCatchAnimationSelector& selector) {
  const AnimationClipName name = actionData.selectAction(selector.compute());
  // Without a pending shot nothing plays, whatever the tables say. The flag is not cleared here;
  // update does that once this returns true.
  if (!shotPending || name.empty()) return false;
  keeper->play(name);
  return true;
}

void KeeperController::setNextIdlePose() {
  // A looping clip would otherwise wrap for good and the queued one would never get its turn.
  keeper->animations.clipTime.stopAtEnd = true;
  lastIdleChange = elapsed;
  if (readyStance) {
    static const char* const kReadyIdles[] = {"ready idle 01", "ready idle 02", "ready idle 03"};
    keeper->queued = AnimationClipName{"keeper_idle", kReadyIdles[std::rand() % 3]};
  } else {
    keeper->queued = AnimationClipName{"keeper_idle", "stand idle"};
  }
}

// The order matters: clocks first, then the save choice, then the idle change, and the keeper
// last, so a clip started in this frame already advances by dtMs.
void KeeperController::update(int32_t dtMs) {
  timeSinceKick += float(dtMs) / 1000.0f;
  elapsed += dtMs;
  KeeperCatchAnimationSelector selector;
  if (keeper->node) {
    float x = 0, y = 0, z = 0;
    keeper->node->getTranslation(&x, &y, &z);
    selector.keeperPosition = glm::vec3(x, y, z);
    const qv::Quat4& q = keeper->node->getOrientationQuat();
    // The node's own -x is the side direction and its +z is up, so the save choice follows however
    // the keeper is turned.
    selector.sideAxis = rotate(q, glm::vec3(-1, 0, 0));
    selector.upAxis = rotate(q, glm::vec3(0, 0, 1));
  }
  selector.ballPosition = ballPosition;
  selector.ballVelocity = ballVelocity;
  // Tried again each frame while the shot is pending, because a clip's window may open only as the
  // ball gets nearer.
  if (timeSinceKick > 0.1f && selectAction(selector)) {
    shotPending = false;
    // Holds off the idle change below until resetBall clears it.
    saving = true;
  }
  // In 64 bits: the counters may sit anywhere in their range.
  if (readyStance && !shotPending && !saving && int64_t(elapsed) - lastIdleChange > 3000 && keeper->queued.empty())
    setNextIdlePose();
  keeper->update(dtMs);
}

// ---- components --------------------------------------------------------------------------------

void ArcadeKeeperComponent::update(const UpdateTime&) { OZM_PROFILE_POINT("skel-ball-coll"); }

void ArcadeKeeperComponent::kicked() {
  if (std::shared_ptr<KeeperController> c = controller.lock()) {
    c->shotPending = true;
    // Restarts the 0.1 s wait before update may choose a save.
    c->timeSinceKick = 0;
  }
}

void ArcadeKeeperComponent::resetBall() {
  std::shared_ptr<KeeperController> c = controller.lock();
  if (!c) return;
  c->shotPending = false;
  c->readyStance = true;
  c->lastIdleChange = c->elapsed;
  c->saving = false;
  // play consumes the queued clip, so the next idle has to be queued after it. readyStance is
  // already set by then, which makes setNextIdlePose draw from the ready idles.
  c->keeper->play(AnimationClipName{"keeper_idle", "stand to ready"});
  c->setNextIdlePose();
  if (c->keeper->node) c->keeper->node->setRenderingEnable(true);
}

void ArcadeKeeperComponent::reset() {
  // The listener lets go before the component drops its own pointer, so it is not left comparing
  // against capsules that are going away.
  if (contactListener != nullptr) contactListener->keeperSkeleton.reset();
  skeletonBodies.reset();
}

void ArcadeKeeperComponent::updateBall(const glm::vec3& position, const glm::vec3& velocity) {
  if (std::shared_ptr<KeeperController> c = controller.lock()) {
    c->ballPosition = position;
    c->ballVelocity = velocity;
  }
}

void ArcadeKeeperComponent::setKeeperTransform(const glm::vec3& position, const glm::quat& orientation) {
  std::shared_ptr<Keeper> k = keeper.lock();
  if (!k || !k->node) return;
  k->node->setTranslation(position.x, position.y, position.z);
  // The two quaternion types are matched by component name, so their storage order does not
  // matter. update later derives the side and up axes from this orientation.
  qv::Quat4 q;
  q.x = orientation.x;
  q.y = orientation.y;
  q.z = orientation.z;
  q.w = orientation.w;
  k->node->setOrientationQuat(q);
}

void BestshotKeeperComponent::init(CollisionContactHanderListener&) {
  std::shared_ptr<Keeper> k = keeper.lock();
  if (k && k->node) k->node->setRenderingEnable(false);
}
