/*
 * Keeps the table of measured points and prints it to the log or the screen. Entering and leaving
 * a point maintain a shared depth counter, so each entry must be matched by one leave of the same
 * index. A frame start clears the per-frame counters, while the totals run on until a reset. Both
 * reports list the points by depth through the same sort.
 */
#include "ozm_ProfilerImpl.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "ozm_Debug.h"
#include "ozm_Log.h"

ozm_Profiler& ozm_Profiler::instance() {
  // Built in static storage and never destroyed, so a scope that closes during program exit still
  // finds the object.
  alignas(ozm_Profiler) static unsigned char storage[sizeof(ozm_Profiler)];
  static ozm_Profiler* profiler = new (storage) ozm_Profiler();
  return *profiler;
}

int32_t ozm_Profiler::createPoint(const char* name, const char* group, int32_t value) {
  // A full table refuses the point; its measurements are then ignored.
  if (m_pointCount >= kMaxPoints) return -1;
  Point& p = m_points[m_pointCount];
  p = Point{};
  p.name = name;
  p.group = group;
  p.value = value;
  return m_pointCount++;
}

void ozm_Profiler::enterPoint(int32_t index) {
  if (!valid(index)) return;
  Point& p = m_points[index];
  // Only the outermost entry records the depth. A point entered at depth 2 that enters itself
  // again at depth 3 stays listed at 2.
  if (p.nesting == 0) p.depth = m_currentDepth;
  ++m_currentDepth;
  ++p.nesting;
}

void ozm_Profiler::leavePoint(int32_t index, uint64_t elapsed) {
  if (!valid(index)) return;
  Point& p = m_points[index];
  --p.nesting;
  ++p.frameHits;
  ++p.totalHits;
  // The elapsed time includes that of points entered inside this one, so the times of a parent and
  // its children overlap.
  p.frameTime += elapsed;
  p.totalTime += elapsed;
  --m_currentDepth;
}

void ozm_Profiler::beginFrame() {
  // Nesting and depth stay untouched, because a point may be open across the frame boundary.
  for (int32_t i = 0; i < m_pointCount; ++i) {
    m_points[i].frameHits = 0;
    m_points[i].frameTime = 0;
  }
  ++m_frameNumber;
}

// Keeps the points themselves, since callers hold on to their indexes. Call it with no point open:
// a later leave would count nesting and depth down from 0.
void ozm_Profiler::reset() {
  for (int32_t i = 0; i < m_pointCount; ++i) {
    Point& p = m_points[i];
    p.nesting = 0;
    p.depth = 0;
    p.frameHits = 0;
    p.frameTime = 0;
    p.totalHits = 0;
    p.totalTime = 0;
  }
  m_frameNumber = 0;
  m_currentDepth = 0;
}

int32_t ozm_Profiler::sortedByDepth(int32_t* order) const {
  for (int32_t i = 0; i < m_pointCount; ++i) order[i] = i;
  // Stable, so points of equal depth stay in order of creation.
  std::stable_sort(order, order + m_pointCount,
                   [this](int32_t a, int32_t b) { return m_points[a].depth < m_points[b].depth; });
  return m_pointCount;
}

void ozm_Profiler::dump() const {
  ozm_log_internal(2, "Profiler stats for frame # %4d:\n", m_frameNumber);
  ozm_log_internal(2,
                   "Depth                    Prof.Point name                FrameT FrHits    TotalT TotHit   AvgT\n");
  int32_t order[kMaxPoints];
  int32_t n = sortedByDepth(order);
  for (int32_t k = 0; k < n; ++k) {
    const Point& p = m_points[order[k]];
    // The name indented by its depth, the whole field at most 47 characters.
    char field[48];
    // At the limit of 47 one byte is left for snprintf, which then writes just the terminator.
    int indent = std::min<int>(std::max<int>(p.depth, 0), 47);
    std::memset(field, ' ', size_t(indent));
    std::snprintf(field + indent, sizeof(field) - size_t(indent), "%.46s", p.name != nullptr ? p.name : "");
    int average = p.totalHits != 0 ? int(p.totalTime / uint64_t(p.totalHits)) : -1;
    ozm_log_internal(2, "%2d %-48s %10llu %5d %10llu %5d %7d\n", p.depth, field, (unsigned long long)p.frameTime,
                     p.frameHits, (unsigned long long)p.totalTime, p.totalHits, average);
  }
}

void ozm_Profiler::drawStats(int x, int y) const {
  char text[128];
  std::snprintf(text, sizeof(text), "Stats #%d", m_frameNumber);
  ozm_DbgDrawString(x, y, text);
  // The four measured columns sit 50 apart from x + 90; the average follows
  // at the same spacing.
  static const char* const kTitles[5] = {"T", "H", "TT", "TH", "A"};
  for (int c = 0; c < 5; ++c) ozm_DbgDrawString(x + 90 + 50 * c, y, kTitles[c]);
  int32_t order[kMaxPoints];
  int32_t n = sortedByDepth(order);
  for (int32_t k = 0; k < n; ++k) {
    const Point& p = m_points[order[k]];
    int row = y + 20 + 15 * k;
    std::snprintf(text, sizeof(text), "%d %s", p.depth, p.name != nullptr ? p.name : "");
    ozm_DbgDrawString(x, row, text);
    // Whole milliseconds, cut: 1999 microseconds show as 1. The average below divides this cut
    // value, whereas dump averages in microseconds.
    int totalMs = int(p.totalTime / 1000);
    const int values[4] = {int(p.frameTime / 1000), p.frameHits, totalMs, p.totalHits};
    for (int c = 0; c < 4; ++c) {
      std::snprintf(text, sizeof(text), "%d", values[c]);
      ozm_DbgDrawString(x + 90 + 50 * c, row, text);
    }
    if (p.totalHits != 0)
      std::snprintf(text, sizeof(text), "%d", totalMs / p.totalHits);
    else
      std::snprintf(text, sizeof(text), "-");
    ozm_DbgDrawString(x + 290, row, text);
  }
}
