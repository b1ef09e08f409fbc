// The shot prediction: a loosed arrow's flight simulated in frame-time
// steps against the objects posed at the same future times.
#include <algorithm>

#include "ap_GameGrid.h"
#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameObjectAims.h"
#include "ap_GameShot.h"
#include "ap_IGame.h"
#include "common/com_Ref.h"
#include "midp/mid_System.h"

namespace {

// A registration that changed the object's states goes into the shot: the
// scores count it when the arrow arrives, and the follow camera asks how
// many objects the shot struck.
void registerInShot(ap_GameObject* object, ap_GameObjectAim* aim, int32_t value, ap_ArrowShot* shot) {
  if (value != 0) shot->addExtraTarget(object, aim, value);
}

// Both limits use the time units of getStep(). The searches for an unguided shot give up after
// 4000, while a homing shot of kind 2 is followed for up to 8000.
constexpr int32_t Horizon = 4000;
constexpr int32_t HomingHorizon = 8000;

void positionOf(const ap_ShotFlight* flight, float out[4]) {
  const m3g_Transform& t = flight->getTransform();
  out[0] = *t.get(3);
  out[1] = *t.get(7);
  out[2] = *t.get(11);
  out[3] = 1.0f;
}

// The time goes in first, because the animation is then applied for that time. The object keeps
// the future pose after the call, so a caller that has stepped too far must pose it again.
void pose(ap_GameObject* object, int32_t t) {
  object->setScheduleTime(t);
  object->applyStateAnimation();
}

// Starts the flight; the segment of its first step begins where the
// arrow leaves, which is also where the search tolerance grows from.
ap_GridSegment startFlight(ap_ShotFlight* flight, const ap_ArrowShot& shot, bool is2D, int32_t step) {
  flight->start(shot);
  float p[4];
  positionOf(flight, p);
  ap_GridSegment segment;
  std::copy(p, p + 4, segment.origin);
  segment.setStart(p);
  segment.is2D = is2D;
  segment.time = step;
  return segment;
}

// Runs the flight again from its start up to `time`, in whole steps.
void replay(ap_ShotFlight* flight, const ap_ArrowShot& shot, int32_t step, int32_t time) {
  flight->start(shot);
  // The flight stops at the last multiple of the step that is not past `time`: a step of 40 and a
  // time of 100 end at 80. The step must be above zero, or the loop would not end.
  for (int32_t t = step; t <= time; t += step) flight->update(step);
}

}  // namespace

// Kind 2 is traced directly, with its homing target moved along. Other kinds first try to meet the
// aimed object; if that gives no time, approach() searches among the objects and traceToLimit()
// checks what lies in the way. The result left in the shot is then registered.
void ap_GameGrid::predictCollision(const m3g_Transform& start, const ap_BowAim& params, ap_ArrowShot* shot) {
  const int64_t began = mid_System::currentTimeMillis();
  shot->initFromBow(params, start);
#if defined(AP_DEBUG_TOOLS)
  beginDebugTrace();
#endif
  ap_ShotFlight* flight = getFlight(shot->kind);
  if (flight != nullptr) {
    if (shot->kind == 2) {
      com_Ref<ap_GameObject> object;
      ap_GameObjectAim* aim = nullptr;
      if (m_game != nullptr) m_game->findAimedObject(object.slot(), start, 20.0f, &aim);
      // A shot without speed would scale by infinity; it leaves at the
      // homing speed all the same.
      if (shot->speed > 0.0f) {
        // Scaling both speeds by one factor keeps their ratio: a shot with speed 5 gets k = 0.5,
        // so it flies at 2.5 and its launch speed is halved as well.
        const float k = 2.5f / shot->speed;
        shot->launchSpeed *= k;
        shot->speed *= k;
      } else {
        shot->speed = 2.5f;
        shot->launchSpeed = 2.5f * 5.5f;
      }
      if (object) shot->homingTarget.set(object.get(), aim);
      trace(HomingHorizon, flight, shot);
    } else {
      com_Ref<ap_GameObject> aimed;
      params.target.getObject(aimed.slot());
      const int32_t n = aimed ? intercept(aimed.get(), flight, shot) : 0;
      if (n > 0) {
        trace(n, flight, shot);
      } else {
        traceToLimit(approach(flight, shot), flight, shot);
      }
    }
    if (shot->kind == 4) {
      // blast() does nothing without a struck object or a level hit, so ground() must first look
      // for the place where a shot that missed the objects comes down.
      ground(flight, shot);
      blast(flight, shot);
    } else {
      registerHit(params, shot);
    }
  }
#if defined(AP_DEBUG_TOOLS)
  endDebugTrace();
#endif
  if (m_game != nullptr) m_game->walkObjects(m_data->getZeroWalker());
  com_LogStream& log = ap_gameInfo();
  log.write("predictCollision() took ");
  log.write(static_cast<int32_t>(mid_System::currentTimeMillis() - began));
  log.write(" ms\n");
}

// Flies the shot as loosed, moves the object along with it and remembers the last step at which
// findNearestAim() reported a find. Returns that time if aimAt() then accepts the aim, and 0 if
// there was no find or aimAt() refused.
int32_t ap_GameGrid::intercept(ap_GameObject* object, ap_ShotFlight* flight, ap_ArrowShot* shot) {
  const int32_t step = getStep();
  float p[4];
  ap_GridSegment segment = startFlight(flight, *shot, false, step);
  ap_AimBest best;
  best.score = 10000.0f;
  int32_t found = 0;
  for (int32_t t = step; t <= Horizon; t += step) {
    pose(object, t);
    flight->update(step);
    positionOf(flight, p);
    segment.setEnd(p);
    if (object->isAimable() && segment.getLength() >= 0.0001f &&
        object->findNearestAim(segment.toAimSegment(), &best)) {
      found = t;
      shot->hitTransform = flight->getTransform();
    }
    segment.setStart(p);
    segment.time = t + step;
  }
  if (found <= 0) return 0;
  // The loop ran on to the horizon, so flight and object both stand too late; they go back to the
  // found time before aimAt() uses them.
  replay(flight, *shot, step, found);
  pose(object, found);
  return flight->aimAt(object, best.aim, false, shot) ? found : 0;
}

// Returns the first time at which aimAt() accepts the nearest object. Without one it returns the
// step after the horizon, 4050 for a step of 50, so traceToLimit() still follows the whole flight.
int32_t ap_GameGrid::approach(ap_ShotFlight* flight, ap_ArrowShot* shot) {
  const int32_t step = getStep();
  float p[4];
  ap_GridSegment segment = startFlight(flight, *shot, true, step);
  int32_t t = step;
  for (; t <= Horizon; t += step) {
    flight->update(step);
    positionOf(flight, p);
    segment.setEnd(p);
    com_Ref<ap_GameObject> object;
    ap_AimBest best;
    nearestAim(object.slot(), &segment, &best);
    if (object && flight->aimAt(object.get(), best.aim, true, shot)) {
      shot->hitTransform = flight->getTransform();
      return t;
    }
    segment.setStart(p);
    segment.time = t + step;
  }
  return t;
}

void ap_GameGrid::traceToLimit(int32_t limit, ap_ShotFlight* flight, ap_ArrowShot* shot) {
  const int32_t step = getStep();
  flight->start(*shot);
  ap_GridTraceStep s;
  positionOf(flight, s.p0);
  float limitY = 3.4028235e38f;
  com_Ref<ap_GameObject> aimed;
  shot->hitTarget.getObject(aimed.slot());
  ap_GameObjectAim* aim = shot->hitTarget.getAim();
  if (aimed && aim != nullptr) {
    pose(aimed.get(), limit);
    // The transform works in place, so it gets a copy: hitPoint must stay in the aim's own
    // coordinates.
    float q[4] = {shot->hitPoint[0], shot->hitPoint[1], shot->hitPoint[2], shot->hitPoint[3]};
    aim->getWorldTransform().transform(q);
    limitY = q[1];
  }
  for (int32_t t = step; t <= limit; t += step) {
    flight->update(step);
    positionOf(flight, s.p1);
    s.time = t;
    com_Ref<ap_GameObject> object;
    ap_GridHit hit;
    segmentHit(object.slot(), s, &hit);
    if (object) {
      // An object struck before the aimed point takes its place in the shot. At or beyond that y
      // the hit is not recorded and the target set by the earlier search stands; the trace ends in
      // both cases.
      if (hit.point[1] < limitY) {
        flight->getHitInfo(object.get(), hit.aim, hit.point, shot);
        shot->hitTransform = flight->getTransform();
      }
      return;
    }
    std::copy(s.p1, s.p1 + 4, s.p0);
  }
}

void ap_GameGrid::trace(int32_t limit, ap_ShotFlight* flight, ap_ArrowShot* shot) {
  const int32_t step = getStep();
  flight->start(*shot);
  ap_GridTraceStep s;
  positionOf(flight, s.p0);
  for (int32_t t = step; t <= limit; t += step) {
    com_Ref<ap_GameObject> target;
    shot->homingTarget.getObject(target.slot());
    if (target) pose(target.get(), t);
    flight->update(step);
    positionOf(flight, s.p1);
    s.time = t;
    com_Ref<ap_GameObject> object;
    ap_GridHit hit;
    segmentHit(object.slot(), s, &hit);
    if (object) {
      flight->getHitInfo(object.get(), hit.aim, hit.point, shot);
      shot->hitTransform = flight->getTransform();
      return;
    }
    ap_GridSegment segment;
    segment.is2D = false;
    segment.time = t;
    segment.setStart(s.p0);
    segment.setEnd(s.p1);
    ap_AimBest best;
    nearestAim(object.slot(), &segment, &best);
    if (object && best.score <= 0.25f) {
      shot->hitTransform = flight->getTransform();
      shot->hitTarget.set(object.get(), best.aim);
      shot->hitTime = t;
      std::copy(best.aim->getCentre(), best.aim->getCentre() + 4, shot->hitPoint);
      return;
    }
    std::copy(s.p1, s.p1 + 4, s.p0);
  }
}

void ap_GameGrid::ground(ap_ShotFlight* flight, ap_ArrowShot* shot) {
  if (shot->hitTarget.isValid()) return;
  const int32_t step = getStep();
  flight->start(*shot);
  float z0 = *flight->getTransform().get(11);
  for (int32_t t = step; t <= Horizon; t += step) {
    flight->update(step);
    const float z1 = *flight->getTransform().get(11);
    // Only a step from above height 1 down to 1 or lower counts, for example 1.4 to 0.7. A flight
    // that starts lower must first rise above it.
    if (z0 > 1.0f && z1 <= 1.0f) {
      flight->setLevelHit(shot);
      return;
    }
    z0 = z1;
  }
}

void ap_GameGrid::blast(ap_ShotFlight* flight, ap_ArrowShot* shot) {
  if (!shot->hitTarget.isValid() && !shot->hitsLevel) return;
  const int32_t step = getStep();
  replay(flight, *shot, step, shot->hitTime);
  ap_AimSphere sphere;
  positionOf(flight, sphere.centre);
  sphere.radiusSq = 49.0f;
  sphere.damage = 10;
  const int32_t x0 = m_data->indexX(sphere.centre[0] - 7.0f), x1 = m_data->indexX(sphere.centre[0] + 7.0f);
  const int32_t y0 = m_data->indexY(sphere.centre[1] - 7.0f), y1 = m_data->indexY(sphere.centre[1] + 7.0f);
  // The end indices are inclusive, hence the added 1: columns 3 to 5 make a width of 3.
  const ap_Rect cells{x0, y0, x1 + 1 - x0, y1 + 1 - y0};
  m_data->placeAt(shot->hitTime, cells, 1);
  for (int32_t y = cells.y; y < cells.y + cells.height; ++y) {
    for (int32_t x = cells.x; x < cells.x + cells.width; ++x) {
      com_Vector<ap_GameObject*>& v = m_data->cell(x, y, ap_GameGridData::Objects);
      for (int32_t i = 0; i < v.size(); ++i) {
        ap_GameObject* object = v[i];
        if (!object->gridMark) continue;
        // An object may be listed in several cells. Clearing the mark when it is first met keeps
        // the blast from striking it twice.
        object->gridMark = false;
        object->applyStateAnimation();
        ap_AimBest best;
        if (object->findAreaAim(sphere, &best) && best.damage > 0)
          registerInShot(object, best.aim, object->registerHit(best.aim->getRecord(), best.damage), shot);
      }
    }
  }
  m_data->clearScratch(cells);
}

void ap_GameGrid::registerHit(const ap_BowAim& params, ap_ArrowShot* shot) {
  com_Ref<ap_GameObject> object;
  shot->hitTarget.getObject(object.slot());
  ap_GameObjectAim* aim = shot->hitTarget.getAim();
  if (!object || aim == nullptr) return;
  pose(object.get(), shot->hitTime);
  // A kind 3 arrow registers a strike only on an object that has an alternative texture and is not
  // frozen yet. Otherwise it counts as a plain hit of 1, while kind 1 counts 10.
  if (params.kind == 3 && object->hasAltTexture() && !object->isFrozen()) {
    registerInShot(object.get(), aim, object->registerStrike(aim->getRecord()), shot);
  } else {
    registerInShot(object.get(), aim, object->registerHit(aim->getRecord(), params.kind == 1 ? 10 : 1), shot);
  }
}
