#pragma once

#include <cstdint>

class m3g_World;

// The part of a world's render queue that the scene graph keeps up to date:
// the dirty mark that makes the next draw rebuild the queue, and the list
// that links the queues of all live worlds so that one scene change can mark
// them all. The queue's entries and their drawing belong to the renderer.
class m3g_RenderQueue {
 public:
  // Pushes this queue on the front of the world list.
  void link(m3g_World* world);
  void unlink();
  // Rebuilds the entries from the owner's subtree (none are kept yet) and
  // clears the dirty mark.
  void rebuild();
  void clear();

  static m3g_RenderQueue* first();
  // The scene changed: bit 0 of the renderer's state word and every live
  // world's dirty mark are set.
  static void invalidateAll();

  m3g_World* owner = nullptr;
  m3g_RenderQueue* next = nullptr;
  uint8_t dirty = 1;
  // How many times the queue was rebuilt: the renderer's cue that a draw
  // saw the scene change.
  int32_t rebuildCount = 0;
};

// The renderer's state that the scene graph reads or marks.
struct m3g_RenderState {
  static constexpr uint32_t SceneChanged = 1;
  // 1 while the renderer draws a node: a world then reports its own
  // composite transform as its global one.
  static constexpr int32_t DrawingNode = 1;

  static uint32_t stateWord;
  static int32_t renderMode;
};
