// Timed sample series and the frame-rate counter of the developer overlay.
// Neither draws: they keep what the overlay shows, within fixed bounds.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace debug_draw {

struct Metering {
  uint64_t time;  // milliseconds
  float value;
};

// The meterings of a time window; setting the window forgets older ones.
struct Meterings {
  void setWindow(uint64_t windowStart, uint64_t windowEnd);

  uint64_t start = 0;
  uint64_t end = 0;
  std::deque<Metering> meterings;
};

}  // namespace debug_draw

// The frame rate over the last second of frame stamps.
class FpsCounter {
 public:
  static constexpr size_t kStamps = 100;

  // A new frame's stamp (milliseconds); stamps more than 999 ms older than
  // it stop counting, and at most kStamps are kept.
  void push(uint64_t stamp);
  // Frames per second as "% 3.1f" (" 25.0" for frames 40 ms apart). The text
  // lives until the next call. Fewer than two stamps give 0.
  const char* getStr();
  // Draws that text through the runtime's debug text output, ending at the
  // surface's right edge one text height down; nothing with fewer than two
  // stamps.
  void display();
  size_t stored() const { return m_stamps.size(); }

  uint64_t lastFrameDuration = 0;

 private:
  std::deque<uint64_t> m_stamps;
  std::string m_text;
};
