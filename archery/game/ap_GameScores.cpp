/*
 * Turns struck aim points into points and runs the mission clock, writing both to the session.
 * update() banks pending points, advances the clock unless a cinematic or a following camera holds
 * it, pays the memory bonus and ends the mission when getTimeLeft() reaches zero in modes 2 and 3.
 * processHit() takes the aim points of one shot together, because the run of successive hits in
 * m_successiveHits is judged once for the shot and multiplies the points of each valid one.
 */
#include "ap_GameScores.h"

#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameObjectStates.h"
#include "ap_GameParts.h"
#include "ap_GameSession.h"
#include "ap_IGame.h"
#include "ap_RMS.h"
#include "ap_Statistics.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// The memory level's countdown ends at one second when all pairs match.
constexpr int32_t MemoryLevel = 15;
// The behaviour type whose objects are memory plates.
constexpr int32_t PlateBehaviourType = 6;

// Compares without regard to ASCII case. A name that ends early fails inside the loop, and one
// that goes on after the target fails at the last test, so only the whole name matches.
bool isUnfoldedPair(const char16_t* name) {
  static const char16_t* const target = u"unfolded_pair";
  if (name == nullptr) return false;
  int32_t i = 0;
  for (; target[i] != 0; ++i) {
    char16_t c = name[i];
    if (c == 0) return false;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != target[i]) return false;
  }
  return name[i] == 0;
}

// Adds in 64 bits, so a sum above the int32_t range is seen and cut to cap instead of wrapping.
int32_t addCapped(int32_t a, int64_t b, int32_t cap) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return sum > cap ? cap : static_cast<int32_t>(sum);
}

}  // namespace

com_ClassInfo* WalkCheckMemoryPairs::getClassInfo() {
  return com_ClassInfo::define<WalkCheckMemoryPairs, mid_Object, ap_GameObjectsWalker>("WalkCheckMemoryPairs");
}
com_ClassInfo* WalkCheckMemoryPairs::getClass() const { return getClassInfo(); }

// Objects of other behaviour types don't affect the answer. One plate without a current state, or
// on another route, settles it, so the walk can stop there.
int32_t WalkCheckMemoryPairs::visitObject(ap_GameObject* object) {
  if (object->getTypeData().getBehaviourType() != PlateBehaviourType) return Continue;
  // The plate's state entry is its current route: open plates of a matched
  // pair play the route of that name.
  if (object->getStates() != nullptr && object->getStates()->hasCurrent() &&
      isUnfoldedPair(object->getCurrentRoute().getName()))
    return Continue;
  allMatched = false;
  return Stop;
}

com_ClassInfo* ap_GameScores::getClassInfo() {
  return com_ClassInfo::define<ap_GameScores, mid_Object>("ap_GameScores");
}
com_ClassInfo* ap_GameScores::getClass() const { return getClassInfo(); }

ap_GameScores::ap_GameScores(ap_IGame* game, ap_GameSession* session, ap_GameTooltipsPart* tooltips)
    : m_game(game), m_session(session), m_tooltips(tooltips) {
  com_store(&m_pairsWalker, new WalkCheckMemoryPairs());
}

ap_GameScores::~ap_GameScores() { com_clear(&m_pairsWalker); }

void ap_GameScores::capScore() {
  if (m_session->getMissionScore() > m_maxScore) m_session->setMissionScore(m_maxScore);
}

void ap_GameScores::addScore(int32_t points) {
  m_session->setMissionScore(addCapped(m_session->getMissionScore(), points, INT32_MAX));
  capScore();
}

// Mode 2 counts down from the level's stored best time, mode 3 from 90000 at level 0 and 60000 at
// the others; other modes have no countdown and get MaxTime. The result is not below 0.
int32_t ap_GameScores::getTimeLeft() const {
  const int32_t mode = m_session->getGameMode();
  int32_t total;
  if (mode == 2) {
    const ap_Statistics* records = m_session->getStatistics();
    const int32_t level = m_session->getCurLevel();
    total = records != nullptr && level >= 0 && level < ap_Statistics::LevelCount ? records->getLevel(level).bestTime
                                                                                  : ap_Statistics::NoTime;
  } else if (mode == 3) {
    total = m_game->getCurLevel() ? 60000 : 90000;
  } else {
    return MaxTime;
  }
  const int64_t left = static_cast<int64_t>(total) - m_session->getMissionTime();
  return left < 0 ? 0 : static_cast<int32_t>(left);
}

bool ap_GameScores::allPairsMatched() {
  m_game->walkObjects(m_pairsWalker);
  return m_pairsWalker->allMatched;
}

void ap_GameScores::update(int32_t dt, bool updateFlag) {
  if (updateFlag) return;
  // Pending points are banked before the test that holds the clock, so they arrive during a
  // cinematic too.
  const int32_t pending = m_session->getPendingScore();
  if (pending > 0) {
    m_session->setMissionScore(addCapped(m_session->getMissionScore(), pending, INT32_MAX));
    m_session->setPendingScore(0);
  }
  if (m_game->isCinematicActive() || m_game->isCameraFollowing()) return;
  const int32_t before = m_session->getMissionTime();
  m_session->setMissionTime(addCapped(before, dt, MaxTime));
  // Each whole second the mission clock reaches is logged: the clock stands
  // while the camera follows an arrow or a cinematic runs, and on a slow
  // machine it falls behind the wall clock (a frame adds at most the
  // canvas's longest step), so a scripted run that must see the game at a
  // mission time waits for this line rather than for wall time.
  const int32_t second = m_session->getMissionTime() / 1000;
  if (second > before / 1000) ap_gameInfo().write("Mission - clock=").write(second).write("s\n");
  int32_t left = getTimeLeft();
  // Pays 100 points for each whole second left: in mode 3 with a total of 90000, a clock at 47500
  // leaves 42500 and pays 4200. Moving the clock to 89000 then leaves 1000, which fails the test
  // above 1000, so the next update does not pay again.
  if (m_session->getCurLevel() == MemoryLevel && left > 1000 && allPairsMatched()) {
    m_session->setMissionScore(
        addCapped(m_session->getMissionScore(), static_cast<int64_t>(left / 1000) * 100, INT32_MAX));
    capScore();
    m_session->setMissionTime(89000);
    left = getTimeLeft();
  }
  const int32_t mode = m_session->getGameMode();
  if (mode == 2 && left < 1) m_game->setGameState(2);
  if (mode == 3 && left < 1) m_game->setGameState(1);
}

void ap_GameScores::scoreHit(const ap_ScoreHit& hit) {
  // A value of -3 makes the factor 3; widening before the negation keeps INT32_MIN from
  // overflowing. With word 24 at 100 and word 20 at 2 that gives 300 / 2 = 150 points, and after
  // two successive hits 450 are added. m_lastPoints keeps the 150 and m_lastMultiplier the 3.
  const int64_t factor = hit.value < 0 ? -static_cast<int64_t>(hit.value) : 1;
  const int32_t divisor = hit.aim.word(20) < 1 ? 1 : hit.aim.word(20);
  const int64_t points64 = factor * hit.aim.word(24) / divisor;
  const int32_t points =
      points64 > INT32_MAX ? INT32_MAX : (points64 < INT32_MIN ? INT32_MIN : static_cast<int32_t>(points64));
  m_session->setMissionScore(
      addCapped(m_session->getMissionScore(), static_cast<int64_t>(points) * (1 + m_successiveHits), INT32_MAX));
  m_lastPoints = points;
  m_lastMultiplier = m_successiveHits + 1;
  capScore();
}

void ap_GameScores::processHit(const ap_ScoreHit* hits, int32_t count) {
  // The best kind among the valid hits decides the run: 0 ends it, 1 leaves it as it is, 2
  // lengthens it. A shot without a valid hit stays at 0 and so ends it too.
  int32_t best = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ap_ScoreHit& hit = hits[i];
    if (!hit.valid) continue;
    int32_t kind = 2;
    if (hit.aim.word(28) == 0)
      kind = 0;
    else if (hit.value == 0 && hit.aim.word(32) != 0)
      kind = 1;
    if (kind > best) best = kind;
  }
  if (best == 0) m_successiveHits = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ap_ScoreHit& hit = hits[i];
    if (!hit.valid) continue;
    const int32_t before = m_session->getMissionScore();
    scoreHit(hit);
    // Compares the session's score, not the points, so nothing is shown once the score stands at
    // its cap.
    if (m_session->getMissionScore() > before && m_tooltips != nullptr) {
      m3g_Transform where;
      where.postTranslate(hit.position[0], hit.position[1], hit.position[2]);
      m_tooltips->showAt(where, m_lastPoints, m_lastMultiplier);
    }
  }
  // Raised after scoring, so the first hit of a run counts once and the next one twice, up to five
  // times.
  if (best == 2 && m_successiveHits < MaxSuccessiveHits) ++m_successiveHits;
}

void ap_GameScores::saveState(mid_DataOutputStream* out) const {
  out->writeInt(m_successiveHits);
  out->writeInt(m_lastPoints);
  out->writeInt(m_lastMultiplier);
}

void ap_GameScores::loadState(mid_DataInputStream* in) {
  // Reads in saveState's order; the multiplier's range is one above that of the run, since it is
  // the run plus one.
  m_successiveHits = ap_UtilsRMS::readInt(in, 0, MaxSuccessiveHits);
  m_lastPoints = ap_UtilsRMS::readInt(in, 0, INT32_MAX);
  m_lastMultiplier = ap_UtilsRMS::readInt(in, 1, MaxSuccessiveHits + 1);
}
