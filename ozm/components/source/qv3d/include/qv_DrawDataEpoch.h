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

// What the draw reads from vertex arrays, vertex buffers and index buffers:
// moves wherever one of them moves its own version or change counter, or
// forgets an upload.
inline void moveDrawDataEpoch() { g_drawDataEpoch.fetch_add(1, std::memory_order_relaxed); }
inline uint32_t drawDataEpoch() { return g_drawDataEpoch.load(std::memory_order_relaxed); }

// What orders batches: an appearance's layer and compositing mode (and its
// depth-sort switch), a compositing mode's settings, a node's layer. Some
// of these move the scene version too, which makes the list anew; not all.
inline std::atomic<uint32_t> g_sortKeyEpoch{0};

inline void moveSortKeyEpoch() { g_sortKeyEpoch.fetch_add(1, std::memory_order_relaxed); }
inline uint32_t sortKeyEpoch() { return g_sortKeyEpoch.load(std::memory_order_relaxed); }

}  // namespace qv
