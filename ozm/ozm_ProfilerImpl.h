// The profiler's table and counters behind the ozm_Profiler entry points.
#pragma once

#include <cstdint>

class ozm_Profiler {
 public:
  static constexpr int32_t kMaxPoints = 50;

  struct Point {
    const char* name;
    const char* group;
    int32_t value;
    int32_t nesting;  // open entries
    int32_t depth;    // profiler depth at the first open entry
    int32_t frameHits;
    uint64_t frameTime;  // microseconds
    int32_t totalHits;
    uint64_t totalTime;
  };

  static ozm_Profiler& instance();

  int32_t createPoint(const char* name, const char* group, int32_t value);
  void enterPoint(int32_t index);
  void leavePoint(int32_t index, uint64_t elapsed);
  void beginFrame();
  void reset();
  void dump() const;
  void drawStats(int x, int y) const;

  int32_t pointCount() const { return m_pointCount; }
  int32_t frameNumber() const { return m_frameNumber; }
  int32_t currentDepth() const { return m_currentDepth; }
  const Point& point(int32_t index) const { return m_points[index]; }

 private:
  bool valid(int32_t index) const { return index >= 0 && index < m_pointCount; }
  // Point indexes in ascending depth.
  int32_t sortedByDepth(int32_t* order) const;

  Point m_points[kMaxPoints] = {};
  int32_t m_pointCount = 0;
  int32_t m_frameNumber = 0;
  int32_t m_currentDepth = 0;
};
