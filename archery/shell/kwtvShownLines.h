#pragma once

#include <cstdint>

// Log lines that say what is on the screen, held until it is. A present
// only hands a frame over: the display takes it at the latest by the time
// the next present returns (a double-buffered screen frees the buffer it
// scans only then; under the stand-in's X window the server has taken in
// one frame's picture before it reads the next, while a screenshot on
// another connection need not wait for either). So a frame counts as on
// the screen once the frame after it has been presented.
//
// `Lines` is what one frame has to say (`empty()` when nothing); `write`
// is called with it once that frame is on the screen, frames in order.
// Each frame is presented before the next one is made, so making a frame
// puts the one two before it on the screen: only the last two frames'
// lines are ever held, and two slots cannot overflow.
template <class Lines>
class kwtvShownLines {
 public:
  // A frame was made that shows `lines`; the frames before it have been
  // presented.
  template <class Write>
  void made(const Lines& lines, Write&& write) {
    writeSlot(m_made - 1, write);
    ++m_made;
    m_lines[m_made % 2] = lines;
  }

  // Every frame made so far has been presented: the one before the last
  // is on the screen.
  template <class Write>
  void presented(Write&& write) {
    writeSlot(m_made - 1, write);
  }

  // The last frame's lines wait for a frame after it: a program that would
  // draw nothing more must make one, or they are never written.
  bool waiting() const { return !m_lines[m_made % 2].empty() || !m_lines[(m_made + 1) % 2].empty(); }

 private:
  template <class Write>
  void writeSlot(int64_t frame, Write& write) {
    if (frame < 1) return;
    Lines& slot = m_lines[frame % 2];
    if (slot.empty()) return;
    write(static_cast<const Lines&>(slot));
    slot = Lines{};
  }

  // Frames made so far; frame n's lines are in slot n % 2.
  int64_t m_made = 0;
  Lines m_lines[2] = {};
};
