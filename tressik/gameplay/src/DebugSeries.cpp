/*
 * Keeps two queues of time-stamped entries: samples trimmed from the front by a window, and frame
 * stamps that are turned into a rate when asked.
 */
#include "DebugSeries.h"

#include <cstdio>

#include "ozm_Debug.h"

namespace debug_draw {

// Only the front is tested, so the meterings must be in time order; those after the end stay.
void Meterings::setWindow(uint64_t windowStart, uint64_t windowEnd) {
  start = windowStart;
  end = windowEnd;
  while (!meterings.empty() && meterings.front().time < start) meterings.pop_front();
}

}  // namespace debug_draw

void FpsCounter::push(uint64_t stamp) {
  if (!m_stamps.empty()) lastFrameDuration = stamp - m_stamps.back();
  if (m_stamps.size() == kStamps) m_stamps.pop_front();
  m_stamps.push_back(stamp);
  while (m_stamps.size() > 1 && stamp - m_stamps.front() > 999) m_stamps.pop_front();
}

const char* FpsCounter::getStr() {
  double rate = 0.0;
  if (m_stamps.size() > 1) {
    const double steps = double(m_stamps.size() - 1);
    // Steps count, not stamps: 25 stamps 40 ms apart span 960 ms in 24 steps, so 1000 / 40 = 25.
    rate = 1000.0 / (double(m_stamps.back() - m_stamps.front()) / steps);
  }
  // Sized by the text itself: equal stamps give "inf", and no rate may
  // write past the end of a fixed buffer.
  const int length = std::snprintf(nullptr, 0, "% 3.1f", rate);
  m_text.assign(size_t(length > 0 ? length : 0), '\0');
  std::snprintf(m_text.data(), m_text.size() + 1, "% 3.1f", rate);
  return m_text.c_str();
}

void FpsCounter::display() {
  if (m_stamps.size() < 2) return;
  const char* text = getStr();
  ozm_DbgDrawString(ozm_DbgDrawStringSurfaceWidth() - ozm_DbgDrawStringWidth(text), ozm_DbgDrawStringHeight(), text);
}
