#pragma once

#include <cstdint>

#include "ap_GameObjectAims.h"
#include "ap_GameObjectsWalker.h"
#include "ap_GameParts.h"
#include "ap_Types.h"
#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class ap_DebugTools;
class ap_GameObject;
class ap_GameObjectAim;
class ap_IGame;
class ap_ArrowShot;
class ap_ShotFlight;
struct ap_BowAim;
class m3g_RayIntersection;

// A piece of a flight the nearest-aim search measures aim points against.
// The search tolerance grows with the distance of the piece from `origin`;
// with `is2D` only x and y count. Length and direction follow start and end
// on the next read.
class ap_GridSegment {
 public:
  int32_t time = 0;
  float origin[4] = {0, 0, 0, 1};
  bool is2D = true;

  void setStart(const float p[4]);
  void setEnd(const float p[4]);
  const float* getStart() const { return m_start; }
  const float* getEnd() const { return m_end; }
  float getLength();
  const float* getDirection();
  // The same piece as the aim searches take it.
  ap_AimSegment toAimSegment();

 private:
  void refresh();
  float m_start[4] = {0, 0, 0, 1};
  float m_end[4] = {0, 0, 0, 1};
  float m_length = 0.0f;
  float m_direction[4] = {1, 0, 0, 0};
  bool m_directionValid = true;
};

// One step of a flight for the segment test: the objects are posed at
// `time`; with `staticOnly` only the static ones are tested.
struct ap_GridTraceStep {
  int32_t time = 0;
  float p0[4] = {0, 0, 0, 1};
  float p1[4] = {0, 0, 0, 1};
  bool staticOnly = false;
};

struct ap_GridHit {
  ap_GameObjectAim* aim = nullptr;
  float point[4] = {0, 0, 0, 1};
};

class ap_GameGridData;

// The grid's object walks: nodes are never visited.
class ap_GridWalkBase : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void begin() override {}
  int32_t visitNode(m3g_Node* /*node*/) override { return Stop; }
};

// Places the behaviour-driven objects that hang on nobody.
class WalkAddToCollisionGrid : public ap_GridWalkBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  int32_t visitObject(ap_GameObject* object) override;
  ap_Rect clip;
  int32_t time = 0;
  int32_t kind = 0;
  // Not counted: the cells own their walker.
  ap_GameGridData* data = nullptr;
};

class WalkSetZeroAnimation : public ap_GridWalkBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  int32_t visitObject(ap_GameObject* object) override;
};

// The cells of the grid: 32 x 32 over the ground, three layers each
// (animated objects where they ever go, a scratch layer of one query's
// placement, statics), each a small counted array.
class ap_GameGridData : public mid_Object {
 public:
  static constexpr int32_t Size = 32;
  enum Layer : int32_t { Animations = 0, Objects = 1, Statics = 2 };
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameGridData(ap_IGame* game);
  ~ap_GameGridData() override;

  // Enters the object where its placeholders take it, sampled every
  // `step` ms (at least 1).
  void sweepObject(ap_GameObject* object, int32_t layer, int32_t step);
  void markObject(ap_GameObject* object, int32_t layer, bool unique, const ap_Rect& clip);
  // One occurrence a cell.
  void removeObject(ap_GameObject* object, int32_t layer);
  // Fills the scratch layer of the clip cells with the objects of that
  // collision kind where they are at `time`.
  void placeAt(int32_t time, const ap_Rect& clip, int32_t kind);
  void place(ap_GameObject* object, int32_t time, const ap_Rect& clip, int32_t kind);
  void setMarks(const ap_Rect& clip, int32_t layer, bool value);
  void clearScratch(const ap_Rect& clip);
  // The cells of a capsule of radius `radius` around a-b (x and y read).
  void coverSegment(const float a[2], const float b[2], float radius, ap_Rect* out) const;
  ap_RectF cellToRect(int32_t i, int32_t j) const;
  int32_t indexX(float x) const;
  int32_t indexY(float y) const;
  com_Vector<ap_GameObject*>& cell(int32_t x, int32_t y, int32_t layer) { return m_cells[x][y][layer]; }
  ap_RectF getBounds() const { return m_bounds; }
  WalkSetZeroAnimation* getZeroWalker() const { return m_zeroWalker; }
  // A placement of kind q takes an object of collision kind k.
  static bool kindMatches(int32_t k, int32_t q) { return k == q || k == 3 || q == 3; }

 private:
  static void append(com_Vector<ap_GameObject*>* layer, ap_GameObject* object);

  com_Vector<ap_GameObject*> m_cells[Size][Size][3];
  // Both counted.
  WalkAddToCollisionGrid* m_placeWalker = nullptr;
  WalkSetZeroAnimation* m_zeroWalker = nullptr;
  // Not counted.
  ap_IGame* m_game;
  ap_RectF m_bounds;
  float m_cellWidth;
  float m_cellHeight;
};

// The spatial questions of a mission: what a segment of a flight hits at a
// moment, which aim point comes nearest to it, and (through the shot
// prediction) what a loosed arrow will hit before it flies.
class ap_GameGrid : public ap_GameGridPart {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit ap_GameGrid(ap_IGame* game);
  ~ap_GameGrid() override;

  // ap_GameGridPart.
  void update() override;
  void add(ap_GameObject* object) override { addObject(object); }
  void remove(ap_GameObject* object) override { removeObject(object); }
  void setFrameTime(int32_t dt) override { m_frameTime = dt; }
  bool findHit(const float* from, const float* to, float* out) override;
  void predictCollision(const m3g_Transform& start, const ap_BowAim& params, ap_ArrowShot* shot) override;

  void addObject(ap_GameObject* object);
  void removeObject(ap_GameObject* object);
  // The aim `out` gets is the hit's; null when nothing was hit.
  bool findHit(const float from[4], const float to[4], ap_GameObjectAim** aim, float point[3]);
  // Counted object or null.
  void segmentHit(ap_GameObject** out, const ap_GridTraceStep& step, ap_GridHit* hit);
  // Counted object or null; `best` keeps the aim and its score.
  void nearestAim(ap_GameObject** out, ap_GridSegment* segment, ap_AimBest* best);
  ap_GameGridData* getData() const { return m_data; }
  // The canvas frame time the samplings step by, at least 1 ms.
  int32_t getStep() const { return m_frameTime > 0 ? m_frameTime : 1; }
  ap_ShotFlight* getFlight(int32_t kind) const { return kind >= 0 && kind < 5 ? m_flights[kind] : nullptr; }

  // The debug view (debug configurations only): the tools' grid mode draws
  // a layer's cells into debug line list 3, one nested rectangle for each
  // of up to six objects. Without tools given, the canvas's are used.
  // Not counted.
  void setDebugTools(ap_DebugTools* tools) { m_debugTools = tools; }
  void updateDebug();
  void drawDebugView(ap_DebugTools* tools);
  void drawDebugLayer(ap_DebugTools* tools, int32_t layer);
  // The prediction's trace: with the grid mode on the arrow trace, the
  // cells every query covers go to list 3; with the trace setting on
  // arrows, every aim search's segment and its tolerance r to list 0.
  void beginDebugTrace();
  void endDebugTrace();
  void drawDebugCells(const ap_Rect& rect);
  void drawDebugSegment(const float start[4], const float end[4], float r);
  // Whether this build draws the debug view from the queries at all.
  static bool hasDebugView();

 private:
  // The shot prediction's phases (see predictCollision).
  int32_t intercept(ap_GameObject* object, ap_ShotFlight* flight, ap_ArrowShot* shot);
  int32_t approach(ap_ShotFlight* flight, ap_ArrowShot* shot);
  void traceToLimit(int32_t limit, ap_ShotFlight* flight, ap_ArrowShot* shot);
  void trace(int32_t limit, ap_ShotFlight* flight, ap_ArrowShot* shot);
  void ground(ap_ShotFlight* flight, ap_ArrowShot* shot);
  void blast(ap_ShotFlight* flight, ap_ArrowShot* shot);
  void registerHit(const ap_BowAim& params, ap_ArrowShot* shot);
  void testLayer(const ap_Rect& rect, int32_t layer, const int32_t ray[6], ap_GameObject** out, ap_GameObjectAim** aim);

  // Not counted.
  ap_IGame* m_game;
  // All counted.
  ap_GameGridData* m_data = nullptr;
  ap_ShotFlight* m_flights[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  m3g_RayIntersection* m_ray = nullptr;
  int32_t m_frameTime = 1;
  ap_DebugTools* m_debugTools = nullptr;
  // Not counted: the tools of the prediction running now, else null.
  ap_DebugTools* m_traceTools = nullptr;
};
