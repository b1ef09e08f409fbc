// One process-wide count of changes to what the renderer reads from
// vertex arrays, vertex buffers and index buffers when it draws them. It
// moves wherever one of those objects moves its own version or change
// counter, or forgets an upload; the renderer keeps what it read from the
// buffers of a list's batches as long as the count stands where it stood
// after the list's last complete frame.
#pragma once

#include <atomic>
#include <cstdint>

namespace qv {

// Relaxed: arrays and buffers may be filled on a loader thread; the
// renderer only compares the value between its own frames, and anything
// it draws was handed to the GL thread through a lock that orders it.
inline std::atomic<uint32_t> g_drawDataEpoch{0};

inline void moveDrawDataEpoch() { g_drawDataEpoch.fetch_add(1, std::memory_order_relaxed); }
inline uint32_t drawDataEpoch() { return g_drawDataEpoch.load(std::memory_order_relaxed); }

}  // namespace qv
