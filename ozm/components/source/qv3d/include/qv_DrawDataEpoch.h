// Process-wide counts of changes to what the renderer reads of a list's
// batches every frame. The renderer keeps what it read as long as a count
// stands where it stood after the list's last complete frame (or its last
// sort): it must move wherever what it counts changes.
#pragma once

#include <atomic>
#include <cstdint>

namespace qv {

// Relaxed: arrays and buffers may be filled on a loader thread; the
// renderer only compares the value between its own frames, and anything
// it draws was handed to the GL thread through a lock that orders it.
inline std::atomic<uint32_t> g_drawDataEpoch{0};

// The object whose change made each of the epoch's last moves, by the
// value the epoch moved from: a renderer that finds the epoch moved by a
// few steps since its list's last frame asks which objects changed, and
// keeps what it read when none of them is one its batches read. Written
// after the move, so a reader that races a writer may see an older
// object: the premise above (what is drawn was handed over through a lock)
// rules that out for the objects a list reads.
inline constexpr uint32_t kDrawDataLogLength = 64;
inline std::atomic<const void*> g_drawDataLog[kDrawDataLogLength];

// What the draw reads from vertex arrays, vertex buffers and index buffers:
// moves wherever one of them moves its own version or change counter, or
// forgets an upload; `changed` is that object.
inline void moveDrawDataEpoch(const void* changed) {
  const uint32_t from = g_drawDataEpoch.fetch_add(1, std::memory_order_relaxed);
  g_drawDataLog[from % kDrawDataLogLength].store(changed, std::memory_order_relaxed);
}
inline uint32_t drawDataEpoch() { return g_drawDataEpoch.load(std::memory_order_relaxed); }
// The object whose change moved the epoch from `from`; meaningful while
// the epoch is less than kDrawDataLogLength steps past it.
inline const void* drawDataChangeFrom(uint32_t from) {
  return g_drawDataLog[from % kDrawDataLogLength].load(std::memory_order_relaxed);
}

// What orders batches: an appearance's layer and compositing mode (and its
// depth-sort switch), a compositing mode's settings, a node's layer. Some
// of these move the scene version too, which makes the list anew; not all.
inline std::atomic<uint32_t> g_sortKeyEpoch{0};

inline void moveSortKeyEpoch() { g_sortKeyEpoch.fetch_add(1, std::memory_order_relaxed); }
inline uint32_t sortKeyEpoch() { return g_sortKeyEpoch.load(std::memory_order_relaxed); }

// A node's scope, which setScope alone changes (and rarely: a game sets a
// node's scope when it builds the scene, not frame by frame). A reader that
// found the scopes of a set of nodes equal to copies it holds need not look
// at the nodes again while the epoch stands. The node epoch moves too, but
// every move of a node moves that one. Out of line, as the node epoch
// below: other layers' inline code sets scopes.
void moveScopeEpoch();
uint32_t scopeEpoch();

// What the frame's walk reads of the scene nodes it draws: a node's matrix
// relative to its root (moved wherever a node or a group above it is
// marked to recompute it) and its scope. While it stands, together with
// the two above and the camera, no batch of a list has anything to take
// again: the frame may skip the walk. A move only makes the next frame
// walk the list; what each batch keeps is checked there as before. It
// moves at the first change after each read, not at every change: a
// reader learns whether anything changed since its own last read.
// Out of line: nodes are moved from other layers' inline code, and the
// count stays the engine's own rather than a global every layer defines.
void moveNodeEpoch();
uint32_t nodeEpoch();

}  // namespace qv
