/*
 * Answers two questions about a piece of flight over a raster of cells: which object it hits, and
 * which aim point lies nearest to it. Objects are entered ahead of time in every cell they can
 * reach, so a query looks only at the cells its segment covers. For moving objects it fills a
 * scratch layer with their places at the asked time, tests them and empties the layer again. The
 * gridMark on each object and the one ray object are shared by the queries, so one query must
 * finish before the next begins.
 */
#include "ap_GameGrid.h"

#include <algorithm>
#include <cmath>

#include "ap_GameBehaviourBase.h"
#include "ap_GameObject.h"
#include "ap_GameObjectAims.h"
#include "ap_GameShot.h"
#include "ap_IGame.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_RayIntersection.h"

void ap_GridSegment::setStart(const float p[4]) {
  std::copy(p, p + 4, m_start);
  m_directionValid = false;
}

void ap_GridSegment::setEnd(const float p[4]) {
  std::copy(p, p + 4, m_end);
  m_directionValid = false;
}

// Works out length and direction on the first read after an end has moved, so setting both ends
// costs one square root, not two.
void ap_GridSegment::refresh() {
  if (m_directionValid) return;
  for (int c = 0; c < 4; ++c) m_direction[c] = m_end[c] - m_start[c];
  m_length =
      std::sqrt(m_direction[0] * m_direction[0] + m_direction[1] * m_direction[1] + m_direction[2] * m_direction[2]);
  // Too short to divide by: the direction becomes the x axis so that it stays a unit vector, while
  // the tiny length is kept as measured.
  if (m_length < 0.00001f) {
    m_direction[0] = 1.0f;
    m_direction[1] = m_direction[2] = m_direction[3] = 0.0f;
  } else {
    for (float& c : m_direction) c /= m_length;
  }
  m_directionValid = true;
}

float ap_GridSegment::getLength() {
  refresh();
  return m_length;
}

const float* ap_GridSegment::getDirection() {
  refresh();
  return m_direction;
}

ap_AimSegment ap_GridSegment::toAimSegment() {
  refresh();
  ap_AimSegment s;
  std::copy(m_start, m_start + 4, s.start);
  std::copy(m_direction, m_direction + 4, s.direction);
  s.length = m_length;
  s.flat = is2D;
  return s;
}

com_ClassInfo* ap_GridWalkBase::getClassInfo() {
  return com_ClassInfo::define<ap_GridWalkBase, mid_Object, ap_GameObjectsWalker>("WalkBase");
}
com_ClassInfo* ap_GridWalkBase::getClass() const { return getClassInfo(); }

com_ClassInfo* WalkAddToCollisionGrid::getClassInfo() {
  return com_ClassInfo::define<WalkAddToCollisionGrid, ap_GridWalkBase>("WalkAddToCollisionGrid");
}
com_ClassInfo* WalkAddToCollisionGrid::getClass() const { return getClassInfo(); }

int32_t WalkAddToCollisionGrid::visitObject(ap_GameObject* object) {
  // setMarks reaches only objects entered in the Animations cells. The walk therefore clears the
  // mark itself, or place would take one left from an earlier query as already placed.
  object->gridMark = false;
  com_Ref<ap_GameObject> parent;
  object->getParent(parent.slot());
  if (!parent && data != nullptr) data->place(object, time, clip, kind);
  return Continue;
}

com_ClassInfo* WalkSetZeroAnimation::getClassInfo() {
  return com_ClassInfo::define<WalkSetZeroAnimation, ap_GridWalkBase>("WalkSetZeroAnimation");
}
com_ClassInfo* WalkSetZeroAnimation::getClass() const { return getClassInfo(); }

int32_t WalkSetZeroAnimation::visitObject(ap_GameObject* object) {
  // The time is set first so that the animation applied is the one at 0.
  object->setScheduleTime(0);
  object->applyStateAnimation();
  return Continue;
}

com_ClassInfo* ap_GameGridData::getClassInfo() {
  return com_ClassInfo::define<ap_GameGridData, mid_Object>("ap_GameGridData");
}
com_ClassInfo* ap_GameGridData::getClass() const { return getClassInfo(); }

ap_GameGridData::ap_GameGridData(ap_IGame* game) : m_game(game) {
  for (auto& column : m_cells)
    for (auto& cell : column)
      for (auto& layer : cell) layer.allocate(5);
  com_store(&m_placeWalker, new WalkAddToCollisionGrid());
  m_placeWalker->data = this;
  com_store(&m_zeroWalker, new WalkSetZeroAnimation());
  m_bounds = ap_RectF{-23.0f, -3.0f, 45.0f, 45.0f};
  // A 32nd of the side: 45 / 32 = 1.40625 units a cell, from -23 to 22 in x and from -3 to 42 in
  // y.
  m_cellWidth = m_bounds.width * 0.03125f;
  m_cellHeight = m_bounds.height * 0.03125f;
}

ap_GameGridData::~ap_GameGridData() {
  com_clear(&m_placeWalker);
  com_clear(&m_zeroWalker);
}

namespace {

// Truncated towards zero and clamped into the raster; a coordinate that
// is not a number lands in the first cell.
int32_t cellIndex(float v, float origin, float size) {
  const float f = (v - origin) / size;
  if (!(f >= 0.0f)) return 0;
  if (f >= static_cast<float>(ap_GameGridData::Size)) return ap_GameGridData::Size - 1;
  return std::min(static_cast<int32_t>(f), ap_GameGridData::Size - 1);
}

// Goes row by row; an empty rectangle calls nothing. A return inside f leaves only the current
// cell, not the whole walk.
template <class F>
void forEachCell(const ap_Rect& r, F&& f) {
  for (int32_t y = r.y; y < r.y + r.height; ++y)
    for (int32_t x = r.x; x < r.x + r.width; ++x) f(x, y);
}

const ap_Rect WholeGrid{0, 0, ap_GameGridData::Size, ap_GameGridData::Size};

// 16.16 of a coordinate, kept within the int range.
int32_t fixed(float v) {
  // The clamp keeps the product below 2^31: 32767 * 65536 = 2147418112. A coordinate of 1.5
  // becomes 98304.
  const float f = std::clamp(v, -32767.0f, 32767.0f) * 65536.0f;
  return f == f ? static_cast<int32_t>(f) : 0;
}

bool isStatic(ap_GameObject* object) { return object->getTypeData().getLevelNodeName() != nullptr; }

// Such objects stay out of the lasting layers, as placeAt gets behaviour objects from the game's
// walk at each query; an object coming both ways would be entered twice.
bool isExcluded(ap_GameObject* object) {
  return object->getBehaviour() != nullptr && object->getBehaviour()->isBehaviourWalked();
}

}  // namespace

// For x = 0: (0 + 23) / 1.40625 = 16.36, so column 16. Anything left of -23 gives 0, and anything
// from 22 on gives 31.
int32_t ap_GameGridData::indexX(float x) const { return cellIndex(x, m_bounds.left, m_cellWidth); }
int32_t ap_GameGridData::indexY(float y) const { return cellIndex(y, m_bounds.top, m_cellHeight); }

ap_RectF ap_GameGridData::cellToRect(int32_t i, int32_t j) const {
  return ap_RectF{m_bounds.left + static_cast<float>(i) * m_cellWidth,
                  m_bounds.top + static_cast<float>(j) * m_cellHeight, m_cellWidth, m_cellHeight};
}

void ap_GameGridData::append(com_Vector<ap_GameObject*>* layer, ap_GameObject* object) {
  const int32_t n = layer->size();
  if (layer->window(n, 0, 1)) com_store(&(*layer)[n], object);
}

// Marks all cells the object touches at the sampled times of all its placeholders. Without a
// placeholder it is entered once, where it stands. A range of 0 to 100 with step 33 is sampled at
// 0, 33, 66 and 99, so the end itself may be passed over.
void ap_GameGridData::sweepObject(ap_GameObject* object, int32_t layer, int32_t step) {
  if (isExcluded(object)) return;
  // A step of 0 would never advance the loop below.
  step = std::max(step, 1);
  com_Ref<ap_GamePlaceholder> first;
  object->getPlaceholder(first.slot(), 0);
  if (!first) {
    markObject(object, layer, true, WholeGrid);
    return;
  }
  for (int32_t i = 0;; ++i) {
    com_Ref<ap_GamePlaceholder> placeholder;
    object->getPlaceholder(placeholder.slot(), i);
    if (!placeholder) break;
    // 64-bit so that a range ending near the int limit ends the loop.
    for (int64_t t = placeholder->rangeMin; t <= placeholder->rangeMax; t += step) {
      m3g_Transform at;
      object->getPlaceholderTransform(static_cast<int32_t>(t), i, &at);
      // markObject asks the object itself for its extent, so it has to be moved for each sample.
      // It is not moved back: it keeps the last sampled transform.
      object->setTransform(at);
      markObject(object, layer, true, WholeGrid);
    }
  }
}

// Enters the object in the cells under its extent, given as x, y, width and height. Both end cells
// count: columns 3 to 5 make a width of 3. Parts beyond the ground fall into the border cells.
// With `unique` a cell that already holds the object is skipped, which a sweep needs because
// neighbouring samples share cells.
void ap_GameGridData::markObject(ap_GameObject* object, int32_t layer, bool unique, const ap_Rect& clip) {
  if (!object->hasAims()) return;
  float r[4];
  object->getExtent2D(r);
  const int32_t x0 = indexX(r[0]), y0 = indexY(r[1]);
  const int32_t x1 = indexX(r[0] + r[2]), y1 = indexY(r[1] + r[3]);
  ap_Rect cells{x0, y0, x1 + 1 - x0, y1 + 1 - y0};
  // A scratch entry outside the clip would outlive the query, since clearScratch empties only the
  // clip cells.
  cells.intersect(clip);
  forEachCell(cells, [&](int32_t x, int32_t y) {
    com_Vector<ap_GameObject*>& v = m_cells[x][y][layer];
    if (unique)
      for (int32_t i = 0; i < v.size(); ++i)
        if (v[i] == object) return;
    append(&v, object);
  });
}

// Searches the whole grid, because a sweep may have entered the object far from where it stands
// now.
void ap_GameGridData::removeObject(ap_GameObject* object, int32_t layer) {
  forEachCell(WholeGrid, [&](int32_t x, int32_t y) {
    com_Vector<ap_GameObject*>& v = m_cells[x][y][layer];
    for (int32_t i = 0; i < v.size(); ++i) {
      if (v[i] == object) {
        v.window(i, 1, 0);
        return;
      }
    }
  });
}

void ap_GameGridData::place(ap_GameObject* object, int32_t time, const ap_Rect& clip, int32_t kind) {
  if (object->gridMark) return;
  // Set before the kind is tested, so an object met in several cells is considered once. The mark
  // then stays on and tells the test loops that the object is still to be tested.
  object->gridMark = true;
  if (!kindMatches(object->getTypeData().getCollisionKind(), kind)) return;
  // Must come before the extent is read in markObject, which is to enter the object where it is at
  // that time.
  object->setScheduleTime(time);
  if (object->isAimable()) markObject(object, Objects, false, clip);
}

// The entries stay until clearScratch is called with the same clip; a query has to pair the two.
void ap_GameGridData::placeAt(int32_t time, const ap_Rect& clip, int32_t kind) {
  // Marks left by an earlier query would make place skip their objects.
  setMarks(clip, Animations, false);
  forEachCell(clip, [&](int32_t x, int32_t y) {
    com_Vector<ap_GameObject*>& v = m_cells[x][y][Animations];
    for (int32_t i = 0; i < v.size(); ++i) place(v[i], time, clip, kind);
  });
  m_placeWalker->clip = clip;
  m_placeWalker->time = time;
  m_placeWalker->kind = kind;
  if (m_game != nullptr) m_game->walkBehaviourObjects(m_placeWalker);
}

void ap_GameGridData::setMarks(const ap_Rect& clip, int32_t layer, bool value) {
  forEachCell(clip, [&](int32_t x, int32_t y) {
    com_Vector<ap_GameObject*>& v = m_cells[x][y][layer];
    for (int32_t i = 0; i < v.size(); ++i) v[i]->gridMark = value;
  });
}

void ap_GameGridData::clearScratch(const ap_Rect& clip) {
  forEachCell(clip, [&](int32_t x, int32_t y) {
    com_Vector<ap_GameObject*>& v = m_cells[x][y][Objects];
    v.window(0, v.size(), 0);
  });
}

// Takes the box around the segment, lengthened and widened by the radius. From (0, 0) to (10, 0)
// with radius 2 it spans x -2 to 12 and y -2 to 2, which is columns 14 to 24 and rows 0 to 3. A
// slanting segment also gets cells well away from it.
void ap_GameGridData::coverSegment(const float a[2], const float b[2], float radius, ap_Rect* out) const {
  *out = ap_Rect{};
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float len = std::sqrt(dx * dx + dy * dy);
  // Without extent in x and y there is no direction to widen along, and the result stays empty.
  // The negated test also catches a length that is not a number.
  if (!(len >= 0.00001f)) return;
  const float ex = dx / len * radius, ey = dy / len * radius;
  const float ax = a[0] - ex, ay = a[1] - ey, bx = b[0] + ex, by = b[1] + ey;
  const float nx = -ey, ny = ex;
  float minX = m_bounds.left + m_bounds.width + 1.0f, minY = m_bounds.top + m_bounds.height + 1.0f;
  float maxX = m_bounds.left - 1.0f, maxY = m_bounds.top - 1.0f;
  const float corners[4][2] = {{ax - nx, ay - ny}, {ax + nx, ay + ny}, {bx - nx, by - ny}, {bx + nx, by + ny}};
  for (const auto& c : corners) {
    minX = std::min(minX, c[0]);
    minY = std::min(minY, c[1]);
    maxX = std::max(maxX, c[0]);
    maxY = std::max(maxY, c[1]);
  }
  // indexX and indexY clamp, so a box wholly beside the ground would otherwise land in the border
  // cells.
  if (maxX < m_bounds.left || maxY < m_bounds.top || minX > m_bounds.left + m_bounds.width ||
      minY > m_bounds.top + m_bounds.height)
    return;
  const int32_t x0 = indexX(minX), y0 = indexY(minY);
  *out = ap_Rect{x0, y0, indexX(maxX) + 1 - x0, indexY(maxY) + 1 - y0};
}

com_ClassInfo* ap_GameGrid::getClassInfo() {
  return com_ClassInfo::define<ap_GameGrid, ap_GameGridPart>("ap_GameGrid");
}
com_ClassInfo* ap_GameGrid::getClass() const { return getClassInfo(); }

ap_GameGrid::ap_GameGrid(ap_IGame* game) : m_game(game) {
  com_store(&m_data, new ap_GameGridData(game));
  // Without a game the flights stay null, and getFlight returns null for them.
  if (game != nullptr)
    for (int32_t k = 0; k < 5; ++k) game->createShot(&m_flights[k], k);
  com_store(&m_ray, new m3g_RayIntersection());
}

ap_GameGrid::~ap_GameGrid() {
  com_clear(&m_ray);
  for (ap_ShotFlight*& flight : m_flights) com_clear(&flight);
  com_clear(&m_data);
}

// The debug tools' grid drawing has no debug lines to draw into yet.
bool ap_GameGrid::hasDebugView() {
#if defined(AP_DEBUG_TOOLS)
  return true;
#else
  return false;
#endif
}

void ap_GameGrid::update() {
#if defined(AP_DEBUG_TOOLS)
  updateDebug();
#endif
}

void ap_GameGrid::addObject(ap_GameObject* object) {
  if (object == nullptr) return;
  // The frame time is the sampling step, so setFrameTime affects only objects added after it.
  // removeObject picks the layer by the same isStatic test.
  m_data->sweepObject(object, isStatic(object) ? ap_GameGridData::Statics : ap_GameGridData::Animations, getStep());
}

void ap_GameGrid::removeObject(ap_GameObject* object) {
  if (object == nullptr || isExcluded(object)) return;
  m_data->removeObject(object, isStatic(object) ? ap_GameGridData::Statics : ap_GameGridData::Animations);
}

// Tests each marked object of the cells once: the mark is taken off at the first meeting, so
// further cells holding the object skip it. Each accepted pick replaces the one before. Cells come
// in raster order, not along the segment, so it falls to pickAim and the shared ray to turn down
// farther hits.
void ap_GameGrid::testLayer(const ap_Rect& rect, int32_t layer, const int32_t ray[6], ap_GameObject** out,
                            ap_GameObjectAim** aim) {
  forEachCell(rect, [&](int32_t x, int32_t y) {
    com_Vector<ap_GameObject*>& v = m_data->cell(x, y, layer);
    for (int32_t i = 0; i < v.size(); ++i) {
      ap_GameObject* object = v[i];
      if (!object->gridMark) continue;
      object->gridMark = false;
      object->applyStateAnimation();
      ap_GameObjectAim* picked = nullptr;
      if (object->pickAim(m_ray, ray, &picked)) {
        com_store(out, object);
        *aim = picked;
      }
    }
  });
}

// Tests the moving objects of kind 2 (or 3, which matches all) at the step's time, then the
// statics, against one ray. On a miss `out` is null and `hit` is left as it was.
void ap_GameGrid::segmentHit(ap_GameObject** out, const ap_GridTraceStep& step, ap_GridHit* hit) {
  com_clear(out);
  ap_Rect rect;
  m_data->coverSegment(step.p0, step.p1, 0.0f, &rect);
#if defined(AP_DEBUG_TOOLS)
  drawDebugCells(rect);
#endif
  const int32_t ray[6] = {fixed(step.p0[0]), fixed(step.p0[1]), fixed(step.p0[2]),
                          fixed(step.p1[0]), fixed(step.p1[1]), fixed(step.p1[2])};
  // Reset once for both layers, so that the statics compete with what the moving objects left in
  // the ray.
  m_ray->distanceBound = m3g_RayIntersection::NoHit;
  m_ray->distance = 0;
  com_clear(&m_ray->intersected);
  std::copy(ray, ray + 6, m_ray->ray);
  ap_GameObjectAim* aim = nullptr;
  if (!step.staticOnly) {
    m_data->placeAt(step.time, rect, 2);
    testLayer(rect, ap_GameGridData::Objects, ray, out, &aim);
    m_data->clearScratch(rect);
  }
  // Statics do not pass through place, so their marks are set here; testLayer would skip them
  // otherwise.
  m_data->setMarks(rect, ap_GameGridData::Statics, true);
  testLayer(rect, ap_GameGridData::Statics, ray, out, &aim);
  if (*out == nullptr) return;
  // The distance is a 16.16 fraction of the segment: 32768 gives 0.5, the point halfway from p0 to
  // p1.
  const float f = static_cast<float>(m_ray->distance) / 65536.0f;
  for (int c = 0; c < 4; ++c) hit->point[c] = step.p0[c] + f * (step.p1[c] - step.p0[c]);
  hit->aim = aim;
}

// Asks the statics only, so the step's time plays no part. On a miss neither `aim` nor `point` is
// written.
bool ap_GameGrid::findHit(const float from[4], const float to[4], ap_GameObjectAim** aim, float point[3]) {
  ap_GridTraceStep step;
  std::copy(from, from + 4, step.p0);
  std::copy(to, to + 4, step.p1);
  step.staticOnly = true;
  ap_GridHit hit;
  com_Ref<ap_GameObject> object;
  segmentHit(object.slot(), step, &hit);
  if (!object) return false;
  if (aim != nullptr) *aim = hit.aim;
  std::copy(hit.point, hit.point + 3, point);
  return true;
}

bool ap_GameGrid::findHit(const float* from, const float* to, float* out) {
  const float a[4] = {from[0], from[1], from[2], 1.0f};
  const float b[4] = {to[0], to[1], to[2], 1.0f};
  return findHit(a, b, nullptr, out);
}

// Finds the aim with the lowest score under a limit that grows with distance. A segment that is
// too short returns early and leaves `best` untouched; otherwise a null aim in `best` means none
// was near enough.
void ap_GameGrid::nearestAim(ap_GameObject** out, ap_GridSegment* segment, ap_AimBest* best) {
  com_clear(out);
  if (segment->getLength() < 0.0001f) return;
  const float* s = segment->getStart();
  const float* e = segment->getEnd();
  float d2 = 0.0f;
  for (int c = 0; c < 3; ++c) {
    const float m = (s[c] + e[c]) * 0.5f - segment->origin[c];
    d2 += m * m;
  }
  // The distance from the origin to the segment's middle is held between 10 and 30 and mapped to 0
  // to 1. At 20, u is 0.5, the score limit 4 * 0.25 + 1 = 2 and the radius 1.41; the limit runs
  // from 1 to 5.
  const float u = (std::min(std::max(std::sqrt(d2), 10.0f), 30.0f) - 10.0f) / 20.0f;
  best->aim = nullptr;
  best->score = 4.0f * u * u + 1.0f;
  const float r = std::sqrt(best->score);
#if defined(AP_DEBUG_TOOLS)
  drawDebugSegment(s, e, r);
#endif
  ap_Rect rect;
  m_data->coverSegment(s, e, r, &rect);
#if defined(AP_DEBUG_TOOLS)
  drawDebugCells(rect);
#endif
  m_data->placeAt(segment->time, rect, 1);
  const ap_AimSegment search = segment->toAimSegment();
  forEachCell(rect, [&](int32_t x, int32_t y) {
    com_Vector<ap_GameObject*>& v = m_data->cell(x, y, ap_GameGridData::Objects);
    ap_AimBest c;
    // Each cell starts from the best score so far, and only a strictly lower one replaces it, so
    // on a tie the earlier find stays.
    c.score = best->score;
    ap_GameObject* candidate = nullptr;
    for (int32_t i = 0; i < v.size(); ++i) {
      ap_GameObject* object = v[i];
      if (!object->gridMark) continue;
      object->gridMark = false;
      object->applyStateAnimation();
      if (object->findNearestAim(search, &c)) candidate = object;
    }
    if (candidate != nullptr && c.score < best->score) {
      *best = c;
      com_store(out, candidate);
    }
  });
  m_data->clearScratch(rect);
}
