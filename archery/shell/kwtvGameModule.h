#pragma once

class mid_MIDlet;

// The game module the application shell starts: it makes the MIDlet. The
// shell installs itself as the global platform before asking, so the
// MIDlet and its canvases find their peers.
class kwtvGameModule {
 public:
  virtual ~kwtvGameModule() = default;
  virtual void initModule() {}
  // Delivers a counted MIDlet, or null when it cannot be made.
  virtual void createMIDlet(mid_MIDlet** out) = 0;
  virtual void releaseModule() {}
  // After every tick of the current displayable: the game canvas then
  // paints at its next tick (the canvas lies above the shell, so the shell
  // asks through its module).
  virtual void onTicked() {}
};
